#!/bin/sh
# Runs the end-to-end runner, or skips the test with the reason when the runner is not built
# (the Windows build's scenarios use the runner of the native build tree).
runner=$1
shift
if [ ! -x "$runner" ]; then
  echo "SKIP: $runner is missing; build the native tree first (cmake --preset native && cmake --build build/native)"
  echo "      or point QOR_NATIVE_BUILD_DIR of this build at a native build tree"
  exit 77
fi
exec "$runner" "$@"
