// The one font type text showing sees, whatever kind of font dictionary it
// came from, the glyphs it hands to devices, and the questions put to the
// font resolver for programs a document does not embed.
//
// A loaded font of any kind implements `FontKind`; `Font` is a cheap handle on
// one (copies share it) with the key of its dictionary. Fonts belong to the
// thread that interprets the page.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "pdf_font/cmap.hpp"
#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_interpret/font/outline.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_interpret::context {
class Context;
}

namespace pdf_interpret::font {

namespace standard_font {
enum class StandardFont : std::uint8_t;
}

using geometry::Affine;
using geometry::BezPath;
using geometry::Point;

enum class FontType : std::uint8_t { Type1, TrueType, Type0, Type3 };

// One character code read from a string and the number of bytes it took.
struct CodeRead {
    std::uint32_t code = 0;
    std::uint32_t length = 1;
    friend bool operator==(const CodeRead&, const CodeRead&) = default;
};

// The advance of a code in thousandths of a text space unit: w0 along x for
// horizontal writing, w1 along y for vertical writing.
struct Advance {
    float w0 = 0;
    float w1 = 0;
};

// What a glyph's text is to combining-mark placement: one combining mark,
// blank (none, or only white space), or anything else. Known where the
// font keeps the code's text, so the glyph loop does not inspect the text
// again for every glyph; unknown for a text set from elsewhere.
enum class TextClass : std::uint8_t { Unknown, Mark, Blank, Other };

// The class of a text, read from the text itself.
TextClass text_class_of(const std::optional<std::string>& text);

// The texts of codes below 65,536 as a font first read them. Fonts are shared
// by the threads drawing a document's pages, so pages of slots are made on
// first use and filled with compare-exchange; a text once installed never
// changes and lives as long as the font.
class UnicodeMemo {
public:
    using Text = std::optional<std::string>;
    // A kept text and its class.
    struct Known {
        Text text;
        TextClass text_class = TextClass::Unknown;
    };

    UnicodeMemo() = default;
    // A copy starts empty: the texts belong to the font that read them.
    UnicodeMemo(const UnicodeMemo&) {}
    UnicodeMemo& operator=(const UnicodeMemo&) { return *this; }
    ~UnicodeMemo();

    static constexpr std::uint32_t LIMIT = 0x10000;
    // The remembered text of a code below LIMIT.
    const Known* find(std::uint32_t code) const;
    // Keeps `text` (with its class) for a code below LIMIT unless another
    // thread was first; the text kept either way.
    const Known& remember(std::uint32_t code, Text text) const;

private:
    static constexpr std::size_t PAGE_SIZE = 256;
    struct Page {
        std::array<std::atomic<const Known*>, PAGE_SIZE> slots{};
    };
    mutable std::array<std::atomic<Page*>, LIMIT / PAGE_SIZE> pages_{};
};

// A code's glyph id and advance together, as the glyph loop wants them.
struct GlyphAndAdvance {
    std::uint32_t glyph_id = 0;
    Advance advance;
};

// The glyph ids and advances of codes below 65,536 as a font first gave
// them: both depend on the code alone, and text showing asks for both at
// every glyph, through two virtual calls that each find the code again.
// Shared by threads like UnicodeMemo: pages of slots made on first use,
// each slot one atomic word holding a glyph id below 2^30 and an advance
// with no more than one non-zero part (the others are asked for each time).
class GlyphMemo {
public:
    GlyphMemo() = default;
    // A copy starts empty: the facts belong to the font that found them.
    GlyphMemo(const GlyphMemo&) {}
    GlyphMemo& operator=(const GlyphMemo&) { return *this; }
    ~GlyphMemo();

