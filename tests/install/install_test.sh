#!/bin/sh
# install_test.sh <build dir>: installs into scratch prefixes and checks what a
# desktop and a packager get: every file, valid menu entries and manual page,
# and a launcher that starts the games in the per-user data directory.
set -eu

build_dir=$1
work=$(cd "$(mktemp -d)" && pwd -P)
started=""
cleanup() {
  for pid in $started; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# By component, so that the install_manifest.txt of a real install in the
# build directory is left alone. The space in the prefix needs quoting in
# the menu entries' Exec lines.
install_into() {
  "${CMAKE:-cmake}" --install "$build_dir" --component Unspecified --prefix "$1" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
}
prefix="$work/prefix with space"
install_into "$prefix"

editions="vukerimo rimo"
icon_sizes="32 48 64 128 256"

check_executable() {
  [ -f "$1" ] && [ -x "$1" ] || fail "not an installed program: $1"
}

# Bytes 16 to 23 of a PNG are its width and height, big-endian.
check_png() {
  file=$1
  size=$2
  [ -f "$file" ] || { fail "missing icon $file"; return; }
  signature=$(od -An -tu1 -N8 "$file" | tr -s ' ')
  [ "$signature" = " 137 80 78 71 13 10 26 10" ] || fail "not a PNG: $file"
  side="0 0 $((size / 256)) $((size % 256))"
  dimensions=$(od -An -tu1 -j16 -N8 "$file" | tr -s ' ')
  [ "$dimensions" = " $side $side" ] || fail "$file is not ${size}x$size: $dimensions"
}

check_svg() {
  [ -f "$1" ] && grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$1" || fail "not an SVG: $1"
}

check_menu_entry() {
  entry=$1
  exec_line=$2
  [ -f "$entry" ] || { fail "missing menu entry $entry"; return; }
  grep -qxF "$exec_line" "$entry" || fail "$entry lacks the line $exec_line"
  if command -v desktop-file-validate >/dev/null; then
    validation=$(desktop-file-validate "$entry" 2>&1) || true
    [ -z "$validation" ] || fail "desktop-file-validate $entry: $validation"
  fi
}

check_man_pages() {
  man_dir=$1
  [ -f "$man_dir/rimo.6.gz" ] || { fail "missing manual page $man_dir/rimo.6.gz"; return; }
  for edition in $editions; do
    page=$man_dir/$edition.6.gz
    gzip -dc "$page" | cmp -s - "$(dirname "$0")/../../data/man/rimo.6" ||
      fail "$page is not the manual page"
  done
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/rimo.6.gz" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "man warns about rimo.6: $warnings"
  fi
}

for edition in $editions; do
  check_executable "$prefix/bin/$edition"
  for size in $icon_sizes; do
    check_png "$prefix/share/icons/hicolor/${size}x$size/apps/$edition.png" "$size"
  done
  check_svg "$prefix/share/icons/hicolor/scalable/apps/$edition.svg"
  check_menu_entry "$prefix/share/applications/$edition.desktop" \
    "Exec=\"$prefix/bin/rimo-launch\" $edition"
done
check_executable "$prefix/bin/rimo-launch"
check_man_pages "$prefix/share/man/man6"

# As a package build stages it: the entries name the final place, not the stage.
DESTDIR="$work/stage" install_into /usr
for edition in $editions; do
  check_menu_entry "$work/stage/usr/share/applications/$edition.desktop" \
    "Exec=/usr/bin/rimo-launch $edition"
done

# The launcher finds the programs beside itself, so a copy beside a stand-in
# program shows where and how it starts it.
fake_bin="$work/fake bin"
mkdir -p "$fake_bin"
cp "$prefix/bin/rimo-launch" "$fake_bin/"
report="$work/report"
cat >"$fake_bin/rimo" <<EOF
#!/bin/sh
{ pwd -P; echo "\$#"; } >"$report"
exit 7
EOF
chmod +x "$fake_bin/rimo"

# launch_case <name> <directory the program must run in> <env arguments...>
launch_case() {
  name=$1
  expected_dir=$2
  shift 2
  rm -f "$report"
  status=0
  (cd "$work" && env "$@" "$fake_bin/rimo-launch" rimo) || status=$?
  [ "$status" -eq 7 ] || fail "$name: launcher exit status $status, not the program's 7"
  [ -f "$report" ] || { fail "$name: the program did not run"; return; }
  [ "$(sed -n 1p "$report")" = "$expected_dir" ] ||
    fail "$name: the program ran in $(sed -n 1p "$report"), not $expected_dir"
  [ "$(sed -n 2p "$report")" = 0 ] || fail "$name: the program was given arguments"
}

home="$work/home"
mkdir -p "$home"
default_dir="$home/.local/share/rimo"
launch_case "unset XDG_DATA_HOME" "$default_dir" -u XDG_DATA_HOME HOME="$home"
touch "$default_dir/rimo.dat"
launch_case "existing data directory" "$default_dir" -u XDG_DATA_HOME HOME="$home"
[ -f "$default_dir/rimo.dat" ] || fail "the launcher lost a score file"
launch_case "empty XDG_DATA_HOME" "$default_dir" XDG_DATA_HOME= HOME="$home"
launch_case "relative XDG_DATA_HOME" "$default_dir" XDG_DATA_HOME=relative HOME="$home"
[ ! -e "$work/relative" ] || fail "a relative XDG_DATA_HOME was used"
launch_case "missing nested XDG_DATA_HOME" "$work/data home/deeper/rimo" \
  XDG_DATA_HOME="$work/data home/deeper" HOME="$home"

# Started by a relative path from its own directory, as a shell user might.
rm -f "$report"
(cd "$fake_bin" && XDG_DATA_HOME="$work/relative start" ./rimo-launch rimo) || true
[ "$(sed -n 1p "$report" 2>/dev/null)" = "$work/relative start/rimo" ] ||
  fail "a launcher started by a relative path did not find its program"

# refused_case <name> <expected status or "nonzero"> <XDG_DATA_HOME> <arguments...>
refused_case() {
  name=$1
  expected=$2
  data_home=$3
  shift 3
  rm -f "$report"
  status=0
  XDG_DATA_HOME=$data_home "$fake_bin/rimo-launch" "$@" 2>/dev/null || status=$?
  case $expected in
    nonzero) [ "$status" -ne 0 ] || fail "$name: launcher succeeded" ;;
    *) [ "$status" -eq "$expected" ] || fail "$name: launcher exit status $status, not $expected" ;;
  esac
  [ ! -e "$report" ] || fail "$name: the program ran"
}
refused_case "no program named" 2 "$work/refused"
refused_case "unknown program" 2 "$work/refused" nethack
refused_case "program path" 2 "$work/refused" ../rimo
refused_case "two programs" 2 "$work/refused" rimo vukerimo
touch "$work/plain file"
refused_case "data directory not creatable" nonzero "$work/plain file" rimo

# The real programs, on SDL's dummy drivers: once the launcher has become the
# program, the program must stand in the data directory and have written
# nothing there while it shows its intro.
real_data="$work/real data"
for edition in $editions; do
  XDG_DATA_HOME="$real_data" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$prefix/bin/rimo-launch" "$edition" </dev/null >"$work/$edition.log" 2>&1 &
  pid=$!
  started="$started $pid"
  deadline=$(($(date +%s) + 20))
  while [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$prefix/bin/$edition" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -gt "$deadline" ]; then
      fail "$edition did not start through the launcher: $(cat "$work/$edition.log")"
      kill "$pid" 2>/dev/null || true
      started=""
      continue 2
    fi
    sleep 0.05
  done
  cwd=$(readlink "/proc/$pid/cwd")
  [ "$cwd" = "$real_data/rimo" ] || fail "$edition runs in $cwd, not $real_data/rimo"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  started=""
done
[ -z "$(ls -A "$real_data/rimo" 2>/dev/null)" ] ||
  fail "the programs wrote files at start: $(ls -A "$real_data/rimo")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install test passed"
