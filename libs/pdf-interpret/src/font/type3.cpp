#include "pdf_interpret/font/type3.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_syntax/content.hpp"

namespace pdf_interpret::font::type3 {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::font::type3";

using geometry::Affine;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The text of a glyph name, read as it is and then under its normalised spelling.
std::optional<std::string> name_text(std::string_view name) {
    if (auto reading = glyph_name_reading(name)) return std::move(reading->text);
    const std::string_view normalized = normalized_glyph_name(name);
    if (normalized != name) {
        if (auto reading = glyph_name_reading(normalized)) return std::move(reading->text);
    }
    return std::nullopt;
}

// The Type 3 glyphs being drawn on this thread, outermost first, and what is
// left of the outermost glyph's operator budget.
// A glyph is known by its font dictionary's key and its name: every glyph
// procedure runs in a context of its own, which loads the fonts it shows
// anew, so the same font reached again is another object.
struct ActiveGlyph {
    cache::Key font_key = 0;
    std::string name;
};
struct GlyphRuns {
    std::vector<ActiveGlyph> active;
    std::uint64_t remaining = 0;
};
GlyphRuns& glyph_runs() {
    thread_local GlyphRuns runs;
    return runs;
}

// Pops the glyph when its procedure ends, however it ends.
class ActiveScope {
public:
    ActiveScope(GlyphRuns& runs, ActiveGlyph glyph) : runs_(runs) { runs_.active.push_back(std::move(glyph)); }
    ~ActiveScope() { runs_.active.pop_back(); }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    GlyphRuns& runs_;
};

// Whether the procedure is a shape glyph: its first d0 or d1 decides, other
// operators before it do not. At most `limit` instructions are read.
bool is_shape_glyph(const pdf_syntax::SharedBytes& content, std::uint64_t limit) {
    pdf_syntax::content::TypedIter it(content);
    for (std::uint64_t n = 0; n < limit; ++n) {
        auto instruction = it.next();
        if (!instruction) return false;
        if (std::holds_alternative<pdf_syntax::content::ops::ColorGlyph>(*instruction)) return false;
        if (std::holds_alternative<pdf_syntax::content::ops::ShapeGlyph>(*instruction)) return true;
    }
    return false;
}

// TeX's bitmap fonts reach PDF as Type 3 fonts whose glyphs are named only
// by their codes (/a12, /g28), so no glyph name says "fi". Their encoding is
// the font's own, fixed by its family: Computer Modern text fonts (OT1) hold
// ff, fi, fl, ffi, ffl at codes 11 to 15, the EC fonts (T1) at 27 to 31. The
// typewriter fonts of OT1 keep other symbols there and are left out.
std::optional<std::uint8_t> tex_ligature_start(std::string_view name) {
    if (auto plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::size_t letters = 0;
    while (letters < lower.size() && std::isalpha(static_cast<unsigned char>(lower[letters]))) ++letters;
    if (letters == lower.size() || !std::isdigit(static_cast<unsigned char>(lower[letters]))) return std::nullopt;
    const std::string_view family = std::string_view(lower).substr(0, letters);
    static constexpr std::string_view OT1_FAMILIES[] = {"cmr",    "cmbx",   "cmsl",  "cmti",   "cmss", "cmssbx",
                                                        "cmssdc", "cmssi",  "cmssq", "cmssqi", "cmb",  "cmbxsl",
                                                        "cmbxti", "cmdunh", "cmfib", "cmff",   "cmfi", "cmu"};
    if (std::find(std::begin(OT1_FAMILIES), std::end(OT1_FAMILIES), family) != std::end(OT1_FAMILIES)) return 11;
    if (family.size() == 4 && family.starts_with("ec")) return 27;
    return std::nullopt;
}

const std::string_view TEX_LIGATURES[] = {"ff", "fi", "fl", "ffi", "ffl"};

}  // namespace

std::shared_ptr<const Type3> Type3::create(const Dict& dict, const interpret::InterpreterSettings& settings,
                                           const cache::Cache& cache) {
    // The font dictionary stands in for the descriptor: MissingWidth is read from it.
    auto widths = read_widths(dict, dict);
    if (!widths) return nullptr;
    std::shared_ptr<Type3> font(new Type3());
    font->widths_ = std::move(widths->entries);
    font->missing_width_ = widths->missing_width;

    SimpleEncoding encoding = read_encoding(dict);
    font->base_encoding_ = encoding.base;
    font->differences_ = std::move(encoding.differences);

    if (auto box = dict.get<pdf_syntax::object::Rect>("FontBBox")) {
        font->font_bbox_ = {box->x0, box->y0, box->x1, box->y1};
    }
    if (auto m = dict.get<std::array<double, 6>>("FontMatrix")) {
        font->font_matrix_ = Affine{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
    }
    if (auto procs = dict.get<Dict>("CharProcs")) {
        // In the order written: keys that are not UTF-8 share one text, and
        // the last of them wins.
        std::vector<std::pair<std::size_t, Name>> keys;
        keys.reserve(procs->offsets().size());
        for (const auto& [key, offset] : procs->offsets()) keys.emplace_back(offset, key);
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [offset, key] : keys) {
            auto stream = procs->get<Stream>(key);
            if (!stream) continue;
            font->procedures_.insert_or_assign(std::string(key.as_str()), std::move(*stream));
        }
    }
    font->to_unicode_ = read_to_unicode(dict, settings, cache);
    for (const char* key : {"BaseFont", "Name"}) {
        if (auto name = dict.get<Name>(key)) font->tex_ligatures_ = tex_ligature_start(name->as_str());
        if (font->tex_ligatures_) break;
    }
    if (!font->tex_ligatures_) {
        if (auto descriptor = dict.get<Dict>("FontDescriptor")) {
            if (auto name = descriptor->get<Name>("FontName"))
                font->tex_ligatures_ = tex_ligature_start(name->as_str());
        }
    }
    font->dict_ = dict;
    font->key_ = dict.cache_key();
    return font;
}

std::uint32_t Type3::map_code(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code & 0xFF);
    return code_glyphs_.get(byte, [&]() -> std::uint32_t {
        if (auto it = differences_.find(byte); it != differences_.end()) return glyphs_.string_to_glyph(it->second);
        if (auto name = font::map_code(base_encoding_, byte)) return glyphs_.string_to_glyph(*name);
        return 0;
    });
}

