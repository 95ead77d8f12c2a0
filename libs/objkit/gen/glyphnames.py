#!/usr/bin/env python3
"""Writes libs/objkit/src/encodings/glyphnames_table.cpp, the glyph-name
table of folivane_objkit::encodings::glyphnames: the Adobe Glyph List
(read by libs/pdf-standard-fonts/gen/font_tables.py, from Debian's
python3-fonttools or a glyphlist.txt given with --glyphlist) with the
changes of glyphnames_changes.txt beside this file, compiled into nested
switches: one on the name's length, then on the byte with the most distinct
values at each node, ending in a whole-name comparison with constants (the
name read as 8-, 4- or 2-byte numbers) and a constant result. One-letter names are a direct index into a 128-entry
array. There is no table of pointers, so nothing needs relocating at load.

Run once when the data changes; the output is committed:
  python3 libs/objkit/gen/glyphnames.py [--glyphlist glyphlist.txt] [--changes FILE] [--output FILE]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "pdf-standard-fonts", "gen"))
from font_tables import agl_text, glyph_list  # noqa: E402

CHANGES = os.path.join(HERE, "glyphnames_changes.txt")
OUT = os.path.join(HERE, "..", "src", "encodings", "glyphnames_table.cpp")

LIST_NAMES = 4281
TABLE_NAMES = 4495
ADDED = 215
LONGEST = 39
UNDERSCORED = 6


class DataError(Exception):
    pass


def require(ok, message):
    if not ok:
        raise DataError(message)


def read_changes(path):
    removed, changed, added = [], [], []
    for number, line in enumerate(open(path, encoding="ascii"), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        where = f"{os.path.basename(path)}:{number}"
        kind, args = fields[0], fields[1:]
        try:
            codes = [int(a, 16) for a in args[1:]]
        except ValueError:
            raise DataError(f"{where}: not a hexadecimal code in {line.strip()!r}")
        if kind == "remove" and len(args) == 2:
            removed.append((args[0], codes[0]))
        elif kind == "set" and len(args) == 3:
            changed.append((args[0], codes[0], codes[1]))
        elif kind == "add" and len(args) == 2:
            added.append((args[0], codes[0]))
        else:
            raise DataError(f"{where}: not a change: {line.strip()!r}")
        require(all(0 <= c <= 0xFFFF for c in codes), f"{where}: a code beyond 16 bits")
    return removed, changed, added


def shown(code):
    return "no such name" if code is None else f"U+{code:04X}"


def build_table(entries, removed, changed, added):
    """Name to 16-bit value, after every check of the data."""
    require(len(entries) == LIST_NAMES, f"the glyph list has {len(entries)} names, not {LIST_NAMES}")
    listed = {}
    for name, codes in entries:
        require(name not in listed, f"{name} is in the glyph list twice")
        require(all(c <= 0xFFFF for c in codes), f"{name} has a code beyond 16 bits")
        # Sequences keep their first code point.
        listed[name] = codes[0]
    table = dict(listed)
    for name, old in removed:
        require(listed.get(name) == old, f"remove {name}: the list gives {shown(listed.get(name))}, not U+{old:04X}")
        del table[name]
    for name, new, old in changed:
        require(listed.get(name) == old, f"set {name}: the list gives {shown(listed.get(name))}, not U+{old:04X}")
        table[name] = new
    require(len(added) == ADDED, f"{len(added)} names added, not {ADDED}")
    for name, value in added:
        require(name not in listed, f"add {name}: already in the glyph list")
        require(name not in table, f"add {name}: added twice")
        table[name] = value
    require(len(table) == TABLE_NAMES, f"{len(table)} names in all, not {TABLE_NAMES}")
    one_letter = sorted(n for n in table if len(n) == 1)
    letters = [chr(c) for c in range(ord("A"), ord("Z") + 1)] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
    require(one_letter == letters, f"the one-letter names are {one_letter}")
    require(all(table[n] == ord(n) for n in one_letter), "a one-letter name does not give its own letter")
    underscored = [n for n in table if "_" in n]
    require(len(underscored) == UNDERSCORED, f"{len(underscored)} names with underscores: {underscored}")
    require(max(len(n) for n in table) == LONGEST, f"the longest name has {max(len(n) for n in table)} bytes")
    for name in table:
        require(name.isascii() and name.replace("_", "").isalnum(), f"{name!r} is not made of letters and digits")
    return table


def char_literal(byte):
    c = chr(byte)
    return f"'{c}'" if c.isalnum() or c == "_" else f"{byte}"


def whole_name_equals(name):
    """The name's bytes against constants, as loads of 8, 4 or 2 bytes that
    cover it whole (the last load overlapping the one before where the
    length is no multiple of the width): no call, no branch."""
    length = len(name)
    width = 8 if length >= 8 else 4 if length >= 4 else 2
    offsets = list(range(0, length - width + 1, width))
    if offsets[-1] != length - width:
        offsets.append(length - width)
    parts = []
    for at in offsets:
        where = "p" if at == 0 else f"p + {at}"
        parts.append(f'(at{width}({where}) ^ c{width}("{name[at:at + width]}"))')
    return f"({' | '.join(parts)}) == 0"


def emit_node(out, names, table, tested, depth):
    """Code that answers every name of `names` (all of one length) and
    nothing else; `tested` holds the positions already switched on."""
    pad = "    " * depth
    if len(names) == 1:
        name = names[0]
        out.append(f"{pad}return {whole_name_equals(name)} ? glyph(0x{table[name]:04X}) : no_glyph();")
        return
    length = len(names[0])
    best, best_count = None, 0
    for pos in range(length):
        if pos in tested:
            continue
        count = len({n[pos] for n in names})
        if count > best_count:
            best, best_count = pos, count
    groups = {}
    for n in names:
        groups.setdefault(n[best], []).append(n)
    out.append(f"{pad}switch (p[{best}]) {{")
    for ch in sorted(groups):
        out.append(f"{pad}    case {char_literal(ord(ch))}:")
        emit_node(out, groups[ch], table, tested | {best}, depth + 2)
    out.append(f"{pad}    default:")
    out.append(f"{pad}        return no_glyph();")
    out.append(f"{pad}}}")


def write_table(table, path):
    lines = []
    lines.append("// Generated by libs/objkit/gen/glyphnames.py; do not edit.")
    lines.append("// The Adobe Glyph List, Copyright 2002-2019 Adobe (BSD-3-Clause licence:")
    lines.append("// redistribution with or without modification permitted provided the")
    lines.append("// copyright notice, conditions and disclaimer are retained).")
    lines.append("// With the changes of libs/objkit/gen/glyphnames_changes.txt: "
                 f"{len(table)} names.")
    lines.append('#include "folivane_objkit/encodings/glyphnames.hpp"')
    lines.append("")
    lines.append("#include <array>")
    lines.append("#include <bit>")
    lines.append("#include <cstring>")
    lines.append("")
    lines.append("namespace folivane_objkit::encodings::glyphnames {")
    lines.append("")
    lines.append("namespace {")
    lines.append("")
    lines.append("// clang-format off")
    lines.extend([
        "// The bytes at p as one number, and the same number of a constant text:",
        "// equal exactly when the bytes are.",
        "template <class T>",
        "inline T load(const char* p) {",
        "    T v;",
        "    std::memcpy(&v, p, sizeof v);",
        "    return v;",
        "}",
        "template <class T, std::size_t N>",
        "consteval T pack(const char (&text)[N]) {",
        "    static_assert(N == sizeof(T) + 1);",
        "    T v = 0;",
        "    for (std::size_t i = 0; i < sizeof(T); ++i) {",
        "        const std::size_t shift = 8 * (std::endian::native == std::endian::little ? i : sizeof(T) - 1 - i);",
        "        v = static_cast<T>(v | static_cast<T>(static_cast<T>(static_cast<unsigned char>(text[i])) << shift));",
        "    }",
        "    return v;",
        "}",
    ])
    for width, bits in [(8, 64), (4, 32), (2, 16)]:
        lines.append(f"inline std::uint{bits}_t at{width}(const char* p) {{ return load<std::uint{bits}_t>(p); }}")
        lines.append(f"consteval std::uint{bits}_t c{width}(const char (&text)[{width + 1}]) "
                     f"{{ return pack<std::uint{bits}_t>(text); }}")
    lines.append("")
    lines.append("constexpr std::optional<std::uint16_t> glyph(std::uint16_t value) { return value; }")
    lines.append("constexpr std::optional<std::uint16_t> no_glyph() { return std::nullopt; }")
    lines.append("")
    lines.append("// The one-letter names by their byte; 0 where a byte is no name.")
    one = [0] * 128
    for n in table:
        if len(n) == 1:
            one[ord(n)] = table[n]
    lines.append("constexpr std::array<std::uint16_t, 128> ONE_LETTER_GLYPHS = {{")
    for row in range(0, 128, 8):
        lines.append("    " + ", ".join(f"0x{v:04X}" for v in one[row:row + 8]) + ",")
    lines.append("}};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::optional<std::uint16_t> Glyph::from_name(std::string_view name) noexcept {")
    lines.append("    const char* p = name.data();")
    lines.append("    switch (name.size()) {")
    lines.append("        case 1: {")
    lines.append("            const auto byte = static_cast<unsigned char>(p[0]);")
    lines.append("            if (byte < ONE_LETTER_GLYPHS.size() && ONE_LETTER_GLYPHS[byte] != 0) return ONE_LETTER_GLYPHS[byte];")
    lines.append("            return no_glyph();")
    lines.append("        }")
    by_length = {}
    for n in table:
        if len(n) > 1:
            by_length.setdefault(len(n), []).append(n)
    for length in sorted(by_length):
        lines.append(f"        case {length}:")
        emit_node(lines, sorted(by_length[length]), table, frozenset(), 3)
    lines.append("        default:")
    lines.append("            return no_glyph();")
    lines.append("    }")
    lines.append("}")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("}  // namespace folivane_objkit::encodings::glyphnames")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--glyphlist", help="a glyphlist.txt instead of fontTools' copy")
    parser.add_argument("--changes", default=CHANGES, help="the changes file (default: the one beside this script)")
    parser.add_argument("--output", default=OUT, help="where to write (default: the committed source)")
    args = parser.parse_args()
    try:
        entries = glyph_list(agl_text(args.glyphlist))
        table = build_table(entries, *read_changes(args.changes))
    except DataError as e:
        print(f"glyphnames.py: {e}; nothing written", file=sys.stderr)
        return 1
    write_table(table, args.output)
    print(f"wrote {os.path.relpath(args.output)}: {len(table)} names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
