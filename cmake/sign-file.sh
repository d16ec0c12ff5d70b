#!/usr/bin/env bash
# sign-file.sh OSSLSIGNCODE CERT KEY FILE: Authenticode-signs FILE in place (SHA-256).
set -euo pipefail
tool=$1 cert=$2 key=$3 file=$4
tmp="$file.signing"
rm -f "$tmp"
"$tool" sign -certs "$cert" -key "$key" -h sha256 -n "Ferncrest" -in "$file" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"
