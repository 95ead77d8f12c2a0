// The engine's read-only handle on one opened document: page pictures and
// the document-information strings (text and block calls build on it).
//
// A handle is built once and never changed by its operations, so one shared
// handle serves many threads; every call copies the settings it needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pdf_engine/error.hpp"
#include "pdf_engine/limits.hpp"
#include "pdf_engine/render.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_engine::blocks {
struct Block;
struct ExtractOptions;
}  // namespace pdf_engine::blocks

namespace pdf_engine::document {

struct RenderOptions {
    // Scale the picture down so that it has at most `max_pixels` pixels.
    bool fit_to_budget = false;
    // The budget of fit_to_budget; 0 (and anything above it) means the
    // engine's own ceiling, render::MAX_RENDER_PIXELS.
    std::uint32_t max_pixels = 0;
    // Dots per inch; points become pixels at dpi / 72.
    double dpi = 72;
    // Red, green, blue, alpha in 0..1.
    std::array<float, 4> background{1, 1, 1, 1};
    // Fixed output sides in pixels.
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
    // Draw annotation appearances.
    bool annotations = true;
    // The rasteriser's 8-bit integer pipeline instead of the floating-point one.
    bool render_mode_switch = false;
    // Rasteriser threads for this page, 0 to draw it whole on the calling
    // thread; none: the renderer's own count (PDF_RENDER_THREADS). The
    // pixels are the same for any count.
    std::optional<std::uint16_t> threads;
    // Drawn whole on the calling thread (threads 0), the page's tiles are
    // still lent to threads that help (pdf_render::raster::help_with_lent_tiles).
    bool lend_tiles = false;
};

struct RenderedImage {
    // 4 bytes per pixel in `format` order, rows from the top, no padding.
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::PixelFormat format = render::PixelFormat::Rgba8;
    // What the page drew without: one entry per kind (an image that could not
    // be decoded, say), whatever the number of times it happened.
    std::vector<pdf_interpret::interpret::InterpreterWarning> warnings;
};

struct InfoStrings {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::string> creator;
    std::optional<std::string> producer;
    friend bool operator==(const InfoStrings&, const InfoStrings&) = default;
};

// The first stream-too-large report of one call: observed and limit bytes.
struct LimitSlot {
    std::mutex mutex;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> value;
    // Whether an image of the call could not be decoded.
    bool image_decode_failed = false;

    std::optional<std::pair<std::uint64_t, std::uint64_t>> get() {
        std::lock_guard lock(mutex);
        return value;
    }
};

// How a document is opened. The defaults are what `open` uses.
struct OpenOptions {
    // Empty for none.
    std::string password;
    limits::EngineLimits limits;
    // Receives every interpreter warning of every call; none ignores them.
    pdf_interpret::interpret::WarningSink warning_sink;
};

class PdfDocument {
public:
    // Opens with the empty password and the default limits.
    static std::expected<PdfDocument, EngineError> open(std::vector<std::uint8_t> bytes);
    static std::expected<PdfDocument, EngineError> open(pdf_syntax::SharedBytes bytes);
    // With a password (empty for none) and the default limits.
    static std::expected<PdfDocument, EngineError> open_with_password(pdf_syntax::SharedBytes bytes,
                                                                      std::string_view password);
    static std::expected<PdfDocument, EngineError> open_with(pdf_syntax::SharedBytes bytes, const OpenOptions& options);
    // What open gives for `bytes` when they are the bytes of `earlier` with
    // an update appended, its cross-reference entries taken over from
    // `earlier` instead of read again.
    static std::expected<PdfDocument, EngineError> open_after(pdf_syntax::SharedBytes bytes,
                                                              const PdfDocument& earlier);
    // A handle on a read-side document already opened with `options`'
    // password and read limits: the interpreter settings of `options` are
    // added as open_with adds them.
    static PdfDocument from_pdf(pdf_syntax::pdf::Pdf pdf, const OpenOptions& options);
    // The engine error a failed read-side open is reported as.
    static EngineError load_error(const pdf_syntax::pdf::LoadPdfError& error);

    const pdf_interpret::interpret::InterpreterSettings& settings() const { return settings_; }
    const pdf_syntax::pdf::Pdf& pdf() const { return pdf_; }
    const pdf_syntax::SharedBytes& bytes() const { return pdf_.data(); }
    std::size_t page_count() const { return pdf_.pages().len(); }
    const limits::EngineLimits& limits() const { return limits_; }
    // The password the document was opened with (empty for none): the XFA
    // flattener opens the same bytes again with it.
    const std::string& password() const { return password_; }

    bool keep_ligatures() const { return keep_ligatures_; }
    void set_keep_ligatures(bool keep) { keep_ligatures_ = keep; }

    // The font dictionaries whose loaded fonts this document keeps for its
    // page runs, oldest first.
    std::vector<pdf_syntax::object::ref::ObjRef> loaded_font_refs() const;
    // Takes over the fonts `earlier` loaded from the dictionaries in
    // `unchanged`, so that its page runs need not load them again. `earlier`
    // is an earlier revision of this document (these bytes are its bytes
    // with an update appended) opened with the same options, and the caller
    // vouches that none of the objects each of those fonts was read from
    // (the dictionary and what it refers to) changed between the two. The
    // fonts come with the font and CMap resolvers they were loaded through,
    // which this document takes over, and with the font programs and maps
    // of streams that refer to no other object (told by their own bytes);
    // call it before any page run.
    void adopt_fonts(const PdfDocument& earlier, std::span<const pdf_syntax::object::ref::ObjRef> unchanged);

