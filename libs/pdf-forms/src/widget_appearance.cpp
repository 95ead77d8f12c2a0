// Widget appearances of text fields, combo boxes and list boxes (and of
// check boxes and radio buttons that come without any), drawn with
// the standard 14 fonts in WinAnsiEncoding (Symbol and ZapfDingbats in their
// own encodings); a value WinAnsi cannot hold is drawn with an embedded
// subset of the built-in Liberation face that matches the field's standard
// font, one font object per face and document. A value in Symbol or
// ZapfDingbats holding characters the font lacks is drawn in runs: those
// characters in the face any other value of the field takes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "appearance_turn.hpp"
#include "cff_parser/cff.hpp"
#include "field_flags.hpp"
#include "folivane_forms/appearance.hpp"
#include "folivane_forms/encoding.hpp"
#include "folivane_forms/metrics.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace folivane_forms::appearance {

namespace {

using folivane_objkit::object::Array;
using writeback::Dictionary;
using writeback::Document;
using writeback::Located;
using writeback::Object;
using writeback::ObjectId;

using namespace folivane_forms::detail;

std::string n(float v) { return content_number(v); }

// The inherited entry as an integer, as stored (a reference is no integer).
std::optional<std::int64_t> inherited_int(const Document& document, const Dictionary& field, std::string_view key) {
    const auto v = writeback::inherited(document, field, key);
    if (!v || !v->if_integer()) return std::nullopt;
    return *v->if_integer();
}

const Dictionary* dict_of(const Document& document, const Object* value) {
    const Object* object = writeback::resolve(document, value);
    return object ? object->if_dict() : nullptr;
}

// Six capitals and a plus sign before the name of a font subset.
bool has_subset_tag(std::string_view base_font) {
    return base_font.size() > 7 && base_font[6] == '+' &&
           std::all_of(base_font.begin(), base_font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The font dictionary a resource name stands for: in the field's own /DR
// (the nearest along /Parent), then in the form's; the object number when
// the resources refer to it.
struct NamedFont {
    const Dictionary* dict = nullptr;
    std::optional<ObjectId> id;
};

NamedFont named_font(const Document& document, const Dictionary& field, std::string_view resource) {
    const auto in = [&](const Dictionary* dr) -> NamedFont {
        const Dictionary* fonts = dr ? dict_of(document, dr->find("Font")) : nullptr;
        const Object* entry = fonts ? fonts->find(resource) : nullptr;
        const Dictionary* font = dict_of(document, entry);
        if (!font) return {};
        return {font, entry->if_reference() ? std::optional(*entry->if_reference()) : std::nullopt};
    };
    const Dictionary* at = &field;
    for (int depth = 0; depth < 100 && at; ++depth) {
        if (const Dictionary* dr = dict_of(document, at->find("DR"))) {
            if (NamedFont found = in(dr); found.dict) return found;
            break;
        }
        at = dict_of(document, at->find("Parent"));
    }
    const auto catalog = document.catalog();
    const Dictionary* form = catalog ? dict_of(document, (*catalog)->find("AcroForm")) : nullptr;
    return form ? in(dict_of(document, form->find("DR"))) : NamedFont{};
}

// The field's default appearance: its inherited /DA, else the form's, else
// the built-in one; the font resource name it draws with, the font
// dictionary of that name, and the standard face that stands for it: the
// one its /BaseFont names (a /F1 that is Courier draws as Courier), else
// the one the resource name means.
struct FieldAppearance {
    DefaultAppearance da;
    std::string font_name;
    NamedFont named;
    metrics::StandardFace face = metrics::StandardFace::Helvetica;
};

FieldAppearance field_appearance(const Document& document, const Dictionary& field) {
    std::string text;
    const auto da = writeback::inherited(document, field, "DA");
    if (da && da->if_string()) {
        // An undecodable /DA of the field gives the empty text, without the form's.
        text = folivane_objkit::common_data_structures::decode_text_string(*da).value_or("");
    } else {
        text = acroform_da(document).value_or("");
    }
    FieldAppearance out;
    out.da = parse_da(text.empty() ? std::string_view("/Helv 0 Tf 0 g") : std::string_view(text));
    out.font_name = out.da.font_name.value_or("Helv");
    out.named = named_font(document, field, out.font_name);
    const Object* base = out.named.dict ? writeback::resolve(document, out.named.dict->find("BaseFont")) : nullptr;
    // A symbol font has no Latin face: what it lacks is drawn in the one the
    // resource name means.
    std::string_view base_font = base && base->if_name() ? std::string_view(*base->if_name()) : std::string_view();
    if (has_subset_tag(base_font)) base_font.remove_prefix(7);
    const bool latin = !base_font.empty() && !metrics::symbol_face_of_name(base_font);
    out.face = metrics::from_font_name(latin ? base_font : std::string_view(out.font_name));
    return out;
}

// A simple font of the form's resources that the appearance draws with as
// it is, under the name the /DA gives it: the character each code of its
// encoding selects and the code's width.
struct DirectFont {
    // The font as the appearance's resources name it: the reference the
    // form's resources hold, or a copy of the dictionary they hold inline.
    Object resource;
    std::array<char32_t, 256> chars{};
    std::array<std::optional<float>, 256> widths{};

    // The codes of a UTF-8 line; none when a character has no code, or its
    // code no width (a glyph the font leaves out). A control character is
    // its own code, which draws nothing.
    std::optional<std::string> encode(std::string_view line) const {
        std::string out;
        while (!line.empty()) {
            const auto c = folivane_support::text::next_utf8(line);
            if (!c) return std::nullopt;
            if (*c < U' ') {
                out += static_cast<char>(*c);
                continue;
            }
            std::optional<std::size_t> code;
            for (std::size_t k = 0; k < 256 && !code; ++k)
                if (chars[k] == *c && widths[k] && (*widths[k] > 0 || *c == U' ')) code = k;
            if (!code) return std::nullopt;
            out += static_cast<char>(*code);
        }
        return out;
    }
};

// The character of a glyph name: the glyph list's, or a uniXXXX name's.
std::optional<char32_t> glyph_char(std::string_view name) {
    namespace gn = pdf_standard_fonts::generated::glyph_names;
    if (const gn::GlyphEntry* entry = gn::lookup(name); entry && entry->count == 1) return entry->code_points[0];
    if (name.size() == 7 && name.starts_with("uni")) {
        std::uint32_t value = 0;
        const auto r = std::from_chars(name.data() + 3, name.data() + 7, value, 16);
        if (r.ec == std::errc() && r.ptr == name.data() + 7) return static_cast<char32_t>(value);
    }
    return std::nullopt;
}

// The named font when the appearance can draw with it: a Type1 or TrueType
// font kept whole (a subset may lack the glyphs a new value needs), not
// symbolic, referred to or held inline by the resources, whose codes are known (a
// predefined encoding, with its /Differences; a standard font's own,
// StandardEncoding) and whose widths are (/Widths, else the standard font's
// published ones). Anything else is drawn in the standard face standing for
// it.
std::optional<DirectFont> direct_font(const Document& document, const FieldAppearance& fa) {
    namespace sf = pdf_standard_fonts;
    const Dictionary* font = fa.named.dict;
    if (!font) return std::nullopt;
    const auto name_of = [&](const Dictionary& d, std::string_view key) -> std::optional<std::string_view> {
        const Object* v = writeback::resolve(document, d.find(key));
        return v && v->if_name() ? std::optional<std::string_view>(*v->if_name()) : std::nullopt;
    };
    const auto subtype = name_of(*font, "Subtype");
    if (!subtype || (*subtype != "Type1" && *subtype != "MMType1" && *subtype != "TrueType")) return std::nullopt;
    const std::string_view base_font = name_of(*font, "BaseFont").value_or("");
    if (has_subset_tag(base_font)) return std::nullopt;
    const auto standard = sf::StandardFont::from_base_font(base_font);
    if (standard && (*standard == sf::StandardFont::Symbol || *standard == sf::StandardFont::ZapfDingbats))
        return std::nullopt;
    const Dictionary* descriptor = dict_of(document, font->find("FontDescriptor"));
    const auto number = [&](const Object* v) -> std::optional<double> {
        v = writeback::resolve(document, v);
        if (v && v->if_integer()) return static_cast<double>(*v->if_integer());
        if (v && v->if_real()) return *v->if_real();
        return std::nullopt;
    };
    const bool embedded =
        descriptor && (descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3"));
    // A symbolic font's codes select glyphs of its own program, whatever its
    // encoding says; and a viewer that supplies one (LibreOffice marks its
    // fonts so) does not take it for the face it names: mutool stretches
    // another's letters to its widths. The standard face draws those.
    if (descriptor) {
        const auto flags = number(descriptor->find("Flags"));
        if (flags && (static_cast<std::int64_t>(*flags) & 4)) return std::nullopt;
    }
    const Object* encoding = writeback::resolve(document, font->find("Encoding"));

    // The encoding: a name, or a dictionary of a base and differences.
    std::optional<sf::Encoding> base;
    const Array* differences = nullptr;
    if (encoding && encoding->if_name()) {
        base = sf::encoding_from_name(*encoding->if_name());
        if (!base) return std::nullopt;
    } else if (const Dictionary* e = encoding ? encoding->if_dict() : nullptr) {
        if (const auto b = name_of(*e, "BaseEncoding")) {
            base = sf::encoding_from_name(*b);
            if (!base) return std::nullopt;
        }
        const Object* d = writeback::resolve(document, e->find("Differences"));
        differences = d ? d->if_array() : nullptr;
    } else if (encoding) {
        return std::nullopt;
    }
    if (!base) {
        // Without a base the font's own encoding counts: known only for a
        // standard font the viewer supplies.
        if (*subtype == "TrueType" || embedded || !standard) return std::nullopt;
        base = sf::Encoding::Standard;
    }
    DirectFont out;
    out.resource = fa.named.id ? Object(*fa.named.id) : Object(*font);
    std::array<std::optional<std::string_view>, 256> glyphs{};
    for (std::size_t code = 1; code < 256; ++code) {
        // WinAnsi's unassigned codes read as bullets; the bullet is 0x95.
        if (*base == sf::Encoding::WinAnsi &&
            (code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157))
            continue;
        glyphs[code] = sf::map_code(*base, static_cast<std::uint8_t>(code));
    }
    std::vector<std::string> difference_names;
    if (differences) {
        difference_names.reserve(differences->size());
        std::int64_t code = -1;
        for (const Object& item : *differences) {
            const Object* v = writeback::resolve(document, &item);
            if (v && v->if_integer()) {
                code = *v->if_integer();
            } else if (v && v->if_name() && code >= 0 && code < 256) {
                difference_names.push_back(*v->if_name());
                glyphs[static_cast<std::size_t>(code++)] = difference_names.back();
            } else {
                return std::nullopt;
            }
        }
    }
    const Object* widths = writeback::resolve(document, font->find("Widths"));
    const auto first = number(font->find("FirstChar"));
    if (widths && widths->if_array() && first) {
        const auto missing = descriptor ? number(descriptor->find("MissingWidth")) : std::nullopt;
        for (std::size_t code = 0; code < 256; ++code) {
            const double at = static_cast<double>(code) - *first;
            if (at >= 0 && at < static_cast<double>(widths->if_array()->size())) {
                if (const auto w = number(&(*widths->if_array())[static_cast<std::size_t>(at)]))
                    out.widths[code] = static_cast<float>(*w);
            } else if (missing) {
                out.widths[code] = static_cast<float>(*missing);
            }
        }
    } else if (standard) {
        for (std::size_t code = 0; code < 256; ++code)
            if (glyphs[code]) out.widths[code] = sf::published_width(sf::metrics_index(*standard), *glyphs[code]);
    } else {
        return std::nullopt;
    }
    for (std::size_t code = 0; code < 256; ++code)
        if (glyphs[code]) out.chars[code] = glyph_char(*glyphs[code]).value_or(0);
    // An embedded TrueType program draws only the glyphs it holds: one made
    // for the text it came with (a subset whose name has no tag) shows
    // nothing, or the .notdef box, for a code that reaches no glyph of it,
    // whatever its /Widths say. Such a code is none the value can use; a
    // space reaches a glyph without outline, which is its glyph. A program
    // that cannot be read leaves the judgement to the widths.
    if (*subtype == "TrueType" && descriptor && descriptor->has("FontFile2")) {
        namespace pf = pdf_manip::pdfa_fonts;
        if (const auto program = pf::read_fontfile_stream_content(document, *descriptor, "FontFile2");
            program && !program->empty()) {
            const pf::SimpleCodeJudgement judged = pf::judge_simple_codes(document, *font, *program);
            for (const std::uint8_t code : judged.invalid) {
                const char32_t c = out.chars[code];
                if (judged.blank.contains(code) && (c == U' ' || c == U'\u00A0')) continue;
                out.widths[code].reset();
            }
        }
    } else if (*subtype != "TrueType" && descriptor && (descriptor->has("FontFile") || descriptor->has("FontFile3"))) {
        // An embedded Type 1 or CFF program the same: a code whose glyph name
        // it holds no glyph under draws its .notdef, blank, whatever the
        // widths say. The names are looked up as the renderer looks them up
        // (an "nbspace" is drawn as "space"). A program that cannot be read
        // (or a CID-keyed one) leaves the judgement to the widths.
        namespace pf = pdf_manip::pdfa_fonts;
        const bool cff = descriptor->has("FontFile3");
        const auto program = pf::read_fontfile_stream_content(document, *descriptor, cff ? "FontFile3" : "FontFile");
        std::optional<cff_parser::cff::Table> compact;
        std::optional<pdf_font::font::type1::Table> type1;
        if (program && !program->empty()) {
            if (cff) {
                const auto bare = pf::extract_cff_bytes_from_otf(*program);
                compact = cff_parser::cff::Table::parse(bare ? *bare : std::span<const std::uint8_t>(*program));
                if (compact && compact->is_cid()) compact.reset();
            } else {
                type1 = pdf_font::font::type1::Table::parse(*program);
            }
        }
        const auto holds = [&](std::string_view name) {
            for (const std::string_view n : {name, sf::normalized_glyph_name(name)}) {
                if (n == ".notdef") continue;
                if (compact) {
                    if (const auto glyph = compact->glyph_index_by_name(n); glyph && glyph->value != 0) return true;
                } else if (type1->parameters().charstrings.contains(n)) {
                    return true;
                }
            }
            return false;
        };
        if (compact || type1)
            for (std::size_t code = 0; code < 256; ++code)
                if (glyphs[code] && out.widths[code] && !holds(*glyphs[code])) out.widths[code].reset();
    }
    return out;
}

// The lines of a value (a text field's, a combo box's, a list box's rows)
// in the codes of the font the /DA names, when that font draws them as it
// is: one rule for every field that shows text. A password's lines are as
// many placeholders as it has characters, its stars needing the font's
// code 42. Otherwise, when the resources hold a font of that name, why a
// stand-in draws them.
struct DirectLines {
    std::optional<DirectFont> font;
    std::vector<std::string> lines;
    std::optional<writeback::FontStandIn::Reason> stand_in;
};

DirectLines direct_lines(const Document& document, const FieldAppearance& fa, const std::vector<std::string>& lines,
                         bool password = false) {
    using Reason = writeback::FontStandIn::Reason;
    DirectLines out;
    if (!fa.named.dict) return out;
    out.font = direct_font(document, fa);
    if (!out.font) {
        out.stand_in = Reason::Unusable;
        return out;
    }
    if (password && out.font->encode("*") != std::string("*")) {
        out.font.reset();
        out.stand_in = Reason::LacksCharacters;
        return out;
    }
    for (const auto& line : lines) {
        if (password) {
            std::size_t count = 0;
            for (std::string_view rest = line; !rest.empty(); ++count) (void)folivane_support::text::next_utf8(rest);
            out.lines.emplace_back(count, 'x');
            continue;
        }
        auto codes = out.font->encode(line);
        if (!codes) {
            out.font.reset();
            out.lines.clear();
            out.stand_in = Reason::LacksCharacters;
            return out;
        }
        out.lines.push_back(std::move(*codes));
    }
    return out;
}

// What a fill tells of a value the font its /DA names does not draw: the
// font and the face standing in for it (`embedded`: the Liberation
// substitute of that face). None when the stand-in looks the same: a font
// without a program of its own that the viewer supplies as that face
// anyway (a /Helv that is Helvetica, given a character its encoding lacks).
std::optional<writeback::FontStandIn> stand_in_of(const Document& document, const FieldAppearance& fa,
                                                  std::optional<writeback::FontStandIn::Reason> reason,
                                                  bool embedded = false);

// What a fill tells of a value its symbol font draws in that font though
// some character shows as another glyph, the one its code selects there;
// none when every character is drawn as itself.
std::optional<writeback::FontStandIn> symbol_codes_told(const Document& document, const FieldAppearance& fa,
                                                        metrics::SymbolFace face,
                                                        const std::vector<std::string>& lines) {
    const auto other = [face](std::string_view line) {
        while (!line.empty()) {
            const auto c = folivane_support::text::next_utf8(line);
            if (c && metrics::symbol_draws_other(face, *c)) return true;
        }
        return false;
    };
    if (std::none_of(lines.begin(), lines.end(), other)) return std::nullopt;
    const Object* base = fa.named.dict ? writeback::resolve(document, fa.named.dict->find("BaseFont")) : nullptr;
    const std::string name(metrics::base_font_name(face));
    return writeback::FontStandIn{writeback::FontStandIn::Reason::SymbolCodes, fa.font_name,
                                  base && base->if_name() ? *base->if_name() : name, name};
}

void text_line(std::string& out, std::string_view bytes) {
    out += '(';
    out += encoding::escape_string_bytes(bytes);
    out += ") Tj\n";
}

// The standard face in WinAnsiEncoding: lines are WinAnsi bytes.
struct StandardText {
    metrics::StandardFace face;
    float top() const { return static_cast<float>(metrics::top(face)); }
    float width(std::string_view line) const { return static_cast<float>(metrics::text_width(face, line)); }
    float space() const { return static_cast<float>(metrics::width(face, ' ')); }
    std::vector<std::string_view> pieces(std::string_view line) const {
        std::vector<std::string_view> out;
        for (std::size_t i = 0; i < line.size(); ++i) out.push_back(line.substr(i, 1));
        return out;
    }
    void show(std::string& out, std::string_view bytes, float = 0) const { text_line(out, bytes); }
};

// A symbol font in its built-in encoding: lines are its codes.
struct SymbolText {
    metrics::SymbolFace face;
    float top() const { return static_cast<float>(metrics::top(face)); }
    float width(std::string_view line) const { return static_cast<float>(metrics::text_width(face, line)); }
    float space() const { return static_cast<float>(metrics::width(face, ' ')); }
    std::vector<std::string_view> pieces(std::string_view line) const { return StandardText{}.pieces(line); }
    void show(std::string& out, std::string_view bytes, float = 0) const { text_line(out, bytes); }
};

// A font of the form's resources drawn as it is: lines are its codes.
struct DirectText {
    const DirectFont* font;
    metrics::StandardFace standard;
    float top() const { return static_cast<float>(metrics::top(standard)); }
    float width(std::string_view line) const {
        float w = 0;
        for (const char c : line) w += font->widths[static_cast<std::uint8_t>(c)].value_or(0.0f);
        return w;
    }
    float space() const { return width(" "); }
    std::vector<std::string_view> pieces(std::string_view line) const { return StandardText{}.pieces(line); }
    void show(std::string& out, std::string_view bytes, float = 0) const { text_line(out, bytes); }
};

// Every line in the symbol font's codes; none when the field is in no
// symbol font or a character has no code there (the value then takes the
// WinAnsi or embedded-face way).
std::optional<std::vector<std::string>> symbol_lines(std::optional<metrics::SymbolFace> face,
                                                     const std::vector<std::string>& lines) {
    if (!face) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& line : lines) {
        auto codes = encoding::encode_symbolic(*face, line);
        if (!codes) return std::nullopt;
        out.push_back(std::move(*codes));
    }
    return out;
}

// The characters of a UTF-8 line, each its own slice.
std::vector<std::string_view> utf8_pieces(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const std::size_t before = line.size();
        (void)folivane_support::text::next_utf8(line);
        out.push_back(std::string_view(line.data() - (before - line.size()), before - line.size()));
    }
    return out;
}

// An embedded Identity-H subset: lines stay UTF-8, each character drawn by
// its glyph id (the font's codes).
struct EmbeddedText {
    const pdf_manip::font_embed::Face* face;
    // The substitute face is metric-compatible with the standard one it
    // stands for: the same height.
    metrics::StandardFace standard;
    float top() const { return static_cast<float>(metrics::top(standard)); }
    float width(std::string_view line) const {
        double w = 0;
        while (!line.empty())
            w += face->advance(face->glyph_for(folivane_support::text::next_utf8(line).value_or(U'\uFFFD')));
        return static_cast<float>(w);
    }
    float space() const { return static_cast<float>(face->advance(face->glyph_for(U' '))); }
    std::vector<std::string_view> pieces(std::string_view line) const { return utf8_pieces(line); }
    void show(std::string& out, std::string_view text, float = 0) const {
        static constexpr char HEX[] = "0123456789ABCDEF";
        out += '<';
        while (!text.empty()) {
            const std::uint16_t g = face->glyph_for(folivane_support::text::next_utf8(text).value_or(U'\uFFFD'));
            for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(g >> shift) & 0xF];
        }
        out += "> Tj\n";
    }
};

// A symbol font's field whose value holds characters the font lacks: lines
// stay UTF-8 and are drawn as runs (`encoding::symbol_runs`), each in the
// symbol font or in the face the field's other values take (the standard
// face in WinAnsi, else the embedded subset), so the page shows the
// symbols the form-field overlay shows beside the other characters.
struct MixedText {
    metrics::SymbolFace symbol;
    // The resource the text object starts in: the symbol font's.
    std::string symbol_resource;
    StandardText standard;
    // The embedded subset; none when the standard face draws the others.
    std::optional<EmbeddedText> embedded;
    std::string other_resource;
    // The font the text state holds: a run in the other font sets it.
    mutable bool symbol_set = true;
    // A space between words is measured in the run it falls in.
    static constexpr bool MEASURES_JOINED = true;

