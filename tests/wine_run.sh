#!/bin/sh
# Runs one test of the cross build (a command that starts Windows programs
# under wine) with its output in a file, shown when the command ends.
#
# wine hands each Windows process it starts the Unix standard error of the
# process that started it, and the first process of a wine session also
# starts wineserver and the session's own programs (services.exe,
# explorer.exe, ...), which live as long as any Windows program does. Given
# CTest's output pipe, any of them keeps the pipe open after the test's own
# process has ended, and CTest waits for it until the test's time-out: a
# passed test reported as timed out (seen once on CI, after 600 s).
# Given a file, they keep only the file.
set -u
log=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
ZL_WINE_RUN=$$ "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
# A test's own programs still running now escaped its clean-up: named, so a
# leak shows, but left alone (they may be ending right now).
for p in /proc/[0-9]*; do
  # Another user's process, or one just gone, cannot be read: skipped.
  if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "ZL_WINE_RUN=$$"; then
    cmd=$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)
    case "$cmd" in
      *wineserver* | [Cc]:\\windows\\*) ;;
      *) echo "wine_run.sh: still running after the test: $cmd" ;;
    esac
  fi
done
exit $rc
