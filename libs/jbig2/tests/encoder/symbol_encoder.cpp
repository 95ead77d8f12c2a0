/*
 * Writes the data of JBIG2 symbol dictionary, code table and text region segments from plain
 * bitmaps and placed instances, and draws the region that those instances describe. Integers,
 * symbol IDs and bitmaps go either through one adaptive arithmetic coder with its context arrays
 * or through a bit writer with prefix code tables. The instance coder serves both text regions and
 * aggregate symbols inside a dictionary; the caller passes it the coders, contexts and tables, so
 * adaptation runs on from call to call. At the top, a page is cut into connected components, equal
 * ones share a symbol, and the IDs are renumbered to the dictionary's export order before the text
 * region is coded.
 */
#include "symbol_encoder.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>

namespace jbig2_test {

// ---------------------------------------------------------------- arithmetic integers

namespace {

// The context index for integer coding: the bits so far behind a leading one, so bits 1, 0 go 1,
// 3, 6. After eight bits the index is 0x100 plus the last eight bits, which keeps it below 512.
struct Prev {
    std::uint32_t v = 1;
    void push(unsigned bit) { v = v < 256 ? (v << 1 | bit) : ((((v << 1) | bit) & 0xFF) | 0x100); }
};

}  // namespace

// Codes sign, a run of ones that picks the magnitude range, then the magnitude less the range's
// offset, high bit first. For -25: sign 1, prefix 1 1 0 for the range from 20, then 5 in six bits.
void encode_integer(MqEncoder& enc, std::vector<std::uint8_t>& cx, std::optional<std::int32_t> value) {
    // An empty array is a valid start: the contexts are made on first use. The caller keeps the
    // array, so later integers of the same kind go on with the adapted states.
    if (cx.size() < 512) cx.resize(512, 0);
    Prev prev;
    auto put = [&](unsigned bit) {
        enc.encode(cx[prev.v], bit);
        prev.push(bit);
    };
    // Minus zero is free to carry this meaning because a real zero goes out with sign 0.
    if (!value) {  // OOB: sign 1, first range, value 0
        put(1);
        put(0);
        put(0);
        put(0);
        return;
    }
    // Widened first, so that negating the smallest 32-bit value does not overflow.
    const std::int64_t v = *value;
    const unsigned s = v < 0;
    const std::uint64_t m = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    struct Range {
        unsigned prefix_ones;
        unsigned bits;
        std::uint64_t offset;
    };
    // Each range starts where the one before ends: 4 + 16 = 20, 20 + 64 = 84, 84 + 256 = 340, 340
    // + 4096 = 4436. Changing one offset breaks the chain for all that follow.
    static constexpr Range RANGES[] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
    // The last range takes what the first five leave, so it needs no test of its own.
    const Range* r = &RANGES[5];
    for (const Range& c : RANGES)
        if (c.prefix_ones < 5 && m < c.offset + (std::uint64_t{1} << c.bits)) {
            r = &c;
            break;
        }
    put(s);
    for (unsigned i = 0; i < r->prefix_ones; ++i) put(1);
    // Five ones can mean nothing but the last range, so that prefix has no closing zero.
    if (r->prefix_ones < 5) put(0);
    const std::uint64_t bits = m - r->offset;
    for (unsigned i = r->bits; i-- > 0;) put(static_cast<unsigned>((bits >> i) & 1));
}

// Codes the ID in exactly code_length bits, each under a context made of all the bits before it.
// With length 3, ID 5 (101) uses contexts 1, 3 and 6. The highest index is 2^length - 1, and a
// length of 0 writes nothing.
void encode_symbol_id(MqEncoder& enc, std::vector<std::uint8_t>& cx, std::uint32_t id, std::uint32_t code_length) {
    if (cx.size() < (std::size_t{1} << code_length)) cx.resize(std::size_t{1} << code_length, 0);
    std::uint32_t prev = 1;
    for (std::uint32_t i = code_length; i-- > 0;) {
        const unsigned bit = (id >> i) & 1;
        enc.encode(cx[prev], bit);
        prev = prev << 1 | bit;
    }
}

// The smallest length whose codes can number n symbols: 0 for none or one symbol, 3 for five, 3
// for eight, 4 for nine.
std::uint32_t symbol_code_length(std::size_t n) {
    std::uint32_t len = 0;
    while ((std::size_t{1} << len) < n) ++len;
    return len;
}

// ---------------------------------------------------------------- bits and tables

void BitWriter::bits(std::uint64_t value, unsigned count) {
    // High bit first. used_ counts the bits taken in the last byte, and 0 means that no byte is
    // open, so the next bit appends one.
    for (unsigned i = count; i-- > 0;) {
        if (used_ == 0) out_.push_back(0);
        if ((value >> i) & 1) out_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }
}

// Nothing needs writing: the rest of the open byte is zero already, and the next bit starts a new
// byte. A second call in a row changes nothing.
void BitWriter::align() { used_ = 0; }

void BitWriter::bytes(const std::vector<std::uint8_t>& b) {
    // Whole bytes start on a byte boundary, and used_ stays 0 after them, so bits that follow open
    // a new byte instead of running into the last one inserted.
    align();
    out_.insert(out_.end(), b.begin(), b.end());
}

std::vector<std::uint8_t> BitWriter::finish() {
    align();
    return out_;
}

// Gives each line its prefix code from the code lengths alone, the way a decoder rebuilds them.
// Lengths 1, 2, 3, 3 become 0, 10, 110, 111. Among equal lengths the line order decides, so moving
// a line changes the codes.
EncTable::EncTable(std::vector<Line> lines) : lines_(std::move(lines)) {
    // Canonical codes: by length, then in line order.
    int maxlen = 0;
    for (const Line& l : lines_) maxlen = std::max(maxlen, l.prefix);
    std::vector<std::uint32_t> count(static_cast<std::size_t>(maxlen) + 1, 0),
        first(static_cast<std::size_t>(maxlen) + 1, 0);
    for (const Line& l : lines_) ++count[static_cast<std::size_t>(l.prefix)];
    // Length 0 marks a line without a code. Counting such lines would shift the first code of
    // length 1 and all the longer ones.
    count[0] = 0;
    // The first code of a length is the one after the last shorter code, with a zero appended:
    // with one code of length 1 and one of length 2, length 3 starts at (2 + 1) * 2 = 6, or 110.
    for (int len = 1; len <= maxlen; ++len)
        first[static_cast<std::size_t>(len)] =
            (first[static_cast<std::size_t>(len) - 1] + count[static_cast<std::size_t>(len) - 1]) << 1;
    codes_.resize(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].prefix > 0) codes_[i] = first[static_cast<std::size_t>(lines_[i].prefix)]++;
}