    float top() const {
        const float other = embedded ? embedded->top() : standard.top();
        return std::max(static_cast<float>(metrics::top(symbol)), other);
    }
    float run_width(const encoding::SymbolRun& run) const {
        if (run.symbolic)
            return static_cast<float>(
                metrics::text_width(symbol, encoding::encode_symbolic(symbol, run.text).value_or("")));
        if (embedded) return embedded->width(run.text);
        return standard.width(encoding::encode_winansi(run.text).value_or(""));
    }
    float width(std::string_view line) const {
        float w = 0;
        for (const auto& run : encoding::symbol_runs(symbol, line).value_or(std::vector<encoding::SymbolRun>{}))
            w += run_width(run);
        return w;
    }
    std::vector<std::string_view> pieces(std::string_view line) const { return utf8_pieces(line); }
    void show_in(std::string& out, bool in_symbol, std::string_view text, float size) const {
        if (in_symbol != symbol_set) {
            out += "/" + (in_symbol ? symbol_resource : other_resource) + " " + n(size) + " Tf\n";
            symbol_set = in_symbol;
        }
        if (in_symbol)
            text_line(out, encoding::encode_symbolic(symbol, text).value_or(""));
        else if (embedded)
            embedded->show(out, text);
        else
            text_line(out, encoding::encode_winansi(text).value_or(""));
    }
    void show(std::string& out, std::string_view text, float size) const {
        // Spaces alone (a comb cell, a blank line) look the same in either
        // font: they keep the one set.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
            show_in(out, symbol_set, text, size);
            return;
        }
        for (const auto& run : encoding::symbol_runs(symbol, text).value_or(std::vector<encoding::SymbolRun>{}))
            show_in(out, run.symbolic, run.text, size);
    }
};

