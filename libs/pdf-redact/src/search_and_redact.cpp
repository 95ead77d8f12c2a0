#include "pdf_redact/search_and_redact.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>

#include "folivane_support/hyphen_wrap.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/font_resubset.hpp"
#include "pdf_redact/glyph_top.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/sidecar.hpp"

namespace pdf_redact::search_redact {

namespace {

using folivane_extract::text::PositionedChar;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

RedactError unsearchable(std::uint32_t page) { return unsearchable_page(page); }

RedactError unmeasured(std::uint32_t page) {
    return RedactError::other(
        fmt::format("the searched text on page {} is set in a font without glyph widths, so where it ends on the "
                    "page is not known; redaction refused instead of leaving part of it. {}",
                    page, TRY_AREA_REDACTION));
}

// The page's characters, or the refusal when the page cannot be read, its
// content streams cannot be resolved or extraction fails. Extraction reads
// `operations` when given: the page's operations as it would read them.
std::expected<std::vector<PositionedChar>, RedactError> searchable_chars(
    const Document& document, std::uint32_t number, ObjectId page,
    const std::vector<folivane_objkit::content::Operation>* operations = nullptr) {
    if (!document.get_dictionary(page)) return std::unexpected(unsearchable(number));
    auto streams = redact::resolve_content_streams(document, page);
    if (!streams) return std::unexpected(unsearchable(number));
    for (const ObjectId id : *streams)
        if (!document.objects.contains(id)) return std::unexpected(unsearchable(number));
    // The page's object is known: extraction need not walk the page tree
    // to find it (a walk per page made search redaction quadratic).
    std::vector<PositionedChar> chars;
    if (operations) {
        const std::span<const folivane_objkit::content::Operation> all(*operations);
        chars = folivane_extract::text::extract_positioned_chars_of_page(document, page, number, std::span(&all, 1));
    } else {
        chars = folivane_extract::text::extract_positioned_chars_of_page(document, page, number);
    }
    // Each glyph's ascent and descent, as the area filter reads them, for
    // boxes that cover the glyphs' ink (once per font).
    absl::flat_hash_map<const folivane_objkit::object::Dictionary*, std::optional<std::pair<double, double>>> extents;
    for (PositionedChar& c : chars) {
        if (!c.font) continue;
        auto known = extents.find(c.font.get());
        if (known == extents.end())
            known = extents.emplace(c.font.get(), area_filter::font_vertical_extent(document, *c.font)).first;
        if (!known->second) continue;
        c.ascent = known->second->first / 1000.0;
        c.descent = known->second->second / 1000.0;
    }
    return chars;
}

// The glyph tops of the fonts a search meets, kept from page to page: each
// page's extraction makes its own copy of a font's dictionary, and equal
// dictionaries name the same program, read once.
class GlyphTopsCache {
public:
    area_filter::GlyphTops& of(const Document& document, const std::shared_ptr<const Dictionary>& font) {
        for (auto& [known, tops] : fonts_)
            if (known == font || *known == *font) return tops;
        return fonts_.emplace_back(font, area_filter::GlyphTops(document, *font)).second;
    }

private:
    // A deque: the pages hold on to the tops of the fonts found before.
    std::deque<std::pair<std::shared_ptr<const Dictionary>, area_filter::GlyphTops>> fonts_;
};

// Each glyph's own top where its font's program gives it, for the boxes
// drawn over found text: an accent over a capital stands above the font's
// ascent. Only pages that need boxes are measured.
void measure_glyph_tops(const Document& document, std::vector<PositionedChar>& chars, GlyphTopsCache& cache) {
    absl::flat_hash_map<const Dictionary*, area_filter::GlyphTops*> on_page;
    for (PositionedChar& c : chars) {
        if (!c.font || folivane_support::text::is_white_space(c.ch)) continue;
        auto known = on_page.find(c.font.get());
        if (known == on_page.end()) known = on_page.emplace(c.font.get(), &cache.of(document, c.font)).first;
        if (const auto top = known->second->top_of(c.ch, c.code, c.code_length)) c.glyph_top = *top;
    }
}

// The page's content as the text-operation removal reads it, when that is
// exactly what extraction reads: the same streams, each decoded (the two
// join them with line feeds that differ only after the last stream). One
// reading then serves the search and the removal's look at the page.
std::optional<pdf_manip::content_editor::ContentEditor> shared_reading(const Document& document, ObjectId page) {
    if (document.get_page_contents(page) != pdf_manip::content_editor::get_content_stream_ids(document, page))
        return std::nullopt;
    auto editor = pdf_manip::content_editor::editor_for_page(document, page);
    if (!editor) return std::nullopt;
    return std::move(*editor);
}

// Directions closer than this on both axes are one direction.
constexpr double SEARCH_DIRECTION_TOLERANCE = 1e-6;

// A page box seen in the frame whose x axis is the unit vector `d`: the
// bounds of its corners turned by the opposite angle. Upright text keeps
// its box as it is, NaN coordinates included.
std::array<double, 4> box_along_baseline(const std::array<double, 4>& b, const std::array<double, 2>& d) {
    if (d[0] == 1.0 && d[1] == 0.0) return b;
    constexpr double big = std::numeric_limits<double>::infinity();
    std::array<double, 4> out{big, big, -big, -big};
    for (const double x : {b[0], b[2]})
        for (const double y : {b[1], b[3]}) {
            const double u = x * d[0] + y * d[1];
            const double v = y * d[0] - x * d[1];
            out = {std::min(out[0], u), std::min(out[1], v), std::max(out[2], u), std::max(out[3], v)};
        }
    return out;
}

// Whether extraction would read a page of `copy` exactly as it read the
// same page of `original`: every object it can reach from the page (its
// parents for what they pass down, its content, resources, fonts and forms;
// not its annotations, nor the rest of the page tree) is still equal in
// both. `equal` keeps the comparison of each object for the pages after.
bool page_reads_the_same(const Document& original, const Document& copy, ObjectId page,
                         absl::flat_hash_map<ObjectId, bool>& equal) {
    absl::flat_hash_set<ObjectId> seen;
    std::vector<ObjectId> work{page};
    std::vector<const folivane_objkit::object::Object*> values;
    while (!work.empty()) {
        const ObjectId id = work.back();
        work.pop_back();
        if (!seen.insert(id).second) continue;
        const auto now = copy.objects.find(id);
        const auto before = original.objects.find(id);
        const bool in_copy = now != copy.objects.end(), in_original = before != original.objects.end();
        if (in_copy != in_original) return false;
        if (!in_copy) continue;
        auto known = equal.find(id);
        if (known == equal.end()) known = equal.emplace(id, now->second == before->second).first;
        if (!known->second) return false;
        const folivane_objkit::object::Dictionary* dict = now->second.if_dict();
        if (const auto* stream = now->second.if_stream()) dict = &stream->dict;
        values.clear();
        if (dict) {
            const bool is_page = id == page;
            const bool is_node = !is_page && dict->find("Kids");
            for (const auto& entry : *dict) {
                if (is_page && (entry.key == "Annots" || entry.key == "B" || entry.key == "Thumb")) continue;
                if (is_node && entry.key == "Kids") continue;
                if (!is_page && !is_node && (entry.key == "Parent" || entry.key == "P")) continue;
                values.push_back(&entry.value);
            }
        } else {
            values.push_back(&now->second);
        }
        while (!values.empty()) {
            const folivane_objkit::object::Object* value = values.back();
            values.pop_back();
            if (const ObjectId* ref = value->if_reference()) {
                work.push_back(*ref);
            } else if (const auto* array = value->if_array()) {
                for (const folivane_objkit::object::Object& item : *array) values.push_back(&item);
            } else if (const folivane_objkit::object::Dictionary* inner = value->if_dict()) {
                for (const auto& entry : *inner) values.push_back(&entry.value);
            }
        }
    }
    return true;
}

}  // namespace

namespace {

// Whether `c` starts a line after `previous`: its baseline moved by more
// than half its height, or its x went back, along the text's own baseline.
bool starts_line(const PositionedChar& previous, const PositionedChar& c) {
    const auto here = box_along_baseline(c.bbox, c.direction);
    const auto p = box_along_baseline(previous.bbox, c.direction);
    return std::abs(here[1] - p[1]) > std::abs(here[3] - here[1]) / 2 || here[0] < p[0];
}

// Whether the hyphen at `i` ends a line inside a word, by the rule the
// viewer's search reads it with (hyphen_wraps_word): the characters before
// it and the next line's first, which must start a line here.
bool wraps_a_word(std::span<const PositionedChar> chars, std::size_t i) {
    if (!folivane_support::text::is_wrap_hyphen(chars[i].ch)) return false;
    if (i < 2 || i + 3 >= chars.size() || !starts_line(chars[i], chars[i + 1])) return false;
    std::u32string line_end, next_line;
    for (std::size_t k = i - std::min<std::size_t>(i, 3); k <= i; ++k) line_end.push_back(chars[k].ch);
    for (std::size_t k = i + 1; k <= i + 3; ++k) next_line.push_back(chars[k].ch);
    return folivane_support::text::hyphen_wraps_word(line_end, next_line);
}

}  // namespace

namespace {

// Ideographs and syllables, written without spaces between words.
bool unspaced_script(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// A gap between two glyphs of one line wider than this share of the glyphs'
// height reads as a word break, as text extraction reads TJ gaps.
constexpr double WORD_GAP_SHARE = 0.15;

// Whether a reader sees a word break between two glyphs that draw no space:
// a new line, or a gap along the baseline. Never between two glyphs of a
// script written without spaces.
bool reads_a_break(const PositionedChar& previous, const PositionedChar& c) {
    if (unspaced_script(previous.ch) && unspaced_script(c.ch)) return false;
    if (starts_line(previous, c)) return true;
    const auto here = box_along_baseline(c.bbox, c.direction);
    const auto p = box_along_baseline(previous.bbox, c.direction);
    const double height = std::max(std::abs(here[3] - here[1]), std::abs(p[3] - p[1]));
    return here[0] - p[2] > WORD_GAP_SHARE * height;
}

}  // namespace

PageText page_text(std::span<const PositionedChar> chars) {
    PageText out;
    const PositionedChar* previous = nullptr;
    bool wrapped = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // A word wrapped with a hyphen reads whole: the hyphen is left out
        // of the text, and a match over the word takes it with both pieces.
        if (wraps_a_word(chars, i)) {
            wrapped = true;
            continue;
        }
        const PositionedChar& c = chars[i];
        if (previous && !wrapped && !folivane_support::text::is_white_space(previous->ch) &&
            !folivane_support::text::is_white_space(c.ch) && reads_a_break(*previous, c)) {
            out.text.push_back(' ');
            out.char_of_byte.push_back(i);
        }
        wrapped = false;
        const std::size_t before = out.text.size();
        folivane_support::text::append_utf8(out.text, c.ch);
        out.char_of_byte.insert(out.char_of_byte.end(), out.text.size() - before, i);
        previous = &c;
    }
    out.char_of_byte.push_back(chars.size());
    return out;
}

namespace {

// The matches of the matcher in a page's text that the options keep: not
// empty, and with whole words no letter, digit or underscore beside them.
std::vector<MatchRange> kept_matches(const TextMatcher& matcher, std::string_view text,
                                     const RedactSearchOptions& options) {
    auto found = matcher.find_all(text);
    std::erase_if(found, [&](const MatchRange& m) {
        if (m.start >= m.end) return true;
        return options.whole_words && !is_whole_word(text, m);
    });
    return found;
}

// The characters [first, last) of a match, or none when the range does not
// lie in the page's characters.
std::optional<std::pair<std::size_t, std::size_t>> match_chars(const PageText& text, const MatchRange& m,
                                                               std::size_t char_count) {
    const std::size_t first = m.start < text.char_of_byte.size() ? text.char_of_byte[m.start] : 0;
    const std::size_t last = m.end < text.char_of_byte.size() ? text.char_of_byte[m.end] : char_count;
    if (last <= first || first >= char_count || last > char_count) return std::nullopt;
    return std::pair{first, last};
}

}  // namespace

TextBox page_bounds(const std::array<double, 4>& box, double angle) {
    if (angle == 0.0) return box;
    const auto corners = page_corners(box, angle);
    constexpr double big = std::numeric_limits<double>::infinity();
    TextBox out{big, big, -big, -big};
    for (std::size_t k = 0; k < corners.size(); k += 2)
        out = {std::min(out[0], corners[k]), std::min(out[1], corners[k + 1]), std::max(out[2], corners[k]),
               std::max(out[3], corners[k + 1])};
    return out;
}

namespace {

// The quadrilaterals of the line pieces of each run, in reading order, of
// the characters `under` takes; none when no piece lies on a slant.
std::optional<std::vector<std::array<double, 8>>> quads_of_runs(std::span<const PositionedChar> chars,
                                                                const std::function<bool(std::size_t)>& under) {
    std::vector<LinePiece> pieces;
    for (std::size_t i = 0; i < chars.size();) {
        if (!under(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < chars.size() && under(end)) ++end;
        auto run = line_piece_boxes(chars, i, end);
        pieces.insert(pieces.end(), run.begin(), run.end());
        i = end;
    }
    // Within a hundredth of a degree of an axis counts as upright, as for
    // the marks other readers make.
    const auto slanted = [](const LinePiece& p) {
        const double turn = std::fmod(std::abs(p.angle), 90.0);
        return std::min(turn, 90.0 - turn) > 0.01;
    };
    if (std::none_of(pieces.begin(), pieces.end(), slanted)) return std::nullopt;
    std::vector<std::array<double, 8>> quads;
    for (const LinePiece& p : pieces) {
        const auto c = page_corners(p.rect, p.angle);
        // Lower left, lower right, upper right, upper left to the order of
        // /QuadPoints.
        quads.push_back({c[6], c[7], c[4], c[5], c[0], c[1], c[2], c[3]});
    }
    return quads;
}

// The character, not white space, whose glyph's middle lies nearest to the
// point; none when no glyph's middle lies within its own height of it.
std::optional<std::size_t> char_nearest(std::span<const PositionedChar> chars, const std::array<double, 2>& point) {
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const PositionedChar& c = chars[i];
        if (folivane_support::text::is_white_space(c.ch)) continue;
        // The middle of a glyph's upright bounds is the middle of the glyph,
        // turned or not; its height is the one along its own baseline.
        const double dx = (c.bbox[0] + c.bbox[2]) / 2 - point[0], dy = (c.bbox[1] + c.bbox[3]) / 2 - point[1];
        const double distance = std::hypot(dx, dy);
        if (!(distance <= std::abs(c.along[3] - c.along[1])) || distance >= best_distance) continue;
        best = i;
        best_distance = distance;
    }
    return best;
}

}  // namespace

std::optional<std::vector<std::array<double, 8>>> slanted_text_quads(const Document& document, std::uint32_t number,
                                                                     ObjectId page, const std::array<double, 4>& box) {
    auto chars = searchable_chars(document, number, page);
    if (!chars) return std::nullopt;
    GlyphTopsCache tops;
    measure_glyph_tops(document, *chars, tops);
    const double lx = std::min(box[0], box[2]), hx = std::max(box[0], box[2]);
    const double ly = std::min(box[1], box[3]), hy = std::max(box[1], box[3]);
    return quads_of_runs(*chars, [&](std::size_t i) {
        const PositionedChar& c = (*chars)[i];
        if (folivane_support::text::is_white_space(c.ch)) return false;
        const double x = (c.bbox[0] + c.bbox[2]) / 2, y = (c.bbox[1] + c.bbox[3]) / 2;
        return x >= lx && x <= hx && y >= ly && y <= hy;
    });
}

std::optional<std::vector<std::array<double, 8>>> slanted_selection_quads(const Document& document,
                                                                          std::uint32_t number, ObjectId page,
                                                                          const std::array<double, 2>& from,
                                                                          const std::array<double, 2>& to) {
    auto chars = searchable_chars(document, number, page);
    if (!chars) return std::nullopt;
    GlyphTopsCache tops;
    measure_glyph_tops(document, *chars, tops);
    const auto a = char_nearest(*chars, from), b = char_nearest(*chars, to);
    if (!a || !b) return std::nullopt;
    const std::size_t first = std::min(*a, *b), last = std::max(*a, *b);
    return quads_of_runs(*chars, [&](std::size_t i) {
        return i >= first && i <= last && !folivane_support::text::is_white_space((*chars)[i].ch);
    });
}

std::array<double, 8> page_corners(const std::array<double, 4>& box, double angle) {
    const std::array<double, 8> upright{box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
    if (angle == 0.0) return upright;
    const auto m = redact::unframe_of(angle);
    std::array<double, 8> out{};
    for (std::size_t k = 0; k < out.size(); k += 2) {
        const double x = upright[k], y = upright[k + 1];
        out[k] = m[0] * x + m[2] * y + m[4];
        out[k + 1] = m[1] * x + m[3] * y + m[5];
    }
    return out;
}

namespace {

// Whether a baseline direction is neither upright nor turned by quarters.
bool slanted(const std::array<double, 2>& d) {
    return std::abs(d[0]) > SEARCH_DIRECTION_TOLERANCE && std::abs(d[1]) > SEARCH_DIRECTION_TOLERANCE;
}

}  // namespace

namespace {

// How far past its font's declared ascent and descent a glyph's ink is taken
// to reach, in em: the tails of g, j and y of many fonts reach a little below
// the declared descent (Helvetica's g goes to -0.22 where the font declares
// -0.207). The same allowance as the viewer's boxes of selected text.
constexpr double INK_OVERSHOOT_EM = 0.05;

// The ascent and descent, in em, of a found glyph whose font gives none: the
// area filter's own guess for such a font.
constexpr double UNMEASURED_ASCENT_EM = 0.95;
constexpr double UNMEASURED_DESCENT_EM = -0.25;

// How far past the top of a glyph's own outline its ink is taken to reach,
// in em: the outline is the ink, but for the edge a rasteriser shades.
constexpr double OUTLINE_OVERSHOOT_EM = 0.03;

bool measured(const PositionedChar& c) { return std::isfinite(c.ascent) && std::isfinite(c.descent); }

// The frame of a line piece: its baseline's unit direction `d`, a page point
// seen at u along the baseline and v across it (up the glyphs), as
// box_along_baseline and PositionedChar::along see it.
struct PieceFrame {
    std::array<double, 2> d{1.0, 0.0};
    double u(double x, double y) const { return x * d[0] + y * d[1]; }
    double v(double x, double y) const { return y * d[0] - x * d[1]; }
};

// A glyph seen across and along its piece's baseline: the heights of its
// baseline, its ink's bottom and top (its font's descent and ascent, or its
// own outline's top where that stands higher, a little past both) and its
// body's top (the ascent, by which the area filter judges it), and where its
// ink runs along the line (a slanted glyph's leans past its advance).
// Unmeasured glyphs beside the piece take 0.3 and 0.8 em, as the viewer
// does; found ones the filter's guess.
struct Ink {
    double baseline, bottom, top, body, left, right, em;
};

// None for a glyph whose em does not point up from its baseline in this
// frame (mirrored or set in another direction) or whose frame is not finite.
std::optional<Ink> ink_of(const PositionedChar& c, const PieceFrame& f, bool found) {
    const auto& k = c.frame;
    const double em_u = f.u(k[4], k[5]), em_v = f.v(k[4], k[5]);
    if (!(em_v > 0) || !std::isfinite(em_v) || !std::isfinite(em_u)) return std::nullopt;
    const double baseline = std::min(f.v(k[0], k[1]), f.v(k[0] + k[2], k[1] + k[3]));
    if (!std::isfinite(baseline)) return std::nullopt;
    double descent = -0.3, ascent = 0.8, bottom = -0.3, top = 0.8;
    if (measured(c) || found) {
        descent = measured(c) ? c.descent : UNMEASURED_DESCENT_EM;
        ascent = measured(c) ? c.ascent : UNMEASURED_ASCENT_EM;
        bottom = descent - INK_OVERSHOOT_EM;
        top = ascent + INK_OVERSHOOT_EM;
        if (std::isfinite(c.glyph_top)) top = std::max(top, c.glyph_top + OUTLINE_OVERSHOOT_EM);
    }
    // The ink's corners: the advance's ends at the bottom and the top.
    double left = std::numeric_limits<double>::infinity(), right = -left;
    for (const double s : {0.0, 1.0})
        for (const double t : {bottom, top}) {
            const double u = f.u(k[0] + s * k[2] + t * k[4], k[1] + s * k[3] + t * k[5]);
            left = std::min(left, u), right = std::max(right, u);
        }
    if (!std::isfinite(left) || !std::isfinite(right)) return std::nullopt;
    return Ink{baseline, baseline + bottom * em_v, baseline + top * em_v, baseline + ascent * em_v, left, right, em_v};
}

bool same_direction(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    return std::abs(a[0] - b[0]) <= SEARCH_DIRECTION_TOLERANCE && std::abs(a[1] - b[1]) <= SEARCH_DIRECTION_TOLERANCE;
}

// The bounds of a box given in the frame of `f` (x0, y0, x1, y1 as u and v)
// seen upright in the page: exact for a quarter turn.
std::array<double, 4> page_box_of(const std::array<double, 4>& r, const PieceFrame& f) {
    if (f.d[0] == 1.0 && f.d[1] == 0.0) return r;
    constexpr double big = std::numeric_limits<double>::infinity();
    std::array<double, 4> out{big, big, -big, -big};
    for (const double u : {r[0], r[2]})
        for (const double v : {r[1], r[3]}) {
            const double x = u * f.d[0] - v * f.d[1], y = u * f.d[1] + v * f.d[0];
            out = {std::min(out[0], x), std::min(out[1], y), std::max(out[2], x), std::max(out[3], y)};
        }
    return out;
}

// The box painted over the found glyphs [from, to) of one line piece, all of
// `chars`' [first, last) being found: from the glyphs' descent to their
// ascent across their own baseline, however the line is turned or its
// glyphs slanted; the 1-em box plus a point fell short of the tails of g and
// y and reached over those of the line above. Where the ink of the lines
// beside overlaps it, the boxes meet halfway, and the box never enters the
// body of the letters below (by which the area filter judges them), nor
// those above. Along the line, the ink of slanted glyphs leaning past their
// advance is taken in, up to halfway to the glyphs beside. `box` is the
// found glyphs' own box and `rect` that grown by its margins, both in the
// page or, for a piece on a slant, along its baseline; `rect` is given back
// where the glyphs' ink cannot be told (a mirrored glyph, lines packed
// tighter than their ink).
std::array<double, 4> ink_box(std::span<const PositionedChar> chars, std::size_t first, std::size_t last,
                              std::size_t from, std::size_t to, const std::array<double, 4>& box,
                              const std::array<double, 4>& rect, bool on_slant) {
    if (from >= to || to > chars.size()) return rect;
    const PieceFrame f{chars[from].direction};
    constexpr double big = std::numeric_limits<double>::max();
    double ink_bottom = big, ink_top = -big, lowest = big, highest = -big, ink_left = big, ink_right = -big;
    for (std::size_t i = from; i < to; ++i) {
        const PositionedChar& c = chars[i];
        if (folivane_support::text::is_white_space(c.ch)) continue;
        const auto own = ink_of(c, f, true);
        if (!own) return rect;
        ink_bottom = std::min(ink_bottom, own->bottom), ink_top = std::max(ink_top, own->top);
        lowest = std::min(lowest, own->baseline), highest = std::max(highest, own->baseline);
        ink_left = std::min(ink_left, own->left), ink_right = std::max(ink_right, own->right);
    }
    if (!(ink_bottom < ink_top)) return rect;
    const auto framed = [&](const std::array<double, 4>& b) { return on_slant ? b : box_along_baseline(b, f.d); };
    std::array<double, 4> r = framed(rect);
    const std::array<double, 4> text = framed(box);
    const auto beside = [&](std::size_t i) {
        const PositionedChar& c = chars[i];
        return !(i >= first && i < last) && !folivane_support::text::is_white_space(c.ch) &&
               same_direction(c.direction, f.d);
    };
    double bottom = ink_bottom, top = ink_top;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!beside(i)) continue;
        const PositionedChar& c = chars[i];
        const auto other = ink_of(c, f, false);
        if (!other || !(other->left < r[2] && other->right > r[0])) continue;  // beside the box, or NaN
        const double half = 0.5 * other->em;
        if (other->baseline > highest + half) {
            if (other->bottom < top) top = std::min(top, measured(c) ? (other->bottom + ink_top) / 2 : other->bottom);
            top = std::min(top, other->baseline);
        } else if (other->baseline < lowest - half) {
            if (other->top > bottom)
                bottom =
                    std::max(bottom, measured(c) ? std::max((other->top + ink_bottom) / 2, other->body) : other->top);
        }
    }
    // Lines packed tighter than their ink keep the box as it was.
    if (!(top > bottom && top > highest && bottom < text[3])) return rect;
    r[1] = bottom;
    r[3] = top;
    // Along the line: the lean of the ink past the glyphs' box, the margin
    // kept, stopping halfway to the middle of a glyph beside it.
    // Upright glyphs' ink runs as far as their box, within rounding.
    constexpr double LEAN = 1e-9;
    const double left_lean = text[0] - ink_left, right_lean = ink_right - text[2];
    double left = left_lean > LEAN ? r[0] - left_lean : r[0], right = right_lean > LEAN ? r[2] + right_lean : r[2];
    if (left < r[0] || right > r[2]) {
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (!beside(i)) continue;
            const auto b = framed(on_slant ? chars[i].along : chars[i].bbox);
            const double cu = (b[0] + b[2]) / 2, cv = (b[1] + b[3]) / 2;
            if (!(cv >= r[1] && cv <= r[3])) continue;  // across from the box, or NaN
            if (cu < text[0] && cu > left) left = std::max(left, std::min(r[0], (text[0] + cu) / 2));
            if (cu > text[2] && cu < right) right = std::min(right, std::max(r[2], (text[2] + cu) / 2));
        }
        r[0] = left;
        r[2] = right;
    }
    return on_slant ? r : page_box_of(r, f);
}

}  // namespace

