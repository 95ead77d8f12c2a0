/*
 * Refines a document's extracted blocks one page at a time and hands back one renumbered list. The
 * switches come from the caller's options or from a table strategy masked by the default set. The
 * entry then groups blocks by page, gathers facts over the whole document, moves each page's
 * blocks through the page function and files every result under its source's input index. A page
 * over a limit, or one that throws, returns with the blocks it came with. Hooks and the last
 * switches are shared by all calls and guarded by one mutex, with atomic flags that spare the lock
 * while no hook is set.
 */
#include "pdf_engine/learned/refine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "folivane_support/log.hpp"
#include "learned/features.hpp"
#include "learned/limits.hpp"
#include "learned/page.hpp"
#include "learned/pipeline.hpp"
#include "learned/support.hpp"

namespace pdf_engine::learned {

namespace {

constexpr std::string_view LOG_TARGET = "pdf_engine::learned";

// The test seams. The hook is read under the lock only while one is set.
std::atomic<std::size_t> g_entry_calls{0};
std::atomic<bool> g_has_hook{false};
std::mutex g_seam_lock;
testing::PageHook g_hook;
std::atomic<bool> g_has_inputs_hook{false};
testing::PageInputsHook g_inputs_hook;
std::atomic<bool> g_images_only{false};
StageSwitches g_last_switches{};

// Returns a copy, so the caller runs the hook after the lock is released and a hook may itself
// call the setters. If the hook is cleared between the flag check and the lock, the copy is empty,
// which is why callers test it before calling.
testing::PageHook current_hook() {
    if (!g_has_hook.load(std::memory_order_acquire)) return {};
    const std::lock_guard lock(g_seam_lock);
    return g_hook;
}

testing::PageInputsHook current_inputs_hook() {
    if (!g_has_inputs_hook.load(std::memory_order_acquire)) return {};
    const std::lock_guard lock(g_seam_lock);
    return g_inputs_hook;
}

void say_enabled_stages_once() {
    static std::once_flag said;
    // Runs once per process however many documents come through. Stages are listed by index, so
    // flags 1 and 4 would read "1, 4".
    std::call_once(said, [] {
        std::string list;
        const auto& on = enabled_by_default();
        for (std::size_t i = 0; i < on.size(); ++i) {
            if (on[i] == 0) continue;
            if (!list.empty()) list += ", ";
            list += std::to_string(i);
        }
        folivane_support::log::debug(LOG_TARGET, "learned stages enabled by default: {}",
                                     list.empty() ? std::string("none") : list);
    });
}

template <class T>
std::span<const T> page_entry(std::span<const std::vector<T>> lists, std::size_t page) {
    // The per-page lists may be shorter than the page count; a page without an entry is treated as
    // one with nothing on it.
    if (page >= lists.size()) return {};
    return lists[page];
}

// The first per-page limit the page is beyond, or none.
const char* over_a_limit(std::span<const blocks::Block> page_blocks, std::size_t rulings) {
    // Every limit is inclusive: a page exactly at one still passes. Rulings come first because
    // their count is known without scanning any text.
    if (rulings > limits::MAX_RULINGS) return "rulings";
    std::size_t cells = 0;
    for (const auto& b : page_blocks) {
        if (std::holds_alternative<blocks::TableCell>(b.kind)) ++cells;
        // A block has at least as many words as white-space separated pieces.
        std::size_t words = 0;
        // Counts the starts of words, so runs of white space add nothing: "a  b\nc" gives 3. Only
        // these four characters separate; any other byte, multi-byte characters included, belongs
        // to a word.
        bool in_word = false;
        for (const char c : b.text) {
            const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
            if (!space && !in_word) ++words;
            in_word = !space;
        }
        if (words > limits::MAX_WORDS_PER_BLOCK) return "words per block";
    }
    if (cells > limits::MAX_TABLE_CELLS) return "table cells";
    return nullptr;
}

// Reading indices 0, 1, 2, … over the document; only table cells keep a
// weakness record.
void renumber(std::vector<blocks::Block>& list) {
    // Both counts serve only the trace line below; the indices and records are changed whether
    // tracing is on or not.
    std::size_t renumbered = 0;
    std::size_t cleared = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        auto& b = list[k];
        if (b.reading_index != k) ++renumbered;
        b.reading_index = k;
        if (!std::holds_alternative<blocks::TableCell>(b.kind) && b.table_measures) {
            ++cleared;
            b.table_measures.reset();
        }
    }
    if (blocks::tracing())
        fmt::print(stderr, "learned entry: {} blocks, {} reading indices renumbered, {} weakness records cleared\n",
                   list.size(), renumbered, cleared);
}

}  // namespace

StageSwitches stage_switches(std::uint8_t strategy) {
    StageSwitches s;
    // Starts with everything on and then takes stages away. Strategy 0 drops 1, 2 and 3, strategy
    // 1 drops 4, and any other value drops neither group; 9, 19 and 20 are off for every strategy.
    s.fill(1);
    if (strategy == 0) s[1] = s[2] = s[3] = 0;
    if (strategy == 1) s[4] = 0;
    s[9] = s[19] = s[20] = 0;
    return s;
}

