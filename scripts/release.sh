#!/usr/bin/env bash
# Builds the release installer with the maker's hosts (the release preset),
# strips it, Authenticode-signs it with the maker's code-signing certificate
# and checks the result before it is handed out.
#
#   scripts/release.sh --cert CERT --key KEY --analytics-public FILE --analytics-private FILE
#                      [--pass-file FILE] [--ca FILE] [--out FILE] [--build DIR] [-DNAME=VALUE ...]
#
#   --cert FILE               code-signing certificate (PEM), the signer's own first; the
#                             certificates after it (its chain) go into the signature too
#   --key FILE                the certificate's private key (PEM)
#   --pass-file FILE          the key's passphrase, on the first line (for an encrypted key)
#   --analytics-public FILE   the analytics key pair, one line of Base64 DER each
#   --analytics-private FILE  (FERNCREST_RSA_PUBLIC_KEY_FILE / FERNCREST_RSA_PRIVATE_KEY_FILE)
#   --ca FILE                 trusted root(s) the signature must chain to (default: CERT itself,
#                             which serves when it is self-signed or ends with its root)
#   --out FILE                the signed installer (default build/dist/ferncrest.exe)
#   --build DIR               release build tree (default $FERNCREST_RELEASE_DIR or build/release)
#   -DNAME=VALUE              more cache settings for the release configure, e.g.
#                             -DFERNCREST_PUBLISHER_THUMBPRINTS=... to pin the signer
#
# Steps: configure and build the installer and tools/sigcheck.exe in the
# release preset (scripts/lib/build.sh); strip the installer (as the
# preset's link does) into a private work folder beside the output; sign it
# (SHA-256, osslsigncode); verify the signature against the trusted roots
# (osslsigncode verify); run the build's own sigcheck.exe on it under Wine
# (a Windows XP prefix in the build tree, no network): the installer's
# publisher check must pass with the given certificate's thumbprint; check
# its import tables (tests/imports/check_imports.py). Only then is the file
# moved to the output path, and its path, size and SHA-256 are printed.
#
# Nothing secret is printed or copied: the signing key and its passphrase are
# read in place by openssl and osslsigncode; the build tree keeps the paths of
# the analytics key files (its cache) and the keys compiled into the program;
# the work folder is removed whatever happens.
#
# Exit codes: 0 signed and verified; 2 bad arguments or a missing, unreadable
# or unusable input file (nothing was built); 1 the build, signing or a check
# failed (no output file is left: a file at the output path from an earlier
# run is removed before the build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

log() { printf 'release: %s\n' "$*" >&2; }
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; }
refuse() { printf 'release: %s\n' "$*" >&2; exit 2; }
fail() { printf 'release: %s\n' "$*" >&2; exit 1; }

# --- inside a private network namespace: the publisher check under Wine ------

# sigcheck_inside SIGCHECK_EXE FILE PREFIX OUTPUT: runs sigcheck on FILE in the
# Windows XP prefix PREFIX (made once), its output into OUTPUT; exit code
# sigcheck's.
sigcheck_inside() {
  local sigcheck=$1 file=$2 prefix=$3 output=$4 status=0
  # shellcheck source=lib/wine-env.sh
  . "$root/scripts/lib/wine-env.sh"
  ip link set lo up
  # No window is opened: keep wine off the caller's display.
  unset DISPLAY
  _ferncrest_make_prefix "$prefix" winxp || { echo "making the wine prefix $prefix failed (see $prefix.log)" >&2; return 1; }
  # The server and wine's services start apart from our output files, and
  # stop before we return.
  _ferncrest_wine "$prefix" wineserver -p
  _ferncrest_wine "$prefix" wine cmd /c exit
  local windows=${file//\//\\}
  FERNCREST_PREFIX=$prefix "$root/cmake/wine-run.sh" "$sigcheck" "Z:$windows" </dev/null >"$output" 2>&1 || status=$?
  WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
  return $status
}

if [ "${1:-}" = "--sigcheck-inside" ]; then
  shift
  sigcheck_inside "$@"
  exit $?
fi

# --- arguments ------------------------------------------------------------------

cert="" key="" pass_file="" public_key="" private_key="" ca="" out="" build=""
defines=()
[ $# -gt 0 ] || { usage >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --cert|--key|--pass-file|--analytics-public|--analytics-private|--ca|--out|--build)
      [ $# -ge 2 ] && [ -n "$2" ] || refuse "$1 needs a value (see --help)"
      case $1 in
        --cert) cert=$2 ;;
        --key) key=$2 ;;
        --pass-file) pass_file=$2 ;;
        --analytics-public) public_key=$2 ;;
        --analytics-private) private_key=$2 ;;
        --ca) ca=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
      esac
      shift 2 ;;
    -D*)
      case $1 in
        -DFERNCREST_RSA_PUBLIC_KEY_FILE*|-DFERNCREST_RSA_PRIVATE_KEY_FILE*)
          refuse "name the analytics key files with --analytics-public and --analytics-private, not $1" ;;
        -DFERNCREST_TEST_SIGNING*) refuse "a release build never uses test signing ($1)" ;;
        -D?*=*) defines+=("$1") ;;
        *) refuse "$1 is not a -DNAME=VALUE setting" ;;
      esac
      shift ;;
    -h|--help) usage; exit 0 ;;
    *) refuse "unknown argument $1 (see --help)" ;;
  esac
