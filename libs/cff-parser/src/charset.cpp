/*
 * Maps glyph ids to string ids and back for the predefined charsets and for the three formats
 * stored in a font. parse_charset checks stored data against the glyph count and keeps a view of
 * the raw records, which the lookups then scan on each call. Glyph 0 has no record in stored data
 * and always pairs with string id 0. sid_to_gid_table does the scan once for callers that need
 * many reverse lookups, and must agree with sid_to_gid on duplicates and overflow.
 */
#include "cff_parser/charset.hpp"

#include <algorithm>

namespace cff_parser::charset {

// The index is the glyph id and the value its string id, so the order of the entries matters:
// glyph 2 has string id 229.
const std::array<std::uint16_t, 166> EXPERT_CHARSET = {
    0,   1,   229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243,
    244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262,
    263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281,
    282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302,
    303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 158, 155, 163, 319, 320,
    321, 322, 323, 324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338,
    339, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359,
    360, 361, 362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
};

// Laid out like the table above, but with fewer entries, so the same glyph id can mean another
// string: glyph 2 is 231 here.
const std::array<std::uint16_t, 87> EXPERT_SUBSET_CHARSET = {
    0,   1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243, 244, 245, 246, 247, 248,
    27,  28,  249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267,
    268, 269, 270, 272, 300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164,
    169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
};

namespace {

// Reads big-endian. The caller must make sure that pos + 1 is inside d.
std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t pos) {
    return static_cast<std::uint16_t>((d[pos] << 8) | d[pos + 1]);
}

// A range record is a two-byte first id followed by the count of ids left, in one byte for format
// 1 and two for format 2.
std::size_t range_size(Charset::Kind kind) { return kind == Charset::Kind::Format1 ? 3 : 4; }

// The count leaves out the first id, so a range covers left + 1 glyphs.
std::uint32_t range_left(std::span<const std::uint8_t> d, std::size_t pos, Charset::Kind kind) {
    return kind == Charset::Kind::Format1 ? d[pos + 2] : u16_at(d, pos + 2);
}

template <std::size_t N>
std::optional<std::uint16_t> position_of(const std::array<std::uint16_t, N>& table, std::uint16_t sid) {
    const auto it = std::find(table.begin(), table.end(), sid);
    if (it == table.end()) return std::nullopt;
    return static_cast<std::uint16_t>(it - table.begin());
}

}  // namespace

