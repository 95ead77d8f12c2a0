/*
 * Turns laid-out form pages into PDF page objects, writing the content-stream operators as text.
 * Painting runs over all the pages first and gathers in one painter the fonts, the characters
 * drawn with each and the images. Only then are the fonts embedded, and last the resource
 * dictionaries and page objects are built from what each page recorded. Layout coordinates run
 * downwards from the top-left corner, so y is turned over against the page height at the moment an
 * operator is written. Nodes are painted recursively: fill and border, then content, then
 * children.
 */
#include "flatten/page_painter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_objkit/object.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/image_insert.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"
#include "xfa_layout_engine/text.hpp"

namespace pdf_xfa::flatten::painter {

namespace {

namespace pxok = folivane_objkit;
namespace fe = pdf_manip::font_embed;
namespace form = xfa_layout_engine::form;
namespace lay = xfa_layout_engine::layout;
using pxok::object::Array;
using pxok::object::Dictionary;
using pxok::object::Object;
using pxok::object::ObjectId;
using xfa_layout_engine::types::CaptionPlacement;
using xfa_layout_engine::types::FontFamily;
using xfa_layout_engine::types::FontMetrics;

constexpr std::string_view PAINTER_LOG_TARGET = "pdf_xfa::flatten";
// The circle's control-point distance for four Bezier quarters.
constexpr double PAINTER_KAPPA = 0.5522847498;
// A check button's size when its widget leaves more room than that.
constexpr double PAINTER_CHECK_SIZE = 10.0;

// Formats a number for a content stream with at most three decimals. Zeros are stripped only as
// far as the point, so 100 goes "100.000", "100.", "100" and keeps its own zeros.
std::string painter_num(double v) {
    // A content stream has no notation for infinity or NaN, so such a value is written as 0.
    if (!std::isfinite(v)) v = 0;
    std::string s = fmt::format("{:.3f}", v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.0001 prints as "-0.000" and is cut down to "-0"; it is written as
    // plain zero.
    if (s == "-0") s = "0";
    return s;
}

// Builds the name under which a bundled face is looked up: serif and bold without italic gives
// "LiberationSerif-Bold.ttf". Any family other than serif and monospace takes the sans face.
std::string painter_builtin_file(FontFamily family, bool bold, bool italic) {
    const char* stem = family == FontFamily::Serif       ? "LiberationSerif"
                       : family == FontFamily::Monospace ? "LiberationMono"
                                                         : "LiberationSans";
    const char* style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    return fmt::format("{}-{}.ttf", stem, style);
}

// One font slot, shared by all the pages. Without a face the slot still exists, but its text
// measures 0 wide and is not drawn. chars grows while pages are painted, and font stays unset
// until embed_fonts() has succeeded for this slot.
struct PainterFont {
    std::optional<fe::Face> face;
    std::set<char32_t> chars;
    std::string resource;
    std::optional<ObjectId> font;
    // Thousandths of the em above and below the baseline.
    double ascent = 800;
    // Held as a positive distance below the baseline, unlike the signed descender in the font
    // file.
    double descent = 200;
};

// An image already added to the document. The pixel size is kept so that each use can be scaled to
// its own box without reading the data again.
struct PainterImage {
    std::string resource;
    ObjectId id;
    double pixel_width = 0, pixel_height = 0;
};

// What one page needs once painting is over: the font slots as indexes into the painter's list,
// the image resource names, and the operators themselves.
struct PainterPage {
    std::set<std::size_t> fonts;
    std::set<std::string> images;
    std::string ops;
};

// One painter serves the whole document, so a font or an image used on several pages is added
// once. It holds references to everything passed in, and the image maps hold views into the
// layout's data, so all of that must outlive it.
class PagePainter {
public:
    PagePainter(pxok::document::Document& document, const pxok::document::Document* source, const form::FormTree& tree,
                const ResolvedFonts& fonts, PaintStats& stats)
        : document_(document), source_(source), tree_(tree), fonts_(fonts), stats_(stats) {}

    // Starts an empty page and hands it over at the end; the font and image tables stay for the
    // next page. The height must be the one written to the MediaBox, since each y is turned over
    // against it.
    PainterPage paint(const lay::LayoutPage& page, double height) {
        page_ = PainterPage{};
        height_ = height;
        for (const auto& n : page.nodes) node(n, 0, 0, 0);
        return std::move(page_);
    }

    // Embeds every font with the characters drawn in it; the resources of
    // the pages then name them.
    void embed_fonts() {
        for (auto& f : fonts_used_) {
            // A slot can be made just to measure or to look up a font, without a glyph ever being
            // drawn from it. Such slots and those without a face are not embedded.
            if (f.chars.empty() || !f.face) continue;
            std::string text;
            for (const char32_t c : f.chars) folivane_support::text::append_utf8(text, c);
            auto made = fe::embed_text(document_, *f.face, text);
            if (!made) {
                folivane_support::log::warn(PAINTER_LOG_TARGET, "font {} not embedded: {}", f.face->postscript_name(),
                                            made.error().message());
                // The slot's font stays unset, which makes resources() leave its name out; the
                // remaining fonts are still embedded.
                continue;
            }
            f.font = made->font;
            ++stats_.fonts;
        }
    }

    // Must run after embed_fonts(), because a font has no object id before that. Only what this
    // page recorded is listed, although the tables cover all pages.
    Dictionary resources(const PainterPage& page) const {
        Dictionary fonts;
        for (const std::size_t i : page.fonts)
            if (fonts_used_[i].font) fonts.set(fonts_used_[i].resource, Object(*fonts_used_[i].font));
        Dictionary images;
        for (const auto& [key, image] : images_)
            if (image && page.images.contains(image->resource)) images.set(image->resource, Object(image->id));
        Dictionary out;
        out.set("Font", Object(std::move(fonts)));
        // The image dictionary is left out when the page drew none, while the font dictionary is
        // written even when empty.
        if (!page.images.empty()) out.set("XObject", Object(std::move(images)));
        return out;
    }

private:
    // ---- fonts -------------------------------------------------------------

    std::optional<fe::Face> load_face(const FontKey& key, const ResolvedFont& resolved) {
        // How the origin string is read depends on the source: a bundled file name, a path, or an
        // object number. Every failure ends in an empty result, which makes font_for() fall back
        // to a bundled face.
        switch (resolved.source) {
            case FontSource::BuiltIn: {
                const auto bytes = pdf_substitute_fonts::face(resolved.origin);
                if (!bytes) return std::nullopt;
                auto face = fe::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
                if (face) return std::move(*face);
                return std::nullopt;
            }
            case FontSource::Folder: {
                auto face = fe::open_face_file(resolved.origin);
                if (face) return std::move(*face);
                return std::nullopt;
            }
            case FontSource::Fontconfig: {
                // The resolved font carries the path but not which face of the file was meant, so
                // the match is asked for again. Its index counts only if it names the same file;
                // otherwise face 0 is opened.
                const auto match = fontconfig_match(key);
                auto face =
                    fe::open_face_file(resolved.origin, match && match->file == resolved.origin ? match->index : 0);
                if (face) return std::move(*face);
                return std::nullopt;
            }
            case FontSource::Embedded: {
                // The origin here is an object number and generation in the source document, so
                // "12 0" means object 12, generation 0. Without a source document, or when both
                // numbers cannot be read, there is nothing to load.
                if (!source_) return std::nullopt;
                unsigned number = 0, generation = 0;
                if (std::sscanf(resolved.origin.c_str(), "%u %u", &number, &generation) != 2) return std::nullopt;
                const auto object = source_->get_object(
                    ObjectId{static_cast<std::uint32_t>(number), static_cast<std::uint16_t>(generation)});
                if (!object) return std::nullopt;
                const auto* stream = (*object)->if_stream();
                if (!stream) return std::nullopt;
                // The font program is needed in its decoded form, as the stream may be stored
                // compressed.
                auto bytes = stream->get_plain_content();
                if (!bytes) return std::nullopt;
                auto face = fe::open_face(std::move(*bytes));
                if (face) return std::move(*face);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Appends a slot even when the face is empty, so that callers always get a valid index. Slots
    // are never removed or reordered; the indexes kept in the caches and in finished pages rely on
    // that.
    std::size_t add_font(std::optional<fe::Face> face) {
        PainterFont f;
        if (face) {
            // The metrics have to be read before the face is moved into the slot further down. If
            // they cannot be read, the defaults of 800 and 200 stay.
            const auto bytes = face->file_bytes();
            if (const auto metrics = read_font_metrics(bytes); metrics && metrics->units_per_em > 0) {
                f.ascent = 1000.0 * metrics->ascender / metrics->units_per_em;
                // Scales to thousandths of the em and turns the sign: a descender of -512 in 2048
                // units gives 250.
                f.descent = -1000.0 * metrics->descender / metrics->units_per_em;
            }
        }
        f.face = std::move(face);
        // Resource names count from one, so slot 0 is F1. They are unique across the document and
        // can be used unchanged on every page.
        f.resource = fmt::format("F{}", fonts_used_.size() + 1);
        fonts_used_.push_back(std::move(f));
        return fonts_used_.size() - 1;
    }

    // The font of a node's text (or its caption's), resolved as the layout
    // measured it; the built-in face of its family when that face cannot be
    // opened for embedding.
    std::size_t font_for(const form::FormNodeStyle& style, FontFamily family, bool caption) {
        // A caption uses its own typeface if it has one and the node's otherwise. Weight and
        // posture come from the node in both cases.
        std::string typeface =
            caption && style.caption_typeface ? *style.caption_typeface : style.typeface.value_or("");
        const bool bold = style.font_weight && *style.font_weight == "bold";
        const bool italic = style.font_posture && *style.font_posture == "italic";
        // A named typeface overrides the family passed in, so the fallback face resembles the font
        // that was asked for.
        if (!typeface.empty()) family = xfa_layout_engine::types::font_family_from_typeface(typeface);
        // The family belongs in the key because nodes without a typeface differ in nothing else:
        // serif and sans would otherwise share one slot.
        const auto cache_key = std::tuple{typeface, bold, italic, static_cast<int>(family)};
        if (const auto it = font_cache_.find(cache_key); it != font_cache_.end()) return it->second;

        // Means that no slot has been found yet; the bundled face below is tried only while this
        // value stands.
        std::size_t slot = SIZE_MAX;
        const FontKey key{typeface, bold, italic};
        if (const auto it = fonts_.find(key); !typeface.empty() && it != fonts_.end()) {
            // Different typeface names can resolve to the same font file. Keying by source and
            // origin lets them share one slot, so the file is embedded once with the characters of
            // all of them.
            const std::string origin_key = fmt::format("{}:{}", font_source_name(it->second.source), it->second.origin);
            if (const auto known = by_origin_.find(origin_key); known != by_origin_.end()) {
                slot = known->second;
            } else if (auto face = load_face(key, it->second)) {
                slot = add_font(std::move(face));
                by_origin_.emplace(origin_key, slot);
            }
        }
        // Reached when the node names no typeface, when the name was not resolved, or when its
        // face could not be opened.
        if (slot == SIZE_MAX) {
            const std::string file = painter_builtin_file(family, bold, italic);
            const std::string origin_key = "built-in:" + file;
            if (const auto known = by_origin_.find(origin_key); known != by_origin_.end()) {
                slot = known->second;
            } else {
                std::optional<fe::Face> face;
                if (const auto bytes = pdf_substitute_fonts::face(file))
                    if (auto opened = fe::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end())))
                        face = std::move(*opened);
                // The slot is added even if the bundled face did not open either. It is then
                // remembered like any other, and text in it measures 0 and is skipped.
                slot = add_font(std::move(face));
                by_origin_.emplace(origin_key, slot);
            }
        }
        font_cache_.emplace(cache_key, slot);
        return slot;
    }

    // Adds up the advances, which are in thousandths of the em: 500 at size 12 makes 6 points.
    // Characters without a glyph add nothing, which agrees with show(), where they are skipped;
    // the two must stay in step or aligned text shifts.
    double text_width(std::size_t slot, std::string_view text, double size) const {
        const auto& f = fonts_used_[slot];
        if (!f.face) return 0;
        double w = 0;
        std::string_view rest = text;
        while (!rest.empty()) {
            const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
            if (const auto g = f.face->glyph_for(c)) w += f.face->advance(g);
        }
        return w * size / 1000.0;
    }

    // One line of text with its baseline at (x, baseline) in form space.
    void show(std::size_t slot, double size, double x, double baseline, std::string_view text,
              const std::optional<form::Color>& color) {
        auto& f = fonts_used_[slot];
        // Written as a negated comparison so that a size of NaN is turned away along with zero and
        // negative sizes.
        if (!f.face || text.empty() || !(size > 0)) return;
        std::string hex;
        std::string_view rest = text;
        while (!rest.empty()) {
            const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
            const std::uint16_t g = f.face->glyph_for(c);
            // Glyph 0 is the font's missing glyph. It is not drawn, and it is counted unless the
            // character is a space, tab or line break, whose absence nobody would see.
            if (g == 0) {
                if (c != U' ' && c != U'\t' && c != U'\r' && c != U'\n') ++stats_.missing_glyphs;
                continue;
            }
            // This set is what embed_fonts() later embeds, so a character must be recorded here
            // whenever its glyph is written.
            f.chars.insert(c);
            // Each glyph is written as a two-byte code, hence always four digits: glyph 36 becomes
            // 0024.
            hex += fmt::format("{:04X}", g);
        }
        // If no character had a glyph, the page does not name the font at all.
        if (hex.empty()) return;
        page_.fonts.insert(slot);
        const form::Color ink = color.value_or(form::Color{0, 0, 0});
        // The matrix sets an absolute position for each line, so no text state carries over from
        // the line before. On a page 792 high, a baseline at 92 in form space lands at y 700.
        page_.ops += fmt::format("BT {} {} {} rg /{} {} Tf 1 0 0 1 {} {} Tm <{}> Tj ET\n", painter_num(ink.r / 255.0),
                                 painter_num(ink.g / 255.0), painter_num(ink.b / 255.0), f.resource, painter_num(size),
                                 painter_num(x), painter_num(height_ - baseline), hex);
    }

    // Lines inside a region, aligned as the paragraph says.
    void show_lines(std::size_t slot, double size, double line_height, const std::vector<std::string>& lines, double rx,
                    double ry, double rw, double rh, std::uint8_t h_align, std::uint8_t v_align,
                    const std::optional<form::Color>& color) {
        if (lines.empty()) return;
        const auto& f = fonts_used_[slot];
        // Covers a line height of zero, a negative one and NaN: size 10 then gives lines of 12.
        if (!(line_height > 0)) line_height = size * 1.2;
        const double total = line_height * static_cast<double>(lines.size());
        double top = ry;
        // Alignment 1 centres the block and 2 puts it at the bottom; other values leave it at the
        // top. Two lines of 12 in a region 30 high start 3 below its top when centred. A block
        // taller than the region starts above it.
        if (v_align == 1) top = ry + (rh - total) / 2;
        if (v_align == 2) top = ry + rh - total;
        // The ascent share of the line box, so the glyphs sit where the
        // layout measured the line.
        const double ascent = f.ascent * size / 1000.0;
        const double descent = f.descent * size / 1000.0;
        // Shares the spare room equally above and below the glyphs. With size 10, ascent 800,
        // descent 200 and a line height of 12 the lead is 1, so the baseline lies 9 below the top
        // of the line. Lines set tighter than the glyphs get no lead rather than a negative one.
        const double lead = std::max(0.0, (line_height - (ascent + descent)) / 2);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            double x = rx;
            // The width is measured only where it is needed, for centred (1) and right-aligned (2)
            // text; a line wider than the region then starts left of it.
            if (h_align == 1 || h_align == 2) {
                const double w = text_width(slot, lines[i], size);
                x = h_align == 1 ? rx + (rw - w) / 2 : rx + rw - w;
            }
            show(slot, size, x, top + static_cast<double>(i) * line_height + lead + ascent, lines[i], color);
        }
    }

    // ---- paths -------------------------------------------------------------

    void color_op(const form::Color& c, bool stroke) {
        // PDF takes channels from 0 to 1, the form has them from 0 to 255. Stroke and fill colours
        // are separate states, set by RG and rg.
        page_.ops += fmt::format("{} {} {} {}\n", painter_num(c.r / 255.0), painter_num(c.g / 255.0),
                                 painter_num(c.b / 255.0), stroke ? "RG" : "rg");
    }

    // Only adds the outline; the caller must follow with an operator that strokes, fills or clips.
    // x and y are the top-left corner in form space.
    void rect_path(double x, double y, double w, double h, double r) {
        if (r > 0) {
            // A radius above half of the shorter side would make the corner curves overlap, so it
            // is cut: a box of 40 by 10 gets at most 5.
            r = std::min({r, w / 2, h / 2});
            const double k = PAINTER_KAPPA * r;
            const double b = height_ - (y + h), t = height_ - y, l = x, rt = x + w;
            // Runs anticlockwise from the bottom edge, just after the left corner: four sides,
            // each followed by a quarter curve, and closed with h.
            page_.ops += fmt::format(
                "{} {} m {} {} l {} {} {} {} {} {} c {} {} l {} {} {} {} {} {} c {} {} l {} {} {} {} "
                "{} {} c {} {} l {} {} {} {} {} {} c h\n",
                painter_num(l + r), painter_num(b), painter_num(rt - r), painter_num(b), painter_num(rt - r + k),
                painter_num(b), painter_num(rt), painter_num(b + r - k), painter_num(rt), painter_num(b + r),
                painter_num(rt), painter_num(t - r), painter_num(rt), painter_num(t - r + k), painter_num(rt - r + k),
                painter_num(t), painter_num(rt - r), painter_num(t), painter_num(l + r), painter_num(t),
                painter_num(l + r - k), painter_num(t), painter_num(l), painter_num(t - r + k), painter_num(l),
                painter_num(t - r), painter_num(l), painter_num(b + r), painter_num(l), painter_num(b + r - k),
                painter_num(l + r - k), painter_num(b), painter_num(l + r), painter_num(b));
        } else {
            // The re operator wants the lower-left corner, so the height is included in the turn:
            // y 92 and height 20 on a page of 792 give 680.
            page_.ops += fmt::format("{} {} {} {} re\n", painter_num(x), painter_num(height_ - (y + h)), painter_num(w),
                                     painter_num(h));
        }
    }

    // Only adds the outline, like rect_path(). It starts at three o'clock and goes round
    // anticlockwise in four Bezier quarters; rx and ry are radii, not full widths.
    void ellipse_path(double cx, double cy, double rx, double ry) {
        const double kx = PAINTER_KAPPA * rx, ky = PAINTER_KAPPA * ry, py = height_ - cy;
        page_.ops += fmt::format(
            "{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c h\n",
            painter_num(cx + rx), painter_num(py), painter_num(cx + rx), painter_num(py + ky), painter_num(cx + kx),
            painter_num(py + ry), painter_num(cx), painter_num(py + ry), painter_num(cx - kx), painter_num(py + ry),
            painter_num(cx - rx), painter_num(py + ky), painter_num(cx - rx), painter_num(py), painter_num(cx - rx),
            painter_num(py - ky), painter_num(cx - kx), painter_num(py - ry), painter_num(cx), painter_num(py - ry),
            painter_num(cx + kx), painter_num(py - ry), painter_num(cx + rx), painter_num(py - ky),
            painter_num(cx + rx), painter_num(py));
    }

    // No stroke name, or one not listed here, leaves the line solid. The pattern stays in force
    // until the graphics state is restored, so callers must have written a q first and a Q after.
    void dash_op(const std::optional<std::string>& stroke) {
        if (!stroke) return;
        if (*stroke == "dashed") page_.ops += "[3 3] 0 d\n";
        if (*stroke == "dotted") page_.ops += "[1 1] 0 d\n";
        if (*stroke == "dashDot") page_.ops += "[3 1 1 1] 0 d\n";
        if (*stroke == "dashDotDot") page_.ops += "[3 1 1 1 1 1] 0 d\n";
    }

    // The node's fill and the visible edges of its border.
    void frame(const lay::LayoutNode& n, double x, double y, bool border) {
        const auto& s = n.style.get();
        // A node with one side at zero can still show a border, as a line; with neither side above
        // zero there is nothing to draw. The fill needs both sides.
        if (!(n.width > 0) || !(n.height > 0)) border = border && (n.width > 0 || n.height > 0);
        if (s.fill_color && n.width > 0 && n.height > 0) {
            // The fill has its own saved state and comes before the border, so that the border is
            // painted over its edge.
            page_.ops += "q\n";
            color_op(*s.fill_color, false);
            rect_path(x, y, n.width, n.height, s.corner_radius.value_or(0));
            page_.ops += "f\nQ\n";
        }
        if (!border || !s.border_thickness) return;
        const double base = *s.border_thickness;
        const form::Color base_color = s.border_color.value_or(form::Color{0, 0, 0});
        const bool all = s.edge_visible[0] && s.edge_visible[1] && s.edge_visible[2] && s.edge_visible[3];
        page_.ops += "q\n";
        dash_op(s.edge_stroke);
        // One closed outline is possible only if all four edges look alike. It is also the branch
        // that rounds the corners; edges drawn singly meet square.
        if (all && !s.edge_colors && !s.edge_thicknesses) {
            if (base > 0) {
                color_op(base_color, true);
                page_.ops += fmt::format("{} w\n", painter_num(base));
                // A stroke spreads half its width to either side of the path, so the path is moved
                // in by that half. With thickness 1, a node at x 10 and 100 wide gets a path from
                // 10.5 to 109.5 and its ink stays within 10 to 110.
                const double h = base / 2;
                rect_path(x + h, y + h, std::max(n.width - base, 0.0), std::max(n.height - base, 0.0),
                          s.corner_radius.value_or(0));
                page_.ops += "S\n";
            }
        } else {
            // Top, right, bottom, left, each along the inside of its side.
            for (std::size_t side = 0; side < 4; ++side) {
                if (!s.edge_visible[side]) continue;
                // The edge's own thickness goes before the common one, and an edge without
                // thickness is skipped, as PDF would draw width 0 as the thinnest line the device
                // can show.
                const double t = s.edge_thicknesses ? (*s.edge_thicknesses)[side] : base;
                if (!(t > 0)) continue;
                color_op(s.edge_colors ? (*s.edge_colors)[side] : base_color, true);
                const double h = t / 2;
                // These values are the top edge; each of the other sides replaces the coordinates
                // that differ. A right edge 2 thick runs at x + width - 1.
                double x1 = x, y1 = y + h, x2 = x + n.width, y2 = y + h;
                if (side == 1) x1 = x2 = x + n.width - h, y1 = y, y2 = y + n.height;
                if (side == 2) y1 = y2 = y + n.height - h;
                if (side == 3) x1 = x2 = x + h, y1 = y, y2 = y + n.height;
                page_.ops += fmt::format("{} w {} {} m {} {} l S\n", painter_num(t), painter_num(x1),
                                         painter_num(height_ - y1), painter_num(x2), painter_num(height_ - y2));
            }
        }
        page_.ops += "Q\n";
    }

    // ---- content -----------------------------------------------------------

    void shape(const lay::LayoutNode& n, const form::DrawContent& content, double x, double y) {
        // Draw shapes take pen width, colour and dashes from the node's border style, with 0.5 and
        // black where it says nothing.
        const auto& s = n.style.get();
        const double t = s.border_thickness.value_or(0.5);
        const form::Color ink = s.border_color.value_or(form::Color{0, 0, 0});
        page_.ops += "q\n";
        color_op(ink, true);
        page_.ops += fmt::format("{} w\n", painter_num(t));
        dash_op(s.edge_stroke);
        if (const auto* line = std::get_if<form::DrawLine>(&content)) {
            double x1 = line->x1, y1 = line->y1, x2 = line->x2, y2 = line->y2;
            // A line whose coordinates are all zero carries no geometry of its own and becomes the
            // diagonal of the box, from top left to bottom right.
            if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) x2 = n.width, y2 = n.height;
            // A line in a flat box runs along its middle.
            if (n.height <= t && y1 == 0 && y2 == n.height) y1 = y2 = n.height / 2;
            // The same for an upright line: in a box 0.5 wide with a pen of 0.5, the ends 0 and
            // 0.5 both become 0.25.
            if (n.width <= t && x1 == 0 && x2 == n.width) x1 = x2 = n.width / 2;
            page_.ops += fmt::format("{} {} m {} {} l S\n", painter_num(x + x1), painter_num(height_ - (y + y1)),
                                     painter_num(x + x2), painter_num(height_ - (y + y2)));
        } else if (const auto* r = std::get_if<form::DrawRectangle>(&content)) {
            // A rectangle without a size of its own fills the node's box. Each dimension is
            // decided separately.
            const double w = r->width > 0 ? r->width : n.width, h = r->height > 0 ? r->height : n.height;
            // Moved in by half the pen on all sides, so that the stroke stays inside the box; the
            // larger of the shape's and the style's radius wins.
            rect_path(x + r->x + t / 2, y + r->y + t / 2, std::max(w - t, 0.0), std::max(h - t, 0.0),
                      std::max(r->corner_radius, s.corner_radius.value_or(0)));
            page_.ops += "S\n";
        } else if (const auto* a = std::get_if<form::DrawArc>(&content)) {
            const double w = a->width > 0 ? a->width : n.width, h = a->height > 0 ? a->height : n.height;
            const double cx = x + a->x + w / 2, cy = y + a->y + h / 2, rx = std::max(w - t, 0.0) / 2,
                         ry = std::max(h - t, 0.0) / 2;
            const double sweep = a->sweep_angle;
            // A sweep of zero stands for no sweep given and draws the full ellipse, as does a full
            // turn or more.
            if (sweep == 0 || std::abs(sweep) >= 360) {
                ellipse_path(cx, cy, rx, ry);
                page_.ops += "S\n";
            } else {
                // Angles count anticlockwise from three o'clock.
                const int steps = std::max(2, static_cast<int>(std::abs(sweep) / 3));
                // The arc is drawn as short chords of about 3 degrees: a sweep of 90 gives 30
                // steps and 31 points, and even a tiny sweep gets 2 steps. A negative sweep runs
                // the other way.
                for (int i = 0; i <= steps; ++i) {
                    const double deg = a->start_angle + sweep * i / steps;
                    const double rad = deg * std::numbers::pi / 180.0;
                    // The sine is subtracted because form space runs downwards; 90 degrees thus
                    // comes out above the centre. The first point opens the path, the others
                    // extend it.
                    page_.ops += fmt::format("{} {} {}\n", painter_num(cx + rx * std::cos(rad)),
                                             painter_num(height_ - (cy - ry * std::sin(rad))), i == 0 ? "m" : "l");
                }
                page_.ops += "S\n";
            }
        }
        page_.ops += "Q\n";
    }

    void image(const lay::LayoutNode& n, const lay::ContentImage& content, double x, double y, double w, double h) {
        if (content.data.empty() || !(w > 0) || !(h > 0)) return;
        // The key is a view of the image bytes in the layout, not a copy. Equal bytes share one
        // image object, on whichever pages they appear.
        auto& slot = images_[content.data];
        // The lookup above leaves an empty entry for new data, so the second set is what tells an
        // image not tried yet from one that failed. A bad image is therefore decoded, logged and
        // counted as skipped just once.
        if (!slot && !tried_images_.contains(content.data)) {
            tried_images_.insert(content.data);
            const auto* data = reinterpret_cast<const std::uint8_t*>(content.data.data());
            const std::span<const std::uint8_t> bytes(data, content.data.size());
            std::expected<pdf_manip::image_insert::NewImageObject, pdf_manip::error::ManipError> made =
                std::unexpected(pdf_manip::error::ManipError::message("not a PNG or JPEG image"));
            // The kind is decided by the leading signature bytes alone. Data that matches neither
            // keeps the error set above.
            if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
                made = pdf_manip::image_insert::create_png_xobject(document_, bytes);
            else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8)
                made = pdf_manip::image_insert::create_jpeg_xobject(document_, bytes);
            // An image without pixels is refused here because the scale below divides by its width
            // and height.
            if (made && made->pixel_width > 0 && made->pixel_height > 0) {
                slot = PainterImage{fmt::format("Im{}", ++image_count_), made->object_id,
                                    static_cast<double>(made->pixel_width), static_cast<double>(made->pixel_height)};
            } else {
                ++stats_.images_skipped;
                folivane_support::log::warn(PAINTER_LOG_TARGET, "image of \"{}\" left out: {}", n.name,
                                            made ? std::string("no pixels") : made.error().to_string());
            }
        }
        if (!slot) return;
        // Kept in proportion, from the top-left corner of the box.
        const double scale = std::min(w / slot->pixel_width, h / slot->pixel_height);
        // The smaller of the two ratios was taken, so the whole image fits: 200 by 100 pixels in a
        // box of 50 by 50 are scaled by 0.25 to 50 by 25, and the lower half stays empty.
        const double dw = slot->pixel_width * scale, dh = slot->pixel_height * scale;
        page_.images.insert(slot->resource);
        // Counts every drawing of an image, whereas skipped images are counted once per distinct
        // data.
        ++stats_.images;
        // PDF draws an image into the unit square, so the matrix holds the drawn size and the
        // lower-left corner.
        page_.ops += fmt::format("q {} 0 0 {} {} {} cm /{} Do Q\n", painter_num(dw), painter_num(dh), painter_num(x),
                                 painter_num(height_ - (y + dh)), slot->resource);
    }