Advance Type3::code_advance(std::uint32_t code) const {
    float width = missing_width_;
    if (code < widths_.size() && widths_[code]) width = *widths_[code];
    // Widths are in glyph space; the font matrix takes them to text space.
    return Advance{folivane_support::num::to_f32(static_cast<double>(width) * font_matrix_.a * 1000.0), 0};
}

std::optional<std::string> Type3::encoding_name_to_unicode(std::uint8_t code) const {
    if (auto it = differences_.find(code); it != differences_.end()) {
        if (auto text = name_text(it->second)) return text;
    }
    auto base = font::map_code(base_encoding_, code);
    if (!base) return std::nullopt;
    return name_text(*base);
}

namespace {

// Whether `name` is "x" and the code in two hex digits.
bool names_own_code(std::string_view name, std::uint8_t code) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    const auto digit = [](char c) { return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c); };
    return name.size() == 3 && name[0] == 'x' && digit(name[1]) == DIGITS[code >> 4] &&
           digit(name[2]) == DIGITS[code & 0x0F];
}

}  // namespace

std::optional<std::string> Type3::char_code_to_unicode(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code & 0xFF);
    if (to_unicode_) {
        if (auto found = to_unicode_->lookup_bf_string_inner(byte, 1, true)) {
            if (const char32_t* c = std::get_if<char32_t>(&*found)) {
                if (*c != 0) {
                    // Control characters are what producers write for glyphs
                    // they could not name: the glyph name knows better.
                    if (is_control(*c)) {
                        if (auto named = encoding_name_to_unicode(byte)) return named;
                    }
                    return to_utf8(*c);
                }
            } else {
                std::string& text = std::get<std::string>(*found);
                if (!text.empty() && only_control_characters(text)) {
                    if (auto named = encoding_name_to_unicode(byte)) return named;
                }
                return std::move(text);
            }
        }
    }
    if (tex_ligatures_ && byte >= *tex_ligatures_ && byte < *tex_ligatures_ + 5) {
        // A name the glyph list knows still wins; codes only, as TeX writes
        // them, read as the ligature's letters.
        auto it = differences_.find(byte);
        if (it == differences_.end() || !name_text(it->second))
            return std::string(TEX_LIGATURES[byte - *tex_ligatures_]);
    }
    if (auto named = encoding_name_to_unicode(byte)) return named;
    // Bitmap fonts name each glyph by its own code in hex ("xA9" at 0xA9):
    // the code is all the name tells, and it reads as that character, as
    // the text side and pdftotext read it (the standard encoding would make
    // the copyright sign at 0xA9 a quote).
    if (auto it = differences_.find(byte);
        it != differences_.end() && names_own_code(it->second, byte) && (byte >= 0xA0 || (byte >= 32 && byte <= 126)))
        return to_utf8(static_cast<char32_t>(byte));
    if (auto standard = font::map_code(Encoding::Standard, byte)) {
        if (auto reading = glyph_name_reading(*standard)) return std::move(reading->text);
    }
    if (byte >= 32 && byte <= 126) return std::string(1, static_cast<char>(byte));
    return std::nullopt;
}

