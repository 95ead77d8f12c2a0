#include "pdf_engine/blocks/furniture.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "text/layout_chars.hpp"

namespace pdf_engine::furniture {

using blocks::Block;
using text::layout_detail::decode;
using text::layout_detail::is_white_space;

namespace {

constexpr std::size_t MAX_BAND = 4;
constexpr std::size_t MAX_PIVOTS = 64;
constexpr std::size_t MAX_CANDIDATE_CHARS = 160;

double fmin2(double a, double b) { return text::layout_detail::fmin2(a, b); }
double fmax2(double a, double b) { return text::layout_detail::fmax2(a, b); }

// Up to three of `c`, then nothing else of it.
std::size_t take_up_to(std::string_view s, std::size_t at, char c, std::size_t most) {
    std::size_t n = 0;
    while (at + n < s.size() && s[at + n] == c && n < most) ++n;
    return n;
}

// One decimal digit's letters: `nine` ("cm", "xc", "ix"), `four` ("cd",
// "xl", "iv"), or an optional `five` and up to three `one`.
std::size_t roman_digit(std::string_view s, std::size_t at, char one, char five, char ten) {
    if (at + 1 < s.size() && s[at] == one && (s[at + 1] == ten || s[at + 1] == five)) return 2;
    std::size_t n = 0;
    if (at < s.size() && s[at] == five) n = 1;
    return n + take_up_to(s, at + n, one, 3);
}

bool is_roman(std::string_view s) {
    if (s.empty()) return false;
    std::size_t at = take_up_to(s, 0, 'm', 3);
    at += roman_digit(s, at, 'c', 'd', 'm');
    at += roman_digit(s, at, 'x', 'l', 'c');
    at += roman_digit(s, at, 'i', 'v', 'x');
    return at == s.size();
}

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    // Full case mapping: a character may become several.
    icu::UnicodeString u(static_cast<UChar32>(c));
    u.toLower(icu::Locale::getRoot());
    std::string lowered;
    u.toUTF8String(lowered);
    out += lowered;
}

struct Extent {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(const text::Box& b) {
        x0 = fmin2(x0, b[0]);
        y0 = fmin2(y0, b[1]);
        x1 = fmax2(x1, b[2]);
        y1 = fmax2(y1, b[3]);
    }
};

double height_of(const Block& b) { return b.bbox[3] - b.bbox[1]; }
double width_of(const Block& b) { return b.bbox[2] - b.bbox[0]; }
bool overlaps(double a0, double a1, double b0, double b1) { return std::min(a1, b1) > std::max(a0, b0); }

std::size_t distinct_pages(std::span<const Candidate> members) {
    std::set<std::size_t> pages;
    for (const auto& m : members) pages.insert(m.page);
    return pages.size();
}

// Pages held by members of full bands: a group must repeat on three of them
// by itself, or else run over at least half of the document's pages;
// members of shortened bands only join such a group (on real documents a
// code line or an author line under chapter titles repeated on a few pages
// otherwise passed for running heads).
std::size_t distinct_full_band_pages(std::span<const Candidate> members) {
    std::set<std::size_t> pages;
    for (const auto& m : members)
        if (!m.shortened) pages.insert(m.page);
    return pages.size();
}

}  // namespace