    void check_mark(const form::FormNodeStyle& s, std::uint8_t ui_kind, bool on, double x, double y, double w,
                    double h) {
        // The button is a square that shrinks to fit a small box. It sits at the left and is
        // centred in height: in a box 20 high, a size of 10 starts 5 below the top.
        const double size = std::min({PAINTER_CHECK_SIZE, w, h});
        if (!(size > 0)) return;
        const double bx = x, by = y + (h - size) / 2;
        const bool round = ui_kind == 2;
        page_.ops += "q\n0 0 0 RG 0.5 w\n";
        // The outline, 0.5 wide, is moved in by 0.25 so that it stays within the square. Kind 2
        // gets a ring, the other kind a box.
        if (round)
            ellipse_path(bx + size / 2, by + size / 2, size / 2 - 0.25, size / 2 - 0.25);
        else
            rect_path(bx + 0.25, by + 0.25, size - 0.5, size - 0.5, 0);
        page_.ops += "S\n";
        if (on) {
            // If the style names no mark, a round button gets a disc and a square one a tick.
            const std::string mark = s.check_mark.value_or(round ? "circle" : "check");
            // Both colours are set because some marks are stroked and others filled.
            color_op(s.font_color.value_or(form::Color{0, 0, 0}), false);
            color_op(s.font_color.value_or(form::Color{0, 0, 0}), true);
            // The marks are given as fractions of the button's size, with y counted downwards from
            // its top, so 0.5, 0.5 is the centre. The helpers do the turn to PDF coordinates.
            const auto px = [&](double fx) { return painter_num(bx + fx * size); };
            const auto py = [&](double fy) { return painter_num(height_ - (by + fy * size)); };
            if (mark == "check") {
                page_.ops += fmt::format("{} w 1 J 1 j {} {} m {} {} l {} {} l S\n", painter_num(size * 0.12), px(0.2),
                                         py(0.52), px(0.42), py(0.78), px(0.82), py(0.22));
            } else if (mark == "cross") {
                page_.ops +=
                    fmt::format("{} w 1 J {} {} m {} {} l {} {} m {} {} l S\n", painter_num(size * 0.12), px(0.22),
                                py(0.22), px(0.78), py(0.78), px(0.78), py(0.22), px(0.22), py(0.78));
            } else if (mark == "square") {
                rect_path(bx + 0.25 * size, by + 0.25 * size, 0.5 * size, 0.5 * size, 0);
                page_.ops += "f\n";
            } else if (mark == "diamond") {
                page_.ops += fmt::format("{} {} m {} {} l {} {} l {} {} l h f\n", px(0.5), py(0.2), px(0.8), py(0.5),
                                         px(0.5), py(0.8), px(0.2), py(0.5));
            } else if (mark == "star") {
                std::string path;
                // Ten points 36 degrees apart, alternating between the outer radius 0.32 and the
                // inner 0.13, give five tips. The first angle points straight up, as y runs
                // downwards here.
                for (int i = 0; i < 10; ++i) {
                    const double r = (i % 2 == 0 ? 0.32 : 0.13);
                    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
                    path += fmt::format("{} {} {} ", px(0.5 + r * std::cos(a)), py(0.5 + r * std::sin(a)),
                                        i == 0 ? "m" : "l");
                }
                page_.ops += path + "h f\n";
            } else {
                // Also the answer to an unknown mark name, so that a button that is on never looks
                // empty.
                ellipse_path(bx + size / 2, by + size / 2, size * 0.25, size * 0.25);
                page_.ops += "f\n";
            }
        }
        page_.ops += "Q\n";
    }

