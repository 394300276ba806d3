#!/bin/sh
# Makes throw-away TLS material for tests in the folder given (created if missing):
#   ca.pem                       test CA (its key stays in the folder, for signing only)
#   server.pem, server.key       127.0.0.1 and localhost, signed by the CA
#   wronghost.pem, wronghost.key wrong.example only, signed by the CA
#   expired.pem, expired.key     127.0.0.1 and localhost, signed by the CA, expired in 2020
#   untrusted.pem, untrusted.key 127.0.0.1 and localhost, self-signed (no CA vouches for it)
#   untrusted2.pem, untrusted2.key the same, with another key
#   soon.pem, soon.key           127.0.0.1 and localhost, signed by the CA, expires in 3 days
# Certificate files hold the leaf only. Nothing here may ever be committed or reused.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
out=$1
mkdir -p "$out"
cd "$out"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -days 3650 -subj "/CN=Quelvo Panel Sim Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem

cat > leaf.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
sed 's/^subjectAltName=.*/subjectAltName=DNS:wrong.example/' leaf.ext > wronghost.ext

sign() { # name subject extfile [days]
    key "$1.key"
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "${4:-825}" \
        -extfile "$3" -out "$1.pem" 2>/dev/null
}
sign server "/CN=127.0.0.1" leaf.ext
sign wronghost "/CN=wrong.example" wronghost.ext
sign soon "/CN=127.0.0.1" leaf.ext 3

# "openssl x509" here cannot date a certificate in the past; "openssl ca" can.
mkdir -p ca-db
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca-db/ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = ca-db
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
CNF
key expired.key
openssl req -new -key expired.key -subj "/CN=127.0.0.1" -out expired.csr
openssl ca -batch -config ca-db/ca.cnf -notext -startdate 20200101000000Z \
    -enddate 20200201000000Z -extfile leaf.ext -in expired.csr -out expired.pem 2>/dev/null

for name in untrusted untrusted2; do
    key $name.key
    openssl req -x509 -new -key $name.key -days 825 -subj "/CN=127.0.0.1" \
        -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -out $name.pem
done

rm -f ./*.csr ./*.ext ca.srl
rm -rf ca-db
chmod 644 ./*.pem
