#!/usr/bin/env python3
"""Reads the JUnit file that ctest wrote for one tree (ctest --output-junit) and prints that
tree's counts, "PASSED SKIPPED FAILED". Each failed test's output goes into a file of its own,
LOGDIR/NAME.log, and one line per failed test is added to FAILURES:
NAME <tab> TREE <tab> LOG <tab> the first line of its output that says what went wrong (or
ctest's verdict from its CTEST_OUTPUT, such as "Timeout", when the output says nothing).

    junit-results.py JUNIT TREE LOGDIR FAILURES [CTEST_OUTPUT]
"""
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET

# The lines that say why a test failed, in the order they are looked for: the scenario
# runner's FAIL lines, GoogleTest's failure lines, a fuzz target's broken invariant, the
# sanitizers' and libFuzzer's reports, a script's own FAIL.
TELLING = [
    re.compile(r"^FAIL: .*"),
    re.compile(r"^.*:\d+: Failure$"),
    re.compile(r"^.*:\d+: invariant broken: .*"),
    re.compile(r"^.*(runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|WARNING: ThreadSanitizer|"
               r"ERROR: libFuzzer|==\d+== ERROR).*"),
    re.compile(r"^.*\bFAIL(ED)?\b.*"),
]


def reason(output, message):
    # Paths of the checkout read shorter from its top, as the rest of the summary writes them.
    output = output.replace(os.getcwd() + "/", "")
    lines = output.splitlines()
    for pattern in TELLING:
        for i, line in enumerate(lines):
            if pattern.match(line.strip()):
                text = line.strip()
                # GoogleTest writes what differed on the lines after "file:line: Failure".
                if text.endswith(": Failure") and i + 1 < len(lines):
                    text += " " + " ".join(l.strip() for l in lines[i + 1:i + 3] if l.strip())
                return text[:160]
    return (message or "failed, without a line saying why")[:160]


def ctest_verdicts(ctest_log):
    """ctest's own word for each test that did not pass ("Failed", "Timeout", "SEGFAULT" ...),
    from its progress lines "n/m Test #k: NAME ....***Timeout   1.00 sec"."""
    verdicts = {}
    if ctest_log and os.path.exists(ctest_log):
        line_re = re.compile(r"Test +#\d+: (\S+) \.*(?:\*\*\*)?(.*?) +[0-9.]+ sec$")
        with open(ctest_log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = line_re.search(line.rstrip())
                if m and m.group(2).strip() != "Passed":
                    verdicts[m.group(1)] = m.group(2).strip()
    return verdicts


def main(junit, tree, logdir, failures, ctest_log=None):
    shutil.rmtree(logdir, ignore_errors=True)
    verdicts = ctest_verdicts(ctest_log)
    passed = skipped = failed = 0
    if not os.path.exists(junit):
        print("0 0 0")
        return
    root = ET.parse(junit).getroot()
    with open(failures, "a", encoding="utf-8") as out:
        for case in root.iter("testcase"):
            name = case.get("name", "?")
            status = case.get("status", "")
            # A test that skipped itself (its skip return code or skip pattern) or is disabled;
            # one that could not start (its program missing) is "notrun" too, but failed.
            skip = case.find("skipped")
            skip_why = skip.get("message", "") if skip is not None else ""
            if skip is not None and (skip_why.startswith("SKIP_") or skip_why == "Disabled"):
                skipped += 1
                continue
            failure = case.find("failure")
            if failure is None and status == "run":
                passed += 1
                continue
            failed += 1
            text = case.findtext("system-out") or ""
            message = failure.get("message", "") if failure is not None else skip_why or status
            message = message or verdicts.get(name, "")
            os.makedirs(logdir, exist_ok=True)
            log = os.path.join(logdir, name.replace("/", "_") + ".log")
            with open(log, "w", encoding="utf-8") as f:
                f.write(text)
                f.write(f"\n[ctest: {message}]\n")
            out.write(f"{name}\t{tree}\t{log}\t{reason(text, message)}\n")
    print(passed, skipped, failed)


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit("usage: junit-results.py JUNIT TREE LOGDIR FAILURES [CTEST_OUTPUT]")
    main(*sys.argv[1:])