// The widget's /MK /R (else its appearance's turn), /MK /BG, /MK /BC and /BS /W.
struct WidgetLook {
    int rotation = 0;
    std::vector<float> background;
    std::vector<float> border;
    float border_width = 1;
};

std::vector<float> numbers_of(const Document& document, const Object* value) {
    std::vector<float> out;
    value = writeback::resolve(document, value);
    if (!value || !value->if_array()) return out;
    for (const Object& o : *value->if_array()) {
        const Object* r = writeback::resolve(document, &o);
        if (!r || !(r->if_integer() || r->if_real())) return {};
        out.push_back(static_cast<float>(r->if_integer() ? static_cast<double>(*r->if_integer()) : *r->if_real()));
    }
    return out;
}

WidgetLook widget_look(const Document& document, ObjectId widget) {
    WidgetLook look;
    auto object = document.get_object(widget);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return look;
    const Object* mk = writeback::resolve(document, dict->find("MK"));
    if (mk && mk->if_dict()) {
        const Object* r = writeback::resolve(document, mk->if_dict()->find("R"));
        if (r && r->if_integer()) {
            const std::int64_t turn = ((*r->if_integer() % 360) + 360) % 360;
            if (turn == 90 || turn == 180 || turn == 270) look.rotation = static_cast<int>(turn);
        }
        look.background = numbers_of(document, mk->if_dict()->find("BG"));
        look.border = numbers_of(document, mk->if_dict()->find("BC"));
    }
    const Object* r = mk && mk->if_dict() ? mk->if_dict()->find("R") : nullptr;
    if (!r) {
        // Without /MK /R the appearance it replaces tells how the text runs:
        // a field drawn up the page by its /Matrix keeps running up it.
        const Object* ap = writeback::resolve(document, dict->find("AP"));
        const Object* n = ap && ap->if_dict() ? writeback::resolve(document, ap->if_dict()->find("N")) : nullptr;
        if (const auto* stream = n ? n->if_stream() : nullptr) {
            const std::vector<float> m = numbers_of(document, stream->dict.find("Matrix"));
            if (m.size() == 6)
                if (const auto turn = detail::quarter_turn(m[0], m[1], m[2], m[3])) look.rotation = *turn;
        }
    }
    const Object* bs = writeback::resolve(document, dict->find("BS"));
    if (bs && bs->if_dict()) {
        const Object* w = writeback::resolve(document, bs->if_dict()->find("W"));
        if (w && (w->if_integer() || w->if_real()))
            look.border_width =
                static_cast<float>(w->if_integer() ? static_cast<double>(*w->if_integer()) : *w->if_real());
    }
    return look;
}

// The width and height the content is laid out in: the rectangle's, turned
// for a quarter rotation.
std::pair<float, float> layout_box(const std::array<float, 4>& rect, int rotation) {
    const float w = rect[2] - rect[0];
    const float h = rect[3] - rect[1];
    if (rotation == 90 || rotation == 270) return {h, w};
    return {w, h};
}

