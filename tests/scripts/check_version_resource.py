#!/usr/bin/python3
"""Reads the version resource of a built DLL with pefile: file and product version, in the
texts and in the fixed block, are the tree's VERSION, and the other texts Windows shows on
the Details page are there.

    check_version_resource.py DLL VERSION_FILE
"""
import sys

import pefile


def main(dll, version_file):
    with open(version_file, encoding="ascii") as f:
        want = f.readline().strip()
    major, minor, patch = (int(n) for n in want.split("."))
    pe = pefile.PE(dll, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        print(f"FAIL: {dll} has no version resource")
        return 1
    fails = []
    texts = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    texts[key.decode("ascii", "replace")] = value.decode("utf-8", "replace")
    for key in ("FileVersion", "ProductVersion"):
        if texts.get(key) != want:
            fails.append(f"{key} is '{texts.get(key, '')}', expected '{want}'")
    for key in ("FileDescription", "LegalCopyright", "ProductName"):
        if not texts.get(key):
            fails.append(f"no {key}")
    if texts.get("OriginalFilename") != "QOR.dll":
        fails.append(f"OriginalFilename is '{texts.get('OriginalFilename', '')}', not QOR.dll")
    fixed = pe.VS_FIXEDFILEINFO[0]
    ms, ls = (major << 16) | minor, patch << 16
    for name, got_ms, got_ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                                 ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        if (got_ms, got_ls) != (ms, ls):
            got = f"{got_ms >> 16}.{got_ms & 0xFFFF}.{got_ls >> 16}.{got_ls & 0xFFFF}"
            fails.append(f"the fixed block's {name} version is {got}, expected {want}.0")
    for f in fails:
        print(f"FAIL: {f}")
    if not fails:
        print(f"version resource: {want}")
    return 1 if fails else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_version_resource.py DLL VERSION_FILE")
    sys.exit(main(sys.argv[1], sys.argv[2]))
