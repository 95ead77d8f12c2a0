/*
 * Works out how a glyph's font looks, from the font's own data where it has some, else from words
 * found in its names. Names lose their subset tag before they are searched, and the declared name
 * may then add to what the first source gave. remembered_glyph_style stands in front of
 * derive_glyph_style with a table for each thread, keyed by the font's address, and falls through
 * to it when no entry fits. Counting the characters that are not white space is a separate helper.
 */
#include "pdf_engine/text/style.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/type1.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

namespace {

// Only A to Z change, so the bytes of a multi-byte character pass through whole and the locale has
// no say.
std::string ascii_lower(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An empty name becomes no name, so a style's font_name is either absent or holds text.
std::optional<std::string> non_empty(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

std::string stripped(const std::optional<std::string>& name) {
    return name ? std::string(strip_subset_tag(*name)) : std::string();
}

std::optional<FontMetrics> metrics_of(const std::optional<pdf_interpret::font::VerticalMetrics>& m) {
    if (!m) return std::nullopt;
    return FontMetrics{m->cap_height, m->x_height, m->ascent, m->descent};
}

}  // namespace

// Only the place of the first plus counts: "ABCDEF+Times" has it at 6 and gives "Times", while
// "A+Times" stays whole. The result is a view into the argument and must not outlive it.
std::string_view strip_subset_tag(std::string_view name) {
    const auto plus = name.find('+');
    if (plus == 6) return name.substr(7);
    return name;
}

StyleHints name_style_hints(std::string_view name) {
    const std::string lower = ascii_lower(name);
    // Words are found anywhere in the lowered name, so "Arial-BoldItalicMT" sets both hints.
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    StyleHints h;
    h.italic = has("italic") || has("oblique") || has("slant");
    h.bold = has("bold") || has("demi") || has("semibold") || has("heavy") || has("black");
    return h;
}

std::optional<bool> name_monospace_hint(std::string_view name) {
    static constexpr std::array<std::string_view, 38> FRAGMENTS{
        "courier",       "monaco",        "menlo",        "consolas",   "liberationmono", "dejavusansmono",
        "notosansmono",  "sfmono",        "ubuntumono",   "robotomono", "ptmono",         "droidsansmono",
        "cascadiacode",  "cascadiamono",  "firacode",     "firamono",   "inconsolata",    "jetbrainsmono",
        "sourcecodepro", "lucidaconsole", "nimbusmono",   "nimbusmonl", "texgyrecursor",  "andalemono",
        "lettergothic",  "prestigeelite", "anonymouspro", "oxygenmono", "overpassmono",   "plexmono",
        "spacemono",     "sharetechmono", "cutivemono",   "novamono",   "fixedsys",       "typewriter",
        "monospace",     "lmmono"};
    // Everything but letters and digits is dropped, so "Liberation Mono" and "Liberation-Mono"
    // both become "liberationmono" and meet the same fragment.
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    // Latin Modern Mono's proportional cut shares the family's name.
    if (key.find("lmmonoprop") != std::string::npos) return std::nullopt;
    for (std::string_view f : FRAGMENTS)
        if (key.find(f) != std::string::npos) return true;
    // No match is no answer rather than false, which leaves the caller free to ask another name.
    return std::nullopt;
}

std::size_t inked_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        if (!chars::is_whitespace(d.c)) ++n;
        // The step is the character's length in bytes, so one of three bytes counts once.
        pos += d.len;
    }
    return n;
}