// Background and border under the text, as ISO 32000-1 12.7.3.3 draws them;
// nothing when /MK gives neither.
std::string frame(const WidgetLook& look, float w, float h) {
    static constexpr std::string_view FILL[] = {"", "g", "", "rg", "k"};
    static constexpr std::string_view STROKE[] = {"", "G", "", "RG", "K"};
    std::string out;
    const auto colour = [&](const std::vector<float>& c, const std::string_view* ops) {
        for (const float v : c) out += n(v) + " ";
        out += ops[c.size()];
        out += "\n";
    };
    const auto usable = [](const std::vector<float>& c) { return c.size() == 1 || c.size() == 3 || c.size() == 4; };
    if (usable(look.background)) {
        colour(look.background, FILL);
        out += "0 0 " + n(w) + " " + n(h) + " re f\n";
    }
    if (usable(look.border) && look.border_width > 0) {
        const float bw = look.border_width;
        colour(look.border, STROKE);
        out += n(bw) + " w\n";
        out += n(bw / 2) + " " + n(bw / 2) + " " + n(w - bw) + " " + n(h - bw) + " re s\n";
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        lines.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// The multiline wrapping of one source line at spaces.
template <class Font>
void wrap(std::string_view line, const Font& font, float size, float inner_w, std::vector<std::string>& out) {
    if (line.empty()) {
        out.emplace_back();
        return;
    }
    std::string current;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(' ', start);
        const std::string_view word =
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        float joined;
        if constexpr (requires { Font::MEASURES_JOINED; }) {
            joined = font.width(current + ' ' + std::string(word)) * size / 1000;
        } else {
            const float space = font.space() * size / 1000;
            const float cw = font.width(current) * size / 1000;
            const float ww = font.width(word) * size / 1000;
            joined = cw + space + ww;
        }
        if (!current.empty() && joined > inner_w) {
            out.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty()) current += ' ';
        current += word;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    out.push_back(std::move(current));
}

// The auto size of a multiline text: 12 points, or the inner height when
// less, shrunk (to a tenth of a point, down to 2) until the wrapped lines
// fit the box: their lines one leading apart from the first baseline one
// size below the top, and none wider than the box. A long value then shows
// whole, as other readers draw it, instead of running out of the box.
template <class Font>
float multiline_auto_size(const std::vector<std::string>& lines, const Font& font, float inner_w, float inner_h) {
    const float most = std::min(inner_h, 12.0f);
    const auto fits = [&](float size) {
        std::vector<std::string> wrapped;
        for (const auto& l : lines) wrap(l, font, size, inner_w, wrapped);
        const float height = size + static_cast<float>(wrapped.size() - 1) * size * 1.2f;
        if (height > inner_h) return false;
        for (const auto& w : wrapped)
            if (font.width(w) * size / 1000 > inner_w) return false;
        return true;
    };
    if (most <= 2 || fits(most)) return most;
    // Wider text wraps into no fewer lines, so the sizes that fit are those
    // below some bound: the largest tenth of a point below it.
    int low = 20;
    int high = static_cast<int>(std::ceil(most * 10));
    if (high <= low || !fits(static_cast<float>(low) / 10)) return 2;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (fits(static_cast<float>(middle) / 10)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return static_cast<float>(low) / 10;
}

struct TextLayout {
    bool comb = false;
    bool multiline = false;
    bool password = false;
    std::int64_t cells = 0;
    std::uint8_t quadding = 0;
};

template <class Font>
std::string build_text_appearance_content(const std::vector<std::string>& encoded, const TextLayout& layout,
                                          const FieldAppearance& fa, float w, float h, const Font& font,
                                          const std::string& resource) {
    std::vector<std::string> lines = encoded;
    if (layout.password) {
        for (auto& l : lines)
            l = std::string(
                static_cast<std::size_t>(std::count_if(l.begin(), l.end(), [](char c) { return c != '\r'; })), '*');
    }
    const float inner_w = std::max(w - 4, 1.0f);
    const float inner_h = std::max(h - 4, 1.0f);
    float size = fa.da.font_size;
    if (!(size > 0)) {
        if (layout.multiline) {
            size = multiline_auto_size(lines, font, inner_w, inner_h);
        } else {
            float widest = 0;
            for (const auto& l : lines) widest = std::max(widest, font.width(l));
            float s = inner_h / 1.35f;
            if (widest > 0) s = std::min(s, inner_w * 1000 / widest);
            size = std::clamp(s, 2.0f, 144.0f);
        }
    }
    std::string out = "/Tx BMC\nq\n2 2 " + n(inner_w) + " " + n(inner_h) + " re W n\nBT\n";
    write_da_color(out, fa.da);
    out += "/" + resource + " " + n(size) + " Tf\n";
    // The baseline a single line sits on: centred as the capitals would be,
    // then lowered as far as the face's tallest glyph needs to stay inside
    // the clip (a ring of Å above a 12-point line in a 16-point field); a
    // line too tall for the box keeps its top, where its accents are.
    const auto baseline = [&] {
        const float centred = size * 0.22f + (h - size) * 0.5f;
        const float room = (h - 2) - size * font.top() / 1000;
        return std::max(std::min(centred, room), 2.0f);
    };
    if (layout.comb) {
        const auto pieces = font.pieces(lines.front());
        const float c = w / static_cast<float>(layout.cells);
        const float y = baseline();
        float previous = 0;
        for (std::size_t i = 0; i < pieces.size() && i < static_cast<std::size_t>(layout.cells); ++i) {
            const float wi = font.width(pieces[i]);
            const float x = (c - size * wi / 1000) * 0.5f + static_cast<float>(i) * c;
            out += i == 0 ? n(x) + " " + n(y) + " Td\n" : n(x - previous) + " 0 Td\n";
            previous = x;
            font.show(out, pieces[i], size);
        }
    } else if (!layout.multiline) {
        const std::string& line = lines.front();
        const float tw = font.width(line) * size / 1000;
        float x = 2;
        if (layout.quadding == 1) x = (inner_w - tw) * 0.5f + 2;
        if (layout.quadding == 2) x = inner_w + 2 - tw;
        x = std::max(x, 2.0f);
        const float y = baseline();
        out += n(x) + " " + n(y) + " Td\n";
        font.show(out, line, size);
    } else {
        out += n(size * 1.2f) + " TL\n";
        std::vector<std::string> wrapped;
        for (const auto& l : lines) wrap(l, font, size, inner_w, wrapped);
        out += "2 " + n(h - 2 - size) + " Td\n";
        for (std::size_t i = 0; i < wrapped.size(); ++i) {
            if (i) out += "T*\n";
            font.show(out, wrapped[i], size);
        }
    }
    out += "ET\nQ\nEMC\n";
    return out;
}

// The built-in Liberation face that stands in for a standard face, and the
// key it is kept under in the form's /DR /Font.
struct SubstituteFace {
    const char* file;
    const char* key;
};

SubstituteFace substitute_for(metrics::StandardFace face) {
    using F = metrics::StandardFace;
    switch (face) {
        case F::HelveticaBold:
            return {"LiberationSans-Bold.ttf", "FvLiberationSansBold"};
        case F::HelveticaOblique:
            return {"LiberationSans-Italic.ttf", "FvLiberationSansItalic"};
        case F::HelveticaBoldOblique:
            return {"LiberationSans-BoldItalic.ttf", "FvLiberationSansBoldItalic"};
        case F::TimesRoman:
            return {"LiberationSerif-Regular.ttf", "FvLiberationSerif"};
        case F::TimesBold:
            return {"LiberationSerif-Bold.ttf", "FvLiberationSerifBold"};
        case F::TimesItalic:
            return {"LiberationSerif-Italic.ttf", "FvLiberationSerifItalic"};
        case F::TimesBoldItalic:
            return {"LiberationSerif-BoldItalic.ttf", "FvLiberationSerifBoldItalic"};
        case F::Courier:
            return {"LiberationMono-Regular.ttf", "FvLiberationMono"};
        case F::CourierBold:
            return {"LiberationMono-Bold.ttf", "FvLiberationMonoBold"};
        case F::CourierOblique:
            return {"LiberationMono-Italic.ttf", "FvLiberationMonoItalic"};
        case F::CourierBoldOblique:
            return {"LiberationMono-BoldItalic.ttf", "FvLiberationMonoBoldItalic"};
        case F::Helvetica:
            break;
    }
    return {"LiberationSans-Regular.ttf", "FvLiberationSans"};
}

std::optional<writeback::FontStandIn> stand_in_of(const Document& document, const FieldAppearance& fa,
                                                  std::optional<writeback::FontStandIn::Reason> reason, bool embedded) {
    if (!reason || !fa.named.dict) return std::nullopt;
    const Object* base = writeback::resolve(document, fa.named.dict->find("BaseFont"));
    std::string base_font = base && base->if_name() ? std::string(*base->if_name()) : std::string();
    const Dictionary* descriptor = dict_of(document, fa.named.dict->find("FontDescriptor"));
    const bool own_program =
        descriptor && (descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3"));
    // (A symbol font has no Latin face to look like.)
    const auto standard = pdf_standard_fonts::StandardFont::from_base_font(base_font);
    if (!own_program && standard && !metrics::symbol_face_of_name(base_font) &&
        metrics::from_font_name(standard->base_font_name()) == fa.face)
        return std::nullopt;
    std::string face;
    if (embedded) {
        // The program's name: "LiberationMono-Bold", "LiberationSans".
        face = substitute_for(fa.face).file;
        face = face.substr(0, face.rfind('.'));
        if (face.ends_with("-Regular")) face.resize(face.size() - 8);
    } else {
        face = metrics::base_font_name(fa.face);
    }
    return writeback::FontStandIn{*reason, fa.font_name, std::move(base_font), std::move(face)};
}

// The form's /DR /Font dictionary for writing (made when missing; a
// referenced one is changed where it lives).
Dictionary* form_fonts_mut(Document& document) {
    writeback::ensure_indirect_acroform(document);
    const auto id = writeback::acroform_id(document);
    if (!id) return nullptr;
    auto object = document.get_object_mut(*id);
    Dictionary* form = object ? (*object)->if_dict() : nullptr;
    if (!form) return nullptr;
    const auto resolve_mut = [&](Dictionary& holder, std::string_view key) -> Dictionary* {
        Object* value = holder.find_mut(key);
        if (!value) {
            holder.set(key, Object(Dictionary{}));
            value = holder.find_mut(key);
        }
        if (const ObjectId* ref = value->if_reference()) {
            auto target = document.get_object_mut(*ref);
            return target ? (*target)->if_dict() : nullptr;
        }
        return value->if_dict();
    };
    Dictionary* dr = resolve_mut(*form, "DR");
    return dr ? resolve_mut(*dr, "Font") : nullptr;
}

// The document's one embedded font of the face, made or subset again so that
// it draws `text`; none when a character is not in the face (nothing is
// changed then).
struct SharedFont {
    pdf_manip::font_embed::Face face;
    ObjectId font;
};

std::optional<SharedFont> shared_font(Document& document, metrics::StandardFace standard, std::string_view text) {
    namespace fe = pdf_manip::font_embed;
    const SubstituteFace sub = substitute_for(standard);
    const auto bytes = pdf_substitute_fonts::face(sub.file);
    if (!bytes) return std::nullopt;
    auto face = fe::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!face) return std::nullopt;
    // Every character must have a glyph before anything is written.
    for (std::string_view rest = text; !rest.empty();) {
        const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
        if (c >= 0x20 && face->glyph_for(c) == 0) return std::nullopt;
    }
    std::string drawn;
    for (std::string_view rest = text; !rest.empty();) {
        const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
        if (c >= 0x20) folivane_support::text::append_utf8(drawn, c);
    }
    Dictionary* fonts = form_fonts_mut(document);
    if (!fonts) return std::nullopt;
    if (const Object* existing = fonts->find(sub.key); existing && existing->if_reference()) {
        const ObjectId id = *existing->if_reference();
        if (!fe::embedded_glyphs(document, id).empty()) {
            if (!fe::extend_embedded(document, id, *face, drawn)) return std::nullopt;
            return SharedFont{std::move(*face), id};
        }
    }
    auto made = fe::embed_text(document, *face, drawn);
    if (!made) return std::nullopt;
    // The lookup again: embedding added objects, the dictionary may have moved.
    if (Dictionary* again = form_fonts_mut(document)) again->set(sub.key, Object(made->font));
    return SharedFont{std::move(*face), made->font};
}

// The widget's resource name for the embedded face: the /DA font name and
// the face, so it never shadows the standard font other widgets draw with.
std::string embedded_resource(const FieldAppearance& fa) { return fa.font_name + "_" + substitute_for(fa.face).key; }

// One appearance stream as a new object: `content` in the widget's box
// (turned by `rotation`) with the named fonts as its resources.
ObjectId appearance_stream(Document& document, const std::array<float, 4>& rect, std::string content,
                           std::vector<std::pair<std::string, Object>> named_fonts, int rotation) {
    const auto [w, h] = layout_box(rect, rotation);
    Dictionary fonts;
    for (auto& [name, font] : named_fonts) fonts.set(name, std::move(font));
    Dictionary resources{{"Font", Object(std::move(fonts))}};
    Dictionary dict{{"Type", "XObject"},
                    {"Subtype", "Form"},
                    {"BBox", Array{Object::real(0), Object::real(0), Object::real(w), Object::real(h)}},
                    {"Resources", Object(std::move(resources))}};
    // The turned box maps back onto the widget's rectangle.
    const float rw = rect[2] - rect[0];
    const float rh = rect[3] - rect[1];
    if (rotation == 90) dict.set("Matrix", Array{0, 1, -1, 0, Object::real(rw), 0});
    if (rotation == 180) dict.set("Matrix", Array{-1, 0, 0, -1, Object::real(rw), Object::real(rh)});
    if (rotation == 270) dict.set("Matrix", Array{0, -1, 1, 0, 0, Object::real(rh)});
    folivane_objkit::object::Bytes bytes(content.begin(), content.end());
    return document.add_object(Object(folivane_objkit::object::Stream(std::move(dict), std::move(bytes))));
}

void install_with_fonts(Document& document, ObjectId widget, const std::array<float, 4>& rect, std::string content,
                        std::vector<std::pair<std::string, Object>> named_fonts, int rotation) {
    const ObjectId stream = appearance_stream(document, rect, std::move(content), std::move(named_fonts), rotation);
    auto target = document.get_object_mut(widget);
    if (!target) return;
    if (Dictionary* wd = (*target)->if_dict()) wd->set("AP", Object(Dictionary{{"N", Object(stream)}}));
}

void install_with_font(Document& document, ObjectId widget, const std::array<float, 4>& rect, std::string content,
                       std::string_view resource_name, Object font, int rotation) {
    std::vector<std::pair<std::string, Object>> fonts;
    fonts.emplace_back(std::string(resource_name), std::move(font));
    install_with_fonts(document, widget, rect, std::move(content), std::move(fonts), rotation);
}

}  // namespace

std::string content_number(float value) {
    if (!std::isfinite(value)) return "0";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out == "-0") out = "0";
    return out;
}

std::optional<std::array<float, 4>> widget_rect(const Document& document, ObjectId widget) {
    auto object = document.get_object(widget);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return std::nullopt;
    const Object* rect = dict->find("Rect");
    if (!rect || !rect->if_array() || rect->if_array()->size() != 4) return std::nullopt;
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Object& o = (*rect->if_array())[i];
        if (o.if_integer()) {
            v[i] = static_cast<float>(*o.if_integer());
        } else if (o.if_real()) {
            v[i] = static_cast<float>(*o.if_real());
        } else {
            return std::nullopt;
        }
    }
    return std::array<float, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

std::optional<std::string> acroform_da(const Document& document) {
    const auto id = writeback::acroform_id(document);
    if (!id) return std::nullopt;
    auto object = document.get_object(*id);
    const Dictionary* form = object ? (*object)->if_dict() : nullptr;
    const Object* da = form ? form->find("DA") : nullptr;
    if (!da) return std::nullopt;
    auto text = folivane_objkit::common_data_structures::decode_text_string(*da);
    if (!text) return std::nullopt;
    return std::move(*text);
}

void write_da_color(std::string& out, const DefaultAppearance& da) {
    const std::size_t need = !da.color_operator           ? 0
                             : *da.color_operator == "g"  ? 1
                             : *da.color_operator == "rg" ? 3
                             : *da.color_operator == "k"  ? 4
                                                          : 0;
    if (need == 0 || da.color.size() != need) {
        out += "0 g\n";
        return;
    }
    for (const float c : da.color) out += n(c) + " ";
    out += *da.color_operator + "\n";
}

// The font object the widget's current normal appearance names as
// `font_name`, when it is already the standard face in WinAnsiEncoding (a
// symbol font: with neither /Encoding nor a program of its own, whose
// built-in encoding could be another): a
// field filled again reuses it instead of adding one font per fill.
std::optional<ObjectId> reusable_font(const Document& document, ObjectId widget, std::string_view font_name,
                                      std::string_view base_font, bool win_ansi = true) {
    const auto dict_at = [&](const Object* value) -> const Dictionary* {
        const Object* object = writeback::resolve(document, value);
        if (!object) return nullptr;
        if (const auto* stream = object->if_stream()) return &stream->dict;
        return object->if_dict();
    };
    const Object widget_ref(widget);
    const Dictionary* wd = dict_at(&widget_ref);
    const Dictionary* ap = wd ? dict_at(wd->find("AP")) : nullptr;
    const Dictionary* normal = ap ? dict_at(ap->find("N")) : nullptr;
    const Dictionary* resources = normal ? dict_at(normal->find("Resources")) : nullptr;
    const Dictionary* fonts = resources ? dict_at(resources->find("Font")) : nullptr;
    const Object* entry = fonts ? fonts->find(font_name) : nullptr;
    const ObjectId* id = entry ? entry->if_reference() : nullptr;
    const Dictionary* font = id ? dict_at(entry) : nullptr;
    if (!font) return std::nullopt;
    const auto name_is = [&](std::string_view key, std::string_view want) {
        const Object* v = font->find(key);
        return v && v->if_name() && *v->if_name() == want;
    };
    if (name_is("Subtype", "Type1") && name_is("BaseFont", base_font) &&
        (win_ansi ? name_is("Encoding", "WinAnsiEncoding") : !font->has("Encoding") && !font->has("FontDescriptor")))
        return *id;
    return std::nullopt;
}

namespace {

// The widget's font object of the standard face in WinAnsiEncoding under
// `font_name`: the one its appearance already has, else a new one.
ObjectId standard_font_object(Document& document, ObjectId widget, std::string_view font_name,
                              metrics::StandardFace face) {
    const std::string base_font(metrics::base_font_name(face));
    // The font is an object of its own: readers such as poppler's pdffonts
    // stumble on a font dictionary written inside the resources.
    if (const auto kept = reusable_font(document, widget, font_name, base_font)) return *kept;
    return document.add_object(Object(Dictionary{{"Type", "Font"},
                                                 {"Subtype", "Type1"},
                                                 {"BaseFont", Object::name(base_font)},
                                                 {"Encoding", "WinAnsiEncoding"}}));
}

}  // namespace

namespace {

void install_standard_appearance(Document& document, ObjectId widget, const std::array<float, 4>& rect,
                                 std::string content, std::string_view font_name, metrics::StandardFace face,
                                 int rotation) {
    const ObjectId font_id = standard_font_object(document, widget, font_name, face);
    install_with_font(document, widget, rect, std::move(content), font_name, Object(font_id), rotation);
}

}  // namespace

void install_widget_appearance(Document& document, ObjectId widget, const std::array<float, 4>& rect,
                               std::string content, std::string_view font_name, int rotation) {
    install_standard_appearance(document, widget, rect, std::move(content), font_name,
                                metrics::from_font_name(font_name), rotation);
}

namespace {

// The widget's font object of the symbol face under `font_name`: the one
// its appearance already has, else a new one naming no encoding, so the
// codes select the glyphs of the font's own.
ObjectId symbol_font_object(Document& document, ObjectId widget, std::string_view font_name, metrics::SymbolFace face) {
    const std::string base_font(metrics::base_font_name(face));
    if (const auto kept = reusable_font(document, widget, font_name, base_font, false)) return *kept;
    return document.add_object(
        Object(Dictionary{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", Object::name(base_font)}}));
}

// The appearance in a symbol font.
void install_symbol_appearance(Document& document, ObjectId widget, const std::array<float, 4>& rect,
                               std::string content, std::string_view font_name, metrics::SymbolFace face,
                               int rotation) {
    const ObjectId font_id = symbol_font_object(document, widget, font_name, face);
    install_with_font(document, widget, rect, std::move(content), font_name, Object(font_id), rotation);
}

// Whether a symbol font's field must draw its value in two fonts: some
// character has a code in the font and another has none (spaces and
// controls, which both fonts draw, left out).
bool needs_two_fonts(metrics::SymbolFace face, std::string_view text) {
    bool has = false;
    bool lacks = false;
    while (!text.empty()) {
        const auto c = folivane_support::text::next_utf8(text);
        if (!c) return false;
        if (*c <= U' ') continue;
        (metrics::symbol_code(face, *c) ? has : lacks) = true;
    }
    return has && lacks;
}

// The characters of the value the symbol font lacks, in their order.
std::string lacked_characters(metrics::SymbolFace face, std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto c = folivane_support::text::next_utf8(text);
        if (!c) break;
        if (*c > U' ' && !metrics::symbol_code(face, *c)) folivane_support::text::append_utf8(out, *c);
    }
    return out;
}

// The appearances of a value in a symbol font's field that holds characters
// the font lacks: those in the face the field's other values take, the
// standard one in WinAnsi, else the embedded subset (refused when that lacks
// one too); both fonts in each appearance's resources.
GenerateResult mixed_text_appearances(Document& document, const Located& located, const std::vector<std::string>& lines,
                                      const TextLayout& layout, const FieldAppearance& fa, metrics::SymbolFace symbol) {
    const metrics::StandardFace standard = fa.face;
    std::string lacked;
    for (const auto& line : lines) lacked += lacked_characters(symbol, line);
    // Told before the shared font is added to the form's resources, which
    // may hold the named font inline: `fa` looks at it there.
    GenerateResult result;
    result.stand_in = symbol_codes_told(document, fa, symbol, lines);
    std::optional<SharedFont> embedded;
    if (!encoding::encode_winansi(lacked)) {
        embedded = shared_font(document, standard, lacked);
        if (!embedded) return {true, 0};
    }
    const std::string other_resource =
        embedded ? embedded_resource(fa) : fa.font_name + "_" + std::string(metrics::base_font_name(standard));
    for (const ObjectId widget : writeback::widget_ids(document, located)) {
        const auto rect = widget_rect(document, widget);
        if (!rect) continue;
        const WidgetLook look = widget_look(document, widget);
        const auto [w, h] = layout_box(*rect, look.rotation);
        const MixedText font{symbol, fa.font_name, StandardText{standard},
                             embedded ? std::optional(EmbeddedText{&embedded->face, standard}) : std::nullopt,
                             other_resource};
        std::string content =
            frame(look, w, h) + build_text_appearance_content(lines, layout, fa, w, h, font, fa.font_name);
        std::vector<std::pair<std::string, Object>> fonts;
        fonts.emplace_back(fa.font_name, Object(symbol_font_object(document, widget, fa.font_name, symbol)));
        fonts.emplace_back(other_resource,
                           embedded ? Object(embedded->font)
                                    : Object(standard_font_object(document, widget, other_resource, standard)));
        install_with_fonts(document, widget, *rect, std::move(content), std::move(fonts), look.rotation);
        ++result.installed;
    }
    return result;
}

}  // namespace

GenerateResult generate_text_widget_appearances(Document& document, const Located& located, std::string_view text) {
    std::vector<std::string> encoded;
    bool win_ansi = true;
    for (const auto& line : split_lines(text)) {
        auto bytes = encoding::encode_winansi(line);
        if (!bytes) {
            win_ansi = false;
            break;
        }
        encoded.push_back(std::move(*bytes));
    }
    const auto field = writeback::field_dict(document, located.id);
    if (!field) return {!win_ansi, 0};
    const std::int64_t flags = inherited_int(document, **field, "Ff").value_or(0);
    const FieldAppearance fa = field_appearance(document, **field);
    // A password is masked with stars, which code 42 of ZapfDingbats is
    // not: it keeps the WinAnsi way.
    const auto symbol_face =
        (flags & PASSWORD) ? std::nullopt : writeback::form_font_symbol_face(document, fa.font_name);
    auto symbol = symbol_lines(symbol_face, split_lines(text));
    if (symbol) {
        encoded = std::move(*symbol);
        win_ansi = true;
    }
    if (!win_ansi) {
        encoded = split_lines(text);
        if (flags & PASSWORD) {
            // A password shows one star per character, which WinAnsi holds.
            for (auto& l : encoded) {
                std::size_t count = 0;
                for (std::string_view rest = l; !rest.empty(); ++count) (void)folivane_support::text::next_utf8(rest);
                l = std::string(count, '*');
            }
            win_ansi = true;
        }
    }
    TextLayout layout;
    const auto q = inherited_int(document, **field, "Q");
    layout.quadding = static_cast<std::uint8_t>(q && (*q == 1 || *q == 2) ? *q : 0);
    layout.multiline = (flags & MULTILINE) != 0;
    layout.password = (flags & PASSWORD) != 0;
    const auto max_len = inherited_int(document, **field, "MaxLen");
    layout.comb = (flags & COMB) && max_len && *max_len >= 1 && !layout.multiline;
    layout.cells = layout.comb ? *max_len : 0;
    if (!symbol && symbol_face && needs_two_fonts(*symbol_face, text))
        return mixed_text_appearances(document, located, split_lines(text), layout, fa, *symbol_face);
    // The font the /DA names draws the value when it has every character
    // (a password's stars included); only otherwise the standard face
    // standing for it, or that face's embedded substitute.
    const DirectLines direct =
        symbol_face ? DirectLines{} : direct_lines(document, fa, split_lines(text), layout.password);
    if (direct.font) {
        GenerateResult result;
        for (const ObjectId widget : writeback::widget_ids(document, located)) {
            const auto rect = widget_rect(document, widget);
            if (!rect) continue;
            const WidgetLook look = widget_look(document, widget);
            const auto [w, h] = layout_box(*rect, look.rotation);
            std::string content =
                frame(look, w, h) + build_text_appearance_content(direct.lines, layout, fa, w, h,
                                                                  DirectText{&*direct.font, fa.face}, fa.font_name);
            install_with_font(document, widget, *rect, std::move(content), fa.font_name, direct.font->resource,
                              look.rotation);
            ++result.installed;
        }
        return result;
    }
    GenerateResult result;
    // A symbol font's value is drawn in that font, as named: no stand-in;
    // but the user hears of characters it shows as other glyphs. A value
    // the symbol font has nothing of is drawn wholly in the stand-in. Told
    // before the embedded face joins the form's resources, which may hold
    // the named font inline: `fa` looks at it there.
    const auto reason = symbol_face ? std::optional(writeback::FontStandIn::Reason::LacksCharacters) : direct.stand_in;
    result.stand_in = symbol ? symbol_codes_told(document, fa, *symbol_face, split_lines(text))
                             : stand_in_of(document, fa, reason, !win_ansi);
    std::optional<SharedFont> embedded;
    if (!win_ansi) {
        embedded = shared_font(document, fa.face, text);
        if (!embedded) return {true, 0};
    }
    const std::string resource = embedded ? embedded_resource(fa) : fa.font_name;
    for (const ObjectId widget : writeback::widget_ids(document, located)) {
        const auto rect = widget_rect(document, widget);
        if (!rect) continue;
        const WidgetLook look = widget_look(document, widget);
        const auto [w, h] = layout_box(*rect, look.rotation);
        if (embedded) {
            std::string content =
                frame(look, w, h) + build_text_appearance_content(encoded, layout, fa, w, h,
                                                                  EmbeddedText{&embedded->face, fa.face}, resource);
            install_with_font(document, widget, *rect, std::move(content), resource, Object(embedded->font),
                              look.rotation);
        } else if (symbol) {
            std::string content = frame(look, w, h) + build_text_appearance_content(encoded, layout, fa, w, h,
                                                                                    SymbolText{*symbol_face}, resource);
            install_symbol_appearance(document, widget, *rect, std::move(content), resource, *symbol_face,
                                      look.rotation);
        } else {
            const StandardText font{fa.face};
            std::string content =
                frame(look, w, h) + build_text_appearance_content(encoded, layout, fa, w, h, font, fa.font_name);
            install_standard_appearance(document, widget, *rect, std::move(content), fa.font_name, fa.face,
                                        look.rotation);
        }
        ++result.installed;
    }
    return result;
}

GenerateResult generate_listbox_widget_appearances(Document& document, const Located& located,
                                                   const std::vector<std::pair<std::string, std::string>>& options,
                                                   std::span<const std::size_t> selected) {
    std::vector<std::string> displays;
    bool win_ansi = true;
    for (const auto& [export_text, display] : options) {
        auto bytes = encoding::encode_winansi(display);
        if (!bytes) {
            win_ansi = false;
            break;
        }
        displays.push_back(std::move(*bytes));
    }
    const auto field = writeback::field_dict(document, located.id);
    if (!field) return {!win_ansi, 0};
    const FieldAppearance fa = field_appearance(document, **field);
    const auto symbol_face = writeback::form_font_symbol_face(document, fa.font_name);
    std::vector<std::string> shown;
    for (const auto& [export_text, display] : options) shown.push_back(display);
    auto symbol = symbol_lines(symbol_face, shown);
    if (symbol) {
        displays = std::move(*symbol);
        win_ansi = true;
    }
    // Rows holding characters the symbol font lacks beside ones it has are
    // drawn in runs of the two, as a text field's value is.
    std::string all_shown;
    for (const auto& row : shown) all_shown += row + ' ';
    const bool mixed = !symbol && symbol_face && needs_two_fonts(*symbol_face, all_shown);
    // The rows in the font the /DA names when it has every character of
    // them, as a text field's value is drawn.
    const DirectLines direct = symbol_face ? DirectLines{} : direct_lines(document, fa, shown);
    if (direct.font) {
        displays = direct.lines;
        win_ansi = true;
    }
    // Told before a face joins the form's resources, which may hold the
    // named font inline: `fa` looks at it there.
    GenerateResult result;
    if (!direct.font && !symbol_face)
        result.stand_in = stand_in_of(document, fa, direct.stand_in, !win_ansi);
    else if (symbol || mixed)
        result.stand_in = symbol_codes_told(document, fa, *symbol_face, shown);
    const metrics::StandardFace standard_face = fa.face;
    std::optional<SharedFont> other;
    std::string other_resource;
    if (mixed) {
        displays = shown;
        const std::string lacked = lacked_characters(*symbol_face, all_shown);
        if (!encoding::encode_winansi(lacked)) {
            other = shared_font(document, standard_face, lacked);
            if (!other) return {true, 0};
        }
        other_resource =
            other ? embedded_resource(fa) : fa.font_name + "_" + std::string(metrics::base_font_name(standard_face));
        win_ansi = true;
    }
    std::optional<SharedFont> embedded;
    if (!win_ansi) {
        displays.clear();
        std::string all;
        for (const auto& [export_text, display] : options) {
            displays.push_back(display);
            all += display;
        }
        embedded = shared_font(document, fa.face, all);
        if (!embedded) return {true, 0};
    }
    const std::string resource = embedded ? embedded_resource(fa) : fa.font_name;
    const StandardText standard{fa.face};
    const EmbeddedText substitute{embedded ? &embedded->face : nullptr, fa.face};
    const auto ti = inherited_int(document, **field, "TI");
    const std::size_t top = ti && *ti >= 1 ? std::min(static_cast<std::size_t>(*ti), options.size()) : 0;
    for (const ObjectId widget : writeback::widget_ids(document, located)) {
        const auto rect = widget_rect(document, widget);
        if (!rect) continue;
        const WidgetLook look = widget_look(document, widget);
        const auto [w, h] = layout_box(*rect, look.rotation);
        const float inner_w = std::max(w - 4, 1.0f);
        const float inner_h = std::max(h - 4, 1.0f);
        const float size = fa.da.font_size > 0 ? fa.da.font_size : 12.0f;
        const float leading = size * 1.2f;
        std::string out = frame(look, w, h) + "/Tx BMC\nq\n2 2 " + n(inner_w) + " " + n(inner_h) + " re W n\n";
        for (std::size_t i = top; i < options.size(); ++i) {
            const float yt = (h - 2) - static_cast<float>(i - top) * leading;
            if (!(yt > 0)) break;
            if (std::find(selected.begin(), selected.end(), i) != selected.end())
                out += "0.6 0.75 0.85 rg 2 " + n(yt - leading) + " " + n(inner_w) + " " + n(leading) + " re f\n";
            out += "BT\n";
            write_da_color(out, fa.da);
            out += "/" + resource + " " + n(size) + " Tf\n";
            out += "3 " + n(size * 0.2f + ((leading - size) * 0.5f + (yt - leading))) + " Td\n";
            if (mixed)
                MixedText{*symbol_face, fa.font_name, StandardText{standard_face},
                          other ? std::optional(EmbeddedText{&other->face, standard_face}) : std::nullopt,
                          other_resource}
                    .show(out, displays[i], size);
            else if (embedded)
                substitute.show(out, displays[i]);
            else
                standard.show(out, displays[i]);  // a symbol font's and the named font's codes alike
            out += "ET\n";
        }
        out += "Q\nEMC\n";
        if (mixed) {
            std::vector<std::pair<std::string, Object>> fonts;
            fonts.emplace_back(fa.font_name, Object(symbol_font_object(document, widget, fa.font_name, *symbol_face)));
            fonts.emplace_back(other_resource,
                               other ? Object(other->font)
                                     : Object(standard_font_object(document, widget, other_resource, standard_face)));
            install_with_fonts(document, widget, *rect, std::move(out), std::move(fonts), look.rotation);
        } else if (direct.font)
            install_with_font(document, widget, *rect, std::move(out), fa.font_name, direct.font->resource,
                              look.rotation);
        else if (embedded)
            install_with_font(document, widget, *rect, std::move(out), resource, Object(embedded->font), look.rotation);
        else if (symbol)
            install_symbol_appearance(document, widget, *rect, std::move(out), fa.font_name, *symbol_face,
                                      look.rotation);
        else
            install_standard_appearance(document, widget, *rect, std::move(out), fa.font_name, fa.face, look.rotation);
        ++result.installed;
    }
    return result;
}

namespace {

// The value of a text or choice field drawn into its widgets; none when the
// field has nothing to draw (no dictionary, another kind, an empty text, a
// list without selection), which leaves its appearances as they are.
std::optional<GenerateResult> draw_field_value(Document& document, const Located& located) {
    auto object = document.get_object(located.id);
    const Dictionary* field = object ? (*object)->if_dict() : nullptr;
    if (!field) return std::nullopt;
    const auto ft = writeback::inherited(document, *field, "FT");
    if (!ft || !ft->if_name()) return std::nullopt;
    if (*ft->if_name() != "Tx" && *ft->if_name() != "Ch") return std::nullopt;
    const std::int64_t flags = inherited_int(document, *field, "Ff").value_or(0);
    const bool text_path = *ft->if_name() == "Tx" || (flags & COMBO);
    const auto v = writeback::inherited(document, *field, "V");
    if (text_path) {
        if (!v || !v->if_string()) return std::nullopt;
        const auto text = folivane_objkit::common_data_structures::decode_text_string(*v);
        if (!text || text->empty()) return std::nullopt;
        return generate_text_widget_appearances(document, located, *text);
    }
    const auto options = writeback::choice_options(document, *field);
    std::vector<std::string> values;
    if (v && v->if_array()) {
        for (const Object& e : *v->if_array())
            if (auto t = folivane_objkit::common_data_structures::decode_text_string(e)) values.push_back(*t);
    } else if (v && v->if_string()) {
        if (auto t = folivane_objkit::common_data_structures::decode_text_string(*v)) values.push_back(*t);
    }
    std::vector<std::size_t> selection;
    for (const auto& value : values) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i].first == value || options[i].second == value) {
                selection.push_back(i);
                break;
            }
        }
    }
    if (selection.empty()) {
        const auto indices = writeback::inherited(document, *field, "I");
        if (indices && indices->if_array()) {
            for (const Object& e : *indices->if_array())
                if (e.if_integer() && *e.if_integer() >= 0 &&
                    static_cast<std::size_t>(*e.if_integer()) < options.size())
                    selection.push_back(static_cast<std::size_t>(*e.if_integer()));
        }
    }
    std::sort(selection.begin(), selection.end());
    selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
    if (options.empty() || selection.empty()) return std::nullopt;
    return generate_listbox_widget_appearances(document, located, options, selection);
}

