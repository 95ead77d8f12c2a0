// Builds small bare CFF programs in code for the font reader tests.
//
// Every offset in a DICT is written in the 5-byte integer form, so the layout
// is found in one pass over fixed sizes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_font_test {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A DICT integer operand in the 5-byte form.
inline Bytes dict_int(std::int32_t v) {
    // The shifts work on the unsigned copy, so a negative value keeps its two's complement bits,
    // high byte first: 391 becomes 29, 0, 0, 1, 0x87 and -3 becomes 29, 0xFF, 0xFF, 0xFF, 0xFD.
    const auto u = static_cast<std::uint32_t>(v);
    return {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// A DICT real operand from its text ("0.001", "-1.5E-3").
inline Bytes dict_real(std::string_view text) {
    // Characters turn into 4-bit codes, packed two to a byte: "0.001" gives 30, 0x0A, 0x00, 0x1F.
    // Characters outside digits, '.', '-' and 'E' are dropped silently, so exponents must use a
    // capital E and no plus sign.
    std::vector<std::uint8_t> nibbles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') nibbles.push_back(static_cast<std::uint8_t>(c - '0'));
        if (c == '.') nibbles.push_back(0xA);
        if (c == '-') nibbles.push_back(0xE);
        if (c == 'E') {
            // The minus belongs to the exponent code 0xC and is consumed here; left in place, the
            // next pass would add 0xE for it as well.
            if (i + 1 < text.size() && text[i + 1] == '-') {
                nibbles.push_back(0xC);
                ++i;
            } else {
                nibbles.push_back(0xB);
            }
        }
    }
    nibbles.push_back(0xF);
    // A second 0xF fills the last byte when the count is odd: "-1.5E-3" has six codes, seven with
    // the end mark, and packs to 0xE1, 0xA5, 0xC3, 0xFF.
    if (nibbles.size() % 2) nibbles.push_back(0xF);
    Bytes out{30};
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    return out;
}

// Two-byte operators are passed as 1200 plus their second byte: 1207 gives 12, 7, while 17 stays a
// single byte.
inline Bytes dict_op(std::uint16_t op) {
    if (op >= 1200) return {12, static_cast<std::uint8_t>(op - 1200)};
    return {static_cast<std::uint8_t>(op)};
}

// Writes an INDEX: a 16-bit count, the offset size, count + 1 offsets, then the entries back to
// back. The count is cut to 16 bits, so callers must stay within 65535 entries.
inline Bytes index_bytes(const std::vector<Bytes>& entries) {
    Bytes out;
    const auto count = static_cast<std::uint16_t>(entries.size());
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.push_back(static_cast<std::uint8_t>(count));
    // An empty INDEX is just the two count bytes, with no offset size or offsets after them.
    if (count == 0) return out;
    out.push_back(4);
    // Offsets count from the byte before the data, so the first is 1 and the last points just past
    // the end. The single entry "Test" has offsets 1 and 5, and its INDEX takes 2 + 1 + 8 + 4 = 15
    // bytes.
    std::uint32_t offset = 1;
    auto put = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put(offset);
    for (const auto& e : entries) {
        offset += static_cast<std::uint32_t>(e.size());
        put(offset);
    }
    for (const auto& e : entries) append(out, e);
    return out;
}

// A Type 2 charstring assembler: numbers in the 16-bit form (28) or as 16.16
// fixed (255), operators by code.
class Charstring {
public:
    Charstring& n(double v) {
        const auto i = static_cast<std::int32_t>(v);
        // Whole numbers in the signed 16-bit range take the three-byte form; a fraction or a
        // larger value falls through to fixed point.
        if (static_cast<double>(i) == v && i >= -32768 && i <= 32767) {
            bytes_.push_back(28);
            bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(i) >> 8));
            bytes_.push_back(static_cast<std::uint8_t>(i));
        } else {
            // The fraction is cut toward zero at 1/65536: 10.5 becomes 688128, written as 255,
            // 0x00, 0x0A, 0x80, 0x00. The value must lie from -32768 to below 32768, or the
            // product does not fit the 32-bit integer.
            const auto fixed = static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0));
            bytes_.push_back(255);
            for (int s = 24; s >= 0; s -= 8) bytes_.push_back(static_cast<std::uint8_t>(fixed >> s));
        }
        return *this;
    }
    Charstring& ns(std::initializer_list<double> values) {
        for (double v : values) n(v);
        return *this;
    }
    Charstring& op(std::uint8_t code) {
        bytes_.push_back(code);
        return *this;
    }
    Charstring& op2(std::uint8_t code) {
        bytes_.push_back(12);
        bytes_.push_back(code);
        return *this;
    }
    Charstring& raw(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    Bytes bytes() const { return bytes_; }
    // The implicit conversion lets a finished chain of calls stand directly in a list of Bytes, as
    // the charstring lists of the tests do.
    operator Bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

struct FontDictSpec {
    Bytes extra;  // raw DICT bytes (FontMatrix, ...)
    // When false the Font DICT gets no Private operator; private_extra and subrs, if given, still
    // take up room in the file.
    bool has_private = true;
    Bytes private_extra;  // raw Private DICT bytes besides Subrs
    std::vector<Bytes> subrs;
};

struct CffSpec {
    // Written to the header's third byte as given. The header keeps at least four bytes, so 0
    // gives a four-byte header that states size 0, and 7 adds three zero bytes.
    std::uint8_t header_size = 4;
    std::vector<std::string> strings;
    std::vector<Bytes> global_subrs;
    std::vector<Bytes> charstrings;
    Bytes top_extra;                        // raw Top DICT bytes (FontMatrix, ...)
    // Wins over charset when both are set; the custom bytes are then still written, but no
    // operator points at them.
    std::optional<int> charset_predefined;  // 0, 1 or 2 written as the operand
    std::optional<Bytes> charset;           // custom charset (format byte first)
    std::optional<int> encoding_predefined;
    std::optional<Bytes> encoding;  // custom encoding (format byte first)
    // Has no effect on a CID-keyed font, whose Private DICTs hang off font_dicts instead.
    bool has_private = true;
    Bytes private_extra;  // defaultWidthX, nominalWidthX, ...
    std::vector<Bytes> local_subrs;
    // CID-keyed when set.
    bool cid = false;
    std::vector<FontDictSpec> font_dicts;
    Bytes fd_select;  // format byte first
};

// Lays out the whole program in memory. Sizes are fixed first and running positions derived from
// them, then the parts are appended in the same order, so a part added or moved here needs the
// same change in both halves.
inline Bytes build_cff(const CffSpec& spec) {
    auto top_dict = [&](std::uint32_t charstrings, std::uint32_t charset, std::uint32_t encoding,
                        std::uint32_t private_size, std::uint32_t private_offset, std::uint32_t fd_array,
                        std::uint32_t fd_select) {
        Bytes d;
        if (spec.cid) {
            // The three operands of 1230 open the DICT, since a CID-keyed Top DICT must start with
            // this operator. 391 and 392 are the first string numbers past the standard strings.
            append(d, dict_int(391));
            append(d, dict_int(392));
            append(d, dict_int(0));
            append(d, dict_op(1230));
        }
        append(d, spec.top_extra);
        append(d, dict_int(static_cast<std::int32_t>(charstrings)));
        append(d, dict_op(17));
        if (spec.charset_predefined) {
            append(d, dict_int(*spec.charset_predefined));
            append(d, dict_op(15));
        } else if (spec.charset) {
            append(d, dict_int(static_cast<std::int32_t>(charset)));
            append(d, dict_op(15));
        }
        if (spec.encoding_predefined) {
            append(d, dict_int(*spec.encoding_predefined));
            append(d, dict_op(16));
        } else if (spec.encoding) {
            append(d, dict_int(static_cast<std::int32_t>(encoding)));
            append(d, dict_op(16));
        }
        if (!spec.cid && spec.has_private) {
            append(d, dict_int(static_cast<std::int32_t>(private_size)));
            append(d, dict_int(static_cast<std::int32_t>(private_offset)));
            append(d, dict_op(18));
        }
        if (spec.cid) {
            append(d, dict_int(static_cast<std::int32_t>(fd_array)));
            append(d, dict_op(1236));
            append(d, dict_int(static_cast<std::int32_t>(fd_select)));
            append(d, dict_op(1237));
        }
        return d;
    };
    auto private_dict = [](const Bytes& extra, bool with_subrs) {
        Bytes d = extra;
        if (with_subrs) {
            // The Subrs follow right after the Private DICT itself.
            append(d, dict_int(static_cast<std::int32_t>(extra.size() + 6)));
            append(d, dict_op(19));
        }
        return d;
    };

    Bytes header{1, 0, spec.header_size, 4};
    header.resize(std::max<std::size_t>(4, spec.header_size), 0);
    const Bytes name_index = index_bytes({Bytes{'T', 'e', 's', 't'}});
    std::vector<Bytes> string_entries;
    for (const auto& s : spec.strings) string_entries.emplace_back(s.begin(), s.end());
    const Bytes strings = index_bytes(string_entries);
    const Bytes gsubrs = index_bytes(spec.global_subrs);
    const Bytes charstrings = index_bytes(spec.charstrings);
    const Bytes charset = spec.charset.value_or(Bytes{});
    const Bytes encoding = spec.encoding.value_or(Bytes{});
    const Bytes priv = private_dict(spec.private_extra, !spec.local_subrs.empty());
    const Bytes lsubrs = spec.local_subrs.empty() ? Bytes{} : index_bytes(spec.local_subrs);

    // A trial Top DICT with zero offsets has the same length as the final one. For a name-keyed
    // font with only charstrings and an empty Private DICT it is 6 + 11 = 17 bytes, 28 as an
    // INDEX, which puts the charstrings at 4 + 15 + 28 + 2 + 2 = 51.
    const std::size_t top_size = index_bytes({top_dict(0, 0, 0, 0, 0, 0, 0)}).size();
    std::uint32_t pos =
        static_cast<std::uint32_t>(header.size() + name_index.size() + top_size + strings.size() + gsubrs.size());
    const std::uint32_t charstrings_at = pos;
    pos += static_cast<std::uint32_t>(charstrings.size());
    const std::uint32_t charset_at = pos;
    pos += static_cast<std::uint32_t>(charset.size());
    const std::uint32_t encoding_at = pos;
    pos += static_cast<std::uint32_t>(encoding.size());
    const std::uint32_t private_at = pos;
    pos += static_cast<std::uint32_t>(priv.size() + lsubrs.size());

    // CID-keyed parts: FDArray, FDSelect, then each Font DICT's Private DICT and Subrs.
    std::vector<Bytes> fd_privates, fd_subrs;
    for (const auto& fd : spec.font_dicts) {
        fd_privates.push_back(private_dict(fd.private_extra, !fd.subrs.empty()));
        fd_subrs.push_back(fd.subrs.empty() ? Bytes{} : index_bytes(fd.subrs));
    }
    auto font_dict_entries = [&](std::uint32_t first_private) {
        std::vector<Bytes> entries;
        std::uint32_t at = first_private;
        for (std::size_t i = 0; i < spec.font_dicts.size(); ++i) {
            Bytes d = spec.font_dicts[i].extra;
            if (spec.font_dicts[i].has_private) {
                append(d, dict_int(static_cast<std::int32_t>(fd_privates[i].size())));
                append(d, dict_int(static_cast<std::int32_t>(at)));
                append(d, dict_op(18));
            }
            // Moves on even when a Font DICT has no Private operator, because the final loop
            // writes its bytes regardless; skipping it would shift the offsets of later Font
            // DICTs.
            at += static_cast<std::uint32_t>(fd_privates[i].size() + fd_subrs[i].size());
            entries.push_back(d);
        }
        return entries;
    };
    const std::uint32_t fd_array_at = pos;
    // Only the size matters in this call, so the Private offsets can start from 0; the real call
    // follows once pos has passed the FDSelect.
    pos += static_cast<std::uint32_t>(index_bytes(font_dict_entries(0)).size());
    const std::uint32_t fd_select_at = pos;
    pos += static_cast<std::uint32_t>(spec.fd_select.size());
    const Bytes fd_array = index_bytes(font_dict_entries(pos));

    Bytes out = header;
    append(out, name_index);
    append(out, index_bytes({top_dict(charstrings_at, charset_at, encoding_at, static_cast<std::uint32_t>(priv.size()),
                                      private_at, fd_array_at, fd_select_at)}));
    append(out, strings);
    append(out, gsubrs);
    append(out, charstrings);
    append(out, charset);
    append(out, encoding);
    append(out, priv);
    append(out, lsubrs);
    if (spec.cid) {
        append(out, fd_array);
        append(out, spec.fd_select);
        // Each Private DICT is followed at once by its own Subrs, matching both the relative Subrs
        // offset and the steps taken in font_dict_entries.
        for (std::size_t i = 0; i < fd_privates.size(); ++i) {
            append(out, fd_privates[i]);
            append(out, fd_subrs[i]);
        }
    }
    return out;
}

// A font program built from a test font's description (`CffSpec`) and parsed by `Table`
// (of either CFF reader); the table borrows `bytes`, so the two stay together.
template <class Table>
struct ParsedFont {
    Bytes bytes;
    Table table;
    bool parsed = false;
};

template <class Table>
std::unique_ptr<ParsedFont<Table>> parse_built(const CffSpec& spec) {
    // The bytes are put in their final place on the heap before parsing, so handing the pointer on
    // does not move what the table borrows.
    auto font = std::make_unique<ParsedFont<Table>>();
    font->bytes = build_cff(spec);
    // On failure the table stays default-constructed and parsed stays false, so callers check
    // parsed before using the table.
    if (auto table = Table::parse(font->bytes)) {
        font->table = *table;
        font->parsed = true;
    }
    return font;
}

}  // namespace folivane_font_test