    // A node's position is relative to its parent, so ox and oy carry the sum of the offsets above
    // it; the roots of a page start at 0, 0.
    void node(const lay::LayoutNode& n, double ox, double oy, std::size_t depth) {
        const double x = ox + n.x, y = oy + n.y;
        // A layout node may point to no form node. It still gets its frame and its children, but
        // no content.
        const form::FormNode* fn = n.form_node < tree_.size() ? &tree_.nodes[n.form_node] : nullptr;
        const form::FormNodeMeta* meta = fn ? &tree_.metas[n.form_node] : nullptr;
        // Lines and arcs use the border style as their own pen in shape(), so frame() must not
        // draw a border around them as well.
        const bool is_line = std::holds_alternative<lay::ContentDraw>(n.content) &&
                             !std::holds_alternative<form::DrawRectangle>(std::get<lay::ContentDraw>(n.content).shape);
        // A turned node is drawn upright under a turn about its anchor
        // point; its children turn with it.
        const std::uint16_t rotate = n.style->rotate;
        if (rotate != 0) {
            // The turn is computed in form space and then carried over by turning y before and
            // after it. That flips the signs of b and c and brings the page height into the
            // offsets; an identity map stays 1 0 0 1 0 0.
            const auto t = lay::node_turn(x, y, n.width, n.height, rotate, meta ? meta->anchor_type : 0);
            // The same map on the PDF page, whose y runs upwards.
            page_.ops += fmt::format("q {} {} {} {} {} {} cm\n", painter_num(t.a), painter_num(-t.b), painter_num(-t.c),
                                     painter_num(t.d), painter_num(t.c * height_ + t.e),
                                     painter_num(height_ - t.d * height_ - t.f));
        }
        // Order decides what lies on top: the frame is painted first, the content over it, the
        // children over both.
        frame(n, x, y, !is_line);
        if (fn && meta) content(n, *fn, *meta, x, y);
        // The layout bounds the nesting it produces; this guards a tree built
        // some other way.
        if (depth < lay::MAX_NESTING)
            for (const auto& c : n.children) node(c, x, y, depth + 1);
        // Closed only after the children, which have to be painted under the same turn.
        if (rotate != 0) page_.ops += "Q\n";
    }