    static constexpr std::uint32_t LIMIT = 0x10000;
    // The kept facts of a code below LIMIT, packed; 0 while none are kept.
    std::uint64_t find(std::uint32_t code) const {
        const Page* page = pages_[code / PAGE_SIZE].load(std::memory_order_acquire);
        return page ? page->slots[code % PAGE_SIZE].load(std::memory_order_relaxed) : 0;
    }
    static GlyphAndAdvance unpack(std::uint64_t word) {
        const auto part = std::bit_cast<float>(static_cast<std::uint32_t>(word));
        const auto glyph_id = static_cast<std::uint32_t>(word >> 32) & GLYPH_MASK;
        if (word & VERTICAL) return {glyph_id, {0, part}};
        return {glyph_id, {part, 0}};
    }
    // Keeps the facts of a code below LIMIT where they fit in a slot.
    void remember(std::uint32_t code, const GlyphAndAdvance& facts) const;

private:
    static constexpr std::uint64_t KEPT = std::uint64_t{1} << 63;
    static constexpr std::uint64_t VERTICAL = std::uint64_t{1} << 62;
    static constexpr std::uint32_t GLYPH_MASK = (std::uint32_t{1} << 30) - 1;
    static constexpr std::size_t PAGE_SIZE = 256;
    struct Page {
        std::array<std::atomic<std::uint64_t>, PAGE_SIZE> slots{};
    };
    mutable std::array<std::atomic<Page*>, LIMIT / PAGE_SIZE> pages_{};
};

// What text showing needs of a loaded font. Simple fonts keep the defaults
// for code reading, displacement and writing mode.
class FontKind {
public:
    virtual ~FontKind() = default;

    virtual FontType font_type() const = 0;
    // The next code at `position` (below the string length). Simple fonts read one byte.
    virtual CodeRead read_code(std::span<const std::uint8_t> bytes, std::size_t position) const {
        return CodeRead{bytes[position], 1};
    }
    // The glyph id of a code; every code has one.
    virtual std::uint32_t map_code(std::uint32_t code) const = 0;
    // Where the glyph origin lies from the pen position, in thousandths
    // (vertical writing only).
    virtual Point origin_displacement(std::uint32_t code) const {
        (void)code;
        return {};
    }
    virtual bool is_vertical() const { return false; }
    virtual Advance code_advance(std::uint32_t code) const = 0;
    // map_code and code_advance of one code, kept after the first ask.
    GlyphAndAdvance glyph_and_advance(std::uint32_t code) const {
        if (code < GlyphMemo::LIMIT) {
            if (const std::uint64_t word = glyph_memo_.find(code)) return GlyphMemo::unpack(word);
        }
        return first_glyph_and_advance(code);
    }
    // The glyph's outline in glyph space (thousandths of a text space unit);
    // empty when the font has no outlines for it.
    virtual BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
        (void)glyph_id;
        (void)code;
        return {};
    }
    // The Unicode text of a code as UTF-8, when the font knows it.
    virtual std::optional<std::string> char_code_to_unicode(std::uint32_t code) const {
        (void)code;
        return std::nullopt;
    }

    // A font reading codes of several lengths may read one value as two
    // codes: under code spaces <41>-<41> and <0000>-<00FF>, <41> and <0041>
    // are two codes of value 0x41, each with a glyph, width and text of its
    // own. Asked by value alone, a font answers for the first length that
    // maps (the one-byte code). The calls below take the length the code
    // was read with (0 when not known, as by value); only a font that says
    // lengths_matter answers them otherwise, and keeps no memo by value.
    bool lengths_matter() const { return lengths_matter_; }
    virtual std::uint32_t map_code_of_length(std::uint32_t code, std::uint32_t length) const {
        (void)length;
        return map_code(code);
    }
    virtual Advance code_advance_of_length(std::uint32_t code, std::uint32_t length) const {
        (void)length;
        return code_advance(code);
    }
    virtual Point origin_displacement_of_length(std::uint32_t code, std::uint32_t length) const {
        (void)length;
        return origin_displacement(code);
    }
    virtual std::optional<std::string> char_code_to_unicode_of_length(std::uint32_t code, std::uint32_t length) const {
        (void)length;
        return char_code_to_unicode(code);
    }
    // glyph_and_advance of a code read with `length` bytes.
    GlyphAndAdvance glyph_and_advance(std::uint32_t code, std::uint32_t length) const {
        if (lengths_matter_) [[unlikely]]
            return {map_code_of_length(code, length), code_advance_of_length(code, length)};
        return glyph_and_advance(code);
    }
    // char_code_to_unicode, read once per code where the kind allows it.
    // With combining-mark readings set aside the text is read afresh.
    std::optional<std::string> unicode_text(std::uint32_t code) const;
    // unicode_text written into `out`, whose buffer is reused: a glyph
    // filled again for every code of a string costs no new string. Gives
    // the text's class where the text was kept, else TextClass::Unknown.
    TextClass assign_unicode_text(std::uint32_t code, std::optional<std::string>& out) const;
    // The same of a code read with `length` bytes.
    TextClass assign_unicode_text(std::uint32_t code, std::uint32_t length, std::optional<std::string>& out) const;

