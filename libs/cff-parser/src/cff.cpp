/*
 * Turns the bytes of a CFF font into a Table and answers glyph queries on it. Table::parse walks
 * the header and the leading INDEXes with one reader, then follows offsets from the Top DICT to
 * the charstrings, charset and encoding, and finishes with either SID or CID metadata. DICT data
 * is read in a common loop: parse_next finds an operator, and parse_operands then decodes the
 * numbers in front of it. For CID fonts, per-glyph queries go from glyph to Font DICT to Private
 * DICT on each call, while other fonts use values stored during parsing. The table keeps spans
 * into the font bytes, so those bytes must outlive it.
 */
#include "cff_parser/cff.hpp"

#include <cmath>

#include "cff_parser/dict.hpp"
#include "cff_parser/reader.hpp"
#include "cff_parser/std_strings.hpp"
#include "cff_parser/utf8.hpp"
#include "folivane_support/num.hpp"

namespace cff_parser::cff {

namespace num = folivane_support::num;

namespace {

// The Private DICT range of a Font DICT, when its operands are valid and the
// range lies within the font.
std::optional<std::span<const std::uint8_t>> private_range_in(std::span<const std::uint8_t> font,
                                                              std::span<const std::uint8_t> dict_data) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    dict::DictionaryParser p(dict_data);
    while (const auto op = p.parse_next()) {
        // A later Private operator replaces an earlier one, even when its own operands are bad and
        // leave no range.
        if (*op == dict::op::PRIVATE) range = p.parse_operands() ? p.parse_range() : std::nullopt;
    }
    if (!range) return std::nullopt;
    // The pair is size first, then offset. Adding in 64 bits keeps two large 32-bit values from
    // wrapping to a small end that would pass the check.
    const std::uint64_t end = std::uint64_t{range->second} + range->first;
    if (end > font.size()) return std::nullopt;
    return font.subspan(range->second, range->first);
}

std::optional<index::Index> local_subroutines_at(std::span<const std::uint8_t> font, std::uint32_t private_offset,
                                                 std::uint32_t subrs_offset) {
    // The Subrs offset counts from the start of the Private DICT, not from the start of the font.
    // With the DICT at 1000 and an offset of 50, the INDEX is read at 1050.
    const auto start = num::checked_add(private_offset, subrs_offset);
    if (!start || *start > font.size()) return std::nullopt;
    reader::Reader r(font, *start);
    return index::parse_index(r);
}

}  // namespace

// Bad operands never fail the whole DICT: they leave the field of that operator without a value,
// and the callers choose the fallback. A repeated operator overwrites what the earlier one stored.
PrivateDict parse_private_dict(std::span<const std::uint8_t> data) {
    PrivateDict priv;
    dict::DictionaryParser p(data);
    while (const auto op = p.parse_next()) {
        switch (*op) {
            case dict::op::SUBRS:
                priv.local_subroutines_offset = p.parse_operands() ? p.parse_offset() : std::nullopt;
                break;
            case dict::op::DEFAULT_WIDTH_X:
            case dict::op::NOMINAL_WIDTH_X: {
                std::optional<double> value;
                // Extra operands are ignored and the first one counts. An operator with nothing in
                // front of it gives no value.
                if (p.parse_operands() && !p.operands().empty()) value = p.operands()[0];
                (*op == dict::op::DEFAULT_WIDTH_X ? priv.default_width : priv.nominal_width) = value;
                break;
            }
            default:
                break;
        }
    }
    return priv;
}