// Whether the widget has a normal appearance to show: /AP /N a stream, or
// the stream its /AS names in a state dictionary.
bool has_normal_appearance(const Document& document, const Dictionary& widget) {
    const Object* ap = writeback::resolve(document, widget.find("AP"));
    const Dictionary* ap_dict = ap ? ap->if_dict() : nullptr;
    const Object* normal = ap_dict ? writeback::resolve(document, ap_dict->find("N")) : nullptr;
    if (!normal) return false;
    if (normal->if_stream()) return true;
    const Dictionary* states = normal->if_dict();
    const Object* as = writeback::resolve(document, widget.find("AS"));
    if (!states || !as || !as->if_name()) return false;
    const Object* state = writeback::resolve(document, states->find(*as->if_name()));
    return state && state->if_stream();
}

bool has_appearance_dictionary(const Document& document, const Dictionary& widget) {
    const Object* ap = writeback::resolve(document, widget.find("AP"));
    return ap && ap->if_dict();
}

// A circle as four Bézier quarters.
std::string circle_path(float cx, float cy, float r) {
    const float k = r * 0.5523f;
    const auto p = [](float x, float y) { return n(x) + " " + n(y) + " "; };
    return p(cx + r, cy) + "m\n" + p(cx + r, cy + k) + p(cx + k, cy + r) + p(cx, cy + r) + "c\n" + p(cx - k, cy + r) +
           p(cx - r, cy + k) + p(cx - r, cy) + "c\n" + p(cx - r, cy - k) + p(cx - k, cy - r) + p(cx, cy - r) + "c\n" +
           p(cx + k, cy - r) + p(cx + r, cy - k) + p(cx + r, cy) + "c\nh\n";
}

