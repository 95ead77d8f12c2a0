// The text machine shared by the text blocks and the positioned characters:
// one pass over a page's content (and the forms it paints) keeping the text
// state, the CTM, the fill colour and the marked-content stack.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

#include "budget.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_support/limits.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/spacing_accents.hpp"
#include "folivane_support/text.hpp"
#include "optional_content.hpp"
#include "pdf_font/cmap.hpp"
#include "util.hpp"

namespace folivane_extract::detail {

std::uint64_t& page_operator_budget() {
    thread_local std::uint64_t budget = folivane_support::limits::DEFAULT_PAGE_OPERATOR_BUDGET;
    return budget;
}

}  // namespace folivane_extract::detail

namespace folivane_extract::text {

// Declared in decode.cpp.
void decode_code(std::span<const std::uint8_t> bytes, std::uint32_t code, const FontInfo* font, DecodedPdfString& out);

using folivane_objkit::content::Content;
using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

namespace {

// Page content runs at depth 0; forms are followed while the painting
// content is at depth 4 or less.
constexpr std::uint32_t MAX_DO_DEPTH = 4;
// A TJ offset moving the pen right by at least this many thousandths of an
// em reads as a word gap. TeX's word spaces shrink to about 0.22 em at the
// tightest; kerning pairs stay under 0.1 em.
constexpr double WORD_GAP_THOUSANDTHS = 150.0;
// A show continues the block before it when it starts within this share of
// an em of where the block's last glyph ended. Stricter than the word gap
// inside one TJ: separate shows are how most producers set separate words,
// and some (slide programs) space them by little more than a tenth of an em.
constexpr double JOIN_STEP = 0.1;
// A show that continues a block sits on its baseline: a rise of more than
// this share of the font size (sub- and superscripts move far more) starts a
// block of its own.
constexpr double BASELINE_SHIFT = 0.05;

enum class Op : std::uint8_t {
    None,
    BT,
    Tf,
    Tc,
    Tw,
    Tz,
    TL,
    Ts,
    Tr,
    Td,
    TD,
    Tm,
    TStar,
    Tj,
    Quote,
    DoubleQuote,
    TJ,
    cm,
    q,
    Q,
    g,
    rg,
    k,
    sc,
    cs,
    BMC,
    BDC,
    EMC,
    Do,
    gs
};

constexpr std::uint32_t key(char a, char b, char c = 0) {
    return (std::uint32_t(std::uint8_t(a)) << 16) | (std::uint32_t(std::uint8_t(b)) << 8) | std::uint8_t(c);
}

// Runs once per operation, so it compares characters, not strings.
Op op_of(std::string_view s) {
    if (s.empty() || s.size() > 3) return Op::None;
    if (s.size() == 1) {
        switch (s[0]) {
            case 'q':
                return Op::q;
            case 'Q':
                return Op::Q;
            case 'g':
                return Op::g;
            case 'k':
                return Op::k;
            case '\'':
                return Op::Quote;
            case '"':
                return Op::DoubleQuote;
            default:
                return Op::None;
        }
    }
    switch (key(s[0], s[1], s.size() == 3 ? s[2] : 0)) {
        case key('T', 'j'):
            return Op::Tj;
        case key('T', 'J'):
            return Op::TJ;
        case key('T', 'd'):
            return Op::Td;
        case key('T', 'f'):
            return Op::Tf;
        case key('B', 'T'):
            return Op::BT;
        case key('T', 'm'):
            return Op::Tm;
        case key('T', 'D'):
            return Op::TD;
        case key('T', '*'):
            return Op::TStar;
        case key('T', 'c'):
            return Op::Tc;
        case key('T', 'r'):
            return Op::Tr;
        case key('T', 'w'):
            return Op::Tw;
        case key('T', 'z'):
            return Op::Tz;
        case key('T', 'L'):
            return Op::TL;
        case key('T', 's'):
            return Op::Ts;
        case key('c', 'm'):
            return Op::cm;
        case key('r', 'g'):
            return Op::rg;
        case key('s', 'c'):
            return Op::sc;
        case key('c', 's'):
        case key('C', 'S'):
            return Op::cs;
        case key('D', 'o'):
            return Op::Do;
        case key('g', 's'):
            return Op::gs;
        case key('s', 'c', 'n'):
            return Op::sc;
        case key('B', 'M', 'C'):
            return Op::BMC;
        case key('B', 'D', 'C'):
            return Op::BDC;
        case key('E', 'M', 'C'):
            return Op::EMC;
        default:
            return Op::None;
    }
}

std::optional<double> num(const Object& o) { return detail::number(&o); }

Matrix multiply(const Matrix& m, const Matrix& n) {
    // m × n for row vectors [x y 1].
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

std::uint8_t channel(double v) {
    const double c = std::min(1.0, std::max(0.0, std::isnan(v) ? 0.0 : v));
    return static_cast<std::uint8_t>(std::clamp(std::round(c * 255.0), 0.0, 255.0));
}

Color gray(double g) { return {channel(g), channel(g), channel(g), 255}; }
Color rgb(double r, double g, double b) { return {channel(r), channel(g), channel(b), 255}; }
Color cmyk(double c, double m, double y, double k) {
    auto cl = [](double v) { return std::min(1.0, std::max(0.0, std::isnan(v) ? 0.0 : v)); };
    c = cl(c), m = cl(m), y = cl(y), k = cl(k);
    return rgb((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k));
}

std::span<const std::uint8_t> bytes_of(const Object& o) {
    const std::string& b = o.if_string()->bytes;
    return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// Fonts in force: a form's own fonts over those of its caller.
struct FontScope {
    const FontMap* map = nullptr;
    const FontScope* parent = nullptr;
    const FontInfo* find(const std::string& name) const {
        for (const FontScope* s = this; s; s = s->parent) {
            if (!s->map) continue;
            if (auto it = s->map->find(name); it != s->map->end()) return &it->second;
        }
        return nullptr;
    }
};

// Where the last block of a content stream ended, so that the stream's next
// show can carry on in it. Typesetters that place every glyph (or syllable)
// with a show of its own would otherwise cut a word into as many blocks, and
// a reader joining blocks by spaces would read it as that many words.
struct Continuation {
    std::size_t block = 0;  // index into the blocks
    const FontInfo* font = nullptr;
    Matrix ctm{1, 0, 0, 1, 0, 0};
    Matrix text_matrix{1, 0, 0, 1, 0, 0};  // the line's matrix; only its linear part is compared
    double horizontal_scaling = 100.0;
    double end_x = 0, end_y = 0;  // where the last glyph ended, before the CTM
};

// What a form needs each time it is painted, read once per page.
struct Form {
    std::vector<folivane_objkit::content::Operation> ops;
    std::optional<Dictionary> resources;
    FontMap fonts;
    Matrix matrix{1, 0, 0, 1, 0, 0};
    // The stream says /Subtype /Form. A `Do` paints only such a stream; a
    // soft mask's group is drawn as a form whatever it says, as other
    // readers draw it, and may leave the subtype out.
    bool typed = true;
    // The stream's dictionary, for its optional content (/OC); it lives as
    // long as the document.
    const Dictionary* dict = nullptr;
};

class Machine {
public:
    // Positioned characters serve redaction, which must find every glyph a
    // reader can take out of the page: they read soft mask groups too, and
    // optional content that is switched off (a hidden layer still holds its
    // words in the file). Text blocks keep to what the page paints as text,
    // and leave out what the renderer hides.
    Machine(const Document& document, std::uint32_t page, std::vector<TextBlock>* blocks,
            std::vector<PositionedChar>* chars)
        : document_(document),
          page_(page),
          blocks_(blocks),
          chars_(chars),
          mask_groups_(chars != nullptr),
          follows_visibility_(chars == nullptr) {
        if (follows_visibility_) visibility_ = detail::optional_content_of(document);
    }

    void run(std::span<const folivane_objkit::content::Operation> ops, const FontScope& fonts,
             const Dictionary& resources, std::uint32_t depth, const std::optional<std::string>& inherited,
             const Matrix& ctm, const std::optional<Color>& fill) {
        const std::span<const folivane_objkit::content::Operation> one[] = {ops};
        run(one, fonts, resources, depth, inherited, ctm, fill);
    }
    // The same over the pieces of one list, in order.
    void run(std::span<const std::span<const folivane_objkit::content::Operation>> pieces, const FontScope& fonts,
             const Dictionary& resources, std::uint32_t depth, const std::optional<std::string>& inherited,
             const Matrix& ctm, const std::optional<Color>& fill);
    // After the page's content: the text of the normal appearances of the
    // form-field widgets and text boxes (with `every_annotation`, of every
    // annotation's but pop-ups and redaction marks), each placed onto its
    // annotation's rectangle.
    void annotation_text(ObjectId page_id, const FontScope& fonts, const Dictionary& resources, bool every_annotation);
    // Once the page is read: each spacing accent drawn over a letter just
    // before or after it leaves its own place and follows the letter as the
    // combining mark ("Jörg", not "J¨org"; a math accent's block of its own
    // goes), its glyph box moved after the letter's; so does a combining
    // mark a font draws as a glyph of its own, raised over its letter. The
    // page's text view reads such glyphs the same way.
    void join_spacing_accents();

private:
    const Document& document_;
    std::uint32_t page_;
    std::vector<TextBlock>* blocks_;
    std::vector<PositionedChar>* chars_;
    const bool mask_groups_;
    const bool follows_visibility_;
    // The optional-content state of the whole page run: a form's sequences
    // nest in its caller's, as in the renderer.
    detail::OcgState visibility_;
    const std::uint64_t limit_ = detail::page_operator_budget();
    std::uint64_t budget_ = limit_;
    bool spent_ = false;
    absl::flat_hash_map<ObjectId, std::shared_ptr<const Form>> forms_;
    // Each soft mask group once per placement: a page that sets one mask
    // again under the same CTM (one state per painted shape) would list the
    // same glyphs again at the same places.
    absl::flat_hash_set<std::pair<ObjectId, Matrix>> masks_read_;
    // The characters of one code, decoded into the same buffer code after
    // code and show after show: most producers show a glyph or a word at a
    // time, and a buffer of its own each cost an allocation a glyph.
    DecodedPdfString one_;

    // Accents and marks and the letters under them. A glyph of one letter,
    // one accent or one mark is noted with where it stands and where its
    // character went: first into the string being read (`Part`), then the
    // show's text (`Show`), then a block's text in bytes (`Block`); `Lost`
    // where it cannot be told.
    enum class Stage : std::uint8_t { Part, Show, Block, Lost };
    struct GlyphSite {
        // Counts every code shown: the letter and its accent are drawn one
        // straight after the other.
        std::uint64_t serial = 0;
        char32_t ch = 0;
        // The accent's combining mark; 0 for a letter.
        char32_t mark = 0;
        Stage stage = Stage::Part;
        // Into the string's or the show's characters, or the block's bytes.
        std::size_t index = 0;
        std::size_t block = 0;
        // Into the show's boxes, then the block's: the glyph's box (upright
        // text, so from where it starts to where it ends along x, from the
        // baseline up by the size) says where it stands.
        std::size_t box = 0;
    };
    struct AccentJoin {
        GlyphSite letter;
        GlyphSite accent;
    };
    std::uint64_t glyph_serial_ = 0;
    std::optional<GlyphSite> last_glyph_;
    std::vector<AccentJoin> accent_joins_;
    // Joins before this one have both their sites in blocks.
    std::size_t placed_joins_ = 0;
    // A glyph of the one character `ch` at `from` of the string being read,
    // its box the last of `boxes`.
    void note_glyph(char32_t ch, std::size_t from, const std::vector<Box>& boxes);
    // Every site of the string just read moves into the show's text at
    // `offset`.
    void place_string_sites(std::size_t offset);
    // The show's text appended to `block` (number `index`), the sites in it
    // placed there; or, for a show that makes no block, its sites dropped.
    void append_show_text(TextBlock& block, std::size_t index, const DecodedPdfString& decoded, std::size_t box_base);
    void drop_show_sites();

    // A form XObject's content, read once; `untyped` takes a stream without
    // /Subtype as one too.
    const Form* form(ObjectId id, bool untyped = false);
    void soft_mask(const std::string& name, const Dictionary& resources, const FontScope& fonts, std::uint32_t depth,
                   const Matrix& ctm);
    void show(TextState& st, const FontInfo* font, std::span<const Object> elements, bool array,
              const std::vector<MarkedContentEntry>& marked, const std::optional<std::string>& inherited,
              std::optional<Continuation>& continuation);
    bool visible() const { return !follows_visibility_ || visibility_.is_visible(); }
    // Runs a form under its own optional content: not at all when it is
    // hidden, the entry it pushed taken off again afterwards.
    void run_form(const Form& form, const FontScope& fonts, const Dictionary& resources, std::uint32_t depth,
                  const std::optional<std::string>& inherited, const Matrix& ctm, const std::optional<Color>& fill);
};

void Machine::run_form(const Form& form, const FontScope& fonts, const Dictionary& resources, std::uint32_t depth,
                       const std::optional<std::string>& inherited, const Matrix& ctm,
                       const std::optional<Color>& fill) {
    if (!visible()) return;
    const bool pushed = follows_visibility_ && form.dict && detail::begin_xobject(visibility_, document_, *form.dict);
    if (visible()) run(form.ops, fonts, resources, depth, inherited, ctm, fill);
    if (pushed) visibility_.end_marked_content();
}

const Form* Machine::form(ObjectId id, bool untyped) {
    if (auto it = forms_.find(id); it != forms_.end()) return it->second.get();
    std::shared_ptr<Form> f;
    auto obj = document_.get_object(id);
    const Stream* stream = obj ? (*obj)->if_stream() : nullptr;
    const Object* subtype = stream ? stream->dict.find("Subtype") : nullptr;
    // Not kept: a mask may still draw it.
    if (stream && !subtype && !untyped) return nullptr;
    if (stream && (!subtype || (subtype->if_name() && *subtype->if_name() == "Form"))) {
        auto data = document_.decode_stream(*stream, std::nullopt, false);
        const auto& bytes = data ? *data : stream->content;
        if (auto content = Content::decode(bytes)) {
            f = std::make_shared<Form>();
            f->typed = subtype != nullptr;
            f->dict = &stream->dict;
            f->ops = std::move(content->operations);
            f->resources = resolve_dict(document_, stream->dict, "Resources");
            if (f->resources) {
                if (auto fonts = resolve_dict(document_, *f->resources, "Font")) {
                    for (const auto& entry : *fonts) {
                        if (auto info = build_font_info_from_value(document_, entry.value))
                            f->fonts.insert_or_assign(detail::lossy_utf8(entry.key), std::move(*info));
                    }
                }
            }
            if (const Object* m = detail::resolve(document_, stream->dict.find("Matrix")); m && m->if_array()) {
                if (auto mat = extract_matrix(*m->if_array())) f->matrix = *mat;
            }
        }
    }
    forms_.emplace(id, f);
    return f.get();
}

// At a `gs` whose state sets a soft mask with a group: the group's glyphs,
// which no renderer paints as text but whose shape the mask shows through
// what is painted after it (and which other readers extract). The group is
// placed by the CTM at the `gs` and drawn from the initial graphics state;
// like a form it may lean on its caller's fonts and resources.
void Machine::soft_mask(const std::string& name, const Dictionary& resources, const FontScope& fonts,
                        std::uint32_t depth, const Matrix& ctm) {
    const Object* states = detail::resolve(document_, resources.find("ExtGState"));
    const Dictionary* by_name = states ? states->if_dict() : nullptr;
    const Object* state = by_name ? detail::resolve(document_, by_name->find(name)) : nullptr;
    const Dictionary* gs = state ? state->if_dict() : nullptr;
    const Object* mask = gs ? detail::resolve(document_, gs->find("SMask")) : nullptr;
    // A name (/None) ends any mask and draws nothing.
    const Dictionary* mask_dict = mask ? mask->if_dict() : nullptr;
    const Object* group = mask_dict ? mask_dict->find("G") : nullptr;
    if (!group || !group->if_reference()) return;
    if (!masks_read_.emplace(*group->if_reference(), ctm).second) return;
    const Form* f = form(*group->if_reference(), true);
    if (!f) return;
    const FontScope scope{&f->fonts, &fonts};
    run(f->ops, scope, f->resources ? *f->resources : resources, depth + 1, std::nullopt, multiply(f->matrix, ctm),
        Color{0, 0, 0, 255});
}

namespace {

using detail::FLAG_HIDDEN;
using detail::FLAG_NO_VIEW;

// [x0 y0 x1 y1] of four numbers, its corners put in order.
std::optional<Box> rectangle(const Document& document, const Object* value) {
    const Object* v = detail::resolve(document, value);
    const Array* a = v ? v->if_array() : nullptr;
    if (!a || a->size() != 4) return std::nullopt;
    Box b{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = detail::number(detail::resolve(document, &(*a)[i]));
        if (!n || !std::isfinite(*n)) return std::nullopt;
        b[i] = *n;
    }
    return Box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

const std::string* name_entry(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* v = detail::resolve(document, dict.find(key));
    return v ? v->if_name() : nullptr;
}

}  // namespace

// A filled field's value is drawn only by its widget's appearance, never by
// the page's content, and so is a text box (a FreeText annotation: what the
// Add Text tool writes, and how a form without fields is filled in): an
// export that read the content alone would silently drop what the user
// typed. The appearances are read as a viewer shows them (hidden and NoView
// ones skipped, signature fields included, as in the engine's text), each a
// form whose /BBox, mapped by its /Matrix, is fitted onto the annotation's
// /Rect; their blocks follow the page's own.
void Machine::annotation_text(ObjectId page_id, const FontScope& fonts, const Dictionary& resources,
                              bool every_annotation) {
    auto page = document_.get_object(page_id);
    const Dictionary* page_dict = page ? (*page)->if_dict() : nullptr;
    const Object* annots = page_dict ? detail::resolve(document_, page_dict->find("Annots")) : nullptr;
    const Array* list = annots ? annots->if_array() : nullptr;
    if (!list) return;
    for (const Object& entry : *list) {
        if (spent_) return;
        const Object* annot_obj = detail::resolve(document_, &entry);
        const Dictionary* annot = annot_obj ? annot_obj->if_dict() : nullptr;
        if (!annot) continue;
        const std::string* subtype = name_entry(document_, *annot, "Subtype");
        if (!subtype) continue;
        if (every_annotation ? *subtype == "Popup" || *subtype == "Redact"
                             : *subtype != "Widget" && *subtype != "FreeText")
            continue;
        const Object* flags_obj = detail::resolve(document_, annot->find("F"));
        const std::int64_t* flags = flags_obj ? flags_obj->if_integer() : nullptr;
        if (flags && (*flags & (FLAG_HIDDEN | FLAG_NO_VIEW))) continue;
        // An annotation in a layer that is switched off is hidden with it.
        if (follows_visibility_) {
            const bool pushed = detail::begin_xobject(visibility_, document_, *annot);
            const bool shown = visibility_.is_visible();
            if (pushed) visibility_.end_marked_content();
            if (!shown) continue;
        }
        const auto id = detail::normal_appearance(document_, *annot);
        const auto rect = rectangle(document_, annot->find("Rect"));
        if (!id || !rect) continue;
        const Form* f = form(*id, true);
        if (!f) continue;
        // Another annotation's appearance without resources of its own is
        // read by nobody's fonts: redaction's filter reads it with none.
        if (!f->resources && *subtype != "Widget") continue;
        // `normal_appearance` found a stream under this number.
        const auto bbox = rectangle(document_, (*document_.get_object(*id))->if_stream()->dict.find("BBox"));
        if (!bbox) continue;
        const Matrix& m = f->matrix;
        double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
        for (const auto& [x, y] : {std::pair{(*bbox)[0], (*bbox)[1]}, std::pair{(*bbox)[2], (*bbox)[1]},
                                   std::pair{(*bbox)[0], (*bbox)[3]}, std::pair{(*bbox)[2], (*bbox)[3]}}) {
            const double px = x * m[0] + y * m[2] + m[4], py = x * m[1] + y * m[3] + m[5];
            lo_x = std::min(lo_x, px), hi_x = std::max(hi_x, px);
            lo_y = std::min(lo_y, py), hi_y = std::max(hi_y, py);
        }
        const double bw = hi_x - lo_x, bh = hi_y - lo_y;
        if (!(bw > 0 && std::isfinite(bw)) || !(bh > 0 && std::isfinite(bh))) continue;
        const double sx = ((*rect)[2] - (*rect)[0]) / bw, sy = ((*rect)[3] - (*rect)[1]) / bh;
        const Matrix placement{sx, 0, 0, sy, (*rect)[0] - sx * lo_x, (*rect)[1] - sy * lo_y};
        const FontScope scope{&f->fonts, &fonts};
        run_form(*f, scope, f->resources ? *f->resources : resources, 1, std::nullopt, multiply(m, placement),
                 Color{0, 0, 0, 255});
    }
}

// One code of a string: its bytes, its number and its width in text space
// (thousandths of the font size), and whether the width was a guess.
struct Code {
    std::size_t begin;
    std::size_t size;
    std::uint32_t code;
    double width;
    bool estimated;
    bool space;
    // False for the odd last byte of a two-byte string: no code of its own,
    // so no box and no advance (a font without ToUnicode still reads it).
    bool glyph = true;
};

// Whether a simple font has a width for any code: read once per show, not
// once per string of it (a look at all 256 codes).
bool any_width_of(const FontInfo* font) {
    return font && std::any_of(font->widths.begin(), font->widths.end(), [](const auto& w) { return w.has_value(); });
}

template <class F>
void for_each_code(std::span<const std::uint8_t> bytes, const FontInfo* font, bool any_width, F&& f) {
    if (font && font->is_type0 && font->cid_encoding) {
        // Codes by the CMap's code spaces, widths by their CIDs: taken as
        // CIDs themselves, codes read the widths of other glyphs, and the
        // boxes of a line's words ran past them.
        const pdf_font::cmap::CMap& encoding = *font->cid_encoding;
        for (std::size_t i = 0; i < bytes.size();) {
            const auto [length, code] = next_cmap_code(&encoding, bytes.subspan(i));
            double w = 0.5;
            const auto cid = encoding.lookup_cid_code(code, static_cast<std::uint8_t>(length));
            if (auto cw = font->cid_widths.get(cid.value_or(0)))
                w = *cw / 1000.0;
            else if (font->default_width > 0)
                w = font->default_width / 1000.0;
            f(Code{i, length, code, w, false, length == 1 && code == 32});
            i += length;
        }
        return;
    }
    if (font && font->is_type0) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const std::uint32_t code = (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
            double w = 0.5;
            if (auto cw = font->cid_widths.get(code))
                w = *cw / 1000.0;
            else if (font->default_width > 0)
                w = font->default_width / 1000.0;
            f(Code{i, 2, code, w, false, false});
        }
        if (bytes.size() % 2 == 1) f(Code{bytes.size() - 1, 1, bytes.back(), 0.0, false, false, false});
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        double w = 0.5;
        if (any_width && font->widths[b]) w = *font->widths[b] / 1000.0;
        f(Code{i, 1, b, w, !any_width || (font->widths_from_font_data && !font->widths[b]), b == 32});
    }
}

// The text-space x axis through the text matrix and the CTM, of length 1.
std::array<double, 2> positioned_baseline_direction(const TextState& st) {
    const Matrix& t = st.text_matrix;
    const Matrix& c = st.ctm;
    const double x = t[0] * c[0] + t[1] * c[2];
    const double y = t[0] * c[1] + t[1] * c[3];
    const double length = std::hypot(x, y);
    if (!(length > 0) || !std::isfinite(length)) return {1.0, 0.0};
    return {x / length, y / length};
}

// `direction` is positioned_baseline_direction(st), the same for every glyph
// of a show.
void push_pieces(std::vector<PositionedChar>& out, const TextState& st, const FontInfo* font, std::uint32_t page,
                 char32_t c, bool mark, double x0, double advance, const std::array<double, 2>& direction,
                 std::optional<std::uint32_t> code, std::size_t code_length) {
    const bool upright = direction[0] == 1.0 && direction[1] == 0.0;
    auto placed = [&](char32_t ch, double a, double b) {
        const Box box = glyph_box(st, a, b, st.font_size);
        // Corners (a, rise), (b, rise), (a, rise + 1 em) in page space: the
        // origin on the raised baseline and the two edges.
        const auto to_page = [&](double x, double y) -> std::array<double, 2> {
            const Matrix& t = st.text_matrix;
            const Matrix& m = st.ctm;
            const double tx = x * t[0] + y * t[2] + t[4], ty = x * t[1] + y * t[3] + t[5];
            return {tx * m[0] + ty * m[2] + m[4], tx * m[1] + ty * m[3] + m[5]};
        };
        const std::array<std::array<double, 2>, 3> k{to_page(a, st.rise), to_page(b, st.rise),
                                                     to_page(a, st.rise + st.font_size)};
        PositionedChar& placed_char = out.emplace_back();
        placed_char.ch = ch;
        placed_char.page = page;
        placed_char.bbox = box;
        placed_char.direction = direction;
        placed_char.along = upright ? box : glyph_box_along(st, a, b, st.font_size, direction);
        placed_char.frame = {k[0][0],           k[0][1],           k[1][0] - k[0][0],
                             k[1][1] - k[0][1], k[2][0] - k[0][0], k[2][1] - k[0][1]};
        if (font) placed_char.font = font->dictionary;
        placed_char.code = code;
        if (code) placed_char.code_length = static_cast<std::uint8_t>(code_length);
    };
    if (!(c == U'\uE007' && mark) && (c < 0xFB00 || c > 0xFB4F)) {
        placed(c, x0, x0 + advance);
        return;
    }
    std::u32string pieces;
    if (c == U'\uE007' && mark)
        pieces = U"ct";
    else if (auto d = decompose_glyph_to_string(c))
        pieces = std::move(*d);
    else
        pieces.assign(1, c);
    const double n = static_cast<double>(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double a = x0 + advance * static_cast<double>(i) / n;
        const double b = x0 + advance * static_cast<double>(i + 1) / n;
        placed(pieces[i], a, b);
    }
}

// True when a show whose first glyph starts at (x, y) (before the CTM)
// continues the block that `c` describes: the block is still the last one,
// the font, size, colour, ActualText, scaling and matrices are the same, and
// the glyph sits on the block's baseline where its last glyph ended, with no
// gap that could be a word space and no step back of that size either.
bool continues(const std::optional<Continuation>& c, const std::vector<TextBlock>& blocks, const TextState& st,
               const FontInfo* font, const std::optional<std::string>& actual_text, double x, double y) {
    if (!c || c->block + 1 != blocks.size()) return false;
    const TextBlock& last = blocks.back();
    const Matrix& t = st.text_matrix;
    if (c->font != font || last.font_name != st.font_name || last.font_size != st.font_size ||
        last.fill_color != st.fill_color || last.actual_text != actual_text || c->ctm != st.ctm ||
        c->horizontal_scaling != st.horizontal_scaling)
        return false;
    for (int i = 0; i < 4; ++i)
        if (c->text_matrix[i] != t[i]) return false;
    // The step from the block's end to the new glyph in text space: along the
    // line and across it.
    const double det = t[0] * t[3] - t[1] * t[2];
    const double em = std::abs(st.font_size) * st.horizontal_scaling / 100.0;
    if (!(std::abs(det) > 0) || !(em > 0) || !std::isfinite(det) || !std::isfinite(em)) return false;
    const double dx = x - c->end_x, dy = y - c->end_y;
    const double along = (dx * t[3] - dy * t[2]) / det;
    const double across = (dy * t[0] - dx * t[1]) / det;
    return std::abs(across) <= BASELINE_SHIFT * std::abs(st.font_size) && std::abs(along) < JOIN_STEP * em;
}

namespace {

// |size| times the length of the text space's vertical axis (0, 1) mapped
// through the text matrix and the CTM.
double rendered_size(const TextState& st, double size) {
    const Matrix& t = st.text_matrix;
    const Matrix& c = st.ctm;
    const double vx = t[2] * c[0] + t[3] * c[2];
    const double vy = t[2] * c[1] + t[3] * c[3];
    return std::abs(size) * std::hypot(vx, vy);
}

// Upright and axis-aligned: the only placement in which "over a letter" is
// an overlap along x on nearly the same baseline.
bool upright(const Matrix& m) {
    return m[0] > 0 && m[3] > 0 && std::abs(m[1]) <= 1e-6 * m[0] && std::abs(m[2]) <= 1e-6 * m[3];
}

// The mark a glyph of one character puts on a letter it is drawn over: a
// spacing accent's combining mark, or a combining mark itself (a font that
// draws the mark as a glyph of its own, raised over the letter); 0 for
// any other character.
char32_t mark_of(char32_t c) {
    if (const char32_t mark = folivane_support::spacing_accents::combining_mark_of(c)) return mark;
    if (c < 0x300) return 0;
    return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK ? c : 0;
}

// One letter, the only glyph an accent is put on. A ligature is no letter:
// the block holds it as the letters it stands for.
bool single_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c >= 0xFB00 && c <= 0xFB4F) return false;
    return u_isUAlphabetic(static_cast<UChar32>(c)) && mark_of(c) == 0;
}

// Whether a mark's glyph box stands over a letter's. A mark of no advance
// (a combining mark drawn at the pen, its ink reaching back) stands at one
// point: over the letter when that lies past the letter's start and no
// further than its end.
bool sits_over(const Box& mark, const Box& letter) {
    if (mark[2] > mark[0])
        return folivane_support::spacing_accents::accent_covers(mark[0], mark[2], mark[1], mark[3] - mark[1], letter[0],
                                                                letter[2], letter[1], letter[3] - letter[1]);
    const double size = std::max(mark[3] - mark[1], letter[3] - letter[1]);
    return std::abs(mark[1] - letter[1]) <= 0.35 * size && mark[0] > letter[0] && mark[0] <= letter[2];
}

}  // namespace

void Machine::note_glyph(char32_t ch, std::size_t from, const std::vector<Box>& boxes) {
    const char32_t mark = mark_of(ch);
    if (boxes.empty() || (mark == 0 && !single_letter(ch))) {
        last_glyph_.reset();
        return;
    }
    const GlyphSite site{glyph_serial_, ch, mark, Stage::Part, from, 0, boxes.size() - 1};
    // Nearly every glyph is a letter after a letter: nothing to compare.
    // Otherwise an accent over the letter just drawn, or a letter under the
    // accent just drawn: the letter then carries its mark, and takes no
    // other.
    if (last_glyph_ && last_glyph_->serial + 1 == site.serial && (mark != 0) != (last_glyph_->mark != 0)) {
        const Box& here = boxes.back();
        const Box& before = last_glyph_->stage == Stage::Block
                                ? (*blocks_)[last_glyph_->block].char_bounds[last_glyph_->box]
                                : boxes[last_glyph_->box];
        const Box& accent = mark != 0 ? here : before;
        const Box& letter = mark != 0 ? before : here;
        if (sits_over(accent, letter)) {
            accent_joins_.push_back(mark != 0 ? AccentJoin{*last_glyph_, site} : AccentJoin{site, *last_glyph_});
            last_glyph_.reset();
            return;
        }
    }
    last_glyph_ = site;
}

void Machine::place_string_sites(std::size_t offset) {
    const auto place = [&](GlyphSite& site) {
        if (site.stage != Stage::Part) return;
        site.stage = Stage::Show;
        site.index += offset;
    };
    if (last_glyph_) place(*last_glyph_);
    for (std::size_t i = placed_joins_; i < accent_joins_.size(); ++i) {
        place(accent_joins_[i].letter);
        place(accent_joins_[i].accent);
    }
}

void Machine::append_show_text(TextBlock& block, std::size_t index, const DecodedPdfString& decoded,
                               std::size_t box_base) {
    std::size_t done = 0;
    const auto place = [&](GlyphSite& site) {
        if (site.stage != Stage::Show) return;
        if (site.index < done || site.index >= decoded.text.size()) {
            site.stage = Stage::Lost;
            return;
        }
        append_decomposed(block.text, decoded, done, site.index);
        done = site.index;
        site.stage = Stage::Block;
        site.index = block.text.size();
        site.block = index;
        site.box += box_base;
    };
    // The sites in the order of their characters: the joins come in the
    // order their glyphs were drawn, and the last glyph was drawn after them.
    for (std::size_t i = placed_joins_; i < accent_joins_.size(); ++i) {
        AccentJoin& join = accent_joins_[i];
        const bool letter_first = join.letter.index < join.accent.index;
        place(letter_first ? join.letter : join.accent);
        place(letter_first ? join.accent : join.letter);
    }
    if (last_glyph_) place(*last_glyph_);
    if (last_glyph_ && last_glyph_->stage == Stage::Lost) last_glyph_.reset();
    append_decomposed(block.text, decoded, done, decoded.text.size());
    placed_joins_ = accent_joins_.size();
}

void Machine::drop_show_sites() {
    if (last_glyph_ && last_glyph_->stage != Stage::Block) last_glyph_.reset();
    const auto unplaced = [](const AccentJoin& j) {
        return j.letter.stage != Stage::Block || j.accent.stage != Stage::Block;
    };
    accent_joins_.erase(std::remove_if(accent_joins_.begin() + static_cast<std::ptrdiff_t>(placed_joins_),
                                       accent_joins_.end(), unplaced),
                        accent_joins_.end());
    placed_joins_ = accent_joins_.size();
}

void Machine::join_spacing_accents() {
    if (!blocks_ || accent_joins_.empty()) return;
    struct TextEdit {
        std::size_t block;
        std::size_t at;
        std::size_t cut;  // bytes taken out from `at`
        char32_t mark;    // put in at `at`; 0 for none
    };
    struct BoxEdit {
        std::size_t block;
        std::size_t index;
        bool remove;  // the box at `index`; else `box` goes in after it
        Box box;
    };
    std::vector<TextEdit> text_edits;
    std::vector<BoxEdit> box_edits;
    std::vector<TextBlock>& blocks = *blocks_;
    const auto holds = [&](const GlyphSite& site) {
        if (site.stage != Stage::Block || site.block >= blocks.size()) return false;
        const TextBlock& block = blocks[site.block];
        if (site.box >= block.char_bounds.size() || site.index >= block.text.size()) return false;
        std::string_view rest = std::string_view(block.text).substr(site.index);
        return folivane_support::text::next_utf8(rest) == site.ch;
    };
    for (const AccentJoin& join : accent_joins_) {
        if (!holds(join.letter) || !holds(join.accent)) continue;
        std::string accent_text;
        folivane_support::text::append_utf8(accent_text, join.accent.ch);
        std::string letter_text;
        folivane_support::text::append_utf8(letter_text, join.letter.ch);
        text_edits.push_back({join.accent.block, join.accent.index, accent_text.size(), 0});
        text_edits.push_back({join.letter.block, join.letter.index + letter_text.size(), 0, join.accent.mark});
        box_edits.push_back({join.accent.block, join.accent.box, true, {}});
        box_edits.push_back(
            {join.letter.block, join.letter.box, false, blocks[join.accent.block].char_bounds[join.accent.box]});
    }
    accent_joins_.clear();
    placed_joins_ = 0;
    // By block and place; at one place the mark goes in before the bytes
    // after it are cut.
    std::sort(text_edits.begin(), text_edits.end(), [](const TextEdit& a, const TextEdit& b) {
        return std::tuple(a.block, a.at, a.cut) < std::tuple(b.block, b.at, b.cut);
    });
    std::sort(box_edits.begin(), box_edits.end(), [](const BoxEdit& a, const BoxEdit& b) {
        return std::tuple(a.block, a.index, !a.remove) < std::tuple(b.block, b.index, !b.remove);
    });
    std::vector<std::size_t> emptied;
    for (std::size_t i = 0; i < text_edits.size();) {
        TextBlock& block = blocks[text_edits[i].block];
        std::string text;
        text.reserve(block.text.size() + 4);
        std::size_t pos = 0;
        bool cut = false;
        for (const std::size_t number = text_edits[i].block; i < text_edits.size() && text_edits[i].block == number;
             ++i) {
            const TextEdit& e = text_edits[i];
            if (e.at < pos) continue;
            text.append(block.text, pos, e.at - pos);
            pos = e.at + e.cut;
            cut = cut || e.cut > 0;
            if (e.mark != 0) folivane_support::text::append_utf8(text, e.mark);
        }
        if (pos < block.text.size()) text.append(block.text, pos);
        block.text = std::move(text);
        if (cut && block.text.empty()) emptied.push_back(text_edits[i - 1].block);
    }
    for (std::size_t i = 0; i < box_edits.size();) {
        const std::size_t number = box_edits[i].block;
        TextBlock& block = blocks[number];
        std::vector<Box> boxes;
        boxes.reserve(block.char_bounds.size() + 1);
        for (std::size_t j = 0; j < block.char_bounds.size(); ++j) {
            std::size_t end = i;
            bool removed = false;
            for (; end < box_edits.size() && box_edits[end].block == number && box_edits[end].index == j; ++end)
                removed = removed || box_edits[end].remove;
            if (!removed) boxes.push_back(block.char_bounds[j]);
            for (; i < end; ++i)
                if (!box_edits[i].remove) boxes.push_back(box_edits[i].box);
        }
        while (i < box_edits.size() && box_edits[i].block == number) ++i;
        block.char_bounds = std::move(boxes);
    }
    // A block that held only accents (a math accent is drawn in a font of
    // its own) has nothing left to read.
    // They go in one pass: the list holds the earlier pages' blocks too.
    if (emptied.empty()) return;
    std::sort(emptied.begin(), emptied.end());
    std::size_t kept = emptied.front();
    for (std::size_t i = emptied.front(), k = 0; i < blocks.size(); ++i) {
        if (k < emptied.size() && emptied[k] == i) {
            ++k;
            continue;
        }
        if (kept != i) blocks[kept] = std::move(blocks[i]);
        ++kept;
    }
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(kept), blocks.end());
}

void Machine::show(TextState& st, const FontInfo* font, std::span<const Object> elements, bool array,
                   const std::vector<MarkedContentEntry>& marked, const std::optional<std::string>& inherited,
                   std::optional<Continuation>& continuation) {
    const double tfs = st.font_size;
    const double h = st.horizontal_scaling / 100.0;
    const double tc = st.char_spacing;
    const double tw = st.word_spacing;
    double x = 0;  // pen in unscaled text space along the line
    bool estimated = !font;
    DecodedPdfString decoded;
    std::vector<Box> boxes;
    // TeX and other typesetters set a whole line as one TJ array and make
    // each word gap a pen offset instead of a space character. Reading
    // offsets as pure pen moves would run every word of such a line into
    // the next, so an offset that opens a word-sized gap stands for one
    // space between the texts around it. Kerning stays far below that.
    bool gap = false;
    // Where the first glyph with text starts and the last one ends, along
    // the line: offsets before and after them are no part of the words.
    double first_x = std::numeric_limits<double>::quiet_NaN();
    double last_x = 0;
    // The character and word spacing the last glyph added after itself: the
    // pen moves on by it, but no letter stands there, so the block's box
    // ends before it (as pdftotext's word box does).
    double trailing_spacing = 0;
    // The show changes neither matrix, so every glyph has the same baseline
    // direction.
    const std::array<double, 2> direction =
        chars_ ? positioned_baseline_direction(st) : std::array<double, 2>{1.0, 0.0};
    const bool any_width = font && !font->is_type0 && any_width_of(font);
    // Accents are put on letters only where "over" is plain: upright level
    // text that the page shows, and not inside a replacement text.
    const bool accents = blocks_ && visible() && h > 0 && tfs > 0 && upright(multiply(st.text_matrix, st.ctm)) &&
                         !inherited && std::none_of(marked.begin(), marked.end(), [](const MarkedContentEntry& e) {
                             return e.actual_text.has_value();
                         });
    DecodedPdfString& one = one_;
    for (const Object& el : elements) {
        if (el.if_string()) {
            const auto bytes = bytes_of(el);
            DecodedPdfString part;
            const double start = x;
            for_each_code(bytes, font, any_width, [&](const Code& c) {
                const double glyph = c.width * tfs * h;
                const double advance = c.glyph ? (c.width * tfs + tc + (c.space ? tw : 0.0)) * h : 0.0;
                if (c.estimated) estimated = true;
                if (c.glyph) trailing_spacing = (tc + (c.space ? tw : 0.0)) * h;
                if (blocks_ && c.glyph) boxes.push_back(glyph_box(st, x, x + advance, tfs));
                if (chars_) {
                    one.text.clear();
                    one.marks.clear();
                    decode_code(bytes.subspan(c.begin, c.size), c.code, font, one);
                    const double share = one.text.empty() ? 0.0 : glyph / static_cast<double>(one.text.size());
                    const std::size_t before = chars_->size();
                    for (std::size_t i = 0; i < one.text.size(); ++i)
                        push_pieces(*chars_, st, font, page_, one.text[i], one.marks[i], x + share * i, share,
                                    direction, c.code, c.size);
                    if (c.estimated)
                        for (std::size_t k = before; k < chars_->size(); ++k) (*chars_)[k].width_estimated = true;
                }
                if (blocks_) {
                    const std::size_t from = part.text.size();
                    decode_code(bytes.subspan(c.begin, c.size), c.code, font, part);
                    ++glyph_serial_;
                    if (!accents || !c.glyph || part.text.size() != from + 1) {
                        last_glyph_.reset();
                    } else if (const char32_t ch = part.text[from]; ch < 0x80 && (ch | 0x20) >= 'a' &&
                                                                    (ch | 0x20) <= 'z' &&
                                                                    (!last_glyph_ || last_glyph_->mark == 0)) {
                        // Nearly every glyph: an ASCII letter after anything
                        // but an accent, noted without a look at the one before.
                        last_glyph_ = GlyphSite{glyph_serial_, ch, 0, Stage::Part, from, 0, boxes.size() - 1};
                    } else {
                        note_glyph(ch, from, boxes);
                    }
                }
                x += advance;
            });
            if (blocks_) {
                if (gap && !part.text.empty() && !decoded.text.empty() &&
                    !folivane_support::text::is_white_space(decoded.text.back()) &&
                    !folivane_support::text::is_white_space(part.text.front()))
                    decoded.push_char(U' ');
                if (!part.text.empty()) {
                    gap = false;
                    if (std::isnan(first_x)) first_x = start;
                    last_x = x;
                }
                place_string_sites(decoded.text.size());
                decoded.extend(std::move(part));
            }
        } else if (array) {
            if (auto n = num(el)) {
                x += -*n / 1000.0 * tfs * h;
                if (-*n >= WORD_GAP_THOUSANDTHS) gap = true;
            }
        }
    }
    // Hidden text makes no block but moves the pen as drawn text would.
    if (blocks_ && !decoded.text.empty() && visible()) {
        const Matrix& t = st.text_matrix;
        if (std::isnan(first_x)) first_x = 0;
        auto actual_text = current_actual_text(marked, inherited);
        const Box bbox = glyph_box(st, 0, x - trailing_spacing, tfs);
        // Where the glyphs stand, risen: a mark raised by Ts starts a block
        // of its own as one set on a moved baseline does.
        const double rx = st.rise * t[2], ry = st.rise * t[3];
        if (continues(continuation, *blocks_, st, font, actual_text, t[4] + first_x * t[0] + rx,
                      t[5] + first_x * t[1] + ry)) {
            TextBlock& block = blocks_->back();
            append_show_text(block, blocks_->size() - 1, decoded, block.char_bounds.size());
            block.char_bounds.insert(block.char_bounds.end(), boxes.begin(), boxes.end());
            block.bbox = {std::min(block.bbox[0], bbox[0]), std::min(block.bbox[1], bbox[1]),
                          std::max(block.bbox[2], bbox[2]), std::max(block.bbox[3], bbox[3])};
            block.widths_estimated = block.widths_estimated || estimated;
        } else {
            TextBlock block;
            append_show_text(block, blocks_->size(), decoded, 0);
            block.font_name = st.font_name;
            block.char_bounds = std::move(boxes);
            block.actual_text = std::move(actual_text);
            if (font) {
                block.base_font = font->base_font;
                block.bold = font->bold;
                block.italic = font->italic;
            }
            block.bbox = bbox;
            block.font_size = tfs;
            block.rendered_size = rendered_size(st, tfs);
            block.page = page_;
            block.fill_color = st.fill_color;
            block.widths_estimated = estimated;
            block.invisible = st.render_mode == 3 || st.render_mode == 7;
            blocks_->push_back(std::move(block));
        }
        continuation =
            Continuation{blocks_->size() - 1,      font, st.ctm, t, st.horizontal_scaling, t[4] + last_x * t[0] + rx,
                         t[5] + last_x * t[1] + ry};
    } else if (blocks_) {
        drop_show_sites();
    }
    st.text_matrix[4] += x * st.text_matrix[0];
    st.text_matrix[5] += x * st.text_matrix[1];
}

void Machine::run(std::span<const std::span<const folivane_objkit::content::Operation>> pieces, const FontScope& fonts,
                  const Dictionary& resources, std::uint32_t depth, const std::optional<std::string>& inherited,
                  const Matrix& ctm, const std::optional<Color>& fill) {
    TextState st;
    st.ctm = ctm;
    st.fill_color = fill;
    std::vector<MarkedContentEntry> marked;
    // The sequences this stream leaves open end with it, however the run
    // ends: the caller's content is judged as before the stream.
    struct CloseOpen {
        Machine& machine;
        const std::vector<MarkedContentEntry>& open;
        ~CloseOpen() {
            if (!machine.follows_visibility_) return;
            for (std::size_t i = 0; i < open.size(); ++i) machine.visibility_.end_marked_content();
        }
    } close_open{*this, marked};
    std::optional<Continuation> continuation;
    // The scope's maps do not change during the run, and a page names the
    // same font for many shows in a row: the last lookup is kept.
    std::string found_name;
    const FontInfo* found_font = nullptr;
    bool found = false;
    auto font_of = [&](const std::string& name) {
        if (!found || name != found_name) {
            found_font = fonts.find(name);
            found_name = name;
            found = true;
        }
        return found_font;
    };
    for (const auto ops : pieces)
        for (const auto& operation : ops) {
            if (budget_ == 0) {
                // Said once: the callers up the form chain stop here too.
                if (!spent_)
                    folivane_support::log::warn(TARGET, "page {}: operator budget of {} spent; the rest is left out",
                                                page_, limit_);
                spent_ = true;
                return;
            }
            --budget_;
            const auto& o = operation.operands;
            switch (op_of(operation.operator_)) {
                case Op::None:
                    break;
                case Op::BT:
                    st.text_matrix = st.line_matrix = Matrix{1, 0, 0, 1, 0, 0};
                    break;
                case Op::Tf:
                    if (o.size() >= 2) {
                        if (const std::string* name = o[0].if_name()) st.font_name = detail::lossy_utf8(*name);
                        if (auto v = num(o[1])) st.font_size = *v;
                    }
                    break;
                case Op::Tc:
                case Op::Tw:
                case Op::Tz:
                case Op::TL:
                case Op::Ts:
                    if (!o.empty()) {
                        if (auto v = num(o[0])) {
                            const Op k = op_of(operation.operator_);
                            (k == Op::Tc   ? st.char_spacing
                             : k == Op::Tw ? st.word_spacing
                             : k == Op::Tz ? st.horizontal_scaling
                             : k == Op::TL ? st.leading
                                           : st.rise) = *v;
                        }
                    }
                    break;
                case Op::Tr:
                    if (!o.empty()) {
                        if (auto v = num(o[0]); v && *v >= 0 && *v <= 7) st.render_mode = static_cast<int>(*v);
                    }
                    break;
                case Op::Td:
                case Op::TD:
                    if (o.size() >= 2) {
                        const double tx = num(o[0]).value_or(0.0);
                        const double ty = num(o[1]).value_or(0.0);
                        if (op_of(operation.operator_) == Op::TD) st.leading = -ty;
                        Matrix& l = st.line_matrix;
                        l[4] += tx * l[0] + ty * l[2];
                        l[5] += tx * l[1] + ty * l[3];
                        st.text_matrix = l;
                    }
                    break;
                case Op::Tm:
                    if (auto m = extract_matrix(o)) st.text_matrix = st.line_matrix = *m;
                    break;
                case Op::TStar:
                case Op::Quote:
                case Op::DoubleQuote: {
                    const Op k = op_of(operation.operator_);
                    std::span<const Object> rest(o);
                    if (k == Op::DoubleQuote) {
                        if (o.size() < 3) break;
                        if (auto v = num(o[0])) st.word_spacing = *v;
                        if (auto v = num(o[1])) st.char_spacing = *v;
                        rest = rest.subspan(2);
                    }
                    Matrix& l = st.line_matrix;
                    l[4] -= st.leading * l[2];
                    l[5] -= st.leading * l[3];
                    st.text_matrix = l;
                    if (k == Op::TStar) break;
                    for (const Object& x : rest) {
                        if (x.if_string()) {
                            show(st, font_of(st.font_name), std::span(&x, 1), false, marked, inherited, continuation);
                            break;
                        }
                    }
                    break;
                }
                case Op::Tj:
                    for (const Object& x : o) {
                        if (x.if_string()) {
                            show(st, font_of(st.font_name), std::span(&x, 1), false, marked, inherited, continuation);
                            break;
                        }
                    }
                    break;
                case Op::TJ:
                    if (!o.empty() && o[0].if_array())
                        show(st, font_of(st.font_name), *o[0].if_array(), true, marked, inherited, continuation);
                    break;
                case Op::cm:
                    if (auto m = extract_matrix(o)) st.ctm = multiply(*m, st.ctm);
                    break;
                case Op::q:
                    st.saved_states.push_back(GraphicsState{st.ctm, st.fill_color, st.font_name, st.font_size,
                                                            st.char_spacing, st.word_spacing, st.horizontal_scaling,
                                                            st.leading, st.rise, st.render_mode});
                    break;
                case Op::Q:
                    if (!st.saved_states.empty()) {
                        GraphicsState& saved = st.saved_states.back();
                        st.ctm = saved.ctm;
                        st.fill_color = saved.fill_color;
                        st.font_name = std::move(saved.font_name);
                        st.font_size = saved.font_size;
                        st.char_spacing = saved.char_spacing;
                        st.word_spacing = saved.word_spacing;
                        st.horizontal_scaling = saved.horizontal_scaling;
                        st.leading = saved.leading;
                        st.rise = saved.rise;
                        st.render_mode = saved.render_mode;
                        st.saved_states.pop_back();
                    }
                    break;
                case Op::g:
                    if (!o.empty())
                        if (auto v = num(o[0])) st.fill_color = gray(*v);
                    break;
                case Op::rg:
                    if (o.size() >= 3) {
                        auto r = num(o[0]), g = num(o[1]), b = num(o[2]);
                        if (r && g && b) st.fill_color = rgb(*r, *g, *b);
                    }
                    break;
                case Op::k:
                    if (o.size() >= 4) {
                        auto c = num(o[0]), m = num(o[1]), y = num(o[2]), kk = num(o[3]);
                        if (c && m && y && kk) st.fill_color = cmyk(*c, *m, *y, *kk);
                    }
                    break;
                case Op::sc: {
                    std::vector<double> v;
                    for (const Object& x : o) {
                        if (auto n = num(x))
                            v.push_back(*n);
                        else {
                            v.clear();
                            break;
                        }
                    }
                    if (v.size() == o.size() && v.size() == 1)
                        st.fill_color = gray(v[0]);
                    else if (v.size() == o.size() && v.size() == 3)
                        st.fill_color = rgb(v[0], v[1], v[2]);
                    else if (v.size() == o.size() && v.size() == 4)
                        st.fill_color = cmyk(v[0], v[1], v[2], v[3]);
                    else
                        st.fill_color.reset();
                    break;
                }
                case Op::cs:
                    st.fill_color.reset();
                    break;
                case Op::BMC:
                    marked.push_back({});
                    if (follows_visibility_) visibility_.begin_marked_content();
                    break;
                case Op::BDC: {
                    MarkedContentEntry entry;
                    std::optional<Dictionary> props;
                    if (o.size() >= 2) {
                        if (const std::string* name = o[1].if_name()) {
                            if (auto all = resolve_dict(document_, resources, "Properties"))
                                props = resolve_dict(document_, *all, *name);
                        } else if (const Dictionary* d = o[1].if_dict()) {
                            props = *d;
                        } else if (const ObjectId* id = o[1].if_reference()) {
                            if (auto it = document_.objects.find(*id); it != document_.objects.end())
                                if (const Dictionary* d = it->second.if_dict()) props = *d;
                        }
                    }
                    if (props) {
                        if (const Object* at = props->find("ActualText"); at && at->if_string())
                            entry.actual_text = decode_pdf_text_string(bytes_of(*at));
                    }
                    marked.push_back(std::move(entry));
                    if (follows_visibility_) detail::begin_marked_content(visibility_, document_, resources, o);
                    break;
                }
                case Op::EMC:
                    // An EMC of this stream never closes a sequence of its
                    // caller, which could reveal a hidden layer's text.
                    if (!marked.empty()) {
                        marked.pop_back();
                        if (follows_visibility_) visibility_.end_marked_content();
                    }
                    break;
                case Op::Do: {
                    if (depth > MAX_DO_DEPTH || o.empty() || !o[0].if_name()) break;
                    const std::optional<std::string> inner_text = current_actual_text(marked, inherited);
                    const Object* xobjects = detail::resolve(document_, resources.find("XObject"));
                    const Dictionary* xd = xobjects ? xobjects->if_dict() : nullptr;
                    if (!xd) break;
                    const Object* entry = xd->find(*o[0].if_name());
                    if (!entry || !entry->if_reference()) break;
                    const Form* f = form(*entry->if_reference());
                    if (!f || !f->typed) break;
                    const FontScope scope{&f->fonts, &fonts};
                    run_form(*f, scope, f->resources ? *f->resources : resources, depth + 1, inner_text,
                             multiply(f->matrix, st.ctm), st.fill_color);
                    if (spent_) return;
                    break;
                }
                case Op::gs:
                    if (!mask_groups_ || depth > MAX_DO_DEPTH || o.empty() || !o[0].if_name()) break;
                    soft_mask(*o[0].if_name(), resources, fonts, depth, st.ctm);
                    if (spent_) return;
                    break;
            }
        }
}

std::optional<std::vector<folivane_objkit::content::Operation>> page_operations(const Document& document,
                                                                                ObjectId page_id) {
    const auto bytes = document.get_page_content(page_id);
    auto content = Content::decode(bytes);
    if (!content) return std::nullopt;
    return std::move(content->operations);
}

void run_operations(const Document& document, ObjectId page_id, std::uint32_t page_number,
                    std::span<const std::span<const Operation>> pieces, std::vector<TextBlock>* blocks,
                    std::vector<PositionedChar>* chars) {
    const FontMap fonts = build_font_map(document, page_id);
    const Dictionary resources = get_page_resources(document, page_id).value_or(Dictionary());
    Machine machine(document, page_number, blocks, chars);
    machine.run(pieces, FontScope{&fonts, nullptr}, resources, 0, std::nullopt, Matrix{1, 0, 0, 1, 0, 0},
                Color{0, 0, 0, 255});
    // Redaction reads what every annotation draws, as the viewer's own
    // search does (a filled field's value, a comment's text): a search that
    // left them out found nothing where the viewer found the words. Text
    // blocks (the exports) read the page's text only: the widgets and text
    // boxes, not the icons, stamps and shapes of comments.
    machine.annotation_text(page_id, FontScope{&fonts, nullptr}, resources, chars != nullptr);
    machine.join_spacing_accents();
}

void run_operations(const Document& document, ObjectId page_id, std::uint32_t page_number,
                    std::span<const Operation> ops, std::vector<TextBlock>* blocks,
                    std::vector<PositionedChar>* chars) {
    const std::span<const Operation> one[] = {ops};
    run_operations(document, page_id, page_number, one, blocks, chars);
}

void run_page(const Document& document, ObjectId page_id, std::uint32_t page_number, std::vector<TextBlock>* blocks,
              std::vector<PositionedChar>* chars) {
    auto ops = page_operations(document, page_id);
    if (!ops) return;
    run_operations(document, page_id, page_number, *ops, blocks, chars);
}

}  // namespace

