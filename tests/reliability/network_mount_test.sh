#!/bin/bash
# Network drives mounted as directories through FUSE, each as two machines
# would mount one folder: two mounts, two savers on each, saving at once,
# round after round. Either every entry is kept, or every save said that
# saves from other machines may not take turns (the list's note). Measured
# and printed: how many entries each mount kind kept, and whether the lock
# file's lock reached across the two mounts.
#
#   network_mount_test.sh SAVE_DRIVER REPO [davfs2|smbnetfs]
#
# davfs2 mounts the WebDAV folder of Debian's Apache (tools/dav_server.sh);
# smbnetfs mounts a share of a Samba server started here (the port in the
# path, "127.0.0.1:PORT", as libsmbclient takes it). Both on 127.0.0.1,
# at free ports, in a mount namespace of this test's own. Skipped (77) where
# the machine has no FUSE, no mount namespace or not the packages
# (make test-deps).
set -euo pipefail

save_driver=$(realpath "$1")
repo=$(realpath "$2")
kind=${3:-davfs2}
rounds=5
# The cp437 bytes of the list's note for such a mount.
note=$(printf 'Muiden koneiden tallennukset eiv\x84t ehk\x84 odota vuoroaan t\x84ll\x84 levyll\x84.')

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -c /dev/fuse ] || skip "this machine has no /dev/fuse"
[ "$(id -u)" = 0 ] || skip "mounting needs root"
unshare -m true 2>/dev/null || skip "no mount namespace for a test"
case "$kind" in
  davfs2) command -v mount.davfs >/dev/null || skip "davfs2 is needed: make test-deps" ;;
  smbnetfs) { command -v smbnetfs && command -v smbd; } >/dev/null ||
    skip "smbnetfs and samba are needed: make test-deps" ;;
  *) fail "unknown kind $kind" ;;
esac

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

