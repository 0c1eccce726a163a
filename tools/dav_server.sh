#!/bin/sh
# One of Debian's stock WebDAV servers as a score folder, unprivileged and
# from a config of its own, for the tests, the benchmarks and
# `make serve-class`: Apache's mod_dav_fs (the default), nginx with its dav
# and dav-ext modules, lighttpd's mod_webdav, or `rclone serve webdav`.
#
#   tools/dav_server.sh start STATE_DIR PORT [SITE_DIR [OPTIONS]]
#   tools/dav_server.sh stop|graceful|restart STATE_DIR
#
# STATE_DIR holds the config, the logs (logs/access.log: one line a
# request), the lock database and, unless a SITE_DIR is given, the site: the
# DAV folder is SITE_DIR/scores/. Apache's access log has the lines
# "ADDRESS METHOD PATH STATUS".
# OPTIONS, words separated by commas:
#   nginx, lighttpd, rclone   that server instead of Apache
#   nolocks   (Apache) the folder answers no LOCK (405), as a server without
#             a lock database does
#   auth      (Apache) the folder asks for a login: user "class", password
#             in STATE_DIR/password
#   digest    (Apache) the same login, by HTTP Digest (mod_auth_digest)
#   tls       (Apache) https only, with a certificate for 127.0.0.1 from a
#             private authority made here (openssl): STATE_DIR/tls/ca.crt
# Listens on 127.0.0.1:PORT, or on DAV_LISTEN:PORT when that is set (a test
# host's own address inside a network namespace). As root it runs as the
# user nobody. graceful and restart are Apache's (USR1, HUP).
set -eu

die() { echo "dav_server.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: $0 start STATE_DIR PORT [SITE_DIR [OPTIONS]] | stop|graceful|restart STATE_DIR"
command=$1
state=$(realpath -m "$2")

case "$command" in
  stop|graceful|restart)
    [ -f "$state/kind" ] || die "no server in $state"
    pid=$(cat "$state/server.pid" 2>/dev/null || true)
    case "$command" in
      stop) [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
            # Wait for the end, so that the port is free again.
            for _ in $(seq 100); do
              [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || exit 0
              sleep 0.05
            done
            die "the server in $state did not stop" ;;
      *) [ "$(cat "$state/kind")" = apache ] || die "$command is Apache's alone"
         [ "$command" = graceful ] && kill -USR1 "$pid" || kill -HUP "$pid" ;;
    esac
    exit 0 ;;
  start) ;;
  *) die "unknown command $command" ;;
esac

[ $# -ge 3 ] || die "start needs a port"
port=$3
site=$(realpath -m "${4:-$state/site}")
options=",${5:-},"
address=${DAV_LISTEN:-127.0.0.1}
has() { case "$options" in *,$1,*) return 0 ;; *) return 1 ;; esac; }
scheme=http
tls=""
if has tls; then
  scheme=https
  tls="$state/tls"
fi

kind=apache
for other in nginx lighttpd rclone; do has "$other" && kind=$other; done
if [ "$kind" != apache ] && { has nolocks || has auth || has digest || has tls; }; then
  die "nolocks, auth, digest and tls are Apache's options"
fi

mkdir -p "$state/logs" "$state/locks" "$state/tmp" "$site/scores"
echo "$kind" >"$state/kind"
root=false
if [ "$(id -u)" = 0 ]; then
  # No server serves as root here; the folder, the lock database, the
  # bodies under way and the logs become the serving user's...
  root=true
  chown nobody:nogroup "$state/logs" "$state/locks" "$state/tmp" "$site/scores"
  # ... who must reach them through the directories above.
  chmod a+x "$state" "$site"
fi

