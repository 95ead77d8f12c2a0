#include "pdf_engine/text/device.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "folivane_support/num.hpp"
#include "folivane_support/spacing_accents.hpp"
#include "folivane_support/text.hpp"
#include "layout_chars.hpp"
#include "pdf_engine/text/raised_marks.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/font/type1.hpp"
#include "pdf_interpret/font/type3.hpp"
#include "pdf_interpret/x_object/image.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

namespace geo = pdf_interpret::geometry;
namespace types = pdf_interpret::types;
namespace font = pdf_interpret::font;

namespace {

constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
// Spans a page's list has room for when its first span opens.
constexpr std::size_t INITIAL_SPAN_ROOM = 256;

// The larger of two values, a number winning over NaN; of two equal values
// (the zeros too) the second, as std::fmax gives them. Written out because
// std::fmax is a library call here and this runs several times per glyph.
// A NaN `a` fails the comparison and gives `b`: the NaN tests are left for
// a NaN `b`, which a constant `b` never is.
[[gnu::always_inline]] inline double fmax_number(double a, double b) {
    return a > b || (std::isnan(b) && !std::isnan(a)) ? a : b;
}

Box union_box(const std::optional<Box>& a, const Box& b) {
    if (!a) return b;
    return Box{layout_detail::fmin2((*a)[0], b[0]), layout_detail::fmin2((*a)[1], b[1]),
               layout_detail::fmax2((*a)[2], b[2]), layout_detail::fmax2((*a)[3], b[3])};
}

// Intersects with the clip; a clip coordinate that is not a number leaves
// the box's coordinate alone.
Box clip_to(const Box& box, const std::optional<Box>& clip) {
    if (!clip) return box;
    Box out = box;
    const Box& c = *clip;
    if (!std::isnan(c[0])) out[0] = std::max(box[0], c[0]);
    if (!std::isnan(c[1])) out[1] = std::max(box[1], c[1]);
    if (!std::isnan(c[2])) out[2] = std::min(box[2], c[2]);
    if (!std::isnan(c[3])) out[3] = std::min(box[3], c[3]);
    return out;
}

// Intersects with the clip and collapses an empty result to zero size at
// its lower corner.
Box clip_collapsed(const Box& box, const std::optional<Box>& clip) {
    Box out = clip_to(box, clip);
    if (clip) {
        out[2] = std::fmax(out[2], out[0]);
        out[3] = std::fmax(out[3], out[1]);
    }
    return out;
}

Box bbox_of_points(const geo::Point* pts, std::size_t n) {
    Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), NEG_INF, NEG_INF};
    for (std::size_t i = 0; i < n; ++i) {
        b[0] = layout_detail::fmin2(b[0], pts[i].x);
        b[1] = layout_detail::fmin2(b[1], pts[i].y);
        b[2] = layout_detail::fmax2(b[2], pts[i].x);
        b[3] = layout_detail::fmax2(b[3], pts[i].y);
    }
    return b;
}

Box transformed_box(const geo::Rect& r, const geo::Affine& t) {
    const geo::Point corners[4] = {t.apply({r.x0, r.y0}), t.apply({r.x1, r.y0}), t.apply({r.x0, r.y1}),
                                   t.apply({r.x1, r.y1})};
    return bbox_of_points(corners, 4);
}

Box box_of_rect(const geo::Rect& r) {
    return Box{std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1)};
}

// Bounds of the spare box lists: enough for the spans of a dense page, and
// no list with room for more than a long line of text, so that what a thread
// keeps stays small (at most 8 MB of lists and 2 MB of texts; a few MB on
// long documents). Longer lists, rare, are released as before.
constexpr std::size_t MAX_SPARE_BOX_LISTS = 2048;
constexpr std::size_t MAX_SPARE_BOX_ROOM = 128;
// Room of a box list made anew.
constexpr std::size_t FIRST_BOX_ROOM = 8;
// The same for the texts that outgrew the room a string has in place (the
// library's is 15 bytes); only those are kept, since a short text read in
// place is nearer its span than one elsewhere.
constexpr std::size_t MAX_SPARE_TEXTS = 2048;
// Read at start-up: not every compiler takes it as a constant expression.
const std::size_t SHORT_TEXT_ROOM = std::string().capacity();
constexpr std::size_t MAX_SPARE_TEXT_ROOM = 1024;

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
// The glyph's own text (none when empty), before any ActualText replaces
// it. Where no mark changes it, it is read in place from the glyph;
// otherwise it is kept in `store`.
[[gnu::hot]] std::optional<std::string_view> own_text_of(const font::Glyph& glyph, std::string& store) {
    std::optional<std::string> text;
    if (const auto* outline = glyph.as_outline()) {
        if (font::marks::unicode_is_own_text(*outline)) {
            if (!outline->text || outline->text->empty()) return std::nullopt;
            return std::string_view(*outline->text);
        }
        text = font::marks::as_unicode(*outline);
    } else if (const auto* type3 = glyph.as_type3()) {
        text = font::type3::as_unicode(*type3);
    }
    if (!text || text->empty()) return std::nullopt;
    store = std::move(*text);
    return std::string_view(store);
}

std::optional<std::string> declared_stripped(const font::Glyph& glyph) {
    const auto* o = glyph.as_outline();
    if (!o) return std::nullopt;
    auto name = o->declared_name();
    if (!name) return std::nullopt;
    return std::string(strip_subset_tag(*name));
}

std::optional<std::array<std::uint8_t, 4>> colour_of(const types::Paint& paint) {
    const auto* c = paint.as_color();
    if (!c) return std::nullopt;
    std::array<std::uint8_t, 3> rgb{};
    const bool ok = c->space.convert_f32(std::span<const float>(c->components.data(), c->components.size()),
                                         std::span<std::uint8_t>(rgb.data(), rgb.size()), false);
    if (!ok) return std::array<std::uint8_t, 4>{0, 0, 0, 255};
    const double a = std::clamp(static_cast<double>(c->alpha) * 255.0 + 0.5, 0.0, 255.0);
    auto alpha = folivane_support::num::saturating_cast<std::uint8_t>(std::trunc(a));
    const auto& type = c->space.type();
    if (const auto* sep = type.get_if<pdf_interpret::color::Separation>(); sep && sep->is_none) alpha = 0;
    if (const auto* dn = type.get_if<pdf_interpret::color::DeviceN>(); dn && dn->all_none) alpha = 0;
    return std::array<std::uint8_t, 4>{rgb[0], rgb[1], rgb[2], alpha};
}

// Appends one byte. The library's push_back is a call on the glyph's path
// (too large a function for the compiler to put it in line) that costs
// several times the store it makes; the room still grows by doubling.
[[gnu::hot, gnu::always_inline]] inline void append_byte(std::string& text, char c) {
    const std::size_t n = text.size();
    // The length is given back whole: when the text grows, this library
    // passes the operation the new room, not the length asked for.
    text.resize_and_overwrite(n + 1, [n, c](char* p, std::size_t) {
        p[n] = c;
        return n + 1;
    });
}

// Appends a character box. A list that is full grows to four times its
// room: a span that outgrew its first room is a long one (a line of text),
// and every doubling moves all its boxes.
[[gnu::cold, gnu::noinline]] void grow_boxes(std::vector<Box>& boxes) { boxes.reserve(4 * boxes.capacity()); }

[[gnu::hot, gnu::always_inline]] inline void append_box(std::vector<Box>& boxes, const Box& box) {
    if (boxes.size() == boxes.capacity()) [[unlikely]]
        grow_boxes(boxes);
    boxes.push_back(box);
}

[[gnu::hot]] bool first_char(std::string_view text, char32_t& out) {
    if (text.empty()) return false;
    const auto b = static_cast<unsigned char>(text.front());
    out = b < 0x80 ? b : chars::decode_at(text, 0).c;
    return true;
}

// The last character of a non-empty text; an ASCII last byte is one.
[[gnu::hot]] char32_t last_char(std::string_view text) {
    const auto b = static_cast<unsigned char>(text.back());
    return b < 0x80 ? b : chars::last_of(text).c;
}

// An ASCII letter is answered here: nearly every glyph's first and last
// character is one.
[[gnu::hot]] inline bool is_letter(char32_t c) {
    // Setting bit 5 turns A-Z into a-z and no other ASCII byte into one.
    if (c < 0x80) return ((c | 0x20) - U'a') < 26;
    return chars::is_alphabetic(c);
}

// Whether a glyph's text is more than one character: only then may the
// glyph stand for several letters. Asked of every glyph whose text is more
// than a byte, so it counts the lead bytes and stops at the second.
[[gnu::hot]] inline bool several_chars(std::string_view text) {
    std::size_t leads = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++leads > 1) return true;
    return false;
}

// Bidirectional class NSM.
bool is_nonspacing_mark(char32_t c) { return u_charDirection(static_cast<UChar32>(c)) == U_DIR_NON_SPACING_MARK; }

[[gnu::hot]] bool only_marks(std::string_view text) {
    if (text.empty()) return false;
    // An ASCII first character is no mark: most glyphs stop here.
    if (static_cast<unsigned char>(text.front()) < 0x80) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        // No character below U+0300 is a non-spacing mark: most glyphs are
        // answered without the character database.
        if (d.c < 0x300 || !is_nonspacing_mark(d.c)) return false;
        pos += d.len;
    }
    return true;
}

// The combining mark a spacing accent stands for; 0 for any other text.
[[gnu::hot]] char32_t spacing_accent_mark(std::string_view text) {
    if (text.empty() || text.size() > 2) return 0;
    const auto b0 = static_cast<unsigned char>(text.front());
    const auto d = b0 < 0x80 ? chars::Decoded{b0, 1} : chars::decode_at(text, 0);
    if (d.len != text.size()) return 0;
    return folivane_support::spacing_accents::combining_mark_of(d.c);
}

