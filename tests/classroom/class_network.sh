#!/bin/sh
# A class's network on one machine, for the tests and benchmarks: a server
# host and HOSTS player hosts, each in a network namespace of its own, on
# one bridge inside a switch namespace; nothing reaches the machine's own
# network. Every player's link delays each way by DELAY ± JITTER ms
# (vde_switch and wirefilter: the kernel has no netem); nftables on the
# bridge drops LOSS % of the packets to and from the server and cuts hosts
# off for a partition.
#
#   class_network.sh up DIR HOSTS DELAY_MS JITTER_MS LOSS_PERCENT
#   class_network.sh cut DIR HOST...     (numbers 1..HOSTS: their packets drop)
#   class_network.sh heal DIR            (every host reaches the server again)
#   class_network.sh down DIR            (ends all that up started)
#
# DIR (made by the caller, an absolute path) keeps the state; its base name
# prefixes the namespaces: NAME-server (10.77.0.1) and NAME-1 .. NAME-HOSTS
# (10.77.0.11 ...). `up` exits 77, saying why on standard output, where this
# machine cannot make namespaces.
set -eu

die() { echo "class_network.sh: $*" >&2; exit 1; }
[ $# -ge 2 ] || die "usage: $0 up|cut|heal|down DIR ..."
command=$1
dir=$2
shift 2
name=$(basename "$dir")
switch="$name-switch"

address() { echo "10.77.0.$((10 + $1))"; }
mac() { printf '02:77:00:00:%02x:%02x\n' $(($1 / 256)) $(($1 % 256)); }
in_switch() { ip netns exec "$switch" "$@"; }

down() {
  # The delay lines (each a session of its own) and the switches, by the
  # ids they left.
  for pidfile in "$dir"/wire*.pid; do
    [ -f "$pidfile" ] && kill -TERM "-$(cat "$pidfile")" 2>/dev/null || true
  done
  for pidfile in "$dir"/hub*.pid; do
    [ -f "$pidfile" ] && kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
  done
  # Ended before their namespaces go, so that nothing outlives the run.
  for pidfile in "$dir"/wire*.pid "$dir"/hub*.pid; do
    [ -f "$pidfile" ] || continue
    case "$pidfile" in */wire*) pid="-$(cat "$pidfile")" ;; *) pid=$(cat "$pidfile") ;; esac
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
  done
  for netns in $(cat "$dir/namespaces" 2>/dev/null); do
    ip netns delete "$netns" 2>/dev/null || true
  done
  rm -f "$dir"/wire*.pid "$dir"/hub*.pid "$dir/namespaces"
}

case "$command" in
  down) down; exit 0 ;;
  heal) in_switch nft flush set bridge class cut; exit 0 ;;
  cut)
    elements=""
    for host in "$@"; do elements="$elements${elements:+, }$(address "$host")"; done
    in_switch nft add element bridge class cut "{ $elements }"
    exit 0 ;;
  up) ;;
  *) die "unknown command $command" ;;
esac

[ $# -eq 4 ] || die "usage: $0 up DIR HOSTS DELAY_MS JITTER_MS LOSS_PERCENT"
hosts=$1
delay=$2
jitter=$3
loss=$4

skip() { echo "$*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "network namespaces need root"
for tool in ip nft vde_switch wirefilter; do
  command -v "$tool" >/dev/null || skip "$tool is missing (make test-deps installs it)"
done
ip netns add "$switch" 2>/dev/null || skip "this machine cannot make network namespaces"
echo "$switch" >"$dir/namespaces"
trap 'down' EXIT

quiet_namespace() {
  ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$1" link set lo up
}
quiet_namespace "$switch"
ip -n "$switch" link add hub type bridge
ip -n "$switch" link set hub up

# The server on the bridge itself: only the players' links are slow.
server="$name-server"
ip netns add "$server"
echo "$server" >>"$dir/namespaces"
quiet_namespace "$server"
ip -n "$switch" link add s0 type veth peer name eth0 netns "$server"
ip -n "$server" link set eth0 address "$(mac 1)"
ip -n "$server" addr add 10.77.0.1/24 dev eth0
ip -n "$server" link set eth0 up
ip -n "$switch" link set s0 master hub up

host=1
while [ "$host" -le "$hosts" ]; do
  netns="$name-$host"
  ip netns add "$netns"
  echo "$netns" >>"$dir/namespaces"
  quiet_namespace "$netns"
  # host eth0 == p<n> on a bridge of its own with tap a<n>, which a hub
  # joins to a wire that delays it on to tap b<n> on the class's bridge.
  ip -n "$switch" link add "p$host" type veth peer name eth0 netns "$netns"
  ip -n "$netns" link set eth0 address "$(mac $((100 + host)))"
  ip -n "$netns" addr add "$(address "$host")/24" dev eth0
  ip -n "$netns" link set eth0 up
  ip -n "$netns" neigh replace 10.77.0.1 lladdr "$(mac 1)" dev eth0 nud permanent
  ip -n "$server" neigh replace "$(address "$host")" lladdr "$(mac $((100 + host)))" dev eth0 nud permanent
  ip -n "$switch" tuntap add "a$host" mode tap
  ip -n "$switch" tuntap add "b$host" mode tap
  ip -n "$switch" link add "br$host" type bridge
  ip -n "$switch" link set "p$host" master "br$host" up
  ip -n "$switch" link set "a$host" master "br$host" up
  ip -n "$switch" link set "br$host" up
  ip -n "$switch" link set "b$host" master hub up
  in_switch vde_switch --daemon --hub --tap "a$host" --sock "$dir/hub$host" \
    --pidfile "$dir/hub$host.pid" </dev/null >"$dir/hub$host.log" 2>&1
  # wirefilter reads commands from its standard input: one that never ends.
  in_switch setsid -f sh -c "echo \$\$ >'$dir/wire$host.pid'; sleep infinity | \
    exec wirefilter -v '$dir/hub$host:tap://b$host' -d '$delay+${jitter}U'" \
    </dev/null >"$dir/wire$host.log" 2>&1
  host=$((host + 1))
done

per10000=$(awk "BEGIN { print int($loss * 100) }")
# Loss on the server's port, each way, so that a packet meets it once; a
# cut host's packets are dropped before it.
in_switch nft -f - <<NFT
table bridge class {
  set cut { type ipv4_addr; }
  chain forward {
    type filter hook forward priority 0; policy accept;
    ip saddr @cut drop
    ip daddr @cut drop
    oifname "s0" numgen random mod 10000 < $per10000 drop
    iifname "s0" numgen random mod 10000 < $per10000 drop
  }
}
NFT

# Every host's wire is up once it answers the server.
host=1
while [ "$host" -le "$hosts" ]; do
  tries=0
  until ip netns exec "$name-$host" ping -c 1 -W 1 -q 10.77.0.1 >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || die "host $host does not reach the server"
  done
  host=$((host + 1))
done
trap - EXIT
