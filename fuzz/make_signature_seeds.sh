#!/usr/bin/env bash
# Makes seeds of the installer-signature target that reach the signature check: detached
# signatures of the target's stand-in installer ("#!/bin/sh\n") by a code-signing
# certificate made now, and mutations of their CMS (cut, flipped bytes, another version).
# The target trusts the certificate authority made here (installer_signature_ca.inc), so
# the seeds go on past the chain to the signer's name and the signed version.
# Usage: fuzz/make_signature_seeds.sh KVTOOL   (writes fuzz/corpus/installer_signature/ and
# fuzz/installer_signature_ca.inc)
set -euo pipefail
kv="$1"
here="$(cd "$(dirname "$0")" && pwd)"
c="$here/corpus/installer_signature"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$c"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 -subj "/CN=Seed CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$t/ca.key" -out "$t/ca.pem" 2>/dev/null
{
  echo "// Made by make_signature_seeds.sh with the seeds: the authority that signed them."
  echo "constexpr char kSeedAuthority[] = R\"($(cat "$t/ca.pem")"
  echo ')";'
} > "$here/installer_signature_ca.inc"
sign() {  # sign NAME SUBJECT EXTENSIONS VERSION
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "$2" -keyout "$t/$1.key" -out "$t/$1.csr" 2>/dev/null
  printf '%b' "$3" > "$t/$1.cnf"
  openssl x509 -req -in "$t/$1.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial -days 3650 \
    -extfile "$t/$1.cnf" -out "$t/$1.pem" 2>/dev/null
  printf '#!/bin/sh\n' > "$t/$1.sh"
  "$kv" sign-installer "$t/$1.key" "$t/$1.pem" "$t/$1.sh" "$4" >/dev/null
  cp "$t/$1.sh.p7s" "$c/$1"
}
code='basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
sign signed_good "/C=GB/O=Vantrosk Audio Limited/CN=Signer" "$code" 03.06
sign signed_other_version "/C=GB/O=Vantrosk Audio Limited/CN=Signer" "$code" 03.05
sign signed_other_country "/C=CZ/O=Vantrosk Audio Limited/CN=Signer" "$code" 03.06
sign signed_not_code_signing "/C=GB/O=Vantrosk Audio Limited/CN=Signer" \
  'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' 03.06
python3 - "$c" <<'PY'
import os, sys
c = sys.argv[1]
good = open(os.path.join(c, "signed_good"), "rb").read()
def put(name, data): open(os.path.join(c, name), "wb").write(data)
put("signed_cut_half", good[:len(good) // 2])
put("signed_cut_last_byte", good[:-1])
# A flipped byte in the signature value at the end, and one inside the signed attributes.
put("signed_flipped_signature", good[:-5] + bytes([good[-5] ^ 1]) + good[-4:])
at = good.find(b"03.06")
if at > 0:
    put("signed_version_changed", good[:at] + b"03.07" + good[at + 5:])
digest = good.find(bytes.fromhex("06092a864886f70d010904"))
if digest > 0:
    at = digest + 11 + 6
    put("signed_digest_flipped", good[:at] + bytes([good[at] ^ 0x80]) + good[at + 1:])
PY
