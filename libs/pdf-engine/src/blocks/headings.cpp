#include "pdf_engine/blocks/headings.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "folivane_support/num.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::headings {

using blocks::Block;
namespace chars = pdf_engine::text::chars;

namespace {

// The smallest positive normal double: the floor of every size used as a
// divisor or a tolerance unit.
constexpr double TINY = DBL_MIN;

bool is_paragraph(const Block& b) { return std::holds_alternative<blocks::Paragraph>(b.kind); }
bool is_heading(const Block& b) { return std::holds_alternative<blocks::Heading>(b.kind); }

// A figure is an `Other` block without text and spans.
bool is_figure(const Block& b) {
    return std::holds_alternative<blocks::Other>(b.kind) && b.text.empty() && b.spans.empty();
}

// Calls `f` with each character of the text until it returns false; ASCII
// bytes are taken as they are.
template <class F>
void each_char(std::string_view text, F f) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ++at;
            if (!f(static_cast<char32_t>(byte))) return;
            continue;
        }
        const auto d = chars::decode_at(text, at);
        at += d.len;
        if (!f(d.c)) return;
    }
}

std::size_t inked(std::string_view text) {
    std::size_t n = 0;
    each_char(text, [&](char32_t c) {
        if (!chars::is_whitespace(c)) ++n;
        return true;
    });
    return n;
}

bool is_caps(std::string_view text) {
    std::size_t upper = 0;
    bool lower = false;
    each_char(text, [&](char32_t c) {
        if (chars::is_lowercase(c)) {
            lower = true;
            return false;
        }
        if (chars::is_uppercase(c)) ++upper;
        return true;
    });
    return !lower && upper > 3;
}

// Whether the first letter of a text is a small letter: a line that goes
// on a sentence, not one that opens a paragraph under a heading.
bool opens_in_lowercase(std::string_view text) {
    bool lower = false;
    each_char(text, [&](char32_t c) {
        if (!chars::is_alphabetic(c)) return true;
        lower = chars::is_lowercase(c);
        return false;
    });
    return lower;
}

bool has_letter(std::string_view text) {
    bool found = false;
    each_char(text, [&](char32_t c) {
        found = chars::is_alphabetic(c);
        return !found;
    });
    return found;
}

bool is_bold(std::span<const blocks::TextSpan> spans) {
    std::size_t total = 0;
    std::size_t bold = 0;
    for (const auto& s : spans) {
        const std::size_t n = inked(s.text);
        total += n;
        if (s.is_bold) bold += n;
    }
    return total > 0 && 2 * bold > total;
}

bool ends_with_colon(std::string_view text) {
    const auto t = chars::trim_end(text);
    return !t.empty() && t.back() == ':';
}

// The band value nearest to `size`; the smaller band on a tie.
double nearest_band(const std::vector<double>& bands, double size) {
    if (bands.empty()) return size;
    const auto it = std::lower_bound(bands.begin(), bands.end(), size);
    if (it == bands.begin()) return *it;
    if (it == bands.end()) return bands.back();
    const double below = *std::prev(it);
    return std::fabs(size - below) <= std::fabs(*it - size) ? below : *it;
}

// A style: (size, bold, caps); sizes compare bit for bit, which is float
// equality for the band values and sizes that come out of the measures.
using Style = std::tuple<std::int64_t, bool, bool>;
Style style_of(const Metrics& m) { return {text::total_order_key(m.size), m.bold, m.caps}; }

struct BodyStyle {
    double size = 0.0;
    bool bold = false;
    bool caps = false;
};

BodyStyle body_style(const std::vector<Metrics>& metrics) {
    struct Group {
        const Metrics* first;
        std::size_t weight;
    };
    std::vector<Group> groups;
    std::map<Style, std::size_t> index;
    for (const auto& m : metrics) {
        const auto [it, added] = index.try_emplace(style_of(m), groups.size());
        if (added) groups.push_back({&m, 0});
        groups[it->second].weight += m.chars;
    }
    const Group* best = nullptr;
    for (const auto& g : groups) {
        // The heaviest; on equal weight the smaller size; on equal size too
        // the later group.
        if (!best || g.weight > best->weight ||
            (g.weight == best->weight && (g.first->size < best->first->size || g.first->size == best->first->size)))
            best = &g;
    }
    if (!best) return {};
    return {best->first->size, best->first->bold, best->first->caps};
}

