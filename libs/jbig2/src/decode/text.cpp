/*
 * Decodes JBIG2 text regions: symbol bitmaps are placed on a target at positions read from
 * arithmetic or Huffman coded data. parse turns segment bytes into a header that keeps the
 * undecoded rest, decode creates the region bitmap, and decode_into sets up the coding the header
 * asks for. Two adapters, Arith and Huff, offer the same method names, so the template run holds
 * the placement loop once. Values come from one forward-moving stream, so the order of adapter
 * calls is the format itself: a call added, dropped or moved misreads what follows. Errors travel
 * up as std::expected, and the target may already hold drawn symbols when one is returned.
 */
#include "folivane_jbig2/decode/text.hpp"

#include <utility>

#include "folivane_jbig2/decode/generic_refinement.hpp"
#include "folivane_jbig2/symbol_id_decoder.hpp"

namespace folivane_jbig2::decode::text {

using arithmetic_decoder::ArithmeticDecoder;
using bitmap::Bitmap;
using huffman_table::TableLine;
using huffman_table::Value;

// Makes zeroed symbol-ID contexts, one per value of a code_length-bit number, so a length of 3
// gives 8 entries. The limit of 40 is tested before the shift, because shifting a 64-bit value by
// 64 or more is undefined.
std::expected<TextRegionContexts, DecodeError> TextRegionContexts::create(std::uint32_t code_length, Budget* budget) {
    TextRegionContexts c;
    if (code_length > 40) return std::unexpected(OverflowError::ImageTooLarge);
    const std::uint64_t size = std::uint64_t{1} << code_length;
    // The budget is asked before the vector is allocated, so a refused size costs no memory. The
    // charge is a member of the result and travels with the contexts.
    if (!c.charge.add(budget, size)) return std::unexpected(OverflowError::ImageTooLarge);
    c.iaid.assign(static_cast<std::size_t>(size), 0);
    c.code_length = code_length;
    return c;
}

// ---------------------------------------------------------------- header

std::expected<HuffmanTable, DecodeError> decode_symbol_id_huffman_table(Reader& reader, std::uint64_t num_symbols) {
    // Reads n bits, most significant first, so 1, 0, 1 gives 5. A failed read is reported as an
    // invalid code.
    auto bits = [&](unsigned n) -> std::expected<std::uint32_t, DecodeError> {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            auto b = reader.read_bit();
            if (!b) return std::unexpected(HuffmanError::InvalidCode);
            v = v << 1 | *b;
        }
        return v;
    };
    // The symbol code lengths are themselves Huffman coded. First come 35 four-bit prefix lengths,
    // which define the run codes used to read the real lengths.
    TableLine run_lines[35];
    for (std::int32_t i = 0; i < 35; ++i) {
        auto len = bits(4);
        if (!len) return std::unexpected(len.error());
        run_lines[i] = {i, static_cast<std::uint8_t>(*len), 0, false, false};
    }
    auto run_table = HuffmanTable::build(run_lines);
    if (!run_table) return std::unexpected(run_table.error());
    // Grown as lengths arrive, so a short segment cannot make it large.
    std::vector<TableLine> lines;
    while (lines.size() < num_symbols) {
        auto v = run_table->decode(reader);
        if (!v) return std::unexpected(v.error());
        if (!*v) return std::unexpected(HuffmanError::InvalidCode);  // the run-code table has no OOB line
        const std::int32_t code = **v;
        std::uint8_t length = 0;
        std::uint32_t repeat = 1;
        // Codes 0 to 31 are a literal prefix length for one symbol. The higher codes stand for
        // runs, and their extra bits must be read at once, before the next run code.
        if (code >= 0 && code < 32) {
            length = static_cast<std::uint8_t>(code);
        } else if (code == 32) {
            // Code 32 repeats the previous length 3 to 6 times, so it cannot come first, when
            // there is nothing to repeat.
            if (lines.empty()) return std::unexpected(HuffmanError::InvalidCode);
            auto r = bits(2);
            if (!r) return std::unexpected(r.error());
            length = lines.back().prefix_length;
            repeat = *r + 3;
        } else if (code == 33) {
            // Codes 33 and 34 leave length at 0, giving symbols without a code: 3 to 10 of them
            // here, 11 to 138 for code 34.
            auto r = bits(3);
            if (!r) return std::unexpected(r.error());
            repeat = *r + 3;
        } else if (code == 34) {
            auto r = bits(7);
            if (!r) return std::unexpected(r.error());
            repeat = *r + 11;
        } else {
            return std::unexpected(HuffmanError::InvalidCode);
        }
        // A run must end within the symbol count. With 8 of 10 lengths known, a repeat of 3 would
        // make 11 and is rejected, so the loop ends with exactly num_symbols lines.
        if (lines.size() + repeat > num_symbols) return std::unexpected(HuffmanError::InvalidCode);
        for (std::uint32_t i = 0; i < repeat; ++i)
            lines.push_back({static_cast<std::int32_t>(lines.size()), length, 0, false, false});
    }
    // The coded instance data starts on a byte boundary, so the bits left over after the last
    // length are dropped.
    reader.align();
    return HuffmanTable::build(lines);
}

