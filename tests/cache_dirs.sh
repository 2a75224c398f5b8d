#!/usr/bin/env bash
# Where scripts/win-deps keeps the Windows libraries, as a user that is not
# root sees it: in that user's own cache folder ($XDG_CACHE_HOME, else
# ~/.cache), or where ZL_WIN_CACHE says, and never a folder only root may
# write. Run as root, the script runs as nobody (setpriv) from a copy in a
# folder of its own.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)/scripts/win-deps
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$src" "$tmp/win-deps"
as_user=()
who=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  who=nobody
  chown -R 65534:65534 "$tmp"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 755 "$tmp"

failed=0
# name, expected folder (before the key), environment...
check() {
  local name=$1 want=$2 got
  shift 2
  got=$("${as_user[@]}" env -u XDG_CACHE_HOME -u ZL_WIN_CACHE "$@" bash "$tmp/win-deps" --path)
  if [ "$(dirname "$got")" = "$want" ] && [ -n "$(basename "$got")" ]; then
    echo "ok: $name: $got"
  else
    echo "FAILED: $name: $got, not in $want"
    failed=1
  fi
}
check "the home's cache" "$tmp/home/.cache/vastelo-win" HOME="$tmp/home"
check "XDG_CACHE_HOME" "$tmp/xdg/vastelo-win" HOME="$tmp/home" XDG_CACHE_HOME="$tmp/xdg"
check "ZL_WIN_CACHE" "$tmp/own" HOME="$tmp/home" XDG_CACHE_HOME="$tmp/xdg" ZL_WIN_CACHE="$tmp/own"
# The folder is one the user can make and write into.
dir=$("${as_user[@]}" env -u XDG_CACHE_HOME -u ZL_WIN_CACHE HOME="$tmp/home" bash "$tmp/win-deps" --path)
if "${as_user[@]}" sh -c 'mkdir -p "$1" && touch "$1/.written"' sh "$dir"; then
  echo "ok: $who can write into $dir"
else
  echo "FAILED: $who cannot write into $dir"
  failed=1
fi
exit $failed
