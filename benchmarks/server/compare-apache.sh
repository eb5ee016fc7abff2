#!/usr/bin/env bash
# compare-apache.sh [BUILD_DIR] — QUIRN.EXE against Apache httpd 2.4 (event
# MPM) serving the same generated tree with the same rules, and over HTTPS
# against nginx serving the same tree with the same certificate, driven by
# wrk on loopback in the same run. Not part of the test command; installs
# apache2, nginx and wrk when they are missing (as root).
#
# Cases, each a small document:
#   (a) public        no rule
#   (b) address       QUIRN: File ACL "Allow-user: *, *, 127.0.0.*, *";
#                     Apache: .htaccess "Require ip 127.0.0.0/24"
#   (c) basic         the same user and password on every request, stored
#                     with bcrypt cost 8 on both sides. QUIRN: File ACL
#                     "Allow-user: *, bench, *, Default" (its credential
#                     cache); Apache: AuthBasicProvider file
#   (c') basic-cache  Apache with mod_authn_socache (shmcb) in front of the
#                     file, the baseline an Apache administrator would pick
#   (d) tls-keepalive the public document over HTTPS, keep-alive: QUIRN
#                     (libmicrohttpd with GnuTLS) and nginx (OpenSSL), TLS
#                     1.2 and 1.3, one ECDSA P-256 certificate for both
#   (e) tls-new       the same with a new TLS connection for each request
#                     ("Connection: close")
# Goals: QUIRN at least 1.5x Apache's requests per second in (a) and (b);
# in (c) at least 10x Apache (c) and at least 1.5x Apache (c'); in (d) and
# (e) at least 0.8x nginx.
#
# Environment: DURATION (wrk seconds, default 10), CONNECTIONS (64),
# THREADS (wrk threads, 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-normal}" && pwd)
bin=$build/bin
duration=${DURATION:-10}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}

. "$(dirname "$0")/nginx-side.sh"
install_missing wrk:wrk apache2:apache2 htpasswd:apache2-utils nginx:nginx certtool:gnutls-bin

# The tree: 100 documents of 512 bytes in each case's directory.
body=$(head -c 500 /dev/zero | tr '\0' 'x')
for dir in pub lan auth authc; do
  mkdir -p "$www/$dir/\$QUIRN\$.ACL"
  for i in $(seq 0 99); do printf '<p>%s</p>\n' "$body" > "$www/$dir/doc$i.htm"; done
done
for i in $(seq 0 99); do
  printf 'Allow-user: *, *, 127.0.0.*, *\n' > "$www/lan/\$QUIRN\$.ACL/doc$i.htm"
  for dir in auth authc; do printf 'Allow-user: *, bench, *, Default\n' > "$www/$dir/\$QUIRN\$.ACL/doc$i.htm"; done
done
rmdir "$www/pub/\$QUIRN\$.ACL"
import_site "" ""
"$bin/realmtool" add-realm Default >/dev/null
printf 'bench-pass\n' | "$bin/realmtool" add-user Default bench --password-stdin --cost 8 >/dev/null
"$bin/attrib" +H 'C:\www\lan\$QUIRN$.ACL' 'C:\www\auth\$QUIRN$.ACL' 'C:\www\authc\$QUIRN$.ACL' >/dev/null

# One certificate for QUIRN and nginx.
printf 'cn = "localhost"\ndns_name = "localhost"\nip_address = "127.0.0.1"\nexpiration_days = 2\ntls_www_server\nsigning_key\n' \
  > "$work/cert.tmpl"
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$sys/bench.key" 2>/dev/null
chmod 600 "$sys/bench.key"
certtool --generate-self-signed --load-privkey "$sys/bench.key" --template "$work/cert.tmpl" --outfile "$sys/bench.crt" 2>/dev/null
parameters='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters'
"$bin/regtool" set "$parameters" CertificateFile REG_SZ 'C:\WINNT\system32\bench.crt'
"$bin/regtool" set "$parameters" CertificateKeyFile REG_SZ 'C:\WINNT\system32\bench.key'
# (c) measures Basic over plain HTTP, as Apache serves it there.
"$bin/regtool" set "$parameters" BasicAuthenticationHttpsOnly REG_DWORD 0

# Apache over the same documents.
mkdir -p "$work/apache"
htpasswd -c -b -B -C 8 "$work/apache/htpasswd" bench bench-pass 2>/dev/null
printf 'Require ip 127.0.0.0/24\n' > "$www/lan/.htaccess"
cat > "$www/auth/.htaccess" <<HT
AuthType Basic
AuthName "Default"
AuthBasicProvider file
AuthUserFile "$work/apache/htpasswd"
Require user bench
HT
cat > "$www/authc/.htaccess" <<HT
AuthType Basic
AuthName "Default"
AuthBasicProvider socache file
AuthnCacheProvideFor file
AuthUserFile "$work/apache/htpasswd"
Require user bench
HT
apache_port=$(free_port)
m=/usr/lib/apache2/modules
cat > "$work/apache/httpd.conf" <<CONF
ServerRoot "$work/apache"
ServerName localhost
Listen 127.0.0.1:$apache_port
PidFile "$work/apache/httpd.pid"
ErrorLog "$work/apache/error.log"
LogLevel warn
Mutex file:$work/apache default
LoadModule mpm_event_module $m/mod_mpm_event.so
LoadModule authz_core_module $m/mod_authz_core.so
LoadModule authz_host_module $m/mod_authz_host.so
LoadModule authz_user_module $m/mod_authz_user.so
LoadModule authn_core_module $m/mod_authn_core.so
LoadModule authn_file_module $m/mod_authn_file.so
LoadModule authn_socache_module $m/mod_authn_socache.so
LoadModule socache_shmcb_module $m/mod_socache_shmcb.so
LoadModule auth_basic_module $m/mod_auth_basic.so
LoadModule mime_module $m/mod_mime.so
$( [ "$(id -u)" -eq 0 ] && printf 'User www-data\nGroup www-data\n' )
TypesConfig /etc/mime.types
KeepAlive On
MaxKeepAliveRequests 0
AuthnCacheSOCache shmcb
# Without it the cache is not set up for .htaccess files. It keeps the
# stored hash the file gave, so each request there still pays bcrypt.
AuthnCacheEnable
DocumentRoot "$www"
<Directory "$www">
  AllowOverride AuthConfig Limit
  Require all granted
