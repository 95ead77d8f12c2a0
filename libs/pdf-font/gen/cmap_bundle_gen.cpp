// Build step: turns the published predefined CMap files into the built-in
// bundle of binary CMaps, compressed with Brotli.
//
//   cmap_bundle_gen <cMap folder> <output file>
//
// Each CMap is read with the program's own text CMap reader, flattened into
// disjoint ranges (so the binary form answers every code exactly as the text
// does, overrides included), and encoded with two Huffman tables built from
// all entries together. The predefined names and their order come from the
// library itself.
#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace fs = std::filesystem;
using namespace pdf_font::cmap;

namespace {

// The generator is a build tool: any surprise stops it with a message.
[[noreturn]] void fail(const std::string& message) {
    // Does not return, so callers carry on after a failed check without a return of their own. The
    // exit status 1 is what makes the build step fail.
    fmt::print(stderr, "cmap_bundle_gen: {}\n", message);
    std::exit(1);
}

// A range list entry covers 2 to 257 codes (its length is stored minus 2 in one byte).
constexpr std::uint32_t MAX_RANGE_CODES = 257;
// List counts are written with put_u16, so a longer list has to be split over several segments.
constexpr std::size_t MAX_LIST_ENTRIES = 0xFFFF;

// High byte first. A value that is too large stops the build instead of losing its upper bits.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    if (v > 0xFFFF) fail(fmt::format("value {} does not fit 16 bits", v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Takes 64 bits so that a size_t is checked before it is narrowed. The bytes go out high first.
void put_u32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v > 0xFFFFFFFFu) fail(fmt::format("value {} does not fit 32 bits", v));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes the low `length` bytes, high byte first: code 0x8140 with length 2 gives 81 40.
void put_code(std::vector<std::uint8_t>& out, std::uint32_t code, std::uint8_t length) {
    for (int k = length - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(code >> (8 * k)));
}

// A segment whose payload is already final; put_segment only adds the type and the size.
struct RawSegment {
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
};

// A Huffman-coded list segment before its bit streams are written.
struct ListSegment {
    std::uint8_t type;
    // Kept as plain numbers, because the Huffman codes for them exist only after all CMaps have
    // been planned and counted.
    std::vector<std::uint32_t> deltas;
    // Filled for range lists only, one per delta; single-code lists leave it empty.
    std::vector<std::uint32_t> lengths;
    // What follows the streams: the CIDs, or the destinations.
    std::vector<std::uint8_t> tail;
};

// What one CMap becomes between the two passes: plan_entry fills it, main counts its deltas and
// lengths, and encode_entry writes it, with all raw segments before the lists.
struct EntryPlan {
    std::vector<RawSegment> raw;
    std::vector<ListSegment> lists;
};

// Codes low to high, both included. The CID belongs to the first code and rises by one per code,
// except in the runs of flatten_notdef, where it holds for the whole run.
struct Run {
    std::uint32_t low;
    std::uint32_t high;
    std::uint32_t cid;
    std::uint32_t size() const { return high - low + 1; }
};

// Splits runs into pieces of at most MAX_RANGE_CODES codes; pieces of one code
// go to `singles`, longer ones to `ranges`.
void split_runs(const std::vector<Run>& runs, std::vector<Run>& ranges, std::vector<Run>& singles) {
    for (const Run& run : runs) {
        // 64 bits, so that stepping past a run ending at 0xFFFFFFFF ends the loop instead of
        // wrapping to 0.
        std::uint64_t low = run.low;
        std::uint64_t cid = run.cid;
        while (low <= run.high) {
            // A run of 600 codes gives pieces of 257, 257 and 86. One of 258 gives a range of 257
            // and a single, so one run can feed both lists.
            const std::uint64_t n = std::min<std::uint64_t>(run.high - low + 1, MAX_RANGE_CODES);
            Run piece{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low + n - 1),
                      static_cast<std::uint32_t>(cid)};
            (n == 1 ? singles : ranges).push_back(piece);
            low += n;
            cid += n;
        }
    }
}

// Code deltas of a list: the first low, then the gap after the previous high.
std::uint32_t delta_of(const std::vector<Run>& list, std::size_t start, std::size_t i) {
    // The first entry of a segment is absolute, so a segment can be read without the one before
    // it. After that, a run ending at 0x20 followed by one starting at 0x25 gives 4, and touching
    // runs give 0. The list must be ascending and disjoint, or the subtraction wraps.
    if (i == start) return list[i].low;
    return list[i].low - list[i - 1].high - 1;
}

