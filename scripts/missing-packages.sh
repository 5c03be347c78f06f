#!/usr/bin/env bash
# Prints, one a line, those of the Debian packages named as arguments that
# are not installed.
set -euo pipefail
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    echo "$package"
done