// The standard tables B.1 to B.15. Lines must stay in this order, normal ranges first, then lower,
// upper and out-of-band, because the codes are assigned by position among equal lengths.
EncTable EncTable::standard(int n) {
    using K = Line::Kind;
    auto N = [](int p, int r, std::int32_t low) { return Line{p, r, low, K::Normal}; };
    // For a lower line, low is the greatest value it covers and the offset counts downwards; for
    // an upper line it is the least value and the offset counts upwards. Both offsets take 32
    // bits.
    auto LO = [](int p, std::int32_t low) { return Line{p, 32, low, K::Lower}; };
    auto UP = [](int p, std::int32_t low) { return Line{p, 32, low, K::Upper}; };
    auto OOB = [](int p) { return Line{p, 0, 0, K::Oob}; };
    switch (n) {
        case 1:
            return EncTable({N(1, 4, 0), N(2, 8, 16), N(3, 16, 272), UP(3, 65808)});
        case 2:
            return EncTable({N(1, 0, 0), N(2, 0, 1), N(3, 0, 2), N(4, 3, 3), N(5, 6, 11), UP(6, 75), OOB(6)});
        case 3:
            return EncTable({N(8, 8, -256), N(1, 0, 0), N(2, 0, 1), N(3, 0, 2), N(4, 3, 3), N(5, 6, 11), LO(8, -257),
                             UP(7, 75), OOB(6)});
        case 4:
            return EncTable({N(1, 0, 1), N(2, 0, 2), N(3, 0, 3), N(4, 3, 4), N(5, 6, 12), UP(5, 76)});
        case 5:
            return EncTable(
                {N(7, 8, -255), N(1, 0, 1), N(2, 0, 2), N(3, 0, 3), N(4, 3, 4), N(5, 6, 12), LO(7, -256), UP(6, 76)});
        case 6:
            return EncTable({N(5, 10, -2048), N(4, 9, -1024), N(4, 8, -512), N(4, 7, -256), N(5, 6, -128), N(5, 5, -64),
                             N(4, 5, -32), N(2, 7, 0), N(3, 7, 128), N(3, 8, 256), N(4, 9, 512), N(4, 10, 1024),
                             LO(6, -2049), UP(6, 2048)});
        case 7:
            return EncTable({N(4, 9, -1024), N(3, 8, -512), N(4, 7, -256), N(5, 6, -128), N(5, 5, -64), N(4, 5, -32),
                             N(4, 5, 0), N(5, 5, 32), N(5, 6, 64), N(4, 7, 128), N(3, 8, 256), N(3, 9, 512),
                             N(3, 10, 1024), LO(5, -1025), UP(5, 2048)});
        case 8:
            return EncTable({N(8, 3, -15), N(9, 1, -7), N(8, 1, -5),  N(9, 0, -3),  N(7, 0, -2),  N(4, 0, -1),
                             N(2, 1, 0),   N(5, 0, 2),  N(6, 0, 3),   N(3, 4, 4),   N(6, 1, 20),  N(4, 4, 22),
                             N(4, 5, 38),  N(5, 6, 70), N(5, 7, 134), N(6, 7, 262), N(7, 8, 390), N(6, 10, 646),
                             LO(9, -16),   UP(9, 1670), OOB(2)});
        case 9:
            return EncTable({N(8, 4, -31),   N(9, 2, -15), N(8, 2, -11), N(9, 1, -7),  N(7, 1, -5),  N(4, 1, -3),
                             N(3, 1, -1),    N(3, 1, 1),   N(5, 1, 3),   N(6, 1, 5),   N(3, 5, 7),   N(6, 2, 39),
                             N(4, 5, 43),    N(4, 6, 75),  N(5, 7, 139), N(5, 8, 267), N(6, 8, 523), N(7, 9, 779),
                             N(6, 11, 1291), LO(9, -32),   UP(9, 3339),  OOB(2)});
        case 10:
            return EncTable({N(7, 4, -21), N(8, 0, -5),  N(7, 0, -4),  N(5, 0, -3),  N(2, 2, -2),    N(5, 0, 2),
                             N(6, 0, 3),   N(7, 0, 4),   N(8, 0, 5),   N(2, 6, 6),   N(5, 5, 70),    N(6, 5, 102),
                             N(6, 6, 134), N(6, 7, 198), N(6, 8, 326), N(6, 9, 582), N(6, 10, 1094), N(7, 11, 2118),
                             LO(8, -22),   UP(8, 4166),  OOB(2)});
        case 11:
            return EncTable({N(1, 0, 1), N(2, 1, 2), N(4, 0, 4), N(4, 1, 5), N(5, 1, 7), N(5, 2, 9), N(6, 2, 13),
                             N(7, 2, 17), N(7, 3, 21), N(7, 4, 29), N(7, 5, 45), N(7, 6, 77), UP(7, 141)});
        case 12:
            return EncTable({N(1, 0, 1), N(2, 0, 2), N(3, 1, 3), N(5, 0, 5), N(5, 1, 6), N(6, 1, 8), N(7, 0, 10),
                             N(7, 1, 11), N(7, 2, 13), N(7, 3, 17), N(7, 4, 25), N(8, 5, 41), UP(8, 73)});
        case 13:
            return EncTable({N(1, 0, 1), N(3, 0, 2), N(4, 0, 3), N(5, 0, 4), N(4, 1, 5), N(3, 3, 7), N(6, 1, 15),
                             N(6, 2, 17), N(6, 3, 21), N(6, 4, 29), N(6, 5, 45), N(7, 6, 77), UP(7, 141)});
        case 14:
            return EncTable({N(3, 0, -2), N(3, 0, -1), N(1, 0, 0), N(3, 0, 1), N(3, 0, 2)});
        case 15:
            return EncTable({N(7, 4, -24), N(6, 2, -8), N(5, 1, -4), N(4, 0, -2), N(3, 0, -1), N(1, 0, 0), N(3, 0, 1),
                             N(4, 0, 2), N(5, 1, 3), N(6, 2, 5), N(7, 4, 9), LO(7, -25), UP(7, 25)});
        default:
            throw std::logic_error("no such standard table");
    }
}