// Only CharStrings or FontMatrix operands that cannot be decoded make this fail; for the other
// operators a bad operand just leaves the field empty. Offsets are not checked against the font
// size here, so whoever follows one has to do that.
std::optional<TopDict> parse_top_dict(std::span<const std::uint8_t> data) {
    TopDict top;
    dict::DictionaryParser p(data);
    while (const auto op = p.parse_next()) {
        switch (*op) {
            case dict::op::VERSION:
            case dict::op::NOTICE:
            case dict::op::FULL_NAME:
            case dict::op::FAMILY_NAME: {
                // The four name operators share one decoding step, and the tests below pick the
                // field that receives the string id.
                const auto sid = p.parse_operands() ? p.parse_sid() : std::nullopt;
                if (*op == dict::op::VERSION) top.version = sid;
                if (*op == dict::op::NOTICE) top.notice = sid;
                if (*op == dict::op::FULL_NAME) top.full_name = sid;
                if (*op == dict::op::FAMILY_NAME) top.family_name = sid;
                break;
            }
            case dict::op::CHARSET:
                top.charset_offset = p.parse_operands() ? p.parse_offset() : std::nullopt;
                break;
            case dict::op::ENCODING:
                top.encoding_offset = p.parse_operands() ? p.parse_offset() : std::nullopt;
                break;
            case dict::op::CHAR_STRINGS:
                if (!p.parse_operands()) return std::nullopt;
                // Operands that decode but do not form a single non-negative offset leave this
                // empty, which Table::parse then rejects.
                top.charstrings_offset = p.parse_offset();
                break;
            case dict::op::PRIVATE:
                top.private_range = p.parse_operands() ? p.parse_range() : std::nullopt;
                break;
            case dict::op::FONT_MATRIX:
                if (!p.parse_operands()) return std::nullopt;
                // A matrix with the wrong number of operands is passed over, so an earlier matrix
                // or the table's default stays in force.
                if (auto m = p.parse_font_matrix()) top.font_matrix = m;
                break;
            case dict::op::ROS:
                // The operands are not needed: the mere presence of this operator sends
                // Table::parse down the CID path.
                top.has_ros = true;
                break;
            case dict::op::FD_ARRAY:
                top.fd_array_offset = p.parse_operands() ? p.parse_offset() : std::nullopt;
                break;
            case dict::op::FD_SELECT:
                top.fd_select_offset = p.parse_operands() ? p.parse_offset() : std::nullopt;
                break;
            default:
                break;
        }
    }
    return top;
}

// Builds the metadata of a font that is not CID-keyed. Its single Private DICT is read once here,
// so that width and subroutine queries need not parse it again.
std::optional<SidMetadata> parse_sid_metadata(std::span<const std::uint8_t> data, const TopDict& top) {
    SidMetadata meta;
    // Offsets 0 and 1 are codes for the predefined encodings, and a missing operator means 0.
    // Larger values are byte positions counted from the start of the font.
    if (!top.encoding_offset || *top.encoding_offset == 0) {
        meta.encoding.kind = encoding::Encoding::Kind::Standard;
    } else if (*top.encoding_offset == 1) {
        meta.encoding.kind = encoding::Encoding::Kind::Expert;
    } else {
        if (*top.encoding_offset > data.size()) return std::nullopt;
        reader::Reader r(data, *top.encoding_offset);
        auto enc = encoding::parse_encoding(r);
        if (!enc) return std::nullopt;
        meta.encoding = *enc;
    }
    // A font without a Private DICT is accepted, with widths and local subroutines left at their
    // initial values.
    if (!top.private_range) return meta;
    const auto [size, offset] = *top.private_range;
    // The sum is taken in 64 bits so that it cannot wrap; this check must come before subspan,
    // which has undefined behaviour when the range is out of bounds.
    if (std::uint64_t{offset} + size > data.size()) return std::nullopt;
    const PrivateDict priv = parse_private_dict(data.subspan(offset, size));
    meta.default_width = priv.default_width.value_or(0);
    meta.nominal_width = priv.nominal_width.value_or(0);
    if (priv.local_subroutines_offset) {
        // An offset sum that overflows means the font has no local subroutines.
        if (const auto start = num::checked_add(offset, *priv.local_subroutines_offset)) {
            // An INDEX opens with a two-byte count, so at least two bytes must remain. Testing the
            // start first keeps the subtraction from going below zero. Unlike an overflowing sum,
            // a start outside the font fails the parse.
            if (*start > data.size() || data.size() - *start < 2) return std::nullopt;
            reader::Reader r(data, *start);
            auto subrs = index::parse_index(r);
            if (!subrs) return std::nullopt;
            meta.local_subroutines = *subrs;
        }
    }
    return meta;
}