std::optional<Matrix> extract_matrix(std::span<const Object> operands) {
    if (operands.size() < 6) return std::nullopt;
    Matrix m{};
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = num(operands[i]);
        if (!v) return std::nullopt;
        m[i] = *v;
    }
    return m;
}

std::optional<std::string> current_actual_text(const std::vector<MarkedContentEntry>& stack,
                                               const std::optional<std::string>& inherited) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->actual_text) return it->actual_text;
    return inherited;
}

namespace {

// The corners of the text-space rectangle [x0, x1] x [rise, rise + height]
// in page space, through the text matrix and then the CTM.
std::array<std::array<double, 2>, 4> glyph_corners(const TextState& state, double x0, double x1, double height) {
    const Matrix& t = state.text_matrix;
    const Matrix& c = state.ctm;
    const double y0 = state.rise, y1 = state.rise + height;
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    std::array<std::array<double, 2>, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& p = corners[i];
        const double tx = p[0] * t[0] + p[1] * t[2] + t[4];
        const double ty = p[0] * t[1] + p[1] * t[3] + t[5];
        out[i] = {tx * c[0] + ty * c[2] + c[4], tx * c[1] + ty * c[3] + c[5]};
    }
    return out;
}

// The bounds of points, each seen in the frame whose x axis is `d` (NaN
// coordinates skipped).
Box bounds_along(const std::array<std::array<double, 2>, 4>& points, const std::array<double, 2>& d) {
    double lo_u = std::numeric_limits<double>::infinity(), lo_v = lo_u;
    double hi_u = -lo_u, hi_v = -lo_u;
    // Upright, the coordinates are taken as they are: an infinite one times
    // zero would make the other NaN.
    const bool upright = d[0] == 1.0 && d[1] == 0.0;
    for (const auto& [px, py] : points) {
        const double u = upright ? px : px * d[0] + py * d[1];
        const double v = upright ? py : py * d[0] - px * d[1];
        if (!std::isnan(u)) lo_u = std::min(lo_u, u), hi_u = std::max(hi_u, u);
        if (!std::isnan(v)) lo_v = std::min(lo_v, v), hi_v = std::max(hi_v, v);
    }
    return {lo_u, lo_v, hi_u, hi_v};
}

}  // namespace

