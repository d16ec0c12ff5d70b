#!/usr/bin/env python3
"""Checks the import tables of Windows binaries against what Windows XP SP3 offers.

  check_imports.py [--list] BINARY...           every binary must pass
  check_imports.py --expect-reject TEXT BINARY  the binary must fail, naming TEXT

A binary passes when it statically imports only DLLs that every supported
Windows treats as known DLLs (everything else is delay-loaded, and the delay
hook loads it from the system directory), and imports no function, static or
delay-loaded, that Windows XP SP3 lacks.
"""
import re
import struct
import sys

STATIC_ALLOWED = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
    "shell32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll",
}

# Functions that appeared after Windows XP SP3 (or exist only on x64 XP).
DENIED_NAMES = {
    "GetTickCount64", "SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
    "QueryFullProcessImageNameW", "QueryFullProcessImageNameA", "GetFinalPathNameByHandleW",
    "CreateSymbolicLinkW", "GetFileInformationByHandleEx", "SetFileInformationByHandle",
    "CancelIoEx", "CreateEventExW", "CreateMutexExW", "CreateSemaphoreExW",
    "WaitForSingleObjectEx2", "GetLocaleInfoEx", "LCIDToLocaleName", "LocaleNameToLCID",
    "GetUserDefaultLocaleName", "CompareStringEx", "LCMapStringEx", "ResolveLocaleName",
    "GetThreadId", "GetProcessId", "GetProcessIdOfThread", "Wow64DisableWow64FsRedirection",
    "RegGetValueW", "RegGetValueA", "RegDeleteTreeW", "RegCopyTreeW", "RegSetKeyValueW",
    "RegDeleteKeyExW", "RegDeleteKeyExA", "RegLoadMUIStringW",
    "SHGetKnownFolderPath", "SHCreateItemFromParsingName", "SHGetStockIconInfo",
    "CreateFile2", "CopyFile2", "GetOverlappedResultEx", "GetSystemTimePreciseAsFileTime",
    "inet_pton", "inet_ntop", "InetPtonW", "InetNtopW", "WSAPoll", "GetAddrInfoW", "FreeAddrInfoW",
    "GetAddrInfoExW", "if_nametoindex", "if_indextoname",
    "ChangeWindowMessageFilter", "ChangeWindowMessageFilterEx", "SetProcessDPIAware",
    "SetProcessDpiAwareness", "GetDpiForWindow", "GetDpiForMonitor",
    "DwmExtendFrameIntoClientArea", "DwmIsCompositionEnabled",
    "EventRegister", "EventWrite", "EventUnregister",
    "GetErrorMode", "GetCurrentProcessorNumber", "FlushProcessWriteBuffers",
    "CreateRemoteThreadEx", "InitializeProcThreadAttributeList", "UpdateProcThreadAttribute",
    "DeleteProcThreadAttributeList", "SetThreadErrorMode", "GetThreadErrorMode",
    "CreateThreadpoolWork", "SubmitThreadpoolWork", "CloseThreadpoolWork",
    "WaitForThreadpoolWorkCallbacks", "CreateThreadpoolTimer", "SetThreadpoolTimer",
    "CloseThreadpoolTimer", "CreateThreadpoolWait", "SetThreadpoolWait", "CloseThreadpoolWait",
    "GetQueuedCompletionStatusEx", "SetFileCompletionNotificationModes",
    "WinHttpCreateProxyResolver", "WinHttpGetProxyForUrlEx",
    "K32GetModuleFileNameExW", "K32EnumProcesses", "K32GetProcessImageFileNameW",
    "K32EnumProcessModules", "K32GetModuleBaseNameW", "K32GetProcessMemoryInfo",
}
DENIED_PATTERNS = [
    re.compile(r"SRWLock"),                 # slim reader/writer locks: Vista
    re.compile(r"ConditionVariable"),       # condition variables: Vista
    re.compile(r"^InitOnce"),               # one-time initialisation: Vista
    re.compile(r"^Fls(Alloc|Free|GetValue|SetValue)$"),  # fiber-local storage: XP x64 and Vista only
    re.compile(r"Ex2[AW]?$"),               # the *Ex2 generation: Windows 8 and later
    re.compile(r"^InitializeCriticalSectionEx$"),
    re.compile(r"^(Get|Set)ThreadDescription$"),
    re.compile(r"^(Get|Set)ThreadGroupAffinity$"),
    re.compile(r"^Wow64(Get|Set)ThreadContext$"),
]