std::optional<Stream> Type3::glyph_procedure(std::string_view name) const {
    // The hash map's heterogeneous lookup does not take std::string_view here.
    auto it = procedures_.find(std::string(name));
    if (it == procedures_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> as_unicode(const Type3Glyph& glyph) {
    if (!glyph.font) return std::nullopt;
    std::optional<std::string> text = glyph.font->char_code_to_unicode(glyph.code);
    if (!marks::mark_of_text(text)) return text;
    marks::ScopedSetAside aside;
    return glyph.font->char_code_to_unicode(glyph.code);
}

void Type3::render_glyph(const Type3Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                         const types::Paint& paint, device::Device& device) {
    const auto* font = dynamic_cast<const Type3*>(glyph.font.get());
    if (!font) return;
    auto name = font->glyph_name(glyph.glyph_id);
    if (!name) return;
    auto procedure = font->glyph_procedure(*name);
    if (!procedure) return;

    GlyphRuns& runs = glyph_runs();
    for (const ActiveGlyph& active : runs.active) {
        if (active.font_key == font->key_ && active.name == *name) {
            folivane_support::log::warn(TARGET, "Type 3 glyph {} draws itself, stopping", *name);
            glyph.settings.warning_sink(interpret::InterpreterWarning::nesting_too_deep(interpret::MAX_NESTING));
            return;
        }
    }
    if (runs.active.empty()) {
        runs.remaining =
            std::min(GLYPH_OPERATOR_BUDGET,
                     glyph.settings.page_operator_budget.value_or(std::numeric_limits<std::uint64_t>::max()));
    } else {
        if (runs.remaining <= NESTED_GLYPH_WEIGHT) {
            runs.remaining = 0;
            return;
        }
        runs.remaining -= NESTED_GLYPH_WEIGHT;
    }
    if (runs.remaining == 0) return;

    auto decoded = util::decode_or_warn(*procedure, glyph.settings.warning_sink);
    if (!decoded) return;
    const pdf_syntax::SharedBytes content = pdf_syntax::SharedBytes::from_vector(std::move(*decoded));
    const bool shape = is_shape_glyph(content, runs.remaining);

    // The factor 1000 cancels the thousandths the glyph transform carries, so
    // that the font matrix alone scales glyph space.
    const Affine ctm = transform * glyph_transform * font->font_matrix() * Affine::scale(1000, 1000);

    interpret::state::State state = glyph.state;
    state.text_state = interpret::state::TextState{};
    state.ctm = ctm;

    geometry::Rect bbox{-1e9, -1e9, 1e9, 1e9};
    const auto& b = font->font_bbox();
    if (std::abs(b[2] - b[0]) >= UNKNOWN_BBOX_EXTENT && std::abs(b[3] - b[1]) >= UNKNOWN_BBOX_EXTENT) {
        const geometry::Point corners[] = {ctm.apply({b[0], b[1]}), ctm.apply({b[2], b[1]}), ctm.apply({b[0], b[3]}),
                                           ctm.apply({b[2], b[3]})};
        bbox = geometry::Rect{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
        for (const geometry::Point& p : corners) {
            bbox.x0 = std::min(bbox.x0, p.x);
            bbox.y0 = std::min(bbox.y0, p.y);
            bbox.x1 = std::max(bbox.x1, p.x);
            bbox.y1 = std::max(bbox.y1, p.y);
        }
    }

    interpret::InterpreterSettings settings = glyph.settings;
    settings.page_operator_budget = runs.remaining;
    context::Context context = context::Context::new_with(ctm, bbox, glyph.cache, glyph.xref, std::move(settings),
                                                          std::move(state), glyph.depth + 1);

    std::optional<pdf_syntax::page::Resources> own;
    if (auto resources = procedure->dict().get<Dict>("Resources")) {
        own = pdf_syntax::page::Resources::create(*resources);
    } else if (auto font_resources = font->dict().get<Dict>("Resources")) {
        own = pdf_syntax::page::Resources::create(*font_resources);
    }
    const pdf_syntax::page::Resources& resources = own ? *own : glyph.resources;

    {
        ActiveScope scope(runs, ActiveGlyph{font->key_, *name});
        if (shape) {
            Type3ShapeGlyphDevice shape_device(paint, device);
            interpret::interpret(pdf_syntax::content::TypedIter(content), resources, context, shape_device);
        } else {
            interpret::interpret(pdf_syntax::content::TypedIter(content), resources, context, device);
        }
    }
    runs.remaining -= std::min(runs.remaining, context.operators_run);
}

void Type3ShapeGlyphDevice::draw_path(const geometry::BezPath& path, const Affine& transform, const types::Paint&,
                                      const types::PathDrawMode& mode) {
    inner_.draw_path(path, transform, paint_, mode);
}

void Type3ShapeGlyphDevice::draw_rect(const geometry::Rect& rect, const Affine& transform, const types::Paint&,
                                      const types::PathDrawMode& mode) {
    inner_.draw_rect(rect, transform, paint_, mode);
}

void Type3ShapeGlyphDevice::draw_glyph(const Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                                       const types::Paint& paint, const types::GlyphDrawMode& mode) {
    inner_.draw_glyph(glyph, transform, glyph_transform, paint, mode);
}

void Type3ShapeGlyphDevice::draw_image(const types::Image& image, const Affine& transform) {
    // A shape glyph has no colour of its own: only an image mask paints, in the text's paint.
    if (const auto* stencil = std::get_if<types::StencilImage>(&image)) {
        inner_.draw_image(types::StencilImage{stencil->image, paint_}, transform);
    }
}

void Type3ShapeGlyphDevice::push_clip_path(const geometry::BezPath& path, types::FillRule rule) {
    inner_.push_clip_path(path, rule);
}

void Type3ShapeGlyphDevice::pop_clip_path() { inner_.pop_clip_path(); }

void Type3ShapeGlyphDevice::set_soft_mask(const std::optional<soft_mask::SoftMask>& mask) {
    inner_.set_soft_mask(mask);
}

void Type3ShapeGlyphDevice::set_blend_mode(types::BlendMode mode) { inner_.set_blend_mode(mode); }

void Type3ShapeGlyphDevice::push_transparency_group(float opacity, const std::optional<soft_mask::SoftMask>& mask,
                                                    types::BlendMode mode) {
    inner_.push_transparency_group(opacity, mask, mode);
}

void Type3ShapeGlyphDevice::pop_transparency_group() { inner_.pop_transparency_group(); }

std::optional<Font> load_type3(const Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache) {
    auto font = Type3::create(dict, settings, cache);
    if (!font) return std::nullopt;
    return Font(std::move(font), dict.cache_key());
}

}  // namespace pdf_interpret::font::type3
