#!/usr/bin/env bash
# demo-certificate.sh DIR — gives the server of the current installation
# (VANTORIA_PREFIX or the default one) HTTPS for the demonstration, when it
# has no certificate yet: a self-signed certificate for localhost,
# 127.0.0.1 and ::1, made with certtool as C:\WINNT\system32\demo-localhost.crt
# with its key demo-localhost.key (0600), named in CertificateFile and
# CertificateKeyFile. DIR is the folder of the installation's regtool.exe
# (its system directory) or a build directory. Prints the certificate's
# native path, for curl --cacert.
set -euo pipefail
dir=$(cd "${1:?usage: demo-certificate.sh DIR}" && pwd)
regtool=$dir/regtool.exe
[ -x "$regtool" ] || regtool=$dir/bin/regtool
export VANTORIA_PREFIX=$("$regtool" prefix)
parameters='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters'
sys=$VANTORIA_PREFIX/drives/c/WINNT/system32
certificate=$sys/demo-localhost.crt
if "$regtool" list "$parameters" | grep -q '"CertificateFile" ='; then
  [ -e "$certificate" ] && echo "$certificate"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/template" <<'TEMPLATE'
cn = "localhost"
organization = "Vantoria demonstration"
dns_name = "localhost"
ip_address = "127.0.0.1"
ip_address = "::1"
expiration_days = 365
tls_www_server
signing_key
encryption_key
TEMPLATE
(umask 077 && certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$sys/demo-localhost.key") 2>/dev/null
certtool --generate-self-signed --load-privkey "$sys/demo-localhost.key" --template "$work/template" \
  --outfile "$certificate" 2>/dev/null
"$regtool" set "$parameters" CertificateFile REG_SZ 'C:\WINNT\system32\demo-localhost.crt'
"$regtool" set "$parameters" CertificateKeyFile REG_SZ 'C:\WINNT\system32\demo-localhost.key'
echo "$certificate"