std::vector<LinePiece> line_piece_boxes(std::span<const PositionedChar> chars, std::size_t first, std::size_t last) {
    std::vector<LinePiece> pieces;
    constexpr double big = std::numeric_limits<double>::max();
    std::array<double, 4> box{big, big, -big, -big};
    // The direction of the piece under way when it lies on a slant: its box
    // is then gathered along that baseline.
    std::optional<std::array<double, 2>> slant;
    auto take = [](double& slot, double value, bool lower) {
        if (std::isnan(value)) return;
        slot = lower ? std::min(slot, value) : std::max(slot, value);
    };
    // The piece under way holds the characters [from, to).
    auto close = [&](std::size_t from, std::size_t to) {
        if (box[0] <= box[2] && box[1] <= box[3]) {
            // Margins left, bottom, right, top. A glyph outside the match
            // whose middle falls in one would sit under the painted box
            // while the filter keeps it: the margin stops halfway to it.
            // On a slant the middles are seen along the piece's baseline.
            const std::array<double, 2> d = slant.value_or(std::array<double, 2>{1.0, 0.0});
            std::array<double, 4> margin{SEARCH_BOX_MARGIN, SEARCH_BOX_MARGIN, SEARCH_BOX_MARGIN, SEARCH_BOX_MARGIN};
            for (std::size_t i = 0; i < chars.size(); ++i) {
                if (i >= first && i < last) continue;
                const auto& b = chars[i].bbox;
                double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
                if (slant) std::tie(cx, cy) = std::pair{cx * d[0] + cy * d[1], cy * d[0] - cx * d[1]};
                if (!(cx >= box[0] - margin[0] && cx <= box[2] + margin[2] && cy >= box[1] - margin[1] &&
                      cy <= box[3] + margin[3]))
                    continue;  // outside the grown box, or NaN
                if (cx < box[0]) margin[0] = (box[0] - cx) / 2;
                if (cx > box[2]) margin[2] = (cx - box[2]) / 2;
                if (cy < box[1]) margin[1] = (box[1] - cy) / 2;
                if (cy > box[3]) margin[3] = (cy - box[3]) / 2;
            }
            const double angle = slant ? std::atan2(d[1], d[0]) * 180.0 / std::numbers::pi : 0.0;
            std::array<double, 4> rect{box[0] - margin[0], box[1] - margin[1], box[2] + margin[2], box[3] + margin[3]};
            rect = ink_box(chars, first, last, from, to, box, rect, slant.has_value());
            pieces.push_back({rect, box, angle});
        }
        box = {big, big, -big, -big};
        slant.reset();
    };
    const PositionedChar* previous = nullptr;
    std::size_t piece_start = first;
    for (std::size_t i = first; i < last && i < chars.size(); ++i) {
        const auto& d = chars[i].direction;
        const bool on_slant = slanted(d);
        if (previous) {
            // Baseline and x are those of the text's own direction, so that
            // turned text keeps its pieces whole; a change of direction
            // starts a piece of its own.
            const bool turns = std::abs(d[0] - previous->direction[0]) > SEARCH_DIRECTION_TOLERANCE ||
                               std::abs(d[1] - previous->direction[1]) > SEARCH_DIRECTION_TOLERANCE;
            const auto here = on_slant ? chars[i].along : box_along_baseline(chars[i].bbox, d);
            const auto p = on_slant ? previous->along : box_along_baseline(previous->bbox, d);
            const double height = std::abs(here[3] - here[1]);
            const bool new_line = std::abs(here[1] - p[1]) > height / 2;
            const bool goes_back = here[0] < p[0];
            if (turns || new_line || goes_back) {
                close(piece_start, i);
                piece_start = i;
            }
        }
        // Text at a slant has upright boxes far wider than its glyphs: its
        // piece is gathered from the glyphs' own boxes along the baseline.
        if (on_slant && !slant) slant = d;
        const auto& b = on_slant ? chars[i].along : chars[i].bbox;
        take(box[0], b[0], true);
        take(box[1], b[1], true);
        take(box[2], b[2], false);
        take(box[3], b[3], false);
        previous = &chars[i];
    }
    close(piece_start, std::min(last, chars.size()));
    return pieces;
}