double upper_median(std::vector<double> values) {
    text::sort_total(values);
    return values[values.size() / 2];
}

// The greatest width of a block on each page (NaN widths skipped).
std::map<std::size_t, double> widest_per_page(const std::vector<Metrics>& metrics) {
    std::map<std::size_t, double> widest;
    for (const auto& m : metrics) {
        const double w = m.right - m.left;
        auto [it, added] = widest.try_emplace(m.page, -INFINITY);
        if (!std::isnan(w) && w > it->second) it->second = w;
    }
    return widest;
}

// Whether two font names are two faces of one family: "MinionPro-Medium"
// and "MinionPro-Regular" (a subset tag "ABCDEF+" skipped), the family
// being what stands before the first '-' or ','.
bool other_face_of_one_family(const text::FontName& a, const text::FontName& b) {
    if (!a || !b || a == b) return false;
    auto family = [](std::string_view name) {
        if (const auto plus = name.find('+'); plus == 6) name.remove_prefix(plus + 1);
        const auto cut = name.find_first_of("-,");
        return cut == std::string_view::npos ? std::string_view{} : name.substr(0, cut);
    };
    const auto fa = family(*a);
    return !fa.empty() && fa == family(*b);
}

// Whether the one-line block `line`, whose left edge is `left`, stands over
// the indented first line of paragraph `next` and is set in another face of
// type: a run-in heading at the paragraph indent ("Method of the Study" in
// a medium weight over "    The subjects carried out…"), whose paragraph's
// left edge is that of its later lines. A line in the body's face, or one
// in fixed-pitch type (an example's result over the text that follows it),
// over an indented paragraph is no heading.
bool over_an_indented_first_line(const Block& line, const Block& next, const Metrics& next_m, double left,
                                 double body_unit) {
    if (line.spans.empty() || next.spans.empty() || next_m.lines < 2 || !is_paragraph(next)) return false;
    const auto& first = next.spans.front();
    if (!(std::fabs(first.x - left) <= 0.5 * body_unit) || !(first.x - next_m.left >= 0.8 * body_unit)) return false;
    const auto& own = line.spans.front();
    if (own.is_monospace.value_or(false)) return false;
    return own.is_bold != first.is_bold || own.is_italic != first.is_italic ||
           other_face_of_one_family(own.font_name, first.font_name);
}

std::vector<bool> isolated_lines(const std::vector<Block>& blocks, const std::vector<Metrics>& metrics,
                                 double body_unit) {
    std::vector<bool> isolated(blocks.size(), false);
    const auto widest = widest_per_page(metrics);
    for (std::size_t t = 1; t + 1 < blocks.size(); ++t) {
        const Block& b = blocks[t];
        const Metrics& m = metrics[t];
        if (!is_paragraph(b) || m.lines != 1) continue;
        const double w = widest.at(m.page);
        if (!(w > 0) || !(0.8 * w > m.right - m.left)) continue;
        if (ends_sentence(b.text) || ends_with_colon(b.text)) continue;
        const Block& prev = blocks[t - 1];
        if (!m.has_gap_above || prev.page != b.page) continue;
        if (blocks::is_page_furniture(prev.kind)) continue;
        const bool plain = is_paragraph(prev) || (std::holds_alternative<blocks::Other>(prev.kind) && !is_figure(prev));
        if (plain && !ends_sentence(prev.text)) continue;
        const Block& next = blocks[t + 1];
        if (next.page != b.page) continue;
        // Short beside its neighbours too: on a page of columns under a
        // full-width block every column line is short beside the page's
        // widest block, and in double-spaced columns (one block per line
        // until the runs are joined) any line after a sentence end would
        // pass for a heading.
        const double beside =
            std::fmax(metrics[t - 1].right - metrics[t - 1].left, metrics[t + 1].right - metrics[t + 1].left);
        if (!(0.9 * beside > m.right - m.left)) continue;
        if (!is_paragraph(next) && !std::holds_alternative<blocks::ListItem>(next.kind) &&
            !std::holds_alternative<blocks::TableCell>(next.kind))
            continue;
        if (!(std::fabs(metrics[t + 1].left - m.left) <= 0.5 * body_unit) &&
            !over_an_indented_first_line(b, next, metrics[t + 1], m.left, body_unit))
            continue;
        // As wide as the line under it, which goes on in a small letter:
        // the first line of a double-spaced paragraph in a column under a
        // full-width block (short only beside that block), not a heading.
        if (!(0.9 * (metrics[t + 1].right - metrics[t + 1].left) > m.right - m.left) && opens_in_lowercase(next.text))
            continue;
        isolated[t] = true;
    }
    return isolated;
}

