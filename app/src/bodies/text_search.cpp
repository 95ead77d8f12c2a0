#include "folivane_lib/bodies/text_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "folivane/error.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/page_search.hpp"
#include "pdf_engine/geometry.hpp"

namespace folivane_lib::bodies {

namespace {

struct PageRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// "pageIndex" and "pageCount" (1 when left out or 0) within the document;
// a first page past the end is refused as the other page commands refuse it.
std::expected<PageRange, std::string> page_range(Args& args, std::size_t pages) {
    const auto first = args.get<std::uint32_t>("pageIndex");
    if (first >= pages)
        return std::unexpected(
            fmt::format("facade page: {}",
                        folivane::Error(folivane::error::PageOutOfRange{std::size_t{first} + 1, pages}).message()));
    const std::uint32_t asked = std::max<std::uint32_t>(1, args.opt<std::uint32_t>("pageCount").value_or(1));
    const auto left = static_cast<std::uint32_t>(std::min<std::size_t>(pages - first, asked));
    return PageRange{first, left};
}

// Runs `per_page` over the asked pages of the session's document as it is
// drawn (an XFA form's laid-out pages), on the blocking pool, with each
// page's span records and the width and height of the page as shown, and
// answers the list of what it gave.
template <class PerPage>
void answer_pages(Call& call, Start& started, std::string_view what, PerPage per_page) {
    auto snapshot = started.state->render_snapshot(commands::named_session(started.args));
    if (!snapshot) return call.reject(snapshot.error());
    auto range = page_range(started.args, (*snapshot)->page_count());
    if (!range) return call.reject(range.error());
    const std::string failed = fmt::format("Failed to {} from page {}: ", what, range->first);
    auto answered = off_thread(call, [engine = std::move(*snapshot), range = *range, per_page]() -> Text {
        Json list = Json::array();
        for (std::uint32_t page = range.first; page < range.first + range.count; ++page) {
            auto records = pdf_session::page_text_span_records(*engine, page);
            // The spans' displayed space has the shown page from 0, 0 to its size.
            const auto [width, height] = pdf_engine::geometry::page_size(engine->pdf().pages()[page]);
            list.push_back(per_page(page, records, std::array<double, 2>{width, height}));
        }
        return serialise(list);
    });
    auto text = joined(std::move(answered), failed);
    if (!text) return call.reject(text.error());
    call.resolve_json(*text);
}

using Records = std::expected<std::vector<pdf_engine::text_info::TextSpanInfo>, pdf_engine::EngineError>;

}  // namespace

void find_text_occurrences(Call& call) {
    auto started = start(call);
    if (!started) return;
    pdf_session::SearchNeedle needle{started->args.get<std::string>("query"),
                                     started->args.opt<bool>("matchCase").value_or(false),
                                     started->args.opt<bool>("wholeWords").value_or(false)};
    answer_pages(
        call, *started, "search the text",
        [needle](std::uint32_t page, const Records& records, const std::array<double, 2>& shown) {
            Json entry = {{"pageIndex", page}};
            // A page that cannot be read adds no results; the search goes on.
            if (!records) {
                entry["error"] = records.error().message();
                return entry;
            }
            Json matches = Json::array();
            for (const auto& found : pdf_session::page_occurrences(*records, needle, shown)) {
                Json rects = Json::array();
                for (const auto& r : found.rects) rects.push_back({r[0], r[1], r[2], r[3]});
                Json match = {{"spanIndex", found.span_index}, {"text", found.text}, {"rects", std::move(rects)}};
                if (!found.quads.empty()) match["quads"] = found.quads;
                matches.push_back(std::move(match));
            }
            entry["matches"] = std::move(matches);
            return entry;
        });
}

void count_page_characters(Call& call) {
    auto started = start(call);
    if (!started) return;
    // A page that cannot be read counts none (null), as a page without text.
    answer_pages(call, *started, "count the characters",
                 [](std::uint32_t, const Records& records, const std::array<double, 2>&) {
                     return records ? Json(pdf_session::page_character_count(*records)) : Json(nullptr);
                 });
}

}  // namespace folivane_lib::bodies
