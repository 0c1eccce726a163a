#!/bin/sh
# Debian's Apache as a WebDAV score folder, unprivileged and from a config
# of its own, for the tests, the benchmarks and `make serve-class`.
#
#   tools/dav_server.sh start STATE_DIR PORT [SITE_DIR [OPTIONS]]
#   tools/dav_server.sh stop|graceful|restart STATE_DIR
#
# STATE_DIR holds the config, the logs, the lock database and, unless a
# SITE_DIR is given, the site: the DAV folder is SITE_DIR/scores/.
# OPTIONS, words separated by commas:
#   nolocks   the folder answers no LOCK (405), as a server without a lock
#             database does
#   auth      the folder asks for a login: user "class", password in
#             STATE_DIR/password
#   digest    the same login, by HTTP Digest (mod_auth_digest)
#   tls       https only, with a certificate for 127.0.0.1 from a private
#             authority made here (openssl): STATE_DIR/tls/ca.crt
# Listens on 127.0.0.1:PORT only. As root it runs as the user nobody.
set -eu

apache=/usr/sbin/apache2
modules=/usr/lib/apache2/modules

die() { echo "dav_server.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: $0 start STATE_DIR PORT [SITE_DIR [OPTIONS]] | stop|graceful|restart STATE_DIR"
command=$1
state=$(realpath -m "$2")

case "$command" in
  stop|graceful|restart)
    [ -f "$state/apache.conf" ] || die "no server in $state"
    pid=$(cat "$state/apache.pid" 2>/dev/null || true)
    case "$command" in
      stop) [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
            # Wait for the end, so that the port is free again.
            for _ in $(seq 100); do
              [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || exit 0
              sleep 0.05
            done
            die "the server in $state did not stop" ;;
      graceful) kill -USR1 "$pid" ;;
      restart) kill -HUP "$pid" ;;
    esac
    exit 0 ;;
  start) ;;
  *) die "unknown command $command" ;;
esac

[ $# -ge 3 ] || die "start needs a port"
port=$3
site=$(realpath -m "${4:-$state/site}")
options=",${5:-},"
[ -x "$apache" ] || die "$apache is missing (apt-get install apache2)"

mkdir -p "$state/logs" "$state/locks" "$site/scores"
user_lines=""
if [ "$(id -u)" = 0 ]; then
  # Apache will not serve as root; the folder and the lock database become
  # the serving user's.
  user_lines="User nobody
Group nogroup"
  chown nobody:nogroup "$state/locks" "$site/scores"
  # ... who must reach them through the directories above.
  chmod a+x "$state" "$site"
fi

lock_lines="DAVLockDB $state/locks/DAVLock"
folder_lines=""
case "$options" in *,nolocks,*)
  # Lock methods refused as not allowed, as a server built without them.
  folder_lines="$folder_lines
    AllowMethods GET HEAD PUT DELETE MOVE COPY OPTIONS PROPFIND" ;;
esac
case "$options" in *,digest,*)
  [ -f "$state/password" ] || head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$state/password"
  # htdigest's line, made without its prompt: user:realm:MD5(user:realm:password).
  hash=$(printf '%s' "class:RIMO scores:$(cat "$state/password")" | md5sum | cut -d' ' -f1)
  echo "class:RIMO scores:$hash" > "$state/htdigest"
  folder_lines="$folder_lines
    AuthType Digest
    AuthName \"RIMO scores\"
    AuthDigestProvider file
    AuthUserFile $state/htdigest
    Require valid-user" ;;
*,auth,*)
  [ -f "$state/password" ] || head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$state/password"
  htpasswd -cb "$state/htpasswd" class "$(cat "$state/password")" 2>/dev/null
  folder_lines="$folder_lines
    AuthType Basic
    AuthName \"RIMO scores\"
    AuthUserFile $state/htpasswd
    Require valid-user" ;;
*) folder_lines="$folder_lines
    Require all granted" ;;
esac

scheme=http
tls=""
tls_lines=""
case "$options" in *,tls,*)
  scheme=https
  tls="$state/tls"
  if [ ! -f "$tls/server.crt" ]; then
    mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=RIMO test school CA" \
      -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$tls/ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
      -CAcreateserial -days 2 -extfile "$tls/ext" -out "$tls/server.crt" 2>/dev/null
    [ "$(id -u)" = 0 ] && chmod a+rx "$tls" && chmod a+r "$tls/server.key"
  fi
  tls_lines="LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
SSLSessionCache shmcb:$state/logs/ssl_scache(512000)
SSLEngine on
SSLCertificateFile $tls/server.crt
SSLCertificateKeyFile $tls/server.key" ;;
esac

cat > "$state/apache.conf" <<CONF
ServerRoot /etc/apache2
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $state/apache.pid
ErrorLog $state/logs/error.log
LogLevel warn
$user_lines
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule auth_digest_module $modules/mod_auth_digest.so
LoadModule mime_module $modules/mod_mime.so
LoadModule dir_module $modules/mod_dir.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule allowmethods_module $modules/mod_allowmethods.so
$tls_lines
TypesConfig /etc/mime.types
AddType application/wasm .wasm
DirectoryIndex index.html
# Enough workers for every player of a class saving at once.
ServerLimit 4
ThreadsPerChild 32
MaxRequestWorkers 128
Timeout 30
$lock_lines
DocumentRoot $site
<Directory />
    Require all denied
</Directory>
<Directory $site>
    Require all granted
</Directory>
<Directory $site/scores>
    Dav On
$folder_lines
</Directory>
CONF

rm -f "$state/apache.pid"
"$apache" -f "$state/apache.conf" -k start
# Started once the pid file is there and the port answers.
for _ in $(seq 200); do
  if [ -s "$state/apache.pid" ] && \
     curl -s -o /dev/null --max-time 1 ${tls:+--cacert "$tls/ca.crt"} "$scheme://127.0.0.1:$port/"; then
    exit 0
  fi
  sleep 0.05
done
die "the server did not start; see $state/logs/error.log"
