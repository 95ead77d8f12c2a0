// The input's first byte chooses the device's switches (mode, structure
// mode, replacement text, font-name comparison, kept ligatures) and the
// output (plain text, text blocks, raw or structured blocks); the rest is
// the content stream of a page whose resources hold standard and substituted fonts, a
// TrueType font with a ToUnicode map giving ligatures and combining marks, a
// Type 3 font, an image, a form with marked content, and whose annotations
// include a widget with replacement text and one without appearance.
// Besides running clean, the outputs must be consistent: every span has
// text, the page text is valid UTF-8 ending in a line feed, and spans and
// marked-content numbers stay one to one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using pdf_engine::text::TextExtractionDevice;

// Answers that every level is enabled, so code that asks first still builds its messages and that
// formatting is exercised too; the text is then dropped.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// Objects are added before those that refer to them, because a reference needs the object's
// number. The fuzzed content goes in unchanged as the page's content stream and reaches the
// resources only by the names F1 to F4, Im1 and Fm1.
std::string build_document(std::string_view content) {
    folivane_test::PdfBuilder b;
    auto ref = [](std::uint32_t n) { return folivane_test::PdfBuilder::ref(n); };
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto courier = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Courier-BoldOblique >>");
    // Code 41 maps to the fi ligature, 42 to a combining acute accent, 43 to "e" and 44 to the ffi
    // ligature, so showing "CB" yields an accented e in two code points. The range shifts the
    // remaining letters: "E" reads as "A" and "Z" as "V".
    const auto tounicode = b.add_stream(
        "",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
        "endcodespacerange 4 beginbfchar <41> <FB01> <42> <0301> <43> <0065> <44> <FB03> endbfchar "
        "1 beginbfrange <45> <5A> <0041> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end");
    // The 26 widths must match the codes 65 to 90. "B", the combining accent, has width 0, so it
    // does not advance the text position.
    const auto mapped = b.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial-BoldMT /FirstChar 65 /LastChar 90 "
        "/Widths [500 0 500 700 600 600 600 600 600 600 600 600 600 600 600 600 600 600 600 600 "
        "600 600 600 600 600 600] /ToUnicode " +
        ref(tounicode) + " >>");
    // The glyph is drawn in thousandths by the font matrix below: at size 10 it advances 500 *
    // 0.001 * 10 = 5 units and fills a box 4 by 6.
    const auto proc = b.add_stream("", "500 0 0 0 400 600 d1 0 0 400 600 re f");
    const auto type3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 600] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a " +
        ref(proc) + " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [500] >>");
    std::string gray(64, '\0');
    // A grey ramp from 0 to 252, one byte for each of the 8 by 8 pixels, as the image dictionary
    // requires.
    for (int i = 0; i < 64; ++i) gray[static_cast<std::size_t>(i)] = static_cast<char>(i * 4);
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", gray);
    // The replacement text covers only a filled rectangle, and the shown string comes after EMC,
    // so the form has both replacement text without glyphs and glyphs outside marked content. It
    // brings its own F1 to show that string.
    const auto form = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " + ref(helvetica) + " >> >>",
        "/Span << /ActualText (form text) >> BDC 0 0 50 50 re f EMC BT /F1 9 Tf 5 5 Td (in form) Tj ET");
    // This appearance paints nothing: its replacement text is all it can contribute.
    const auto ap =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "/Tx << /ActualText (widget) >> BDC EMC");
    const auto widget =
        b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [10 10 110 30] /AP << /N " + ref(ap) + " >> >>");
    const auto field = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /V (value) /Rect [10 40 110 60] >>");
    // The page tree and the page refer to each other, so the tree's number is reserved here and
    // its body is set once the page has one.
    const auto pages = b.reserve();
    const auto contents = b.add_stream("", content);
    const auto page =
        b.add("<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Contents " + ref(contents) +
              " /Annots [" + ref(widget) + " " + ref(field) + "] /Resources << /Font << /F1 " + ref(helvetica) +
              " /F2 " + ref(courier) + " /F3 " + ref(mapped) + " /F4 " + ref(type3) + " >> /XObject << /Im1 " +
              ref(image) + " /Fm1 " + ref(form) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.trailer("/Root " + ref(catalog));
    return b.build();
}