const StageSwitches& enabled_by_default() {
    // Each stage's flag is turned on here by the change that brings the
    // stage, with its figures; until then the extraction is unchanged.
    static const StageSwitches on{};
    return on;
}

StageSwitches default_switches(std::uint8_t strategy) {
    // A stage stays on only when both the strategy and the default set allow it. As the default
    // set is all zero, the result is all zero for every strategy.
    auto s = stage_switches(strategy);
    const auto& on = enabled_by_default();
    for (std::size_t i = 0; i < s.size(); ++i)
        if (on[i] == 0) s[i] = 0;
    return s;
}

StageSwitches switches_for(const blocks::ExtractOptions& options) {
    // Explicit stages are taken as given: neither the table strategy nor the default set masks
    // them.
    if (options.stages) return *options.stages;
    return default_switches(options.table_strategy);
}

// Returns one origin per result block, an index into the page's blocks as they were passed in.
// Failures are thrown, and the caller turns them into an unrefined page.
PageResult refine_page_traced(std::vector<blocks::Block> blocks, const features::DocumentFacts& facts,
                              const StageSwitches& switches, std::span<const text::HorizontalRule> horizontal_rules,
                              std::span<const text::Ruling> rulings, std::span<const text::Box> figure_regions,
                              double page_width, double page_height, const std::optional<tables::TatrContext>& tatr,
                              bool cell_path_words, PageProgress& progress) {
    (void)rulings, (void)tatr, (void)cell_path_words;
    // Set only when a hook ran. The hook may reorder the blocks in place, and entry k then tells
    // which input block now stands at position k.
    std::optional<std::vector<std::size_t>> origins;
    if (auto hook = current_hook()) {
        progress.stage = "test hook";
        origins = hook(progress.page, blocks);
    }
    PageResult r;
    if (decides(switches)) {
        // The origins returned here refer to the blocks as the hook left them, hence the mapping
        // that follows: with hook origins {1, 0}, a result from position 0 is traced to input
        // block 1. The temporary shared pointer lives until the call ends, so replacing the models
        // meanwhile cannot free the ones in use.
        r = decide_and_apply(std::move(blocks), facts, switches, horizontal_rules, figure_regions, page_width,
                             page_height, *testing::decision_models(), progress);
        // Through the hook's rearrangement back to the page's input.
        if (origins)
            for (auto& o : r.origins) o = checked_at(*origins, o, "hooked block origin");
        return r;
    }
    // With no deciding stage on every block stands as it came, in its place.
    if (origins) {
        r.origins = std::move(*origins);
    } else {
        r.origins.resize(blocks.size());
        for (std::size_t i = 0; i < r.origins.size(); ++i) r.origins[i] = i;
    }
    r.blocks = std::move(blocks);
    return r;
}