// A caption's label: "Figure", "Fig.", "Table" or "Tab." and a number
// (arabic, or roman up to five letters) closed by ":" or "." or followed
// by a dash. A caption is a short line apart from the paragraphs around it
// and often set bold, which is what a heading looks like too; taking it for
// one would open a section at every figure and table.
bool opens_with_a_caption_label(std::string_view text) {
    const auto t = chars::trim_start(text);
    const auto space = t.find_first_of(" \t");
    if (space == std::string_view::npos) return false;
    std::string label(t.substr(0, space));
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (label != "figure" && label != "fig." && label != "table" && label != "tab.") return false;
    auto rest = chars::trim_start(t.substr(space));
    std::size_t n = 0;
    const bool arabic = !rest.empty() && rest[0] >= '0' && rest[0] <= '9';
    const std::string_view digits = arabic ? "0123456789." : "IVXLCivxlc";
    while (n < rest.size() && digits.find(rest[n]) != std::string_view::npos) ++n;
    if (n == 0 || (!arabic && n > 5)) return false;
    const auto number = rest.substr(0, n);
    rest.remove_prefix(n);
    if (rest.starts_with(":") || (!arabic && rest.starts_with("."))) return true;
    if (arabic && number.back() == '.' && number.size() > 1) return true;
    rest = chars::trim_start(rest);
    return rest.starts_with("\u2013") || rest.starts_with("\u2014") || rest.starts_with("- ");
}

// Candidates that are the cells of a table row rather than headings: a
// block that holds, on one line, two or more gaps between its spans wider
// than 1.5 times its size (three cells and more run into one block; a
// heading's number and title stand one gap apart at most); or a block that
// stands beside another block of its own style on its line (vertical
// extents overlapping by at least half the lower one, horizontal extents
// apart) while its style is not the body's. Short bold texts side by side
// are the header row of a table the table finder did not grid, not a row of
// headings; taken for headings, each opened a section of a word or two. A
// line in the body's style beside the lines of the next column is an
// isolated line of a column layout and stays a candidate. Only texts no
// larger than the body are looked at, so a larger title set in pieces stays
// a heading.
bool holds_cell_gaps(const Block& b, double size) {
    if (!(size > 0) || b.spans.size() < 3) return false;
    std::vector<const text::TextSpan*> order;
    order.reserve(b.spans.size());
    for (const auto& s : b.spans)
        if (std::isfinite(s.x) && std::isfinite(s.y) && !chars::trim(s.text).empty()) order.push_back(&s);
    std::sort(order.begin(), order.end(),
              [](const auto* a, const auto* c) { return a->y != c->y ? a->y > c->y : a->x < c->x; });
    std::size_t wide = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (std::fabs(order[k]->y - order[k - 1]->y) > 0.25 * size) continue;  // another line
        if (order[k]->x - order[k - 1]->right() > 1.5 * size) ++wide;
    }
    return wide >= 2;
}

std::vector<bool> row_mates(const std::vector<Block>& blocks, const std::vector<Metrics>& metrics,
                            const std::vector<std::size_t>& candidates, const BodyStyle& body) {
    const double body_size = body.size;
    const Style body_key{text::total_order_key(body.size), body.bold, body.caps};
    std::vector<bool> mated(blocks.size(), false);
    std::map<std::size_t, std::vector<std::size_t>> by_page;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (is_paragraph(blocks[i]) || std::holds_alternative<blocks::TableCell>(blocks[i].kind))
            by_page[blocks[i].page].push_back(i);
    for (std::size_t i : candidates) {
        const Metrics& m = metrics[i];
        if (m.size > body_size * 1.05) continue;
        if (holds_cell_gaps(blocks[i], m.size)) {
            mated[i] = true;
            continue;
        }
        if (style_of(m) == body_key) continue;
        const auto& bi = blocks[i].bbox;
        const double hi = bi[3] - bi[1];
        for (std::size_t j : by_page[blocks[i].page]) {
            if (j == i || style_of(metrics[j]) != style_of(m)) continue;
            const auto& bj = blocks[j].bbox;
            const double shared = std::fmin(bi[3], bj[3]) - std::fmax(bi[1], bj[1]);
            if (!(shared >= 0.5 * std::fmin(hi, bj[3] - bj[1]) && shared > 0)) continue;
            if (std::fmin(m.right, metrics[j].right) > std::fmax(m.left, metrics[j].left)) continue;
            mated[i] = true;
            break;
        }
    }
    return mated;
}

