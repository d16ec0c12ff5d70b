#!/usr/bin/env bash
# scripts/release.sh end to end, with a throwaway code-signing certificate
# and analytics key pair made here: the inputs it must refuse (before any
# build), a release signed with an encrypted key that verifies, one signed by
# a certificate the build's pinned allow list does not take, and no secret in
# the build tree, the output folder or what the script printed.
#
#   release_script.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source=$1
scratch=$(realpath -m "$2")
release=$source/scripts/release.sh

rm -rf "$scratch"
mkdir -p "$scratch/secrets" "$scratch/tmp" "$scratch/runs"
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch" "$scratch/secrets"
s=$scratch/secrets build=$scratch/build dist=$scratch/dist
export TMPDIR=$scratch/tmp
failures=0
failed() { echo "FAIL $*"; failures=$((failures + 1)); }

# NAME SUBJECT: NAME.crt, a self-signed code-signing certificate, and NAME.key.
make_cert() {
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=$2/O=$2" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$s/$1.key" -out "$s/$1.crt" >/dev/null 2>&1
}
{
  make_cert publisher "Release Check Publisher" &&
    make_cert impostor "Release Check Publisher" &&
    printf 'throwaway passphrase %s\n' "$RANDOM$RANDOM" >"$s/pass.txt" &&
    printf 'a wrong passphrase\n' >"$s/wrong-pass.txt" &&
    openssl pkey -in "$s/publisher.key" -aes256 -passout "file:$s/pass.txt" -out "$s/publisher-encrypted.key" &&
    openssl genrsa -traditional 2048 2>/dev/null >"$s/analytics.pem" &&
    openssl rsa -in "$s/analytics.pem" -traditional -outform DER 2>/dev/null | base64 -w0 >"$s/analytics_private.b64" &&
    openssl rsa -in "$s/analytics.pem" -pubout -outform DER 2>/dev/null | base64 -w0 >"$s/analytics_public.b64" &&
    rm -f "$s/analytics.pem"
} || { echo "openssl could not make the throwaway keys"; exit 1; }
chmod 600 "$s"/*.key "$s"/*.b64 "$s"/*.txt
printf 'not a certificate\n' >"$s/garbage.crt"
: >"$s/empty.b64"
mkdir "$s/folder.key"
thumbprint=$(openssl x509 -in "$s/publisher.crt" -noout -fingerprint -sha1 | sed 's/^.*=//')
serial=$(openssl x509 -in "$s/publisher.crt" -noout -serial | sed 's/^serial=0*//')
allow=("-DFERNCREST_PUBLISHER_SUBJECTS=Release Check Publisher" "-DFERNCREST_PUBLISHER_THUMBPRINTS=$thumbprint")