Box glyph_box(const TextState& state, double x0, double x1, double height) {
    return bounds_along(glyph_corners(state, x0, x1, height), {1.0, 0.0});
}

Box glyph_box_along(const TextState& state, double x0, double x1, double height,
                    const std::array<double, 2>& direction) {
    return bounds_along(glyph_corners(state, x0, x1, height), direction);
}

std::vector<TextBlock> extract_blocks_from_page_id(const Document& document, ObjectId page_id,
                                                   std::uint32_t page_number) {
    std::vector<TextBlock> blocks;
    run_page(document, page_id, page_number, &blocks, nullptr);
    return blocks;
}

namespace {

// A box entry of the page or of the nearest node above it that has one.
std::optional<Box> inherited_box(const Document& document, ObjectId page_id, std::string_view key) {
    auto page = document.get_object(page_id);
    if (!page) return std::nullopt;
    const Dictionary* node = (*page)->if_dict();
    // As many steps up as a page tree of sound depth takes; a loop of
    // /Parent references ends there.
    constexpr int MAX_PAGE_ANCESTORS = 20;
    for (int i = 0; node && i <= MAX_PAGE_ANCESTORS; ++i) {
        if (const Object* value = detail::resolve(document, node->find(key))) {
            const Array* a = value->if_array();
            if (!a || a->size() != 4) return std::nullopt;
            Box b{};
            for (std::size_t k = 0; k < 4; ++k) {
                const auto v = detail::number(detail::resolve(document, &(*a)[k]));
                if (!v || !std::isfinite(*v)) return std::nullopt;
                b[k] = *v;
            }
            return Box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
        }
        const Object* parent = node->find("Parent");
        if (!parent || !parent->is_reference()) return std::nullopt;
        const Object* up = detail::resolve(document, parent);
        node = up ? up->if_dict() : nullptr;
    }
    return std::nullopt;
}

}  // namespace