// Reads the header fields in stream order and leaves the coded data undecoded. num_symbols must be
// the number of symbols later passed to the decoder, since it decides how many ID code lengths are
// read here.
std::expected<TextRegionHeader, DecodeError> parse(Reader& reader, std::uint64_t num_symbols) {
    // Taken before the region information is read, so data_length below counts the header bytes
    // too, while data holds just what follows the header.
    const std::size_t start = reader.byte_position();
    TextRegionHeader h;
    auto info = parse_region_segment_info(reader);
    if (!info) return std::unexpected(info.error());
    h.region = *info;
    auto flags = reader.read_u16();
    if (!flags) return std::unexpected(flags.error());
    const std::uint16_t f = *flags;
    h.huffman = f & 1;
    h.refine = (f >> 1) & 1;
    h.log_strips = (f >> 2) & 3;
    h.ref_corner = (f >> 4) & 3;
    h.transposed = (f >> 6) & 1;
    h.combination_operator = (f >> 7) & 3;
    h.default_pixel = (f >> 9) & 1;
    // A five-bit two's complement number: 0x0F is 15, 0x10 is -16 and 0x1F is -1.
    const unsigned offset = (f >> 10) & 0x1F;
    h.ds_offset = static_cast<std::int8_t>(offset & 0x10 ? static_cast<int>(offset) - 32 : static_cast<int>(offset));
    h.refinement_template = (f >> 15) & 1;
    if (h.huffman) {
        auto hf = reader.read_u16();
        if (!hf) return std::unexpected(hf.error());
        std::array<std::uint8_t, 8> s{};
        // Seven two-bit selections are packed from the low end, and bit 14 alone selects the RSIZE
        // table. They are stored in the row order of CHOICES in new_huffman.
        for (unsigned i = 0; i < 7; ++i) s[i] = (*hf >> (2 * i)) & 3;
        s[RSIZE] = (*hf >> 14) & 1;
        h.huffman_selections = s;
    }
    // Just refinement template 0 has adaptive pixels, stored as two signed x, y pairs. With the
    // other template no bytes are present, so reading them would shift the fields that follow.
    if (h.refine && !h.refinement_template) {
        for (int i = 0; i < 2; ++i) {
            auto x = reader.read_i8();
            if (!x) return std::unexpected(x.error());
            auto y = reader.read_i8();
            if (!y) return std::unexpected(y.error());
            h.refinement_adaptive_template_pixels.push_back({*x, *y});
        }
    }
    auto n = reader.read_u32();
    if (!n) return std::unexpected(n.error());
    h.num_instances = *n;
    // The symbol ID table sits between the instance count and the coded data, so it has to be
    // decoded before tail() is taken.
    if (h.huffman) {
        auto table = decode_symbol_id_huffman_table(reader, num_symbols);
        if (!table) return std::unexpected(table.error());
        h.symbol_id_table = std::move(*table);
    }
    h.data = reader.tail();
    h.data_length = reader.data().size() - start;
    return h;
}

// ---------------------------------------------------------------- values

