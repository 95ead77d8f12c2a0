// The engine's text calls: one page through the text-extraction device.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "page_run.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/ligatures.hpp"

namespace pdf_engine::document {

using pdf_interpret::interpret::InterpreterSettings;

namespace {

// Lower-cases by Unicode rules under the root locale, so the result doesn't vary with the
// machine's language: "I" becomes "i" even on a Turkish system. The byte length can change, so
// offsets in the result don't map back to the input.
std::string lower(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// Works on a copy, so settings_ keeps its own skip_signature_fields value while the text calls run
// with it off.
InterpreterSettings PdfDocument::text_extraction_settings() const {
    InterpreterSettings s = settings_;
    s.skip_signature_fields = false;
    return s;
}

std::expected<std::string, EngineError> PdfDocument::extract_text(std::size_t index) const {
    const std::size_t count = page_count();
    if (index >= count) return std::unexpected(EngineError(error::PageOutOfRange{index, count}));
    // The slot goes with the settings into the run and is read only afterwards, so it has to
    // outlive run_page.
    auto [settings, slot] = with_limit_collector(text_extraction_settings());
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = keep_ligatures_;
    run_page(pdf_.pages()[index], std::move(settings), device);
    // Checked before the text is taken, so a page that hit a limit returns the error and not the
    // part gathered so far.
    if (auto hit = check_limit_slot(*slot); !hit) return std::unexpected(std::move(hit.error()));
    return std::move(device).into_text();
}

std::expected<text::PageSpans, EngineError> PdfDocument::extract_text_spans(std::size_t index) const {
    const std::size_t count = page_count();
    if (index >= count) return std::unexpected(EngineError(error::PageOutOfRange{index, count}));
    auto [settings, slot] = with_limit_collector(text_extraction_settings());
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = keep_ligatures_;
    // The spans the viewer lays over the page, each under its own angle.
    device.split_turning_glyphs = true;
    run_page(pdf_.pages()[index], std::move(settings), device);
    if (auto hit = check_limit_slot(*slot); !hit) return std::unexpected(std::move(hit.error()));
    return std::move(device).into_page_spans();
}

// The page's spans grouped into blocks, as the device groups them itself.
std::expected<std::vector<text::TextBlock>, EngineError> PdfDocument::extract_text_blocks(std::size_t index) const {
    // The range check and the limit check both happen in this call, and the blocks inherit its
    // split_turning_glyphs setting.
    auto spans = extract_text_spans(index);
    if (!spans) return std::unexpected(std::move(spans.error()));
    return std::move(*spans).into_blocks();
}

// Unlike extract_text_blocks, this leaves split_turning_glyphs at the device's default and lets
// the device build the blocks without going through page spans.
std::expected<std::vector<blocks::Block>, EngineError> PdfDocument::extract_paragraph_blocks(std::size_t index) const {
    const std::size_t count = page_count();
    if (index >= count) return std::unexpected(EngineError(error::PageOutOfRange{index, count}));
    auto [settings, slot] = with_limit_collector(text_extraction_settings());
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = keep_ligatures_;
    run_page(pdf_.pages()[index], std::move(settings), device);
    if (auto hit = check_limit_slot(*slot); !hit) return std::unexpected(std::move(hit.error()));
    return std::move(device).into_paragraph_blocks(index, 0);
}

// Takes the page itself, so there is no index to check, and reads no limit slot. The settings are
// moved through the run and handed back, which lets a caller reuse one object over many pages.
std::pair<std::string, InterpreterSettings> PdfDocument::extract_text_with_settings(const pdf_syntax::page::Page& page,
                                                                                    InterpreterSettings settings,
                                                                                    bool keep_ligatures) const {
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = keep_ligatures;
    InterpreterSettings back = run_page(page, std::move(settings), device);
    return {std::move(device).into_text(), std::move(back)};
}

// Returns zero-based page indexes in ascending order, each at most once however often the query
// occurs. An empty query matches every page, since find locates an empty needle at position 0.
std::vector<std::size_t> PdfDocument::search_text(std::string_view query) const {
    std::string needle = lower(query);
    // The needle has to be in the same form as the page text: with ligatures not kept, a query
    // typed with the single "ﬁ" character is folded to match plain "fi".
    if (!keep_ligatures_) needle = ligatures::fold(needle);
    InterpreterSettings settings = text_extraction_settings();
    std::vector<std::size_t> found;
    const auto& pages = pdf_.pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        auto [text, back] = extract_text_with_settings(pages[i], std::move(settings), keep_ligatures_);
        // The call above moved settings away, so they must be refilled before the next page.
        settings = std::move(back);
        // A plain substring test with no word boundaries: "Cat" finds a page containing
        // "concatenate".
        if (lower(text).find(needle) != std::string::npos) found.push_back(i);
    }
    return found;
}

}  // namespace pdf_engine::document