bool is_candidate(const Block& b, const Metrics& m, const BodyStyle& body, bool isolated) {
    if (!is_paragraph(b) || m.lines >= 4 || !has_letter(b.text)) return false;
    if (opens_with_a_caption_label(b.text)) return false;
    const double s = m.size;
    const double bs = body.size;
    const bool near = std::fabs(s - bs) <= 0.05 * std::max(std::min(s, bs), TINY);
    const bool same_bold = m.bold == body.bold;
    if (!(near && same_bold)) {
        if (s > bs) return true;
        if (s == bs && m.bold && !body.bold) return true;
    }
    const bool caps_zone = (near && same_bold) || (same_bold && bs > 0 && 0.9 * bs <= s && s <= 1.05 * bs);
    if (caps_zone && m.caps && !body.caps) return true;
    // A line standing alone in smaller type than the body's and no bolder
    // is a listing's line (a manual's library-loading line over the code of
    // its example) or a picture's caption, not a heading: a heading set
    // smaller than the body stands out by its weight.
    if (s < bs && !near && !(m.bold && !body.bold)) return false;
    return isolated;
}

std::int32_t outdent_of(double column_left, double left, double body_unit) {
    const double v = std::round((column_left - left) / body_unit);
    return folivane_support::num::saturating_cast<std::int32_t>(v);
}

struct Group {
    Cluster key;
    std::vector<std::size_t> members;
    double mean_gap = 0.0;
};

// Cluster a ranks above cluster b.
bool ranks_above(const Group& a, const Group& b) {
    if (a.key.size != b.key.size) return a.key.size > b.key.size;
    if (a.key.bold != b.key.bold) return a.key.bold;
    if (a.key.outdent != b.key.outdent) return a.key.outdent > b.key.outdent;
    if (a.mean_gap != b.mean_gap) return a.mean_gap > b.mean_gap;
    if (a.key.caps != b.key.caps) return a.key.caps;
    return false;
}

text::Box union_box(const text::Box& a, const text::Box& b) {
    const auto lo = [](double x, double y) { return std::isnan(y) ? x : std::isnan(x) ? y : std::min(x, y); };
    const auto hi = [](double x, double y) { return std::isnan(y) ? x : std::isnan(x) ? y : std::max(x, y); };
    return {lo(a[0], b[0]), lo(a[1], b[1]), hi(a[2], b[2]), hi(a[3], b[3])};
}

// A word a title's line does not end on, nor its next line open with,
// unless the title runs on across the break.
bool joining_word(std::string_view word) {
    return word == "and" || word == "the" || word == "or" || word == "of" || word == "to";
}

// Whether the words show that heading line `upper` goes on in `lower`: it
// ends in a comma or a hyphen, or one of them has a joining word at the
// break ("User's Guide" / "to" / "PARI / GP").
bool goes_on_into(std::string_view upper, std::string_view lower) {
    const auto above = chars::words(upper);
    const auto below = chars::words(lower);
    if (above.empty() || below.empty()) return false;
    const std::string_view last = above.back();
    return last.ends_with(',') || last.ends_with('-') || joining_word(last) || joining_word(below.front());
}