    void content(const lay::LayoutNode& n, const form::FormNode& fn, const form::FormNodeMeta& meta, double x,
                 double y) {
        // Shapes are placed in the node's full box, so this comes before the margins are taken
        // off.
        if (const auto* d = std::get_if<lay::ContentDraw>(&n.content)) {
            shape(n, d->shape, x, y);
            return;
        }
        const auto& box = fn.box_model;
        const auto& s = n.style.get();
        // The content box: margins, then the caption's part.
        double ix = x + box.margin_left, iy = y + box.margin_top;
        // Margins wider than the node leave an empty box, not a negative one.
        double iw = std::max(n.width - box.margin_left - box.margin_right, 0.0);
        double ih = std::max(n.height - box.margin_top - box.margin_bottom, 0.0);
        if (const auto* im = std::get_if<lay::ContentImage>(&n.content)) {
            image(n, *im, ix, iy, iw, ih);
            return;
        }
        const bool is_field = std::holds_alternative<form::node_type::Field>(fn.node_type);
        const bool has_text = std::holds_alternative<lay::ContentText>(n.content) ||
                              std::holds_alternative<lay::ContentField>(n.content) ||
                              std::holds_alternative<lay::ContentWrappedText>(n.content);
        if (!has_text) return;
        // Text without a usable size in its font is drawn at 10 points.
        const double size = fn.font.size > 0 ? fn.font.size : 10.0;
        const std::size_t slot = font_for(s, fn.font.family, false);

        if (box.caption && !box.caption->text.empty()) {
            const auto& cap = *box.caption;
            const double cap_size = cap.font_size.value_or(size);
            const std::size_t cap_slot = font_for(s, fn.font.family, true);
            // The caption's line height comes from the node's metrics set to the caption's size;
            // the copy leaves the size for the value untouched.
            FontMetrics cap_metrics = fn.font;
            cap_metrics.size = cap_size;
            const double cap_line = cap_metrics.line_height();
            double cx = ix, cy = iy, cw = iw, ch = ih;
            std::vector<std::string> lines;
            if (cap.placement == CaptionPlacement::Left || cap.placement == CaptionPlacement::Right ||
                cap.placement == CaptionPlacement::Inline) {
                double widest = 0;
                // Splits at line feeds and keeps empty lines. The bound includes the text's length
                // so that the last piece is taken too: "a\nb" gives pieces at 0 and 2, then at
                // becomes 4 and the loop ends.
                for (std::size_t at = 0, next; at <= cap.text.size(); at = next + 1) {
                    next = cap.text.find('\n', at);
                    if (next == std::string::npos) next = cap.text.size();
                    lines.push_back(cap.text.substr(at, next - at));
                    widest = std::max(widest, text_width(cap_slot, lines.back(), cap_size));
                }
                // Without a reserve in the form, the widest line plus 0.3 of the size is kept
                // free: 40 wide at size 10 makes 43. The caption never gets more than the content
                // box has.
                const double reserve = std::min(cap.reserve.value_or(widest + cap_size * 0.3), iw);
                cw = reserve;
                if (cap.placement == CaptionPlacement::Right) {
                    cx = ix + iw - reserve;
                } else {
                    // A caption on the left or inline pushes the start of the value to the right.
                    // One on the right leaves the start alone and only narrows the value.
                    ix += reserve;
                }
                iw = std::max(iw - reserve, 0.0);
            } else {
                // A caption above or below can use the full width, so it is wrapped to it, and its
                // reserve is a height: the one given or that of the wrapped lines.
                lines = xfa_layout_engine::text::wrap_text(cap.text, cap_metrics, false, iw, 0, 0).lines;
                const double reserve = std::min(cap.reserve.value_or(cap_line * static_cast<double>(lines.size())), ih);
                ch = reserve;
                if (cap.placement == CaptionPlacement::Bottom) {
                    cy = iy + ih - reserve;
                } else {
                    // Mirrors the side case: a caption on top moves the value down, one at the
                    // bottom only takes height from it.
                    iy += reserve;
                }
                ih = std::max(ih - reserve, 0.0);
            }
            // A side caption of one line sits level with a one-line value.
            const std::uint8_t cap_v =
                (cap.placement == CaptionPlacement::Top || cap.placement == CaptionPlacement::Bottom)
                    ? 0
                    : s.v_align.value_or(0);
            // Captions are aligned left whatever the value's alignment is. They are drawn before
            // the clip is set, so it does not cut them.
            show_lines(cap_slot, cap_size, cap_line, lines, cx, cy, cw, ch, 0, cap_v, s.font_color);
        }

        // The widget's part of the box, for the clip; a little room either
        // way keeps glyphs that reach past their advance whole.
        const double value_x = ix - 1, value_y = iy - 1, value_w = iw + 2, value_h = ih + 2;
        // Inside the border and the paragraph's margins.
        const double b = s.border_thickness ? *s.border_thickness : box.border_width;
        // The style's border thickness goes before the box's own width. A box 100 wide with a
        // border of 1 and margins of 2 and 3 leaves 93 for the text.
        ix += b + s.para_margin_left.value_or(0);
        iw = std::max(iw - 2 * b - s.para_margin_left.value_or(0) - s.para_margin_right.value_or(0), 0.0);
        iy += b;
        ih = std::max(ih - 2 * b, 0.0);
        // Kinds 1 and 2 show a mark instead of their value. The value counts as on when it is not
        // empty and equals the on value, taken from the style, then from the node's data, then
        // "1".
        if (is_field && (meta.ui_kind == 1 || meta.ui_kind == 2)) {
            const auto* field = std::get_if<form::node_type::Field>(&fn.node_type);
            const std::string on = s.check_on_value ? *s.check_on_value : meta.on_value ? *meta.on_value : "1";
            check_mark(s, meta.ui_kind, field && !field->value.empty() && field->value == on, ix, iy, iw, ih);
            return;
        }
        // Such a field shows no value; its caption, if there is one, has been drawn above.
        if (is_field && meta.ui_kind == 3) return;
        std::vector<std::string> lines;
        std::uint8_t h_align = fn.font.text_h_align;
        if (const auto* w = std::get_if<lay::ContentWrappedText>(&n.content)) {
            // Wrapped text brings its line breaks and its alignment from the layout, and that
            // alignment replaces the font's. The other two kinds are drawn as one line, not
            // wrapped here.
            lines = w->lines;
            h_align = w->text_h_align;
        } else if (const auto* t = std::get_if<lay::ContentText>(&n.content)) {
            if (!t->text.empty()) lines.push_back(t->text);
        } else if (const auto* f = std::get_if<lay::ContentField>(&n.content)) {
            if (!f->value.empty()) lines.push_back(f->value);
        }
        if (lines.empty()) return;
        // For this kind each character is replaced by an asterisk before anything is measured, so
        // alignment follows what is shown. Characters are counted, not bytes: a letter of two
        // bytes gives one asterisk.
        if (is_field && meta.ui_kind == 8)
            for (auto& line : lines) {
                std::size_t count = 0;
                std::string_view rest = line;
                while (!rest.empty() && folivane_support::text::next_utf8(rest)) ++count;
                line.assign(count, '*');
            }
        const double line_height = s.line_height ? *s.line_height : fn.font.line_height();
        // A field's value stays inside its widget, as viewers show it: the
        // layout wraps it to the field's whole width, so a long value would
        // otherwise run over a side caption.
        if (is_field) {
            // The rectangle becomes a clip and is not painted. It lasts until the Q after the
            // text, so no return may come between the two.
            page_.ops += "q\n";
            rect_path(value_x, value_y, value_w, value_h, 0);
            page_.ops += "W n\n";
        }
        show_lines(slot, size, line_height, lines, ix, iy + s.space_above.value_or(0), iw, ih, h_align,
                   s.v_align.value_or(0), s.font_color);
        if (is_field) page_.ops += "Q\n";
    }