std::expected<HuffmanCoding, DecodeError> HuffmanCoding::new_huffman(Reader& reader, const TextRegionHeader& header,
                                                                     std::span<const HuffmanTable* const> custom_tables,
                                                                     StandardHuffmanTables& standard) {
    // Picks one table per value kind from the header's selections. The result holds pointers into
    // the header, the custom table list's targets and the standard tables, so these must outlive
    // it.
    if (!header.huffman_selections) return std::unexpected(HuffmanError::InvalidSelection);
    HuffmanCoding c{reader, {}, nullptr, {}};
    // Standard table per selection value (B.n as n - 1); -1 invalid, -2 custom.
    static constexpr int CHOICES[8][4] = {
        {5, 6, -1, -2},    // FS: B.6, B.7
        {7, 8, 9, -2},     // DS: B.8, B.9, B.10
        {10, 11, 12, -2},  // DT: B.11, B.12, B.13
        {13, 14, -1, -2},  // RDW: B.14, B.15
        {13, 14, -1, -2},  // RDH
        {13, 14, -1, -2},  // RDX
        {13, 14, -1, -2},  // RDY
        {0, -2, -1, -1},   // RSIZE: B.1
    };
    // Custom tables are handed out in row order, not by index. If FS and DT are custom and DS is
    // standard, FS gets the first custom table and DT the second.
    std::size_t next_custom = 0;
    for (unsigned i = 0; i < 8; ++i) {
        // The mask keeps the column within 0 to 3. Rows are checked even when the region uses no
        // refinement, so an invalid RDW selection still fails.
        const int choice = CHOICES[i][(*header.huffman_selections)[i] & 3];
        if (choice == -1) return std::unexpected(HuffmanError::InvalidSelection);
        if (choice == -2) {
            if (next_custom >= custom_tables.size()) return std::unexpected(HuffmanError::MissingTable);
            c.tables[i] = custom_tables[next_custom++];
        } else {
            c.tables[i] = &standard.table(static_cast<unsigned>(choice));
        }
    }
    if (!header.symbol_id_table) return std::unexpected(HuffmanError::MissingTable);
    c.symbol_id = &*header.symbol_id_table;
    return c;
}

namespace {

// Each coding answers the same questions; the procedure below is written
// once over both.
struct Arith {
    // Held by reference, so decoder and context changes stay in the caller's coding after the run.
    ArithmeticCoding& c;

    // Turns an out-of-band result into an error, for values where just a number makes sense.
    static std::expected<std::int32_t, DecodeError> number(std::optional<std::int32_t> v) {
        if (!v) return std::unexpected(SymbolError::UnexpectedOob);
        return *v;
    }
    // The coded value counts whole strips, so it is scaled by the strip height: 3 with strips of 4
    // rows gives 12. The product is formed in 64 bits, so overflow is detected before narrowing.
    std::expected<std::int32_t, DecodeError> strip_delta_t(std::uint32_t strips) {
        auto v = integer_decoder::decode_integer(c.decoder, c.contexts.iadt.data());
        if (!v) return std::unexpected(SymbolError::UnexpectedOob);
        const std::int64_t p = std::int64_t{*v} * strips;
        if (p < INT32_MIN || p > INT32_MAX) return std::unexpected(SymbolError::StripOverflow);
        return static_cast<std::int32_t>(p);
    }
    std::expected<std::int32_t, DecodeError> first_s() {
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iafs.data()));
    }
    // Out-of-band is passed through instead of failing, because run takes it as the end of the
    // strip.
    std::expected<Value, DecodeError> delta_s() {
        return Value(integer_decoder::decode_integer(c.decoder, c.contexts.iads.data()));
    }
    // With one-row strips there is no offset in the stream. Decoding one anyway would advance the
    // arithmetic decoder and spoil the values after it.
    std::expected<std::int32_t, DecodeError> curt(unsigned log_strips) {
        if (log_strips == 0) return 0;
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iait.data()));
    }
    std::expected<std::uint32_t, DecodeError> id() {
        return symbol_id_decoder::decode_symbol_id(c.decoder, c.contexts.iaid.data(), c.contexts.code_length);
    }
    std::expected<bool, DecodeError> refined() {
        auto v = integer_decoder::decode_integer(c.decoder, c.contexts.iari.data());
        if (!v) return std::unexpected(SymbolError::UnexpectedOob);
        // The low eight bits alone decide, so 1 means refined and 256 does not.
        return (*v & 0xFF) != 0;
    }
    std::expected<std::int32_t, DecodeError> rdw() {
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iardw.data()));
    }
    std::expected<std::int32_t, DecodeError> rdh() {
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iardh.data()));
    }
    std::expected<std::int32_t, DecodeError> read_refinement_x_offset() {
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iardx.data()));
    }
    std::expected<std::int32_t, DecodeError> read_refinement_y_offset() {
        return number(integer_decoder::decode_integer(c.decoder, c.contexts.iardy.data()));
    }
    std::expected<void, DecodeError> decode_refinement_bitmap(Bitmap& target, const Bitmap& reference, std::int32_t dx,
                                                              std::int32_t dy, bool template_,
                                                              std::span<const AtPixel> at) {
        generic_refinement::decode_bitmap(c.decoder, c.refinement_contexts, target, reference, dx, dy, template_, at,
                                          false);
        return {};
    }
};

