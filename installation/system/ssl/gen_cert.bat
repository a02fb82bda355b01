#!/bin/bash
# Makes the installation's certificates with openssl (a shell script: the program runs this path).
#   gen_cert.bat root                   the local root, once: data/ssl/root/cert.crt and cert.key (0600),
#                                       and data/ssl/cacert.pem, the system's roots and the local one
#   gen_cert.bat modules|projects NAME  data/ssl/KIND/NAME/cert.crt and cert.key signed by the root, with
#                                       the extensions of KIND_NAME_v3.txt in the working folder
set -euo pipefail
umask 077

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ssl=$root/data/ssl

command -v openssl >/dev/null || { echo "gen_cert: openssl not found" >&2; exit 1; }

make_root() {
    [[ -s $ssl/root/cert.crt && -s $ssl/root/cert.key ]] && return 0
    mkdir -p "$ssl/root"
    local key=$ssl/root/cert.key.new crt=$ssl/root/cert.crt.new
    local output
    output=$(openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
        -days 3650 -subj "/O=Corvane/CN=Corvane local root $(uname -n)" \
        -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$key" -out "$crt" 2>&1) || { echo "$output" >&2; exit 1; }
    chmod 600 "$key"
    chmod 644 "$crt"
    mv -f "$key" "$ssl/root/cert.key"
    mv -f "$crt" "$ssl/root/cert.crt"
    echo "gen_cert: made the local root $ssl/root/cert.crt"
}

make_bundle() {
    local system=/etc/ssl/certs/ca-certificates.crt
    { [[ ! -r $system ]] || cat "$system"; cat "$ssl/root/cert.crt"; } >"$ssl/cacert.pem.new"
    chmod 644 "$ssl/cacert.pem.new"
    mv -f "$ssl/cacert.pem.new" "$ssl/cacert.pem"
}

if [[ $# -eq 1 && $1 == root ]]; then
    make_root
    make_bundle
    exit 0
fi

if [[ $# -ne 2 || ! $1 =~ ^(modules|projects)$ || -z $2 || $2 == */* || $2 == . || $2 == .. ]]; then
    echo "usage: gen_cert.bat root | gen_cert.bat modules|projects NAME" >&2
    exit 2
fi
kind=$1
name=$2
extensions=$PWD/${kind}_${name}_v3.txt
[[ -r $extensions ]] || { echo "gen_cert: no extension file $extensions" >&2; exit 1; }
[[ -r $ssl/root/cert.crt && -r $ssl/root/cert.key ]] ||
    { echo "gen_cert: no local root in $ssl/root (run: gen_cert.bat root)" >&2; exit 1; }

out=$ssl/$kind/$name
mkdir -p "$out"
work=$(mktemp -d "$out/.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program writes CR LF line ends; openssl's configuration reader wants LF.
tr -d '\r' <"$extensions" >"$work/v3.txt"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -subj "/O=Corvane/CN=${name:0:64}" -keyout "$work/cert.key" -out "$work/cert.csr" 2>&1
openssl x509 -req -in "$work/cert.csr" -CA "$ssl/root/cert.crt" -CAkey "$ssl/root/cert.key" \
    -CAcreateserial -CAserial "$work/serial" -days 825 -sha256 -extfile "$work/v3.txt" \
    -out "$work/cert.crt" 2>&1
chmod 600 "$work/cert.key"
chmod 644 "$work/cert.crt"
# The key first: a reader never sees a new certificate beside an old key for long.
mv -f "$work/cert.key" "$out/cert.key"
mv -f "$work/cert.crt" "$out/cert.crt"
