#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing.
#
#   bash scripts/deps.sh          every group (the test command)
#   bash scripts/deps.sh demo     the [demo] group only (the demo's build and run)
#
# Idempotent: a machine that has them all is left alone (no apt-get run at all).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
only="${1:-}"

missing=()
group=""
while read -r package; do
  package="${package%%#*}"
  package="$(echo "$package" | tr -d '[:space:]')"
  [ -n "$package" ] || continue
  if [[ "$package" == \[*\] ]]; then
    group="${package:1:${#package}-2}"
    continue
  fi
  [ -z "$only" ] || [ "$group" = "$only" ] || continue
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$package")
done < "$here/debian-packages.txt"

if [ "${#missing[@]}" -eq 0 ]; then
  echo "deps: all Debian packages present${only:+ ($only)}"
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