namespace {

// The pages a search looks at, checked against the page count.
std::expected<std::vector<std::uint32_t>, RedactError> searched_pages(const std::map<std::uint32_t, ObjectId>& pages,
                                                                      const RedactSearchOptions& options) {
    const auto count = static_cast<std::uint32_t>(pages.size());
    std::vector<std::uint32_t> search;
    if (options.pages) {
        search = *options.pages;
    } else {
        for (std::uint32_t p = 1; p <= count; ++p) search.push_back(p);
    }
    for (const std::uint32_t p : search)
        if (p == 0 || p > count) return std::unexpected(RedactError(error::PageOutOfRange{p, count}));
    return search;
}

// One page as the search reads it: its content read once (when extraction
// reads the same streams), its characters, its text and the matches kept.
struct PageReading {
    std::optional<pdf_manip::content_editor::ContentEditor> content;
    std::vector<PositionedChar> chars;
    PageText text;
    std::vector<MatchRange> matches;
};

std::expected<PageReading, RedactError> read_page(const Document& document, std::uint32_t number, ObjectId page,
                                                  const TextMatcher& matcher, const RedactSearchOptions& options,
                                                  GlyphTopsCache& tops) {
    PageReading out;
    out.content = shared_reading(document, page);
    // Readable first: a page whose streams are missing is refused as
    // unsearchable rather than as undecodable.
    auto chars = searchable_chars(document, number, page, out.content ? &out.content->operations : nullptr);
    if (!chars) return std::unexpected(chars.error());
    out.chars = std::move(*chars);
    if (out.chars.empty()) return out;
    out.text = page_text(out.chars);
    out.matches = kept_matches(matcher, out.text.text, options);
    if (!out.matches.empty()) measure_glyph_tops(document, out.chars, tops);
    return out;
}

// Up to 30 characters of `text` before byte `start` and after byte `end`.
std::pair<std::string, std::string> context_of(std::string_view text, std::size_t start, std::size_t end) {
    constexpr std::size_t CHARS = 30;
    std::size_t from = start;
    for (std::size_t n = 0; from > 0 && n < CHARS; ++n) {
        --from;
        while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    }
    std::size_t to = end;
    for (std::size_t n = 0; to < text.size() && n < CHARS; ++n) {
        ++to;
        while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
    }
    return {std::string(text.substr(from, start - from)), std::string(text.substr(end, to - end))};
}

}  // namespace