// Consecutive heading blocks of one style on one page that continue each
// other become one; the measures are those taken before any merge. A wrapped
// heading's lines stand about a fifth of their size apart; a title and the
// author or date line set under it in the same size stand further, so the
// gap may not pass half the heading's size (as for the later heading line
// joins), nor three body sizes. Where the words show that the upper line
// goes on in the lower one ("User's Guide" / "to" / "PARI / GP" set two
// sizes apart) the three body sizes alone hold, and a line in capitals may
// go on from one that is not.
void merge(std::vector<Block>& blocks, const std::vector<Metrics>& metrics, double body_unit) {
    std::vector<Block> out;
    out.reserve(blocks.size());
    std::size_t acc = 0;  // the metrics index of out.back()
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!out.empty()) {
            Block& head = out.back();
            Block& next = blocks[i];
            const Metrics& a = metrics[acc];
            const Metrics& n = metrics[i];
            const double gap = head.bbox[1] - next.bbox[3];
            const bool goes_on = goes_on_into(head.text, next.text);
            const double limit = goes_on ? 3 * body_unit : std::min(3 * body_unit, 0.5 * a.size);
            if (is_heading(head) && is_heading(next) && head.page == next.page && a.size == n.size &&
                a.bold == n.bold && (a.caps == n.caps || goes_on) && !ends_sentence(head.text) && gap >= 0 &&
                gap <= limit) {
                std::string text(chars::trim_end(head.text));
                text += ' ';
                text += chars::trim_start(next.text);
                head.text = std::move(text);
                head.bbox = union_box(head.bbox, next.bbox);
                head.spans.insert(head.spans.end(), std::make_move_iterator(next.spans.begin()),
                                  std::make_move_iterator(next.spans.end()));
                continue;
            }
        }
        out.push_back(std::move(blocks[i]));
        acc = i;
    }
    blocks = std::move(out);
}

}  // namespace

bool ends_sentence(std::string_view text) {
    std::string_view t = chars::trim_end(text);
    while (!t.empty()) {
        const auto last = chars::last_of(t);
        switch (last.c) {
            case U'\u2019':
            case U'\u201D':
            case U'"':
            case U'\'':
            case U')':
            case U']':
                t = t.substr(0, last.pos);
                continue;
            case U'.':
            case U'!':
            case U'?':
            case U';':
                return true;
            default:
                return false;
        }
    }
    return false;
}

std::vector<double> size_bands(std::span<const std::pair<double, std::size_t>> sizes) {
    std::vector<std::pair<double, std::size_t>> kept;
    for (const auto& p : sizes)
        if (p.first > 0) kept.push_back(p);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> bands;
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        double weighted = 0.0;
        std::size_t count = 0;
        for (std::size_t k = start; k < end; ++k) {
            weighted += kept[k].first * static_cast<double>(kept[k].second);
            count += kept[k].second;
        }
        bands.push_back(count > 0 ? weighted / static_cast<double>(count) : kept[start + (end - start) / 2].first);
    };
    for (std::size_t k = 1; k < kept.size(); ++k) {
        // Ascending, so the band's largest size so far is the one before.
        const double largest = kept[k - 1].first;
        if (kept[k].first - largest > 0.05 * largest) {
            close(k);
            start = k;
        }
    }
    if (!kept.empty()) close(kept.size());
    return bands;
}

std::size_t line_count(std::span<const blocks::TextSpan> spans, double dominant_size) {
    if (spans.size() < 2) return 1;
    std::vector<double> ys;
    ys.reserve(spans.size());
    for (const auto& s : spans) ys.push_back(s.y);
    text::sort_total(ys);
    const double tolerance = 0.25 * std::max(dominant_size, TINY);
    double reference = ys.front();
    std::size_t lines = 1;
    for (std::size_t k = 1; k < ys.size(); ++k) {
        if (std::fabs(ys[k] - reference) > tolerance) {
            ++lines;
            reference = ys[k];
        }
    }
    return lines;
}

std::vector<Metrics> metrics_of(const std::vector<Block>& blocks) {
    std::vector<double> dominant(blocks.size());
    std::vector<std::pair<double, std::size_t>> sizes(blocks.size());
    std::vector<double> scratch;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        dominant[i] = blocks::dominant_font_size(blocks[i].spans, scratch);
        sizes[i] = {dominant[i], inked(blocks[i].text)};
    }
    const auto bands = size_bands(sizes);
    std::vector<Metrics> metrics(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        Metrics& m = metrics[i];
        m.size = nearest_band(bands, dominant[i]);
        m.bold = is_bold(b.spans);
        m.caps = is_caps(b.text);
        m.lines = line_count(b.spans, dominant[i]);
        if (i > 0 && blocks[i - 1].page == b.page) {
            m.gap_above = blocks[i - 1].bbox[1] - b.bbox[3];
            m.has_gap_above = m.gap_above >= 0;
        }
        m.page = b.page;
        m.chars = sizes[i].second;
        m.left = b.bbox[0];
        m.right = b.bbox[2];
    }
    return metrics;
}