// Writes the code of the line that covers the value, then the offset within that line. In table 1
// the value 20 falls in the line from 16, so 10 goes out, then 4 in eight bits. No value means the
// out-of-band line.
void EncTable::put(BitWriter& w, std::optional<std::int64_t> value) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        // A line without a code cannot be written, even when its range holds the value.
        if (l.prefix == 0) continue;
        if (!value) {
            if (l.kind != Line::Oob) continue;
            w.bits(codes_[i], static_cast<unsigned>(l.prefix));
            return;
        }
        const std::int64_t v = *value;
        std::uint64_t offset;
        if (l.kind == Line::Normal && v >= l.low && v < std::int64_t{l.low} + (std::int64_t{1} << l.range)) {
            offset = static_cast<std::uint64_t>(v - l.low);
        } else if (l.kind == Line::Lower && v <= l.low) {
            // Counts down from the top of the range: in table 3, -260 is offset 3 from -257.
            offset = static_cast<std::uint64_t>(l.low - v);
        } else if (l.kind == Line::Upper && v >= l.low) {
            offset = static_cast<std::uint64_t>(v - l.low);
        } else {
            continue;
        }
        w.bits(codes_[i], static_cast<unsigned>(l.prefix));
        w.bits(offset, static_cast<unsigned>(l.range));
        return;
    }
    // Also reached when out-of-band is asked of a table that has no such line.
    throw std::logic_error("value outside the table");
}

// Lays the table out as a segment: a flags byte, the two bounds, then the line lengths as packed
// bit fields. The field widths htps and htrs come first because a decoder needs them to read the
// lines.
std::vector<std::uint8_t> CodeTable::segment_data() const {
    std::vector<std::uint8_t> d;
    // Bit 0 is the out-of-band flag, the two field widths follow less one, from bits 1 and 4. With
    // out-of-band, htps 4 and htrs 5 this is 1 + 6 + 64 = 0x47.
    d.push_back(static_cast<std::uint8_t>((oob ? 1 : 0) | (htps - 1) << 1 | (htrs - 1) << 4));
    for (auto b : u32(static_cast<std::uint32_t>(low))) d.push_back(b);
    for (auto b : u32(static_cast<std::uint32_t>(high))) d.push_back(b);
    BitWriter w;
    for (auto [p, r] : normal) {
        w.bits(static_cast<std::uint64_t>(p), static_cast<unsigned>(htps));
        w.bits(static_cast<std::uint64_t>(r), static_cast<unsigned>(htrs));
    }
    // The closing lines carry prefix lengths but no range lengths, since those are fixed: 32 bits
    // for lower and upper, none for out-of-band.
    w.bits(static_cast<std::uint64_t>(lower_prefix), static_cast<unsigned>(htps));
    w.bits(static_cast<std::uint64_t>(upper_prefix), static_cast<unsigned>(htps));
    if (oob) w.bits(static_cast<std::uint64_t>(oob_prefix), static_cast<unsigned>(htps));
    const auto bits = w.finish();
    d.insert(d.end(), bits.begin(), bits.end());
    // jbig2dec refuses a table whose last field ends in the last byte of
    // the segment ("segment too short"); one spare byte, which decoders
    // ignore, lets it read these segments too.
    d.push_back(0);
    return d;
}

// Builds the coder's table for the same lines that segment_data writes, in the same order, so that
// both sides derive equal codes. Low -2 with range lengths 1 and 2 gives lines from -2 and 0, an
// upper line from 4 and a lower line from -3.
EncTable CodeTable::table() const {
    std::vector<Line> lines;
    std::int64_t current = low;
    for (auto [p, r] : normal) {
        lines.push_back({p, r, static_cast<std::int32_t>(current), Line::Normal});
        // A normal line stores no start of its own; it begins where the sizes of the lines before
        // it add up to.
        current += std::int64_t{1} << r;
    }
    lines.push_back({lower_prefix, 32, low - 1, Line::Lower});
    lines.push_back({upper_prefix, 32, static_cast<std::int32_t>(current), Line::Upper});
    if (oob) lines.push_back({oob_prefix, 0, 0, Line::Oob});
    return EncTable(std::move(lines));
}

// ---------------------------------------------------------------- dictionaries

namespace {

// One signed byte for x, then one for y: (3, -1) becomes 03 FF. Coordinates have to fit in -128 to
// 127, as the cast keeps the low eight bits.
void put_at(std::vector<std::uint8_t>& d, const std::vector<At>& at) {
    for (const At& a : at) {
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.x)));
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.y)));
    }
}

// Run lengths of the export flags, starting with a run of "not exported".
std::vector<std::uint32_t> export_runs(const std::vector<bool>& mask) {
    // Runs alternate between the two states, so a mask that starts with an exported symbol needs
    // an empty first run: 1, 1, 0 gives 0, 2, 1.
    std::vector<std::uint32_t> runs;
    bool current = false;
    std::size_t i = 0;
    while (i < mask.size()) {
        std::size_t j = i;
        while (j < mask.size() && mask[j] == current) ++j;
        // Only the first run can be empty. After it each run starts at an entry that differs from
        // the last run, so the loop moves on.
        runs.push_back(static_cast<std::uint32_t>(j - i));
        i = j;
        current = !current;
    }
    return runs;
}

}  // namespace

