#!/usr/bin/env python3
"""What each part of a linked binary costs, from GNU ld's link map (-Map).

Reads only the map's memory map (the part after "Linker script and memory
map"), so input sections the linker dropped (--gc-sections, duplicate COMDAT
copies, listed under "Discarded input sections") are not counted. Prints one
row per origin (our code, libstdc++, jsoncpp, zlib and minizip, the C runtime
and libgcc, the rest) with its bytes in .text, .rdata, .eh_frame,
.gcc_except_table and .data, then the largest input objects.

When the map has ld's cross references (--cref) and the link took one of
libstdc++'s string instantiation objects, it lists the members that brought
it in: each belongs in src/util/string_instances.cpp (or
cow_string_instances.cpp), which keeps the object out.

  map_sizes.py MAP [--top N]
"""
import argparse
import collections
import re

SECTIONS = ("text", "rdata", "eh_frame", "gcc_except_table", "data")
ORIGINS = ("ours", "libstdc++", "jsoncpp", "zlib+minizip", "crt+libgcc", "other")


def origin(path):
    name = path.rsplit("/", 1)[-1]
    if "libstdc++" in name or "libsupc++" in name:
        return "libstdc++"
    if "libjsoncpp" in name:
        return "jsoncpp"
    if "libminizip" in name or name.startswith("libz.a"):
        return "zlib+minizip"
    if re.match(r"(libgcc|libgcc_eh|libmingw32|libmingwex|libmsvcrt|crt2|dllcrt2|crtbegin|crtend)", name):
        return "crt+libgcc"
    if name.endswith(".obj") or name.startswith(("libferncrest.a", "libkvt")):
        return "ours"
    return "other"


def read(map_path):
    sizes = collections.Counter()
    objects = collections.Counter()
    in_map = False
    pending = None
    head = re.compile(r"^ \.(text|rdata|eh_frame|gcc_except_table|data)(?:[$.]\S*)?(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+))?\s*$")
    tail = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$")
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if not in_map:
            in_map = line.startswith("Linker script and memory map")
            continue
        m = head.match(line)
        if m:
            section = m.group(1)
            if m.group(2) is None:
                pending = section  # a long name: address, size and file on the next line
                continue
            address, size, path = m.group(2), m.group(3), m.group(4)
        elif pending:
            m = tail.match(line)
            section, pending = pending, None
            if not m:
                continue
            address, size, path = m.groups()
        else:
            continue
        size = int(size, 16)
        if int(address, 16) == 0 or size == 0:
            continue
        part = origin(path)
        sizes[(part, section)] += size
        member = re.search(r"\(([^)]+)\)$", path)
        objects[(part, member.group(1) if member else path.rsplit("/", 1)[-1])] += size
    return sizes, objects


STRING_OBJECTS = ("string-inst.o", "wstring-inst.o", "cow-string-inst.o")


def string_members_from_libstdcxx(map_path):
    """(object, member, referencing objects) for each member of libstdc++'s
    string instantiation objects that the link used, from the --cref table."""
    found, symbol, entry = [], None, None
    in_table = False
    for line in open(map_path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if not in_table:
            in_table = line.startswith("Cross Reference Table")
            continue
        if not line.strip() or line.startswith("Symbol "):
            continue
        if line.startswith(" "):
            if entry is not None:
                entry[2].append(line.strip().rsplit("(", 1)[-1].rstrip(")"))
            continue
        symbol, _, where = line.rpartition(" ")
        member = re.search(r"\(([^)]+)\)$", where)
        entry = None
        if "libstdc++" in where and member and member.group(1) in STRING_OBJECTS:
            entry = (member.group(1), symbol.strip(), [])
            found.append(entry)
    return [e for e in found if e[2]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("map")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    sizes, objects = read(args.map)
    print(f"   {'origin':14} {'bytes':>9}  " + " ".join(f"{s:>16}" for s in SECTIONS))
    total = collections.Counter()
    for part in ORIGINS:
        row = [sizes[(part, s)] for s in SECTIONS]
        for s, n in zip(SECTIONS, row):
            total[s] += n
        if sum(row):
            print(f"   {part:14} {sum(row):9d}  " + " ".join(f"{n:16d}" for n in row))
    print(f"   {'all':14} {sum(total.values()):9d}  " + " ".join(f"{total[s]:16d}" for s in SECTIONS))
    print(f"   largest input objects:")
    for (part, name), n in objects.most_common(args.top):
        print(f"     {n:8d}  {part:14} {name}")
    members = string_members_from_libstdcxx(args.map)
    if members:
        print("   string members taken from libstdc++'s instantiation objects (each brings its whole object;")
        print("   instantiate them in src/util/string_instances.cpp or cow_string_instances.cpp):")
        for name, member, users in members:
            print(f"     {name}: {member}  <- {', '.join(sorted(set(users))[:3])}")


if __name__ == "__main__":
    main()
