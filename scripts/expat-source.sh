#!/usr/bin/env bash
# Unpacks Debian's source package of Expat, with Debian's patches applied,
# into the folder given (for the Windows build, which compiles Expat with
# MinGW-w64: Debian has no MinGW build of it). Nothing is done when the
# folder already holds it. The package comes through apt from the same
# archives as the machine's binary packages, with a source list and package
# lists of its own, so that the machine's apt set-up is left as it is.
# Needs dpkg-dev (dpkg-source).
set -euo pipefail

dest=${1:?usage: expat-source.sh FOLDER}
[ -f "$dest/expat/lib/expat.h" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

# The machine's own archives, each as a source archive as well.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$work/parts/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  sed -nE 's/^deb[[:space:]]+/deb-src /p' "$file" >"$work/parts/$(basename "$file" .list).list"
done

apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update

# The newest version first; an archive that lists a version but cannot
# serve its files (a mirror without the security archive's sources) is
# passed over for the next one.
mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc expat |
  sed -n 's/^Version: //p' | sort -V -r -u)
for version in "${versions[@]}"; do
  if (cd "$work/download" &&
    apt-get "${apt_options[@]}" -qq source --download-only "expat=$version" >/dev/null 2>&1); then
    mkdir -p "$(dirname "$dest")"
    dpkg-source --no-check -x "$work/download"/expat_*.dsc "$dest" >/dev/null
    echo "Expat $version unpacked in $dest"
    exit 0
  fi
  rm -f "$work/download"/*
done
echo "expat-source.sh: no version of Expat's source package could be fetched" >&2
exit 1