// Sorts the symbols, writes the header, then codes them height class by height class and ends with
// the export runs. The result's order maps a decoding position to the caller's index, and exported
// lists what a referring segment sees, inputs numbered before the new symbols. refagg_coding is
// looked up by the caller's index, but instance IDs count in decoding order.
EncodedDictionary encode_dictionary(const std::vector<Pixels>& symbols, const DictionaryOptions& o) {
    EncodedDictionary out;
    out.order.resize(symbols.size());
    std::iota(out.order.begin(), out.order.end(), std::size_t{0});
    // Equal heights must stand together to form classes, and ascending sizes keep the height and
    // width differences from going negative. The stable sort leaves symbols of equal size in the
    // caller's order.
    std::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) {
        if (symbols[a].height != symbols[b].height) return symbols[a].height < symbols[b].height;
        return symbols[a].width < symbols[b].width;
    });
    // The mask covers the input symbols first, then the new ones in decoding order, not in the
    // caller's order. Left empty, it exports the new symbols and none of the inputs.
    std::vector<bool> mask = o.exported;
    if (mask.empty()) {
        mask.assign(o.num_input + symbols.size(), false);
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(o.num_input), mask.end(), true);
    }
    // Turns decoding positions back into the caller's numbering. With two inputs and order 1, 0,
    // position 2 is the first new symbol decoded, so it becomes 2 + 1 = 3.
    for (std::size_t k = 0; k < mask.size(); ++k)
        if (mask[k]) out.exported.push_back(k < o.num_input ? k : o.num_input + out.order[k - o.num_input]);
    const std::vector<At> at = o.at.empty() ? nominal_at(o.template_) : o.at;

    std::vector<std::uint8_t>& d = out.data;
    // The table selections sit at bits 2, 4 and 6 and count only with Huffman coding. The context
    // flags are bits 8 and 9, the template starts at bit 10, the refinement template is bit 12 and
    // the reserved bits fill the top three.
    const unsigned flags = (o.huffman ? 1 : 0) | (o.refagg ? 2 : 0) |
                           (o.huffman ? (o.dh << 2 | o.dw << 4 | o.bmsize << 6) : 0) | (o.contexts_in ? 1 << 8 : 0) |
                           (o.contexts_out ? 1 << 9 : 0) | o.template_ << 10 | (o.refinement_template ? 1 << 12 : 0) |
                           (o.reserved_bits & 7) << 13;
    d.push_back(static_cast<std::uint8_t>(flags >> 8));
    d.push_back(static_cast<std::uint8_t>(flags));
    // Huffman dictionaries store collective bitmaps as MMR or raw rows, which use no template and
    // so no adaptive pixels.
    if (!o.huffman) put_at(d, at);
    // Of the two refinement templates, only template 0 has adaptive pixels to send.
    if (o.refagg && !o.refinement_template) put_at(d, o.refinement_at);
    for (auto b : u32(static_cast<std::uint32_t>(out.exported.size()))) d.push_back(b);
    for (auto b : u32(static_cast<std::uint32_t>(symbols.size()))) d.push_back(b);

    // Height classes over the decoding order.
    std::vector<std::pair<std::size_t, std::size_t>> classes;  // [begin, end) in order
    // Cuts the sorted order into classes of one height, each coded as a height difference and a
    // list of widths.
    for (std::size_t i = 0; i < out.order.size();) {
        std::size_t j = i;
        // A collective bitmap is at most 65535 wide: a wider class goes on
        // as another class of the same height (HCDH 0, which B.4 cannot code).
        std::uint64_t total = 0;
        // The test j == i lets a class take its first symbol whatever its width, so the outer loop
        // advances. With Huffman coding, widths 40000 and 30000 of one height give two classes, as
        // 70000 is too wide.
        while (j < out.order.size() && symbols[out.order[j]].height == symbols[out.order[i]].height &&
               (!o.huffman || j == i || total + symbols[out.order[j]].width <= 65535))
            total += symbols[out.order[j++]].width;
        classes.push_back({i, j});
        i = j;
    }
    const auto runs = export_runs(mask);

    // Refinement and aggregate coding: the known symbols grow as new ones
    // are coded; the refinement contexts carry over from symbol to symbol.
    std::vector<Pixels> known = o.inputs;
    // Counts all the new symbols from the start, not just those known so far, so the ID length
    // stays the same through the whole dictionary.
    const std::uint32_t refagg_code_length = symbol_code_length(o.inputs.size() + symbols.size());
    std::vector<std::uint8_t> rcx(8192, 0);
    TextOptions aggregate;
    aggregate.huffman = o.huffman;
    aggregate.refine = true;
    // Corner 1 is the top left, so an instance's position is coded as it stands, without adding
    // the symbol's size.
    aggregate.ref_corner = 1;
    aggregate.refinement_template = o.refinement_template;
    aggregate.refinement_at = o.refinement_at;
    aggregate.selections[3] = aggregate.selections[4] = aggregate.selections[5] = aggregate.selections[6] = 1;
    // encode_instances binds references to both the arithmetic coder and the bit writer before it
    // looks at the mode, so the one that gets no output must exist as well.
    BitWriter unused_writer;
    TextCoder arith_text;
    arith_text.hw = &unused_writer;
    arith_text.rcx = &rcx;
    arith_text.code_length = refagg_code_length;
    const Pixels nothing;
    // An ID past the known symbols gives an empty bitmap instead of an exception, so a stream with
    // such a reference can still be written. The result may point into known and must not be kept
    // across a push_back.
    auto reference = [&](std::uint32_t id) -> const Pixels& { return id < known.size() ? known[id] : nothing; };

    if (!o.huffman) {
        // One coder runs through the whole dictionary, export runs included, and is finished once.
        // Each kind of integer has its own contexts, which last as long as the coder does.
        MqEncoder enc;
        std::vector<std::uint8_t> iadh, iadw, iaex, iaai;
        arith_text.enc = &enc;
        // Worked on as a copy, so the contexts handed in by the caller are not changed by coding
        // here.
        std::vector<std::uint8_t> cx = o.contexts_in ? *o.contexts_in : std::vector<std::uint8_t>(65536, 0);
        std::int64_t height = 0;
        for (auto [b, e] : classes) {
            const std::int64_t h = symbols[out.order[b]].height;
            encode_integer(enc, iadh, static_cast<std::int32_t>(h - height));
            height = h;
            // Widths are differences from the previous symbol of the class, and each class starts
            // again from 0.
            std::int64_t width = 0;
            for (std::size_t i = b; i < e; ++i) {
                const Pixels& s = symbols[out.order[i]];
                encode_integer(enc, iadw, static_cast<std::int32_t>(s.width - width));
                width = s.width;
                if (o.refagg) {
                    const std::vector<Instance>& ins = o.refagg_coding.at(out.order[i]);
                    encode_integer(enc, iaai, static_cast<std::int32_t>(ins.size()));
                    // A single instance has a short form: ID and offsets, then the refinement,
                    // with no strip or position. The ID and offset contexts are those of
                    // arith_text, so they adapt together with the longer form used for other
                    // counts.
                    if (ins.size() == 1) {
                        encode_symbol_id(enc, arith_text.cx.iaid, ins[0].id, refagg_code_length);
                        encode_integer(enc, arith_text.cx.iardx, ins[0].dx);
                        encode_integer(enc, arith_text.cx.iardy, ins[0].dy);
                        encode_refinement_into(enc, rcx, s, reference(ins[0].id), ins[0].dx, ins[0].dy,
                                               o.refinement_template, false, o.refinement_at);
                    } else {
                        // The symbol itself stands after the known ones, so
                        // crafted streams can name it (the decoder refuses).
                        known.push_back(s);
                        encode_instances(arith_text, known, ins, aggregate);
                        // Taken off again, because the symbol gets its lasting place just below,
                        // after the coding, on both paths.
                        known.pop_back();
                    }
                    known.push_back(s);
                } else {
                    encode_generic_into(enc, cx, s, o.template_, false, at);
                }
            }
            // A class does not announce its number of symbols; the out-of-band width is what ends
            // it.
            encode_integer(enc, iadw, std::nullopt);
        }
        for (std::uint32_t r : runs) encode_integer(enc, iaex, static_cast<std::int32_t>(r));
        const auto coded = enc.finish();
        d.insert(d.end(), coded.begin(), coded.end());
        // Copied after the last symbol, so a dictionary that takes them over starts from the final
        // states.
        if (o.contexts_out) *o.contexts_out = cx;
        return out;
    }

    // Custom tables are taken from the list in the order of the calls below: height, width, then
    // bitmap size. Swapping the calls would hand out the wrong tables; a list that is too short
    // throws.
    std::size_t next_custom = 0;
    auto choose = [&](int selection, int standard0, int standard1, int custom_value) {
        if (selection == custom_value) return o.custom.at(next_custom++).table();
        return EncTable::standard(selection == 0 ? standard0 : standard1);
    };
    const EncTable dh = choose(o.dh, 4, 5, 3);
    const EncTable dw = choose(o.dw, 2, 3, 3);
    // This selection is a single bit, so 1 already means a custom table, where the two above use
    // 3.
    const EncTable bmsize = choose(o.bmsize, 1, 1, 1);
    const EncTable b1 = EncTable::standard(1);
    const EncTable b15 = EncTable::standard(15);
    BitWriter w;
    MqEncoder unused_coder;
    TextCoder huff_text;
    huff_text.enc = &unused_coder;
    huff_text.rcx = &rcx;
    huff_text.hw = &w;
    huff_text.code_length = refagg_code_length;
    {
        // Slots as encode_instances reads them: first S, S difference, T difference, the four
        // refinement values, then the refinement data size.
        const int standard[8] = {6, 8, 11, 15, 15, 15, 15, 1};
        for (int i = 0; i < 8; ++i) huff_text.tables[i] = EncTable::standard(standard[i]);
        std::vector<Line> id_lines;
        // With one length above zero for all lines, the canonical code of symbol k is k itself, so
        // the table writes the plain number.
        for (std::size_t k = 0; k < o.inputs.size() + symbols.size(); ++k)
            id_lines.push_back({static_cast<int>(refagg_code_length), 0, static_cast<std::int32_t>(k), Line::Normal});
        huff_text.id_table = EncTable(id_lines);
    }
    std::int64_t height = 0;
    for (auto [b, e] : classes) {
        const std::uint32_t h = symbols[out.order[b]].height;
        dh.put(w, std::int64_t{h} - height);
        height = h;
        std::int64_t width = 0;
        std::uint32_t total = 0;
        for (std::size_t i = b; i < e; ++i) {
            const Pixels& s = symbols[out.order[i]];
            dw.put(w, std::int64_t{s.width} - width);
            width = s.width;
            total += s.width;
            if (!o.refagg) continue;
            const std::vector<Instance>& ins = o.refagg_coding.at(out.order[i]);
            b1.put(w, static_cast<std::int64_t>(ins.size()));
            if (ins.size() == 1) {
                // At least one bit goes out, even when the dictionary and its inputs hold a single
                // symbol and the computed length is 0.
                w.bits(ins[0].id, std::max<std::uint32_t>(1, refagg_code_length));
                b15.put(w, ins[0].dx);
                b15.put(w, ins[0].dy);
                // Each refinement bitmap is a separate run of whole bytes here, so it gets its own
                // coder. The contexts in rcx still carry over from symbol to symbol.
                MqEncoder fresh;
                encode_refinement_into(fresh, rcx, s, reference(ins[0].id), ins[0].dx, ins[0].dy, o.refinement_template,
                                       false, o.refinement_at);
                const auto bytes = fresh.finish();
                // The size stands before the data, so the bitmap has to be finished before
                // anything of it goes to the writer.
                b1.put(w, static_cast<std::int64_t>(bytes.size()));
                w.bytes(bytes);
            } else {
                known.push_back(s);
                encode_instances(huff_text, known, ins, aggregate);
                known.pop_back();
            }
            known.push_back(s);
        }
        dw.put(w, std::nullopt);
        // With refinement or aggregate coding, the symbols have been written one by one already,
        // so the class has no collective bitmap.
        if (o.refagg) continue;
        // The symbols of the class side by side in coding order; the widths sent above are what
        // lets a decoder cut them apart again.
        Pixels collective(total, h);
        std::uint32_t x0 = 0;
        for (std::size_t i = b; i < e; ++i) {
            const Pixels& s = symbols[out.order[i]];
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < s.width; ++x) collective.set(x0 + x, y, s.at(x, y));
            x0 += s.width;
        }
        if (o.mmr && total > 0) {
            const auto bytes = encode_mmr(collective, true);
            bmsize.put(w, static_cast<std::int64_t>(bytes.size()));
            w.bytes(bytes);
        } else {
            // Size 0 says that raw rows follow, each padded to a whole byte: 10 pixels by 3 rows
            // take 6 bytes. A class of total width 0 also comes here and writes no rows.
            bmsize.put(w, 0);
            w.align();
            for (std::uint32_t y = 0; y < h && total > 0; ++y) {
                for (std::uint32_t x = 0; x < total; ++x) w.bits(collective.at(x, y), 1);
                w.align();
            }
        }
    }
    for (std::uint32_t r : runs) b1.put(w, r);
    const auto coded = w.finish();
    d.insert(d.end(), coded.begin(), coded.end());
    return out;
}