void check_spans(const std::vector<pdf_engine::text::TextSpan>& spans) {
    for (const auto& span : spans) {
        if (span.text.empty()) std::abort();
        if (!folivane_support::text::is_valid_utf8(span.text)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, on the first call, so later inputs do not
    // install the sink again.
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    // The lower bound is needed because the first byte is read as the choice; a single byte is
    // accepted and gives an empty content stream. The upper bound is 65,536 bytes.
    if (size < 1 || size > 1 << 16) return 0;
    const std::uint8_t choice = data[0];
    const std::string file = build_document(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    pdf_syntax::PdfLimits limits;
    // About a million pixels for an image and 16 MiB for a decoded stream, so that small inputs
    // cannot ask for huge buffers.
    limits.max_image_pixels = 1 << 20;
    limits.max_decoded_stream_size = 1 << 24;
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(pdf_syntax::SharedBytes::copy_of(file), {}, limits);
    if (!pdf || pdf->pages().is_empty()) return 0;

    pdf_interpret::interpret::InterpreterSettings settings;
    settings.page_operator_budget = 20'000;
    // The widget on the page is a signature field, so skipping those would leave its replacement
    // text unread.
    settings.skip_signature_fields = false;
    // Bits 0 to 4 are the switches and bits 5 and 6 the output; bit 7 is lost in the modulo. For
    // example, 0x46 turns on marked-content tracking and replacement text and selects case 2,
    // which then gives raw blocks.
    auto device = TextExtractionDevice::with_mode(choice & 1);
    device.track_marked_content = (choice & 2) != 0;
    device.use_actual_text = (choice & 4) != 0;
    device.compare_font_names = (choice & 8) != 0;
    device.keep_ligatures = (choice & 16) != 0;
    const auto& page = pdf->pages()[0];
    const auto t = pdf_syntax::page::initial_transform(page, false);
    // The rectangle repeats the page's MediaBox, so the two must be changed together.
    pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                        pdf_interpret::geometry::Rect{0, 0, 200, 200}, pdf->xref(), settings);
    pdf_interpret::interpret::interpret_page(page, ctx, device);

    // These checks read the device directly and so must come before the switch, where several
    // cases move it away.
    check_spans(device.spans);
    if (device.track_marked_content && device.span_marked_ids.size() != device.spans.size()) std::abort();
    if (device.horizontal_rules.size() > pdf_engine::text::MAX_HORIZONTAL_RULES) std::abort();
    if (device.rulings.size() > pdf_engine::text::MAX_RULINGS) std::abort();
    if (device.image_regions.size() > pdf_engine::text::MAX_IMAGE_REGIONS) std::abort();

    // Copied now because the cases below need them after or around the move that consumes the
    // device.
    const bool keep = device.keep_ligatures;
    const bool track = device.track_marked_content;
    switch ((choice >> 5) % 4) {
        case 0: {
            const std::string text = std::move(device).into_text();
            // An empty result is allowed, since a page may show no text; only text that exists
            // must end in a line feed.
            if (!text.empty() && text.back() != '\n') std::abort();
            if (!folivane_support::text::is_valid_utf8(text)) std::abort();
            break;
        }
        case 1: {
            auto blocks = std::move(device).into_blocks();
            for (auto& block : blocks) {
                check_spans(block.spans);
                if (!folivane_support::text::is_valid_utf8(block.text())) std::abort();
                // Ligatures may remain only when they were asked for. Skipping here leaves the
                // span and UTF-8 checks above in force for both settings.
                if (keep) continue;
                for (const auto& span : block.spans)
                    if (pdf_engine::ligatures::has_ligature(span.text)) std::abort();
            }
            break;
        }
        case 2: {
            // Raw blocks are taken only with marked-content tracking on; without it, control goes
            // on to the structured blocks below. The break inside leaves the switch, not just this
            // branch.
            if (track) {
                auto blocks = std::move(device).into_raw_blocks(0, 0);
                for (const auto& block : blocks) check_spans(block.spans);
                break;
            }
            // Structured blocks: numbered from the first ordinal, one page.
            const std::uint8_t strategy = choice & 1 ? 0 : 2;
            // Bits 0 and 3 of the choice serve twice: they set the device up and also select the
            // strategy and the last argument here. The 3 and 7 must agree with the check below.
            auto [blocks, rules] =
                std::move(device).into_paragraph_blocks_and_rules_with_strategy(3, 7, strategy, (choice & 8) != 0);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                // Reading indices run on without gaps from 7, so the block at position 2 must have
                // index 9, and all blocks must carry page 3.
                if (blocks[i].reading_index != 7 + i || blocks[i].page != 3) std::abort();
                if (!folivane_support::text::is_valid_utf8(blocks[i].text)) std::abort();
            }
            if (rules.size() > pdf_engine::text::MAX_HORIZONTAL_RULES) std::abort();
            break;
        }
        // Reached for output value 3. The device is not consumed here, so its spans can still be
        // read and changed step by step.
        default: {
            (void)device.take_graphics(200, 200);
            device.compute_tight_bounds();
            // Must follow compute_tight_bounds. A span in a nonzero mode may have fewer ink boxes
            // than character boxes, or none, but not more.
            for (const auto& span : device.spans)
                if (span.mode != 0 && span.ink_bounds.size() > span.char_bounds.size()) std::abort();
            // The clip box covers a quarter of the 200 by 200 page, so spans can fall inside it,
            // outside it or across its edge.
            pdf_engine::text::clip_spans(device.spans, {0, 0, 100, 100});
            break;
        }
    }
    return 0;
}
