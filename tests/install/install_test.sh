#!/bin/sh
# install_test.sh <build dir>: installs into scratch prefixes and checks what a
# desktop and a packager get: every file, valid menu entries and manual page,
# and a launcher that starts the games in the per-user data directory and
# refuses, visibly, where it must not.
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
  for name in $editions rimo-launch; do
    page=$man_dir/$name.6.gz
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

# As a package build stages it: the games in the system's games directory,
# the entries naming the final place, not the stage.
for system_prefix in /usr /usr/local; do
  stage="$work/stage$system_prefix"
  DESTDIR="$work/stage" install_into "$system_prefix"
  for program in $editions rimo-launch; do
    check_executable "$stage/games/$program"
    [ ! -e "$stage/bin/$program" ] || fail "$program installed in $system_prefix/bin"
  done
  for edition in $editions; do
    check_menu_entry "$stage/share/applications/$edition.desktop" \
      "Exec=$system_prefix/games/rimo-launch $edition"
  done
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

# A desktop notifier that notes what it was asked to show; the launcher must
# use it only for a failure.
notifier_bin="$work/notifier"
notified="$work/notified"
mkdir -p "$notifier_bin"
cat >"$notifier_bin/notify-send" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$notified"
EOF
chmod +x "$notifier_bin/notify-send"
PATH="$notifier_bin:$PATH"
export PATH

# launch_case <name> <directory the program must run in> <env arguments...>
launch_case() {
  name=$1
  expected_dir=$2
  shift 2
  rm -f "$report" "$notified"
  status=0
  (cd "$work" && env "$@" "${launcher:-$fake_bin/rimo-launch}" rimo) 2>"$work/stderr" || status=$?
  [ "$status" -eq 7 ] || fail "$name: launcher exit status $status, not the program's 7: $(cat "$work/stderr")"
  [ ! -e "$notified" ] || fail "$name: a desktop notice without a failure: $(cat "$notified")"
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
launch_case "relative HOME unused" "$work/absolute/rimo" XDG_DATA_HOME="$work/absolute" HOME=home

# Through symbolic links, as a menu or a ~/bin of one's own may reach it: an
# absolute link, a relative one, and a link to a link.
links="$work/links"
mkdir -p "$links/deeper"
ln -s "$fake_bin/rimo-launch" "$links/absolute"
ln -s "../../fake bin/rimo-launch" "$links/deeper/relative"
ln -s deeper/relative "$links/chained"
for link in absolute deeper/relative chained; do
  launcher="$links/$link" launch_case "link $link" "$default_dir" -u XDG_DATA_HOME HOME="$home"
done

# Started by a relative path from its own directory, as a shell user might.
rm -f "$report"
(cd "$fake_bin" && XDG_DATA_HOME="$work/relative start" ./rimo-launch rimo) || true
[ "$(sed -n 1p "$report" 2>/dev/null)" = "$work/relative start/rimo" ] ||
  fail "a launcher started by a relative path did not find its program"

# refused_case <name> <status> <words the message must hold> <HOME> <XDG_DATA_HOME> <arguments...>
# A refusal exits with the status, runs nothing, and says why both on
# standard error and on the desktop.
refused_case() {
  name=$1
  expected=$2
  words=$3
  case_home=$4
  data_home=$5
  shift 5
  rm -f "$report" "$notified"
  status=0
  (cd "$work" && HOME=$case_home XDG_DATA_HOME=$data_home "$fake_bin/rimo-launch" "$@") \
    2>"$work/stderr" || status=$?
  [ "$status" -eq "$expected" ] || fail "$name: launcher exit status $status, not $expected"
  [ ! -e "$report" ] || fail "$name: the program ran"
  message=$(cat "$work/stderr")
  case $message in
    "rimo-launch: "*"$words"*) ;;
    *) fail "$name: the message \"$message\" does not say \"$words\"" ;;
  esac
  [ "$(cat "$notified" 2>/dev/null)" = "--urgency=critical
--app-name=RIMO
RIMO
$message" ] || fail "$name: the desktop was not shown \"$message\": $(cat "$notified" 2>/dev/null)"
}
refused_case "no program named" 2 usage "$home" "$work/refused"
refused_case "unknown program" 2 usage "$home" "$work/refused" nethack
refused_case "program path" 2 usage "$home" "$work/refused" ../rimo
refused_case "two programs" 2 usage "$home" "$work/refused" rimo vukerimo
touch "$work/plain file"
refused_case "data directory not creatable" 1 "cannot create the data directory $work/plain file/rimo" \
  "$home" "$work/plain file" rimo