class Image:
    """Just enough of a PE file to read its import tables."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        count = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x10B:
            raise ValueError("not a 32-bit image")
        self.directories = optional + 96
        self.sections = []
        table = optional + optional_size
        for i in range(count):
            entry = table + 40 * i
            vsize, vaddr, rsize, roffset = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((vaddr, max(vsize, rsize), roffset, rsize))

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def offset(self, rva):
        for vaddr, size, roffset, rsize in self.sections:
            if vaddr <= rva < vaddr + size and rva - vaddr < rsize:
                return roffset + rva - vaddr
        return None

    def text(self, rva, limit=256):
        off = self.offset(rva)
        if off is None:
            return None
        end = self.data.find(b"\0", off, off + limit)
        if end < 0:
            return None
        raw = self.data[off:end]
        if not raw or any(b < 0x20 or b > 0x7E for b in raw):
            return None
        return raw.decode("ascii")

    def names(self, thunk_rva):
        """Imported names of one thunk array (ordinals appear as #N)."""
        names = []
        off = self.offset(thunk_rva)
        while off is not None and off + 4 <= len(self.data) and len(names) < 10000:
            value = struct.unpack_from("<I", self.data, off)[0]
            if value == 0:
                break
            if value & 0x80000000:
                names.append("#%d" % (value & 0xFFFF))
            else:
                name = self.text(value + 2)
                if name is None:
                    return None
                names.append(name)
            off += 4
        return names


def static_imports(image):
    result = {}
    rva, size = image.directory(1)
    off = image.offset(rva) if rva else None
    while off is not None and off + 20 <= len(image.data):
        original, _, _, name_rva, first = struct.unpack_from("<IIIII", image.data, off)
        if name_rva == 0:
            break
        dll = image.text(name_rva)
        names = image.names(original or first) if dll else None
        if dll is None or names is None:
            raise ValueError("damaged import directory")
        result.setdefault(dll.lower(), []).extend(names)
        off += 20
    return result


def delay_imports(image):
    """Delay-load descriptors. The GNU linker does not fill the delay-import
    directory for dlltool's delay libraries, so the descriptors are also looked
    for in the sections: eight dwords, attributes 1 (RVAs), a DLL name ending in
    .dll, and a name table of valid names."""
    result = {}
    candidates = []
    rva, size = image.directory(13)
    if rva:
        candidates.append(image.offset(rva))
    for vaddr, vsize, roffset, rsize in image.sections:
        candidates.extend(range(roffset, roffset + rsize - 32, 4))
    seen = set()
    for off in candidates:
        if off is None or off in seen:
            continue
        attrs, name_rva, hmod, iat, int_rva = struct.unpack_from("<IIIII", image.data, off)
        if attrs != 1 or not name_rva or not hmod or not iat or not int_rva:
            continue
        dll = image.text(name_rva, 64)
        if not dll or not dll.lower().endswith(".dll"):
            continue
        names = image.names(int_rva)
        if not names:
            continue
        seen.add(off)
        result.setdefault(dll.lower(), []).extend(names)
    return result


def problems(path):
    image = Image(open(path, "rb").read())
    static = static_imports(image)
    delayed = delay_imports(image)
    found = []
    if not static:
        found.append("no import table found")
    for dll in sorted(static):
        if dll not in STATIC_ALLOWED:
            found.append(f"static import of {dll} (must be delay-loaded or loaded from the system directory)")
    for table in (static, delayed):
        for dll, names in sorted(table.items()):
            for name in names:
                if name in DENIED_NAMES or any(p.search(name) for p in DENIED_PATTERNS):
                    found.append(f"{dll}!{name} is missing on Windows XP SP3")
    return found, static, delayed


def main(argv):
    args = argv[1:]
    if args[:1] == ["--expect-reject"]:
        text, path = args[1], args[2]
        found = problems(path)[0]
        for p in found:
            print(f"{path}: {p}")
        if any(text in p for p in found):
            print(f"rejected as expected: {path}")
            return 0
        print(f"FAIL: {path} was not rejected for {text}")
        return 1
    listing = args[:1] == ["--list"]
    if listing:
        args = args[1:]
    failed = False
    for path in args:
        found, static, delayed = problems(path)
        if listing:
            for kind, table in (("static", static), ("delayed", delayed)):
                for dll, names in sorted(table.items()):
                    print(f"{path}: {kind} {dll}: {' '.join(sorted(set(names)))}")
        for p in found:
            print(f"FAIL: {path}: {p}")
        failed = failed or bool(found)
        if not found:
            dlls = ", ".join(sorted(static)) + " | delay-loaded: " + (", ".join(sorted(delayed)) or "none")
            print(f"ok: {path} ({dlls})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
