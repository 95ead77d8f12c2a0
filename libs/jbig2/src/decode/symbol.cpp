/*
 * Decodes a symbol dictionary: new glyph bitmaps, sorted into classes of equal height, followed by
 * run lengths that choose which input and new symbols are exported. parse reads the header; decode
 * sets up contexts and tables and then loops over height classes and the widths within them. A
 * symbol's pixels come from generic arithmetic coding, from a refinement or aggregate of known
 * symbols through SymbolDecodeContext, or, in plain Huffman mode, from a collective bitmap cut up
 * after its class. The steps consume one stream in order, so reads cannot be moved past each
 * other. Sizes and counts from the data are checked before use, and lists are charged to the
 * budget before they are allocated.
 */
#include "folivane_jbig2/decode/symbol.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/decode/generic_refinement.hpp"
#include "folivane_jbig2/decode/text.hpp"
#include "folivane_jbig2/integer_decoder.hpp"
#include "folivane_jbig2/symbol_id_decoder.hpp"

namespace folivane_jbig2::decode::symbol {

using arithmetic_decoder::ArithmeticDecoder;
using bitmap::Bitmap;
using huffman_table::Value;

std::expected<SymbolDictionaryHeader, DecodeError> parse(Reader& reader) {
    SymbolDictionaryHeader h;
    auto flags = reader.read_u16();
    if (!flags) return std::unexpected(flags.error());
    const std::uint16_t f = *flags;
    h.huffman = f & 1;
    h.refinement_aggregate = (f >> 1) & 1;
    // Two bits choose the table, but the value 2 has no meaning here and is refused; the width
    // table below follows the same scheme.
    switch ((f >> 2) & 3) {
        case 0:
            h.delta_height_table = HuffmanTableSelection::TableD;
            break;
        case 1:
            h.delta_height_table = HuffmanTableSelection::TableE;
            break;
        case 3:
            h.delta_height_table = HuffmanTableSelection::Custom;
            break;
        default:
            return std::unexpected(HuffmanError::InvalidSelection);
    }
    switch ((f >> 4) & 3) {
        case 0:
            h.delta_width_table = HuffmanTableSelection::TableB;
            break;
        case 1:
            h.delta_width_table = HuffmanTableSelection::TableC;
            break;
        case 3:
            h.delta_width_table = HuffmanTableSelection::Custom;
            break;
        default:
            return std::unexpected(HuffmanError::InvalidSelection);
    }
    h.bitmap_size_table = (f >> 6) & 1 ? HuffmanTableSelection::Custom : HuffmanTableSelection::TableA;
    h.aggregate_instances_table = (f >> 7) & 1 ? HuffmanTableSelection::Custom : HuffmanTableSelection::TableA;
    h.context_used = (f >> 8) & 1;
    h.context_retained = (f >> 9) & 1;
    h.template_ = (f >> 10) & 3;
    h.refinement_template = (f >> 12) & 1;
    // The optional fields have to be read under exactly these conditions and in this order. One
    // pixel list too many or too few would shift the two symbol counts that follow.
    if (!h.huffman) {
        auto at = generic::parse_adaptive_template_pixels(reader, h.template_);
        if (!at) return std::unexpected(at.error());
        h.adaptive_template_pixels = *at;
    }
    // Only refinement template 0 has adaptive pixels, two pairs of signed bytes. With template 1
    // the list stays empty.
    if (h.refinement_aggregate && h.refinement_template == 0) {
        for (int i = 0; i < 2; ++i) {
            auto x = reader.read_i8();
            if (!x) return std::unexpected(x.error());
            auto y = reader.read_i8();
            if (!y) return std::unexpected(y.error());
            h.refinement_adaptive_template_pixels.push_back({*x, *y});
        }
    }
    auto exported = reader.read_u32();
    if (!exported) return std::unexpected(exported.error());
    auto fresh = reader.read_u32();
    if (!fresh) return std::unexpected(fresh.error());
    h.num_exported_symbols = *exported;
    h.num_new_symbols = *fresh;
    // A dictionary holds at most 65535 new symbols and exports at most
    // 65535. The two counts are not added up: a dictionary that exports all
    // its new symbols (as multi-page encoders write their shared one) names
    // each of them in both.
    if (*exported >= MAX_SYMBOLS || *fresh >= MAX_SYMBOLS) return std::unexpected(OverflowError::TooManySymbols);
    h.data = reader.tail();
    return h;
}

namespace {

// A copy of `source` (pixels and size), charged to the budget.
std::expected<Bitmap, DecodeError> copy_of(const Bitmap& source, Budget* budget) {
    // Going through create is what charges the copy; the assignment then replaces the words by
    // those of a bitmap of the same size.
    auto b = Bitmap::create(source.width(), source.height(), budget);
    if (!b) return b;
    b->words() = source.words();
    return b;
}

}  // namespace

// The working state of one dictionary that refinement and aggregate coding
// reach into: the coders in stream order, the symbols known so far and the
// contexts that carry over from symbol to symbol.
struct SymbolDecodeContext {
    const SymbolDictionaryHeader& header;
    // Decoder and reader are references, so whatever a refinement or aggregate consumes also moves
    // the position of the main loop in decode.
    ArithmeticDecoder& decoder;
    Reader& reader;
    StandardHuffmanTables& standard;
    Budget* budget;
    // Views the vector owned by decode, which must not be resized or moved from while this context
    // is in use.
    std::span<std::uint8_t> refinement_contexts;
    // Input symbols then the new symbols decoded so far (stable: the new
    // symbol list has its room reserved).
    std::vector<const Bitmap*>& known;
    // With the declared number of new symbols this gives the count of symbol IDs, independent of
    // how many are decoded yet.
    std::size_t num_input = 0;
    std::uint32_t code_length = 0;  // SBSYMCODELEN
    // Height of the current class; decode sets it before each call, as both bitmap functions below
    // take their target height from here.
    std::uint32_t hcheight = 0;
    // Made by the first arithmetic refinement or aggregate, then shared.
    std::optional<text::TextRegionContexts> text_contexts;
    // The aggregate's text region header; in Huffman mode it carries the
    // symbol ID table, which depends only on the declared symbol count and
    // so is built once.
    std::optional<text::TextRegionHeader> aggregate_header;
};

namespace {

// Creates the contexts on first use and afterwards returns the same ones. They must not be made
// anew for a later symbol, since their adapted state is part of the coding. The pointer leads into
// c and is good as long as c.text_contexts is not replaced.
std::expected<text::TextRegionContexts*, DecodeError> text_contexts(SymbolDecodeContext& c) {
    if (!c.text_contexts) {
        auto made = text::TextRegionContexts::create(c.code_length, c.budget);
        if (!made) return std::unexpected(made.error());
        c.text_contexts = std::move(*made);
    }
    return &*c.text_contexts;
}

}  // namespace

// One symbol coded as a refinement of a known one.
std::expected<Bitmap, DecodeError> decode_refinement_bitmap(SymbolDecodeContext& c, std::uint32_t symwidth) {
    const SymbolDictionaryHeader& h = c.header;
    std::uint32_t id = 0;
    std::int32_t rdx = 0, rdy = 0;
    if (h.huffman) {
        // At least one bit is read, even when the code length is 0 because there is only one
        // symbol.
        const std::uint32_t bits = std::max<std::uint32_t>(1, c.code_length);
        for (std::uint32_t i = 0; i < bits; ++i) {
            auto b = c.reader.read_bit();
            if (!b) return std::unexpected(b.error());
            // The first bit read is the highest: 1, 0, 1 gives ID 5.
            id = id << 1 | *b;
        }
        // The horizontal offset comes first in the stream, then the vertical one.
        for (std::int32_t* out : {&rdx, &rdy}) {
            auto v = c.standard.table_o().decode(c.reader);
            if (!v) return std::unexpected(v.error());
            if (!*v) return std::unexpected(HuffmanError::UnexpectedOob);
            *out = **v;
        }
    } else {
        // In arithmetic mode ID and offsets use the same contexts as the text regions of
        // aggregates, so the two kinds of symbol adapt them together.
        auto cx = text_contexts(c);
        if (!cx) return std::unexpected(cx.error());
        id = symbol_id_decoder::decode_symbol_id(c.decoder, (*cx)->iaid.data(), (*cx)->code_length);
        auto x = integer_decoder::decode_integer(c.decoder, (*cx)->iardx.data());
        if (!x) return std::unexpected(SymbolError::UnexpectedOob);
        auto y = integer_decoder::decode_integer(c.decoder, (*cx)->iardy.data());
        if (!y) return std::unexpected(SymbolError::UnexpectedOob);
        rdx = *x;
        rdy = *y;
    }
    // known holds the input symbols and the new ones finished so far, so a symbol cannot refer to
    // itself or to a later one.
    if (id >= c.known.size()) return std::unexpected(SymbolError::IdOutOfRange);
    const Bitmap& reference = *c.known[id];
    auto target = Bitmap::create(symwidth, c.hcheight, c.budget);
    if (!target) return std::unexpected(target.error());
    const bool rtemplate = h.refinement_template != 0;
    // In arithmetic mode the pixels follow in the same coded stream, so the shared decoder just
    // goes on. Typical prediction is off in both calls.
    if (!h.huffman) {
        generic_refinement::decode_bitmap(c.decoder, c.refinement_contexts, *target, reference, rdx, rdy, rtemplate,
                                          h.refinement_adaptive_template_pixels, false);
        return target;
    }
    // In Huffman mode the pixels are a separate run of arithmetic data: its size in bytes comes
    // first as a Huffman code, then padding up to the next byte, then the data.
    auto size = c.standard.table_a().decode(c.reader);
    if (!size) return std::unexpected(size.error());
    if (!*size) return std::unexpected(HuffmanError::UnexpectedOob);
    c.reader.align();
    // The negative case is tested first, because the cast would turn it into a huge size. Passing
    // this test is what allows first() below.
    if (**size < 0 || static_cast<std::uint64_t>(**size) > c.reader.bytes_left())
        return std::unexpected(DecodeError::unexpected_eof());
    const auto bytes = c.reader.tail().first(static_cast<std::size_t>(**size));
    // Skips the declared size, however much of it the arithmetic decoder goes on to use, so the
    // next code is read from the right place.
    c.reader.skip_bytes(bytes.size());
    // The decoder starts anew for this bitmap, but the refinement contexts carry on from the
    // symbols before it.
    ArithmeticDecoder fresh(bytes);
    generic_refinement::decode_bitmap(fresh, c.refinement_contexts, *target, reference, rdx, rdy, rtemplate,
                                      h.refinement_adaptive_template_pixels, false);
    return target;
}

// One symbol coded as a small text region of `instances` known symbols.
std::expected<Bitmap, DecodeError> decode_aggregate_bitmap(SymbolDecodeContext& c, std::uint32_t symwidth,
                                                           std::uint32_t instances) {
    const SymbolDictionaryHeader& h = c.header;
    // The fields set in this block are the same for all aggregates of the dictionary. What changes
    // from symbol to symbol is filled in after it.
    if (!c.aggregate_header) {
        text::TextRegionHeader t;
        t.huffman = h.huffman;
        t.refine = true;
        t.log_strips = 0;
        t.ref_corner = 1;  // top left
        t.transposed = false;
        t.combination_operator = 0;
        t.default_pixel = false;
        t.ds_offset = 0;
        t.refinement_template = h.refinement_template != 0;
        t.refinement_adaptive_template_pixels = h.refinement_adaptive_template_pixels;
        t.data_length = h.data.size();
        if (h.huffman) {
            // FS B.6, DS B.8, DT B.11, RDW to RDY B.15, RSIZE B.1.
            t.huffman_selections = std::array<std::uint8_t, 8>{0, 0, 0, 1, 1, 1, 1, 0};
            // Symbol k gets the SBSYMCODELEN-bit code k.
            const std::uint64_t count = std::uint64_t{c.num_input} + h.num_new_symbols;
            // Charges one line and two tree nodes for each symbol before the list is allocated, as
            // the count comes from the header.
            Charge lines_charge;
            if (!lines_charge.add(c.budget,
                                  count * (sizeof(huffman_table::TableLine) + 2 * sizeof(huffman_table::HuffmanNode))))
                return std::unexpected(OverflowError::ImageTooLarge);
            std::vector<huffman_table::TableLine> lines(static_cast<std::size_t>(count));
            for (std::size_t k = 0; k < lines.size(); ++k)
                lines[k] = {static_cast<std::int32_t>(k), static_cast<std::uint8_t>(c.code_length), 0, false, false};
            auto table = HuffmanTable::build(lines);
            if (!table) return std::unexpected(table.error());
            t.symbol_id_table = std::move(*table);
        }
        c.aggregate_header = std::move(t);
    }
    // The header is kept between calls, so size and number of instances have to be set again for
    // each symbol.
    text::TextRegionHeader& t = *c.aggregate_header;
    t.region = RegionSegmentInfo{symwidth, c.hcheight, 0, 0, bitmap::CombinationOperator::Or, false};
    t.num_instances = instances;
    // Built on each call, because known has grown since the last one.
    const text::Symbols symbols(c.known);
    // A failure here is reported only after the coding has been set up, so an error from that
    // setup takes precedence.
    auto region = Bitmap::create(symwidth, c.hcheight, c.budget);
    if (h.huffman) {
        auto coding = text::HuffmanCoding::new_huffman(c.reader, t, {}, c.standard);
        if (!coding) return std::unexpected(coding.error());
        if (!region) return std::unexpected(region.error());
        if (auto r = text::decode_with(*coding, symbols, t, *region, c.budget); !r) return std::unexpected(r.error());
        return region;
    }
    auto cx = text_contexts(c);
    if (!cx) return std::unexpected(cx.error());
    if (!region) return std::unexpected(region.error());
    // Hands over the dictionary's own decoder and contexts: the instances are coded in line with
    // the other symbol data, and what they adapt stays in effect afterwards.
    text::ArithmeticCoding coding{c.decoder, **cx, c.refinement_contexts};
    if (auto r = text::decode_with(coding, symbols, t, *region, c.budget); !r) return std::unexpected(r.error());
    return region;
}

std::expected<SymbolDictionary, DecodeError> decode(const SymbolDictionaryHeader& h,
                                                    std::span<const Bitmap* const> input,
                                                    std::span<const HuffmanTable* const> custom_tables,
                                                    StandardHuffmanTables& standard, const RetainedContexts* retained,
                                                    Budget* budget) {
    // Used in arithmetic mode only. Huffman mode reads h.data through the reader made further
    // down, and its refinements use decoders of their own.
    ArithmeticDecoder decoder(h.data);
    // Height, width, export and aggregate count values adapt separately, each set starting from
    // zero.
    std::array<std::uint8_t, integer_decoder::CONTEXTS> iadh{}, iadw{}, iaex{}, iaai{};
    std::vector<std::uint8_t> generic_cx, refinement_cx;
    Charge context_charge;
    if (h.context_used) {
        if (!retained) return std::unexpected(SymbolError::MalformedDictionary);
        // Contexts kept by a dictionary of other templates may be too small
        // for this one's; they are refused rather than read past.
        if (!h.huffman && retained->generic.size() < generic::context_size(h.template_))
            return std::unexpected(SymbolError::MalformedDictionary);
        if (h.refinement_aggregate &&
            retained->refinement.size() < generic_refinement::context_size(h.refinement_template != 0))
            return std::unexpected(SymbolError::MalformedDictionary);
        if (!context_charge.add(budget, retained->generic.size() + retained->refinement.size()))
            return std::unexpected(OverflowError::ImageTooLarge);
        // Copied rather than taken over: the earlier dictionary stays unchanged and can hand the
        // same contexts to another one.
        generic_cx = retained->generic;
        refinement_cx = retained->refinement;
    } else {
        const std::size_t g = generic::context_size(h.template_);
        const std::size_t r = generic_refinement::context_size(h.refinement_template != 0);
        if (!context_charge.add(budget, g + r)) return std::unexpected(OverflowError::ImageTooLarge);
        generic_cx.assign(g, 0);
        refinement_cx.assign(r, 0);
    }

    // Custom tables go to the custom selections in this fixed order.
    const HuffmanTableSelection selections[4] = {h.delta_height_table, h.delta_width_table, h.bitmap_size_table,
                                                 h.aggregate_instances_table};
    // Counting the custom selections first ensures that next_custom below cannot run past
    // custom_tables.
    std::size_t customs = 0;
    for (auto s : selections) customs += s == HuffmanTableSelection::Custom;
    if (customs > custom_tables.size()) return std::unexpected(HuffmanError::MissingTable);
    const HuffmanTable* tables[4];
    std::size_t next_custom = 0;
    for (int i = 0; i < 4; ++i) {
        switch (selections[i]) {
            case HuffmanTableSelection::TableA:
                tables[i] = &standard.table_a();
                break;
            case HuffmanTableSelection::TableB:
                tables[i] = &standard.table_b();
                break;
            case HuffmanTableSelection::TableC:
                tables[i] = &standard.table_c();
                break;
            case HuffmanTableSelection::TableD:
                tables[i] = &standard.table_d();
                break;
            case HuffmanTableSelection::TableE:
                tables[i] = &standard.table_e();
                break;
            case HuffmanTableSelection::Custom:
                // Only custom selections advance the index. If height and bitmap size are custom
                // and the other two are not, custom_tables[0] goes to the height and
                // custom_tables[1] to the size.
                tables[i] = custom_tables[next_custom++];
                break;
        }
    }
    // The export runs use table A whatever the header selects for the other values.
    const HuffmanTable& export_table = standard.table_a();
    const HuffmanTable& dh_table = *tables[0];
    const HuffmanTable& dw_table = *tables[1];
    const HuffmanTable& size_table = *tables[2];
    const HuffmanTable& aggregate_table = *tables[3];

    const std::uint32_t num_new = h.num_new_symbols;
    std::vector<Bitmap> symbols;
    std::vector<std::uint32_t> widths;
    Charge list_charge;
    if (!list_charge.add(budget, std::uint64_t{num_new} * (sizeof(Bitmap) + sizeof(std::uint32_t))))
        return std::unexpected(OverflowError::ImageTooLarge);
    // The reservation is needed for correctness, not just speed: known keeps pointers to elements
    // of symbols, and a reallocation would leave them dangling. The check against num_new in the
    // width loop keeps the list within this room.
    symbols.reserve(num_new);
    // Widths are collected only in plain Huffman mode, where the pixels arrive after the whole
    // class.
    if (h.huffman && !h.refinement_aggregate) widths.reserve(num_new);

    Reader reader(h.data);
    // Huffman values: an error passes on, OOB is reported by the caller.
    auto huffman = [&](const HuffmanTable& t) { return t.decode(reader); };
    // An empty Value stands for OOB, the out of band signal, as it does in the Huffman results.
    auto arithmetic = [&](std::uint8_t* cx) -> Value { return integer_decoder::decode_integer(decoder, cx); };

    // Refinement and aggregate coding refer to every symbol known so far.
    std::vector<const Bitmap*> known;
    Charge known_charge;
    if (h.refinement_aggregate) {
        const std::uint64_t count = std::uint64_t{input.size()} + num_new;
        if (!known_charge.add(budget, count * sizeof(const Bitmap*)))
            return std::unexpected(OverflowError::ImageTooLarge);
        known.reserve(static_cast<std::size_t>(count));
        // Input symbols take the first IDs and new symbols follow in decoding order, which is also
        // the numbering the export runs use.
        known.assign(input.begin(), input.end());
    }
    // The values follow the order of the fields. The code length is worked out from the declared
    // total, so it stays the same while known grows.
    SymbolDecodeContext refagg{
        h,        decoder,      reader,
        standard, budget,       refinement_cx,
        known,    input.size(), symbol_id_decoder::symbol_code_length(std::uint64_t{input.size()} + num_new),
        0,        {},           {}};

    std::uint32_t hcheight = 0, nsymsdecoded = 0;
    // Damaged arithmetic data never runs out: a height class without
    // symbols reads nothing that has to end, so their number is bounded.
    std::uint64_t empty_classes = 0;
    while (nsymsdecoded < num_new) {
        Value hcdh;
        if (h.huffman) {
            auto v = huffman(dh_table);
            if (!v) return std::unexpected(v.error());
            hcdh = *v;
        } else {
            hcdh = arithmetic(iadh.data());
        }
        if (!hcdh) return std::unexpected(SymbolError::UnexpectedOob);
        // Heights are coded as differences to the class before and may shrink: 20 with a
        // difference of -3 gives 17. The sum is taken in 64 bits so that both ends of the range
        // can be tested.
        const std::int64_t height = std::int64_t{hcheight} + *hcdh;
        if (height < 0 || height > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
        hcheight = static_cast<std::uint32_t>(height);
        // Widths start from 0 again in each class, while hcheight carries over.
        std::uint32_t symwidth = 0, totwid = 0;
        const std::uint32_t hcfirstsym = nsymsdecoded;
        for (;;) {
            Value dw;
            if (h.huffman) {
                auto v = huffman(dw_table);
                if (!v) return std::unexpected(v.error());
                dw = *v;
            } else {
                dw = arithmetic(iadw.data());
            }
            // OOB is the regular end of a height class, not an error.
            if (!dw) break;
            // Tested after the OOB check, because the last class also has to be closed by its OOB.
            // A further width at this point means more symbols than declared.
            if (nsymsdecoded == num_new) return std::unexpected(SymbolError::CountExceeded);
            // Each width is a difference to the one before: 10, 2, -3 gives widths 10, 12 and 9,
            // and totwid ends at 31.
            const std::int64_t width = std::int64_t{symwidth} + *dw;
            if (width < 0 || width > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
            symwidth = static_cast<std::uint32_t>(width);
            // totwid becomes the width of the collective bitmap, so it must not wrap to a small
            // number.
            if (std::uint64_t{totwid} + symwidth > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
            totwid += symwidth;
            if (h.refinement_aggregate) {
                Value instances;
                if (h.huffman) {
                    auto v = huffman(aggregate_table);
                    if (!v) return std::unexpected(v.error());
                    instances = *v;
                } else {
                    instances = arithmetic(iaai.data());
                }
                if (!instances) return std::unexpected(SymbolError::UnexpectedOob);
                // The count decides the coding: 1 means a refinement of one symbol, more mean a
                // text region. Zero and negative counts are refused, which also makes the cast to
                // unsigned below lossless.
                if (*instances <= 0) return std::unexpected(SymbolError::MalformedDictionary);
                refagg.hcheight = hcheight;
                auto bm = *instances == 1
                              ? decode_refinement_bitmap(refagg, symwidth)
                              : decode_aggregate_bitmap(refagg, symwidth, static_cast<std::uint32_t>(*instances));
                if (!bm) return std::unexpected(bm.error());
                symbols.push_back(std::move(*bm));
                // Takes the address only after the bitmap has moved to its final place in symbols.
                // From here on the next symbol can refer to this one.
                known.push_back(&symbols.back());
            } else if (h.huffman) {
                widths.push_back(symwidth);
            } else {
                // Both sides are accumulated from coded differences and can reach the 32 bit
                // limit, so they are tested before a bitmap is made.
                if (hcheight > bitmap::MAX_SIDE || symwidth > bitmap::MAX_SIDE)
                    return std::unexpected(OverflowError::ImageTooLarge);
                auto bm = Bitmap::create(symwidth, hcheight, budget);
                if (!bm) return std::unexpected(bm.error());
                // generic_cx is not reset between symbols; the statistics learnt on one glyph
                // serve the next.
                generic::decode_bitmap_arithmetic_coding(*bm, decoder, generic_cx, h.template_, false,
                                                         h.adaptive_template_pixels);
                symbols.push_back(std::move(*bm));
            }
            ++nsymsdecoded;
        }
        // The count runs over the whole dictionary and is not reset by a class with symbols. With
        // num_new = 2, three empty classes pass and the fourth fails.
        if (nsymsdecoded == hcfirstsym && ++empty_classes > std::uint64_t{num_new} + 1)
            return std::unexpected(SymbolError::MalformedDictionary);
        // In the other modes the symbols of the class already have their pixels.
        if (!h.huffman || h.refinement_aggregate) continue;

        // The collective bitmap of the class.
        auto size = huffman(size_table);
        if (!size) return std::unexpected(size.error());
        if (!*size) return std::unexpected(HuffmanError::UnexpectedOob);
        if (**size < 0) return std::unexpected(OverflowError::ImageTooLarge);
        const auto bmsize = static_cast<std::uint32_t>(**size);
        // The size code can end in the middle of a byte, while the bitmap data starts on a whole
        // one.
        reader.align();
        auto collective = Bitmap::create(totwid, hcheight, budget);
        if (!collective) return std::unexpected(collective.error());
        // A size of 0 does not mean an empty bitmap but uncompressed rows, whose length follows
        // from the dimensions.
        if (bmsize > 0) {
            if (bmsize > reader.bytes_left()) return std::unexpected(DecodeError::unexpected_eof());
            const auto bytes = reader.tail().first(bmsize);
            // Moves on by the declared size, not by what the MMR decoder used.
            reader.skip_bytes(bmsize);
            auto r = generic::decode_bitmap_mmr(*collective, bytes);
            if (!r) return std::unexpected(r.error());
        } else if (totwid > 0 && hcheight > 0) {
            // Rows in the stream are padded to bytes, rows of the bitmap to words. A totwid of 35
            // takes 5 bytes in the stream, has tail = 3 and last_mask = 0xE0000000.
            const std::uint32_t row_bytes = (totwid + 7) / 8;
            // The product is formed in 64 bits, and once it has passed, the byte loop below stays
            // inside the data.
            if (std::uint64_t{row_bytes} * hcheight > reader.bytes_left())
                return std::unexpected(DecodeError::unexpected_eof());
            const std::uint8_t* p = reader.tail().data();
            const unsigned tail = totwid & 31;
            const std::uint32_t last_mask = tail ? ~(0xFFFFFFFFu >> tail) : 0xFFFFFFFFu;
            for (std::uint32_t y = 0; y < hcheight; ++y) {
                std::uint32_t* row = collective->row(y);
                // The first byte of a group of four goes to the top of the word, where the
                // leftmost pixels are: byte 4 lands in bits 31 to 24 of word 1.
                for (std::uint32_t b = 0; b < row_bytes; ++b) row[b >> 2] |= std::uint32_t{p[b]} << (24 - 8 * (b & 3));
                // The padding bits of the stream may hold anything; this clears those that would
                // otherwise remain right of the last column.
                row[collective->stride() - 1] &= last_mask;
                p += row_bytes;
            }
            reader.skip_bytes(std::size_t{row_bytes} * hcheight);
        }
        // Cuts the class into symbols from left to right. For widths 10, 12 and 9 the offsets are
        // 0, 10 and 22.
        std::uint32_t offset = 0;
        for (std::uint32_t i = hcfirstsym; i < nsymsdecoded; ++i) {
            // In this mode widths has one entry for each symbol of the dictionary, so the symbol
            // number itself is the index.
            const std::uint32_t w = widths[i];
            auto bm = Bitmap::create(w, hcheight, budget);
            if (!bm) return std::unexpected(bm.error());
            bitmap::extract_columns(*collective, offset, *bm);
            symbols.push_back(std::move(*bm));
            if (std::uint64_t{offset} + w > UINT32_MAX) return std::unexpected(OverflowError::IndexOverflow);
            offset += w;
        }
    }

    // Export flags: runs of alternating "not exported" and "exported".
    SymbolDictionary result;
    if (!result.charge.add(budget, std::uint64_t{h.num_exported_symbols} * sizeof(Bitmap)))
        return std::unexpected(OverflowError::ImageTooLarge);
    result.exported.reserve(h.num_exported_symbols);
    const std::uint64_t total = std::uint64_t{input.size()} + num_new;
    if (total > UINT32_MAX) return std::unexpected(OverflowError::IndexOverflow);
    std::uint32_t index = 0;
    // The first run therefore counts symbols that are not exported. With 2 input and 3 new
    // symbols, the runs 2 and 3 export just the new ones.
    bool exporting = false;
    std::uint64_t zero_runs = 0;
    while (index < total) {
        Value run;
        if (h.huffman) {
            auto v = export_table.decode(reader);
            if (!v) return std::unexpected(v.error());
            run = *v;
        } else {
            run = arithmetic(iaex.data());
        }
        if (!run) return std::unexpected(HuffmanError::UnexpectedOob);
        if (*run < 0) return std::unexpected(HuffmanError::InvalidCode);
        // As with empty height classes: runs of length 0 only flip the flag
        // and could go on for ever on damaged arithmetic data.
        if (*run == 0 && ++zero_runs > total + 1) return std::unexpected(SymbolError::MalformedDictionary);
        // Adding in 64 bits lets an overlong run be seen instead of wrapping. The run must end
        // within the known symbols, which also limits the loop below.
        const std::uint64_t end = std::uint64_t{index} + static_cast<std::uint32_t>(*run);
        if (end > UINT32_MAX) return std::unexpected(OverflowError::IndexOverflow);
        if (end > total) return std::unexpected(SymbolError::IdOutOfRange);
        if (exporting) {
            for (std::uint64_t k = index; k < end; ++k) {
                const Bitmap* source;
                if (k < input.size()) {
                    source = input[static_cast<std::size_t>(k)];
                } else {
                    const std::uint64_t n = k - input.size();
                    if (n >= symbols.size()) return std::unexpected(SymbolError::IdOutOfRange);
                    source = &symbols[static_cast<std::size_t>(n)];
                }
                // Tested before the copy, so a run that is too long cannot make more bitmaps than
                // the header announced.
                if (result.exported.size() >= h.num_exported_symbols)
                    return std::unexpected(SymbolError::ExportCountMismatch);
                // Exports are copies, because input symbols belong to others and the new ones are
                // destroyed with this function's local list.
                auto copy = copy_of(*source, budget);
                if (!copy) return std::unexpected(copy.error());
                result.exported.push_back(std::move(*copy));
            }
        }
        // The flag flips after a run of 0 too; a leading 0 is how a dictionary starts exporting at
        // the first symbol.
        exporting = !exporting;
        index = static_cast<std::uint32_t>(end);
    }
    // Too many exports were caught in the loop, so this finds a dictionary that exports too few.
    if (result.exported.size() != h.num_exported_symbols) return std::unexpected(SymbolError::ExportCountMismatch);
    // Moving the contexts out is possible only here, after the last symbol has been decoded. Their
    // charge goes with them and stays tied to the retained copy.
    if (h.context_retained) {
        RetainedContexts kept;
        kept.generic = std::move(generic_cx);
        kept.refinement = std::move(refinement_cx);
        kept.charge = std::move(context_charge);
        result.retained = std::move(kept);
    }
    return result;
}

}  // namespace folivane_jbig2::decode::symbol