GlyphStyle derive_glyph_style(const pdf_interpret::font::Glyph& glyph, bool compare_font_names) {
    GlyphStyle style;
    const auto* outline = glyph.as_outline();
    if (!outline) return style;
    const auto& font = outline->font;

    if (auto data = outline->font_data()) {
        const std::string name = stripped(data->name);
        style.font_name = non_empty(name);
        style.style_key = non_empty(name);
        const StyleHints hints = name_style_hints(name);
        // Either source is enough: a weight of 400 under a name with "bold" in it still gives
        // bold.
        style.is_bold = (data->weight && *data->weight >= 700) || hints.bold;
        style.is_italic = data->italic || hints.italic;
        if (data->weight)
            style.font_weight = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(*data->weight, 1, 1000));
        style.is_serif = data->serif;
        style.is_monospace = data->fixed_pitch;
        // Metrics need both ascent and descent; cap height and x-height are passed on as they are.
        if (data->ascent && data->descent)
            style.font_metrics = FontMetrics{data->cap_height, data->x_height, *data->ascent, *data->descent};
    } else if (!compare_font_names) {
        std::string name = font ? stripped(font->postscript_name()) : std::string();
        if (name.empty()) name = stripped(outline->declared_name());
        style.font_name = non_empty(name);
        style.style_key = non_empty(name);
        const StyleHints hints = name_style_hints(name);
        style.is_bold = hints.bold;
        style.is_italic = hints.italic;
        style.font_metrics = metrics_of(outline->substitute_metrics());
        // An embedded Type 1 program without a standard font to stand for
        // (a TeX page's fonts) has no substitute metrics: its descriptor's
        // ascent and descent are the font's own.
        if (!style.font_metrics) style.font_metrics = metrics_of(outline->font_metrics());
        style.is_monospace = name_monospace_hint(name);
    } else {
        // When names are compared, the style key follows the font's own PostScript name while the
        // shown name may come from the document. Bold or italic in either one counts.
        const std::string first = font ? stripped(font->postscript_name()) : std::string();
        style.style_key = non_empty(first);
        std::string document;
        // Without a font the cast gives null, so the name stays empty here and the declared name
        // is tried next.
        if (const auto* t1 = dynamic_cast<const pdf_interpret::font::type1::Type1Font*>(font.get())) {
            document = stripped(t1->document_name());
        } else {
            document = first;
        }
        if (document.empty()) document = stripped(outline->declared_name());
        style.font_name = non_empty(document);
        const StyleHints a = name_style_hints(document);
        const StyleHints b = name_style_hints(first);
        style.is_bold = a.bold || b.bold;
        style.is_italic = a.italic || b.italic;
        style.font_metrics = metrics_of(outline->font_metrics());
    }

    style.ocr_layer = is_ocr_font_name(outline->font_name);

    const std::string declared = stripped(outline->declared_name());
    // A declared name equal to font_name was already searched for bold and italic. A different one
    // can only turn these on, never off, and it is asked about fixed pitch only if nothing has
    // answered yet; an earlier false stands.
    if (!declared.empty() && (!style.font_name || *style.font_name != declared)) {
        const StyleHints hints = name_style_hints(declared);
        if (hints.bold) style.is_bold = true;
        if (hints.italic) style.is_italic = true;
        if (!style.is_monospace) style.is_monospace = name_monospace_hint(declared);
    }
    return style;
}

namespace {

// Styles worked out on this thread before. A document loads a font once and
// its pages share it, while working a style out (names lowered and searched
// for a dozen words, the font's data read) costs thousands of instructions,
// for each font of each page. An entry holds its font weakly: a font that is
// gone, or another one at its address, is no match.
struct RememberedStyle {
    std::weak_ptr<const pdf_interpret::font::FontKind> font;
    // Both flags change what derive_glyph_style returns, so one font can have several entries.
    bool ocr_name = false;
    bool compare_font_names = false;
    GlyphStyle style;
};
// Fonts remembered at most; past them the styles are forgotten at once.
constexpr std::size_t MAX_REMEMBERED_FONTS = 256;

}  // namespace

GlyphStyle remembered_glyph_style(const pdf_interpret::font::Glyph& glyph, bool compare_font_names) {
    thread_local absl::flat_hash_map<const void*, std::vector<RememberedStyle>> remembered;
    const auto* outline = glyph.as_outline();
    // Without a font there is no address to remember the style under.
    if (!outline || !outline->font) return derive_glyph_style(glyph, compare_font_names);
    const void* key = outline->font.get();
    const bool ocr_name = is_ocr_font_name(outline->font_name);
    std::vector<RememberedStyle>& styles = remembered[key];
    // A new font can be given a freed one's address. An expired entry locks to null and so differs
    // from the live font, which drops it before its style can be returned.
    std::erase_if(styles, [&](const RememberedStyle& r) { return r.font.lock() != outline->font; });
    for (const RememberedStyle& r : styles)
        if (r.compare_font_names == compare_font_names && r.ocr_name == ocr_name) return r.style;
    GlyphStyle style = derive_glyph_style(glyph, compare_font_names);
    // The lookup above has already added this font's list, so the 257th address makes the size 257
    // and empties the table. That destroys the list `styles` refers to, hence the return of the
    // local copy.
    if (remembered.size() > MAX_REMEMBERED_FONTS) {
        remembered.clear();
        return style;
    }
    remembered[key].push_back(RememberedStyle{outline->font, ocr_name, compare_font_names, style});
    return style;
}

}  // namespace pdf_engine::text