</Directory>
CONF

# nginx over the same documents with the same certificate, a worker per
# processor as QUIRN has a thread per processor; QUIRN's HTTPS beside it.
quirn_tls_port=$(free_port)
quirn_args=(--tls-port "$quirn_tls_port")
start_servers auto "sendfile on;" "tcp_nopush on;" "keepalive_requests 1000000;" "keepalive_timeout 60;" \
  "types { text/html htm html; }" "server {" "  listen 127.0.0.1:NGINX_PORT ssl;" "  ssl_certificate $sys/bench.crt;" \
  "  ssl_certificate_key $sys/bench.key;" "  ssl_protocols TLSv1.2 TLSv1.3;" "  root $www;" "}"
/usr/sbin/apache2 -f "$work/apache/httpd.conf" -k start
for _ in $(seq 100); do [ -f "$work/apache/httpd.pid" ] && break; sleep 0.1; done

auth="Authorization: Basic $(printf 'bench:bench-pass' | base64)"
check() {  # url [header]: the status, so that no case measures a refusal
  curl -s -o /dev/null -w '%{http_code}' --cacert "$sys/bench.crt" ${2:+-H "$2"} "$1"
}
run() {  # name url [header] -> "rps p50 p90 p99"
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency ${3:+-H "$3"} "$2")
  local rps p50 p90 p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  local errors
  errors=$(awk '/Non-2xx/ {print $5}' <<<"$out")
  printf '%-26s %12s %10s %10s %10s %s\n' "$1" "$rps" "$p50" "$p90" "$p99" "${errors:+non-2xx: $errors}"
  echo "$rps" > "$work/rps.$1"
}

q=http://127.0.0.1:$quirn_port
a=http://127.0.0.1:$apache_port
qs=https://127.0.0.1:$quirn_tls_port
ns=https://127.0.0.1:$nginx_port
for pair in "$q/pub/doc7.htm|" "$q/lan/doc7.htm|" "$q/auth/doc7.htm|$auth" "$a/pub/doc7.htm|" "$a/lan/doc7.htm|" \
            "$a/auth/doc7.htm|$auth" "$a/authc/doc7.htm|$auth" "$qs/pub/doc7.htm|" "$ns/pub/doc7.htm|"; do
  url=${pair%%|*}; header=${pair#*|}
  status=$(check "$url" "$header")
  [ "$status" = 200 ] || { echo "$url answers $status, not 200" >&2; exit 1; }
done

echo "wrk -t$threads -c$connections -d${duration}s on loopback; $(nproc) processors"
printf '%-26s %12s %10s %10s %10s\n' case requests/s p50 p90 p99
run quirn-public "$q/pub/doc7.htm"
run apache-public "$a/pub/doc7.htm"
run quirn-address "$q/lan/doc7.htm"
run apache-address "$a/lan/doc7.htm"
run quirn-basic "$q/auth/doc7.htm" "$auth"
run apache-basic "$a/auth/doc7.htm" "$auth"
run apache-basic-socache "$a/authc/doc7.htm" "$auth"
run quirn-tls-keepalive "$qs/pub/doc7.htm"
run nginx-tls-keepalive "$ns/pub/doc7.htm"
run quirn-tls-new "$qs/pub/doc7.htm" "Connection: close"
run nginx-tls-new "$ns/pub/doc7.htm" "Connection: close"

ratio() { awk -v x="$(cat "$work/rps.$1")" -v y="$(cat "$work/rps.$2")" 'BEGIN {printf "%.2f", x / y}'; }
echo
echo "(a) public:  QUIRN / Apache = $(ratio quirn-public apache-public)   (goal >= 1.5)"
echo "(b) address: QUIRN / Apache = $(ratio quirn-address apache-address)   (goal >= 1.5)"
echo "(c) basic:   QUIRN / Apache = $(ratio quirn-basic apache-basic)   (goal >= 10)"
echo "    basic:   QUIRN / Apache with mod_authn_socache = $(ratio quirn-basic apache-basic-socache)   (goal >= 1.5)"
echo "(d) TLS keep-alive:      QUIRN / nginx = $(ratio quirn-tls-keepalive nginx-tls-keepalive)   (goal >= 0.8)"
echo "(e) TLS connection each: QUIRN / nginx = $(ratio quirn-tls-new nginx-tls-new)   (goal >= 0.8)"