// A radio button's background and border: the circle inside its box.
std::string round_frame(const WidgetLook& look, float w, float h) {
    static constexpr std::string_view FILL[] = {"", "g", "", "rg", "k"};
    static constexpr std::string_view STROKE[] = {"", "G", "", "RG", "K"};
    const auto usable = [](const std::vector<float>& c) { return c.size() == 1 || c.size() == 3 || c.size() == 4; };
    const auto colour = [](std::string& out, const std::vector<float>& c, const std::string_view* ops) {
        for (const float v : c) out += n(v) + " ";
        out += ops[c.size()];
        out += "\n";
    };
    const float cx = w / 2;
    const float cy = h / 2;
    const float r = std::min(w, h) / 2;
    std::string out;
    if (usable(look.background)) {
        colour(out, look.background, FILL);
        out += circle_path(cx, cy, r) + "f\n";
    }
    if (usable(look.border) && look.border_width > 0 && r > look.border_width / 2) {
        colour(out, look.border, STROKE);
        out += n(look.border_width) + " w\n" + circle_path(cx, cy, r - look.border_width / 2) + "s\n";
    }
    return out;
}

// The ZapfDingbats codes a check box or radio button marks its on state
// with: /MK /CA when it names a glyph there, else the check (4) or, for a
// radio button, the filled circle (l).
std::string button_mark(const Document& document, const Dictionary& widget, bool radio) {
    const Object* mk = writeback::resolve(document, widget.find("MK"));
    const Object* ca = mk && mk->if_dict() ? writeback::resolve(document, mk->if_dict()->find("CA")) : nullptr;
    std::string codes;
    if (ca && ca->if_string())
        for (const char c : ca->if_string()->bytes)
            if (metrics::width(metrics::SymbolFace::ZapfDingbats, static_cast<std::uint8_t>(c)) > 0) codes += c;
    if (codes.empty()) codes = radio ? "l" : "4";
    return codes;
}