done

for option in cert key public_key private_key; do
  if [ -z "${!option}" ]; then
    case $option in
      cert) refuse "--cert is required: the code-signing certificate (see --help)" ;;
      key) refuse "--key is required: the code-signing certificate's private key (see --help)" ;;
      public_key) refuse "--analytics-public is required: the analytics public key file (see --help)" ;;
      private_key) refuse "--analytics-private is required: the analytics private key file (see --help)" ;;
    esac
  fi
done

# need_file WHAT PATH: PATH is a regular file we can read that is not empty.
need_file() {
  local what=$1 path=$2
  if [ ! -e "$path" ]; then
    refuse "the $what $path does not exist"
  elif [ ! -f "$path" ]; then
    refuse "the $what $path is not a regular file"
  elif [ ! -r "$path" ] || ! head -c 1 "$path" >/dev/null 2>&1; then
    refuse "the $what $path cannot be read (permissions)"
  elif [ ! -s "$path" ]; then
    refuse "the $what $path is empty"
  fi
}
need_file "code-signing certificate" "$cert"
need_file "code-signing key" "$key"
[ -z "$pass_file" ] || need_file "passphrase file" "$pass_file"
need_file "analytics public key file" "$public_key"
need_file "analytics private key file" "$private_key"
[ -z "$ca" ] || need_file "trusted root file" "$ca"

for tool in cmake ninja openssl osslsigncode i686-w64-mingw32-strip python3 wine unshare; do
  command -v "$tool" >/dev/null || refuse "$tool is missing: run scripts/bootstrap.sh"
done

