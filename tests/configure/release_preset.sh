#!/usr/bin/env bash
# Configures the release preset (and once the local one) in scratch build
# trees and checks that what a release must not ship stops the configure with
# a message that names the cause, and that real key files are taken as they
# are. Nothing is built.
#
#   release_preset.sh CMAKE SOURCE_DIR SCRATCH_DIR
set -uo pipefail
cmake=$1
source=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/keys"
trap 'rm -rf "$scratch"' EXIT

# PAIR BITS: NAME_public.b64 and NAME_private.b64, one line of Base64 DER each.
make_pair() {
  local name=$1 bits=$2 keys=$scratch/keys
  openssl genrsa -traditional "$bits" 2>/dev/null >"$keys/$name.pem" &&
    openssl rsa -in "$keys/$name.pem" -traditional -outform DER 2>/dev/null | base64 -w0 >"$keys/${name}_private.b64" &&
    openssl rsa -in "$keys/$name.pem" -pubout -outform DER 2>/dev/null | base64 -w0 >"$keys/${name}_public.b64" &&
    rm -f "$keys/$name.pem"
}
make_pair a 2048 && make_pair b 2048 && make_pair small 1024 || { echo "openssl could not make the test key pairs"; exit 1; }

keys=$scratch/keys
pub=FERNCREST_RSA_PUBLIC_KEY_FILE
pri=FERNCREST_RSA_PRIVATE_KEY_FILE
failures=0

# expect NAME PRESET EXPECTED [CMAKE ARGS...]
# EXPECTED: "configures", or a text the configure's error must contain.
expect() {
  local name=$1 preset=$2 expected=$3
  shift 3
  local tree=$scratch/$name log=$scratch/$name.log status
  (cd "$source" && timeout 120 "$cmake" --preset "$preset" -B "$tree" "$@") >"$log" 2>&1
  status=$?
  # CMake wraps its messages: compare with the line breaks and indents gone.
  local said
  said=$(tr -s ' \n' ' ' <"$log")
  if [ "$expected" = configures ]; then
    if [ $status -ne 0 ]; then
      echo "FAIL $name: the configure failed"; sed -n '/CMake Error/,$p' "$log" | head -20; failures=$((failures + 1))
      return
    fi
  elif [ $status -eq 0 ]; then
    echo "FAIL $name: configured, expected: $expected"; failures=$((failures + 1))
    return
  elif [[ "$said" != *"$expected"* ]]; then
    echo "FAIL $name: failed without \"$expected\""; sed -n '/CMake Error/,$p' "$log" | head -20; failures=$((failures + 1))
    return
  fi
  echo "ok   $name"
}

expect no-keys release "A release build (FERNCREST_TEST_SIGNING OFF) needs the maker's analytics key pair"
expect public-key-only release "set both or neither" "-D$pub=$keys/a_public.b64"
expect private-key-only release "set both or neither" "-D$pri=$keys/a_private.b64"
expect one-key-in-a-test-build local "set both or neither" "-D$pub=$keys/a_public.b64"
expect missing-key-file release "does not exist" "-D$pub=$keys/a_public.b64" "-D$pri=$keys/none.b64"
expect halves-of-two-pairs release "are not the two halves of one key pair" "-D$pub=$keys/a_public.b64" "-D$pri=$keys/b_private.b64"
expect short-keys release "must be RSA 2048" "-D$pub=$keys/small_public.b64" "-D$pri=$keys/small_private.b64"
expect test-publisher release "must not allow the test publisher \"Ferncrest Test Publisher\"" \
  "-D$pub=$keys/a_public.b64" "-D$pri=$keys/a_private.b64" \
  "-DFERNCREST_PUBLISHER_SUBJECTS=Ferncrest Software Co., Ltd.;ferncrest test publisher"
expect other-test-publisher release "must not allow the test publisher \"Unrelated Test Publisher\"" \
  "-D$pub=$keys/a_public.b64" "-D$pri=$keys/a_private.b64" "-DFERNCREST_PUBLISHER_SUBJECTS=Unrelated Test Publisher"
expect real-keys release configures "-D$pub=$keys/a_public.b64" "-D$pri=$keys/a_private.b64"

# The configured pair is the one in the header, and no other pair was made.
header=$scratch/real-keys/generated/settings.h
if [ -f "$header" ]; then
  for half in public private; do
    if ! grep -qF "\"$(cat "$keys/a_$half.b64")\"" "$header"; then
      echo "FAIL real-keys: the $half key in settings.h is not the configured one"; failures=$((failures + 1))
    fi
  done
  if [ -e "$scratch/real-keys/keys/analytics_public.b64" ]; then
    echo "FAIL real-keys: a throwaway pair was made"; failures=$((failures + 1))
  fi
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all release configure checks passed"