// Turns one ascending list into as many segments as it needs. A CID that carries on from the
// previous entry is stored as 0: pieces with CIDs 1000, 1257 and 1514, the first two 257 codes
// long, are stored as 1000, 0, 0. Gaps between the codes do not matter for this, only the CIDs.
void plan_cid_lists(const std::vector<Run>& list, std::uint8_t type, bool ranges, EntryPlan& plan) {
    std::size_t i = 0;
    while (i < list.size()) {
        ListSegment seg{type, {}, {}, {}};
        const std::size_t start = i;
        // The loop does not advance `i` when it breaks, so the entry that could not be written
        // opens the next segment. The first entry of a segment cannot break, which guarantees
        // progress.
        for (; i < list.size() && i - start < MAX_LIST_ENTRIES; ++i) {
            const Run& run = list[i];
            std::uint32_t stored = run.cid;
            if (i > start) {
                const Run& prev = list[i - 1];
                // Summed in 64 bits so that a CID near the top of 32 bits cannot wrap into a false
                // match.
                const std::uint64_t continued = static_cast<std::uint64_t>(prev.cid) + prev.size();
                if (continued == run.cid) {
                    stored = 0;
                } else if (run.cid == 0 || run.cid > 0xFFFF) {
                    // Neither continues nor can be written here: a new list
                    // starts with an explicit CID.
                    break;
                }
            }
            // Applies to the first entry only, whose CID must be written out. A later CID above
            // 0xFFFF is still possible when it continues the previous entry, as it is then stored
            // as 0.
            if (i == start && run.cid > 0xFFFF) fail(fmt::format("CID {} does not fit 16 bits", run.cid));
            seg.deltas.push_back(delta_of(list, start, i));
            // Sizes 2 to 257 become 0 to 255, which is why split_runs caps its pieces and sorts
            // out those of one code.
            if (ranges) seg.lengths.push_back(run.size() - 2);
            put_u16(seg.tail, stored);
        }
        plan.lists.push_back(std::move(seg));
    }
}

// Turns the partition for one code length into runs, joining neighbours again so that fewer
// entries are written.
std::vector<Run> flatten(const PartitionedRanges& ranges, std::uint8_t length) {
    std::vector<Run> runs;
    const auto list = ranges.ranges(length);
    for (const auto& s : ranges.segments(length)) {
        const CidRange& r = list[s.range];
        // A segment may start inside its range, where another range took the codes before it. With
        // a range from 0x20 at CID 1, a segment from 0x41 starts at CID 1 + 0x21 = 34.
        const std::uint32_t cid = r.cid + (s.low - r.low);
        // Joined only if the codes touch and the CIDs continue too; either one alone would change
        // what a code maps to.
        if (!runs.empty() && runs.back().high + 1 == s.low &&
            static_cast<std::uint64_t>(runs.back().cid) + runs.back().size() == cid) {
            runs.back().high = s.high;
        } else {
            runs.push_back({s.low, s.high, cid});
        }
    }
    return runs;
}

// Notdef ranges map every code of a range to one CID, so their flattened
// pieces are written as they are.
std::vector<Run> flatten_notdef(const PartitionedRanges& ranges, std::uint8_t length) {
    std::vector<Run> runs;
    const auto list = ranges.ranges(length);
    // The CID is taken without an offset, unlike in flatten, and touching pieces are not joined.
    for (const auto& s : ranges.segments(length)) runs.push_back({s.low, s.high, list[s.range].cid});
    return runs;
}

// The destination is the text of the first code in 16-bit units. Each further code adds one to the
// last unit, and the other units stay the same.
struct BfRun {
    std::uint32_t low;
    std::uint32_t high;
    std::vector<std::uint16_t> destination;
};

