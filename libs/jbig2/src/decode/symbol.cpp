#include "folivane_jbig2/decode/symbol.hpp"

#include <array>
#include <utility>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/decode/generic_refinement.hpp"
#include "folivane_jbig2/integer_decoder.hpp"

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
    switch ((f >> 2) & 3) {
        case 0: h.delta_height_table = HuffmanTableSelection::TableD; break;
        case 1: h.delta_height_table = HuffmanTableSelection::TableE; break;
        case 3: h.delta_height_table = HuffmanTableSelection::Custom; break;
        default: return std::unexpected(HuffmanError::InvalidSelection);
    }
    switch ((f >> 4) & 3) {
        case 0: h.delta_width_table = HuffmanTableSelection::TableB; break;
        case 1: h.delta_width_table = HuffmanTableSelection::TableC; break;
        case 3: h.delta_width_table = HuffmanTableSelection::Custom; break;
        default: return std::unexpected(HuffmanError::InvalidSelection);
    }
    h.bitmap_size_table = (f >> 6) & 1 ? HuffmanTableSelection::Custom : HuffmanTableSelection::TableA;
    h.aggregate_instances_table = (f >> 7) & 1 ? HuffmanTableSelection::Custom : HuffmanTableSelection::TableA;
    h.context_used = (f >> 8) & 1;
    h.context_retained = (f >> 9) & 1;
    h.template_ = (f >> 10) & 3;
    h.refinement_template = (f >> 12) & 1;
    if (!h.huffman) {
        auto at = generic::parse_adaptive_template_pixels(reader, h.template_);
        if (!at) return std::unexpected(at.error());
        h.adaptive_template_pixels = *at;
    }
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
    if (std::uint64_t{*exported} + *fresh >= 65536) return std::unexpected(OverflowError::TooManySymbols);
    h.data = reader.tail();
    return h;
}

namespace {

// A copy of `source` (pixels and size), charged to the budget.
std::expected<Bitmap, DecodeError> copy_of(const Bitmap& source, Budget* budget) {
    auto b = Bitmap::create(source.width(), source.height(), budget);
    if (!b) return b;
    b->words() = source.words();
    return b;
}

// Columns offset .. offset + out.width() - 1 of every row of `collective`,
// a word at a time; bits past the symbol's width stay 0.
void cut(const Bitmap& collective, std::uint32_t offset, Bitmap& out) {
    const std::uint32_t stride = out.stride();
    if (stride == 0) return;
    const std::uint32_t sstride = collective.stride();
    const unsigned shift = offset & 31;
    const std::uint32_t first = offset >> 5;
    const unsigned tail = out.width() & 31;
    const std::uint32_t last_mask = tail ? ~(0xFFFFFFFFu >> tail) : 0xFFFFFFFFu;
    for (std::uint32_t y = 0; y < out.height(); ++y) {
        const std::uint32_t* src = collective.row(y);
        std::uint32_t* dst = out.row(y);
        for (std::uint32_t w = 0; w < stride; ++w) {
            const std::uint32_t i = first + w;
            const std::uint32_t w0 = i < sstride ? src[i] : 0;
            std::uint32_t bits = w0;
            if (shift) {
                const std::uint32_t w1 = i + 1 < sstride ? src[i + 1] : 0;
                bits = w0 << shift | w1 >> (32 - shift);
            }
            dst[w] = bits;
        }
        dst[stride - 1] &= last_mask;
    }
}

}  // namespace