    // The page's picture. PageOutOfRange for an index at or beyond the page
    // count; LimitExceeded when a stream passed its limit or the picture its
    // budget.
    std::expected<RenderedImage, EngineError> render_page(std::size_t index, const RenderOptions& options) const;

    // A copy of `settings` whose warning sink also records the first
    // stream-too-large warning in the returned slot.
    static std::pair<pdf_interpret::interpret::InterpreterSettings, std::shared_ptr<LimitSlot>> with_limit_collector(
        const pdf_interpret::interpret::InterpreterSettings& settings);
    // LimitExceeded carrying StreamTooLarge when the slot was filled.
    static std::expected<void, EngineError> check_limit_slot(LimitSlot& slot);

    // The page's plain text. PageOutOfRange for an index at or beyond the
    // page count; LimitExceeded when a stream passed its size limit.
    std::expected<std::string, EngineError> extract_text(std::size_t index) const;
    // The page's text blocks with their styled spans.
    std::expected<std::vector<text::TextBlock>, EngineError> extract_text_blocks(std::size_t index) const;
    // The page's spans before they are grouped into the blocks of
    // extract_text_blocks (PageSpans::into_blocks gives those blocks).
    std::expected<text::PageSpans, EngineError> extract_text_spans(std::size_t index) const;
    // The page's blocks as block assembly builds them (paragraphs, headings,
    // list items, …) in reading order.
    std::expected<std::vector<blocks::Block>, EngineError> extract_paragraph_blocks(std::size_t index) const;
    // A copy of the settings as text extraction uses them (the appearance
    // text of signature fields is extracted).
    pdf_interpret::interpret::InterpreterSettings text_extraction_settings() const;
    // The text of `page` (of this document) with the given settings, which
    // come back so that the next page reuses them and their cache. Never fails.
    std::pair<std::string, pdf_interpret::interpret::InterpreterSettings> extract_text_with_settings(
        const pdf_syntax::page::Page& page, pdf_interpret::interpret::InterpreterSettings settings,
        bool keep_ligatures) const;
    // The pages (ascending) whose lower-cased text contains the lower-cased
    // query. A limit hit never fails a search.
    std::vector<std::size_t> search_text(std::string_view query) const;

    InfoStrings info() const;

    // The document's blocks in reading order. The options are checked before
    // any page is read; every page is then interpreted in order (a stream
    // over its limit ends the call after that page), cut into blocks and run
    // through the document passes; the page selection applies at the end.
    std::expected<std::vector<blocks::Block>, EngineError> extract_blocks(const blocks::ExtractOptions& options) const;
    // The document as Markdown: the blocks of extract_blocks written by the
    // Markdown writer with the options' Markdown settings. Quality
    // `balanced` is refused before any page is read: it needs a learned
    // layout model this build does not have.
    std::expected<std::string, EngineError> extract_markdown(const blocks::ExtractOptions& options) const;
    // One page's paragraph blocks in reading order, numbered from
    // `first_index`; no furniture, table or window pass runs.
    std::expected<std::vector<blocks::Block>, EngineError> extract_page_blocks(std::size_t index,
                                                                               std::size_t first_index) const;
    // Each page's (width, height) from its crop box as stored, swapped for
    // pages turned by 90 or 270 degrees; (0, 0) for a page that cannot be read.
    std::vector<std::pair<double, double>> block_page_sizes() const;
    // Turns the cells of each table that is only a fragment back into
    // paragraphs: the sparse, short labels of a chart the table finders
    // gridded (with a figure caption near it on its page), or a header-only
    // stub of a table continued from the page before.
    static void demote_fragment_tables(std::vector<blocks::Block>& blocks);
    // Drops text lying over images when asked, then merges each page's image
    // boxes and drawn regions (one list per page) into the blocks as figure
    // blocks at their place in the reading order.
    static std::vector<blocks::Block> finish_blocks_with_figures(std::vector<blocks::Block> blocks,
                                                                 std::span<const std::vector<text::Box>> image_boxes,
                                                                 std::span<const std::vector<text::Box>> drawn_regions,
                                                                 bool drop_text_over_images);
    // Whether the document carries an XFA form (decided once per handle).
    bool has_xfa() const;

private:
    PdfDocument(pdf_syntax::pdf::Pdf pdf, pdf_interpret::interpret::InterpreterSettings settings,
                limits::EngineLimits limits);

    std::expected<RenderedImage, EngineError> render_page_here(std::size_t index, const RenderOptions& options) const;
    // Whose fonts the document's font store holds for its page runs.
    pdf_interpret::cache::FontOwner font_owner() const;

    struct XfaFlag {
        std::once_flag once;
        bool value = false;
    };

    pdf_interpret::interpret::InterpreterSettings settings_;
    pdf_syntax::pdf::Pdf pdf_;
    bool keep_ligatures_ = false;
    limits::EngineLimits limits_;
    std::shared_ptr<XfaFlag> xfa_;
    std::string password_;
};

// A PDF text string to UTF-8: UTF-16BE after FE FF (unpaired surrogates
// become U+FFFD), valid UTF-8 as it is, anything else as ISO 8859-1.
std::string bytes_to_string(pdf_syntax::Bytes bytes);

}  // namespace pdf_engine::document