// The same, answered here for a glyph of one ASCII character (nearly every
// glyph): only three of them are accents.
[[gnu::hot]] inline char32_t spacing_accent_mark_of(std::string_view text) {
    if (text.size() == 1 && static_cast<unsigned char>(text.front()) < 0x80) {
        switch (text.front()) {
            case '`':
                return U'\u0300';
            case '^':
                return U'\u0302';
            case '~':
                return U'\u0303';
            default:
                return 0;
        }
    }
    return spacing_accent_mark(text);
}

// Two names alike, both absent or both the same bytes. Names compared per
// glyph are short: a loop costs less than the library's comparison.
[[gnu::hot]] inline bool same_name(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    const std::size_t n = a->size();
    if (n != b->size()) return false;
    const char* p = a->data();
    const char* q = b->data();
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// The same space object and the same bits, which give the same conversion.
[[gnu::hot]] inline bool same_colour(const pdf_interpret::color::Color& m, const pdf_interpret::color::Color& c) {
    const auto same_bits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    const std::size_t n = m.components.size();
    if (!m.space.same_as(c.space) || !same_bits(m.alpha, c.alpha) || c.components.size() != n) return false;
    const float* a = m.components.data();
    const float* b = c.components.data();
    // The differing bits of all components gathered, without a branch per
    // component.
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < n; ++i)
        differ |= std::bit_cast<std::uint32_t>(a[i]) ^ std::bit_cast<std::uint32_t>(b[i]);
    return differ == 0;
}

// One letter, the only kind of glyph an accent is put on.
bool is_single_letter(std::string_view text) {
    if (text.empty()) return false;
    const auto d = chars::decode_at(text, 0);
    return d.len == text.size() && chars::is_alphabetic(d.c) && spacing_accent_mark(text) == 0;
}

// Upright and axis-aligned, the only placement in which "over the letter"
// is an overlap along x on nearly the same baseline.
[[gnu::hot]] bool upright_matrix(const Matrix& m) {
    return m[0] > 0 && m[3] > 0 && std::fabs(m[1]) <= 1e-6 * m[0] && std::fabs(m[2]) <= 1e-6 * m[3];
}

using folivane_support::spacing_accents::accent_covers;

}  // namespace

struct TextExtractionDevice::GlyphFacts {
    const font::Glyph* glyph = nullptr;
    const font::OutlineGlyph* outline = nullptr;
    // A view of the glyph's own text, of the sequence's replacement text or
    // of the device's `glyph_text_store_`; all of them outlive the glyph's
    // drawing.
    std::string_view text;
    bool replacement = false;
    bool hidden = false;
    // The em along the baseline, which the gaps and offsets between glyphs
    // are measured in.
    double fs = 0.0;
    // How tall the glyph stands: the font size through the vertical axis of
    // the glyph matrix. The reported size, the span's height and the glyph's
    // box go by it.
    double size = 0.0;
    double advance = 0.0;
    bool estimated = false;
    double floor_excess = 0.0;
    const GlyphStyle* style = nullptr;
    std::optional<std::array<std::uint8_t, 4>> color;
    std::uint8_t render_mode = 0;
    std::array<double, 2> dir{1.0, 0.0};
    bool marks_only = false;
    // The matrix and the box are written before anything reads them (the
    // matrix right after the memo is set aside, the box when the glyph is
    // measured): left unset, the facts start without clearing 80 bytes.
    // Nothing here owns memory: the facts are made for every glyph, and the
    // texts a few glyphs need kept live in the device.
    Matrix m;
    Box box;
};

TextExtractionDevice::~TextExtractionDevice() = default;

TextExtractionDevice TextExtractionDevice::with_mode(std::uint8_t mode) {
    TextExtractionDevice d;
    d.mode = mode;
    d.assembly_.last_baseline_y = NEG_INF;
    d.assembly_.last_end_x = NEG_INF;
    return d;
}

std::optional<Box> TextExtractionDevice::clip_box() const {
    if (clip_boxes_.empty()) return std::nullopt;
    return clip_boxes_.back();
}

// ---------------------------------------------------------------- clips, hooks

void TextExtractionDevice::push_clip_path(const geo::BezPath& path, types::FillRule rule) {
    (void)rule;
    const geo::Rect r = path.bounding_box();
    Box b = box_of_rect(r);
    if (auto current = clip_box()) {
        const Box& c = *current;
        b = Box{std::fmax(b[0], c[0]), std::fmax(b[1], c[1]), std::fmin(b[2], c[2]), std::fmin(b[3], c[3])};
        b[2] = std::fmax(b[2], b[0]);
        b[3] = std::fmax(b[3], b[1]);
    }
    clip_boxes_.push_back(b);
}

void TextExtractionDevice::pop_clip_path() {
    if (!clip_boxes_.empty()) clip_boxes_.pop_back();
}

void TextExtractionDevice::add_tj_adjustment(float amount) { pending_tj_ += amount; }

void TextExtractionDevice::begin_annotation(const geo::Rect& region) {
    annotation_boxes_.push_back(box_of_rect(region));
}

void TextExtractionDevice::end_annotation() {
    if (!annotation_boxes_.empty()) annotation_boxes_.pop_back();
}

void TextExtractionDevice::place_widget_text(std::string_view text, const geo::Rect& region) {
    push_placed_span(text, box_of_rect(region));
}

// ---------------------------------------------------------------- marked content

void TextExtractionDevice::begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                                                const std::optional<std::string>& actual_text) {
    (void)tag;
    (void)mcid;
    if (use_actual_text || !annotation_boxes_.empty()) {
        MarkedContentEntry entry;
        entry.actual_text = actual_text;
        marked_content_.push_back(std::move(entry));
    }
    if (track_marked_content) {
        open_marked_ids_.push_back(next_marked_id_);
        ++next_marked_id_;
        marked_content_changed_ = true;
    }
}

void TextExtractionDevice::end_marked_content() {
    if (!marked_content_.empty()) {
        MarkedContentEntry e = std::move(marked_content_.back());
        marked_content_.pop_back();
        MarkedContentEntry* parent = marked_content_.empty() ? nullptr : &marked_content_.back();
        if (e.actual_text_used) {
            if (parent) parent->inner_placed = true;
        } else if (!e.actual_text || e.had_text || e.inner_placed) {
            if (parent && e.inner_placed) parent->inner_placed = true;
        } else {
            std::optional<Box> box;
            if (e.box && std::all_of(e.box->begin(), e.box->end(), [](double v) { return std::isfinite(v); })) {
                box = e.box;
            } else if (!annotation_boxes_.empty()) {
                box = annotation_boxes_.back();
            }
            if (box && !e.actual_text->empty()) push_placed_span(*e.actual_text, *box);
            if (parent) parent->inner_placed = true;
        }
    }
    if (track_marked_content) {
        if (!open_marked_ids_.empty()) open_marked_ids_.pop_back();
        marked_content_changed_ = true;
    }
}

void TextExtractionDevice::push_placed_span(std::string_view text, const Box& box) {
    if (text.empty()) return;
    auto positive = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const double w = positive(box[2] - box[0]);
    const double h = positive(box[3] - box[1]);
    assembly_.recent_gaps.clear();
    assembly_.inserted_spaces.clear();
    assembly_.run_start = 0;
    assembly_.run_gap.reset();
    assembly_.last_style_key.reset();
    assembly_.last_style = nullptr;

    TextSpan span;
    span.text = std::string(text);
    span.x = box[0];
    span.y = box[1];
    span.width = w;
    span.height = h;
    span.font_size = h;
    span.transform = Matrix{h / 1000.0, 0.0, 0.0, h / 1000.0, box[0], box[1]};
    span.render_mode = 0;
    span.width_source = WidthSource::Estimate;
    span.bounds_source = BoundsSource::Advance;
    span.mode = mode;
    spans.push_back(std::move(span));
    if (track_marked_content) {
        span_marked_ids.push_back(open_marked_ids_.empty() ? std::nullopt
                                                           : std::optional<std::uint32_t>(open_marked_ids_.back()));
    }
    assembly_.last_baseline_y = box[1];
    assembly_.last_end_x = box[2];
    assembly_.last_floor_excess = 0.0;
    pending_tj_ = 0.0f;
}

// ---------------------------------------------------------------- images

void TextExtractionDevice::draw_image(const types::Image& image, const geo::Affine& transform) {
    const auto& xobject = std::visit(
        [](const auto& i) -> const auto& { return i.image; }, image);
    double w = 1.0;
    double h = 1.0;
    if (xobject) {
        w = xobject->width == 0 ? 1.0 : static_cast<double>(xobject->width);
        h = xobject->height == 0 ? 1.0 : static_cast<double>(xobject->height);
    }
    Box b = transformed_box(geo::Rect{0, 0, w, h}, transform);
    if (auto c = clip_box()) {
        b = Box{std::fmax(b[0], (*c)[0]), std::fmax(b[1], (*c)[1]), std::fmin(b[2], (*c)[2]), std::fmin(b[3], (*c)[3])};
        b[2] = std::fmax(b[2], b[0]);
        b[3] = std::fmax(b[3], b[1]);
    }
    if (image_regions.size() < MAX_IMAGE_REGIONS && b[2] - b[0] >= 1.0 && b[3] - b[1] >= 1.0)
        image_regions.push_back(b);
    for (auto& entry : marked_content_) entry.box = union_box(entry.box, b);
}

// ---------------------------------------------------------------- paths