std::vector<blocks::Block> refine_with_tatr(std::vector<blocks::Block> blocks,
                                            std::span<const std::pair<double, double>> page_sizes,
                                            std::span<const std::vector<text::HorizontalRule>> horizontal_rules,
                                            std::span<const std::vector<text::Ruling>> rulings,
                                            std::span<const std::vector<text::Box>> figure_regions,
                                            const StageSwitches& switches,
                                            const std::optional<tables::TatrContext>& tatr, bool cell_path_words) {
    // Counted before the early returns, so calls with no blocks or no stages count too.
    g_entry_calls.fetch_add(1, std::memory_order_relaxed);
    {
        const std::lock_guard lock(g_seam_lock);
        g_last_switches = switches;
    }
    say_enabled_stages_once();
    if (blocks.empty()) return blocks;

    const auto hook = current_hook();
    const auto inputs_hook = current_inputs_hook();
    const bool any_stage = std::any_of(switches.begin(), switches.end(), [](std::uint8_t f) { return f != 0; });
    // With every stage off each page hands its blocks back in their places:
    // only the renumbering is left to do, and nothing is moved or gathered.
    if (!any_stage && !hook && !inputs_hook) {
        renumber(blocks);
        return blocks;
    }

    // Each page holds indices into the block list. Both this and the facts must be taken before
    // the blocks are moved out below.
    const auto pages = features::pages_of(blocks, page_sizes.size());
    const auto facts = features::document_facts(blocks, pages);

    // Output lists indexed like the input, so every block the pipeline makes
    // from an input block stands where its source stood. A block on a page
    // beyond the page count is in no page list and stays as it is.
    std::vector<std::optional<blocks::Block>> taken(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) taken[i] = std::move(blocks[i]);
    std::vector<std::vector<blocks::Block>> out(blocks.size());
    blocks.clear();

    for (std::size_t page = 0; page < pages.size(); ++page) {
        const auto& list = pages[page];
        std::vector<blocks::Block> input;
        input.reserve(list.size());
        for (const std::size_t i : list) {
            input.push_back(std::move(*taken[i]));
            // Moving from an optional's value leaves it engaged. Without the reset the last pass
            // would take the emptied block for one no page claimed and emit it again.
            taken[i].reset();
        }

        const auto page_rulings = page_entry(rulings, page);
        if (const char* limit = over_a_limit(input, page_rulings.size())) {
            folivane_support::log::debug(LOG_TARGET, "page {} left unrefined: over the limit of {}", page + 1, limit);
            for (std::size_t k = 0; k < list.size(); ++k) out[list[k]].push_back(std::move(input[k]));
            continue;
        }

        // A failing page comes back as it came in; the process, and every
        // other document it holds, goes on.
        std::vector<blocks::Block> kept = input;
        // Declared outside the try block so that the handlers can name the stage that was running.
        PageProgress progress{.page = page};
        std::optional<PageResult> refined;
        const auto [width, height] = page < page_sizes.size() ? page_sizes[page] : std::pair{0.0, 0.0};
        const auto page_figures = page_entry(figure_regions, page);
        // Runs outside the try block: an exception thrown here ends the whole call, whereas one
        // from the page hook only leaves its page unrefined.
        if (inputs_hook) inputs_hook(page, page_figures, {width, height});
        try {
            refined = refine_page_traced(std::move(input), facts, switches, page_entry(horizontal_rules, page),
                                         page_rulings, page_figures, width, height, tatr, cell_path_words, progress);
            // Checked before anything is filed, since the loop that files the results indexes both
            // lists unchecked. A bad origin thus costs the page its refinement and leaves no
            // half-written output.
            if (refined->origins.size() != refined->blocks.size()) throw PageFailure("one origin per block");
            for (const std::size_t origin : refined->origins)
                if (origin >= list.size()) throw PageFailure("origin out of range");
        } catch (const std::bad_alloc&) {
            folivane_support::log::debug(LOG_TARGET, "page {} left unrefined: {} ran out of memory", page + 1,
                                         progress.stage);
            refined.reset();
        } catch (const std::exception& e) {
            // PageFailure, and any other fault a stage's checked access
            // raised: never an abort.
            folivane_support::log::debug(LOG_TARGET, "page {} left unrefined: {} failed: {}", page + 1, progress.stage,
                                         e.what());
            refined.reset();
        }
        if (!refined) {
            for (std::size_t k = 0; k < list.size(); ++k) out[list[k]].push_back(std::move(kept[k]));
            continue;
        }
        // With page list {4, 7} and origins {0, 0, 1}, two blocks go to slot 4 and one to slot 7.
        // Blocks sharing a source keep their relative order, and a source no result names leaves
        // its slot empty.
        for (std::size_t k = 0; k < refined->blocks.size(); ++k)
            out[list[refined->origins[k]]].push_back(std::move(refined->blocks[k]));
        // The page's table signals are not needed past the page.
    }

    // What no page took: the blocks beyond the page count.
    for (std::size_t i = 0; i < taken.size(); ++i)
        if (taken[i]) out[i].push_back(std::move(*taken[i]));

    std::vector<blocks::Block> result;
    result.reserve(out.size());
    for (auto& from : out)
        for (auto& b : from) result.push_back(std::move(b));
    // Splits and dropped blocks change the positions, so indices are given afresh over the final
    // list.
    renumber(result);
    return result;
}

std::vector<std::vector<text::Box>> figure_regions(std::span<const std::vector<text::Box>> image_boxes,
                                                   std::span<const std::vector<text::Box>> drawn_regions) {
    const bool images_only = g_images_only.load(std::memory_order_relaxed);
    // Covers the longer of the two lists: 2 pages of image boxes and 3 of drawn regions give 3
    // entries, or 2 when only images count. On each page the image boxes come first.
    std::vector<std::vector<text::Box>> out(std::max(image_boxes.size(), images_only ? 0 : drawn_regions.size()));
    for (std::size_t p = 0; p < out.size(); ++p) {
        if (p < image_boxes.size()) out[p] = image_boxes[p];
        if (!images_only && p < drawn_regions.size())
            out[p].insert(out[p].end(), drawn_regions[p].begin(), drawn_regions[p].end());
    }
    return out;
}

namespace testing {

void set_page_inputs_hook(PageInputsHook hook) {
    // Flag and hook change under one lock, so a reader that sees the flag early waits here and
    // then finds the new hook. An empty hook turns the flag off again.
    const std::lock_guard lock(g_seam_lock);
    g_has_inputs_hook.store(static_cast<bool>(hook), std::memory_order_release);
    g_inputs_hook = std::move(hook);
}

void set_figures_from_images_only(bool on) { g_images_only.store(on, std::memory_order_relaxed); }

void set_page_hook(PageHook hook) {
    const std::lock_guard lock(g_seam_lock);
    g_has_hook.store(static_cast<bool>(hook), std::memory_order_release);
    g_hook = std::move(hook);
}

std::size_t entry_calls() { return g_entry_calls.load(std::memory_order_relaxed); }

StageSwitches last_switches() {
    // The switches are a plain array written by every entry call, so the copy is made under the
    // same lock.
    const std::lock_guard lock(g_seam_lock);
    return g_last_switches;
}

}  // namespace testing

}  // namespace pdf_engine::learned
