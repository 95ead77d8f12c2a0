// Reading one binary CMap: header, then typed segments back to back.
#include "pdf_font/cmap/bcmap.hpp"

#include <string_view>

#include "../parents.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/bcmap/reader.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace pdf_font::cmap::bcmap {

namespace {

using folivane_support::num::checked_add;
using huffman::BitReader;
using reader::Reader;

// The view shares the bytes of the span, so callers that keep the text must copy it.
std::string_view as_view(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Code deltas and, for range lists, range lengths of one list segment.
struct ListStreams {
    std::vector<std::uint32_t> deltas;
    std::vector<std::uint32_t> lengths;
};

// Reads B1 and stream 1 (and for range lists B2 and stream 2), decoding `count`
// symbols from each.
std::optional<ListStreams> read_streams(Reader& r, std::size_t count, bool ranges, const Tables& tables) {
    auto b1 = r.read_u32();
    if (!b1) return std::nullopt;
    auto stream1 = r.read_bytes(*b1);
    if (!stream1) return std::nullopt;
    std::span<const std::uint8_t> stream2;
    // Both byte blocks are taken before any symbol is decoded. That leaves the reader just past
    // them, at the CIDs or destinations that the segment parsers read next.
    if (ranges) {
        auto b2 = r.read_u32();
        if (!b2) return std::nullopt;
        auto bytes = r.read_bytes(*b2);
        if (!bytes) return std::nullopt;
        stream2 = *bytes;
    }
    ListStreams out;
    out.deltas.reserve(count);
    BitReader bits1(*stream1);
    for (std::size_t i = 0; i < count; ++i) {
        auto d = huffman::decode_symbol(tables.delta_table, bits1);
        // A stream that runs out before `count` symbols refuses the whole segment; unused bits at
        // its end are ignored.
        if (!d) return std::nullopt;
        out.deltas.push_back(*d);
    }
    if (ranges) {
        out.lengths.reserve(count);
        BitReader bits2(stream2);
        for (std::size_t i = 0; i < count; ++i) {
            auto l = huffman::decode_symbol(tables.length_table, bits2);
            if (!l) return std::nullopt;
            out.lengths.push_back(*l);
        }
    }
    return out;
}

// Low and high codes of each entry. Codes of a list strictly increase; a
// list whose codes would pass 32 bits is refused rather than wrapped.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> entry_codes(const ListStreams& s, bool ranges) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;
    codes.reserve(s.deltas.size());
    for (std::size_t i = 0; i < s.deltas.size(); ++i) {
        // The first delta is the low code itself. Later deltas count from the code after the
        // previous high, so a delta of 0 means adjacent: the single codes of deltas 5, 0, 3 are 5,
        // 6 and 10.
        std::uint32_t low = s.deltas[i];
        if (i > 0) {
            auto next = checked_add(codes.back().second, 1u);
            if (next) next = checked_add(*next, s.deltas[i]);
            if (!next) return std::nullopt;
            low = *next;
        }
        std::uint32_t high = low;
        if (ranges) {
            auto h = checked_add(low, s.lengths[i]);
            // The stored length is two less than the number of codes covered: low 5 with length 0
            // gives high 6.
            if (h) h = checked_add(*h, 1u);
            if (!h) return std::nullopt;
            high = *h;
        }
        codes.emplace_back(low, high);
    }
    return codes;
}

bool parse_cid_segment(Reader& r, std::uint8_t type, const Tables& tables, PartitionedRanges& out) {
    // Odd types hold ranges and even types hold single codes, in pairs per code length: types 1
    // and 2 have one-byte codes, types 7 and 8 four-byte codes.
    const bool ranges = type % 2 == 1;
    const auto code_length = static_cast<std::uint8_t>((type + 1) / 2);
    auto count = r.read_u16();
    if (!count) return false;
    // An empty segment ends here, before the stream lengths, so its payload may consist of the
    // count alone.
    if (*count == 0) return true;
    auto streams = read_streams(r, *count, ranges, tables);
    if (!streams) return false;
    auto codes = entry_codes(*streams, ranges);
    if (!codes) return false;
    std::uint32_t cid = 0;
    for (std::size_t i = 0; i < *count; ++i) {
        auto stored = r.read_u16();
        if (!stored) return false;
        // In the first entry a stored 0 is CID 0 itself, as there is nothing to continue from.
        if (i == 0 || *stored != 0) {
            cid = *stored;
        } else {
            // A zero entry continues from the previous entry's CIDs.
            const auto [low, high] = (*codes)[i - 1];
            // The next CID follows the last one the previous entry covers. After codes 10 to 14
            // starting at CID 100, a stored 0 gives 100 + 4 + 1 = 105. A sum past 32 bits refuses
            // the segment.
            auto next = checked_add(cid, high - low);
            if (next) next = checked_add(*next, 1u);
            if (!next) return false;
            cid = *next;
        }
        out.push(code_length, {(*codes)[i].first, (*codes)[i].second, cid});
    }
    return true;
}

bool parse_bf_segment(Reader& r, std::uint8_t type, const Tables& tables, BfEntries& out) {
    const bool ranges = type == BF_RANGE_VARIABLE || type == BF_RANGE_1 || type == BF_RANGE_2;
    auto count = r.read_u16();
    if (!count) return false;
    // Unlike a CID segment, a bf segment with a count of 0 must still carry its stream lengths.
    auto streams = read_streams(r, *count, ranges, tables);
    if (!streams) return false;
    auto codes = entry_codes(*streams, ranges);
    if (!codes) return false;
    // Number of UTF-16 units in each destination; 0 means that each entry stores its own count in
    // a byte ahead of its units.
    std::size_t fixed_units = 0;
    switch (type) {
        case BF_RANGE_VARIABLE:
        case BF_SINGLE_VARIABLE:
            fixed_units = 0;
            break;
        case BF_RANGE_1:
            fixed_units = 1;
            break;
        case BF_RANGE_2:
            fixed_units = 2;
            break;
        default:
            // Single types with a fixed size are numbered by that size, so BF_SINGLE_1 gives 1
            // unit and the type after it gives 2.
            fixed_units = type - BF_SINGLE_1 + 1;
            break;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        std::size_t units = fixed_units;
        if (units == 0) {
            auto l = r.read_u8();
            if (!l) return false;
            // A stored count of 0 is accepted and leaves an empty destination, for which the
            // lookup returns no text.
            units = *l;
        }
        std::vector<std::uint16_t> destination;
        destination.reserve(units);
        for (std::size_t k = 0; k < units; ++k) {
            auto u = r.read_u16();
            if (!u) return false;
            destination.push_back(*u);
        }
        out.push({(*codes)[i].first, (*codes)[i].second, std::move(destination)});
    }
    return true;
}

// Joins the bytes most significant first, so 81 40 becomes 0x8140. The callers check that the
// length is 1 to 4, since the leading bytes of a longer code would be shifted out of the 32-bit
// value.
std::optional<std::uint32_t> read_code(Reader& r, std::size_t length) {
    auto bytes = r.read_bytes(length);
    if (!bytes) return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint8_t b : *bytes) value = value << 8 | b;
    return value;
}