// Charset, FDArray and FDSelect are all required, and failure to read either of the last two fails
// the font. Private DICTs are not looked at here; they are reached per glyph through font_dict.
std::optional<CidMetadata> parse_cid_metadata(std::span<const std::uint8_t> data, const TopDict& top,
                                              std::uint16_t glyph_count) {
    if (!top.charset_offset || !top.fd_array_offset || !top.fd_select_offset) return std::nullopt;
    // Values 0 to 2 name predefined charsets, which hold string ids rather than CIDs, so a CID
    // font has to bring its own.
    if (*top.charset_offset <= 2) return std::nullopt;
    CidMetadata meta;
    if (*top.fd_array_offset > data.size() || data.size() - *top.fd_array_offset < 2) return std::nullopt;
    reader::Reader fd_array(data, *top.fd_array_offset);
    auto font_dicts = index::parse_index(fd_array);
    if (!font_dicts) return std::nullopt;
    meta.font_dicts = *font_dicts;
    // One byte must exist at the offset, as FDSelect data begins with a format byte.
    if (*top.fd_select_offset >= data.size()) return std::nullopt;
    reader::Reader fd_select(data, *top.fd_select_offset);
    // FDSelect assigns a Font DICT to each glyph, hence the need for the glyph count found from
    // the charstrings.
    auto select = fd_select::parse_fd_select(glyph_count, fd_select);
    if (!select) return std::nullopt;
    meta.fd_select = *select;
    return meta;
}

// Reads the parts in the order in which they depend on each other and gives up at the first one
// that is required but unreadable, so a caller never receives a half-filled table.
std::optional<Table> Table::parse(std::span<const std::uint8_t> data) {
    // Byte 0 is the major version, and byte 2 is the header size used below.
    if (data.size() < 3 || data[0] != 1) return std::nullopt;
    const std::uint8_t header_size = data[2];
    // A stated header size below 5 is read as 4, the size of the plain header; a larger one skips
    // the extra bytes. A value of 6 starts the reader at byte 6.
    reader::Reader r(data, header_size >= 5 ? header_size : 4);
    // Name INDEX: only stepped over.
    if (r.remaining() < 2 || !index::skip_index(r)) return std::nullopt;

    // The Top DICT, String and Global Subr INDEXes follow one another without stored offsets, so r
    // has to pass them in exactly this order.
    const auto top_dicts = index::parse_index(r);
    if (!top_dicts) return std::nullopt;
    // Only the first font of the set is used.
    const auto top_data = top_dicts->get(0);
    if (!top_data) return std::nullopt;
    const auto top = parse_top_dict(*top_data);
    // Offset 0 would point at the header, so it counts as missing.
    if (!top || !top->charstrings_offset || *top->charstrings_offset == 0) return std::nullopt;

    Table table;
    table.data = data;
    const auto strings = index::parse_index(r);
    if (!strings) return std::nullopt;
    table.string_index = *strings;
    const auto gsubrs = index::parse_index(r);
    if (!gsubrs) return std::nullopt;
    table.global_subroutines = *gsubrs;

    if (*top->charstrings_offset > data.size()) return std::nullopt;
    reader::Reader cs(data, *top->charstrings_offset);
    const auto charstrings = index::parse_index(cs);
    if (!charstrings) return std::nullopt;
    // The number of charstrings is the number of glyphs. It must be at least 1, and at most 0xFFFF
    // to fit the 16-bit glyph_count.
    const std::uint32_t count = charstrings->len();
    if (count < 1 || count > 0xFFFF) return std::nullopt;
    table.charstrings = *charstrings;
    table.glyph_count = static_cast<std::uint16_t>(count);

    // As with encodings, small offsets are codes: 0 or no operator is ISOAdobe, 1 Expert and 2
    // ExpertSubset. From 3 on the value is a position in the font.
    if (!top->charset_offset || *top->charset_offset == 0) {
        table.charset.kind = charset::Charset::Kind::IsoAdobe;
    } else if (*top->charset_offset == 1) {
        table.charset.kind = charset::Charset::Kind::Expert;
    } else if (*top->charset_offset == 2) {
        table.charset.kind = charset::Charset::Kind::ExpertSubset;
    } else {
        if (*top->charset_offset > data.size()) return std::nullopt;
        reader::Reader cr(data, *top->charset_offset);
        // Custom charset data does not state its own length, so glyph_count must already be set.
        const auto custom = charset::parse_charset(table.glyph_count, cr, /*strict=*/true);
        if (!custom) return std::nullopt;
        table.charset = *custom;
    }

    if (top->font_matrix) table.font_matrix = *top->font_matrix;
    table.version = top->version;
    table.notice = top->notice;
    table.full_name = top->full_name;
    table.family_name = top->family_name;

    if (top->has_ros) {
        // CID-keyed fonts carry no encoding, but one that is named must still be readable.
        if (top->encoding_offset && *top->encoding_offset > 1) {
            if (*top->encoding_offset > data.size()) return std::nullopt;
            reader::Reader er(data, *top->encoding_offset);
            // The result is dropped on purpose; only success matters.
            if (!encoding::parse_encoding(er)) return std::nullopt;
        }
        auto meta = parse_cid_metadata(data, *top, table.glyph_count);
        if (!meta) return std::nullopt;
        table.kind = *meta;
    } else {
        auto meta = parse_sid_metadata(data, *top);
        if (!meta) return std::nullopt;
        table.kind = *meta;
    }
    return table;
}

