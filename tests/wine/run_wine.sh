#!/usr/bin/env bash
# The Wine side of the tests labelled wine.
#   run_wine.sh prefix PREFIX            makes the build's prefix once: 32-bit, no Mono or
#                                        Gecko (the network is closed), the null graphics driver
#   run_wine.sh run PREFIX EXE STORY     runs one story in it, then ends the prefix's wineserver
# Never the user's home: WINEPREFIX is always the build's. Fails (never skips) without Wine.
set -euo pipefail
what=$1
export WINEPREFIX=$2
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

for tool in wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_wine: $tool is missing; install it with scripts/bootstrap wine" >&2
    exit 1
  fi
done

end_server() { wineserver -k >/dev/null 2>&1 || true; }
trap end_server EXIT

case "$what" in
  prefix)
    if [ ! -f "$WINEPREFIX/.talvorin-ready" ]; then
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      timeout 240 wineboot -i
      # Windows, dialogs, timers and message loops, without an X server.
      timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
      wineserver -w
      touch "$WINEPREFIX/.talvorin-ready"
    fi
    ;;
  run)
    exe=$3
    story=$4
    [ -f "$WINEPREFIX/.talvorin-ready" ] || { echo "run_wine: no prefix at $WINEPREFIX" >&2; exit 1; }
    clock_before=$(date +%s)
    set +e
    timeout 150 wine "$exe" "$story"
    rc=$?
    set -e
    clock_after=$(date +%s)
    # The machine's clock only goes on, and by no more than the run took at most.
    if [ "$clock_after" -lt "$clock_before" ] || [ $((clock_after - clock_before)) -gt 160 ]; then
      echo "run_wine: the machine's clock jumped from $clock_before to $clock_after" >&2
      exit 1
    fi
    exit $rc
    ;;
  *)
    echo "run_wine: unknown action $what" >&2
    exit 2
    ;;
esac
