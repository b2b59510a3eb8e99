#!/bin/sh
# Runs the end-to-end runner, or skips the test with the reason when the runner is not built
# (the Windows build's scenarios use the runner of the native build tree). In CI (CI=true) a
# missing runner fails the test instead: a case that never ran proves nothing.
runner=$1
shift
if [ ! -x "$runner" ]; then
  reason="$runner is missing; build the native tree first (cmake --preset native && cmake --build build/native) or point QOR_NATIVE_BUILD_DIR of this build at a native build tree"
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $reason (CI=true: an end-to-end case that cannot run fails)"
    exit 1
  fi
  echo "SKIP: $reason"
  [ -n "${QOR_SKIP_REPORT:-}" ] && echo "$*: $reason" >>"$QOR_SKIP_REPORT"
  exit 77
fi
exec "$runner" "$@"