void TextExtractionDevice::draw_path(const geo::BezPath& path, const geo::Affine& transform, const types::Paint& paint,
                                     const types::PathDrawMode& draw_mode) {
    (void)paint;
    (void)draw_mode;
    const auto clip = clip_box();
    const auto& els = path.elements();
    const bool want_bars = horizontal_rules.size() < MAX_HORIZONTAL_RULES;
    const bool want_rulings = rulings.size() < MAX_RULINGS;

    // Every point in device space once, in the order of the elements, for
    // both searches below (a vector-art page draws thousands of paths).
    thread_local std::vector<geo::Point> points;
    points.clear();
    if (want_bars || want_rulings) {
        for (const auto& el : els)
            for (std::size_t i = 0; i < el.point_count(); ++i) points.push_back(transform.apply(el.p[i]));
    }

    // Thin horizontal bars: the box of each piece between moves and closes.
    if (want_bars) {
        std::optional<Box> piece;
        auto finish = [&] {
            if (!piece) return;
            const Box u = *piece;
            piece.reset();
            const Box c = clip_to(u, clip);
            if (c[1] <= c[3] && u[3] - u[1] <= 3.0 && c[2] - c[0] >= 24.0 &&
                horizontal_rules.size() < MAX_HORIZONTAL_RULES) {
                horizontal_rules.push_back(HorizontalRule{c[0], c[2], (u[1] + u[3]) / 2.0});
            }
        };
        std::size_t next = 0;
        for (const auto& el : els) {
            if (el.kind == geo::PathElKind::MoveTo || el.kind == geo::PathElKind::ClosePath) finish();
            for (std::size_t i = 0; i < el.point_count(); ++i, ++next) {
                const geo::Point q = points[next];
                piece = union_box(piece, Box{q.x, q.y, q.x, q.y});
            }
        }
        finish();
    }

    // Straight segments and rectangle outlines: the points of each subpath
    // from its move to the next.
    if (want_rulings) {
        std::size_t first = 0;
        std::size_t next = 0;
        bool curved = false;
        bool full = false;
        auto append = [&](double x0, double y0, double x1, double y1) {
            if (full) return;
            Box s{std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1)};
            s = clip_to(s, clip);
            if (!(s[0] <= s[2]) || !(s[1] <= s[3])) return;
            rulings.push_back(Ruling{s[0], s[1], s[2], s[3]});
            if (rulings.size() >= MAX_RULINGS) full = true;
        };
        auto finish = [&] {
            const std::span<const geo::Point> pts(points.data() + first, next - first);
            first = next;
            const bool was_curved = std::exchange(curved, false);
            if (full || was_curved || pts.size() < 2) return;
            const Box b = bbox_of_points(pts.data(), pts.size());
            const double w = b[2] - b[0];
            const double h = b[3] - b[1];
            if (w >= 3.0 && h <= 3.0) {
                const double my = (b[1] + b[3]) / 2.0;
                append(b[0], my, b[2], my);
            } else if (w <= 3.0 && h >= 3.0) {
                const double mx = (b[0] + b[2]) / 2.0;
                append(mx, b[1], mx, b[3]);
            } else if (w > 3.0 && h > 3.0 && pts.size() <= 6 &&
                       std::all_of(pts.begin(), pts.end(), [&](const geo::Point& p) {
                           return (std::fabs(p.x - b[0]) < 0.5 || std::fabs(p.x - b[2]) < 0.5) &&
                                  (std::fabs(p.y - b[1]) < 0.5 || std::fabs(p.y - b[3]) < 0.5);
                       })) {
                append(b[0], b[1], b[2], b[1]);
                append(b[0], b[3], b[2], b[3]);
                append(b[0], b[1], b[0], b[3]);
                append(b[2], b[1], b[2], b[3]);
            }
        };
        for (const auto& el : els) {
            if (full) break;
            if (el.kind == geo::PathElKind::MoveTo) finish();
            if (el.kind == geo::PathElKind::QuadTo || el.kind == geo::PathElKind::CurveTo) curved = true;
            next += el.point_count();
        }
        finish();
    }

    // Painted boxes and the covered area of open sequences.
    const bool want_box = painted_boxes.size() < MAX_PAINTED_BOXES;
    if (want_box || !marked_content_.empty()) {
        const Box b = clip_collapsed(transformed_box(path.bounding_box(), transform), clip);
        if (want_box && b[2] - b[0] >= 1.5 && b[3] - b[1] >= 1.5) painted_boxes.push_back(b);
        for (auto& entry : marked_content_) entry.box = union_box(entry.box, b);
    }
}

// Boxes within 2 pt of each other belong to one region. Each box in turn
// takes in the regions it touches; as it grows it may reach a region that
// it was apart from when that one was looked at, so the look is repeated
// until the box takes in nothing more. No two regions then touch, whatever
// order the paths of a drawing were painted in, and a page whose boxes
// fall into few regions costs about one look at them per box.
std::vector<Box> cluster_drawn_regions(std::vector<Box> boxes, double page_width, double page_height) {
    struct Cluster {
        Box box;
        std::size_t count;
    };
    std::vector<Cluster> clusters;
    std::vector<Cluster> kept;
    for (const Box& b : boxes) {
        Cluster merged{b, 1};
        for (bool again = true; again;) {
            again = false;
            bool passed = false;
            kept.clear();
            for (const Cluster& c : clusters) {
                const bool touches = c.box[0] <= merged.box[2] + 2.0 && merged.box[0] <= c.box[2] + 2.0 &&
                                     c.box[1] <= merged.box[3] + 2.0 && merged.box[1] <= c.box[3] + 2.0;
                if (touches) {
                    const Box grown = union_box(merged.box, c.box);
                    // Growing past a region already passed over calls for another look.
                    if (passed && grown != merged.box) again = true;
                    merged.box = grown;
                    merged.count += c.count;
                } else {
                    kept.push_back(c);
                    passed = true;
                }
            }
            std::swap(clusters, kept);
        }
        clusters.push_back(merged);
    }
    const double area = std::fmax(page_width * page_height, 1.0);
    std::vector<Box> out;
    for (const Cluster& c : clusters) {
        const double w = c.box[2] - c.box[0];
        const double h = c.box[3] - c.box[1];
        if (c.count >= 3 && w >= 20.0 && h >= 20.0 && w * h <= 0.5 * area) out.push_back(c.box);
    }
    return out;
}

std::vector<Box> TextExtractionDevice::take_graphics(double page_width, double page_height) {
    std::vector<Box> boxes = std::move(painted_boxes);
    painted_boxes.clear();
    return cluster_drawn_regions(std::move(boxes), page_width, page_height);
}

void clip_spans(std::vector<TextSpan>& list, const Box& window) {
    std::erase_if(list, [&](const TextSpan& s) {
        const double cx = s.x + s.width / 2.0;
        const double cy = s.y + s.height / 2.0;
        return !(window[0] <= cx && cx <= window[2] && window[1] <= cy && cy <= window[3]);
    });
}

// ---------------------------------------------------------------- glyphs

const GlyphStyle& TextExtractionDevice::style_for(const font::Glyph& glyph) {
    const auto* outline = glyph.as_outline();
    if (!outline) {
        scratch_style_ = derive_glyph_style(glyph, compare_font_names);
        return scratch_style_;
    }
    const bool ocr_name = is_ocr_font_name(outline->font_name);
    if (style_memo_.entry && style_memo_.font == outline->font.get() && style_memo_.entry->ocr_name == ocr_name)
        return style_memo_.entry->style;
    StyleSlot& slot = style_cache_[outline->font.get()];
    if (!slot.font) slot.font = outline->font;
    const StyleEntry* found = nullptr;
    for (const auto& e : slot.entries) {
        if (e->ocr_name == ocr_name) {
            found = e.get();
            break;
        }
    }
    if (!found) {
        slot.entries.push_back(std::make_unique<const StyleEntry>(
            StyleEntry{ocr_name, remembered_glyph_style(glyph, compare_font_names)}));
        found = slot.entries.back().get();
    }
    style_memo_.font = outline->font.get();
    style_memo_.entry = found;
    return found->style;
}

// The paths marked cold serve few glyphs (placed marks, accents, glyphs
// without text): out of the way, they leave the glyph's path compact.
[[gnu::cold]] bool TextExtractionDevice::try_reread(const font::OutlineGlyph& glyph, LastGlyph& memo) {
    const std::size_t open_len = spans.empty() ? 0 : spans.back().text.size();
    const std::size_t open_chars = spans.empty() ? 0 : spans.back().char_bounds.size();
    if (spans.size() != memo.span_count || open_len != memo.text_len_after || open_chars != memo.chars_after)
        return false;
    auto answer = font::marks::reread_previous(glyph, memo.code_identity.first, memo.code_identity.second);
    if (!answer || memo.no_text) return false;
    if (memo.span_index >= spans.size()) return false;
    TextSpan& span = spans[memo.span_index];
    if (memo.text_start > span.text.size()) return false;
    const std::string corrected = answer->text.value_or(std::string());
    if (std::string_view(span.text).substr(memo.text_start) == corrected) return false;
    span.text.resize(memo.text_start);
    if (corrected.empty()) {
        if (deferred_glyphs.size() > memo.deferred_before) deferred_glyphs.resize(memo.deferred_before);
        if (memo.opened_span) {
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(memo.span_index));
            if (track_marked_content) {
                if (!span_marked_ids.empty()) span_marked_ids.pop_back();
                if (!spans.empty() && memo.style_break_before)
                    spans.back().style_break_after = *memo.style_break_before;
            }
        } else {
            if (span.char_bounds.size() > memo.chars_before) span.char_bounds.resize(memo.chars_before);
            span.width = memo.width_before;
        }
        return true;
    }
    span.text += corrected;
    memo.text_len = corrected.size();
    memo.text_len_after = span.text.size();
    return false;
}