// The counterpart of flatten for text destinations. It also cuts off codes whose last unit would
// overflow, so plan_bf can add its offsets without a check.
std::vector<BfRun> flatten_bf(const CMap& map) {
    std::vector<BfRun> runs;
    const auto entries = map.bf_entries.entries();
    for (const auto& s : map.bf_entries.segments()) {
        const BfRange& e = entries[s.range];
        // The code below takes the last unit with back() and compares up to end() - 1, both of
        // which need at least one unit.
        if (e.destination.empty()) fail("empty bf destination");
        // Codes whose offset or last unit would pass 16 bits have no text; they
        // can be left out only where no parent could answer them instead.
        std::uint64_t high = s.high;
        // With a last unit of 0xFFF0 the largest offset is 15, so the range answers for 16 codes
        // at most.
        const std::uint64_t max_offset = std::min<std::uint64_t>(0xFFFF, 0xFFFFu - e.destination.back());
        // Measured from the start of the whole range, not of the segment, because the last unit
        // counts from there.
        if (high - e.low > max_offset) {
            if (map.parent) fail("bf range past 16 bits in a CMap with a parent");
            high = e.low + max_offset;
        }
        // The segment lies wholly past the cut, so nothing of it is left.
        if (s.low > high) continue;
        BfRun run{s.low, static_cast<std::uint32_t>(high), e.destination};
        // Moves the destination on to the segment's first code. The cut above keeps the sum within
        // 16 bits.
        run.destination.back() = static_cast<std::uint16_t>(run.destination.back() + (s.low - e.low));
        if (!runs.empty()) {
            BfRun& prev = runs.back();
            // Units before the last must be equal, since only the last one counts up within a run.
            // The join below also wants the last unit to continue; it adds in 32 bits, so 0xFFFF
            // is not followed by 0.
            const bool same_prefix =
                prev.destination.size() == run.destination.size() &&
                std::equal(prev.destination.begin(), prev.destination.end() - 1, run.destination.begin());
            if (prev.high + 1 == run.low && same_prefix &&
                static_cast<std::uint32_t>(prev.destination.back()) + (prev.high - prev.low + 1) ==
                    run.destination.back()) {
                prev.high = run.high;
                continue;
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Sorts the pieces by how many codes and units they have, as the segment type states both, then
// writes each type's list. The map makes the types come out in ascending order on every run.
void plan_bf(const CMap& map, EntryPlan& plan) {
    // Pieces by list type, each list in ascending code order.
    std::map<std::uint8_t, std::vector<BfRun>> lists;
    for (const BfRun& run : flatten_bf(map)) {
        std::uint64_t low = run.low;
        std::uint32_t shift = 0;
        while (low <= run.high) {
            const std::uint64_t n = std::min<std::uint64_t>(run.high - low + 1, MAX_RANGE_CODES);
            BfRun piece{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low + n - 1), run.destination};
            // Each piece starts `shift` codes into its run, so its last unit starts that much
            // higher: the second piece of a long run is 257 on.
            piece.destination.back() = static_cast<std::uint16_t>(piece.destination.back() + shift);
            const std::size_t units = piece.destination.size();
            // The variable types store the unit count in one byte.
            if (units > 255) fail("bf destination longer than 255 units");
            std::uint8_t type;
            if (n == 1) {
                // One to four units have a type each, reached by adding to BF_SINGLE_1, so those
                // four constants must be consecutive.
                type = units <= 4 ? static_cast<std::uint8_t>(bcmap::BF_SINGLE_1 + units - 1)
                                  : static_cast<std::uint8_t>(bcmap::BF_SINGLE_VARIABLE);
            } else {
                type = units == 1 ? bcmap::BF_RANGE_1 : units == 2 ? bcmap::BF_RANGE_2 : bcmap::BF_RANGE_VARIABLE;
            }
            lists[type].push_back(std::move(piece));
            low += n;
            shift += static_cast<std::uint32_t>(n);
        }
    }
    for (auto& [type, list] : lists) {
        const bool ranges = type == bcmap::BF_RANGE_VARIABLE || type == bcmap::BF_RANGE_1 || type == bcmap::BF_RANGE_2;
        const bool variable = type == bcmap::BF_RANGE_VARIABLE || type == bcmap::BF_SINGLE_VARIABLE;
        // A new segment starts with an absolute code again, as in delta_of.
        for (std::size_t start = 0; start < list.size(); start += MAX_LIST_ENTRIES) {
            ListSegment seg{type, {}, {}, {}};
            const std::size_t end = std::min(list.size(), start + MAX_LIST_ENTRIES);
            for (std::size_t i = start; i < end; ++i) {
                seg.deltas.push_back(i == start ? list[i].low : list[i].low - list[i - 1].high - 1);
                // The same as size minus 2, so these lengths share the one-byte table with the CID
                // ranges.
                if (ranges) seg.lengths.push_back(list[i].high - list[i].low - 1);
                // The other types imply their unit count, so only the variable ones write it
                // before the units.
                if (variable) seg.tail.push_back(static_cast<std::uint8_t>(list[i].destination.size()));
                for (std::uint16_t u : list[i].destination) put_u16(seg.tail, u);
            }
            plan.lists.push_back(std::move(seg));
        }
    }
}

// The named families share one registry; a custom one brings its own.
std::string family_registry(const CidFamily& f) { return f.kind == CidFamily::Kind::Custom ? f.registry : "Adobe"; }

std::string family_ordering(const CidFamily& f) {
    switch (f.kind) {
        case CidFamily::Kind::AdobeJapan1:
            return "Japan1";
        case CidFamily::Kind::AdobeGB1:
            return "GB1";
        case CidFamily::Kind::AdobeCNS1:
            return "CNS1";
        case CidFamily::Kind::AdobeKorea1:
            return "Korea1";
        case CidFamily::Kind::AdobeIdentity:
            return "Identity";
        case CidFamily::Kind::Custom:
            return f.ordering;
    }
    // Reached only by a value that is none of the cases above.
    return {};
}

// Collects what the binary form of one CMap holds, leaving the Huffman coding to encode_entry.
// Metadata that is absent gets no segment. Notdef segments go to the raw part, so they are written
// ahead of the CID lists planned beside them.
EntryPlan plan_entry(const CMap& map) {
    EntryPlan plan;
    const Metadata& meta = map.metadata;
    if (meta.name) plan.raw.push_back({bcmap::CMAP_NAME, {meta.name->begin(), meta.name->end()}});
    if (meta.character_collection) {
        const auto& cc = *meta.character_collection;
        const std::string registry = family_registry(cc.family);
        const std::string ordering = family_ordering(cc.family);
        // Both strings are written with a zero byte as their end, so one inside would cut the
        // string short.
        if (registry.find('\0') != std::string::npos || ordering.find('\0') != std::string::npos) {
            fail("registry or ordering holds a zero byte");
        }
        if (cc.supplement < 0) fail("negative supplement");
        RawSegment seg{bcmap::CID_SYSTEM_INFO, {}};
        seg.payload.insert(seg.payload.end(), registry.begin(), registry.end());
        seg.payload.push_back(0);
        seg.payload.insert(seg.payload.end(), ordering.begin(), ordering.end());
        seg.payload.push_back(0);
        put_u16(seg.payload, static_cast<std::uint32_t>(cc.supplement));
        plan.raw.push_back(std::move(seg));
    }
    if (meta.writing_mode) {
        plan.raw.push_back({bcmap::WRITING_MODE, {static_cast<std::uint8_t>(*meta.writing_mode)}});
    }
    // The count takes one byte, so 600 ranges become segments of 255, 255 and 90.
    for (std::size_t start = 0; start < map.codespace_ranges.size(); start += 255) {
        const std::size_t end = std::min(map.codespace_ranges.size(), start + 255);
        RawSegment seg{bcmap::CODESPACE, {static_cast<std::uint8_t>(end - start)}};
        for (std::size_t i = start; i < end; ++i) {
            const CodespaceRange& r = map.codespace_ranges[i];
            seg.payload.push_back(r.length);
            put_code(seg.payload, r.low, r.length);
            put_code(seg.payload, r.high, r.length);
        }
        plan.raw.push_back(std::move(seg));
    }
    if (map.parent) {
        // Only the parent's name is written, so it must be one that the bundle itself provides.
        const auto& name = map.parent->metadata.name;
        if (!name || CMapName::from_bytes(*name).is_custom()) fail("usecmap parent is not a predefined CMap");
        plan.raw.push_back({bcmap::USECMAP, {name->begin(), name->end()}});
    }
    for (std::uint8_t length = 1; length <= 4; ++length) {
        std::vector<Run> ranges;
        std::vector<Run> singles;
        split_runs(flatten(map.cid_ranges, length), ranges, singles);
        // Types follow the code length: 1 and 2 for one-byte codes, up to 7 and 8 for four-byte
        // codes. Odd means ranges and even means singles, which encode_entry relies on.
        plan_cid_lists(ranges, static_cast<std::uint8_t>(2 * length - 1), true, plan);
        plan_cid_lists(singles, static_cast<std::uint8_t>(2 * length), false, plan);

        const std::vector<Run> notdef = flatten_notdef(map.notdef_ranges, length);
        for (std::size_t start = 0; start < notdef.size(); start += MAX_LIST_ENTRIES) {
            const std::size_t end = std::min(notdef.size(), start + MAX_LIST_ENTRIES);
            // The payload starts with the code length, then the count, then low, high and CID for
            // each piece.
            RawSegment seg{bcmap::NOTDEF, {length}};
            put_u16(seg.payload, static_cast<std::uint32_t>(end - start));
            for (std::size_t i = start; i < end; ++i) {
                put_code(seg.payload, notdef[i].low, length);
                put_code(seg.payload, notdef[i].high, length);
                put_u16(seg.payload, notdef[i].cid);
            }
            plan.raw.push_back(std::move(seg));
        }
    }
    plan_bf(map, plan);
    return plan;
}

// Canonical Huffman code for each symbol, from symbol frequencies.
struct Code {
    // Only the lowest `length` bits count, and the highest of them is written first.
    std::uint64_t bits;
    std::uint8_t length;
};

// A Huffman table whose codes follow from the code lengths and the symbol order alone, so write
// stores no codes. The constructor's sort order and numbering are therefore part of the file
// format.
class Table {
public:
    explicit Table(const std::map<std::uint32_t, std::uint64_t>& frequencies, std::size_t symbol_size)
        : symbol_size_(symbol_size) {
        std::vector<std::pair<std::uint32_t, std::uint8_t>> lengths = code_lengths(frequencies);
        // Shorter codes first, then by symbol. Ties need a fixed rule, because the codes are
        // handed out in this order.
        std::sort(lengths.begin(), lengths.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        order_ = lengths;
        std::uint64_t next = 0;
        std::uint8_t current = 1;
        for (const auto& [symbol, length] : lengths) {
            // Each extra bit of length doubles the next code. Lengths 1, 2, 2 give 0, then 10 and
            // 11.
            while (current < length) {
                next <<= 1;
                ++current;
            }
            codes_[symbol] = Code{next, length};
            ++next;
        }
    }

    // Writes the symbol count, the longest length, how many symbols each length has, and the
    // symbols in code order. An empty table is just a count of 0 and a length of 0.
    void write(std::vector<std::uint8_t>& out) const {
        put_u16(out, static_cast<std::uint32_t>(order_.size()));
        if (order_.empty()) {
            out.push_back(0);
            return;
        }
        // The order is by length, so the last symbol has the longest code.
        const std::uint8_t max_length = order_.back().second;
        out.push_back(max_length);
        for (std::uint8_t k = 1; k <= max_length; ++k) {
            put_u16(out, static_cast<std::uint32_t>(std::count_if(order_.begin(), order_.end(),
                                                                  [k](const auto& e) { return e.second == k; })));
        }
        for (const auto& [symbol, length] : order_) {
            // Deltas need four bytes. Lengths are at most 255, so one byte holds them.
            if (symbol_size_ == 4) {
                put_u32(out, symbol);
            } else {
                out.push_back(static_cast<std::uint8_t>(symbol));
            }
        }
    }

    // Both passes must use the same plans: a symbol that was not counted has no code and stops the
    // build.
    const Code& code(std::uint32_t symbol) const {
        auto it = codes_.find(symbol);
        if (it == codes_.end()) fail(fmt::format("symbol {} missing from its table", symbol));
        return it->second;
    }

    std::size_t size() const { return order_.size(); }
    std::uint8_t max_length() const { return order_.empty() ? 0 : order_.back().second; }

private:
    static std::vector<std::pair<std::uint32_t, std::uint8_t>> code_lengths(
        const std::map<std::uint32_t, std::uint64_t>& frequencies) {
        std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
        if (frequencies.empty()) return out;
        // A lone symbol would be the root at depth 0 and get a code without bits, so it is given
        // one bit.
        if (frequencies.size() == 1) {
            out.emplace_back(frequencies.begin()->first, 1);
            return out;
        }
        // Tree nodes: leaves first, then merged nodes; ties broken by node
        // number so the output is the same on every run.
        struct Node {
            std::uint64_t weight;
            std::size_t left;
            std::size_t right;
        };
        std::vector<Node> nodes;
        std::vector<std::uint32_t> symbols;
        using Item = std::pair<std::uint64_t, std::size_t>;
        // Lightest first, then the lowest node number.
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        for (const auto& [symbol, weight] : frequencies) {
            // The node number is taken before the push, so it equals the node's index. Leaves are
            // added in step with `symbols`, so the same number finds the symbol later.
            queue.emplace(weight, nodes.size());
            nodes.push_back({weight, SIZE_MAX, SIZE_MAX});
            symbols.push_back(symbol);
        }
        // Joins the two lightest nodes until one is left. Weights 5, 2 and 1 first join 1 and 2 to
        // 3, then 3 and 5 to 8, which gives the lengths 1, 2 and 2.
        while (queue.size() > 1) {
            const auto a = queue.top();
            queue.pop();
            const auto b = queue.top();
            queue.pop();
            queue.emplace(a.first + b.first, nodes.size());
            nodes.push_back({a.first + b.first, a.second, b.second});
        }
        // The node made last is the root. The order of the walk does not matter, since the
        // constructor sorts the result.
        std::vector<std::pair<std::size_t, std::size_t>> stack{{nodes.size() - 1, 0}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            if (nodes[node].left == SIZE_MAX) {
                if (depth > bcmap::huffman::MAX_CODE_LENGTH) fail("Huffman code too long");
                out.emplace_back(symbols[node], static_cast<std::uint8_t>(depth));
            } else {
                stack.emplace_back(nodes[node].left, depth + 1);
                stack.emplace_back(nodes[node].right, depth + 1);
            }
        }
        return out;
    }

    std::size_t symbol_size_;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> order_;
    std::map<std::uint32_t, Code> codes_;
};

// Packs codes without gaps, starting at the top bit of each byte. The codes 0, 10 and 11 become
// 01011 and, with the rest of the byte left zero, 0x58.
class BitWriter {
public:
    void put(const Code& code) {
        for (int k = code.length - 1; k >= 0; --k) {
            // A fresh zero byte is added only when a bit needs it, so an empty stream has no
            // bytes.
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if ((code.bits >> k) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bit_ % 8));
            ++bit_;
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

void put_segment(std::vector<std::uint8_t>& out, std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    out.push_back(type);
    // The stored size covers the segment's own header as well as the payload.
    put_u32(out, payload.size() + bcmap::SEGMENT_HEADER_SIZE);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Writes one CMap from its plan. The tables must have been built from counts that include this
// plan, or the lookup of a code fails.
std::vector<std::uint8_t> encode_entry(const EntryPlan& plan, const Table& deltas, const Table& lengths) {
    std::vector<std::uint8_t> body;
    for (const RawSegment& seg : plan.raw) put_segment(body, seg.type, seg.payload);
    for (const ListSegment& seg : plan.lists) {
        std::vector<std::uint8_t> payload;
        put_u16(payload, static_cast<std::uint32_t>(seg.deltas.size()));
        BitWriter stream1;
        for (std::uint32_t d : seg.deltas) stream1.put(deltas.code(d));
        // The byte size goes before the stream, because the bits alone do not show where the
        // padding ends and the next part begins.
        put_u32(payload, stream1.bytes().size());
        payload.insert(payload.end(), stream1.bytes().begin(), stream1.bytes().end());
        // Must agree with the choice made in planning: a range list has a second stream, and a
        // single list goes straight on to its tail.
        const bool ranges = seg.type <= 8 ? seg.type % 2 == 1
                                          : (seg.type == bcmap::BF_RANGE_VARIABLE || seg.type == bcmap::BF_RANGE_1 ||
                                             seg.type == bcmap::BF_RANGE_2);
        if (ranges) {
            BitWriter stream2;
            for (std::uint32_t l : seg.lengths) stream2.put(lengths.code(l));
            put_u32(payload, stream2.bytes().size());
            payload.insert(payload.end(), stream2.bytes().begin(), stream2.bytes().end());
        }
        payload.insert(payload.end(), seg.tail.begin(), seg.tail.end());
        put_segment(body, seg.type, payload);
    }
    std::vector<std::uint8_t> entry{'b', 'c', 'm', 'a', 'p', bcmap::VERSION};
    // The total includes the header, so a reader can step from one entry to the next in the
    // bundle.
    put_u32(entry, body.size() + bcmap::HEADER_SIZE);
    entry.insert(entry.end(), body.begin(), body.end());
    return entry;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(fmt::format("cannot read {}", path.string()));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds a CMap file at the top of the folder or in one of its subfolders.
std::optional<fs::path> find_cmap(const fs::path& root, std::string_view name) {
    if (fs::is_regular_file(root / name)) return root / name;
    // One level of subfolders, sorted, because a directory is listed in no fixed order and the
    // first match wins.
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.is_directory()) dirs.push_back(e.path());
    }
    std::sort(dirs.begin(), dirs.end());
    for (const auto& d : dirs) {
        if (fs::is_regular_file(d / name)) return d / name;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: cmap_bundle_gen <cMap folder> <output file>");
    const fs::path root = argv[1];
    const fs::path output = argv[2];

    // Holds the files read so far. Map nodes do not move on insertion, so pointers and spans into
    // it stay valid while the parser loads further CMaps.
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> sources;
    auto source_of = [&](std::string_view name) -> const std::vector<std::uint8_t>* {
        auto it = sources.find(name);
        if (it != sources.end()) return &it->second;
        auto path = find_cmap(root, name);
        if (!path) return nullptr;
        return &sources.emplace(std::string(name), read_file(*path)).first->second;
    };
    // Lets the parser fetch a CMap that another one builds on. The span points into `sources`,
    // which outlives the parsing.
    const CMapResolver resolver = [&](CMapName name) -> std::optional<std::span<const std::uint8_t>> {
        const auto* bytes = source_of(name.bytes());
        if (bytes == nullptr) return std::nullopt;
        return std::span<const std::uint8_t>(*bytes);
    };

    std::vector<EntryPlan> plans;
    // The order of the names is the order of the entries in the bundle, which carries no index of
    // its own.
    for (std::string_view name : PREDEFINED_CMAP_NAMES) {
        const auto* source = source_of(name);
        if (source == nullptr) fail(fmt::format("no CMap file named {} under {}", name, root.string()));
        auto map = parse::parse_inner(*source, resolver, 0);
        if (!map) fail(fmt::format("CMap {} does not parse", name));
        // Also catches a file that states no name, as an empty optional never equals a string.
        if (map->metadata.name != std::string(name)) fail(fmt::format("CMap file {} names another CMap", name));
        plans.push_back(plan_entry(*map));
    }

    // Counted over all plans before anything is encoded, since the two tables are shared by all
    // entries.
    std::map<std::uint32_t, std::uint64_t> delta_freq;
    std::map<std::uint32_t, std::uint64_t> length_freq;
    for (const EntryPlan& plan : plans) {
        for (const ListSegment& seg : plan.lists) {
            for (std::uint32_t d : seg.deltas) ++delta_freq[d];
            for (std::uint32_t l : seg.lengths) ++length_freq[l];
        }
    }
    const Table deltas(delta_freq, 4);
    const Table lengths(length_freq, 1);

    std::vector<std::uint8_t> tables;
    deltas.write(tables);
    lengths.write(tables);
    std::vector<std::uint8_t> bundle;
    // Layout before compression: the size of the tables, the delta table, the length table, then
    // the entries back to back.
    put_u32(bundle, tables.size());
    bundle.insert(bundle.end(), tables.begin(), tables.end());
    std::size_t smallest = SIZE_MAX;
    std::size_t largest = 0;
    for (const EntryPlan& plan : plans) {
        const auto entry = encode_entry(plan, deltas, lengths);
        smallest = std::min(smallest, entry.size());
        largest = std::max(largest, entry.size());
        bundle.insert(bundle.end(), entry.begin(), entry.end());
    }

    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(bundle.size()));
    // Goes in as the room available and comes back as the bytes used, to which the buffer is then
    // cut.
    std::size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bundle.size(),
                               bundle.data(), &compressed_size, compressed.data())) {
        fail("Brotli compression failed");
    }
    compressed.resize(compressed_size);

    // Written beside the output and renamed after the check, so a failure found there leaves an
    // earlier output as it was. The inner block closes the stream before the rename.
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(compressed.data()), static_cast<std::streamsize>(compressed.size()));
        if (!out) fail(fmt::format("cannot write {}", temporary.string()));
    }
    fs::rename(temporary, output);
    fmt::print(
        "cmap bundle: {} entries ({} to {} bytes), tables {} bytes ({} delta symbols up to {} bits, {} length "
        "symbols up to {} bits), {} bytes, {} compressed\n",
        plans.size(), smallest, largest, tables.size(), deltas.size(), deltas.max_length(), lengths.size(),
        lengths.max_length(), bundle.size(), compressed.size());
    return 0;
}