std::expected<std::vector<FoundMatch>, RedactError> find_matches(const Document& document, std::string_view query,
                                                                 const RedactSearchOptions& options) {
    const std::map<std::uint32_t, ObjectId> pages = document.get_pages();
    auto search = searched_pages(pages, options);
    if (!search) return std::unexpected(search.error());
    auto matcher = build_matcher(query, options.case_sensitive, options.regular_expression);
    if (!matcher) return std::unexpected(matcher.error());
    // Whole words hold for every use of the matcher: the text operations
    // taken out whole and the copies outside the pages as well as the
    // page's text (a word that merely holds the query stays).
    matcher->set_whole_words(options.whole_words);
    std::vector<FoundMatch> out;
    GlyphTopsCache tops;
    for (const std::uint32_t number : *search) {
        auto reading = read_page(document, number, pages.at(number), *matcher, options, tops);
        if (!reading) return std::unexpected(reading.error());
        for (const MatchRange& m : reading->matches) {
            const auto range = match_chars(reading->text, m, reading->chars.size());
            if (!range) continue;
            FoundMatch found;
            found.page = number;
            found.text = reading->text.text.substr(m.start, m.end - m.start);
            std::tie(found.before, found.after) = context_of(reading->text.text, m.start, m.end);
            for (const LinePiece& piece : line_piece_boxes(reading->chars, range->first, range->second)) {
                found.boxes.push_back(page_bounds(piece.rect, piece.angle));
                found.quads.push_back(page_corners(piece.rect, piece.angle));
            }
            out.push_back(std::move(found));
        }
    }
    return out;
}