[[gnu::hot]] MarkedContentEntry* TextExtractionDevice::replacement_entry() {
    if (!use_actual_text) return nullptr;
    for (auto it = marked_content_.rbegin(); it != marked_content_.rend(); ++it)
        if (it->actual_text) return &*it;
    return nullptr;
}

// The steps of draw_glyph each have a single caller: they are put in line
// there, which spares a call and its register saves per step and glyph.
[[gnu::hot, gnu::always_inline]] inline LastGlyph* TextExtractionDevice::set_memo_aside(const GlyphFacts& g) {
    if (g.hidden || (use_actual_text && replacement_entry())) {
        memos_.forget();
        return nullptr;
    }
    // A memo whose glyph the re-read removed is gone for good. Only a placed
    // mark makes a re-read answer.
    LastGlyph* last = memos_.last();
    if (last && g.outline && font::marks::any_placement_held() && try_reread(*g.outline, *last)) [[unlikely]] {
        memos_.forget();
        return nullptr;
    }
    return memos_.set_aside();
}

[[gnu::hot, gnu::always_inline]] inline bool TextExtractionDevice::repeats_filled_glyph(
    const GlyphFacts& g, types::GlyphDrawMode::Kind kind, const std::optional<std::string_view>& own_text) {
    using Kind = types::GlyphDrawMode::Kind;
    if (kind == Kind::Stroke && own_text && g.m == fill_memo_matrix_ && fill_memo_text_.text() == own_text) {
        fill_memo_matrix_ = g.m;
        fill_memo_text_.clear();
        return true;
    }
    fill_memo_matrix_ = g.m;
    if (kind == Kind::Fill && own_text) {
        fill_memo_text_.keep(*own_text);
    } else {
        fill_memo_text_.clear();
    }
    return false;
}

void TextExtractionDevice::FillMemoText::keep_longer(std::string_view text) {
    if (size_ <= SHORT) {
        std::copy(text.begin(), text.end(), bytes_.begin());
    } else {
        long_text_.assign(text);
    }
}

[[gnu::hot]] std::optional<std::string_view> TextExtractionDevice::FillMemoText::text() const {
    if (!kept_) return std::nullopt;
    if (size_ <= SHORT) return std::string_view(bytes_.data(), size_);
    return std::string_view(long_text_);
}

