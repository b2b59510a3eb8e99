#!/usr/bin/env bash
# The reference host's command line: --help, and the refusals that come before any plugin is
# loaded (an unknown flag, a bad value, an unknown verb, resolve without a link, a host folder
# that does not exist), each naming what is wrong; a plugin that cannot be loaded is reported
# with the system's text for the error.
#   refhost_cli_test.sh REFHOST PLUGIN WORKDIR [EMULATOR]
set -u
refhost=$1 plugin=$2 dir=$3 emulator=${4:-}
rm -rf "$dir" && mkdir -p "$dir/host"
fail() { echo "FAIL: $*"; exit 1; }
# Paths as the host sees them: under Wine the Z: drive is the Unix root.
hostpath() { if [ -n "$emulator" ]; then local p=${1//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$1"; fi; }
run() { # args...: sets out, err, rc
  if [ -n "$emulator" ]; then
    "$emulator" "$refhost" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  else
    "$refhost" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  fi
  rc=$?
  out=$(tr -d '\r' <"$dir/out")
  err=$(tr -d '\r' <"$dir/err")
}
host=$(hostpath "$dir/host")
missing=$(hostpath "$dir/no-such-plugin.dll")

run --help
[ $rc = 0 ] || fail "--help: exit $rc"
[[ $out == "usage: refhost [flags] PLUGIN HOSTDIR VERB..."* ]] || fail "--help prints: $out"
for f in --debug --value --option --wait-scale --record --quiet; do
  grep -q -- "^  $f" <<<"$out" || fail "--help does not list $f"
done

# Each refusal: arguments, then the text that must be on standard error. The plugin named is
# one that does not exist, so a refusal that came only after loading would show as a load error.
while IFS='|' read -r args want; do
  [ -z "$args" ] && continue
  # shellcheck disable=SC2086
  eval "set -- $args"
  run "$@"
  [ $rc = 2 ] || fail "$args: exit $rc, expected 2 (stderr: $err)"
  [[ $err == *"$want"* ]] || fail "$args: stderr is '$err', expected '$want'"
  [[ $err == *"cannot load"* ]] && fail "$args: the plugin was loaded before the refusal"
  [ -z "$out" ] || fail "$args: printed '$out'"
done <<EOF2
--bogus "$missing" "$host" about|refhost: unknown flag --bogus
"$missing" "$host" about --stop-after|refhost: --stop-after needs a value (N)
--wait-scale fast "$missing" "$host" about|refhost: --wait-scale fast: not a number
--option novalue "$missing" "$host" about|refhost: --option novalue: expected GROUP.KEY=VALUE
"$missing" "$host" about frobnicate|refhost: unknown verb frobnicate
"$missing" "$host" about resolve|refhost: resolve needs at least one LINK
"$missing" "$host"|refhost: a VERB is missing
"$missing" "$(hostpath "$dir/no-such-folder")" about|refhost: the host folder $(hostpath "$dir/no-such-folder") does not exist
EOF2

# A plugin that cannot be loaded: exit 3, the system's text for the reason (not a bare number).
run "$missing" "$host" about
[ $rc = 3 ] || fail "missing plugin: exit $rc (stderr: $err)"
[[ $err == "refhost: cannot load $missing: "* ]] || fail "missing plugin: $err"
reason=${err#"refhost: cannot load $missing: "}
if [ -n "$emulator" ]; then
  [[ $reason =~ [A-Za-z]{3,}.*\(error\ 126\)$ ]] || fail "missing plugin, no text for error 126: $reason"
else
  [[ $reason == *"No such file or directory"* ]] || fail "missing plugin: $reason"
fi
# A file that is no plugin at all.
printf 'not a library\n' >"$dir/host/junk.dll"
run "$(hostpath "$dir/host/junk.dll")" "$host" about
[ $rc = 3 ] || fail "junk plugin: exit $rc (stderr: $err)"
[[ $err =~ cannot\ load.*:\ .*[A-Za-z]{3,} ]] || fail "junk plugin: $err"

# And the real plugin still runs with the same host folder.
run "$plugin" "$host" about
[ $rc = 0 ] || fail "about with the real plugin: exit $rc (stderr: $err)"
[[ $out == *"[message] "* ]] || fail "about printed: $out"
echo "PASS"