// ---------------------------------------------------------------- text regions

namespace {

// An instance in the coder's terms: t is the reference corner's coordinate across the strips,
// curs_pre the cursor position coded for the symbol, and curs_end where the cursor stands after
// it. The instance is pointed to, not copied, so the list must outlive this.
struct Placed {
    const Instance* instance;
    std::int64_t t, curs_pre, curs_end;
    std::uint32_t wi, hi;
};

// Converts a top left position to the chosen reference corner. Bit 0 of the corner means top and
// values from 2 mean right.
Placed place(const Instance& in, const Pixels& bitmap, const TextOptions& o) {
    Placed p{&in, 0, 0, 0, bitmap.width, bitmap.height};
    const std::int64_t wi = bitmap.width, hi = bitmap.height;
    const int rc = o.ref_corner;
    std::int64_t used;
    if (!o.transposed) {
        used = rc >= 2 ? in.x + wi - 1 : in.x;
        p.t = (rc & 1) ? in.y : in.y + hi - 1;
    } else {
        used = (rc & 1) ? in.y : in.y + hi - 1;
        p.t = rc >= 2 ? in.x + wi - 1 : in.x;
    }
    const std::int64_t along = o.transposed ? hi : wi;
    // When the corner lies at the symbol's far end, the cursor advances before the symbol is drawn
    // instead of after. For x 10 and width 5, corner 3 gives used 14, curs_pre 10 and curs_end 14;
    // corner 1 ends with the same pair.
    const bool before = o.transposed ? (rc == 0 || rc == 2) : rc >= 2;
    p.curs_pre = before ? used - (along - 1) : used;
    p.curs_end = before ? used : used + along - 1;
    return p;
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 over 4 is -1, not 0.
// Without this, rows just above the region would share strip 0 with the rows below them. b must be
// positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The run-coded code lengths of a symbol ID table, then the table itself.
EncTable write_symbol_id_table(BitWriter& w, const std::vector<int>& lengths) {
    // Run codes 0 to 31 get 6-bit codes, 32 to 34 4-bit ones.
    std::vector<Line> run_lines;
    for (int i = 0; i < 35; ++i) run_lines.push_back({i < 32 ? 6 : 4, 0, i, Line::Normal});
    // A decoder reads these 35 lengths first and builds the run codes from them, so they are sent
    // as plain 4-bit numbers.
    for (const Line& l : run_lines) w.bits(static_cast<std::uint64_t>(l.prefix), 4);
    const EncTable runs(run_lines);
    for (std::size_t i = 0; i < lengths.size();) {
        const int len = lengths[i];
        std::size_t j = i;
        while (j < lengths.size() && lengths[j] == len) ++j;
        std::size_t n = j - i;
        // Long runs of unused symbols have their own codes: 33 for 3 to 10 zeros, 34 for 11 to
        // 138. 150 zeros go as 34 with 127, then 34 with 1; of 140, the two left after 138 are
        // written singly.
        if (len == 0 && n >= 3) {
            while (n >= 3) {
                if (n >= 11) {
                    const std::size_t k = std::min<std::size_t>(n, 138);
                    runs.put(w, 34);
                    w.bits(k - 11, 7);
                    n -= k;
                } else {
                    runs.put(w, 33);
                    w.bits(n - 3, 3);
                    n = 0;
                }
            }
            for (; n > 0; --n) runs.put(w, 0);
        } else {
            // Code 32 repeats the previous length 3 to 6 times, so the length itself goes first.
            // Nine symbols of length 4 become 4, then 32 with 3 for six more, then 4 and 4. One or
            // two zeros also take this path.
            runs.put(w, len);
            --n;
            while (n >= 3) {
                const std::size_t k = std::min<std::size_t>(n, 6);
                runs.put(w, 32);
                w.bits(k - 3, 2);
                n -= k;
            }
            for (; n > 0; --n) runs.put(w, len);
        }
        i = j;
    }
    w.align();
    std::vector<Line> id_lines;
    // A symbol of length 0 keeps its line but gets no code, so an instance that names it makes put
    // throw.
    for (std::size_t i = 0; i < lengths.size(); ++i)
        id_lines.push_back({lengths[i], 0, static_cast<std::int32_t>(i), Line::Normal});
    return EncTable(id_lines);
}

}  // namespace

// Codes the instances strip by strip: the strip's distance from the last, then for each symbol its
// S position, its T within the strip, its ID and any refinement. It finishes neither coder; the
// caller does, which lets a dictionary place several such lists in one stream.
void encode_instances(TextCoder& c, const std::vector<Pixels>& symbols, const std::vector<Instance>& instances,
                      const TextOptions& o) {
    MqEncoder& enc = *c.enc;
    BitWriter& hw = *c.hw;
    // The names bind to the members of cx by position, so they must follow the order in which
    // those are declared.
    auto& [iadt, iafs, iads, iait, iaid, iari, iardw, iardh, iardx, iardy] = c.cx;
    std::vector<std::uint8_t>& rcx = *c.rcx;
    const std::uint32_t code_length = c.code_length;
    const EncTable* tables = c.tables;
    const EncTable& id_table = c.id_table;
    const std::uint32_t strips = 1u << o.log_strips;
    std::vector<Placed> placed;
    // A refined instance is placed by the size of its refined bitmap, as that is what gets drawn
    // and what moves the cursor. An ID outside symbols throws.
    for (const Instance& in : instances) placed.push_back(place(in, in.refined ? *in.refined : symbols.at(in.id), o));
    // Sorts by strip alone. Inside a strip the caller's order stays, so S differences can be
    // negative.
    std::stable_sort(placed.begin(), placed.end(),
                     [&](const Placed& a, const Placed& b) { return floor_div(a.t, strips) < floor_div(b.t, strips); });
    auto value = [&](std::vector<std::uint8_t>& cx, int table, std::optional<std::int64_t> v) {
        if (o.huffman) {
            tables[table].put(hw, v);
        } else {
            encode_integer(enc, cx, v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt);
        }
    };

    std::int64_t first_strip = placed.empty() ? 0 : floor_div(placed.front().t, strips) * strips;
    // The starting position is sent as a negated count of strips, chosen so that the first strip's
    // own difference is at least 1, the least value that tables 11 to 13 code. With strips of 4, a
    // first strip at 8 gives 1 and then 3; one at -8 gives 3 and then 1.
    const std::int64_t dt0 = std::max<std::int64_t>(1, 1 - floor_div(first_strip, strips));
    value(iadt, 2, dt0);
    std::int64_t stript = -dt0 * strips, firsts = 0;
    for (std::size_t i = 0; i < placed.size();) {
        const std::int64_t strip = floor_div(placed[i].t, strips) * strips;
        value(iadt, 2, (strip - stript) / strips);
        stript = strip;
        std::int64_t curs = 0;
        std::size_t j = i;
        for (; j < placed.size() && floor_div(placed[j].t, strips) * strips == strip; ++j) {
            const Placed& p = placed[j];
            if (j == i) {
                // The first symbol of a strip is measured from the first symbol of the strip
                // before, not from where that strip ended.
                value(iafs, 0, p.curs_pre - firsts);
                firsts = p.curs_pre;
            } else {
                // Later symbols are measured from the end of the one before, less the offset that
                // a decoder adds back: from 14 to 17 with offset 1 codes 2.
                value(iads, 1, p.curs_pre - curs - o.ds_offset);
            }
            curs = p.curs_end;
            // Between 0 and strips - 1, since the strip was found by rounding down; it therefore
            // fits in log_strips bits.
            const std::int64_t curt = p.t - strip;
            if (o.huffman) {
                hw.bits(static_cast<std::uint64_t>(curt), static_cast<unsigned>(o.log_strips));
                id_table.put(hw, p.instance->id);
            } else {
                // With strips one row high the value can only be 0, and nothing is coded for it.
                if (o.log_strips) encode_integer(enc, iait, static_cast<std::int32_t>(curt));
                encode_symbol_id(enc, iaid, p.instance->id, code_length);
            }
            if (o.refine) {
                const bool r = p.instance->refined.has_value();
                if (o.huffman)
                    hw.bits(r, 1);
                else
                    encode_integer(enc, iari, r ? 1 : 0);
                if (r) {
                    const Pixels& ref = symbols.at(p.instance->id);
                    const Pixels& ib = *p.instance->refined;
                    const std::int64_t rdw = std::int64_t{ib.width} - ref.width;
                    const std::int64_t rdh = std::int64_t{ib.height} - ref.height;
                    value(iardw, 3, rdw);
                    value(iardh, 4, rdh);
                    // A decoder adds half the size difference, rounded down, to the offset it
                    // reads, so that half is taken off here. For a width difference of -3 the half
                    // is -2, and a dx of 0 is coded as 2.
                    value(iardx, 5, p.instance->dx - (rdw >> 1));
                    value(iardy, 6, p.instance->dy - (rdh >> 1));
                    if (o.huffman) {
                        // Coded to whole bytes first, because its size goes ahead of it through
                        // table 7.
                        const auto bytes = encode_refinement(ib, ref, p.instance->dx, p.instance->dy,
                                                             o.refinement_template, false, o.refinement_at);
                        tables[7].put(hw, static_cast<std::int64_t>(bytes.size()));
                        hw.bytes(bytes);
                    } else {
                        encode_refinement_into(enc, rcx, ib, ref, p.instance->dx, p.instance->dy, o.refinement_template,
                                               false, o.refinement_at);
                    }
                }
            }
        }
        // Ends the strip. An empty instance list gets no strip at all, just the starting value
        // above.
        value(iads, 1, std::nullopt);
        i = j;
    }
}

// Puts together region information, flags, adaptive pixels, the instance count, with Huffman
// coding the symbol ID table, and last the coded instances. The IDs index symbols, which must be
// in the order the referred dictionaries export them.
std::vector<std::uint8_t> text_region_data(std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                                           unsigned op, const std::vector<Pixels>& symbols,
                                           const std::vector<Instance>& instances, const TextOptions& o) {
    std::vector<std::uint8_t> d = region_info(width, height, x, y, op);
    // The S offset is a 5-bit two's complement field from bit 10, so -1 is stored as 0x1F.
    const unsigned flags = (o.huffman ? 1 : 0) | (o.refine ? 2 : 0) | o.log_strips << 2 | o.ref_corner << 4 |
                           (o.transposed ? 1 << 6 : 0) | o.combop << 7 | (o.default_pixel ? 1 << 9 : 0) |
                           (static_cast<unsigned>(o.ds_offset) & 0x1F) << 10 | (o.refinement_template ? 1u << 15 : 0);
    d.push_back(static_cast<std::uint8_t>(flags >> 8));
    d.push_back(static_cast<std::uint8_t>(flags));
    if (o.huffman) {
        unsigned hf = 0;
        // Seven selections of two bits each, then the size table's single bit at position 14.
        for (int i = 0; i < 7; ++i) hf |= static_cast<unsigned>(o.selections[i]) << (2 * i);
        hf |= static_cast<unsigned>(o.selections[7]) << 14;
        d.push_back(static_cast<std::uint8_t>(hf >> 8));
        d.push_back(static_cast<std::uint8_t>(hf));
    }
    if (o.refine && !o.refinement_template) put_at(d, o.refinement_at);
    // The count in the header can be set apart from the instances really coded, for streams where
    // the two disagree.
    for (auto b : u32(o.declared_instances.value_or(static_cast<std::uint32_t>(instances.size())))) d.push_back(b);

    BitWriter w;
    TextCoder coder;
    EncTable& id_table = coder.id_table;
    std::size_t next_custom = 0;
    EncTable* tables = coder.tables;
    if (o.huffman) {
        // Without given lengths all symbols get the same one: 3 bits for five symbols. A lone
        // symbol gets 1 bit rather than 0, since 0 would leave it without a code.
        std::vector<int> lengths = o.code_lengths;
        if (lengths.empty())
            lengths.assign(symbols.size(),
                           static_cast<int>(std::max<std::uint32_t>(1, symbol_code_length(symbols.size()))));
        id_table = write_symbol_id_table(w, lengths);
        // One row for each table slot, one column for each selection; 0 marks a selection that
        // names no standard table.
        static constexpr int STANDARD[8][3] = {{6, 7, 0},   {8, 9, 10},  {11, 12, 13}, {14, 15, 0},
                                               {14, 15, 0}, {14, 15, 0}, {14, 15, 0},  {1, 0, 0}};
        for (int i = 0; i < 8; ++i) {
            // The last slot has a one-bit selection, so there 1 means custom instead of 3. Custom
            // tables are used up in slot order.
            const bool custom = i == 7 ? o.selections[i] == 1 : o.selections[i] == 3;
            // Selections that no table answers (for crafted streams) code with B.1.
            const int standard = STANDARD[i][std::min(o.selections[i], 2)];
            tables[i] = custom ? o.custom.at(next_custom++).table() : EncTable::standard(standard ? standard : 1);
        }
    }
    // Holds the symbol ID table, which ends on a byte boundary, so the instance data can come from
    // a separate writer. It is empty with arithmetic coding.
    const auto header_tail = w.finish();
    d.insert(d.end(), header_tail.begin(), header_tail.end());

    MqEncoder enc;
    BitWriter hw;
    std::vector<std::uint8_t> rcx(8192, 0);
    coder.enc = &enc;
    coder.hw = &hw;
    coder.rcx = &rcx;
    coder.code_length = symbol_code_length(symbols.size());
    encode_instances(coder, symbols, instances, o);
    const auto coded = o.huffman ? hw.finish() : enc.finish();
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// Draws an aggregate symbol by the text region rules, with instance positions counted from the new
// symbol's top left corner.
Pixels render_aggregate(std::uint32_t width, std::uint32_t height, const std::vector<Pixels>& known,
                        const std::vector<Instance>& instances) {
    TextOptions t;
    t.ref_corner = 1;
    return render_text_region(width, height, known, instances, t);
}

// Draws straight from the top left positions, without strips or corners, so it gives a result
// independent of the coding path. For each of the four operators the drawing order does not
// matter, so the instances need no sorting here.
Pixels render_text_region(std::uint32_t width, std::uint32_t height, const std::vector<Pixels>& symbols,
                          const std::vector<Instance>& instances, const TextOptions& o) {
    Pixels region(width, height);
    std::fill(region.p.begin(), region.p.end(), static_cast<std::uint8_t>(o.default_pixel ? 1 : 0));
    for (const Instance& in : instances) {
        const Pixels& b = in.refined ? *in.refined : symbols.at(in.id);
        for (std::uint32_t j = 0; j < b.height; ++j)
            for (std::uint32_t i = 0; i < b.width; ++i) {
                const std::int64_t px = std::int64_t{in.x} + i, py = std::int64_t{in.y} + j;
                // Parts of a symbol outside the region are cut off, negative positions included;
                // 64-bit sums keep the test from wrapping.
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const unsigned s = b.at(i, j), t = region.at(px, py);
                const unsigned v = o.combop == 0   ? (s | t)
                                   : o.combop == 1 ? (s & t)
                                   : o.combop == 2 ? (s ^ t)
                                                   : 1 - (s ^ t);
                region.set(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), v);
            }
    }
    return region;
}

}  // namespace jbig2_test

