/*
 * Supplies names for block kinds and table origins, and derives a block's typical size, main font,
 * joined text and bounding box from its spans. Size and font are weighted by the amount of text,
 * so a short run in another style rarely decides them. The functions keep no state between calls
 * except the trace switch, and only the box computation writes to a block.
 */
#include "pdf_engine/blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "pdf_engine/text/block_text.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::blocks {

namespace chars = pdf_engine::text::chars;

std::uint8_t kind_tag(const BlockKind& kind) { return static_cast<std::uint8_t>(kind.index()); }

std::string_view kind_label(const BlockKind& kind) {
    // Indexed by the variant's position, so the labels must stay in the order of BlockKind's
    // alternatives.
    static constexpr std::string_view LABELS[] = {"paragraph", "heading", "list_item", "table_cell",
                                                  "header",    "footer",  "caption",   "other"};
    return LABELS[kind.index()];
}

// Header (4) and Footer (5) differ only in the lowest bit.
bool is_page_furniture(const BlockKind& kind) { return (kind_tag(kind) | 1) == 5; }

std::string_view table_origin_name(std::uint8_t origin) {
    static constexpr std::string_view NAMES[] = {"other",          "find",   "find_whole",        "learned-refine",
                                                 "learned-forced", "region", "engine-grid-match", "tatr"};
    // Origins of 8 and above read as "other" instead of indexing past the table.
    return origin < 8 ? NAMES[origin] : NAMES[0];
}

std::string_view learned_forced_name(LearnedForced forced) {
    return forced == LearnedForced::lattice ? "lattice" : "judged-not-one-table";
}

bool tracing() {
    // The environment is read on the first call only; setting the variable later in the process
    // has no effect.
    static const bool on = [] {
        // Assembled so that the name is not one literal in the binary.
        const std::string name = std::string("FOLIVANE_") + "BLOCK_" + "TRACE";
        return std::getenv(name.c_str()) != nullptr;
    }();
    return on;
}

std::size_t char_count(const TextSpan& span) { return pdf_engine::text::inked_chars(span.text); }

double dominant_font_size(std::span<const TextSpan> spans) {
    std::vector<double> values;
    return dominant_font_size(spans, values);
}

// `values` is scratch space: its old content is discarded and its capacity reused, and it comes
// back filtered and partly reordered.
double dominant_font_size(std::span<const TextSpan> spans, std::vector<double>& values) {
    values.clear();
    for (const TextSpan& s : spans) {
        if (!s.char_bounds.empty()) {
            for (const Box& b : s.char_bounds) values.push_back(b[3] - b[1]);
        } else {
            // A span without boxes votes once per inked character, and at least once even if it is
            // all white space.
            const std::size_t n = std::max<std::size_t>(char_count(s), 1);
            values.insert(values.end(), n, s.font_size);
        }
    }
    // The negated test also drops NaN, which would break the ordering nth_element relies on.
    std::erase_if(values, [](double v) { return !(v > 0.0); });
    // With an even count this is the upper middle: 10, 10, 12, 12 gives index 2, so 12.
    if (values.empty()) return 0.0;
    // The element a full sort would put in the middle, without the sort.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<std::string_view> dominant_face_of_spans(std::span<const TextSpan> spans) {
    struct Tally {
        // Points into the caller's spans, as does the returned view, so neither may outlive them.
        const text::FontName* name;
        std::size_t count;
    };
    std::vector<Tally> tallies;
    for (const TextSpan& s : spans) {
        auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return *t.name == s.font_name; });
        if (it == tallies.end()) {
            tallies.push_back({&s.font_name, 0});
            it = std::prev(tallies.end());
        }
        it->count += char_count(s);
    }
    const Tally* best = nullptr;
    // On a tie the face first seen later wins. Nameless spans compete as one face, and if they win
    // the result is none.
    for (const Tally& t : tallies)
        if (!best || t.count >= best->count) best = &t;
    if (!best || !*best->name) return std::nullopt;
    return std::string_view(**best->name);
}

std::string join_lines(std::span<const std::string> texts) {
    std::string out;
    for (const std::string& raw : texts) {
        const std::string_view t = chars::trim(raw);
        if (t.empty()) continue;
        if (out.empty()) {
            out = t;
        } else if (pdf_engine::text::is_hyphen_wrap_candidate(out, t)) {
            // Cuts from the byte where the last character starts, so a hyphen of several UTF-8
            // bytes goes whole.
            out.resize(chars::last_of(out).pos);
            out += t;
        } else {
            out += ' ';
            out += t;
        }
    }
    return out;
}

void recompute_bbox(Block& block) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Folds that let a NaN never win.
    const auto lower = [](double acc, double v) { return std::isnan(v) ? acc : std::min(acc, v); };
    const auto upper = [](double acc, double v) { return std::isnan(v) ? acc : std::max(acc, v); };
    double x0 = INF, y0 = INF, x1 = -INF, y1 = -INF;
    for (const TextSpan& s : block.spans) {
        // An unmeasured width is estimated at half the font size per character, spaces included: 4
        // characters at size 10 give 20.
        const double right = s.width > 0.0
                                 ? s.x + s.width
                                 : s.x + s.font_size * 0.5 * static_cast<double>(pdf_engine::text::span_char_count(s));
        double bottom = INF, top = -INF;
        for (const Box& b : s.char_bounds) {
            bottom = lower(bottom, b[1]);
            top = upper(top, b[3]);
        }
        // Without usable boxes the height comes from the baseline: y 100 at size 10 spans 98 to
        // 108.
        if (!std::isfinite(bottom) || !std::isfinite(top) || top <= bottom) {
            bottom = s.y - 0.2 * s.font_size;
            top = s.y + 0.8 * s.font_size;
        }
        x0 = lower(x0, s.x);
        y0 = lower(y0, bottom);
        x1 = upper(x1, right);
        y1 = upper(y1, top);
    }
    // A block without spans leaves the infinities in place and gets the zero box.
    if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))
        block.bbox = {x0, y0, x1, y1};
    else
        block.bbox = {0.0, 0.0, 0.0, 0.0};
}

}  // namespace pdf_engine::blocks