// Gives none for a font that is not CID-keyed, for a glyph that FDSelect does not map, and for a
// mapped index outside the Font DICT INDEX.
std::optional<std::span<const std::uint8_t>> Table::font_dict(GlyphId glyph) const {
    const auto* cid = cid_metadata();
    if (!cid) return std::nullopt;
    const auto fd = cid->fd_select.font_dict_index(glyph.value);
    if (!fd) return std::nullopt;
    return cid->font_dicts.get(*fd);
}

std::optional<std::span<const std::uint8_t>> Table::font_dict_private(std::span<const std::uint8_t> fd) const {
    return private_range_in(data, fd);
}

// Finds the subroutines through the glyph's own Font DICT, since each one can have a different
// Private DICT. A missing link anywhere in the chain means that there are none.
std::optional<index::Index> Table::cid_local_subroutines(GlyphId glyph) const {
    const auto fd = font_dict(glyph);
    if (!fd) return std::nullopt;
    const auto priv = font_dict_private(*fd);
    if (!priv) return std::nullopt;
    const auto subrs = parse_private_dict(*priv).local_subroutines_offset;
    if (!subrs) return std::nullopt;
    // The span priv was cut from data, so the pointer difference is its offset in the font. This
    // holds only while font_dict_private returns a view into that same buffer, never a copy.
    const auto private_offset = static_cast<std::uint32_t>(priv->data() - data.data());
    return local_subroutines_at(data, private_offset, *subrs);
}

// Returns the Font DICT's matrix by itself, without multiplying in the top-level one as
// glyph_matrix does. The top-level matrix is only the fallback.
std::array<double, 6> Table::glyph_fd_matrix(GlyphId glyph) const {
    if (const auto fd = font_dict(glyph)) {
        dict::DictionaryParser p(*fd);
        while (const auto op = p.parse_next()) {
            if (*op != dict::op::FONT_MATRIX) continue;
            if (!p.parse_operands()) break;
            // A matrix with the wrong operand count does not end the search; the loop goes on to a
            // later FontMatrix operator.
            if (const auto m = p.parse_font_matrix()) return *m;
        }
    }
    return font_matrix;
}

