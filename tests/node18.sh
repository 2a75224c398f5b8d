#!/usr/bin/env bash
# Runs the bridge's tests on Debian 12's Node.js 18, the oldest Node the
# bridge runs on, from the .deb files scripts/setup keeps; nothing is
# installed on the machine.
#   node18.sh unpack <cache> <folder>   unpacks the packages into <folder>
#   node18.sh test <folder> <file>      node --test <file> on that Node; prints
#                                       "N/N passed on Node v18..." and fails
#                                       unless every test of the file passed
# Debian's Node reads some of its own JavaScript (acorn, undici, the CommonJS
# lexer) from /usr/share/nodejs at start. The tests run in a mount namespace
# of their own where the unpacked /usr/share lies over the machine's, so that
# Node finds them there and the machine stays as it is.
set -euo pipefail

case "${1:-}" in
  unpack)
    cache=$2 dir=$3
    if ! ls "$cache"/nodejs_18.*.deb >/dev/null 2>&1; then
      echo "node18: no Debian Node.js 18 packages in $cache (scripts/setup fetches them)" >&2
      exit 1
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    for deb in "$cache"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
    exit 0
    ;;
  test) dir=$2 file=$3 ;;
  *) echo "usage: node18.sh unpack <cache> <folder> | test <folder> <file>" >&2; exit 2 ;;
esac

# The libraries the machine lacked were fetched beside Node's own.
libs=$(printf '%s:' "$dir"/usr/lib/*-linux-gnu "$dir"/lib/*-linux-gnu)
export LD_LIBRARY_PATH="${libs%:}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# Root makes a mount namespace alone; anyone else maps themselves to root in
# a user namespace first.
userns=()
if [ "$(id -u)" -ne 0 ]; then userns=(--user --map-root-user); fi
node18() {
  unshare "${userns[@]}" --mount -- sh -c \
    'mount -t overlay overlay -o "lowerdir=$0/usr/share:/usr/share" /usr/share && exec "$0/usr/bin/node" "$@"' \
    "$dir" "$@"
}

version=$(node18 --version)
case "$version" in
  v18.*) ;;
  *) echo "node18: $dir/usr/bin/node is $version, not Node 18" >&2; exit 1 ;;
esac

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
node18 --test --test-reporter=tap "$file" | tee "$log" || status=$?
count() { sed -n "s/^# $1 \([0-9]*\)$/\1/p" "$log" | tail -1; }
tests=$(count tests) pass=$(count pass)
echo "$(basename "$file"): ${pass:-0}/${tests:-0} passed on Node $version"
# The floor: every test of the file, and at least one.
if [ "$status" -ne 0 ] || [ -z "$tests" ] || [ "$tests" -lt 1 ] || [ "${pass:-0}" -ne "$tests" ]; then exit 1; fi