bool parse_notdef_segment(std::span<const std::uint8_t> payload, PartitionedRanges& out) {
    // At least three bytes must be present, which is what lets the length and the count be
    // dereferenced unchecked below.
    if (payload.size() <= 2) return false;
    Reader r(payload);
    const std::uint8_t length = *r.read_u8();
    const std::uint16_t count = *r.read_u16();
    // The count is tested before the code length, so an empty segment passes whatever length it
    // states.
    if (count == 0) return true;
    if (length < 1 || length > 4) return false;
    for (std::size_t i = 0; i < count; ++i) {
        auto low = read_code(r, length);
        auto high = read_code(r, length);
        auto cid = r.read_u16();
        // Low, high and CID are read in file order and tested together; a short payload makes at
        // least one of them empty.
        if (!low || !high || !cid) return false;
        out.push(length, {*low, *high, *cid});
    }
    return true;
}

bool parse_codespace_segment(std::span<const std::uint8_t> payload, std::vector<CodespaceRange>& out) {
    Reader r(payload);
    auto count = r.read_u8();
    if (!count) return false;
    for (std::size_t i = 0; i < *count; ++i) {
        // Each range states its own code length, so one segment can mix, for example, one-byte and
        // two-byte ranges.
        auto length = r.read_u8();
        if (!length || *length < 1 || *length > 4) return false;
        auto low = read_code(r, *length);
        auto high = read_code(r, *length);
        if (!low || !high) return false;
        out.push_back({*low, *high, *length});
    }
    return true;
}

// The payload is two zero-terminated strings, registry then ordering, followed by a 16-bit
// supplement. A missing terminator or supplement refuses it.
std::optional<CharacterCollection> parse_cid_system_info(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    auto registry = r.eat_until(0);
    if (!registry) return std::nullopt;
    auto ordering = r.eat_until(0);
    if (!ordering) return std::nullopt;
    auto supplement = r.read_u16();
    if (!supplement) return std::nullopt;
    return CharacterCollection{CidFamily::from_registry_ordering(as_view(*registry), as_view(*ordering)),
                               static_cast<std::int32_t>(*supplement)};
}

}  // namespace

}  // namespace pdf_font::cmap::bcmap