// Huffman counterpart of Arith. Most numbers go through the table chosen for their kind, while the
// row offset and the refinement flag are plain bits from the same reader.
struct Huff {
    HuffmanCoding& c;

    std::expected<std::int32_t, DecodeError> number(HuffmanSelection which) {
        auto v = c.tables[which]->decode(c.reader);
        if (!v) return std::unexpected(v.error());
        if (!*v) return std::unexpected(HuffmanError::UnexpectedOob);
        return **v;
    }
    std::expected<std::int32_t, DecodeError> strip_delta_t(std::uint32_t strips) {
        auto v = number(DT);
        if (!v) return v;
        const std::int64_t p = std::int64_t{*v} * strips;
        if (p < INT32_MIN || p > INT32_MAX) return std::unexpected(SymbolError::StripOverflow);
        return static_cast<std::int32_t>(p);
    }
    std::expected<std::int32_t, DecodeError> first_s() { return number(FS); }
    std::expected<Value, DecodeError> delta_s() { return c.tables[DS]->decode(c.reader); }
    std::expected<std::int32_t, DecodeError> curt(unsigned log_strips) {
        // Reads log_strips raw bits, so the result lies between 0 and strip height minus 1, and is
        // 0 with no bits read for one-row strips.
        std::uint32_t v = 0;
        for (unsigned i = 0; i < log_strips; ++i) {
            auto b = c.reader.read_bit();
            if (!b) return std::unexpected(HuffmanError::InvalidCode);
            v = v << 1 | *b;
        }
        return static_cast<std::int32_t>(v);
    }
    std::expected<std::uint32_t, DecodeError> id() {
        auto v = c.symbol_id->decode(c.reader);
        if (!v) return std::unexpected(v.error());
        if (!*v) return std::unexpected(HuffmanError::UnexpectedOob);
        return static_cast<std::uint32_t>(**v);
    }
    std::expected<bool, DecodeError> refined() {
        auto b = c.reader.read_bit();
        if (!b) return std::unexpected(b.error());
        return *b != 0;
    }
    std::expected<std::int32_t, DecodeError> rdw() { return number(RDW); }
    std::expected<std::int32_t, DecodeError> rdh() { return number(RDH); }
    std::expected<std::int32_t, DecodeError> read_refinement_x_offset() { return number(RDX); }
    std::expected<std::int32_t, DecodeError> read_refinement_y_offset() { return number(RDY); }
    std::expected<void, DecodeError> decode_refinement_bitmap(Bitmap& target, const Bitmap& reference, std::int32_t dx,
                                                              std::int32_t dy, bool template_,
                                                              std::span<const AtPixel> at) {
        // In Huffman mode a refined bitmap is an arithmetic coded block inside the Huffman stream.
        // Its byte size comes first, then padding up to a byte boundary, then the block.
        auto size = number(RSIZE);
        if (!size) return std::unexpected(size.error());
        c.reader.align();
        // A negative size becomes the largest 64-bit value, so the one comparison with the bytes
        // left rejects both negative and oversized blocks before first() is called.
        const std::uint64_t n = *size < 0 ? UINT64_MAX : static_cast<std::uint64_t>(*size);
        if (n > c.reader.bytes_left()) return std::unexpected(DecodeError::unexpected_eof());
        const auto bytes = c.reader.tail().first(static_cast<std::size_t>(n));
        // The reader moves by the stated size, however much of the block the arithmetic decoder
        // uses, so the next Huffman value is found at a known place.
        c.reader.skip_bytes(static_cast<std::size_t>(n));
        // Each block starts with zeroed contexts and its own decoder. In Arith, by contrast, both
        // carry on from one refined bitmap to the next.
        c.refinement_contexts.assign(generic_refinement::context_size(template_), 0);
        ArithmeticDecoder decoder(bytes);
        generic_refinement::decode_bitmap(decoder, c.refinement_contexts, target, reference, dx, dy, template_, at,
                                          false);
        return {};
    }
};