# What must never be printed or left behind: pieces of the signing keys (PEM
# text, plain DER bytes), the passphrase, and of the analytics private key
# (which only its generated header and the compiled objects may hold).
python3 - "$s" "$scratch/markers.json" <<'PY' || { echo "could not read the throwaway keys"; exit 1; }
import base64, json, subprocess, sys
s, out = sys.argv[1:3]
def middle(data, n=48):
    return data[len(data) // 2 - n // 2:][:n]
signing = []
for name in ("publisher.key", "publisher-encrypted.key", "impostor.key"):
    pem = open(f"{s}/{name}", "rb").read()
    lines = [l for l in pem.splitlines() if not l.startswith(b"-----") and b":" not in l and l]
    signing.append(lines[len(lines) // 2])  # one whole line of the PEM text
    signing.append(middle(base64.b64decode(b"".join(lines))))
signing.append(open(f"{s}/pass.txt", "rb").read().strip())
analytics = open(f"{s}/analytics_private.b64", "rb").read().strip()
json.dump({"signing": [m.hex() for m in signing], "analytics": [middle(analytics).hex(), middle(base64.b64decode(analytics)).hex()]},
          open(out, "w"))
PY

base=(--cert "$s/publisher.crt" --key "$s/publisher-encrypted.key" --pass-file "$s/pass.txt"
      --analytics-public "$s/analytics_public.b64" --analytics-private "$s/analytics_private.b64"
      --build "$build" --out "$dist/ferncrest.exe")

# run NAME [RUNNER...] -- ARGS...: release.sh's output into runs/NAME.{out,err}, its exit code in $status.
run() {
  local name=$1; shift
  local runner=()
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  "${runner[@]}" bash "$release" "$@" </dev/null >"$scratch/runs/$name.out" 2>"$scratch/runs/$name.err"
  status=$?
}

# --- refused before anything is built: exit 2, a message naming the cause ---

# refuse NAME EXPECTED ARGS...  (runs as $as, when set)
refuse() {
  local name=$1 expected=$2; shift 2
  run "$name" "${as[@]}" -- "$@"
  if [ $status -ne 2 ]; then
    failed "$name: exit code $status, expected 2"; sed 's/^/  | /' "$scratch/runs/$name.err" | tail -5
  elif ! grep -qF -- "$expected" "$scratch/runs/$name.err"; then
    failed "$name: the message lacks \"$expected\""; sed 's/^/  | /' "$scratch/runs/$name.err" | tail -5
  elif [ -s "$scratch/runs/$name.out" ]; then
    failed "$name: printed on stdout"
  else
    echo "ok   refused: $name"
  fi
}
# with ARG VALUE: the base arguments with ARG's value replaced (VALUE "" drops ARG).
with() {
  local arg=$1 value=$2 i
  replaced=()
  for ((i = 0; i < ${#base[@]}; i += 2)); do
    if [ "${base[i]}" = "$arg" ]; then
      [ -n "$value" ] && replaced+=("$arg" "$value")
    else
      replaced+=("${base[i]}" "${base[i + 1]}")
    fi
  done
}

as=()
refuse no-arguments "scripts/release.sh --cert CERT --key KEY"
with --key "";                             refuse no-key "--key is required" "${replaced[@]}"
with --cert "$s/none.crt";                 refuse missing-certificate "the code-signing certificate $s/none.crt does not exist" "${replaced[@]}"
with --analytics-private "$s/none.b64";    refuse missing-analytics-key "the analytics private key file $s/none.b64 does not exist" "${replaced[@]}"
with --analytics-public "$s/empty.b64";    refuse empty-analytics-key "the analytics public key file $s/empty.b64 is empty" "${replaced[@]}"
with --key "$s/folder.key";                refuse key-is-a-folder "the code-signing key $s/folder.key is not a regular file" "${replaced[@]}"
with --cert "$s/garbage.crt";              refuse not-a-certificate "$s/garbage.crt holds no PEM certificate" "${replaced[@]}"
with --key "$s/impostor.key";              refuse key-of-another-certificate "the code-signing key $s/impostor.key does not belong to the certificate" "${replaced[@]}"
with --pass-file "";                       refuse encrypted-key-without-passphrase "encrypted (give --pass-file)" "${replaced[@]}"
with --pass-file "$s/wrong-pass.txt";      refuse wrong-passphrase "cannot be read with the passphrase in $s/wrong-pass.txt" "${replaced[@]}"
refuse test-signing "a release build never uses test signing" "${base[@]}" -DFERNCREST_TEST_SIGNING=ON
# A key file the caller may not read (root reads everything: run as nobody,
# to whom the 0600 key files are closed; otherwise close a copy).
if [ "$(id -u)" -eq 0 ]; then
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  with --key "$s/publisher-encrypted.key"
else
  cp "$s/publisher-encrypted.key" "$s/closed.key" && chmod 000 "$s/closed.key"
  with --key "$s/closed.key"
fi
refuse unreadable-key "cannot be read (permissions)" "${replaced[@]}"
as=()
[ ! -e "$build" ] || failed "a refused run made the build tree $build"

# --- a release: built, signed with the encrypted key, verified ----------------

run release -- "${base[@]}" "${allow[@]}"
out=$dist/ferncrest.exe
if [ $status -ne 0 ]; then
  failed "release: exit code $status"; sed 's/^/  | /' "$scratch/runs/release.err" | tail -30
elif [ ! -f "$out" ]; then
  failed "release: no $out"
else
  said=$scratch/runs/release.out
  grep -qxF "output: $out" "$said" || failed "release: no \"output: $out\" line"
  grep -qxF "size: $(stat -c %s "$out") bytes" "$said" || failed "release: the size line is not the file's size"
  grep -qxF "sha256: $(sha256sum "$out" | cut -d' ' -f1)" "$said" || failed "release: the sha256 line is not the file's digest"
  # The signature, checked apart from the script: valid, chaining to the
  # certificate, and made by it.
  if ! osslsigncode verify -in "$out" -CAfile "$s/publisher.crt" >"$scratch/verify.log" 2>&1; then
    failed "release: osslsigncode verify fails"; tail -5 "$scratch/verify.log"
  elif ! sed -n 's/^\s*Serial : 0*//p' "$scratch/verify.log" | grep -qxi "$serial"; then
    failed "release: the signer is not the publisher certificate (serial $serial)"
  fi
  if osslsigncode verify -in "$out" -CAfile "$s/impostor.crt" >/dev/null 2>&1; then
    failed "release: the signature also verifies against an unrelated certificate"
  fi
  python3 "$source/tests/imports/check_imports.py" "$out" >"$scratch/imports.log" 2>&1 ||
    { failed "release: the import check fails on $out"; cat "$scratch/imports.log"; }
  [ "$(ls -A "$dist")" = ferncrest.exe ] || failed "release: $dist holds more than the installer: $(ls -A "$dist" | tr '\n' ' ')"
  [ $failures -ne 0 ] || echo "ok   release: $(grep -E '^(size|sha256):' "$said" | tr '\n' ' ')"
fi

# --- signed by a certificate the pinned allow list does not take ----------------

# The same subject, another key: only the thumbprint tells them apart, and
# the build's own publisher check must see it.
impostor=(--cert "$s/impostor.crt" --key "$s/impostor.key"
          --analytics-public "$s/analytics_public.b64" --analytics-private "$s/analytics_private.b64"
          --build "$build" --out "$dist/ferncrest.exe")
run impostor -- "${impostor[@]}" "${allow[@]}"
if [ $status -ne 1 ]; then
  failed "impostor: exit code $status, expected 1"; sed 's/^/  | /' "$scratch/runs/impostor.err" | tail -10
elif ! grep -qF "sigcheck refuses the signed installer: signed by another publisher" "$scratch/runs/impostor.err"; then
  failed "impostor: refused without the publisher check's reason"; sed 's/^/  | /' "$scratch/runs/impostor.err" | tail -5
elif [ -n "$(ls -A "$dist")" ]; then
  failed "impostor: $dist is not empty: $(ls -A "$dist" | tr '\n' ' ')"
else
  echo "ok   impostor refused by the publisher check, nothing left in $dist"
fi

# --- no secret anywhere it should not be -----------------------------------------

[ -z "$(ls -A "$TMPDIR")" ] || failed "temporary files left in $TMPDIR: $(ls -A "$TMPDIR" | tr '\n' ' ')"
python3 - "$scratch/markers.json" "$build" "$dist" "$scratch/runs" "$build.configure.log" "$build.build.log" <<'PY' || failures=$((failures + 1))
import json, os, sys

markers = json.load(open(sys.argv[1]))
signing = [bytes.fromhex(m) for m in markers["signing"]]
analytics = [bytes.fromhex(m) for m in markers["analytics"]]
build, places = sys.argv[2], sys.argv[3:]


def files(top):
    if os.path.isfile(top):
        yield top
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def compiled(path):
    # The build needs the analytics key in its generated header and what is
    # compiled from it; nowhere else (not the cache, logs or settings.json).
    return path == os.path.join(build, "generated", "settings.h") or path.endswith((".obj", ".a", ".exe"))


bad = []
# The scan finds what it looks for: the header holds the analytics key.
with open(os.path.join(build, "generated", "settings.h"), "rb") as f:
    if not all(m in f.read() for m in analytics[:1]):
        bad.append("the analytics private key is not in generated/settings.h: the scan would find nothing")
for top in [build, *places]:
    for path in files(top):
        with open(path, "rb") as f:
            data = f.read()
        if any(m in data for m in signing):
            bad.append(f"{path}: holds signing key material or the passphrase")
        if any(m in data for m in analytics) and not (path.startswith(build + os.sep) and compiled(path)):
            bad.append(f"{path}: holds the analytics private key")
if bad:
    print("FAIL secrets left behind:\n  " + "\n  ".join(bad))
    sys.exit(1)
print("ok   no secret in the build tree, the output folder or the script's output")
PY

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all release script checks passed"