namespace pdf_font::cmap::detail {

using namespace bcmap;
using bcmap::reader::Reader;

std::optional<CMap> parse_bcmap(std::span<const std::uint8_t> data, const Tables& tables, const CMapResolver& resolver,
                                std::uint32_t depth, ParentCache& cache) {
    // The size test must stay first: the magic, the version byte and the unchecked read of the
    // total length all rely on a full header being there.
    if (data.size() < HEADER_SIZE || as_view(data.first(5)) != "bcmap" || data[5] != VERSION) return std::nullopt;
    Reader header(data.subspan(6, 4));
    const std::uint32_t total = *header.read_u32();
    if (total < HEADER_SIZE || total > data.size()) return std::nullopt;

    CMap map;
    PartitionedRanges cid;
    PartitionedRanges notdef;
    BfEntries bf;
    ParentNames parents;
    // The reader ends at the length the header declares, so bytes of `data` beyond it are never
    // parsed.
    Reader r(data.first(total));
    r.skip(HEADER_SIZE);
    while (!r.at_end()) {
        if (r.remaining() < SEGMENT_HEADER_SIZE) return std::nullopt;
        const std::uint8_t type = *r.read_u8();
        const std::uint32_t length = *r.read_u32();
        // A segment length includes its own header. The first test keeps the subtraction in the
        // second from wrapping around.
        if (length < SEGMENT_HEADER_SIZE || length - SEGMENT_HEADER_SIZE > r.remaining()) return std::nullopt;
        if (type < 1 || type > BF_RANGE_2) return std::nullopt;
        // The payload is cut off before it is parsed, so a parser that stops early cannot shift
        // the start of the next segment.
        const auto payload = *r.read_bytes(length - SEGMENT_HEADER_SIZE);
        Reader p(payload);
        switch (type) {
            case USECMAP:
                // Resolved once all segments are read (see parents.hpp).
                parents.add(std::string(as_view(payload)));
                break;
            case NOTDEF:
                if (!parse_notdef_segment(payload, notdef)) return std::nullopt;
                break;
            case WRITING_MODE: {
                if (payload.empty()) return std::nullopt;
                // The last writing mode segment decides. A mode byte other than 0 or 1 leaves the
                // mode unset, even if an earlier segment had set it.
                map.metadata.writing_mode.reset();
                if (payload[0] == 0) map.metadata.writing_mode = WritingMode::Horizontal;
                if (payload[0] == 1) map.metadata.writing_mode = WritingMode::Vertical;
                break;
            }
            case CODESPACE:
                if (!parse_codespace_segment(payload, map.codespace_ranges)) return std::nullopt;
                break;
            case CMAP_NAME:
                map.metadata.name = std::string(as_view(payload));
                break;
            case CID_SYSTEM_INFO: {
                auto collection = parse_cid_system_info(payload);
                if (!collection) return std::nullopt;
                map.metadata.character_collection = std::move(*collection);
                break;
            }
            default:
                // Types 1 to 8 are CID lists; whatever else reaches this branch is a bf list.
                if (type <= 8) {
                    if (!parse_cid_segment(p, type, tables, cid)) return std::nullopt;
                } else {
                    if (!parse_bf_segment(p, type, tables, bf)) return std::nullopt;
                }
                break;
        }
    }
    auto parent = resolve_parents(parents, resolver, depth, cache);
    if (!parent) return std::nullopt;
    map.parent = std::move(*parent);
    // Sorting waits until here because several segments can add to the same list. It also builds
    // the indexes that find() searches; without it the lookups would find nothing.
    cid.sort();
    notdef.sort();
    bf.sort();
    map.cid_ranges = std::move(cid);
    map.notdef_ranges = std::move(notdef);
    map.bf_entries = std::move(bf);
    return map;
}

}  // namespace pdf_font::cmap::detail

namespace pdf_font::cmap::bcmap {

std::optional<CMap> parse_with_tables(std::span<const std::uint8_t> data, const Tables& tables,
                                      const CMapResolver& resolver, std::uint32_t depth) {
    // One cache serves the whole call, being passed by reference to the parent resolution, and is
    // dropped when the call returns.
    detail::ParentCache cache;
    return detail::parse_bcmap(data, tables, resolver, depth, cache);
}

std::optional<CMap> parse(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth) {
    // The Huffman tables come from the built-in bundle, so the first call may have to decompress
    // it, and the process aborts if that fails.
    const embedded::Bundle& b = embedded::bundle();
    return parse_with_tables(data, Tables{b.delta_table, b.length_table}, resolver, depth);
}

}  // namespace pdf_font::cmap::bcmap