[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::measure_glyph(GlyphFacts& g,
                                                                                 const font::Glyph& glyph) {
    const auto* type3 = glyph.as_type3();
    const double a = g.m[0], b = g.m[1], c = g.m[2], d = g.m[3], e = g.m[4], f = g.m[5];
    // Size.
    const auto a_bits = std::bit_cast<std::uint64_t>(a);
    const auto b_bits = std::bit_cast<std::uint64_t>(b);
    ScaleMemo& scale = scale_memo_;
    if (!scale.held || scale.a_bits != a_bits || scale.b_bits != b_bits) [[unlikely]] {
        scale.a_bits = a_bits;
        scale.b_bits = b_bits;
        scale.held = true;
        scale.len = std::sqrt(a * a + b * b);
        scale.has_dir = a * a + b * b != 0.0 && scale.len > 0.0;
        if (scale.has_dir) scale.dir = {a / scale.len, b / scale.len};
    }
    const double len = scale.len;
    const double advance_scale = 1000.0 * len;
    g.fs = track_marked_content ? 1000.0 * std::sqrt(std::fabs(a * d - b * c)) : advance_scale;
    // The horizontal scaling (Tz) stretches the glyph's x axis only, and an
    // OCR layer fits each word to its box with it: a height taken from that
    // axis, or from the area the two axes span, gave the words of one line
    // heights that followed their widths.
    g.size = 1000.0 * std::sqrt(c * c + d * d);

    // Advance, width source and floor excess.
    std::optional<double> width;
    if (g.outline) {
        // A glyph of the font before whose shower read its width (nearly
        // every glyph) is answered here, as glyph_width answers it.
        const font::OutlineGlyph& o = *g.outline;
        if (o.font && o.font == width_font_ && o.advance && (width_kind_ == 0 || o.advance->w0 != 0.0f)) [[likely]] {
            width = static_cast<double>(o.advance->w0);
        } else {
            width = glyph_width(o);
        }
    } else if (type3 && type3->font) {
        // The advance the text is laid out with: the Widths entry taken
        // through the font matrix to thousandths of text space. A half-em
        // guess instead leaves gaps inside words set in fonts whose glyphs
        // are wider than that, which then read as word spaces.
        width = type3->font->code_advance(type3->code).w0;
    }
    if (width) {
        const double plain = *width / 1000.0 * advance_scale;
        const double quarter = 0.25 * advance_scale;
        g.advance = std::isnan(quarter) ? plain : fmax_number(plain, quarter);
        // What the quarter-em floor added to the advance, along the
        // baseline. The structure mode's size is no length along it once
        // the horizontal scaling is not 100: measured by that size, every
        // glyph of a stretched word seemed followed by a gap ("b ro w n").
        g.floor_excess = fmax_number(g.advance - plain, 0.0);
    } else {
        g.advance = 0.5 * advance_scale;
        g.estimated = true;
    }

    // Box, style.
    g.box = Box{e, f, e + g.advance, f + g.size};
    // The style of the glyph before, nearly every time, is answered here.
    const StyleEntry* known = style_memo_.entry;
    if (g.outline && known && style_memo_.font == g.outline->font.get() &&
        known->ocr_name == is_ocr_font_name(g.outline->font_name)) [[likely]] {
        g.style = &known->style;
    } else {
        g.style = &style_for(glyph);
    }
    if (scale.has_dir) g.dir = scale.dir;
    if (track_marked_content) glyph_declared_ = declared_stripped(glyph);
}

[[gnu::hot, gnu::always_inline]] inline bool TextExtractionDevice::take_glyph_text(
    GlyphFacts& g, const std::optional<std::string_view>& own_text) {
    if (MarkedContentEntry* entry = use_actual_text ? replacement_entry() : nullptr) {
        if (entry->actual_text_used || entry->actual_text->empty()) {
            entry->actual_text_used = true;
            g.marks_only = own_text && only_marks(*own_text);
            update_position(g);
            pending_tj_ = 0.0f;
            return false;
        }
        entry->actual_text_used = true;
        g.text = *entry->actual_text;
        g.replacement = true;
    } else if (own_text) {
        for (auto& open : marked_content_) {
            open.had_text = true;
            open.box = union_box(open.box, g.box);
        }
        g.text = *own_text;
    } else {
        // A NUL read as a one-byte code of its own, without text: the high
        // byte of a UTF-16 string shown through a simple font ("\376\377
        // \000H\000i"). Its advance is no word gap: the letters around it
        // stay one word, as pdftotext reads them ("þÿHi", not "þÿ H i").
        // Its own advance, without the quarter-em floor a glyph of no width
        // is given: that would step back at the next letter.
        if (g.outline && g.outline->code == 0 && g.outline->code_length <= 1 && !spans.empty() && !g.hidden) {
            GlyphFacts nul = g;
            nul.advance = fmax_number(g.advance - g.floor_excess, 0.0);
            nul.floor_excess = 0.0;
            update_position(nul);
        }
        remember_textless_glyph(g);
        return false;
    }
    // Text that starts in ASCII holds no mark only; most glyphs stop here.
    g.marks_only = !g.text.empty() && static_cast<unsigned char>(g.text.front()) >= 0x80 && only_marks(g.text);
    return true;
}

// A glyph without text: only the memo remembers it.
[[gnu::cold]] void TextExtractionDevice::remember_textless_glyph(const GlyphFacts& g) {
    if (!g.outline || !g.outline->mark_site || g.hidden) return;
    const bool open_invisible = !spans.empty() && (spans.back().render_mode == std::optional<std::uint8_t>(3) ||
                                                   (spans.back().color && (*spans.back().color)[3] == 0));
    if (open_invisible) return;
    LastGlyph memo;
    memo.code_identity = *g.outline->mark_site;
    memo.span_index = spans.empty() ? 0 : spans.size() - 1;
    memo.deferred_before = deferred_glyphs.size();
    memo.span_count = spans.size();
    memo.text_len_after = spans.empty() ? 0 : spans.back().text.size();
    memo.chars_after = spans.empty() ? 0 : spans.back().char_bounds.size();
    memo.no_text = true;
    memos_.start() = memo;
}

[[gnu::hot, gnu::always_inline]] inline bool TextExtractionDevice::settle_spacing_accents(GlyphFacts& g,
                                                                                          LastGlyph*& memo_aside) {
    char32_t accent_mark = 0;
    if (!g.replacement && !g.hidden) {
        // Read once: taking an accent back only changes a single letter,
        // which is no accent before or after it gains the mark.
        const char32_t mark = spacing_accent_mark_of(g.text);
        if (mark != 0 && accent_after_letter(g, mark, memo_aside)) {
            memos_.take_back(memo_aside);
            accent_.reset();
            return true;
        }
        if (accent_) take_back_accent(g);
        accent_mark = mark;
    }
    accent_.reset();
    if (accent_mark != 0) note_accent(g, accent_mark);
    // Only a space the glyph before drew alone can be cancelled: the text of
    // the open span is asked first, which ends nearly every time.
    if (!g.replacement && !g.hidden && memo_aside && memo_aside->text_len == 1 && !spans.empty() &&
        !spans.back().text.empty() && spans.back().text.back() == ' ' && cancelled_space(g, *memo_aside))
        memo_aside = nullptr;
    return false;
}

// Deferred glyph for tight boxes.
void TextExtractionDevice::defer_glyph(const GlyphFacts& g) {
    const double a = g.m[0], b = g.m[1], c = g.m[2], d = g.m[3];
    DeferredGlyph dg;
    dg.not_plain_scale = std::fabs(b) > 0.000001 || std::fabs(c) > 0.000001 || std::fabs(a - d) > 0.001;
    if (g.outline) {
        geo::BezPath outline = g.outline->outline();
        const geo::Rect r = outline.bounding_box();
        if (r.width() > 0 || r.height() > 0) {
            dg.ink_box = Box{r.x0, r.y0, r.x1, r.y1};
            if (dg.not_plain_scale) dg.outline = std::move(outline);
        }
    }
    dg.matrix = g.m;
    dg.font_size = g.size;
    dg.advance = g.advance;
    deferred_glyphs.push_back(std::move(dg));
}

[[gnu::hot]] void TextExtractionDevice::draw_glyph(const font::Glyph& glyph, const geo::Affine& transform,
                                                   const geo::Affine& glyph_transform, const types::Paint& paint,
                                                   const types::GlyphDrawMode& draw_mode) {
    using Kind = types::GlyphDrawMode::Kind;
    static_assert(std::is_trivially_destructible_v<GlyphFacts>);
    GlyphFacts g;
    g.glyph = &glyph;
    g.outline = glyph.as_outline();
    // The colour of the glyph before, nearly every time, is answered here.
    const auto* colour = paint.as_color();
    if (colour && colour_memo_ && same_colour(colour_memo_->colour, *colour)) [[likely]] {
        g.color = colour_memo_->rgba;
    } else {
        g.color = glyph_colour(paint);
    }
    g.hidden = draw_mode.kind == Kind::Invisible || (g.color && (*g.color)[3] == 0);
    g.render_mode = draw_mode.kind == Kind::Fill ? 0 : draw_mode.kind == Kind::Stroke ? 1 : 3;

    // Re-read of the previous glyph, then the memo is set aside.
    LastGlyph* memo_aside = set_memo_aside(g);
    const std::optional<std::string_view> own_text = own_text_of(glyph, glyph_text_store_);
    const geo::Affine full = transform * glyph_transform;
    g.m = Matrix{full.a, full.b, full.c, full.d, full.e, full.f};
    if (repeats_filled_glyph(g, draw_mode.kind, own_text)) {
        memos_.take_back(memo_aside);
        return;
    }
    measure_glyph(g, glyph);
    // A glyph wholly beyond the visible window is not read; one the edge
    // cuts stays. An upright glyph spans its advance and its size above the
    // baseline (a quarter below); one turned any other way is beyond when
    // its origin lies farther outside than those reach in any direction.
    if (visible_window) [[likely]] {
        const Box& w = *visible_window;
        const double x = g.m[4], y = g.m[5];
        const bool upright = g.m[1] == 0 && g.m[2] == 0 && g.m[0] > 0 && g.m[3] > 0;
        const double reach = g.advance + 1.25 * g.size;
        const bool beyond = upright ? x + g.advance < w[0] || x > w[2] || y + g.size < w[1] || y - 0.25 * g.size > w[3]
                                    : x < w[0] - reach || x > w[2] + reach || y < w[1] - reach || y > w[3] + reach;
        if (beyond) [[unlikely]] {
            memos_.take_back(memo_aside);
            return;
        }
    }
    if (!take_glyph_text(g, own_text)) return;
    if (settle_spacing_accents(g, memo_aside)) return;
    if (mode != 0) defer_glyph(g);

    place_glyph(g);
    if (g.text.size() > 1 && !g.replacement && several_chars(g.text)) [[unlikely]]
        note_letter_split(g);
    if (accent_) {
        accent_->span_count_after = spans.size();
        accent_->text_len_after = spans.empty() ? 0 : spans.back().text.size();
        accent_->char_count_after = spans.empty() ? 0 : spans.back().char_bounds.size();
    }
}

[[gnu::cold]] bool TextExtractionDevice::accent_after_letter(GlyphFacts& g, char32_t mark, LastGlyph* memo) {
    if (mark == 0 || !memo || memo->no_text || !upright_matrix(g.m)) return false;
    if (spans.size() != memo->span_count || memo->span_index + 1 != spans.size()) return false;
    TextSpan& span = spans.back();
    if (span.text.size() != memo->text_len_after || span.char_bounds.size() != memo->chars_after ||
        span.char_bounds.empty() || !span.transform || !upright_matrix(*span.transform))
        return false;
    if (memo->text_start > span.text.size() || memo->text_len != span.text.size() - memo->text_start) return false;
    if (!is_single_letter(std::string_view(span.text).substr(memo->text_start))) return false;
    const Box& letter = span.char_bounds.back();
    if (!accent_covers(g.m[4], g.m[4] + g.advance, g.m[5], g.size, letter[0], letter[2], letter[1],
                       letter[3] - letter[1]))
        return false;
    folivane_support::text::append_utf8(span.text, mark);
    memo->text_len = span.text.size() - memo->text_start;
    memo->text_len_after = span.text.size();
    // The kern that brought the accent over the letter is no word space.
    pending_tj_ = 0.0f;
    return true;
}

[[gnu::hot]] bool TextExtractionDevice::cancelled_space(const GlyphFacts& g, const LastGlyph& memo) {
    if (memo.no_text || memo.opened_span || memo.text_len != 1 || spans.size() != memo.span_count ||
        memo.span_index + 1 != spans.size())
        return false;
    TextSpan& span = spans.back();
    if (span.text.size() != memo.text_len_after || span.char_bounds.size() != memo.chars_after ||
        memo.text_start + 1 != span.text.size() || span.text.back() != ' ' || span.char_bounds.empty())
        return false;
    if (g.marks_only || g.text.empty() || g.text.front() == ' ' || !upright_matrix(g.m) || !span.transform ||
        !upright_matrix(*span.transform))
        return false;
    // The space was drawn and the next glyph moved back to where it began:
    // nothing is left between the two words on the page.
    const Box& space = span.char_bounds.back();
    const double fs = g.fs;
    if (!(std::fabs(g.m[5] - space[1]) <= 0.05 * fs)) return false;
    if (!(g.m[4] <= space[0] + 0.05 * fs && g.m[4] >= space[0] - 0.25 * fs)) return false;
    span.text.pop_back();
    span.char_bounds.pop_back();
    span.width = memo.width_before;
    if (mode != 0 && deferred_glyphs.size() > memo.deferred_before) deferred_glyphs.resize(memo.deferred_before);
    assembly_.last_end_x = space[0];
    assembly_.last_floor_excess = 0.0;
    if (track_marked_content) assembly_.expected_origin = {space[0], space[1]};
    if (!assembly_.recent_gaps.empty()) assembly_.recent_gaps.pop_back();
    pending_tj_ = 0.0f;
    return true;
}

[[gnu::cold]] void TextExtractionDevice::note_accent(const GlyphFacts& g, char32_t mark) {
    if (!upright_matrix(g.m)) return;
    PlacedAccent a;
    a.mark = mark;
    a.text_bytes = g.text.size();
    a.x0 = g.m[4];
    a.x1 = g.m[4] + g.advance;
    a.y = g.m[5];
    a.size = g.size;
    a.span_count = spans.size();
    if (!spans.empty()) {
        const TextSpan& open = spans.back();
        a.text_len = open.text.size();
        a.char_count = open.char_bounds.size();
        a.width = open.width;
        a.height = open.height;
        a.width_source = open.width_source;
        a.style_break_after = open.style_break_after;
    }
    a.deferred_count = deferred_glyphs.size();
    a.marked_id_count = span_marked_ids.size();
    a.assembly = assembly_;
    a.marked_content_changed = marked_content_changed_;
    accent_ = std::move(a);
}

[[gnu::cold]] void TextExtractionDevice::take_back_accent(GlyphFacts& g) {
    if (!accent_) return;
    PlacedAccent& a = *accent_;
    const bool untouched =
        spans.size() == a.span_count_after && !spans.empty() && spans.back().text.size() == a.text_len_after &&
        spans.back().char_bounds.size() == a.char_count_after && span_marked_ids.size() <= a.marked_id_count + 1;
    if (!untouched || !upright_matrix(g.m) || !is_single_letter(g.text)) return;
    if (!accent_covers(a.x0, a.x1, a.y, a.size, g.m[4], g.m[4] + g.advance, g.m[5], g.size)) return;
    // Continuing a span, the accent added its text and at most a word space
    // before it; anything else (spaces taken out of a letter-spaced run)
    // cannot be undone by cutting the text.
    if (spans.size() == a.span_count) {
        const std::size_t added = a.text_len_after - a.text_len;
        if (a.text_len_after < a.text_len || (added != a.text_bytes && added != a.text_bytes + 1)) return;
    }

    // Undo the accent's placement, then let the letter carry the mark.
    if (spans.size() > a.span_count) {
        spans.pop_back();
        if (span_marked_ids.size() > a.marked_id_count) span_marked_ids.resize(a.marked_id_count);
        if (!spans.empty() && a.style_break_after) spans.back().style_break_after = *a.style_break_after;
    } else {
        TextSpan& open = spans.back();
        open.text.resize(std::min(open.text.size(), a.text_len));
        open.char_bounds.resize(std::min(open.char_bounds.size(), a.char_count));
        open.width = a.width;
        open.height = a.height;
        open.width_source = a.width_source;
    }
    if (deferred_glyphs.size() > a.deferred_count) deferred_glyphs.resize(a.deferred_count);
    assembly_ = std::move(a.assembly);
    // The text-array moves around the accent only position it; whether the
    // letter starts a word is left to the geometry.
    pending_tj_ = 0.0f;
    marked_content_changed_ = marked_content_changed_ || a.marked_content_changed;
    std::string with_mark(g.text);
    folivane_support::text::append_utf8(with_mark, a.mark);
    glyph_text_store_ = std::move(with_mark);
    g.text = glyph_text_store_;
    accent_.reset();
}

// ---------------------------------------------------------------- span assembly

// Out of line: the glyph's path answers the widths of a run of one font
// itself, and with this in line it grows past what the compiler puts in line
// elsewhere on it.
[[gnu::hot, gnu::noinline]] std::optional<double> TextExtractionDevice::glyph_width(const font::OutlineGlyph& glyph) {
    if (!glyph.font) return std::nullopt;
    if (glyph.font != width_font_) {
        width_font_ = glyph.font;
        width_kind_ = kind_of_font(glyph.font);
    }
    // Both kinds' advance is their glyph width, or 0 when they have none: an
    // advance the shower read that is not 0 is that width, read once already.
    if (width_kind_ != 0 && glyph.advance && glyph.advance->w0 != 0.0f) return static_cast<double>(glyph.advance->w0);
    if (width_kind_ == 1) {
        if (auto w = static_cast<const font::type1::Type1Font&>(*glyph.font).glyph_width(glyph.code))
            return static_cast<double>(*w);
        return std::nullopt;
    }
    if (width_kind_ == 2) {
        if (auto w = static_cast<const font::standard_font::StandardKind&>(*glyph.font).glyph_width(glyph.code))
            return static_cast<double>(*w);
        return std::nullopt;
    }
    if (glyph.advance) return static_cast<double>(glyph.advance->w0);
    return static_cast<double>(glyph.font->code_advance_of_length(glyph.code, glyph.code_length).w0);
}

namespace {

// A character a glyph's box may be split for: a letter, digit, mark of
// punctuation or symbol written left to right. A combining mark belongs to
// the letter before it, a space or joiner to no glyph of its own, and a
// right-to-left ligature ("lam alef") lies the other way round in its box.
bool splittable(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if ((U_GET_GC_MASK(u) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) == 0) return false;
    const auto d = u_charDirection(u);
    return d != U_RIGHT_TO_LEFT && d != U_RIGHT_TO_LEFT_ARABIC;
}

}  // namespace

[[gnu::cold, gnu::noinline]] void TextExtractionDevice::note_letter_split(const GlyphFacts& g) {
    if (spans.empty() || spans.back().char_bounds.empty() || spans.back().char_bounds.back() != g.box) return;
    const std::vector<char32_t> letters = chars::decode(g.text);
    if (letters.size() < 2 || !std::all_of(letters.begin(), letters.end(), splittable)) return;
    LetterSplit split;
    split.span = spans.size() - 1;
    split.box = spans.back().char_bounds.size() - 1;
    split.bounds = g.box;
    split.dir = g.dir;
    // Each letter's advance in the glyph's font where the font has the
    // letter ("f" and "i" of a TeX font's "fi"), else an even share.
    const font::FontKind* kind = g.outline && g.outline->font ? g.outline->font.get() : nullptr;
    double total = 0.0;
    if (kind && kind->font_type() != font::FontType::Type0 && !kind->is_vertical()) {
        for (const char32_t c : letters) {
            const auto w = letter_width(g.outline->font, c);
            if (!w) break;
            split.shares.push_back(*w);
            total += *w;
        }
    }
    if (split.shares.size() != letters.size() || !(total > 0.0) || !std::isfinite(total)) {
        split.shares.assign(letters.size(), 1.0);
        total = static_cast<double>(letters.size());
        if (g.style) split.font_name = g.style->font_name;
        split.letters = letters;
    }
    for (double& s : split.shares) s /= total;
    letter_splits_.push_back(std::move(split));
}

std::optional<double> TextExtractionDevice::letter_width(const std::shared_ptr<const font::FontKind>& font,
                                                         char32_t letter) {
    for (const LetterWidth& known : letter_widths_)
        if (known.font == font && known.letter == letter) return known.width;
    std::string wanted;
    chars::append(wanted, letter);
    std::optional<double> width;
    // A simple font reads one byte a code: its codes are few enough to ask
    // each for its text.
    for (std::uint32_t code = 0; code < 256 && !width; ++code) {
        const auto text = font->unicode_text(code);
        if (!text || *text != wanted) continue;
        const double w = static_cast<double>(font->code_advance(code).w0);
        if (w > 0.0 && std::isfinite(w)) width = w;
    }
    letter_widths_.push_back(LetterWidth{font, letter, width});
    return width;
}

// Every box noted by note_letter_split that is still where it was put
// becomes one box a letter, laid one after the other along the glyph's
// baseline by the letters' shares of its advance; the tight bounds,
// advances and sources of such a box are split alike. A box the intake
// took back or moved since (a glyph read again) stays as it is.
void TextExtractionDevice::split_letter_boxes() {
    if (letter_splits_.empty()) return;
    std::vector<LetterSplit> splits = std::move(letter_splits_);
    letter_splits_.clear();
    shares_from_page_glyphs(splits);
    std::stable_sort(splits.begin(), splits.end(), [](const LetterSplit& a, const LetterSplit& b) {
        return a.span != b.span ? a.span < b.span : a.box < b.box;
    });
    for (std::size_t i = 0; i < splits.size();) {
        std::size_t j = i;
        while (j < splits.size() && splits[j].span == splits[i].span) ++j;
        if (splits[i].span >= spans.size()) break;
        TextSpan& span = spans[splits[i].span];
        const std::size_t n = span.char_bounds.size();
        const bool inks = span.ink_bounds.size() == n;
        const bool advances = span.advances.size() == n;
        const bool sources = span.bounds_sources.size() == n;
        std::vector<Box> boxes, ink;
        std::vector<double> advance;
        std::vector<BoundsSource> source;
        std::size_t next = i;
        for (std::size_t k = 0; k < n; ++k) {
            while (next < j && splits[next].box < k) ++next;
            const LetterSplit* split = next < j && splits[next].box == k && span.char_bounds[k] == splits[next].bounds
                                           ? &splits[next]
                                           : nullptr;
            if (!split) {
                boxes.push_back(span.char_bounds[k]);
                if (inks) ink.push_back(span.ink_bounds[k]);
                if (advances) advance.push_back(span.advances[k]);
                if (sources) source.push_back(span.bounds_sources[k]);
                continue;
            }
            const Box& b = split->bounds;
            const double length = b[2] - b[0];
            const double height = b[3] - b[1];
            double along = 0.0;
            for (const double share : split->shares) {
                const double x = b[0] + along * length * split->dir[0];
                const double y = b[1] + along * length * split->dir[1];
                boxes.push_back(Box{x, y, x + share * length, y + height});
                if (inks) {
                    // An upright glyph's ink is cut where its letters meet;
                    // a turned one's, an upright box round the turned
                    // glyph, goes whole to each letter.
                    const Box& a = span.ink_bounds[k];
                    const bool level = split->dir[0] > 0.0 && split->dir[1] == 0.0;
                    const double w = a[2] - a[0];
                    ink.push_back(level ? Box{a[0] + along * w, a[1], a[0] + (along + share) * w, a[3]} : a);
                }
                if (advances) advance.push_back(share * span.advances[k]);
                if (sources) source.push_back(span.bounds_sources[k]);
                along += share;
            }
        }
        span.char_bounds = std::move(boxes);
        if (inks) span.ink_bounds = std::move(ink);
        if (advances) span.advances = std::move(advance);
        if (sources) span.bounds_sources = std::move(source);
        i = j;
    }
}

void TextExtractionDevice::shares_from_page_glyphs(std::vector<LetterSplit>& splits) const {
    if (std::all_of(splits.begin(), splits.end(), [](const LetterSplit& s) { return s.letters.empty(); })) return;
    // Each letter's length by the em, by font name, from the page's glyphs
    // of one letter: spans whose every character but the word spaces the
    // intake put in has a box of its own. A glyph at the quarter-em floor
    // of the boxes tells nothing of its own width and is passed over.
    struct Seen {
        const FontName* font;
        char32_t letter;
        std::optional<double> per_em;
    };
    // The letters asked for, once each: a page holds few ligatures' letters.
    std::vector<Seen> seen;
    for (const LetterSplit& split : splits)
        for (const char32_t c : split.letters)
            if (std::none_of(seen.begin(), seen.end(),
                             [&](const Seen& s) { return s.letter == c && *s.font == split.font_name; }))
                seen.push_back(Seen{&split.font_name, c, std::nullopt});
    std::size_t missing = seen.size();
    for (const TextSpan& span : spans) {
        if (missing == 0) break;
        if (std::none_of(seen.begin(), seen.end(), [&](const Seen& s) { return *s.font == span.font_name; })) continue;
        const std::vector<char32_t> cs = chars::decode(span.text);
        const auto spaces = static_cast<std::size_t>(std::count(cs.begin(), cs.end(), U' '));
        if (cs.size() - spaces != span.char_bounds.size()) continue;
        std::size_t k = 0;
        for (const char32_t c : cs) {
            if (c == U' ') continue;
            const Box& b = span.char_bounds[k++];
            const auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
                return !s.per_em && s.letter == c && *s.font == span.font_name;
            });
            if (it == seen.end()) continue;
            const double length = b[2] - b[0];
            const double size = b[3] - b[1];
            if (!(size > 0.0) || !(length > 0.2501 * size) || !std::isfinite(length / size)) continue;
            it->per_em = length / size;
            --missing;
        }
    }
    for (LetterSplit& split : splits) {
        if (split.letters.empty()) continue;
        std::vector<double> widths;
        double total = 0.0;
        for (const char32_t c : split.letters) {
            const auto it = std::find_if(seen.begin(), seen.end(),
                                         [&](const Seen& s) { return s.letter == c && *s.font == split.font_name; });
            if (it == seen.end() || !it->per_em) break;
            widths.push_back(*it->per_em);
            total += *it->per_em;
        }
        // Only letters that together fill about the ligature's own length:
        // a glyph drawn narrower than its letters keeps the even shares.
        const double own = (split.bounds[2] - split.bounds[0]) / (split.bounds[3] - split.bounds[1]);
        if (widths.size() != split.letters.size() || !(std::abs(total - own) <= 0.15 * own)) continue;
        for (std::size_t k = 0; k < widths.size(); ++k) split.shares[k] = widths[k] / total;
    }
}