double column_left(std::span<const Metrics> metrics, std::size_t i) {
    const Metrics& m = metrics[i];
    const auto same_style = [&](const Metrics& o) { return o.size == m.size && o.bold == m.bold && o.caps == m.caps; };
    std::vector<double> overlapping;
    std::vector<double> same_page;
    std::vector<double> any_page;
    for (const Metrics& o : metrics) {
        if (!same_style(o)) continue;
        any_page.push_back(o.left);
        if (o.page != m.page) continue;
        same_page.push_back(o.left);
        if (std::min(o.right, m.right) > std::max(o.left, m.left)) overlapping.push_back(o.left);
    }
    for (auto* set : {&overlapping, &same_page, &any_page})
        if (!set->empty()) return upper_median(std::move(*set));
    return m.left;
}

ColumnIndex::ColumnIndex(std::span<const Metrics> metrics) : metrics_(metrics) {
    for (std::size_t i = 0; i < metrics.size(); ++i) by_page_[{style_of(metrics[i]), metrics[i].page}].push_back(i);
}

double ColumnIndex::median_of(const std::vector<std::size_t>& members) const {
    std::vector<double> lefts;
    lefts.reserve(members.size());
    for (std::size_t j : members) lefts.push_back(metrics_[j].left);
    return upper_median(std::move(lefts));
}

double ColumnIndex::column_left(std::size_t i) {
    const Metrics& m = metrics_[i];
    const PageStyle key{style_of(m), m.page};
    const auto& same_page = by_page_.at(key);
    std::vector<double> lefts;
    for (std::size_t j : same_page) {
        const Metrics& o = metrics_[j];
        if (std::min(o.right, m.right) > std::max(o.left, m.left)) lefts.push_back(o.left);
    }
    if (!lefts.empty()) return upper_median(std::move(lefts));
    auto [it, added] = page_medians_.try_emplace(key, 0.0);
    if (added) it->second = median_of(same_page);
    return it->second;
}

void classify(std::vector<Block>& blocks) {
    if (blocks.size() < 2) return;
    const auto metrics = metrics_of(blocks);
    const BodyStyle body = body_style(metrics);
    const double body_unit = std::max(body.size, TINY);
    const auto isolated = isolated_lines(blocks, metrics, body_unit);

    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (is_candidate(blocks[i], metrics[i], body, isolated[i])) candidates.push_back(i);
    const auto mated = row_mates(blocks, metrics, candidates, body);
    std::erase_if(candidates, [&](std::size_t i) { return mated[i]; });
    if (candidates.empty()) return;

    ColumnIndex columns(metrics);
    std::vector<Group> groups;
    std::map<std::tuple<std::int64_t, bool, bool, std::int32_t>, std::size_t> group_of;
    for (std::size_t i : candidates) {
        const Metrics& m = metrics[i];
        const Cluster key{m.size, m.bold, m.caps, outdent_of(columns.column_left(i), m.left, body_unit)};
        const auto [it, added] =
            group_of.try_emplace({text::total_order_key(key.size), key.bold, key.caps, key.outdent}, groups.size());
        if (added) groups.push_back({key, {}, 0.0});
        groups[it->second].members.push_back(i);
    }
    for (auto& g : groups) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i : g.members) {
            if (!metrics[i].has_gap_above) continue;
            sum += metrics[i].gap_above;
            ++n;
        }
        g.mean_gap = n > 0 ? sum / static_cast<double>(n) : 0.0;
    }
    std::stable_sort(groups.begin(), groups.end(), ranks_above);
    for (std::size_t rank = 0; rank < groups.size(); ++rank) {
        const auto level = static_cast<std::uint8_t>(std::min<std::size_t>(rank + 1, 3));
        for (std::size_t i : groups[rank].members) {
            // A block given another kind drops the table facts it carried.
            blocks[i].kind = blocks::Heading{level};
            blocks[i].table_measures.reset();
            blocks[i].score.reset();
        }
    }
    merge(blocks, metrics, body_unit);
}

}  // namespace pdf_engine::headings