namespace jbig2_test {

// Scans the page row by row, fills each new black component to find its box, and keeps one symbol
// for each distinct bitmap. Symbols and instances come out in the order in which the scan meets
// them.
Classified classify(const Pixels& page) {
    Classified out;
    const std::uint32_t w = page.width, h = page.height;
    std::vector<std::uint8_t> seen(std::size_t{w} * h, 0);
    std::map<std::vector<std::uint8_t>, std::uint32_t> index;  // key: width, height, pixels
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    for (std::uint32_t y0 = 0; y0 < h; ++y0)
        for (std::uint32_t x0 = 0; x0 < w; ++x0) {
            if (!page.at(x0, y0) || seen[std::size_t{y0} * w + x0]) continue;
            // One 8-connected component: its bounding box.
            std::uint32_t left = x0, right = x0, top = y0, bottom = y0;
            stack.assign(1, {x0, y0});
            // Marked when pushed, not when popped, so that no pixel gets on the stack twice.
            seen[std::size_t{y0} * w + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int64_t nx = std::int64_t{x} + dx, ny = std::int64_t{y} + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const std::size_t k = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
                        if (seen[k] || !page.at(nx, ny)) continue;
                        seen[k] = 1;
                        stack.push_back({static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny)});
                    }
            }
            // The page inside the box: black pixels of neighbours that reach
            // into it are black on the page too, so OR-ing the boxes back
            // gives the page exactly.
            Pixels crop(right - left + 1, bottom - top + 1);
            // The size belongs in the key: a solid 2 x 3 box and a solid 3 x 2 box have the same
            // six pixel bytes.
            std::vector<std::uint8_t> key = u32(crop.width);
            for (auto b : u32(crop.height)) key.push_back(b);
            for (std::uint32_t y = 0; y < crop.height; ++y)
                for (std::uint32_t x = 0; x < crop.width; ++x) crop.set(x, y, page.at(left + x, top + y));
            key.insert(key.end(), crop.p.begin(), crop.p.end());
            // The number offered is the index the symbol will have if it is new; for a known
            // bitmap emplace leaves the entry alone and returns the earlier index.
            auto [it, fresh] = index.emplace(std::move(key), static_cast<std::uint32_t>(out.symbols.size()));
            if (fresh) out.symbols.push_back(std::move(crop));
            Instance in;
            in.id = it->second;
            in.x = static_cast<std::int32_t>(left);
            in.y = static_cast<std::int32_t>(top);
            out.instances.push_back(std::move(in));
        }
    return out;
}

