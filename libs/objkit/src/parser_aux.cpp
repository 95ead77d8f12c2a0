/*
 * Turns a cross-reference stream into a table of object entries and a trailer, for which the
 * stream's own dictionary serves. The content is unfiltered first; then /Size, /Index and /W
 * settle the numbering and the layout of the fixed-width records that the main loop walks. Both
 * arrays go through the same integer parser, but a bad /Index falls back to the default range
 * while a bad /W ends the decoding.
 */
#include "folivane_objkit/parser_aux.hpp"

#include <array>

namespace folivane_objkit::parser_aux {

using object::Dictionary;
using object::Object;
using object::Stream;
using xref::Xref;
using xref::XrefEntry;
using xref::XrefFormat;

// All or nothing: one element that is no integer fails the whole array, so a caller never gets a
// list whose positions have shifted.
std::expected<std::vector<std::int64_t>, Error> parse_integer_array(const Object& array) {
    const object::Array* items = array.if_array();
    if (!items) return std::unexpected(error::object_type("Array", array.type_name()));
    std::vector<std::int64_t> out;
    out.reserve(items->size());
    for (const Object& item : *items) {
        const std::int64_t* n = item.if_integer();
        if (!n) return std::unexpected(error::object_type("Integer", item.type_name()));
        out.push_back(*n);
    }
    return out;
}

namespace {

Error unexpected_end() {
    return error::IoError::make(error::IoError::Kind::UnexpectedEof, "failed to fill whole buffer");
}

}  // namespace

std::expected<std::pair<Xref, Dictionary>, Error> decode_xref_stream_with_limit(Stream stream,
                                                                                std::optional<std::size_t> limit,
                                                                                xref::FreeEntries free_entries) {
    if (stream.dict.has("Filter")) {
        // Lenient reading: a damaged table still gives the entries before the
        // damage (a short table then fails below, at its first missing byte).
        auto decoded = stream.decode_filters_mode(limit, false);
        if (!decoded) return std::unexpected(decoded.error());
        stream.set_plain_content(std::move(*decoded));
    }
    const Dictionary& dict = stream.dict;
    const Object* size_obj = dict.find("Size");
    if (!size_obj || !size_obj->is_integer()) return std::unexpected(error::ParseError::InvalidXref);
    const std::int64_t size = *size_obj->if_integer();
    Xref table(static_cast<std::uint32_t>(static_cast<std::uint64_t>(size)), XrefFormat::Stream);

    // Stands when /Index is absent or malformed: a /Size of 12 then means objects 0 to 11.
    std::vector<std::int64_t> index{0, size};
    if (const Object* idx = dict.find("Index")) {
        if (auto parsed = parse_integer_array(*idx)) index = std::move(*parsed);
    }

    const Object* w_obj = dict.find("W");
    if (!w_obj) return std::unexpected(error::ParseError::InvalidXref);
    auto w_list = parse_integer_array(*w_obj);
    if (!w_list || w_list->size() < 3) return std::unexpected(error::ParseError::InvalidXref);
    std::array<std::size_t, 3> w{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Checked before the cast, which would turn a negative width into a huge unsigned one.
        // Widths after the third are ignored.
        if ((*w_list)[i] < 0 || (*w_list)[i] > 8) return std::unexpected(error::ParseError::InvalidXref);
        w[i] = static_cast<std::size_t>((*w_list)[i]);
    }
    // Entries of no bytes carry nothing and would let /Index alone decide how
    // many billions of entries to insert.
    const std::size_t entry_size = w[0] + w[1] + w[2];
    if (entry_size == 0) return std::unexpected(error::ParseError::InvalidXref);

    const object::Bytes& data = stream.content;
    std::size_t pos = 0;
    // Reads one big-endian number and steps past it; the bytes 01 0F at width 2 give 271. A width
    // of 0 gives 0, and of a width above 4 only the low 32 bits remain. `pos` moves only after the
    // length check, so it never passes the end and the subtraction cannot wrap.
    auto field = [&](std::size_t width, std::uint32_t& out) -> bool {
        if (data.size() - pos < width) return false;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v = (v << 8) | data[pos + k];
        pos += width;
        out = v;
        return true;
    };
    // The condition needs a full pair, so a last number without its count is ignored: [0 3 7]
    // covers objects 0 to 2 only.
    for (std::size_t i = 0; 2 * i + 1 < index.size(); ++i) {
        const std::int64_t first = index[2 * i];
        const std::int64_t count = index[2 * i + 1];
        if (count <= 0) continue;
        // Every entry takes at least one byte, so the data bounds the count.
        for (std::int64_t j = 0; j < count; ++j) {
            // Holds when /W gives the type no bytes. field() must not run then, as it would store
            // 0 and turn every record into a free one.
            std::uint32_t type = 1;
            std::uint32_t f2 = 0;
            std::uint32_t f3 = 0;
            if (w[0] > 0 && !field(w[0], type)) return std::unexpected(unexpected_end());
            if (!field(w[1], f2) || !field(w[2], f3)) return std::unexpected(unexpected_end());
            const auto number =
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(j));
            // A type other than 0, 1 or 2 adds no entry, but its bytes are already consumed, so
            // the next record still lines up.
            if (type == 0) {
                if (free_entries == xref::FreeEntries::Record && number != 0) table.insert(number, XrefEntry::free());
            } else if (type == 1) {
                table.insert(number, XrefEntry::in_use(f2, static_cast<std::uint16_t>(f3)));
            } else if (type == 2) {
                // Here the fields are not a file offset and a generation but the number of the
                // object stream that holds the object and the index inside it.
                table.insert(number, XrefEntry::compressed(f2, static_cast<std::uint16_t>(f3)));
            }
        }
    }

    // `dict` and the pointers found through it refer to this dictionary, so nothing may read them
    // after the move.
    Dictionary trailer = std::move(stream.dict);
    // /Prev and /XRefStm are left in, because the reader takes them from the trailer to reach the
    // other sections.
    for (const char* key : {"Length", "W", "Index", "Type", "Filter", "DecodeParms"}) trailer.remove(key);
    return std::pair<Xref, Dictionary>{std::move(table), std::move(trailer)};
}

}  // namespace folivane_objkit::parser_aux