// The widget's on state and whether it is in it: /AS names the state; a
// widget without /AS follows the field's /V when it is the field's only
// widget (of several, none can say which is meant: all are off).
struct ButtonState {
    std::string on;
    bool checked = false;
};

ButtonState button_state(const Document& document, const Dictionary& widget, std::size_t siblings) {
    const auto v = writeback::inherited(document, widget, "V");
    const Object* value = v ? writeback::resolve(document, &*v) : nullptr;
    const std::string* v_name = value ? value->if_name() : nullptr;
    const Object* as = writeback::resolve(document, widget.find("AS"));
    if (as && as->if_name() && *as->if_name() != "Off") return {*as->if_name(), true};
    const std::string on = v_name && *v_name != "Off" ? *v_name : "Yes";
    if (!as && siblings == 1 && v_name && *v_name != "Off") return {on, true};
    return {on, false};
}

// The mark in the widget's box, centred, in the /DA colour and size (auto
// size: the mark as large as the inner box lets it be, with some air).
std::string mark_content(std::string_view codes, const FieldAppearance& fa, float w, float h) {
    const float glyphs =
        std::max(static_cast<float>(metrics::text_width(metrics::SymbolFace::ZapfDingbats, codes)), 1.0f);
    const float inner_w = std::max(w - 4, 1.0f);
    const float inner_h = std::max(h - 4, 1.0f);
    const float size =
        fa.da.font_size > 0 ? fa.da.font_size : std::max(std::min(inner_w * 1000 / glyphs, inner_h) * 0.8f, 1.0f);
    // The marks (check, cross, circle, square, star) stand on the baseline
    // about 0.7 em high.
    const float x = (w - size * glyphs / 1000) * 0.5f;
    const float y = (h - size * 0.7f) * 0.5f;
    std::string out = "q\nBT\n";
    write_da_color(out, fa.da);
    out += "/ZaDb " + n(size) + " Tf\n" + n(x) + " " + n(y) + " Td\n";
    text_line(out, codes);
    out += "ET\nQ\n";
    return out;
}