std::expected<SymbolDictionary, DecodeError> decode(const SymbolDictionaryHeader& h,
                                                    std::span<const Bitmap* const> input,
                                                    std::span<const HuffmanTable* const> custom_tables,
                                                    StandardHuffmanTables& standard, const RetainedContexts* retained,
                                                    Budget* budget) {
    ArithmeticDecoder decoder(h.data);
    // IAAI joins these with refinement and aggregate coding.
    std::array<std::uint8_t, integer_decoder::CONTEXTS> iadh{}, iadw{}, iaex{};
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
    std::size_t customs = 0;
    for (auto s : selections) customs += s == HuffmanTableSelection::Custom;
    if (customs > custom_tables.size()) return std::unexpected(HuffmanError::MissingTable);
    const HuffmanTable* tables[4];
    std::size_t next_custom = 0;
    for (int i = 0; i < 4; ++i) {
        switch (selections[i]) {
            case HuffmanTableSelection::TableA: tables[i] = &standard.table_a(); break;
            case HuffmanTableSelection::TableB: tables[i] = &standard.table_b(); break;
            case HuffmanTableSelection::TableC: tables[i] = &standard.table_c(); break;
            case HuffmanTableSelection::TableD: tables[i] = &standard.table_d(); break;
            case HuffmanTableSelection::TableE: tables[i] = &standard.table_e(); break;
            case HuffmanTableSelection::Custom: tables[i] = custom_tables[next_custom++]; break;
        }
    }
    const HuffmanTable& export_table = standard.table_a();
    const HuffmanTable& dh_table = *tables[0];
    const HuffmanTable& dw_table = *tables[1];
    const HuffmanTable& size_table = *tables[2];

    const std::uint32_t num_new = h.num_new_symbols;
    std::vector<Bitmap> symbols;
    std::vector<std::uint32_t> widths;
    Charge list_charge;
    if (!list_charge.add(budget, std::uint64_t{num_new} * (sizeof(Bitmap) + sizeof(std::uint32_t))))
        return std::unexpected(OverflowError::ImageTooLarge);
    symbols.reserve(num_new);
    if (h.huffman && !h.refinement_aggregate) widths.reserve(num_new);

    Reader reader(h.data);
    // Huffman values: an error passes on, OOB is reported by the caller.
    auto huffman = [&](const HuffmanTable& t) { return t.decode(reader); };
    auto arithmetic = [&](std::uint8_t* cx) -> Value { return integer_decoder::decode_integer(decoder, cx); };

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
        const std::int64_t height = std::int64_t{hcheight} + *hcdh;
        if (height < 0 || height > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
        hcheight = static_cast<std::uint32_t>(height);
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
            if (!dw) break;
            if (nsymsdecoded == num_new) return std::unexpected(SymbolError::CountExceeded);
            const std::int64_t width = std::int64_t{symwidth} + *dw;
            if (width < 0 || width > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
            symwidth = static_cast<std::uint32_t>(width);
            if (std::uint64_t{totwid} + symwidth > UINT32_MAX) return std::unexpected(OverflowError::ImageTooLarge);
            totwid += symwidth;
            if (h.refinement_aggregate) {
                // Refinement and aggregate coding of single symbols is not
                // decoded by this build.
                return std::unexpected(SegmentError::UnsupportedType);
            }
            if (h.huffman) {
                widths.push_back(symwidth);
            } else {
                if (hcheight > bitmap::MAX_SIDE || symwidth > bitmap::MAX_SIDE)
                    return std::unexpected(OverflowError::ImageTooLarge);
                auto bm = Bitmap::create(symwidth, hcheight, budget);
                if (!bm) return std::unexpected(bm.error());
                generic::decode_bitmap_arithmetic_coding(*bm, decoder, generic_cx, h.template_, false,
                                                         h.adaptive_template_pixels);
                symbols.push_back(std::move(*bm));
            }
            ++nsymsdecoded;
        }
        if (nsymsdecoded == hcfirstsym && ++empty_classes > std::uint64_t{num_new} + 1)
            return std::unexpected(SymbolError::MalformedDictionary);
        if (!h.huffman || h.refinement_aggregate) continue;

        // The collective bitmap of the class.
        auto size = huffman(size_table);
        if (!size) return std::unexpected(size.error());
        if (!*size) return std::unexpected(HuffmanError::UnexpectedOob);
        if (**size < 0) return std::unexpected(OverflowError::ImageTooLarge);
        const auto bmsize = static_cast<std::uint32_t>(**size);
        reader.align();
        auto collective = Bitmap::create(totwid, hcheight, budget);
        if (!collective) return std::unexpected(collective.error());
        if (bmsize > 0) {
            if (bmsize > reader.bytes_left()) return std::unexpected(DecodeError::unexpected_eof());
            const auto bytes = reader.tail().first(bmsize);
            reader.skip_bytes(bmsize);
            auto r = generic::decode_bitmap_mmr(*collective, bytes);
            if (!r) return std::unexpected(r.error());
        } else if (totwid > 0 && hcheight > 0) {
            const std::uint32_t row_bytes = (totwid + 7) / 8;
            if (std::uint64_t{row_bytes} * hcheight > reader.bytes_left())
                return std::unexpected(DecodeError::unexpected_eof());
            const std::uint8_t* p = reader.tail().data();
            const unsigned tail = totwid & 31;
            const std::uint32_t last_mask = tail ? ~(0xFFFFFFFFu >> tail) : 0xFFFFFFFFu;
            for (std::uint32_t y = 0; y < hcheight; ++y) {
                std::uint32_t* row = collective->row(y);
                for (std::uint32_t b = 0; b < row_bytes; ++b) row[b >> 2] |= std::uint32_t{p[b]} << (24 - 8 * (b & 3));
                row[collective->stride() - 1] &= last_mask;
                p += row_bytes;
            }
            reader.skip_bytes(std::size_t{row_bytes} * hcheight);
        }
        std::uint32_t offset = 0;
        for (std::uint32_t i = hcfirstsym; i < nsymsdecoded; ++i) {
            const std::uint32_t w = widths[i];
            auto bm = Bitmap::create(w, hcheight, budget);
            if (!bm) return std::unexpected(bm.error());
            cut(*collective, offset, *bm);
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
                if (result.exported.size() >= h.num_exported_symbols)
                    return std::unexpected(SymbolError::ExportCountMismatch);
                auto copy = copy_of(*source, budget);
                if (!copy) return std::unexpected(copy.error());
                result.exported.push_back(std::move(*copy));
            }
        }
        exporting = !exporting;
        index = static_cast<std::uint32_t>(end);
    }
    if (result.exported.size() != h.num_exported_symbols) return std::unexpected(SymbolError::ExportCountMismatch);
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