std::string key_of(std::string_view s) {
    std::string out;
    bool in_digits = false;
    bool in_space = false;
    bool started = false;
    for (const auto& ch : decode(s)) {
        const char32_t c = ch.c;
        if (c >= U'0' && c <= U'9') {
            if (!in_digits) out.push_back('#');
            in_digits = true;
            in_space = false;
            started = true;
            continue;
        }
        in_digits = false;
        if (is_white_space(c)) {
            if (started && !in_space) out.push_back(' ');
            in_space = true;
            continue;
        }
        in_space = false;
        started = true;
        append_lower(out, c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (is_roman(out)) return "#";
    return out;
}

std::vector<Candidate> band(const std::vector<Block>& blocks, std::span<const std::size_t> page_blocks, bool top) {
    std::vector<Candidate> out;
    if (page_blocks.size() < 2) return out;
    Extent content;
    for (std::size_t i : page_blocks) content.add(blocks[i].bbox);
    const double cw = content.x1 - content.x0;
    const double ch = content.y1 - content.y0;
    if (!(cw > 0) || !(ch > 0) || !std::isfinite(cw) || !std::isfinite(ch)) return out;

    double edge = top ? -INFINITY : INFINITY;
    double widest = 0.0;
    for (std::size_t i : page_blocks) {
        const Block& b = blocks[i];
        edge = top ? fmax2(edge, b.bbox[3]) : fmin2(edge, b.bbox[1]);
        widest = fmax2(widest, width_of(b));
    }
    std::vector<std::size_t> order(page_blocks.begin(), page_blocks.end());
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return top ? blocks[a].bbox[3] > blocks[b].bbox[3] : blocks[a].bbox[1] < blocks[b].bbox[1];
    });

    auto reach = [&](const Block& b) { return 1.25 * std::max(height_of(b), DBL_MIN); };
    std::vector<std::size_t> members;
    for (std::size_t i : order) {
        if (members.size() == MAX_BAND) break;
        const Block& b = blocks[i];
        bool joins;
        if (members.empty()) {
            joins = top ? b.bbox[3] >= edge - reach(b) : b.bbox[1] <= edge + reach(b);
        } else {
            // Reach is measured from the band block above (or below) by its own
            // height: measured by the newcomer's height, any tall paragraph of a
            // column layout (narrower than the widest block) would join the band
            // and leave no body to stand apart from, so such pages lost their
            // running heads.
            const Block& prev = blocks[members.back()];
            const bool near = top ? b.bbox[3] >= prev.bbox[1] - reach(prev) : b.bbox[1] <= prev.bbox[3] + reach(prev);
            const bool narrow = widest <= 0 || width_of(b) < 0.9 * widest;
            const bool beside = std::any_of(members.begin(), members.end(), [&](std::size_t m) {
                return overlaps(b.bbox[0], b.bbox[2], blocks[m].bbox[0], blocks[m].bbox[2]);
            });
            joins = near && narrow && beside;
        }
        if (!joins) break;
        members.push_back(i);
    }
    if (members.empty() || members.size() == page_blocks.size()) return out;

    // The band must stand apart from the body by at least 0.75 of its
    // tallest block. When it does not, the band is tried again without its
    // innermost block, down to the outermost alone: a running head set a
    // header spacing above the first body line (0.4 cm in word processors)
    // takes that line, a short heading or a column's first line, into the
    // band by reach, and the band then stands only a line gap above the
    // rest, so the head of every such page went unmarked. A shorter band
    // has more body below it, so its candidates are a subset of what the
    // full band would have given had it stood apart.
    // A candidate of a shortened band (often the last code line or footnote
    // of a page whose outermost blocks stand close together) is never a lone
    // page number and only joins a group that repeats over pages without it.
    std::vector<std::size_t> rest;
    double body_left = INFINITY;
    const std::size_t full = members.size();
    for (; !members.empty(); members.pop_back()) {
        rest.clear();
        for (std::size_t i : page_blocks)
            if (std::find(members.begin(), members.end(), i) == members.end()) rest.push_back(i);
        double tallest = 0.0, left = INFINITY, right = -INFINITY, band_low = INFINITY, band_high = -INFINITY;
        for (std::size_t m : members) {
            const Block& b = blocks[m];
            tallest = fmax2(tallest, height_of(b));
            left = fmin2(left, b.bbox[0]);
            right = fmax2(right, b.bbox[2]);
            band_low = fmin2(band_low, b.bbox[1]);
            band_high = fmax2(band_high, b.bbox[3]);
        }
        double body_high = -INFINITY, body_low = INFINITY;
        body_left = INFINITY;
        bool any = false;
        for (std::size_t r : rest) {
            const Block& b = blocks[r];
            body_left = fmin2(body_left, b.bbox[0]);
            if (!(std::min(b.bbox[2], right) > std::max(b.bbox[0], left))) continue;
            any = true;
            body_high = fmax2(body_high, b.bbox[3]);
            body_low = fmin2(body_low, b.bbox[1]);
        }
        const double gap = !any ? INFINITY : top ? band_low - body_high : body_low - band_high;
        if (!std::isnan(gap) && gap >= 0.75 * tallest) break;
    }
    if (members.empty()) return out;

    for (std::size_t m : members) {
        const Block& b = blocks[m];
        if (!std::holds_alternative<blocks::Paragraph>(b.kind)) continue;
        if (text::layout_detail::char_count(b.text) > MAX_CANDIDATE_CHARS) continue;
        if (text::layout_detail::trim(b.text).empty()) continue;
        std::string key = key_of(b.text);
        if (key.empty()) continue;
        Candidate c;
        c.key = std::move(key);
        c.block = m;
        c.page = b.page;
        c.rel_y = (content.y1 - (b.bbox[1] + b.bbox[3]) / 2) / ch;
        c.rel_x = ((b.bbox[0] + b.bbox[2]) / 2 - content.x0) / cw;
        c.top = top;
        c.aligned = std::fabs(b.bbox[0] - body_left) <= 0.01 * cw;
        c.shortened = members.size() < full;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Candidate> best_cluster(std::span<const Candidate> group) {
    std::vector<Candidate> best;
    std::size_t best_pages = 0;
    const std::size_t pivots = std::min(group.size(), MAX_PIVOTS);
    for (std::size_t p = 0; p < pivots; ++p) {
        const Candidate& pivot = group[p];
        std::vector<Candidate> cluster;
        for (const auto& m : group)
            if (std::fabs(m.rel_y - pivot.rel_y) <= 0.06 && std::fabs(m.rel_x - pivot.rel_x) <= 0.12)
                cluster.push_back(m);
        const std::size_t pages = distinct_pages(cluster);
        if (best.empty() || pages > best_pages) {
            best = std::move(cluster);
            best_pages = pages;
        }
    }
    return best;
}

std::vector<std::vector<Candidate>> clusters(std::vector<Candidate> group, std::size_t document_pages) {
    std::vector<std::vector<Candidate>> accepted;
    while (group.size() >= 3) {
        std::vector<Candidate> best = best_cluster(group);
        const std::size_t pages = distinct_pages(best);
        const bool running = document_pages > 0 && pages >= 3 && 2 * pages >= document_pages;
        if (distinct_full_band_pages(best) < 3 && !running) break;
        std::erase_if(group, [&](const Candidate& c) {
            return std::any_of(best.begin(), best.end(), [&](const Candidate& b) { return b.block == c.block; });
        });
        accepted.push_back(std::move(best));
    }
    return accepted;
}

void mark(std::vector<Block>& blocks) {
    std::map<std::size_t, std::vector<std::size_t>> by_page;
    for (std::size_t i = 0; i < blocks.size(); ++i) by_page[blocks[i].page].push_back(i);
    std::vector<Candidate> candidates;
    for (const auto& [page, indexes] : by_page) {
        for (bool top : {true, false}) {
            auto found = band(blocks, indexes, top);
            candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                              std::make_move_iterator(found.end()));
        }
    }
    // (block, top) in marking order; a later mark wins.
    std::vector<std::pair<std::size_t, bool>> marks;
    for (const auto& c : candidates)
        if (!c.top && !c.shortened && c.key.find('#') != std::string::npos && !c.aligned)
            marks.emplace_back(c.block, false);
    if (by_page.size() >= 3) {
        // Bottom groups before top ones, keys in byte order.
        std::map<std::pair<bool, std::string>, std::vector<Candidate>> groups;
        for (const auto& c : candidates) groups[{c.top, c.key}].push_back(c);
        for (auto& [key, group] : groups) {
            if (group.size() < 3) continue;
            for (const auto& cluster : clusters(std::move(group), by_page.size()))
                for (const auto& m : cluster) marks.emplace_back(m.block, m.top);
        }
    }
    for (const auto& [index, top] : marks) {
        if (top) {
            blocks[index].kind = blocks::Header{};
        } else {
            blocks[index].kind = blocks::Footer{};
        }
    }
}

}  // namespace pdf_engine::furniture