// Check boxes and radio buttons: each of `widgets` gets an on appearance
// (its background, border and mark) and an off one (background and border),
// and /AS names the one it is in.
std::uint32_t generate_button_widget_appearances(Document& document, const Located& located,
                                                 std::span<const ObjectId> widgets, bool radio) {
    const auto field = writeback::field_dict(document, located.id);
    if (!field) return 0;
    const FieldAppearance fa = field_appearance(document, **field);
    const std::size_t siblings = writeback::widget_ids(document, located).size();
    // A radio button without an appearance gets the state the field model
    // lists for it, on when the field's value names that state.
    std::vector<writeback::RadioButton> buttons;
    if (radio) buttons = writeback::radio_buttons(document, located);
    std::uint32_t installed = 0;
    for (const ObjectId widget : widgets) {
        const auto rect = widget_rect(document, widget);
        if (!rect) continue;
        auto object = document.get_object(widget);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (!dict) continue;
        ButtonState state = button_state(document, *dict, siblings);
        for (const auto& b : buttons)
            if (b.widget == widget && !b.drawn) state = {b.state, b.chosen};
        const std::string codes = button_mark(document, *dict, radio);
        const WidgetLook look = widget_look(document, widget);
        const auto [w, h] = layout_box(*rect, look.rotation);
        const std::string back = radio ? round_frame(look, w, h) : frame(look, w, h);
        std::vector<std::pair<std::string, Object>> fonts;
        fonts.emplace_back("ZaDb",
                           Object(symbol_font_object(document, widget, "ZaDb", metrics::SymbolFace::ZapfDingbats)));
        const ObjectId on =
            appearance_stream(document, *rect, back + mark_content(codes, fa, w, h), std::move(fonts), look.rotation);
        const ObjectId off = appearance_stream(document, *rect, back, {}, look.rotation);
        auto target = document.get_object_mut(widget);
        Dictionary* wd = target ? (*target)->if_dict() : nullptr;
        if (!wd) continue;
        wd->set("AP", Object(Dictionary{{"N", Object(Dictionary{{state.on, Object(on)}, {"Off", Object(off)}})}}));
        wd->set("AS", Object::name(state.checked ? state.on : std::string("Off")));
        ++installed;
    }
    return installed;
}

}  // namespace

std::expected<writeback::WritebackOutcome, writeback::WritebackError> regenerate_appearances(Document& document) {
    writeback::ensure_indirect_acroform(document);
    const auto fields = writeback::collect_fields(document);
    if (!fields) return std::unexpected(fields.error());
    writeback::WritebackOutcome outcome;
    for (const Located& located : *fields) {
        bool has_named_kid = false;
        for (const ObjectId kid : located.kids) {
            auto k = document.get_object(kid);
            has_named_kid = has_named_kid || (k && (*k)->if_dict() && (*k)->if_dict()->has("T"));
        }
        if (has_named_kid) continue;
        const auto r = draw_field_value(document, located);
        if (!r) continue;
        if (r->refused) {
            outcome.need_appearances = true;
        } else {
            outcome.appearances_generated += r->installed;
        }
    }
    return outcome;
}

std::expected<writeback::WritebackOutcome, writeback::WritebackError> generate_missing_appearances(Document& document) {
    writeback::ensure_indirect_acroform(document);
    const auto fields = writeback::collect_fields(document);
    if (!fields) return std::unexpected(fields.error());
    writeback::WritebackOutcome outcome;
    for (const Located& located : *fields) {
        if (!located.is_terminal()) continue;
        const auto field = writeback::field_dict(document, located.id);
        if (!field) continue;
        const auto type = writeback::effective_field_type(document, **field);
        if (!type) continue;
        const std::int64_t flags = inherited_int(document, **field, "Ff").value_or(0);
        // The shown widgets with nothing to show, and the appearances of the
        // others, which a redrawn field value must not replace.
        std::vector<ObjectId> bare;
        std::vector<std::pair<ObjectId, Object>> kept;
        for (const ObjectId id : writeback::widget_ids(document, located)) {
            auto object = document.get_object(id);
            const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
            if (!dict) continue;
            const Object* f = writeback::resolve(document, dict->find("F"));
            const bool shown = !(f && f->if_integer() && (*f->if_integer() & HIDDEN_OR_NO_VIEW));
            const bool drawable =
                *type == "Btn" ? has_appearance_dictionary(document, *dict) : has_normal_appearance(document, *dict);
            if (shown && !drawable) {
                bare.push_back(id);
            } else if (const Object* ap = dict->find("AP")) {
                kept.emplace_back(id, *ap);
            }
        }
        if (bare.empty()) continue;
        if (*type == "Btn") {
            // A push button's caption is not a value; it has nothing to lose.
            if (flags & PUSHBUTTON) continue;
            outcome.appearances_generated +=
                generate_button_widget_appearances(document, located, bare, (flags & RADIO) != 0);
            continue;
        }
        if (*type != "Tx" && *type != "Ch") continue;
        if (const auto drawn = draw_field_value(document, located)) {
            if (drawn->refused) {
                outcome.need_appearances = true;
                continue;
            }
            for (auto& [id, ap] : kept) {
                auto target = document.get_object_mut(id);
                if (Dictionary* wd = target ? (*target)->if_dict() : nullptr) wd->set("AP", std::move(ap));
            }
        } else {
            // No value: the box still shows its background and border.
            for (const ObjectId id : bare) {
                const auto rect = widget_rect(document, id);
                if (!rect) continue;
                const WidgetLook look = widget_look(document, id);
                const auto [w, h] = layout_box(*rect, look.rotation);
                std::string content = frame(look, w, h);
                if (!content.empty()) install_with_fonts(document, id, *rect, std::move(content), {}, look.rotation);
            }
        }
        for (const ObjectId id : bare) {
            auto object = document.get_object(id);
            const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
            if (dict && has_normal_appearance(document, *dict)) ++outcome.appearances_generated;
        }
    }
    return outcome;
}

}  // namespace folivane_forms::appearance