// Gives none for a glyph that the charset does not describe. In CID fonts the value returned is a
// CID.
std::optional<std::uint16_t> Charset::gid_to_sid(std::uint16_t gid) const {
    switch (kind) {
        case Kind::IsoAdobe:
            // In this charset glyph ids and string ids are equal up to the last entry.
            if (gid <= ISO_ADOBE_LAST) return gid;
            return std::nullopt;
        case Kind::Expert:
            if (gid < EXPERT_CHARSET.size()) return EXPERT_CHARSET[gid];
            return std::nullopt;
        case Kind::ExpertSubset:
            if (gid < EXPERT_SUBSET_CHARSET.size()) return EXPERT_SUBSET_CHARSET[gid];
            return std::nullopt;
        case Kind::Format0: {
            if (gid == 0) return 0;
            // Records begin with glyph 1, so glyph 3 is read from byte 4.
            const std::size_t pos = (std::size_t{gid} - 1) * 2;
            if (pos + 2 > data.size()) return std::nullopt;
            return u16_at(data, pos);
        }
        case Kind::Format1:
        case Kind::Format2: {
            if (gid == 0) return 0;
            // Here s is the distance from the start of the current range. Take format 1 ranges
            // with first 10, left 2 and first 50, left 1. Glyph 5 starts with s = 4, which is past
            // the first range; s becomes 4 - 3 = 1, and the second range gives 50 + 1 = 51.
            std::uint32_t s = gid - 1u;
            const std::size_t step = range_size(kind);
            for (std::size_t pos = 0; pos + step <= data.size(); pos += step) {
                const std::uint32_t first = u16_at(data, pos);
                const std::uint32_t left = range_left(data, pos, kind);
                if (s <= left) {
                    const std::uint32_t sid = first + s;
                    // A range may start so high that its tail passes 16 bits; those glyphs have no
                    // string id.
                    if (sid > 0xFFFF) return std::nullopt;
                    return static_cast<std::uint16_t>(sid);
                }
                // Cannot go below zero, because s is greater than left at this point.
                s -= left + 1;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Charset::sid_to_gid(std::uint16_t sid) const {
    // Must come before the scans: stored records do not include glyph 0, so they would not find
    // it.
    if (sid == 0) return 0;
    switch (kind) {
        case Kind::IsoAdobe:
            if (sid <= ISO_ADOBE_LAST) return sid;
            return std::nullopt;
        // The predefined expert charsets are plain tables: the glyph of a
        // string id is its position there.
        case Kind::Expert:
            return position_of(EXPERT_CHARSET, sid);
        case Kind::ExpertSubset:
            return position_of(EXPERT_SUBSET_CHARSET, sid);
        case Kind::Format0:
            for (std::size_t pos = 0; pos + 2 <= data.size(); pos += 2) {
                if (u16_at(data, pos) == sid) {
                    const std::size_t gid = pos / 2 + 1;
                    if (gid > 0xFFFF) return std::nullopt;
                    return static_cast<std::uint16_t>(gid);
                }
            }
            return std::nullopt;
        case Kind::Format1:
        case Kind::Format2: {
            // Holds the glyph id of the current range's first entry. With the ranges 10 to 12 and
            // 50 to 51 it goes from 1 to 4, so string id 51 is glyph 4 + 1 = 5.
            std::uint32_t count = 1;
            const std::size_t step = range_size(kind);
            for (std::size_t pos = 0; pos + step <= data.size(); pos += step) {
                const std::uint32_t first = u16_at(data, pos);
                const std::uint32_t left = range_left(data, pos, kind);
                if (first <= sid && sid <= first + left) {
                    const std::uint32_t gid = count + (sid - first);
                    if (gid > 0xFFFF) return std::nullopt;
                    return static_cast<std::uint16_t>(gid);
                }
                count += left + 1;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The result is indexed by string id, with 0 for an id that has no glyph, and is only as long as
// the highest id seen, so callers must check the size. Predefined charsets give an empty table,
// which does not mean that they have no glyphs.
std::vector<std::uint16_t> Charset::sid_to_gid_table() const {
    // The first glyph naming a string id wins, as in `sid_to_gid`; a glyph
    // id past 16 bits decides its string id as having none.
    constexpr std::uint32_t UNDECIDED = 0xFFFF'FFFFu;
    std::vector<std::uint32_t> decided;
    auto decide = [&](std::uint32_t sid, std::uint32_t gid) {
        // String id 0 is left out because its entry is 0 anyway.
        if (sid == 0 || sid > 0xFFFF) return;
        // Grows on demand, so a charset with low ids does not pay for 65536 entries.
        if (decided.size() <= sid) decided.resize(sid + 1, UNDECIDED);
        if (decided[sid] == UNDECIDED) decided[sid] = gid;
    };
    switch (kind) {
        case Kind::IsoAdobe:
        case Kind::Expert:
        case Kind::ExpertSubset:
            return {};
        case Kind::Format0:
            for (std::size_t pos = 0; pos + 2 <= data.size(); pos += 2) decide(u16_at(data, pos), pos / 2 + 1);
            break;
        case Kind::Format1:
        case Kind::Format2: {
            std::uint32_t count = 1;
            const std::size_t step = range_size(kind);
            // Past glyph 0xFFFF every id that is still open has no glyph.
            for (std::size_t pos = 0; pos + step <= data.size() && count <= 0xFFFF; pos += step) {
                const std::uint32_t first = u16_at(data, pos);
                const std::uint32_t left = range_left(data, pos, kind);
                // Ids above 0xFFFF do not exist, so the tail of a range is cut off here, while
                // count below still advances by the full range as in sid_to_gid.
                const std::uint32_t last = std::min<std::uint32_t>(first + left, 0xFFFF);
                for (std::uint32_t sid = first; sid <= last; ++sid) decide(sid, count + (sid - first));
                count += left + 1;
            }
            break;
        }
    }
    std::vector<std::uint16_t> table(decided.size(), 0);
    for (std::size_t sid = 0; sid < decided.size(); ++sid) {
        // A glyph id too large for 16 bits turns into 0 here, the counterpart of sid_to_gid
        // returning none.
        if (decided[sid] != UNDECIDED && decided[sid] <= 0xFFFF) table[sid] = static_cast<std::uint16_t>(decided[sid]);
    }
    return table;
}

// Expects r at the format byte and leaves it just after the last record. The returned charset
// refers to the reader's data without copying it.
std::optional<Charset> parse_charset(std::uint16_t glyph_count, reader::Reader& r, bool strict) {
    if (glyph_count == 0) return std::nullopt;
    // Glyph 0 is implied, so a font with one glyph needs no records at all.
    const std::uint32_t described = glyph_count - 1u;
    const auto format = r.read_u8();
    if (!format) return std::nullopt;
    switch (*format) {
        case 0: {
            const auto sids = r.read_bytes(std::uint64_t{described} * 2);
            if (!sids) return std::nullopt;
            return Charset{Charset::Kind::Format0, *sids};
        }
        case 1:
        case 2: {
            const auto kind = *format == 1 ? Charset::Kind::Format1 : Charset::Kind::Format2;
            const std::uint32_t start = r.offset();
            std::uint32_t covered = 0;
            // The data has no range count; reading goes on until the ranges cover each described
            // glyph.
            while (covered < described) {
                // The first id is only stepped over, as any value is accepted and the lookups
                // handle overflow.
                if (!r.read_u16()) return std::nullopt;
                std::uint32_t left = 0;
                if (kind == Charset::Kind::Format1) {
                    const auto l = r.read_u8();
                    if (!l) return std::nullopt;
                    left = *l;
                } else {
                    const auto l = r.read_u16();
                    if (!l || *l == 0xFFFF) return std::nullopt;
                    left = *l;
                }
                // In strict mode the last range must end exactly at the last glyph. With 5 glyphs
                // to describe, ranges of 3 and 2 pass but 3 and 3 fail; otherwise the overshoot is
                // accepted.
                if (strict && left + 1 > described - covered) return std::nullopt;
                covered += left + 1;
            }
            // The format byte is left out, so that position 0 is the first record, as the lookups
            // expect.
            return Charset{kind, r.data().subspan(start, r.offset() - start)};
        }
        default:
            return std::nullopt;
    }
}

}  // namespace cff_parser::charset
