#!/usr/bin/env bash
# make-delaylib.sh DLL OUT: writes a delay-load import library for DLL.dll,
# listing every function of mingw's import library libDLL.a.
set -euo pipefail
dll=$1 out=$2
triple=i686-w64-mingw32
lib=/usr/$triple/lib/lib$dll.a
mkdir -p "$(dirname "$out")"
def="${out%.a}.def"
{
  echo "LIBRARY $dll.dll"
  echo "EXPORTS"
  # __imp__Name@N (stdcall) or __imp__Name (cdecl) -> Name@N / Name
  $triple-nm "$lib" | sed -n 's/^.* I __imp__\(.*\)$/\1/p' | sort -u
} >"$def"
# Run where the library goes, so the thunk symbols carry the library's name
# rather than the build path.
cd "$(dirname "$out")"
$triple-dlltool --input-def "$(basename "$def")" --output-delaylib "$(basename "$out")" -k
