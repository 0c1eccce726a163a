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

# Until the project has an address, the one who builds the package is its
# maintainer, and without one named there is no package.
pack() {
  "${CPACK:-cpack}" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1
}
project_address=yes
if grep -q '^set(CPACK_DEBIAN_PACKAGE_MAINTAINER ""' "$build_dir/CPackConfig.cmake"; then
  project_address=no
  if DEBFULLNAME='' DEBEMAIL='' pack; then
    fail "a package was built with no maintainer"
  else
    grep -q 'set DEBFULLNAME to your name' "$work/cpack.log" ||
      fail "cpack without a maintainer did not say why: $(cat "$work/cpack.log")"
  fi
  rm -f "$work"/rimo_*.deb
  export DEBFULLNAME="RIMO package test" DEBEMAIL="package-test@example.org"
fi
pack || { cat "$work/cpack.log" >&2; exit 1; }
set -- "$work"/rimo_*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || { echo "FAIL: cpack made no single package: $*" >&2; exit 1; }
deb=$1

# Every error and warning counts. Exit status 2 is lintian's own failure.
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

# The maintainer signs the package's changelog; the project's address, once
# it has one, is also the copyright file's contact.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
gzip -dc "$doc/changelog.Debian.gz" | grep -qF -- " -- $maintainer  " ||
  fail "changelog.Debian.gz is not signed by the maintainer $maintainer"
contact=$(sed -n 's/^Upstream-Contact: //p' "$doc/copyright")
if [ "$project_address" = yes ]; then
  [ "$contact" = "$maintainer" ] ||
    fail "the copyright file's contact \"$contact\" is not the maintainer $maintainer"
else
  [ "$maintainer" = "$DEBFULLNAME <$DEBEMAIL>" ] ||
    fail "the maintainer is \"$maintainer\", not the one who built the package"
  [ -z "$contact" ] || fail "the copyright file names a contact the project does not have: $contact"
fi
grep -qF "<developer_name>The RIMO developers</developer_name>" "$metainfo" ||
  fail "the AppStream developer is not The RIMO developers"

# One licence everywhere: MIT, which Debian calls Expat, with the text of
# LICENSE in the copyright file.
grep -qF "<project_license>MIT</project_license>" "$metainfo" ||
  fail "the AppStream project licence is not MIT"
[ "$(grep -c '^License: Expat$' "$doc/copyright")" -eq 2 ] ||
  fail "the copyright file does not give the files and the text of the Expat licence"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /' >"$work/expat"
grep -qF "Copyright (c) 2026 The RIMO developers" "$source_dir/LICENSE" &&
  grep -qxF "Copyright: 2026 The RIMO developers" "$doc/copyright" ||
  fail "LICENSE and the copyright file do not name the same holder"
# The text is the last paragraph.
tac "$doc/copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 | cmp -s - "$work/expat" ||
  fail "the copyright file's licence text is not LICENSE"

# No home page or address that nobody has set up.
guessed=$(grep -rlE 'rimo\.invalid|github\.com/rimo' "$root" || true)
[ -z "$guessed" ] || fail "the package names a home or address that does not exist: $guessed"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package test passed: $(basename "$deb")"