// Checked 32-bit addition. On overflow it returns false and leaves the target value unchanged.
inline bool add(std::int32_t& into, std::int64_t delta) {
    const std::int64_t sum = std::int64_t{into} + delta;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    into = static_cast<std::int32_t>(sum);
    return true;
}

// The instance bitmap: none for "draw symbol `id` unchanged", else the
// refined bitmap.
template <class C>
std::expected<std::optional<Bitmap>, DecodeError> decode_symbol_instance_bitmap(C& c, Symbols symbols,
                                                                                const TextRegionHeader& h,
                                                                                std::uint32_t id, Budget* budget) {
    // Without the region-wide refine flag no per-instance flag is in the stream, so none may be
    // read.
    bool r = false;
    if (h.refine) {
        auto v = c.refined();
        if (!v) return std::unexpected(v.error());
        r = *v;
    }
    if (!r) return std::optional<Bitmap>{};
    // The ID must be checked here, before the reference bitmap is fetched. Unrefined instances
    // return earlier and are checked in run.
    if (id >= symbols.size()) return std::unexpected(SymbolError::IdOutOfRange);
    const Bitmap& reference = *symbols[id];
    auto rdw = c.rdw();
    if (!rdw) return std::unexpected(rdw.error());
    auto rdh = c.rdh();
    if (!rdh) return std::unexpected(rdh.error());
    auto rdx = c.read_refinement_x_offset();
    if (!rdx) return std::unexpected(rdx.error());
    auto rdy = c.read_refinement_y_offset();
    if (!rdy) return std::unexpected(rdy.error());
    // The deltas are relative to the reference size and may be negative. A width of 10 with a
    // delta of -3 gives 7, while a delta of -11 is rejected.
    const std::int64_t wi = std::int64_t{reference.width()} + *rdw;
    const std::int64_t hi = std::int64_t{reference.height()} + *rdh;
    if (wi < 0 || hi < 0 || wi > INT32_MAX || hi > INT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
    // Half the size change is added to the offset, so growth is shared between both sides. The
    // shift rounds down: a delta of 5 gives 2 and a delta of -3 gives -2.
    const std::int64_t dx = (std::int64_t{*rdw} >> 1) + *rdx;
    const std::int64_t dy = (std::int64_t{*rdh} >> 1) + *rdy;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX)
        return std::unexpected(OverflowError::ReferenceOffsetOverflow);
    auto bm = Bitmap::create(static_cast<std::uint32_t>(wi), static_cast<std::uint32_t>(hi), budget);
    if (!bm) return std::unexpected(bm.error());
    if (auto d =
            c.decode_refinement_bitmap(*bm, reference, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                                       h.refinement_template, h.refinement_adaptive_template_pixels);
        !d)
        return std::unexpected(d.error());
    return std::optional<Bitmap>(std::move(*bm));
}

