/*
 * Reads a CFF font program into a Table and answers questions about single glyphs from it.
 * Table::parse takes the leading INDEXes in file order with one reader, then follows the offsets
 * in the Top DICT to the glyph data, the charset and the metadata. In a CID-keyed font the matrix
 * and local subroutines of a glyph depend on its Font DICT, while names and the built-in encoding
 * serve SID-keyed fonts. builtin_glyph_names makes a lighter walk of its own for the names alone,
 * so it can succeed where the glyph data is unreadable.
 */
#include "pdf_font/font/cff.hpp"

#include <algorithm>
#include <utility>

#include "cff_parser/cff.hpp"
#include "cff_parser/dict.hpp"
#include "cff_parser/reader.hpp"
#include "cff_parser/std_strings.hpp"
#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"

namespace pdf_font::font::cff {

namespace num = folivane_support::num;
namespace dict = cff_parser::dict;
using cff_parser::reader::Reader;

namespace {

using cff_parser::cff::parse_top_dict;
using cff_parser::cff::TopDict;

Matrix to_matrix(const std::array<double, 6>& m) {
    Matrix out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = num::to_f32(m[i]);
    return out;
}

// The shared reader's metadata with the widths in this reader's precision.
std::optional<SidKeyed> sid_keyed_metadata(std::span<const std::uint8_t> data, const TopDict& top) {
    auto meta = cff_parser::cff::parse_sid_metadata(data, top);
    if (!meta) return std::nullopt;
    return SidKeyed{std::move(meta->encoding), meta->local_subroutines, num::to_f32(meta->default_width),
                    num::to_f32(meta->nominal_width)};
}

using cff_parser::cff::parse_cid_metadata;

}  // namespace

// The Table keeps spans and string views into data, so the bytes must outlive it.
std::optional<Table> Table::parse(std::span<const std::uint8_t> data) {
    // Byte 0 is the major version and byte 2 the size of the header.
    if (data.size() < 3 || data[0] != 1) return std::nullopt;
    const std::uint8_t header_size = data[2];
    // The header has at least 4 bytes, so a smaller stated size is raised to 4, while a size of 6
    // starts the reader at 6.
    Reader r(data, header_size >= 5 ? header_size : 4);
    // Name INDEX: only stepped over.
    if (r.remaining() < 2 || !cff_parser::index::skip_index(r)) return std::nullopt;

    const auto top_dicts = cff_parser::index::parse_index(r);
    if (!top_dicts) return std::nullopt;
    const auto top_data = top_dicts->get(0);
    if (!top_data) return std::nullopt;
    const auto top = parse_top_dict(*top_data);
    // Offset 0 would point at the header itself, so it counts as missing.
    if (!top || !top->charstrings_offset || *top->charstrings_offset == 0) return std::nullopt;

    Table table;
    table.data = data;
    // The String INDEX and the global subroutines have no offsets in the Top DICT. They are found
    // only by reading on from the Top DICT INDEX, in this order.
    const auto strings = cff_parser::index::parse_index(r);
    if (!strings) return std::nullopt;
    table.string_index = *strings;
    // Entries up to the first unreadable one, with SIDs that fit 16 bits.
    for (std::uint32_t i = 0; i < strings->len() && cff_parser::std_strings::COUNT + i <= 0xFFFF; ++i) {
        const auto entry = strings->get(i);
        if (!entry) break;
        // SIDs below COUNT belong to the standard strings, so entry i of the INDEX has the SID
        // COUNT + i.
        table.sorted_strings.emplace_back(std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size()),
                                          static_cast<std::uint16_t>(cff_parser::std_strings::COUNT + i));
    }
    // The stable sort keeps equal names in INDEX order, so the search in glyph_index_by_name lands
    // on the one with the lowest SID.
    std::stable_sort(table.sorted_strings.begin(), table.sorted_strings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto gsubrs = cff_parser::index::parse_index(r);
    if (!gsubrs) return std::nullopt;
    table.global_subroutines = *gsubrs;

    if (*top->charstrings_offset > data.size()) return std::nullopt;
    Reader cs(data, *top->charstrings_offset);
    const auto charstrings = cff_parser::index::parse_index(cs);
    if (!charstrings) return std::nullopt;
    const std::uint32_t count = charstrings->len();
    // Glyph ids have 16 bits, so a larger count would be cut short by the cast below.
    if (count < 1 || count > 0xFFFF) return std::nullopt;
    table.charstrings = *charstrings;
    table.glyph_count = static_cast<std::uint16_t>(count);

    using Kind = charset::Charset::Kind;
    // The offsets 0, 1 and 2 stand for predefined charsets and not for places in the data; a
    // missing offset means 0.
    if (!top->charset_offset || *top->charset_offset == 0) {
        table.charset.kind = Kind::IsoAdobe;
    } else if (*top->charset_offset == 1) {
        table.charset.kind = Kind::Expert;
    } else if (*top->charset_offset == 2) {
        table.charset.kind = Kind::ExpertSubset;
    } else {
        if (*top->charset_offset > data.size()) return std::nullopt;
        Reader cr(data, *top->charset_offset);
        // A custom charset does not state its own length, so the glyph count has to be known by
        // now.
        const auto custom = cff_parser::charset::parse_charset(table.glyph_count, cr, /*strict=*/false);
        if (!custom) return std::nullopt;
        table.charset = *custom;
    }

    if (top->font_matrix) {
        table.font_matrix = to_matrix(*top->font_matrix);
        // Tells a stated matrix from the default one, which glyph_matrix needs to scale a Font
        // DICT matrix.
        table.has_font_matrix = true;
    }

    // A Top DICT with ROS marks a CID-keyed font, and kind takes the metadata of the one form or
    // the other.
    if (top->has_ros) {
        auto meta = parse_cid_metadata(data, *top, table.glyph_count);
        if (!meta) return std::nullopt;
        table.kind = *meta;
    } else {
        auto meta = sid_keyed_metadata(data, *top);
        if (!meta) return std::nullopt;
        table.kind = *meta;
    }
    return table;
}

// Goes from the glyph through the FDSelect to an index, and from there to the bytes of that Font
// DICT.
std::optional<std::span<const std::uint8_t>> Table::font_dict(std::uint16_t gid) const {
    const auto* cid = cid_keyed();
    if (!cid) return std::nullopt;
    const auto fd = cid->fd_select.font_dict_index(gid);
    if (!fd) return std::nullopt;
    return cid->font_dicts.get(*fd);
}

// Follows the Font DICT to the Private DICT and from there to the subroutines, whose offset counts
// from the start of the Private DICT. With a Private DICT at 2000 and a stated offset of 150 the
// INDEX is read at 2150.
std::optional<index::Index> Table::cid_local_subroutines(std::uint16_t gid) const {
    const auto fd = font_dict(gid);
    if (!fd) return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    dict::DictionaryParser p(*fd);
    while (const auto op = p.parse_next()) {
        // The last Private operator counts, and one with unreadable operands clears the range
        // found before.
        if (*op == dict::op::PRIVATE) range = p.parse_operands() ? p.parse_range() : std::nullopt;
    }
    if (!range) return std::nullopt;
    const auto [size, offset] = *range;
    // Added in 64 bits, as a 32-bit sum could wrap around and pass the test, and subspan needs a
    // range that lies inside data.
    if (std::uint64_t{offset} + size > data.size()) return std::nullopt;
    const auto subrs = cff_parser::cff::parse_private_dict(data.subspan(offset, size)).local_subroutines_offset;
    if (!subrs) return std::nullopt;
    const auto start = num::checked_add(offset, *subrs);
    if (!start || *start > data.size()) return std::nullopt;
    Reader r(data, *start);
    return cff_parser::index::parse_index(r);
}

// A SID-keyed font has one matrix for all glyphs. In a CID-keyed font the matrix of the glyph's
// Font DICT is combined with the top one.
Matrix Table::glyph_matrix(std::uint16_t gid) const {
    if (!is_cid()) return font_matrix;
    std::optional<Matrix> fd_matrix;
    if (const auto fd = font_dict(gid)) {
        dict::DictionaryParser p(*fd);
        while (const auto op = p.parse_next()) {
            if (*op != dict::op::FONT_MATRIX) continue;
            // Ends the search without a matrix, so the identity below is used in its place.
            if (!p.parse_operands()) break;
            if (const auto m = p.parse_font_matrix()) {
                fd_matrix = to_matrix(*m);
                // The first readable matrix is taken, unlike the Private operator above, where the
                // last one counts.
                break;
            }
        }
    }
    // Without a top matrix the top stands at its default of 0.001, which the
    // factor 1000 cancels.
    Matrix f{1, 0, 0, 1, 0, 0};
    // With no top matrix, a Font DICT scale of 0.001 becomes 1 here, and the product with the
    // default 0.001 gives 0.001 again. Without the factor the glyph would shrink to 0.000001.
    if (fd_matrix) {
        f = *fd_matrix;
        if (!has_font_matrix) {
            for (float& v : f) v *= 1000.0f;
        }
    }
    const Matrix& t = font_matrix;
    // A point passes through f first and then t, so t also scales the translation of f: a shift of
    // 10 in f under a scale of 0.001 in t ends up as 0.01.
    return Matrix{
        f[0] * t[0] + f[1] * t[2], f[0] * t[1] + f[1] * t[3],        f[2] * t[0] + f[3] * t[2],
        f[2] * t[1] + f[3] * t[3], f[4] * t[0] + f[5] * t[2] + t[4], f[4] * t[1] + f[5] * t[3] + t[5],
    };
}

std::optional<std::uint16_t> Table::glyph_index_by_name(std::string_view name) const {
    // The charset of a CID-keyed font holds CIDs in place of SIDs, so a name has nothing to match
    // there.
    if (is_cid()) return std::nullopt;
    // The first String INDEX entry of the name, else the standard string.
    std::optional<std::uint16_t> sid;
    const auto it = std::lower_bound(sorted_strings.begin(), sorted_strings.end(), name,
                                     [](const auto& entry, std::string_view n) { return entry.first < n; });
    // lower_bound gives the first entry not less than the name, which may be a different one, so
    // equality is tested too.
    if (it != sorted_strings.end() && it->first == name) sid = it->second;
    if (!sid) sid = cff_parser::std_strings::standard_sid(name);
    if (!sid) return std::nullopt;
    return charset.sid_to_gid(*sid);
}

namespace {

// The name of a code through an encoding and a charset: a standard string
// or an entry of the String INDEX, when it is UTF-8.
std::optional<std::string_view> glyph_name_of(const encoding::Encoding& encoding, const charset::Charset& charset,
                                              const index::Index& strings, std::uint8_t code) {
    // Goes from code to glyph to SID to string, and a gap at any step means no name.
    const auto gid = encoding.code_to_gid(charset, code);
    const auto sid = gid ? charset.gid_to_sid(*gid) : std::nullopt;
    if (!sid) return std::nullopt;
    std::optional<std::string_view> name = cff_parser::std_strings::standard_string(*sid);
    if (!name) {
        // The INDEX counts from 0, so the SID COUNT + 2 is its entry 2.
        const auto entry = strings.get(static_cast<std::uint32_t>(*sid - cff_parser::std_strings::COUNT));
        if (!entry) return std::nullopt;
        name = std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size());
    }
    if (!folivane_support::text::is_valid_utf8(*name)) return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string_view> Table::builtin_glyph_name(std::uint8_t code) const {
    const SidKeyed* sid_keyed = this->sid_keyed();
    if (!sid_keyed) return std::nullopt;
    return glyph_name_of(sid_keyed->encoding, charset, string_index, code);
}

// The outer optional is empty when the font cannot be read, an inner one when its code leads to no
// usable name.
std::optional<std::array<std::optional<std::string>, 256>> builtin_glyph_names(std::span<const std::uint8_t> data) {
    if (data.size() < 3 || data[0] != 1) return std::nullopt;
    const std::uint8_t header_size = data[2];
    Reader r(data, header_size >= 5 ? header_size : 4);
    if (r.remaining() < 2 || !cff_parser::index::skip_index(r)) return std::nullopt;
    const auto top_dicts = cff_parser::index::parse_index(r);
    const auto top_data = top_dicts ? top_dicts->get(0) : std::nullopt;
    const auto top = top_data ? parse_top_dict(*top_data) : std::nullopt;
    // CID-keyed fonts are turned away because they have no built-in encoding.
    if (!top || top->has_ros || !top->charstrings_offset || *top->charstrings_offset == 0) return std::nullopt;
    const auto strings = cff_parser::index::parse_index(r);
    if (!strings) return std::nullopt;
    // Only the CharStrings count is read: the charset describes that many
    // glyphs, and the glyph data is what damage most often leaves unreadable.
    Reader cs(data, *top->charstrings_offset);
    // An INDEX opens with its count in two bytes, high byte first: 01 05 means 261 glyphs.
    const auto high = cs.read_u8();
    const auto low = cs.read_u8();
    if (!high || !low) return std::nullopt;
    const std::uint32_t count = (std::uint32_t{*high} << 8) | *low;
    // Two bytes cannot exceed 0xFFFF, so only zero needs refusing and the later cast to 16 bits
    // loses nothing.
    if (count < 1) return std::nullopt;
    using Kind = charset::Charset::Kind;
    charset::Charset charset;
    if (!top->charset_offset || *top->charset_offset == 0) {
        charset.kind = Kind::IsoAdobe;
    } else if (*top->charset_offset == 1) {
        charset.kind = Kind::Expert;
    } else if (*top->charset_offset == 2) {
        charset.kind = Kind::ExpertSubset;
    } else {
        if (*top->charset_offset > data.size()) return std::nullopt;
        Reader cr(data, *top->charset_offset);
        auto custom = cff_parser::charset::parse_charset(static_cast<std::uint16_t>(count), cr, /*strict=*/false);
        if (!custom) return std::nullopt;
        charset = *custom;
    }
    encoding::Encoding encoding;
    // As with the charset, small offsets name predefined tables: 0 or none is Standard and 1 is
    // Expert.
    if (!top->encoding_offset || *top->encoding_offset == 0) {
        encoding.kind = encoding::Encoding::Kind::Standard;
    } else if (*top->encoding_offset == 1) {
        encoding.kind = encoding::Encoding::Kind::Expert;
    } else {
        if (*top->encoding_offset > data.size()) return std::nullopt;
        Reader er(data, *top->encoding_offset);
        auto custom = cff_parser::encoding::parse_encoding(er);
        if (!custom) return std::nullopt;
        encoding = *custom;
    }
    // The names are copied into strings, so the result stays valid after data is gone.
    std::array<std::optional<std::string>, 256> names;
    for (int code = 0; code < 256; ++code)
        if (auto name = glyph_name_of(encoding, charset, *strings, static_cast<std::uint8_t>(code)))
            names[static_cast<std::size_t>(code)] = std::string(*name);
    return names;
}

std::optional<std::uint16_t> seac_code_to_glyph_id(const charset::Charset& charset, float code) {
    return cff_parser::type2::seac_glyph(charset, code);
}

}  // namespace pdf_font::font::cff