Box visible_page_box(const Document& document, ObjectId page_id) {
    auto media = inherited_box(document, page_id, "MediaBox");
    if (!media || !(media->at(2) > media->at(0)) || !(media->at(3) > media->at(1))) media = Box{0, 0, 612, 792};
    const auto crop = inherited_box(document, page_id, "CropBox");
    if (!crop) return *media;
    const Box shown{std::max(crop->at(0), media->at(0)), std::max(crop->at(1), media->at(1)),
                    std::min(crop->at(2), media->at(2)), std::min(crop->at(3), media->at(3))};
    if (!(shown[2] > shown[0]) || !(shown[3] > shown[1])) return *media;
    return shown;
}

std::vector<TextBlock> extract_visible_blocks_from_page_id(const Document& document, ObjectId page_id,
                                                           std::uint32_t page_number) {
    std::vector<TextBlock> blocks = extract_blocks_from_page_id(document, page_id, page_number);
    const Box box = visible_page_box(document, page_id);
    const auto within = [&](const TextBlock& b) {
        return box[0] <= b.bbox[0] && b.bbox[2] <= box[2] && box[1] <= b.bbox[1] && b.bbox[3] <= box[3];
    };
    // Nearly every block lies within the page: nothing is copied then.
    if (std::all_of(blocks.begin(), blocks.end(), within)) return blocks;
    std::vector<TextBlock> out;
    out.reserve(blocks.size());
    for (TextBlock& b : blocks) {
        if (within(b)) {
            out.push_back(std::move(b));
            continue;
        }
        for (TextBlock& piece : visible_parts(b, box)) out.push_back(std::move(piece));
    }
    return out;
}