refused_case "relative HOME" 1 "HOME is not an absolute path (relative home)" "relative home" "" rimo
refused_case "HOME with a dot" 1 "HOME is not an absolute path (./relative home)" "./relative home" "" rimo
refused_case "empty HOME" 1 "HOME is not set" "" "" rimo
[ ! -e "$work/relative home" ] || fail "a relative HOME was used"

# Data directories that another user could change under the player. Only
# root can give a directory away; the modes need no one else.
shared="$work/shared"
mkdir -p "$shared/rimo"
chmod 777 "$shared/rimo"
refused_case "writable by all" 1 "$shared/rimo is writable by every user" "$home" "$shared" rimo
chmod 1777 "$shared/rimo"
refused_case "writable by all, sticky" 1 "$shared/rimo is writable by every user" "$home" "$shared" rimo
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$shared/rimo"
  chown nobody "$shared/rimo"
  refused_case "owned by another user" 1 "$shared/rimo belongs to another user" "$home" "$shared" rimo
  mkdir -p "$work/linked data"
  ln -s "$shared/rimo" "$work/linked data/rimo"
  refused_case "link to another user's" 1 "belongs to another user" "$home" "$work/linked data" rimo
  chown root:nogroup "$shared/rimo"
  chmod 775 "$shared/rimo"
  refused_case "writable by another group" 1 "is writable by the group nogroup" "$home" "$shared" rimo
else
  echo "not root: the cases of a directory given to another user or group are not run" >&2
fi
# A user private group (named as the user, holding only the user) is the
# user's own, as a umask of 002 makes every new directory group-writable.
if [ "$(id -gn)" = "$(id -un)" ]; then
  own="$work/own group"
  mkdir -p "$own/rimo"
  chmod 775 "$own/rimo"
  launch_case "writable by one's own group" "$own/rimo" XDG_DATA_HOME="$own" HOME="$home"
fi

# Without a notifier that works, the next is tried; without any, the message
# is on standard error alone and the status is the same.
cat >"$notifier_bin/notify-send" <<EOF
#!/bin/sh
exit 1
EOF
cat >"$notifier_bin/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$notified"
EOF
chmod +x "$notifier_bin/zenity"
rm -f "$notified"
status=0
HOME=relative "$fake_bin/rimo-launch" rimo 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "with a failing notify-send: status $status"
grep -qx -- "--text=rimo-launch: HOME is not an absolute path (relative), so there is no place for the score files" \
  "$notified" 2>/dev/null || fail "zenity was not asked after notify-send failed: $(cat "$notified" 2>/dev/null)"
# xmessage, the last resort, cuts long lines off, so the message is folded.
rm "$notifier_bin/zenity"
cat >"$notifier_bin/xmessage" <<EOF
#!/bin/sh
cat >"$notified"
EOF
chmod +x "$notifier_bin/xmessage"
rm -f "$notified"
HOME=relative "$fake_bin/rimo-launch" rimo 2>/dev/null || true
folded=$(printf '%s\n%s' "rimo-launch: HOME is not an absolute path (relative), so there is no " \
  "place for the score files")
[ "$(cat "$notified" 2>/dev/null)" = "$folded" ] ||
  fail "xmessage was not shown the folded message: $(cat "$notified" 2>/dev/null)"
bare_bin="$work/bare bin"
mkdir -p "$bare_bin"
for tool in sh readlink dirname mkdir stat id; do ln -s "$(command -v "$tool")" "$bare_bin/$tool"; done
rm -f "$notified"
status=0
message=$(HOME=relative PATH="$bare_bin" "$fake_bin/rimo-launch" rimo 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "without a notifier: status $status"
case $message in
  "rimo-launch: HOME is not an absolute path"*) ;;
  *) fail "without a notifier the message is \"$message\"" ;;
esac
[ ! -e "$notified" ] || fail "a notifier outside PATH was used"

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