[[gnu::noinline]] std::uint8_t TextExtractionDevice::kind_of_font(const std::shared_ptr<const font::FontKind>& font) {
    for (const FontKindMemo& memo : font_kinds_)
        if (memo.font == font) return memo.kind;
    FontKindMemo& memo = font_kinds_[next_font_kind_];
    next_font_kind_ = (next_font_kind_ + 1) % FONT_KIND_MEMOS;
    memo.font = font;
    memo.kind = dynamic_cast<const font::type1::Type1Font*>(font.get())              ? 1
                : dynamic_cast<const font::standard_font::StandardKind*>(font.get()) ? 2
                                                                                     : 0;
    return memo.kind;
}

std::optional<std::array<std::uint8_t, 4>> TextExtractionDevice::glyph_colour(const types::Paint& paint) {
    const auto* c = paint.as_color();
    if (!c) return std::nullopt;
    if (colour_memo_ && same_colour(colour_memo_->colour, *c)) return colour_memo_->rgba;
    colour_memo_ = ColourMemo{*c, colour_of(paint)};
    return colour_memo_->rgba;
}

[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::sample_advance(double advance) {
    if (advances_.size() >= MAX_ADVANCE_SAMPLES) return;
    // The median changes only when the sampler settles it anew.
    if (advances_.add(advance)) median_advance_ = *advances_.median();
}

// Small and run for every glyph from several places: in line at each.
[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::update_position(const GlyphFacts& g) {
    assembly_.last_baseline_y = g.m[5];
    if (!g.marks_only) {
        assembly_.last_end_x = g.m[4] + g.advance;
        assembly_.last_floor_excess = g.floor_excess;
        assembly_.last_direction = g.dir;
        assembly_.has_last_direction = true;
        // Kept for every glyph: a slanted line's next glyph is measured from
        // it in either mode (place_glyph).
        assembly_.expected_origin = {g.m[4] + g.advance * g.dir[0], g.m[5] + g.advance * g.dir[1]};
    }
}

[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::place_glyph(GlyphFacts& g) {
    sample_advance(g.advance);
    const double e = g.m[4];
    const double f = g.m[5];
    const double fs = g.fs;

    // Line and adjacency.
    bool same_line = false;
    double gap = e - assembly_.last_end_x;
    const bool turned_apart = assembly_.has_last_direction &&
                              assembly_.last_direction[0] * g.dir[0] + assembly_.last_direction[1] * g.dir[1] <= 0.999;
    // Where asked, a glyph turned more than a few degrees from the one
    // before starts a span of its own: text set along a curve turns a
    // little from glyph to glyph, and its glyphs near level, whose baselines
    // lie within the level tolerance of one another, were joined into one
    // span under the first glyph's angle (with a level line set right after
    // them), which laid the rest of them off their place for the viewer's
    // layer and its selection.
    bool direction_changed = split_turning_glyphs && turned_apart;
    const bool steep = assembly_.has_last_direction &&
                       (std::fabs(g.dir[1]) > std::fabs(g.dir[0]) ||
                        std::fabs(assembly_.last_direction[1]) > std::fabs(assembly_.last_direction[0]));
    // A line slanted well off every axis climbs or falls by a good part of
    // the size from glyph to glyph, and its glyphs lie closer together
    // across than their advances: measured upright, a wide letter's rise
    // (the "w" of a 30-degree line) read as a new line and split the word
    // into two spans, which the viewer's layer copied with a space between.
    // Its glyphs are measured along and across their own baseline instead.
    const bool along_slant = assembly_.has_last_direction && !turned_apart && is_slanted_direction(g.dir);
    if ((track_marked_content && steep) || along_slant) {
        if (turned_apart) {
            direction_changed = true;
        } else {
            const double vx = e - assembly_.expected_origin[0];
            const double vy = f - assembly_.expected_origin[1];
            gap = vx * g.dir[0] + vy * g.dir[1];
            same_line = std::hypot(vx - gap * g.dir[0], vy - gap * g.dir[1]) <= 0.35 * fs;
        }
    } else {
        same_line = std::fabs(f - assembly_.last_baseline_y) <= 0.35 * fmax_number(fs, 5.0);
    }
    const bool adjacent = same_line && !direction_changed && -0.25 * fs <= gap && gap < 0.5 * fs;
    // A footnote mark raised less than the line tolerance (a 7 pt mark 3 pt
    // up over 11 pt text) stays on the line, but apart from the words before
    // and after it: one span with them would carry the mark's size and
    // baseline into the words, or theirs into the mark, and the reading
    // order could not see it raised.
    const bool mark_step = adjacent && !spans.empty() && !g.marks_only && !steep && f != assembly_.last_baseline_y &&
                           steps_at_a_raised_mark(spans.back(), g.text, g.size, f);

    // Comparison with the open span.
    bool same_style = true;
    bool same_size = true;
    bool same_declared = true;
    if (!spans.empty()) {
        const TextSpan& open = spans.back();
        const GlyphStyle& s = *g.style;
        // The style that set the key has it still: the keys are not compared.
        const bool same_key =
            (g.style == assembly_.last_style && g.style != nullptr) || same_name(s.style_key, assembly_.last_style_key);
        same_style = (!compare_font_names || s.font_name == open.font_name) && same_key && s.is_bold == open.is_bold &&
                     s.is_italic == open.is_italic && g.color == open.color;
        if (track_marked_content) {
            same_size =
                std::fabs(open.font_size - g.size) <= 0.01 * fmax_number(fmax_number(open.font_size, g.size), 1.0);
            if (glyph_declared_ && assembly_.last_declared_name)
                same_declared = *glyph_declared_ == *assembly_.last_declared_name;
        }
    }
    const bool boundary = marked_content_changed_;
    marked_content_changed_ = false;

    if (!spans.empty() && adjacent && same_style && same_size && same_declared && !boundary && !mark_step) {
        continue_span(g, gap, along_slant);
    } else {
        open_span(g, direction_changed, !(same_style && same_size && same_declared) || mark_step);
    }
}

// Whether a glyph of `text` and `size` on `baseline` steps to or from a raised mark
// from the open span: one of them a few characters at most, set small
// beside the other (raised_marks.hpp) and raised over it by at most the
// mark measures' rise, the open span being the mark when the glyph comes
// down to a baseline under it at a larger size.
bool TextExtractionDevice::steps_at_a_raised_mark(const TextSpan& open, std::string_view text, double size,
                                                  double baseline) const {
    const double rise = assembly_.last_baseline_y - baseline;
    const double open_size = open.font_size;
    if (!(size > 0.0) || !(open_size > 0.0)) return false;
    // A mark is a number, a sign or small letters: a capital set small and
    // a little up between capitals is a letter of a logo (the "A" of
    // "LaTeX"), not a mark of the word.
    const auto capital = [](std::string_view t) {
        for (std::size_t at = 0; at < t.size();) {
            const auto d = chars::decode_at(t, at);
            if (chars::is_uppercase(d.c)) return true;
            at += d.len;
        }
        return false;
    };
    if (rise > 0.0) {
        // Back down from the open span: it is the mark, the glyph its host.
        return open_size <= raised_marks::SIZE * size && rise > 0.05 * size && rise <= raised_marks::RISE * size &&
               layout_detail::trimmed_chars_at_most(open.text, raised_marks::MAX_CHARACTERS) && !capital(open.text);
    }
    // Up from the open span: the glyph opens the mark.
    return size <= raised_marks::SIZE * open_size && -rise > 0.05 * open_size &&
           -rise <= raised_marks::RISE * open_size && !capital(text);
}

[[gnu::hot]] void TextExtractionDevice::open_span(GlyphFacts& g, bool direction_changed, bool style_differs) {
    update_position(g);
    pending_tj_ = 0.0f;
    assembly_.recent_gaps.clear();
    assembly_.inserted_spaces.clear();
    assembly_.run_start = 0;
    assembly_.run_gap.reset();

    std::optional<bool> previous_break;
    if (!spans.empty()) previous_break = spans.back().style_break_after;
    if (track_marked_content) {
        if (!spans.empty()) spans.back().style_break_after = direction_changed || style_differs;
        span_marked_ids.push_back(open_marked_ids_.empty() ? std::nullopt
                                                           : std::optional<std::uint32_t>(open_marked_ids_.back()));
        assembly_.last_declared_name = glyph_declared_;
    }

    // Made in place: a span is a large record, and moving it in is no cheaper
    // than filling it there. A page of text holds a few hundred spans: room
    // for them from the first one spares the moves of the list's doublings.
    if (spans.capacity() == 0) spans.reserve(INITIAL_SPAN_ROOM);
    const GlyphStyle& s = *g.style;
    TextSpan& span = spans.emplace_back();
    span.text = g.text;
    span.x = g.m[4];
    span.y = g.m[5];
    span.width = g.advance;
    span.height = g.size;
    span.font_size = g.size;
    span.transform = g.m;
    // Most spans grow by several glyphs: room for them up front spares the
    // first doublings of the box list. A list of a page already put out has
    // room for them already.
    std::vector<std::vector<Box>>& spare = spare_box_lists();
    if (!spare.empty()) {
        span.char_bounds = std::move(spare.back());
        spare.pop_back();
    } else {
        span.char_bounds.reserve(FIRST_BOX_ROOM);
    }
    span.char_bounds.push_back(g.box);
    span.bounds_source = BoundsSource::Unmeasured;
    span.font_name = s.font_name;
    span.font_metrics = s.font_metrics;
    span.font_weight = s.font_weight;
    span.is_bold = s.is_bold;
    span.is_italic = s.is_italic;
    span.is_serif = s.is_serif;
    span.is_monospace = s.is_monospace;
    span.ocr_layer = s.ocr_layer;
    span.color = g.color;
    span.width_source = g.estimated ? WidthSource::Estimate : WidthSource::Metric;
    span.render_mode = g.render_mode;
    span.style_break_after = false;
    span.mode = mode;
    if (g.style != assembly_.last_style || g.style == nullptr) assembly_.last_style_key = s.style_key;
    // The scratch style changes from glyph to glyph: only cached styles are
    // known by their address.
    assembly_.last_style = g.style == &scratch_style_ ? nullptr : g.style;
    record_memo(g, 0, 0, 0.0, true, previous_break);
}

std::vector<std::vector<Box>>& TextExtractionDevice::spare_box_lists() {
    thread_local std::vector<std::vector<Box>> lists;
    return lists;
}

std::vector<std::string>& TextExtractionDevice::spare_texts() {
    thread_local std::vector<std::string> texts;
    return texts;
}

void TextExtractionDevice::release_thread_spares() {
    std::vector<std::vector<Box>>().swap(spare_box_lists());
    std::vector<std::string>().swap(spare_texts());
}

[[gnu::cold, gnu::noinline]] void TextExtractionDevice::grow_text(std::string& text, std::size_t wanted) {
    std::vector<std::string>& spare = spare_texts();
    if (!spare.empty() && spare.back().capacity() >= wanted) {
        spare.back().assign(text);
        text.swap(spare.back());
        spare.pop_back();
        return;
    }
    text.reserve(std::max(wanted, 2 * text.capacity()));
}

void TextExtractionDevice::keep_box_lists(std::vector<TextBlock>& blocks) {
    std::vector<std::vector<Box>>& spare = spare_box_lists();
    std::vector<std::string>& texts = spare_texts();
    for (TextBlock& block : blocks) {
        for (TextSpan& span : block.spans) {
            const std::size_t room = span.char_bounds.capacity();
            if (spare.size() < MAX_SPARE_BOX_LISTS && room >= FIRST_BOX_ROOM && room <= MAX_SPARE_BOX_ROOM) {
                span.char_bounds.clear();
                spare.push_back(std::move(span.char_bounds));
            }
            const std::size_t text_room = span.text.capacity();
            if (texts.size() < MAX_SPARE_TEXTS && text_room > SHORT_TEXT_ROOM && text_room <= MAX_SPARE_TEXT_ROOM) {
                span.text.clear();
                texts.push_back(std::move(span.text));
            }
        }
    }
}

// The letter spacing of a regular run was taken for word spaces before the
// run showed itself: those spaces come out again. Rare, so out of the
// glyph's path.
[[gnu::cold]] void TextExtractionDevice::take_out_tracked_spaces(TextSpan& span, double gap) {
    const std::vector<bool> remove =
        tracked_spaces_to_remove(span.text, assembly_.inserted_spaces, assembly_.run_start, gap);
    if (std::find(remove.begin(), remove.end(), true) != remove.end()) {
        std::string rebuilt;
        rebuilt.reserve(span.text.size());
        std::vector<InsertedSpace> kept;
        std::size_t from = 0;
        std::size_t removed = 0;
        for (std::size_t i = 0; i < assembly_.inserted_spaces.size(); ++i) {
            const InsertedSpace& s = assembly_.inserted_spaces[i];
            if (i < remove.size() && remove[i] && s.position < span.text.size() && s.position >= from) {
                rebuilt.append(span.text, from, s.position - from);
                from = s.position + 1;
                ++removed;
            } else {
                kept.push_back(InsertedSpace{s.position >= removed ? s.position - removed : 0, s.gap});
            }
        }
        rebuilt.append(span.text, from, std::string::npos);
        span.text = std::move(rebuilt);
        assembly_.inserted_spaces = std::move(kept);
    }
}

[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::continue_span(GlyphFacts& g, double gap,
                                                                                 bool along_slant) {
    TextSpan& span = spans.back();
    const double fs = g.fs;
    char32_t last = 0;
    char32_t first = 0;
    const bool has_last = !span.text.empty();
    if (has_last) last = last_char(span.text);
    const bool has_first = first_char(g.text, first);
    // Each asked once: the tests below all go by these.
    const bool last_letter = has_last && is_letter(last);
    const bool first_letter = has_first && is_letter(first);
    if (has_last && has_first && (last == U' ' || last_letter) && (first == U' ' || first_letter))
        gap = gap + assembly_.last_floor_excess + fmax_number(static_cast<double>(pending_tj_), 0.0) / 1000.0 * fs;

    // Only letters are letter-spaced. Evenly spaced dots, digits or symbols
    // (dot leaders, rows of single-digit numbers) keep their word spaces;
    // dropping them merged "1 2 3 4 5 6" into "1 2 3 456".
    bool regular = false;
    if (gap > 0 && assembly_.recent_gaps.size() >= 4 && last_letter && first_letter) {
        regular = true;
        for (std::size_t i = 0; i < 4 && regular; ++i)
            regular = std::fabs(assembly_.recent_gaps.from_back(i) - gap) <= 0.25 * gap;
    }
    bool space = false;
    const bool ends_space = has_last && last == U' ';
    const bool starts_space = has_first && first == U' ';
    if (!ends_space && !starts_space && !regular)
        space = evaluate_space_consensus(span.text, g.text, median_advance_, pending_tj_, gap, fs);

    if (last_letter && first_letter) {
        if (assembly_.run_gap && std::fabs(*assembly_.run_gap - gap) > 0.25 * gap)
            assembly_.run_start = span.text.size() + 1;
        assembly_.run_gap = gap;
    }
    assembly_.recent_gaps.push_back(gap);

    if (regular && !assembly_.inserted_spaces.empty()) [[unlikely]]
        take_out_tracked_spaces(span, gap);

    if (space) {
        assembly_.inserted_spaces.push_back(InsertedSpace{span.text.size(), gap});
        if (span.text.size() == span.text.capacity()) [[unlikely]]
            grow_text(span.text, span.text.size() + 1);
        append_byte(span.text, ' ');
    }

    const std::size_t text_start = span.text.size();
    const std::size_t chars_before = span.char_bounds.size();
    const double width_before = span.width;
    if (g.text.size() == 1) {
        if (span.text.size() == span.text.capacity()) [[unlikely]]
            grow_text(span.text, span.text.size() + 1);
        append_byte(span.text, g.text.front());
    } else {
        if (span.text.size() + g.text.size() > span.text.capacity()) [[unlikely]]
            grow_text(span.text, span.text.size() + g.text.size());
        span.text += g.text;
    }
    // A slanted line's span reaches along its baseline, as a turned line's
    // does: the viewer's layer lays it that long under its angle. Its x
    // extent, taken for that length, laid a 30-degree line an eighth short
    // and one running up to the left no longer than its first letter.
    const double w = along_slant ? (g.m[4] - span.x) * g.dir[0] + (g.m[5] - span.y) * g.dir[1] + g.advance
                                 : g.m[4] + g.advance - span.x;
    if (!std::isnan(w)) span.width = fmax_number(span.width, w);
    if (!std::isnan(g.size)) span.height = fmax_number(span.height, g.size);
    append_box(span.char_bounds, g.box);
    if (g.estimated) span.width_source = WidthSource::Estimate;

    record_memo(g, text_start, chars_before, width_before, false, std::nullopt);
    update_position(g);
    pending_tj_ = 0.0f;
}

[[gnu::hot, gnu::always_inline]] inline void TextExtractionDevice::record_memo(const GlyphFacts& g,
                                                                               std::size_t text_start,
                                                                               std::size_t chars_before,
                                                                               double width_before, bool opened,
                                                                               std::optional<bool> style_break_before) {
    memos_.forget();
    if (!g.outline || !g.outline->mark_site || g.hidden || g.replacement || spans.empty()) return;
    const TextSpan& span = spans.back();
    if (span.render_mode == std::optional<std::uint8_t>(3) || (span.color && (*span.color)[3] == 0)) return;
    // Every field is written: the slot holds an older memo.
    LastGlyph& memo = memos_.start();
    memo.code_identity = *g.outline->mark_site;
    memo.span_index = spans.size() - 1;
    memo.text_start = text_start;
    memo.text_len = g.text.size();
    memo.chars_before = chars_before;
    memo.width_before = width_before;
    memo.deferred_before = mode != 0 && !deferred_glyphs.empty() ? deferred_glyphs.size() - 1 : deferred_glyphs.size();
    memo.span_count = spans.size();
    memo.text_len_after = span.text.size();
    memo.chars_after = span.char_bounds.size();
    memo.no_text = false;
    memo.opened_span = opened;
    memo.style_break_before = style_break_before;
}

}  // namespace pdf_engine::text