// Draws the instances strip by strip. STRIPT is the strip's T position, FIRSTS the start of the
// strip's first symbol, and CURS the running position along the strip.
template <class C>
std::expected<void, DecodeError> run(C& c, Symbols symbols, const TextRegionHeader& h, Bitmap& target, Budget* budget) {
    const std::uint32_t strips = 1u << h.log_strips;
    // Limits the instance count to 32 per byte of segment data, so 10 bytes allow at most 320. The
    // first test keeps the multiplication by 32 within 64 bits.
    if (h.data_length < (std::uint64_t{1} << 59) && h.num_instances > 32 * h.data_length)
        return std::unexpected(SymbolError::InstancesExceedData);
    auto dt = c.strip_delta_t(strips);
    if (!dt) return std::unexpected(dt.error());
    // The first delta is negated to give the starting position, and the lowest 32-bit value has no
    // positive counterpart.
    if (*dt == INT32_MIN) return std::unexpected(OverflowError::CoordinateOverflow);
    std::int32_t stript = -*dt;
    // Returning after the first delta means that even an empty region uses up one value from the
    // coding.
    if (h.num_instances == 0) return {};
    std::int32_t firsts = 0;
    std::uint32_t ninstances = 0;
    const auto op = static_cast<bitmap::CombinationOperator>(h.combination_operator);
    // Refined bitmaps stay charged until the region ends, although each is
    // dropped once drawn: arithmetic data never runs out, so without this a
    // short segment could have thousands of large bitmaps refined one after
    // another within a small budget.
    Charge refined_work;
    for (;;) {
        // Strip positions build on each other, so an error in one delta would move the strips
        // after it. A strip holds at least one instance, because its first position is read
        // unconditionally.
        dt = c.strip_delta_t(strips);
        if (!dt) return std::unexpected(dt.error());
        if (!add(stript, *dt)) return std::unexpected(OverflowError::CoordinateOverflow);
        std::int32_t curs = 0;
        for (bool first = true;; first = false) {
            if (first) {
                auto dfs = c.first_s();
                if (!dfs) return std::unexpected(dfs.error());
                // FIRSTS carries over between strips: the first symbol is placed relative to the
                // start of the previous strip, not to where that strip ended.
                if (!add(firsts, *dfs)) return std::unexpected(OverflowError::CoordinateOverflow);
                curs = firsts;
            } else {
                auto ids = c.delta_s();
                if (!ids) return std::unexpected(ids.error());
                if (!*ids) break;
                // Later symbols are placed relative to CURS, which rests on the last pixel of the
                // previous symbol. The region's constant spacing is added to each delta, so a
                // delta of 4 with an offset of -1 moves by 3.
                if (!add(curs, **ids) || !add(curs, h.ds_offset))
                    return std::unexpected(OverflowError::CoordinateOverflow);
            }
            auto curt = c.curt(h.log_strips);
            if (!curt) return std::unexpected(curt.error());
            std::int32_t t = stript;
            // The symbol's row offset goes into a copy, so STRIPT stays the base for the rest of
            // the strip.
            if (!add(t, *curt)) return std::unexpected(OverflowError::CoordinateOverflow);
            auto id = c.id();
            if (!id) return std::unexpected(id.error());
            auto refined = decode_symbol_instance_bitmap(c, symbols, h, *id, budget);
            if (!refined) return std::unexpected(refined.error());
            if (*refined && !refined_work.add(budget, std::uint64_t{(*refined)->stride()} * (*refined)->height() * 4))
                return std::unexpected(OverflowError::ImageTooLarge);
            // An unrefined instance draws directly from the symbol list, so its ID must be in
            // range before the next line uses it.
            if (!*refined && *id >= symbols.size()) return std::unexpected(SymbolError::IdOutOfRange);
            const Bitmap& ib = *refined ? **refined : *symbols[*id];
            const auto wi = static_cast<std::int32_t>(ib.width());
            const auto hi = static_cast<std::int32_t>(ib.height());
            // Corner offsets such as T - HI + 1 wrap; only CURS is checked.
            auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
            std::int32_t x, y;
            // The extent along the direction of travel: height when transposed, width otherwise.
            const std::int32_t along = h.transposed ? hi : wi;
            // True when the reference corner is at the far end of the symbol, so CURS must move
            // across the symbol before drawing. Otherwise it moves afterwards. With CURS 20 and
            // width 10, a left corner draws at x 20 and then moves to 29, while a right corner
            // moves to 29 first and draws at 29 - 10 + 1 = 20.
            const bool before = h.transposed ? (h.ref_corner == 0 || h.ref_corner == 2) : h.ref_corner >= 2;
            if (before && !add(curs, std::int64_t{along} - 1))
                return std::unexpected(OverflowError::CoordinateOverflow);
            if (!h.transposed) {
                // Corners 2 and 3 are on the right and odd corners are at the top. The drawing
                // call needs the top left pixel, so a bottom corner with T 15 and height 8 gives y
                // 8, covering rows 8 to 15.
                x = h.ref_corner >= 2 ? wrap(std::int64_t{curs} - wi + 1) : curs;
                y = (h.ref_corner & 1) ? t : wrap(std::int64_t{t} - hi + 1);
            } else {
                // Transposed regions swap the axes: T gives x and CURS gives y, with the same
                // corner adjustments.
                x = h.ref_corner >= 2 ? wrap(std::int64_t{t} - wi + 1) : t;
                y = (h.ref_corner & 1) ? curs : wrap(std::int64_t{curs} - hi + 1);
            }
            Bitmap::combine(target, ib, x, y, op);
            if (!before && !add(curs, std::int64_t{along} - 1))
                return std::unexpected(OverflowError::CoordinateOverflow);
            // A strip ends with an out-of-band delta and not with the count, so a strip that runs
            // past the announced number of instances is an error.
            if (++ninstances > h.num_instances) return std::unexpected(SymbolError::CountExceeded);
        }
        // Tested between strips, so the end marker of the last strip has been read before
        // returning.
        if (ninstances >= h.num_instances) return {};
    }
}

}  // namespace