std::expected<SearchRedactReport, RedactError> search_and_redact(Document& document, std::string_view query,
                                                                 const RedactSearchOptions& options) {
    const std::map<std::uint32_t, ObjectId> pages = document.get_pages();
    auto searched = searched_pages(pages, options);
    if (!searched) return std::unexpected(searched.error());
    const std::vector<std::uint32_t>& search = *searched;
    if (!options.stale_xfa_checked && redact::has_xfa(document))
        return std::unexpected(RedactError::other(
            "xfa-redaction-needs-flatten: the document carries an XFA packet that holds its own copy of the form "
            "text; flatten the form before redacting"));
    auto matcher = build_matcher(query, options.case_sensitive, options.regular_expression);
    if (!matcher) return std::unexpected(matcher.error());
    // Whole words hold for every use of the matcher: the text operations
    // taken out whole and the copies outside the pages as well as the
    // page's text (a word that merely holds the query stays).
    matcher->set_whole_words(options.whole_words);

    SearchRedactReport report;
    GlyphTopsCache tops;
    redact::Redactor redactor;
    // The found text's own box of each area with its frame's angle, by page.
    std::map<std::uint32_t, std::vector<std::pair<TextBox, double>>> page_text_boxes;
    // Pages whose text held a match, empty ones included.
    absl::flat_hash_set<std::uint32_t> matched_pages;
    // Pages without a match whose own content holds no text operation the
    // removal would take: unless the redaction changes what they read, the
    // removal need not read their content again.
    absl::flat_hash_set<std::uint32_t> content_clean;
    // The matches each page keeps (those the caller left out), and the
    // place in the document's order of the next match.
    std::map<std::uint32_t, std::size_t> kept_on_page;
    // The matches to redact on each page.
    std::map<std::uint32_t, std::size_t> chosen_on_page;
    std::size_t ordinal = 0;
    const auto chosen = [&](std::size_t n) {
        return !options.only || std::find(options.only->begin(), options.only->end(), n) != options.only->end();
    };
    for (const std::uint32_t number : search) {
        const ObjectId page = pages.at(number);
        auto reading = read_page(document, number, page, *matcher, options, tops);
        if (!reading) return std::unexpected(reading.error());
        const auto resources =
            redact::resolve_inherited_resources_clone(document, page).value_or(folivane_objkit::object::Dictionary{});
        if (auto decodes = area_filter::check_page_decodes(document, number, page, resources); !decodes)
            return std::unexpected(decodes.error());
        const auto& chars = reading->chars;
        const auto& matches = reading->matches;
        if (matches.empty() && reading->content &&
            page_content_removes_nothing(document, page, reading->content->operations, *matcher))
            content_clean.insert(number);
        if (chars.empty()) continue;
        if (!matches.empty()) matched_pages.insert(number);
        for (const MatchRange& m : matches) {
            const auto range = match_chars(reading->text, m, chars.size());
            if (!range) continue;
            if (!chosen(ordinal++)) {
                ++kept_on_page[number];
                continue;
            }
            ++report.matches_found;
            ++chosen_on_page[number];
            const auto [first, last] = *range;
            // Boxes made from guessed widths can be narrower than the glyphs
            // drawn, and the part of the match outside them would stay on
            // the page while the search no longer finds the whole text.
            for (std::size_t i = first; i < last; ++i)
                if (chars[i].width_estimated) return std::unexpected(unmeasured(number));
            for (const LinePiece& piece : line_piece_boxes(chars, first, last)) {
                report.boxes.push_back({number, piece.rect, piece.angle});
                page_text_boxes[number].push_back({piece.text, piece.angle});
                redactor.areas.push_back(
                    {number, piece.rect, options.color, options.overlay_text, piece.text, piece.angle});
            }
        }
    }

    const std::string packet = redact::metadata_packet({});
    if (redactor.areas.empty()) {
        // Nothing on the pages: the copies outside them may still hold it.
        Document copy = document.clone();
        std::size_t masked = 0;
        const sidecar::Finder finder = [&](std::string_view s) {
            auto found = kept_matches(*matcher, s, options);
            for (const MatchRange& m : found)
                if (m.start < m.end) {
                    ++masked;
                    break;
                }
            return found;
        };
        if (auto scrubbed = sidecar::scrub_sidecar_text(copy, finder, packet); !scrubbed)
            return std::unexpected(scrubbed.error());
        if (masked > 0) {
            report.trailer_keys_dropped = redact::drop_foreign_trailer_keys(copy);
            document = std::move(copy);
        }
        report.matches_found = 0;
        return report;
    }

    // The ToUnicode maps wait until the text checks have run: the whole text
    // operations those checks remove change which codes the page still draws.
    redact::ApplyOptions apply_options;
    apply_options.leave_tounicode_to_caller = true;
    apply_options.keep_written = false;
    apply_options.stale_xfa_checked = options.stale_xfa_checked;
    // A page whose own area pass refuses keeps its matches and is named with
    // the reason, and the other pages are redacted: one page of text in a
    // font that cannot be bounded no longer leaves every match of the
    // document in place. Each try starts again from the document as it was.
    Document copy;
    std::optional<std::expected<redact::RedactionReport, RedactError>> tried;
    for (;;) {
        copy = document.clone();
        std::uint32_t refused = 0;
        apply_options.refused_page = &refused;
        tried = redactor.apply_in_place(copy, apply_options);
        if (*tried || refused == 0 || !chosen_on_page.contains(refused)) break;
        std::erase_if(redactor.areas, [&](const redact::RedactionArea& a) { return a.page == refused; });
        if (redactor.areas.empty()) break;
        std::erase_if(report.boxes, [&](const SearchBox& b) { return b.page == refused; });
        page_text_boxes.erase(refused);
        kept_on_page[refused] += chosen_on_page[refused];
        report.matches_found -= chosen_on_page[refused];
        chosen_on_page.erase(refused);
        report.pages_refused.push_back({refused, tried->error().to_string()});
    }
    apply_options.refused_page = nullptr;
    if (!*tried) return std::unexpected(tried->error());
    auto& applied = *tried;

    // Whole text operations that still show the text, wherever their boxes
    // are: split over several operations, in forms and in appearances. The
    // fonts still have their real ToUnicode maps here, so their decoded text
    // is what a reader would extract.
    std::map<std::uint32_t, std::vector<TextBox>> page_boxes;
    for (const SearchBox& box : report.boxes) page_boxes[box.page].push_back(page_bounds(box.rect, box.angle));

    // The removal rewrites content, never the page tree.
    const auto redacted_pages = copy.get_pages();
    // The check of a page, never skipped, caption or not: a caption is drawn
    // in its own font outside the page's text and a match in it would refuse
    // honestly. `reading`, when given, is the page's content as it stands,
    // read once by the removal.
    absl::flat_hash_map<ObjectId, bool> equal_objects;
    auto verify =
        [&](std::uint32_t number,
            const std::vector<folivane_objkit::content::Operation>* reading) -> std::expected<void, RedactError> {
        auto found = redacted_pages.find(number);
        if (found == redacted_pages.end()) return std::unexpected(unsearchable(number));
        // A page in which the search found nothing and of which nothing
        // extraction reads has changed reads as it did: nothing to find.
        if (!matched_pages.contains(number) && found->second == pages.at(number) &&
            page_reads_the_same(document, copy, found->second, equal_objects))
            return {};
        auto chars = searchable_chars(copy, number, found->second, reading);
        if (!chars) return std::unexpected(chars.error());
        const PageText text = page_text(*chars);
        // A piece of a match may survive where the area filter's glyph
        // widths and extraction's disagree: no glyph may stay centred in the
        // found text's box, whatever it reads as. The margin around it is
        // left out, as the filter leaves it out: a comma set against the
        // match has its middle there and rightly stays.
        bool under_box = false;
        const auto own = page_text_boxes.find(number);
        if (own != page_text_boxes.end())
            for (const PositionedChar& c : *chars) {
                if (folivane_support::text::is_white_space(c.ch)) continue;
                const double px = (c.bbox[0] + c.bbox[2]) / 2, py = (c.bbox[1] + c.bbox[3]) / 2;
                for (const auto& [box, angle] : own->second) {
                    // The glyph's middle seen in the box's frame.
                    const auto f = redact::frame_of(angle);
                    const double cx = f[0] * px + f[2] * py, cy = f[1] * px + f[3] * py;
                    if (cx >= box[0] && cx <= box[2] && cy >= box[1] && cy <= box[3]) under_box = true;
                }
                if (under_box) break;
            }
        // The matches the caller left out stay, and no other.
        const auto kept = kept_on_page.find(number);
        const std::size_t allowed = kept == kept_on_page.end() ? 0 : kept->second;
        if (under_box || kept_matches(*matcher, text.text, options).size() > allowed)
            return std::unexpected(RedactError::other(
                fmt::format("the searched text is still extractable on page {} after redaction; redaction refused "
                            "instead of reporting success. {}",
                            number, TRY_AREA_REDACTION)));
        return {};
    };

    // Each page is checked right after its removal, over the operations the
    // removal read, so that its content is read once for both. A removal
    // that writes anything may change what a page checked before it reads
    // (a shared form or content stream): those pages are checked again once
    // every removal has run.
    std::size_t removed = 0;
    absl::flat_hash_map<ObjectId, bool> unchanged_objects;
    std::vector<std::uint32_t> checked, check_again;
    for (const std::uint32_t number : search) {
        const auto found = page_boxes.find(number);
        const std::span<const TextBox> boxes =
            found == page_boxes.end() ? std::span<const TextBox>{} : std::span<const TextBox>(found->second);
        const auto now = redacted_pages.find(number);
        const bool clean = boxes.empty() && content_clean.contains(number) && now != redacted_pages.end() &&
                           now->second == pages.at(number) &&
                           page_reads_the_same(document, copy, now->second, unchanged_objects);
        std::optional<std::vector<folivane_objkit::content::Operation>> reading;
        if (now == redacted_pages.end()) return std::unexpected(unsearchable(number));
        // A page that keeps matches the caller left out is redacted by its
        // boxes alone: a whole text operation showing the text may be one of
        // those.
        auto count = kept_on_page.contains(number)
                         ? std::expected<std::size_t, RedactError>(0)
                         : remove_text_ops_for_page(copy, number, now->second, *matcher, boxes, clean, &reading);
        if (!count) return std::unexpected(count.error());
        removed += *count;
        if (*count > 0) {
            check_again.insert(check_again.end(), checked.begin(), checked.end());
            checked.clear();
            // Objects compared before may have changed since.
            equal_objects.clear();
            unchanged_objects.clear();
            // The removal may have written a stream the page's content
            // shares with one of its forms.
            reading.reset();
        }
        // The removal's reading serves extraction only where the two read
        // the same streams.
        if (reading && now != redacted_pages.end() &&
            copy.get_page_contents(now->second) != pdf_manip::content_editor::get_content_stream_ids(copy, now->second))
            reading.reset();
        if (auto checked_page = verify(number, reading ? &*reading : nullptr); !checked_page)
            return std::unexpected(checked_page.error());
        checked.push_back(number);
    }
    for (const std::uint32_t number : check_again)
        if (auto checked_page = verify(number, nullptr); !checked_page) return std::unexpected(checked_page.error());
    const auto after = copy.get_pages();

    absl::flat_hash_map<ObjectId, ObjectId> form_copies;
    for (const std::uint32_t number : applied->pages) {
        auto found = after.find(number);
        if (found == after.end()) continue;
        auto stubbed = redact::strip_tounicode_for_container(copy, found->second, false, form_copies, number);
        if (!stubbed) return std::unexpected(stubbed.error());
        auto appearances = redact::strip_tounicode_for_annotations(copy, found->second, form_copies, number);
        if (!appearances) return std::unexpected(appearances.error());
    }

    const sidecar::Finder finder = [&](std::string_view s) { return kept_matches(*matcher, s, options); };
    if (auto scrubbed = sidecar::scrub_sidecar_text(copy, finder, packet); !scrubbed)
        return std::unexpected(scrubbed.error());
    if (auto scrubbed = sidecar::scrub_removed_texts(copy, applied->removed_texts, packet); !scrubbed)
        return std::unexpected(scrubbed.error());

    // The fonts lose the glyphs and characters only the removed text drew
    // (the page content replaced is no page's any more, so its codes do not
    // count).
    font_resubset::resubset_fonts_of_pages(copy, applied->page_objects);

    document = std::move(copy);
    report.areas_redacted = applied->areas_redacted;
    report.operations_removed = applied->operations_removed + removed;
    report.pages_affected = applied->pages_affected;
    report.metadata_cleaned = applied->metadata_cleaned;
    report.trailer_keys_dropped = std::move(applied->trailer_keys_dropped);
    for (const auto& [number, kept] : kept_on_page) report.pages_keeping_matches.push_back(number);
    return report;
}

}  // namespace pdf_redact::search_redact