    // The PostScript name of the face drawn (a standard font's name, or
    // BaseFont without subset prefix, by kind).
    virtual std::optional<std::string> postscript_name() const { return std::nullopt; }
    // The name the document gives the font.
    virtual std::optional<std::string> declared_name() const { return postscript_name(); }
    // The vertical metrics of the font's program or descriptor, in thousandths.
    virtual std::optional<VerticalMetrics> font_metrics() const { return std::nullopt; }
    // The metrics of the standard font the font resembles, where it matters
    // that a substitute is drawn.
    virtual std::optional<VerticalMetrics> substitute_metrics() const { return font_metrics(); }
    // The program and what it says about the face; only fonts that draw
    // from an embedded OpenType or CFF program give it.
    virtual std::optional<outline::OutlineFontData> font_data() const { return std::nullopt; }

protected:
    // Whether char_code_to_unicode answers from the code and the font alone
    // (and the set-aside flag of combining marks), so its text can be kept.
    virtual bool unicode_depends_on_code_only() const { return false; }
    // Set once, while the font is made: see lengths_matter.
    void set_lengths_matter(bool matter) { lengths_matter_ = matter; }

private:
    // The kept text of a code, read first if need be; none where the kind,
    // the code or the set-aside flag does not allow keeping it.
    const UnicodeMemo::Known* remembered_text(std::uint32_t code) const;
    // glyph_and_advance asked of the font, kept where it can be.
    GlyphAndAdvance first_glyph_and_advance(std::uint32_t code) const;

    UnicodeMemo unicode_memo_;
    GlyphMemo glyph_memo_;
    bool lengths_matter_ = false;
};

// A glyph of a font with outlines (Type 1, TrueType, Type 0).
struct OutlineGlyph {
    std::shared_ptr<const FontKind> font;
    std::uint32_t glyph_id = 0;
    std::uint32_t code = 0;
    // The bytes the code was read with; 0 when not known (see
    // FontKind::lengths_matter).
    std::uint32_t code_length = 0;
    // The code's Unicode reading when the glyph was made.
    std::optional<std::string> text;
    // The class of `text` when the font knew it; whoever sets `text`
    // otherwise leaves this Unknown.
    TextClass text_class = TextClass::Unknown;
    // Where the glyph stands in the combining-mark log: (log id, sequence number).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> mark_site;
    // The resource name the font was selected under.
    std::optional<std::string> font_name;
    Affine glyph_transform;
    // The code's advance, when the string's shower read it for the glyph
    // (text showing needs it for the pen anyway): a device measuring the
    // glyph takes it instead of asking the font again.
    std::optional<Advance> advance;

    // In glyph space, thousandths of a text space unit.
    BezPath outline() const { return font ? font->outline_glyph(glyph_id, code) : BezPath{}; }

    std::optional<VerticalMetrics> font_metrics() const { return font ? font->font_metrics() : std::nullopt; }
    std::optional<VerticalMetrics> substitute_metrics() const {
        return font ? font->substitute_metrics() : std::nullopt;
    }
    std::optional<std::string> declared_name() const { return font ? font->declared_name() : std::nullopt; }
    std::optional<outline::OutlineFontData> font_data() const { return font ? font->font_data() : std::nullopt; }
};

// A glyph of a Type 3 font: everything its glyph procedure needs to run on its own.
struct Type3Glyph {
    std::shared_ptr<const FontKind> font;
    std::uint32_t glyph_id = 0;
    std::uint32_t code = 0;
    interpret::state::State state;
    pdf_syntax::page::Resources resources;
    interpret::InterpreterSettings settings;
    cache::Cache cache;
    pdf_syntax::xref::XRef xref;
    std::uint32_t depth = 0;
};

class Glyph {
public:
    explicit Glyph(OutlineGlyph glyph) : value_(std::move(glyph)) {}
    explicit Glyph(std::shared_ptr<const Type3Glyph> glyph) : value_(std::move(glyph)) {}