std::vector<TextBlock> extract_text(const Document& document) {
    std::vector<TextBlock> blocks;
    for (const auto& [number, id] : document.get_pages()) run_page(document, id, number, &blocks, nullptr);
    return blocks;
}

namespace {

// The page's object for a 1-based page number, or the out-of-range error.
std::expected<ObjectId, ExtractError> page_object(const Document& document, std::uint32_t page_number) {
    const auto pages = document.get_pages();
    const auto count = static_cast<std::uint32_t>(pages.size());
    const auto it = pages.find(page_number);
    if (page_number == 0 || page_number > count || it == pages.end())
        return std::unexpected(ExtractError::page_out_of_range(page_number, count));
    return it->second;
}

}  // namespace

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(const Document& document,
                                                                                  std::uint32_t page_number) {
    auto page = page_object(document, page_number);
    if (!page) return std::unexpected(page.error());
    std::vector<PositionedChar> chars;
    run_page(document, *page, page_number, nullptr, &chars);
    return chars;
}

std::vector<PositionedChar> extract_positioned_chars_of_page(const Document& document, ObjectId page_id,
                                                             std::uint32_t page_number) {
    std::vector<PositionedChar> chars;
    run_page(document, page_id, page_number, nullptr, &chars);
    return chars;
}

std::vector<PositionedChar> extract_positioned_chars_of_page(const Document& document, ObjectId page_id,
                                                             std::uint32_t page_number,
                                                             std::span<const std::span<const Operation>> pieces) {
    std::vector<PositionedChar> chars;
    run_operations(document, page_id, page_number, pieces, nullptr, &chars);
    return chars;
}

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, std::span<const Operation> operations) {
    auto page = page_object(document, page_number);
    if (!page) return std::unexpected(page.error());
    std::vector<PositionedChar> chars;
    run_operations(document, *page, page_number, operations, nullptr, &chars);
    return chars;
}

}  // namespace folivane_extract::text
