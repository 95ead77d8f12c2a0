// Structured block extraction of a whole document: option checks, every page
// through the text device, the document passes in their fixed order, then
// the caller's window.

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "folivane_support/parallel.hpp"
#include "page_run.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/double_spaced_runs.hpp"
#include "pdf_engine/blocks/furniture.hpp"
#include "pdf_engine/blocks/heading_joins.hpp"
#include "pdf_engine/blocks/headings.hpp"
#include "pdf_engine/blocks/reading_order.hpp"
#include "pdf_engine/blocks/step_splits.hpp"
#include "pdf_engine/blocks/window.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "pdf_engine/tables/cell_tidy.hpp"
#include "pdf_engine/tables/continuation_rows.hpp"
#include "pdf_engine/tables/edges.hpp"
#include "pdf_engine/tables/empty_lines.hpp"
#include "pdf_engine/tables/regrid.hpp"
#include "pdf_engine/tables/split_merged_rows.hpp"
#include "pdf_engine/tables/stub_wrap.hpp"
#include "pdf_engine/tables/table_row_reclaim.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "pdf_engine/tables/trailing_sign.hpp"
#include "pdf_engine/tagged_evidence.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_syntax/leniency.hpp"
#include "tables/pass_check.hpp"

namespace pdf_engine::document {

using blocks::Block;
using blocks::ExtractOptions;
using error::IoError;
using error::OptionsError;
using text::Box;

namespace {

constexpr std::string_view OCR_FORCED_MESSAGE =
    "OCR was forced but this build has no OCR engine: it looks for the tesseract binary (enable the `ocr-cli` "
    "feature)";
constexpr std::uint8_t OCR_FORCED = 2;

std::unexpected<EngineError> options_error(OptionsError e) {
    return std::unexpected(EngineError(IoError::options(std::move(e))));
}

// The checks made before any page is read, the first failure returned.
std::expected<void, EngineError> check_options(const ExtractOptions& o, std::size_t page_count) {
    if (o.quality != 0) return options_error(OptionsError::balanced_is_markdown_only());
    if (o.tatr && !o.tatr->test_cells) return options_error(OptionsError::tatr_needs_ort_tables());
    if (o.pages) {
        if (o.page_count || o.first_page != 0) return options_error(OptionsError::conflicting_page_selection());
        for (std::size_t index : *o.pages)
            if (index >= page_count) return std::unexpected(EngineError(error::PageOutOfRange{index, page_count}));
    }
    if (o.ocr == OCR_FORCED)
        return std::unexpected(EngineError(IoError::ocr(error::OcrError{std::string(OCR_FORCED_MESSAGE)})));
    if (o.clip_margins) {
        const auto& m = *o.clip_margins;
        const std::pair<std::string_view, double> sides[] = {
            {"left", m.left}, {"top", m.top}, {"right", m.right}, {"bottom", m.bottom}};
        for (const auto& [side, value] : sides)
            if (!std::isfinite(value) || value < 0)
                return options_error(OptionsError::invalid_clip_margins(side, value));
    }
    return {};
}

bool centre_inside(const text::TextSpan& s, const Box& b) {
    const double cx = s.x + s.width / 2.0;
    const double cy = s.y + s.height / 2.0;
    return b[0] <= cx && cx <= b[2] && b[1] <= cy && cy <= b[3];
}

// Text drawn invisibly over an image the page paints is a scan's text layer
// (whoever made it): let it survive the window's invisible-text filter. Done
// once the page is finished, since the image may come after the text.
void keep_text_layers_over_images(text::TextExtractionDevice& device) {
    if (device.image_regions.empty()) return;
    for (auto& s : device.spans) {
        if (s.ocr_layer || !blocks::is_invisible(s)) continue;
        if (std::any_of(device.image_regions.begin(), device.image_regions.end(),
                        [&](const Box& b) { return centre_inside(s, b); }))
            s.ocr_layer = true;
    }
}

// Drops the spans whose centre lies outside the window; the structure
// mode's per-span marked-content numbers go with their spans.
void clip_device_spans(text::TextExtractionDevice& device, const Box& window) {
    if (device.span_marked_ids.size() != device.spans.size()) {
        text::clip_spans(device.spans, window);
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < device.spans.size(); ++i) {
        if (!centre_inside(device.spans[i], window)) continue;
        if (kept != i) {
            device.spans[kept] = std::move(device.spans[i]);
            device.span_marked_ids[kept] = device.span_marked_ids[i];
        }
        ++kept;
    }
    device.spans.resize(kept);
    device.span_marked_ids.resize(kept);
}

void fold_ligatures(std::vector<Block>& list) {
    for (auto& b : list) {
        if (ligatures::has_ligature(b.text)) b.text = ligatures::fold(b.text);
        for (auto& s : b.spans) ligatures::fold_span(s);
    }
}

// The per-page lists the paragraph path collects for the later passes.
struct BlockSideLists {
    std::vector<std::vector<text::Ruling>> rulings;
    std::vector<std::vector<Box>> image_boxes;
    std::vector<std::vector<Box>> drawn_regions;
    std::vector<std::vector<text::HorizontalRule>> horizontal_rules;
};

// The document passes of the paragraph path, in their fixed order; each takes
// and returns the whole list. Passes that later work brings (heading levels,
// double-spaced runs, the table passes, figures, tagged evidence) each take
// one line at their place.
std::vector<Block> document_passes(const PdfDocument& doc, std::vector<Block> list, const BlockSideLists& side,
                                   const ExtractOptions& options) {
    furniture::mark(list);
    headings::classify(list);
    list = join_double_spaced_runs(std::move(list), 0);
    list = reading_order::arrange(std::move(list), 0);
    const auto page_sizes = doc.block_page_sizes();
    if (options.learned) {
        std::optional<learned::tables::TatrContext> tatr;
        if (options.tatr) tatr = learned::tables::tatr_context(*options.tatr);
        const auto figures = learned::figure_regions(side.image_boxes, side.drawn_regions);
        list = learned::refine_with_tatr(std::move(list), page_sizes, side.horizontal_rules, side.rulings, figures,
                                         learned::switches_for(options), tatr, options.cell_path_words);
    }
    const auto table_check = table_pass_check::begin(list, side.rulings);
    table_row_reclaim::reclaim_table_edge_rows(list, side.rulings);
    blocks::peel_table_edges(list);
    blocks::join_cut_tables(list);
    blocks::tables_across_pages(list);
    PdfDocument::demote_fragment_tables(list);
    blocks::join_heading_subtitles(list);
    blocks::join_heading_lines(list);
    blocks::split_paragraphs_on_steps(list);

    // The cell clean-ups, once the heading and step passes have settled.
    split_merged_rows::split_merged_rows(list);
    empty_lines::drop_empty_lines(list);
    continuation_rows::join_continuation_rows(list);
    stub_wrap::join_wrapped_stubs(list);
    trailing_sign::move_trailing_signs(list);
    cell_tidy::tidy_cells(list);
    table_pass_check::end(table_check, list);
    if (options.tagged)
        list = tagged_evidence::apply(doc.pdf(), doc.text_extraction_settings(), std::move(list), page_sizes,
                                      options.cell_path_words);
    list =
        PdfDocument::finish_blocks_with_figures(std::move(list), side.image_boxes, side.drawn_regions, options.figures);
    // After the figures, which keep the body in page order: the footnotes
    // moved behind a continuation on the next page stay there.
    reading_order::continue_past_footnotes(list, side.horizontal_rules);
    list = blocks::window(std::move(list), options);
    if (!doc.keep_ligatures()) fold_ligatures(list);
    // Withdraws tables laid over drawings and feeds the table trace; the list
    // of withdrawn tables itself is not needed here.
    (void)table_trace::settle_finals(list, side.rulings, side.drawn_regions);
    return list;
}

struct PageBlocks {
    std::vector<Block> blocks;
    std::vector<text::Ruling> rulings;
    std::vector<Box> image_boxes;
    std::vector<Box> drawn_regions;
    std::vector<text::HorizontalRule> rules;
    std::optional<EngineError> limit;
    std::vector<pdf_syntax::leniency::LeniencyEvent> events;
};

// One page of extract_blocks: its blocks numbered from 0 and its side
// lists, or the limit it hit.
PageBlocks page_blocks(const PdfDocument& doc, std::size_t index, const ExtractOptions& options) {
    PageBlocks out;
    const auto& page = doc.pdf().pages()[index];
    auto [settings, slot] = PdfDocument::with_limit_collector(doc.text_extraction_settings());
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = doc.keep_ligatures();
    device.use_actual_text = options.actual_text;
    if (options.raw) {
        device.track_marked_content = true;
    } else {
        device.compare_font_names = options.style_from_font_name;
    }
    run_page(page, std::move(settings), device);
    if (auto hit = PdfDocument::check_limit_slot(*slot); !hit) {
        out.limit = std::move(hit.error());
        return out;
    }
    keep_text_layers_over_images(device);

    const auto [width, height] = geometry::page_size(page);
    std::optional<Box> window;
    if (options.clip_margins) {
        const auto& m = *options.clip_margins;
        window = Box{m.left, m.bottom, static_cast<double>(width) - m.right, static_cast<double>(height) - m.top};
    }
    // Reading indices from 0; the caller moves them to the page's place.
    if (options.raw) {
        if (window) clip_device_spans(device, *window);
        out.blocks = std::move(device).into_raw_blocks(index, 0);
        return out;
    }
    // Copied: the paragraph builder reads them as cell borders as well.
    out.rulings = device.rulings;
    out.image_boxes = std::move(device.image_regions);
    out.drawn_regions = device.take_graphics(width, height);
    if (window) clip_device_spans(device, *window);
    std::tie(out.blocks, out.rules) = std::move(device).into_paragraph_blocks_and_rules_with_strategy(
        index, 0, options.table_strategy, options.cell_path_words);
    return out;
}

}  // namespace

std::vector<std::pair<double, double>> PdfDocument::block_page_sizes() const {
    std::vector<std::pair<double, double>> sizes;
    const auto& pages = pdf_.pages();
    sizes.reserve(pages.len());
    for (std::size_t i = 0; i < pages.len(); ++i) {
        const auto g = geometry::extract_geometry(pages[i]);
        const double w = std::fabs(g.crop_box.x1 - g.crop_box.x0);
        const double h = std::fabs(g.crop_box.y1 - g.crop_box.y0);
        const bool turned = g.rotation == 90 || g.rotation == 270;
        sizes.emplace_back(turned ? h : w, turned ? w : h);
    }
    return sizes;
}

std::expected<std::vector<Block>, EngineError> PdfDocument::extract_blocks(const ExtractOptions& options) const {
    const std::size_t count = page_count();
    if (auto checked = check_options(options, count); !checked) return std::unexpected(std::move(checked.error()));

    // Pages are interpreted and segmented on the pool and collected in page
    // order, so the list is the one a page-by-page run gives: reading indices
    // are shifted to their place here, the first page in page order that hit
    // a limit is the one reported, and the leniency events each page raised
    // reach the caller's collection in page order. A block trace reads page
    // by page, so with the trace on the pages run one after another.
    const bool collect = pdf_syntax::leniency::is_collecting();
    std::vector<PageBlocks> pages(count);
    const auto one_page = [&](std::size_t index) {
        auto& out = pages[index];
        // A pool task may run on the calling thread: its collection is put
        // aside and given back with what it held.
        std::optional<std::vector<pdf_syntax::leniency::LeniencyEvent>> outer;
        if (collect) {
            if (pdf_syntax::leniency::is_collecting()) outer = pdf_syntax::leniency::take_collected();
            pdf_syntax::leniency::start_collecting();
        }
        out = page_blocks(*this, index, options);
        if (collect) {
            out.events = pdf_syntax::leniency::take_collected();
            if (outer) {
                pdf_syntax::leniency::start_collecting();
                for (const auto& e : *outer) pdf_syntax::leniency::emit(e);
            }
        }
    };
    if (blocks::tracing() || count < 2) {
        for (std::size_t index = 0; index < count; ++index) {
            one_page(index);
            if (pages[index].limit) break;
        }
    } else {
        folivane_support::parallel::for_each_index(count, 1, one_page);
    }

    std::vector<Block> list;
    BlockSideLists side;
    for (auto& page : pages) {
        if (collect)
            for (const auto& e : page.events) pdf_syntax::leniency::emit(e);
        if (page.limit) return std::unexpected(std::move(*page.limit));
        const std::size_t first = list.size();
        for (auto& b : page.blocks) b.reading_index += first;
        list.insert(list.end(), std::make_move_iterator(page.blocks.begin()),
                    std::make_move_iterator(page.blocks.end()));
        if (options.raw) continue;
        side.rulings.push_back(std::move(page.rulings));
        side.image_boxes.push_back(std::move(page.image_boxes));
        side.drawn_regions.push_back(std::move(page.drawn_regions));
        side.horizontal_rules.push_back(std::move(page.rules));
    }
    pages.clear();

    if (options.raw) {
        list = blocks::window(std::move(list), options);
        if (!keep_ligatures_) fold_ligatures(list);
        return list;
    }

    return document_passes(*this, std::move(list), side, options);
}

std::expected<std::vector<Block>, EngineError> PdfDocument::extract_page_blocks(std::size_t index,
                                                                                std::size_t first_index) const {
    const std::size_t count = page_count();
    if (index >= count) return std::unexpected(EngineError(error::PageOutOfRange{index, count}));
    auto [settings, slot] = with_limit_collector(text_extraction_settings());
    auto device = text::TextExtractionDevice::with_mode(0);
    device.keep_ligatures = keep_ligatures_;
    run_page(pdf_.pages()[index], std::move(settings), device);
    if (auto hit = check_limit_slot(*slot); !hit) return std::unexpected(std::move(hit.error()));
    std::vector<Block> list = std::move(device).into_paragraph_blocks(index, first_index);
    headings::classify(list);
    list = join_double_spaced_runs(std::move(list), first_index);
    list = reading_order::arrange(std::move(list), first_index);
    if (!keep_ligatures_) fold_ligatures(list);
    return list;
}

}  // namespace pdf_engine::document