    const OutlineGlyph* as_outline() const { return std::get_if<OutlineGlyph>(&value_); }
    OutlineGlyph* as_outline() { return std::get_if<OutlineGlyph>(&value_); }
    const Type3Glyph* as_type3() const {
        const auto* p = std::get_if<std::shared_ptr<const Type3Glyph>>(&value_);
        return p ? p->get() : nullptr;
    }

private:
    std::variant<OutlineGlyph, std::shared_ptr<const Type3Glyph>> value_;
};

class Font {
public:
    Font(std::shared_ptr<const FontKind> kind, cache::Key cache_key) : kind_(std::move(kind)), cache_key_(cache_key) {}

    // A Type 1 font for a standard font with no dictionary, its program from
    // the resolver; none when there is no usable program. Cache key 0.
    static std::optional<Font> new_standard(standard_font::StandardFont font, const interpret::FontResolver& resolver,
                                            const cache::Cache& cache);

    FontType font_type() const { return kind_->font_type(); }
    CodeRead read_code(std::span<const std::uint8_t> bytes, std::size_t position) const {
        return kind_->read_code(bytes, position);
    }
    std::uint32_t map_code(std::uint32_t code) const { return kind_->map_code(code); }
    Point origin_displacement(std::uint32_t code) const { return kind_->origin_displacement(code); }
    Point origin_displacement(std::uint32_t code, std::uint32_t length) const {
        return kind_->origin_displacement_of_length(code, length);
    }
    bool is_vertical() const { return kind_->is_vertical(); }
    Advance code_advance(std::uint32_t code) const { return kind_->code_advance(code); }
    Advance code_advance(std::uint32_t code, std::uint32_t length) const {
        return kind_->code_advance_of_length(code, length);
    }
    GlyphAndAdvance glyph_and_advance(std::uint32_t code) const { return kind_->glyph_and_advance(code); }
    GlyphAndAdvance glyph_and_advance(std::uint32_t code, std::uint32_t length) const {
        return kind_->glyph_and_advance(code, length);
    }

    // The glyph and its transform from glyph space (thousandths) to user
    // space, built from the top text state of the context.
    std::pair<Glyph, Affine> get_glyph(std::uint32_t glyph_id, std::uint32_t code, context::Context& context,
                                       const pdf_syntax::page::Resources& resources, Point displacement) const;
    // The outline glyph of the next code of a string (not Type 3), filled
    // into `glyph` in place: the parts every code of one string shares (the
    // font and the resource name it was selected under) are set when
    // `fresh` is true and kept otherwise; `advance` is the code's
    // code_advance, `length` the bytes it was read with. Gives the glyph's
    // transform.
    Affine fill_outline_glyph(OutlineGlyph& glyph, bool fresh, std::uint32_t glyph_id, std::uint32_t code,
                              std::uint32_t length, Advance advance, context::Context& context,
                              Point displacement) const;

    cache::Key cache_key() const { return cache_key_; }
    const std::shared_ptr<const FontKind>& kind() const { return kind_; }

private:
    std::shared_ptr<const FontKind> kind_;
    cache::Key cache_key_ = 0;
};

// What a font dictionary and its descriptor say about a face the document
// does not embed.
struct FallbackFontQuery {
    std::optional<std::string> post_script_name;
    std::optional<std::string> font_name;
    std::optional<std::string> font_family;
    // Set for the descendant of a Type 0 font.
    std::optional<pdf_font::cmap::CidFamily> character_collection;
    std::uint32_t weight = 400;
    bool is_fixed_pitch = false;
    bool is_serif = false;
    bool is_italic = false;
    bool is_bold = false;
    bool is_small_cap = false;
    // FontStretch class: 1 UltraCondensed to 8 UltraExpanded, 0 Normal.
    std::uint8_t stretch = 0;

    // From BaseFont (subset prefix removed) and the descriptor's FontName,
    // FontFamily, FontWeight, Flags and FontStretch; italic and bold also
    // from words of the name. Never fails.
    static FallbackFontQuery from_dict(const pdf_syntax::object::Dict& font_dict);
};

// The question put to a font resolver.
struct FontQuery {
    std::variant<standard_font::StandardFont, FallbackFontQuery> value;
};

// The glyph transform of a glyph at the pen position of `text`, its origin
// moved by `displacement` (thousandths): translate, scale by 1/1000, then
// [Tfs × Tz/100, 0, 0, Tfs, 0, Ts], then Tm.
Affine glyph_transform(const interpret::state::TextState& text, Point displacement);

}  // namespace pdf_interpret::font