apache_conf() {
  modules=/usr/lib/apache2/modules
  [ -x /usr/sbin/apache2 ] || die "/usr/sbin/apache2 is missing (apt-get install apache2)"
  user_lines=""
  $root && user_lines="User nobody
Group nogroup"
  folder_lines=""
  if has nolocks; then
    # Lock methods refused as not allowed, as a server built without them.
    folder_lines="$folder_lines
    AllowMethods GET HEAD PUT DELETE MOVE COPY OPTIONS PROPFIND"
  fi
  if has digest; then
    [ -f "$state/password" ] || head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$state/password"
    # htdigest's line, made without its prompt: user:realm:MD5(user:realm:password).
    hash=$(printf '%s' "class:RIMO scores:$(cat "$state/password")" | md5sum | cut -d' ' -f1)
    echo "class:RIMO scores:$hash" > "$state/htdigest"
    folder_lines="$folder_lines
    AuthType Digest
    AuthName \"RIMO scores\"
    AuthDigestProvider file
    AuthUserFile $state/htdigest
    Require valid-user"
  elif has auth; then
    [ -f "$state/password" ] || head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$state/password"
    htpasswd -cb "$state/htpasswd" class "$(cat "$state/password")" 2>/dev/null
    folder_lines="$folder_lines
    AuthType Basic
    AuthName \"RIMO scores\"
    AuthUserFile $state/htpasswd
    Require valid-user"
  else
    folder_lines="$folder_lines
    Require all granted"
  fi
  tls_lines=""
  if has tls; then
    if [ ! -f "$tls/server.crt" ]; then
      mkdir -p "$tls"
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=RIMO test school CA" \
        -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null
      openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
      printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$tls/ext"
      openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
        -CAcreateserial -days 2 -extfile "$tls/ext" -out "$tls/server.crt" 2>/dev/null
      $root && chmod a+rx "$tls" && chmod a+r "$tls/server.key"
    fi
    tls_lines="LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
SSLSessionCache shmcb:$state/logs/ssl_scache(512000)
SSLEngine on
SSLCertificateFile $tls/server.crt
SSLCertificateKeyFile $tls/server.key"
  fi
  cat > "$state/server.conf" <<CONF
ServerRoot /etc/apache2
ServerName 127.0.0.1
Listen $address:$port
PidFile $state/server.pid
ErrorLog $state/logs/error.log
LogLevel warn
CustomLog $state/logs/access.log "%a %m %U %>s"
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
DAVLockDB $state/locks/DAVLock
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
  /usr/sbin/apache2 -f "$state/server.conf" -k start
}

nginx_conf() {
  [ -x /usr/sbin/nginx ] || die "/usr/sbin/nginx is missing (apt-get install nginx libnginx-mod-http-dav-ext)"
  user_line=""
  $root && user_line="user nobody nogroup;"
  cat > "$state/server.conf" <<CONF
pid $state/server.pid;
error_log $state/logs/error.log warn;
$user_line
worker_processes 2;
# Debian's nginx.conf loads the packaged modules this way; a load_module
# line of one's own beside it fails as loaded twice.
include /etc/nginx/modules-enabled/*.conf;
events { worker_connections 512; }
http {
  include /etc/nginx/mime.types;
  access_log $state/logs/access.log;
  # A PUT's body is written here and renamed over the file: keep it on the
  # folder's file system.
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  client_max_body_size 300m;
  dav_ext_lock_zone zone=rimo_locks:1m;
  server {
    listen $address:$port;
    root $site;
    location /scores/ {
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_ext_methods PROPFIND OPTIONS LOCK UNLOCK;
      dav_ext_lock zone=rimo_locks;
    }
  }
}
CONF
  /usr/sbin/nginx -e "$state/logs/error.log" -c "$state/server.conf"
}

lighttpd_conf() {
  [ -x /usr/sbin/lighttpd ] || die "/usr/sbin/lighttpd is missing (apt-get install lighttpd lighttpd-mod-webdav)"
  user_lines=""
  $root && user_lines="server.username = \"nobody\"
server.groupname = \"nogroup\""
  cat > "$state/server.conf" <<CONF
server.modules = ("mod_webdav", "mod_accesslog")
server.document-root = "$site"
server.bind = "$address"
server.port = $port
server.pid-file = "$state/server.pid"
server.errorlog = "$state/logs/error.log"
server.upload-dirs = ("$state/tmp")
server.max-request-size = 307200
accesslog.filename = "$state/logs/access.log"
$user_lines
index-file.names = ("index.html")
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
\$HTTP["url"] =~ "^/scores(/|\$)" {
  webdav.activate = "enable"
  webdav.is-readonly = "disable"
  # The locks live here, and outlive the server.
  webdav.sqlite-db-name = "$state/locks/webdav.sqlite"
}
CONF
  /usr/sbin/lighttpd -f "$state/server.conf"
}

rclone_conf() {
  [ -x /usr/bin/rclone ] || die "/usr/bin/rclone is missing (apt-get install rclone)"
  : >"$state/rclone.conf"
  as=""
  $root && as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  # shellcheck disable=SC2086 # the words of the user switch
  $as /usr/bin/rclone serve webdav "$site" --addr "$address:$port" \
    --config "$state/rclone.conf" --log-file "$state/logs/error.log" -v \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$state/server.pid"
}

rm -f "$state/server.pid"
"${kind}_conf"
# Started once the pid file is there and the port answers.
for _ in $(seq 200); do
  if [ -s "$state/server.pid" ] && \
     curl -s -o /dev/null --max-time 1 ${tls:+--cacert "$tls/ca.crt"} "$scheme://$address:$port/"; then
    exit 0
  fi
  sleep 0.05
done
die "the server did not start; see $state/logs/error.log"