    pxok::document::Document& document_;
    // May be null; fonts embedded in the source document are then unavailable and bundled faces
    // take their place.
    const pxok::document::Document* source_;
    const form::FormTree& tree_;
    const ResolvedFonts& fonts_;
    PaintStats& stats_;
    // The page being painted. Every drawing method appends to it, so only one page can be in
    // progress at a time.
    PainterPage page_;
    double height_ = 792;
    // The font slots. Pages and both maps below refer to them by index.
    std::vector<PainterFont> fonts_used_;
    // From what a node asks for to its slot, fallbacks included; this spares resolving the font
    // again for each node.
    std::map<std::tuple<std::string, bool, bool, int>, std::size_t> font_cache_;
    // From a font's source and origin to its slot, so that different requests ending at one file
    // meet there.
    std::map<std::string, std::size_t> by_origin_;
    // An entry without a value belongs to data that could not be used as an image.
    std::map<std::string_view, std::optional<PainterImage>> images_;
    std::set<std::string_view> tried_images_;
    std::size_t image_count_ = 0;
};

}  // namespace

// Returns the new page objects in layout order. No Parent is set on them, so placing them in a
// page tree is left to the caller.
std::vector<ObjectId> paint_pages(pxok::document::Document& document, const pxok::document::Document* source,
                                  const form::FormTree& tree, const lay::LayoutDom& layout, const ResolvedFonts& fonts,
                                  PaintStats& stats) {
    PagePainter painter(document, source, tree, fonts, stats);
    std::vector<std::pair<PainterPage, std::pair<double, double>>> pages;
    pages.reserve(layout.pages.size());
    for (const auto& page : layout.pages) {
        // A size that is zero, negative or not finite is replaced by 612 by 792, each side by
        // itself. The pair is kept so that the MediaBox matches the height used for painting.
        const double w = page.width > 0 && std::isfinite(page.width) ? page.width : 612;
        const double h = page.height > 0 && std::isfinite(page.height) ? page.height : 792;
        pages.emplace_back(painter.paint(page, h), std::pair{w, h});
    }
    // Has to stand between the two loops: the characters of a font are complete only when the last
    // page is painted, and the resources below need the font objects.
    painter.embed_fonts();
    std::vector<ObjectId> ids;
    ids.reserve(pages.size());
    for (auto& [page, size] : pages) {
        std::vector<std::uint8_t> plain(page.ops.begin(), page.ops.end());
        // The operators have been copied into bytes, so their memory is given back before the next
        // page is packed.
        page.ops.clear();
        page.ops.shrink_to_fit();
        Dictionary stream_dict;
        std::vector<std::uint8_t> data;
        // Compression is used only where it succeeds and saves space. An empty page, for instance,
        // is stored plain and then gets no Filter entry.
        if (auto packed = pdf_manip::image_insert::flate_compress(plain); packed && packed->size() < plain.size()) {
            stream_dict.set("Filter", Object("FlateDecode"));
            data = std::move(*packed);
        } else {
            data = std::move(plain);
        }
        // The length is that of the stored bytes, packed or plain, and must be read before the
        // data is moved into the stream.
        stream_dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
        const ObjectId contents =
            document.add_object(Object(pxok::object::Stream(std::move(stream_dict), std::move(data))));
        Dictionary dict;
        dict.set("Type", Object("Page"));
        dict.set("MediaBox", Object(Array{Object(0), Object(0), Object(size.first), Object(size.second)}));
        dict.set("Resources", Object(painter.resources(page)));
        dict.set("Contents", Object(contents));
        ids.push_back(document.add_object(Object(std::move(dict))));
    }
    return ids;
}

}  // namespace pdf_xfa::flatten::painter