// Runs on a coding set up by the caller. Its state has advanced on return, so a second call
// continues with the adapted contexts.
std::expected<void, DecodeError> decode_with(ArithmeticCoding& coding, Symbols symbols, const TextRegionHeader& header,
                                             Bitmap& target, Budget* budget) {
    Arith c{coding};
    return run(c, symbols, header, target, budget);
}

std::expected<void, DecodeError> decode_with(HuffmanCoding& coding, Symbols symbols, const TextRegionHeader& header,
                                             Bitmap& target, Budget* budget) {
    Huff c{coding};
    return run(c, symbols, header, target, budget);
}

// Draws into an existing bitmap and leaves its default pixels to the caller. The Huffman branch
// returns early, so arithmetic contexts are set up just for arithmetic data.
std::expected<void, DecodeError> decode_into(const TextRegionHeader& header, Symbols symbols,
                                             std::span<const HuffmanTable* const> custom_tables,
                                             StandardHuffmanTables& standard, ContextBuffer& buffer, Bitmap& target,
                                             Budget* budget) {
    if (header.huffman) {
        Reader reader(header.data);
        auto coding = HuffmanCoding::new_huffman(reader, header, custom_tables, standard);
        if (!coding) return std::unexpected(coding.error());
        return decode_with(*coding, symbols, header, target, budget);
    }
    ArithmeticDecoder decoder(header.data);
    // The ID length follows from the number of symbols, so the symbol list must be the complete
    // one the data was coded against.
    auto contexts = TextRegionContexts::create(symbol_id_decoder::symbol_code_length(symbols.size()), budget);
    if (!contexts) return std::unexpected(contexts.error());
    auto refinement = buffer.reset(generic_refinement::context_size(header.refinement_template));
    if (!refinement) return std::unexpected(refinement.error());
    ArithmeticCoding coding{decoder, *contexts, *refinement};
    return decode_with(coding, symbols, header, target, budget);
}

// Two combination operators are in play: the header's own one merges symbols into this bitmap, and
// the region's one is returned for merging the finished bitmap elsewhere.
std::expected<bitmap::RegionBitmap, DecodeError> decode(const TextRegionHeader& header, Symbols symbols,
                                                        std::span<const HuffmanTable* const> custom_tables,
                                                        StandardHuffmanTables& standard, ContextBuffer& buffer,
                                                        Budget* budget) {
    // The bitmap is filled with the default pixel before drawing, since the symbols are combined
    // with what is already there.
    auto bm =
        Bitmap::create(header.region.width, header.region.height, budget, header.default_pixel ? 0xFFFFFFFFu : 0u);
    if (!bm) return std::unexpected(bm.error());
    bm->x = static_cast<std::int32_t>(header.region.x);
    bm->y = static_cast<std::int32_t>(header.region.y);
    if (auto r = decode_into(header, symbols, custom_tables, standard, buffer, *bm, budget); !r)
        return std::unexpected(r.error());
    return bitmap::RegionBitmap{std::move(*bm), header.region.combination_operator};
}

}  // namespace folivane_jbig2::decode::text