work=$(mktemp -d /tmp/rimo-mount-XXXXXX)
chmod 755 "$work"
server_pid=""
cleanup() {
  case "$kind" in
    davfs2) sh "$repo/tools/dav_server.sh" stop "$work/dav" 2>/dev/null || true ;;
    smbnetfs) [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true ;;
  esac
  # davfs2 keeps a cache per mount point, named by it.
  [ "$kind" != davfs2 ] || rm -rf /var/cache/davfs2/*"$(basename "$work")"*
  [ -n "${RIMO_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)
case "$kind" in
  davfs2)
    sh "$repo/tools/dav_server.sh" start "$work/dav" "$port"
    folder="$work/dav/site/scores"
    # Uploaded when closed, as a saver on another machine must see it.
    printf 'ask_auth 0\ndelay_upload 0\n' >"$work/davfs2.conf"
    ;;
  smbnetfs)
    mkdir -p "$work/smb/share" "$work/smb/private" "$work/smb/lock" "$work/smb/state" \
      "$work/smb/cache" "$work/smb/run"
    folder="$work/smb/share"
    cat >"$work/smb/smb.conf" <<EOF
[global]
  server role = standalone server
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  map to guest = Bad User
  guest account = root
  pid directory = $work/smb/run
  lock directory = $work/smb/lock
  state directory = $work/smb/state
  cache directory = $work/smb/cache
  private dir = $work/smb/private
  ncalrpc dir = $work/smb/run/ncalrpc
  log file = $work/smb/log
  load printers = no
  printing = bsd
  printcap name = /dev/null
[scores]
  path = $folder
  read only = no
  guest ok = yes
  guest only = yes
EOF
    # A session of its own: at its end smbd signals its whole process group.
    setsid smbd --foreground --no-process-group --configfile="$work/smb/smb.conf" </dev/null \
      >"$work/smb/smbd.out" 2>&1 &
    server_pid=$!
    # Listening once a client is answered.
    for _ in $(seq 200); do
      smbclient -N -p "$port" -s "$work/smb/smb.conf" //127.0.0.1/scores -c ls >/dev/null 2>&1 && break
      kill -0 "$server_pid" 2>/dev/null || { cat "$work/smb/smbd.out"; fail "smbd ended"; }
      sleep 0.05
    done
    ;;
esac

# In the namespace: both mounts, the rounds, and the mounts' end.
unshare -m env work="$work" port="$port" kind="$kind" save_driver="$save_driver" \
  rounds="$rounds" note="$note" bash -euo pipefail -c '
  mount --make-rprivate /
  mount_one() {  # mount_one N: the folder at $work/mountN
    local dir=$work/mount$1
    mkdir -p "$dir"
    case "$kind" in
      davfs2) mount.davfs -o "conf=$work/davfs2.conf" "http://127.0.0.1:$port/scores/" "$dir" </dev/null ;;
      smbnetfs)
        mkdir -p "$work/home$1/.smb"
        cp "$work/smb/smb.conf" "$work/home$1/.smb/smb.conf"
        printf "auth \"guest\" \"\"\nsmb_query_browsers false\nsmb_timeout 10000\n" \
          >"$work/home$1/.smb/smbnetfs.conf"
        chmod 600 "$work/home$1/.smb/smbnetfs.conf"
        HOME=$work/home$1 smbnetfs "$dir" ;;
    esac
  }
  # Where the share is in mount N.
  folder_in() {
    case "$kind" in davfs2) echo "$work/mount$1" ;; smbnetfs) echo "$work/mount$1/127.0.0.1:$port/scores" ;; esac
  }
  unmount_all() {
    cd /
    for n in 1 2; do
      case "$kind" in
        davfs2) umount "$work/mount$n" || true ;;
        smbnetfs) fusermount3 -u "$work/mount$n" 2>/dev/null || fusermount -u "$work/mount$n" || true ;;
      esac
    done
  }
  trap unmount_all EXIT
  mount_one 1
  mount_one 2
  for n in 1 2; do
    for _ in $(seq 200); do [ -d "$(folder_in $n)" ] && break; sleep 0.05; done
    [ -d "$(folder_in $n)" ] || { echo "mount $n does not show the folder"; exit 1; }
  done

  # Does a lock taken through one mount stand in the way of the other?
  printf "" >"$(folder_in 1)/probe.lock"
  for _ in $(seq 100); do [ -e "$(folder_in 2)/probe.lock" ] && break; sleep 0.05; done
  shared=$(python3 -c "
import fcntl, os, sys
a = os.open(sys.argv[1], os.O_WRONLY)
fcntl.lockf(a, fcntl.LOCK_EX)
b = os.open(sys.argv[2], os.O_WRONLY)
try:
    fcntl.lockf(b, fcntl.LOCK_EX | fcntl.LOCK_NB)
    print(\"no\")
except OSError:
    print(\"yes\")
" "$(folder_in 1)/probe.lock" "$(folder_in 2)/probe.lock" 2>&1 || echo "unknown")
  echo "$kind: the lock file lock is shared across the two mounts: $shared"
  # And a rename over a file that the other mount has open for reading.
  printf "old" >"$(folder_in 1)/probe.dat"
  printf "new" >"$(folder_in 1)/probe.dat.new"
  for _ in $(seq 100); do [ -e "$(folder_in 2)/probe.dat" ] && break; sleep 0.05; done
  renamed=$(python3 -c "
import errno, os, sys
reader = open(sys.argv[2], \"rb\")
reader.read()
try:
    os.rename(sys.argv[1] + \".new\", sys.argv[1])
    print(\"renamed\")
except OSError as error:
    print(errno.errorcode[error.errno])
" "$(folder_in 1)/probe.dat" "$(folder_in 2)/probe.dat" 2>&1 || echo "unknown")
  echo "$kind: a rename over a file the other mount reads: $renamed"
  if [ "$renamed" != renamed ]; then
    # A save that meets another machine'"'"'s reader: its rename is refused until
    # the reader closes the file (once strace has seen a refusal), then
    # tried again and done.
    busy=$(folder_in 1)/busy
    mkdir "$busy"
    (cd "$busy" && XDG_DATA_HOME=$work/data11 "$save_driver" A 5) >/dev/null
    for _ in $(seq 100); do [ -e "$(folder_in 2)/busy/rimo.dat" ] && break; sleep 0.05; done
    python3 -c "
import re, sys, time
reader = open(sys.argv[1], \"rb\")
reader.read()
print(\"reading\", flush=True)
for _ in range(1000):
    try:
        if re.search(r\"rename.*= -1 E(BUSY|EXIST)\", open(sys.argv[2]).read()):
            break
    except FileNotFoundError:
        pass
    time.sleep(0.01)
" "$(folder_in 2)/busy/rimo.dat" "$work/busy.trace" >"$work/reader.out" &
    reader=$!
    for _ in $(seq 200); do grep -q reading "$work/reader.out" && break; sleep 0.05; done
    status=0
    (cd "$busy" && XDG_DATA_HOME=$work/data11 strace -f -qq -o "$work/busy.trace" \
      -e trace=rename,renameat,renameat2 "$save_driver" B 4 >"$work/busy.out" 2>&1) || status=$?
    wait "$reader" || true
    refusals=$(grep -cE "rename.*= -1 E(BUSY|EXIST)" "$work/busy.trace" || true)
    echo "$kind: a save whose rename met a reader: exit $status after $refusals refused renames"
    [ "$status" = 0 ] || { cat "$work/busy.out"; exit 1; }
    [ "$(tr -d "\r" <"$busy/rimo.dat" | tr "\n" " ")" = "A  5  B  4  " ] ||
      { echo "the busy save did not store its entry"; exit 1; }
  fi

  expected=""
  said=0
  saves=0
  succeeded=0
  for round in $(seq "$rounds"); do
    pids=()
    for n in 1 2; do
      for s in 1 2; do
        score=$((round * 10 + n * 2 + s))
        mkdir -p "$work/data$n$s"
        (
          cd "$(folder_in $n)"
          status=0
          XDG_DATA_HOME=$work/data$n$s "$save_driver" "M$n$s" "$score" rimo 200 \
            >"$work/out$n$s-$round" 2>&1 || status=$?
          echo "$status" >"$work/status$n$s-$round"
        ) &
        pids+=($!)
        expected+="$score "
      done
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    for n in 1 2; do
      for s in 1 2; do
        saves=$((saves + 1))
        grep -qF "$note" "$work/out$n$s-$round" && said=$((said + 1))
        if [ "$(cat "$work/status$n$s-$round")" != 0 ]; then
          echo "a save failed: $(cat "$work/out$n$s-$round")"
        else
          succeeded=$((succeeded + 1))
        fi
      done
    done
  done
  echo "$saves" >"$work/saves"
  echo "$said" >"$work/said"
  echo "$succeeded" >"$work/succeeded"
  echo "$expected" >"$work/expected"
'

saves=$(cat "$work/saves")
said=$(cat "$work/said")
succeeded=$(cat "$work/succeeded")
# The file as the server holds it, read there.
stored=$(grep -c '^M' "$folder/rimo.dat" 2>/dev/null || true)
kept=$(cat "$work"/data*/rimo/rimo.dat.kept 2>/dev/null | grep -c '^M' || true)
lost=$((saves - stored - kept))
echo "$kind: $saves saves, $succeeded succeeded; $stored entries stored, $kept kept by failed saves" \
  "for the next, $lost lost; the note said by $said of the $succeeded that succeeded"
if [ "$lost" -ne 0 ] && [ "$said" -ne "$succeeded" ]; then
  fail "entries were lost and not every save said that saves from other machines may not take turns"
fi
echo "ok"