# The build tree's cache keeps these paths: make them absolute.
cert=$(realpath "$cert") key=$(realpath "$key") public_key=$(realpath "$public_key")
private_key=$(realpath "$private_key")
[ -z "$pass_file" ] || pass_file=$(realpath "$pass_file")
ca=$(realpath "${ca:-$cert}")
build=$(realpath -m "${build:-${FERNCREST_RELEASE_DIR:-$root/build/release}}")
out=$(realpath -m "${out:-$root/build/dist/ferncrest.exe}")
case $out in
  "$build"/*) refuse "--out $out lies inside the build tree $build: name a file outside it" ;;
esac
[ ! -d "$out" ] || refuse "--out $out is a folder: name the file to write"

# The certificate and the key, checked before anything is built. openssl
# never prompts (an empty passphrase unless a file gives one) and its errors
# are not shown: they could quote what it read.
cert_sha1=$(openssl x509 -in "$cert" -noout -fingerprint -sha1 2>/dev/null) ||
  refuse "the code-signing certificate $cert holds no PEM certificate"
cert_sha1=$(printf '%s' "${cert_sha1#*=}" | tr -d ':' | tr 'A-F' 'a-f')
cert_subject=$(openssl x509 -in "$cert" -noout -subject -nameopt utf8,sep_comma_plus_space 2>/dev/null)
cert_subject=${cert_subject#subject=}
openssl x509 -in "$cert" -noout -checkend 0 >/dev/null 2>&1 ||
  refuse "the code-signing certificate $cert ($cert_subject) has expired or is not valid yet"
passin=(-passin pass:)
[ -z "$pass_file" ] || passin=(-passin "file:$pass_file")
key_public=$(openssl pkey -in "$key" "${passin[@]}" -pubout 2>/dev/null) || {
  if [ -n "$pass_file" ]; then
    refuse "the code-signing key $key cannot be read with the passphrase in $pass_file (wrong passphrase, or not a PEM private key)"
  else
    refuse "the code-signing key $key cannot be read: not a PEM private key, or encrypted (give --pass-file)"
  fi
}
cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null)
[ "$key_public" = "$cert_public" ] ||
  refuse "the code-signing key $key does not belong to the certificate $cert ($cert_subject)"
unset key_public cert_public
openssl x509 -in "$ca" -noout 2>/dev/null || refuse "the trusted root file $ca holds no PEM certificate"

# --- build, sign, check -----------------------------------------------------------

bash "$root/scripts/bootstrap.sh"
cd "$root"
# shellcheck source=lib/build.sh
. "$root/scripts/lib/build.sh"

mkdir -p "$(dirname "$out")"
rm -f "$out"
# The work folder sits beside the output, so the checked file is moved, not
# copied, into place.
work=$(mktemp -d "$(dirname "$out")/.ferncrest-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
# The compilers' and wine's temporary files too (the toolchain leaves empty
# ones behind): they go with the work folder.
mkdir "$work/tmp"
export TMPDIR=$work/tmp

log "configure and build $build (release preset: the installer and sigcheck)"
ferncrest_build release "$build" --target ferncrest_installer --target sigcheck \
  "-DFERNCREST_RSA_PUBLIC_KEY_FILE=$public_key" "-DFERNCREST_RSA_PRIVATE_KEY_FILE=$private_key" \
  "${defines[@]}" || fail "the release build failed"
built=$build/ferncrest.exe sigcheck=$build/tools/sigcheck.exe
[ -f "$built" ] && [ -f "$sigcheck" ] || fail "the build made no $built or $sigcheck"

stripped=$work/stripped.exe signed=$work/ferncrest.exe
i686-w64-mingw32-strip --strip-all -o "$stripped" "$built" || fail "strip failed on $built"

log "sign as $cert_subject"
description_url=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["website_url"])' "$build/settings.json")
sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n Ferncrest -i "$description_url")
[ -z "$pass_file" ] || sign+=(-readpass "$pass_file")
if ! "${sign[@]}" -in "$stripped" -out "$signed" </dev/null >"$work/sign.log" 2>&1; then
  # osslsigncode's own lines name files and reasons, never key material.
  grep -v '^[0-9A-F]*:error:' "$work/sign.log" | head -5 >&2 || true
  fail "signing failed"
fi

log "verify the signature against $ca"
if ! osslsigncode verify -in "$signed" -CAfile "$ca" </dev/null >"$work/verify.log" 2>&1; then
  grep -E 'verification|Failed|error' "$work/verify.log" | grep -v '^[0-9A-F]*:error:' | head -5 >&2 || true
  fail "the signed installer does not verify against $ca (a certificate that is not self-signed needs --ca ROOT)"
fi

log "the installer's own publisher check (sigcheck.exe under Wine, Windows XP prefix $build/wine/winxp)"
sigcheck_status=0
if [ "$(id -u)" -eq 0 ]; then
  unshare --net -- bash "$root/scripts/release.sh" --sigcheck-inside "$sigcheck" "$signed" \
    "$build/wine/winxp" "$work/sigcheck.out" </dev/null >"$work/sigcheck.log" 2>&1 || sigcheck_status=$?
else
  unshare --user --map-root-user --net -- bash "$root/scripts/release.sh" --sigcheck-inside "$sigcheck" "$signed" \
    "$build/wine/winxp" "$work/sigcheck.out" </dev/null >"$work/sigcheck.log" 2>&1 || sigcheck_status=$?
fi
verdict=$(tr -d '\r' <"$work/sigcheck.out" 2>/dev/null | sed -n 's/^.*: //p' | tail -n 1)
if [ $sigcheck_status -ne 0 ]; then
  [ -s "$work/sigcheck.log" ] && sed 's/^/  | /' "$work/sigcheck.log" | tail -5 >&2
  allowed=$(python3 -c 'import json,sys
s = json.load(open(sys.argv[1]))
print("; ".join(s["publisher_subjects"]) + (" with thumbprint " + "; ".join(s["publisher_thumbprints"]) if s["publisher_thumbprints"] else ""))' \
    "$build/settings.json" 2>/dev/null || echo "?")
  fail "sigcheck refuses the signed installer: ${verdict:-no verdict} (the build allows: $allowed)"
fi
case $verdict in
  "ok ("*" $cert_sha1)") ;;
  *) fail "sigcheck's signer is not the given certificate (sha1 $cert_sha1): $verdict" ;;
esac

log "the import tables"
python3 "$root/tests/imports/check_imports.py" "$signed" >"$work/imports.log" 2>&1 ||
  { sed 's/^/  | /' "$work/imports.log" >&2; fail "the signed installer fails the import check"; }

chmod 0755 "$signed"
mv -f "$signed" "$out"
version=$(sed -n 's/^FERNCREST_INSTALLER_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
printf 'output: %s\n' "$out"
printf 'version: %s\n' "$version"
printf 'signer: %s (sha1 %s)\n' "$cert_subject" "$cert_sha1"
printf 'size: %s bytes\n' "$(stat -c %s "$out")"
printf 'sha256: %s\n' "$(sha256sum "$out" | cut -d' ' -f1)"
