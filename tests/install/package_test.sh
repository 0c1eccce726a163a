#!/bin/sh
# package_test.sh <build dir>: builds the Debian package into a scratch
# directory and checks it as a packager and a software centre would: lintian
# reports no error and no warning, the AppStream metadata validates, and the
# package holds the games in /usr/games with menu entries that start them.
set -eu

build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P)
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in lintian appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test-deps)" >&2; exit 1; }
done

"${CPACK:-cpack}" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
set -- "$work"/rimo_*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || { echo "FAIL: cpack made no single package: $*" >&2; exit 1; }
deb=$1

# Every error and warning counts; the undecided licence raises none, as the
# copyright file says so in the machine-readable form. Exit status 2 is
# lintian's own failure.
status=0
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || status=$?
[ "$status" -le 1 ] || fail "lintian did not run: $(cat "$work/lintian.log")"
tags=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
[ -z "$tags" ] || fail "lintian: $tags"

root="$work/root"
dpkg-deb -x "$deb" "$root"
metainfo="$root/usr/share/metainfo/io.github.rimo.Rimo.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata at ${metainfo#"$root"}"
# validate-tree also checks the desktop entries and icons the metadata names.
for check in "validate --no-net $metainfo" "validate-tree --no-net $root"; do
  # shellcheck disable=SC2086 # the words of the check
  appstreamcli $check >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli ${check%% *}: $(cat "$work/appstream.log")"
done

for program in rimo vukerimo rimo-launch; do
  [ -f "$root/usr/games/$program" ] && [ -x "$root/usr/games/$program" ] ||
    fail "the package lacks /usr/games/$program"
done
[ ! -e "$root/usr/bin" ] || fail "the package installs into /usr/bin: $(ls "$root/usr/bin")"

# A menu entry starts the launcher by a path the package holds.
for edition in rimo vukerimo; do
  exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$edition.desktop")
  [ "$exec_line" = "/usr/games/rimo-launch $edition" ] ||
    fail "$edition.desktop starts \"$exec_line\""
done

doc="$root/usr/share/doc/rimo"
gzip -dc "$doc/changelog.gz" | cmp -s - "$source_dir/CHANGELOG.md" ||
  fail "changelog.gz is not CHANGELOG.md"
version=$(dpkg-deb -f "$deb" Version)
gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "rimo ($version) " ||
  fail "changelog.Debian.gz does not start with version $version"

# The project's one address, wherever the package names it.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -qxF "Upstream-Contact: $maintainer" "$doc/copyright" ||
  fail "the copyright file's contact is not the maintainer $maintainer"
gzip -dc "$doc/changelog.Debian.gz" | grep -qF -- " -- $maintainer  " ||
  fail "changelog.Debian.gz is not signed by the maintainer $maintainer"
grep -qF "<developer_name>${maintainer%% <*}</developer_name>" "$metainfo" ||
  fail "the AppStream developer is not ${maintainer%% <*}"
grep -q '^License: undecided$' "$doc/copyright" && grep -q 'has not been decided' "$doc/copyright" ||
  fail "the copyright file does not say the licence is undecided"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package test passed: $(basename "$deb")"
