// Cross-reference sections: the classic table with its trailer, and the
// cross-reference stream.
#include <limits>

#include "folivane_objkit/parser.hpp"
#include "folivane_objkit/parser_aux.hpp"
#include "parser/grammar.hpp"

namespace folivane_objkit::parser {

using detail::Grammar;
using object::Dictionary;
using object::Object;
using xref::Xref;
using xref::XrefEntry;
using xref::XrefFormat;

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// "first count" with at most one space before the end of line.
bool subsection_header(Grammar& g, std::uint64_t& first) {
    // A failed try must leave the cursor here: after the last subsection, classic() still has to
    // find the word "trailer".
    const std::size_t start = g.pos;
    auto f = g.unsigned_digits(std::numeric_limits<std::uint64_t>::max());
    // The count must be a number but is not handed back: classic() reads entries until one does
    // not parse, so a wrong count does not cut the subsection short.
    if (f && g.match(" ") && g.unsigned_digits(U32_MAX)) {
        g.match(" ");
        if (g.eol()) {
            first = *f;
            return true;
        }
    }
    g.pos = start;
    return false;
}

struct ClassicEntry {
    std::uint32_t offset = 0;
    // Kept wider than the 16 bits a table entry holds, so that classic() can drop one entry with
    // an oversized generation and read on.
    std::uint32_t generation = 0;
    bool in_use = false;
};

// "offset generation n|f" and a two-byte ending.
std::optional<ClassicEntry> classic_entry(Grammar& g) {
    const std::size_t start = g.pos;
    auto offset = g.unsigned_digits(U32_MAX);
    if (offset && g.match(" ")) {
        auto generation = g.unsigned_digits(U32_MAX);
        if (generation && g.match(" ") && (g.peek_is('n') || g.peek_is('f'))) {
            const bool in_use = g.peek_is('n');
            ++g.pos;
            if (g.match(" \r") || g.match(" \n") || g.match("\r\n")) {
                return ClassicEntry{static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*generation),
                                    in_use};
            }
        }
    }
    // The header of the next subsection, such as "3 1", also gets this far: both numbers parse,
    // then the "n" or "f" is missing. Going back lets subsection_header() read it whole.
    g.pos = start;
    return std::nullopt;
}

// The classic form. None when it does not apply (the stream form is tried
// next); an error only for a trailer without an integer /Size.
std::optional<std::expected<std::pair<Xref, Dictionary>, Error>> classic(Input input, xref::FreeEntries free_entries) {
    Grammar g(input);
    if (!g.match("xref")) return std::nullopt;
    g.match(" ");
    if (!g.eol()) return std::nullopt;
    Xref table(0, XrefFormat::Table);
    std::size_t subsections = 0;
    std::uint64_t first = 0;
    while (subsection_header(g, first)) {
        ++subsections;
        std::uint64_t j = 0;
        while (auto e = classic_entry(g)) {
            const auto number = static_cast<std::uint32_t>(first + j);
            // Advances for entries that are not stored too, since an entry's number is its place:
            // with `first` 5, the third entry is object 7 whatever became of the two before it.
            ++j;
            // An in-use entry with a generation above 65535 fits neither branch and is left out;
            // narrowed to 16 bits, 65536 would pass for generation 0.
            if (e->in_use && e->generation <= std::numeric_limits<std::uint16_t>::max()) {
                table.insert(number, XrefEntry::in_use(e->offset, static_cast<std::uint16_t>(e->generation)));
            } else if (!e->in_use && free_entries == xref::FreeEntries::Record && number != 0) {
                table.insert(number, XrefEntry::free());
            }
        }
    }
    if (subsections == 0) return std::nullopt;
    g.space();
    if (!g.match("trailer")) return std::nullopt;
    g.space();
    auto trailer = g.dictionary(detail::INDIRECT_OBJECT_BUDGET);
    if (!trailer || g.hard) return std::nullopt;
    const Object* size = trailer->find("Size");
    if (!size || !size->is_integer()) {
        return std::expected<std::pair<Xref, Dictionary>, Error>(
            std::unexpected(Error(error::ParseError::InvalidTrailer)));
    }
    table.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*size->if_integer()));
    return std::pair<Xref, Dictionary>{std::move(table), std::move(*trailer)};
}

}  // namespace

// `input` must begin at the section itself, which is why the reader cuts its buffer at the
// startxref, /Prev or /XRefStm offset before calling.
std::expected<std::pair<Xref, Dictionary>, Error> xref_and_trailer(Input input, const ObjectSource* reader,
                                                                   xref::FreeEntries free_entries) {
    // Tests the optional, not the result inside it: the error for a missing /Size is final as
    // well, and only none leads on to the stream form.
    if (auto c = classic(input, free_entries)) return std::move(*c);
    ResolvingIds resolving;
    auto obj = _indirect_object(input, 0, std::nullopt, reader, resolving);
    if (!obj) return std::unexpected(error::ParseError::InvalidTrailer);
    object::Stream* stream = obj->second.if_stream();
    if (!stream) return std::unexpected(error::ParseError::InvalidXref);
    return parser_aux::decode_xref_stream_with_limit(
        std::move(*stream), reader ? reader->max_decompressed_size() : std::nullopt, free_entries);
}

}  // namespace folivane_objkit::parser
