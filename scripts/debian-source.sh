#!/usr/bin/env bash
# Unpacks a Debian source package, with Debian's patches applied, into the
# folder given: the Windows build compiles Expat and Libidn's stringprep
# from them with MinGW-w64, since Debian has no MinGW build of either.
# Nothing is done when the folder already holds the package. It comes
# through apt from the same archives as the machine's binary packages, with
# a source list and package lists of its own, so that the machine's apt
# set-up is left as it is. Needs dpkg-dev (dpkg-source).
#   scripts/debian-source.sh expat build/expat-source
# With --upstream, an archive that serves the upstream release Debian builds
# from but not Debian's own changes to it gives that release as it is (for
# Libidn, whose Debian changes are packaging; never for Expat, whose are
# security fixes).
set -euo pipefail

usage="usage: debian-source.sh [--upstream] PACKAGE FOLDER"
upstream=false
if [ "${1:-}" = --upstream ]; then
  upstream=true
  shift
fi
package=${1:?$usage}
dest=${2:?$usage}
[ -f "$dest/.debian-source" ] && exit 0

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
mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc "$package" |
  sed -n 's/^Version: //p' | sort -V -r -u)
for version in "${versions[@]}"; do
  if (cd "$work/download" &&
    apt-get "${apt_options[@]}" -qq source --download-only "$package=$version" >/dev/null 2>&1); then
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    dpkg-source --no-check -x "$work/download/${package}_"*.dsc "$dest" >/dev/null
    echo "$version" >"$dest/.debian-source"
    echo "$package $version unpacked in $dest"
    exit 0
  fi
  # The file names carry the version without its epoch and Debian revision.
  upstream_version=${version#*:}
  upstream_tarball=$(find "$work/download" -name "${package}_${upstream_version%-*}.orig.tar.*" \
    ! -name '*.asc' | head -n 1)
  if $upstream && [ -n "$upstream_tarball" ]; then
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xf "$upstream_tarball" -C "$dest" --strip-components=1
    echo "$version, upstream release only" >"$dest/.debian-source"
    echo "$package $version: the upstream release unpacked in $dest, without Debian's changes"
    exit 0
  fi
  echo "debian-source.sh: $package $version is listed, but the archive did not serve its files" >&2
  rm -f "$work/download"/*
done
echo "debian-source.sh: no version of $package's source package could be fetched" >&2
exit 1