namespace {

// Near matches merged into refined instances of the first symbol of each
// size (see encode_symbol_page).
Classified merge_near_matches(Classified c) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> first;  // (w, h) -> old index
    // -1 means that the symbol is kept; otherwise this is the old index of the symbol that stands
    // in for it.
    std::vector<std::int64_t> rep(c.symbols.size(), -1);
    for (std::uint32_t k = 0; k < c.symbols.size(); ++k) {
        const Pixels& s = c.symbols[k];
        auto [it, fresh] = first.emplace(std::make_pair(s.width, s.height), k);
        if (fresh) continue;
        const Pixels& r = c.symbols[it->second];
        std::size_t differ = 0;
        for (std::size_t i = 0; i < s.p.size(); ++i) differ += s.p[i] != r.p[i];
        // Merges when at most one pixel in eight differs: up to 20 in a 10 x 16 symbol.
        if (differ * 8 <= s.p.size()) rep[k] = it->second;
    }
    Classified out;
    // New indices for the kept symbols; entries of merged ones are not read, since their instances
    // go through rep.
    std::vector<std::uint32_t> index(c.symbols.size());
    for (std::uint32_t k = 0; k < c.symbols.size(); ++k)
        if (rep[k] < 0) {
            index[k] = static_cast<std::uint32_t>(out.symbols.size());
            out.symbols.push_back(c.symbols[k]);
        }
    for (Instance in : c.instances) {
        const std::int64_t r = rep[in.id];
        if (r >= 0) {
            // Must come before the ID changes, as it fetches the instance's own bitmap by the old
            // ID. Because that bitmap travels along as the refinement, the drawn page stays the
            // same.
            in.refined = c.symbols[in.id];
            in.id = index[static_cast<std::size_t>(r)];
        } else {
            in.id = index[in.id];
        }
        out.instances.push_back(std::move(in));
    }
    return out;
}

}  // namespace