// For CID fonts the Font DICT matrix is applied first and the top-level matrix second. If the Font
// DICT has no usable matrix, the top-level one is returned alone.
std::array<double, 6> Table::glyph_matrix(GlyphId glyph) const {
    if (!is_cid()) return font_matrix;
    if (const auto fd = font_dict(glyph)) {
        dict::DictionaryParser p(*fd);
        while (const auto op = p.parse_next()) {
            if (*op != dict::op::FONT_MATRIX) continue;
            if (!p.parse_operands()) break;
            const auto m = p.parse_font_matrix();
            if (!m) break;
            const auto& t = font_matrix;
            const auto& f = *m;
            // Affine product of f and t, where t[4] and t[5] are added only to the translation.
            // With f = {0.5, 0, 0, 0.5, 10, 0} and t = {0.001, 0, 0, 0.001, 0, 0} the result is
            // {0.0005, 0, 0, 0.0005, 0.01, 0}.
            return {f[0] * t[0] + f[1] * t[2], f[0] * t[1] + f[1] * t[3],        f[2] * t[0] + f[3] * t[2],
                    f[2] * t[1] + f[3] * t[3], f[4] * t[0] + f[5] * t[2] + t[4], f[4] * t[1] + f[5] * t[3] + t[5]};
        }
    }
    return font_matrix;
}

// CID fonts give no names, because their charset maps glyphs to CIDs and not to string ids.
std::optional<std::string_view> Table::glyph_name(GlyphId glyph) const {
    if (is_cid()) return std::nullopt;
    const auto sid = charset.gid_to_sid(glyph.value);
    if (!sid) return std::nullopt;
    if (const auto standard = std_strings::standard_string(*sid)) return standard;
    // Ids below COUNT belong to the standard strings, so the font's own strings are numbered from
    // there: id COUNT is entry 0.
    const auto entry = string_index.get(*sid - std_strings::COUNT);
    if (!entry) return std::nullopt;
    // The view points into the font bytes and is valid only as long as they are.
    const std::string_view name(reinterpret_cast<const char*>(entry->data()), entry->size());
    if (!utf8::is_valid(name)) return std::nullopt;
    return name;
}

// Asks the font's own encoding first and falls back to a default-constructed one for codes that it
// does not map. CID fonts have no encoding and always give none.
std::optional<GlyphId> Table::glyph_index(std::uint8_t code) const {
    const auto* sid = sid_metadata();
    if (!sid) return std::nullopt;
    if (const auto gid = sid->encoding.code_to_gid(charset, code)) return GlyphId{*gid};
    const encoding::Encoding standard{};
    if (const auto gid = standard.code_to_gid(charset, code)) return GlyphId{*gid};
    return std::nullopt;
}

std::optional<GlyphId> Table::glyph_index_by_name(std::string_view name) const {
    if (is_cid()) return std::nullopt;
    // Standard names are tried first, so a font string that repeats one of them is never reached.
    std::optional<std::uint16_t> sid = std_strings::standard_sid(name);
    if (!sid) {
        for (std::uint32_t i = 0; i < string_index.len(); ++i) {
            const auto entry = string_index.get(i);
            // One unreadable entry ends the whole search, even if a later entry would match.
            if (!entry) return std::nullopt;
            const std::string_view s(reinterpret_cast<const char*>(entry->data()), entry->size());
            if (s == name) {
                // The reverse of the step in glyph_name: entry i has id COUNT + i. Ids are 16 bits
                // wide, so a match beyond that range cannot be named by a charset.
                const std::uint32_t v = std_strings::COUNT + i;
                if (v > 0xFFFF) return std::nullopt;
                sid = static_cast<std::uint16_t>(v);
                break;
            }
        }
    }
    if (!sid) return std::nullopt;
    const auto gid = charset.sid_to_gid(*sid);
    if (!gid) return std::nullopt;
    return GlyphId{*gid};
}

std::optional<GlyphId> seac_code_to_glyph_id(const charset::Charset& charset, double code) {
    const auto gid = type2::seac_glyph(charset, code);
    if (!gid) return std::nullopt;
    return GlyphId{*gid};
}

}  // namespace cff_parser::cff