// Codes a whole page as one dictionary and one text region. With lossy set, near matches share a
// symbol and are sent as refinements to their own bitmaps, which exercises refinement coding.
SymbolCoded encode_symbol_page(const Pixels& page, bool huffman, bool lossy) {
    const Classified c = lossy ? merge_near_matches(classify(page)) : classify(page);
    DictionaryOptions d;
    d.huffman = huffman;
    d.dh = huffman ? 1 : 0;  // B.5, which codes the HCDH 0 of split classes
    const EncodedDictionary dict = encode_dictionary(c.symbols, d);
    // Symbol k of the classifier is exported at position where[k].
    std::vector<std::uint32_t> where(c.symbols.size());
    std::vector<Pixels> exported;
    for (std::size_t e = 0; e < dict.exported.size(); ++e) {
        where[dict.exported[e]] = static_cast<std::uint32_t>(e);
        exported.push_back(c.symbols[dict.exported[e]]);
    }
    std::vector<Instance> instances = c.instances;
    // The classifier numbers symbols as found, the text region by their place in the export order,
    // which is sorted by size. Without this step the instances would name the wrong symbols.
    for (Instance& in : instances) in.id = where[in.id];
    TextOptions t;
    t.huffman = huffman;
    // Strips of 2^2 = 4 rows, so symbols whose corners lie a few rows apart can share one.
    t.log_strips = 2;
    // Turned on together with merging, because a refined bitmap is coded only when the region
    // allows refinement.
    t.refine = lossy;
    SymbolCoded out;
    out.symbols = c.symbols.size();
    out.instances = instances.size();
    // The dictionary is segment 0 in a stream of its own, to be read ahead of the page stream.
    out.globals = write_segments({{0, 0, {}, 1, false, dict.data}});
    // Page information, a text region over the full page that refers to segment 0, then the end of
    // the page.
    out.stream = write_segments(
        {{1, 48, {}, 1, false, page_information(page.width, page.height, 0)},
         {2, 6, {0}, 1, false, text_region_data(page.width, page.height, 0, 0, 0, exported, instances, t)},
         {3, 49, {}, 1, false, {}}});
    return out;
}

}  // namespace jbig2_test
