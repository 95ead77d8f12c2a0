// Base font names of the standard fonts and the glyph-name tables of Symbol
// and ZapfDingbats.
#include "pdf_standard_fonts/standard_fonts.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "pdf_standard_fonts/generated.hpp"

namespace pdf_standard_fonts {

namespace {

// One row of a glyph-name table. Names are compared byte for byte, so case matters: in the Symbol
// table "Alpha" is U+0391 and "alpha" is U+03B1.
struct GlyphEntry {
    std::string_view name;
    char32_t value;
};

// Both tables are sorted by name in byte order for binary search.
// clang-format off
constexpr GlyphEntry SYMBOL_TABLE[] = {
    {"Alpha", 0x0391}, {"Beta", 0x0392}, {"Chi", 0x03A7}, {"Delta", 0x2206}, {"Epsilon", 0x0395}, {"Eta", 0x0397},
    {"Euro", 0x20AC}, {"Gamma", 0x0393}, {"Ifraktur", 0x2111}, {"Iota", 0x0399}, {"Kappa", 0x039A},
    {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Nu", 0x039D}, {"Omega", 0x2126}, {"Omicron", 0x039F}, {"Phi", 0x03A6},
    {"Pi", 0x03A0}, {"Psi", 0x03A8}, {"Rfraktur", 0x211C}, {"Rho", 0x03A1}, {"Sigma", 0x03A3}, {"Tau", 0x03A4},
    {"Theta", 0x0398}, {"Upsilon", 0x03A5}, {"Upsilon1", 0x03D2}, {"Xi", 0x039E}, {"Zeta", 0x0396},
    {"aleph", 0x2135}, {"alpha", 0x03B1}, {"ampersand", 0x0026}, {"angle", 0x2220}, {"angleleft", 0x2329},
    {"angleright", 0x232A}, {"apple", 0xF8FF}, {"approxequal", 0x2248}, {"arrowboth", 0x2194},
    {"arrowdblboth", 0x21D4}, {"arrowdbldown", 0x21D3}, {"arrowdblleft", 0x21D0}, {"arrowdblright", 0x21D2},
    {"arrowdblup", 0x21D1}, {"arrowdown", 0x2193}, {"arrowhorizex", 0xF8E7}, {"arrowleft", 0x2190},
    {"arrowright", 0x2192}, {"arrowup", 0x2191}, {"arrowvertex", 0xF8E6}, {"asteriskmath", 0x2217}, {"bar", 0x007C},
    {"beta", 0x03B2}, {"braceex", 0xF8F4}, {"braceleft", 0x007B}, {"braceleftbt", 0xF8F3}, {"braceleftmid", 0xF8F2},
    {"bracelefttp", 0xF8F1}, {"braceright", 0x007D}, {"bracerightbt", 0xF8FE}, {"bracerightmid", 0xF8FD},
    {"bracerighttp", 0xF8FC}, {"bracketleft", 0x005B}, {"bracketleftbt", 0xF8F0}, {"bracketleftex", 0xF8EF},
    {"bracketlefttp", 0xF8EE}, {"bracketright", 0x005D}, {"bracketrightbt", 0xF8FB}, {"bracketrightex", 0xF8FA},
    {"bracketrighttp", 0xF8F9}, {"bullet", 0x2022}, {"carriagereturn", 0x21B5}, {"chi", 0x03C7},
    {"circlemultiply", 0x2297}, {"circleplus", 0x2295}, {"club", 0x2663}, {"colon", 0x003A}, {"comma", 0x002C},
    {"congruent", 0x2245}, {"copyrightsans", 0xF8E9}, {"copyrightserif", 0xF6D9}, {"degree", 0x00B0},
    {"delta", 0x03B4}, {"diamond", 0x2666}, {"divide", 0x00F7}, {"dotmath", 0x22C5}, {"eight", 0x0038},
    {"element", 0x2208}, {"ellipsis", 0x2026}, {"emptyset", 0x2205}, {"epsilon", 0x03B5}, {"equal", 0x003D},
    {"equivalence", 0x2261}, {"eta", 0x03B7}, {"exclam", 0x0021}, {"existential", 0x2203}, {"five", 0x0035},
    {"florin", 0x0192}, {"four", 0x0034}, {"fraction", 0x2044}, {"gamma", 0x03B3}, {"gradient", 0x2207},
    {"greater", 0x003E}, {"greaterequal", 0x2265}, {"heart", 0x2665}, {"infinity", 0x221E}, {"integral", 0x222B},
    {"integralbt", 0x2321}, {"integralex", 0xF8F5}, {"integraltp", 0x2320}, {"intersection", 0x2229},
    {"iota", 0x03B9}, {"kappa", 0x03BA}, {"lambda", 0x03BB}, {"less", 0x003C}, {"lessequal", 0x2264},
    {"logicaland", 0x2227}, {"logicalnot", 0x00AC}, {"logicalor", 0x2228}, {"lozenge", 0x25CA}, {"minus", 0x2212},
    {"minute", 0x2032}, {"mu", 0x00B5}, {"multiply", 0x00D7}, {"nine", 0x0039}, {"notelement", 0x2209},
    {"notequal", 0x2260}, {"notsubset", 0x2284}, {"nu", 0x03BD}, {"numbersign", 0x0023}, {"omega", 0x03C9},
    {"omega1", 0x03D6}, {"omicron", 0x03BF}, {"one", 0x0031}, {"parenleft", 0x0028}, {"parenleftbt", 0xF8ED},
    {"parenleftex", 0xF8EC}, {"parenlefttp", 0xF8EB}, {"parenright", 0x0029}, {"parenrightbt", 0xF8F8},
    {"parenrightex", 0xF8F7}, {"parenrighttp", 0xF8F6}, {"partialdiff", 0x2202}, {"percent", 0x0025},
    {"period", 0x002E}, {"perpendicular", 0x22A5}, {"phi", 0x03C6}, {"phi1", 0x03D5}, {"pi", 0x03C0},
    {"plus", 0x002B}, {"plusminus", 0x00B1}, {"product", 0x220F}, {"propersubset", 0x2282},
    {"propersuperset", 0x2283}, {"proportional", 0x221D}, {"psi", 0x03C8}, {"question", 0x003F}, {"radical", 0x221A},
    {"radicalex", 0xF8E5}, {"reflexsubset", 0x2286}, {"reflexsuperset", 0x2287}, {"registersans", 0xF8E8},
    {"registerserif", 0xF6DA}, {"rho", 0x03C1}, {"second", 0x2033}, {"semicolon", 0x003B}, {"seven", 0x0037},
    {"sigma", 0x03C3}, {"sigma1", 0x03C2}, {"similar", 0x223C}, {"six", 0x0036}, {"slash", 0x002F},
    {"space", 0x0020}, {"spade", 0x2660}, {"suchthat", 0x220B}, {"summation", 0x2211}, {"tau", 0x03C4},
    {"therefore", 0x2234}, {"theta", 0x03B8}, {"theta1", 0x03D1}, {"three", 0x0033}, {"trademarksans", 0xF8EA},
    {"trademarkserif", 0xF6DB}, {"two", 0x0032}, {"underscore", 0x005F}, {"union", 0x222A}, {"universal", 0x2200},
    {"upsilon", 0x03C5}, {"weierstrass", 0x2118}, {"xi", 0x03BE}, {"zero", 0x0030}, {"zeta", 0x03B6},
};

// Byte order is not numeric order: "a10" and "a100" both stand before "a11", and "a2" follows
// "a199". The numbers a80 and a113 to a116 have no entry, which leaves 201 names out of 206. There
// is no "space" either; glyph_name_to_char finds that one in the Symbol table.
constexpr GlyphEntry ZAPF_DINGBATS_TABLE[] = {
    {"a1", 0x2701}, {"a10", 0x2721}, {"a100", 0x275E}, {"a101", 0x2761}, {"a102", 0x2762}, {"a103", 0x2763},
    {"a104", 0x2764}, {"a105", 0x2710}, {"a106", 0x2765}, {"a107", 0x2766}, {"a108", 0x2767}, {"a109", 0x2660},
    {"a11", 0x261B}, {"a110", 0x2665}, {"a111", 0x2666}, {"a112", 0x2663}, {"a117", 0x2709}, {"a118", 0x2708},
    {"a119", 0x2707}, {"a12", 0x261E}, {"a120", 0x2460}, {"a121", 0x2461}, {"a122", 0x2462}, {"a123", 0x2463},
    {"a124", 0x2464}, {"a125", 0x2465}, {"a126", 0x2466}, {"a127", 0x2467}, {"a128", 0x2468}, {"a129", 0x2469},
    {"a13", 0x270C}, {"a130", 0x2776}, {"a131", 0x2777}, {"a132", 0x2778}, {"a133", 0x2779}, {"a134", 0x277A},
    {"a135", 0x277B}, {"a136", 0x277C}, {"a137", 0x277D}, {"a138", 0x277E}, {"a139", 0x277F}, {"a14", 0x270D},
    {"a140", 0x2780}, {"a141", 0x2781}, {"a142", 0x2782}, {"a143", 0x2783}, {"a144", 0x2784}, {"a145", 0x2785},
    {"a146", 0x2786}, {"a147", 0x2787}, {"a148", 0x2788}, {"a149", 0x2789}, {"a15", 0x270E}, {"a150", 0x278A},
    {"a151", 0x278B}, {"a152", 0x278C}, {"a153", 0x278D}, {"a154", 0x278E}, {"a155", 0x278F}, {"a156", 0x2790},
    {"a157", 0x2791}, {"a158", 0x2792}, {"a159", 0x2793}, {"a16", 0x270F}, {"a160", 0x2794}, {"a161", 0x2192},
    {"a162", 0x27A3}, {"a163", 0x2194}, {"a164", 0x2195}, {"a165", 0x2799}, {"a166", 0x279B}, {"a167", 0x279C},
    {"a168", 0x279D}, {"a169", 0x279E}, {"a17", 0x2711}, {"a170", 0x279F}, {"a171", 0x27A0}, {"a172", 0x27A1},
    {"a173", 0x27A2}, {"a174", 0x27A4}, {"a175", 0x27A5}, {"a176", 0x27A6}, {"a177", 0x27A7}, {"a178", 0x27A8},
    {"a179", 0x27A9}, {"a18", 0x2712}, {"a180", 0x27AB}, {"a181", 0x27AD}, {"a182", 0x27AF}, {"a183", 0x27B2},
    {"a184", 0x27B3}, {"a185", 0x27B5}, {"a186", 0x27B8}, {"a187", 0x27BA}, {"a188", 0x27BB}, {"a189", 0x27BC},
    {"a19", 0x2713}, {"a190", 0x27BD}, {"a191", 0x27BE}, {"a192", 0x279A}, {"a193", 0x27AA}, {"a194", 0x27B6},
    {"a195", 0x27B9}, {"a196", 0x2798}, {"a197", 0x27B4}, {"a198", 0x27B7}, {"a199", 0x27AC}, {"a2", 0x2702},
    {"a20", 0x2714}, {"a200", 0x27AE}, {"a201", 0x27B1}, {"a202", 0x2703}, {"a203", 0x2750}, {"a204", 0x2752},
    {"a205", 0x276E}, {"a206", 0x2770}, {"a21", 0x2715}, {"a22", 0x2716}, {"a23", 0x2717}, {"a24", 0x2718},
    {"a25", 0x2719}, {"a26", 0x271A}, {"a27", 0x271B}, {"a28", 0x271C}, {"a29", 0x2722}, {"a3", 0x2704},
    {"a30", 0x2723}, {"a31", 0x2724}, {"a32", 0x2725}, {"a33", 0x2726}, {"a34", 0x2727}, {"a35", 0x2605},
    {"a36", 0x2729}, {"a37", 0x272A}, {"a38", 0x272B}, {"a39", 0x272C}, {"a4", 0x260E}, {"a40", 0x272D},
    {"a41", 0x272E}, {"a42", 0x272F}, {"a43", 0x2730}, {"a44", 0x2731}, {"a45", 0x2732}, {"a46", 0x2733},
    {"a47", 0x2734}, {"a48", 0x2735}, {"a49", 0x2736}, {"a5", 0x2706}, {"a50", 0x2737}, {"a51", 0x2738},
    {"a52", 0x2739}, {"a53", 0x273A}, {"a54", 0x273B}, {"a55", 0x273C}, {"a56", 0x273D}, {"a57", 0x273E},
    {"a58", 0x273F}, {"a59", 0x2740}, {"a6", 0x271D}, {"a60", 0x2741}, {"a61", 0x2742}, {"a62", 0x2743},
    {"a63", 0x2744}, {"a64", 0x2745}, {"a65", 0x2746}, {"a66", 0x2747}, {"a67", 0x2748}, {"a68", 0x2749},
    {"a69", 0x274A}, {"a7", 0x271E}, {"a70", 0x274B}, {"a71", 0x25CF}, {"a72", 0x274D}, {"a73", 0x25A0},
    {"a74", 0x274F}, {"a75", 0x2751}, {"a76", 0x25B2}, {"a77", 0x25BC}, {"a78", 0x25C6}, {"a79", 0x2756},
    {"a8", 0x271F}, {"a81", 0x25D7}, {"a82", 0x2758}, {"a83", 0x2759}, {"a84", 0x275A}, {"a85", 0x276F},
    {"a86", 0x2771}, {"a87", 0x2772}, {"a88", 0x2773}, {"a89", 0x2768}, {"a9", 0x2720}, {"a90", 0x2769},
    {"a91", 0x276C}, {"a92", 0x276D}, {"a93", 0x276A}, {"a94", 0x276B}, {"a95", 0x2774}, {"a96", 0x2775},
    {"a97", 0x275B}, {"a98", 0x275C}, {"a99", 0x275D},
};
// clang-format on

static_assert(std::size(SYMBOL_TABLE) == 190);
// The fixed counts make an entry lost or added by accident stop the build.
static_assert(std::size(ZAPF_DINGBATS_TABLE) == 201);

// The comparison is strict, so a repeated name fails as well as a misplaced one. A table with no
// entry or a single one counts as sorted, because the loop starts at the second entry.
constexpr bool sorted(std::span<const GlyphEntry> table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1].name < table[i].name)) return false;
    }
    return true;
}
// Checked at compile time because search relies on it: with one entry out of place, the binary
// search could miss names that are in the table and report them as unknown.
static_assert(sorted(SYMBOL_TABLE) && sorted(ZAPF_DINGBATS_TABLE));

// Binary search by exact name; the table must be in strict byte order.
std::optional<char32_t> search(std::span<const GlyphEntry> table, std::string_view name) {
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const GlyphEntry& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first entry that is not less than the name, which may be just a
    // neighbour. For "a80" it stops at "a81", so the names have to be compared before the value is
    // used. A name past the last entry gives end(), which must be ruled out first.
    if (it == table.end() || it->name != name) return std::nullopt;
    return it->value;
}

// One accepted spelling of a font name. The key is in the form that from_base_font reduces a name
// to: lower case, with no space, comma, hyphen or underscore, and with "mt" and "ps" taken out.
struct Alias {
    std::string_view folded;
    StandardFont::Value font;
    // Only when the style follows a comma.
    bool after_comma = false;
};

// A new key has to be written in the folded form, since it is compared whole with a folded name.
// One that holds a capital, a hyphen, "mt" or "ps" would normally never match: "Arial-BoldMT" is
// found as "arialbold", and "NimbusMonoPS-Bold" as "nimbusmonobold". The scan takes the first
// match, so of two equal keys without the comma condition the later would have no effect.
constexpr Alias ALIASES[] = {
    {"helvetica", StandardFont::Helvetica},
    {"arial", StandardFont::Helvetica},
    {"helveticaneue", StandardFont::Helvetica},
    {"nimbussansregular", StandardFont::Helvetica},
    {"helveticabold", StandardFont::HelveticaBold},
    {"arialbold", StandardFont::HelveticaBold},
    {"helveticaneuebold", StandardFont::HelveticaBold},
    {"nimbussansbold", StandardFont::HelveticaBold},
    {"helveticaoblique", StandardFont::HelveticaOblique},
    {"helveticaitalic", StandardFont::HelveticaOblique},
    {"arialitalic", StandardFont::HelveticaOblique},
    {"arialoblique", StandardFont::HelveticaOblique},
    {"helveticaboldoblique", StandardFont::HelveticaBoldOblique},
    {"helveticabolditalic", StandardFont::HelveticaBoldOblique},
    {"arialbolditalic", StandardFont::HelveticaBoldOblique},
    {"arialboldoblique", StandardFont::HelveticaBoldOblique},
    {"times", StandardFont::TimesRoman},
    {"timesroman", StandardFont::TimesRoman},
    {"timesnewroman", StandardFont::TimesRoman},
    {"timesbold", StandardFont::TimesBold},
    {"timesnewromanbold", StandardFont::TimesBold},
    {"timesitalic", StandardFont::TimesItalic},
    {"timesnewromanitalic", StandardFont::TimesItalic},
    {"timesbolditalic", StandardFont::TimesBoldItalic},
    {"timesnewromanbolditalic", StandardFont::TimesBoldItalic},
    {"courier", StandardFont::Courier},
    {"couriernew", StandardFont::Courier},
    {"nimbusmonoregular", StandardFont::Courier},
    {"courierbold", StandardFont::CourierBold},
    {"couriernewbold", StandardFont::CourierBold},
    {"nimbusmonobold", StandardFont::CourierBold},
    {"courieroblique", StandardFont::CourierOblique},
    {"courieritalic", StandardFont::CourierOblique},
    {"couriernewitalic", StandardFont::CourierOblique},
    {"couriernewoblique", StandardFont::CourierOblique},
    {"courierboldoblique", StandardFont::CourierBoldOblique},
    {"courierbolditalic", StandardFont::CourierBoldOblique},
    {"couriernewbolditalic", StandardFont::CourierBoldOblique},
    {"couriernewboldoblique", StandardFont::CourierBoldOblique},
    {"symbol", StandardFont::Symbol},
    // Windows producers name the faux styles of an unembedded Symbol after a
    // comma ("Symbol,Bold", "SymbolMT,Italic"); pdftotext, pdftoppm and
    // mutool all take those as Symbol, and none "Symbol-Bold", which names a
    // face of its own.
    {"symbolbold", StandardFont::Symbol, true},
    {"symbolitalic", StandardFont::Symbol, true},
    {"symbolbolditalic", StandardFont::Symbol, true},
    {"zapfdingbats", StandardFont::ZapfDingbats},
    {"dingbats", StandardFont::ZapfDingbats},
};

// Indexed by the font's value, so the order must be StandardFont's, with Times before Courier. A
// missing name would not stop the build: the array would end in an empty view.
constexpr std::array<std::string_view, StandardFont::COUNT> BASE_FONT_NAMES = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats",
};

// Removes every occurrence of `part`, left to right, without overlaps.
std::string remove_all(std::string_view text, std::string_view part) {
    // The output is built in one pass and not scanned again, so a match formed by a removal stays:
    // taking "mt" out of "mmtt" leaves "mt".
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Near the end substr returns fewer characters than asked for, which simply compare
        // unequal. The part must not be empty, as it would match without moving i forward and the
        // loop would not end.
        if (text.substr(i, part.size()) == part) {
            i += part.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

// Reduces the name to a folded key and looks that up in ALIASES. For example,
// "ABCDEF+TimesNewRomanPS-BoldItalicMT" loses its prefix, becomes "timesnewromanpsbolditalicmt",
// then "timesnewromanbolditalic", and gives TimesBoldItalic. The whole key must match, so a known
// family with an unlisted style is not recognised.
std::optional<StandardFont> StandardFont::from_base_font(std::string_view base_font) {
    // A subset prefix: six capital letters and a plus sign.
    if (base_font.size() > 7 && base_font[6] == '+' &&
        std::all_of(base_font.begin(), base_font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        // The size test above asks for more than seven characters, so something is left after the
        // cut. It also comes first in the condition, which keeps the reads of the first seven
        // characters in range.
        base_font.remove_prefix(7);
    }
    std::string folded;
    folded.reserve(base_font.size());
    for (char c : base_font) {
        if (c == ' ' || c == ',' || c == '-' || c == '_') continue;
        // Lower-cased by hand for ASCII letters alone, so the result doesn't depend on the locale.
        // Other bytes, such as those of UTF-8 text, are kept as they are.
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Runs after the separators are gone, so "PS-MT" and "PSMT" end up the same. The text is
    // already in lower case, which is why the parts are too.
    folded = remove_all(remove_all(folded, "mt"), "ps");
    // Looked up in the unfolded name, because folding has dropped the commas. "Symbol,Bold" and
    // "Symbol-Bold" both fold to "symbolbold", and this flag is all that tells them apart.
    const bool comma = base_font.find(',') != std::string_view::npos;
    for (const Alias& alias : ALIASES) {
        // An entry marked after_comma is passed over when the name has no comma, so "Symbol-Bold"
        // ends with no font while "Symbol,Bold" gives Symbol. For the other entries the comma
        // makes no difference: "Arial,Bold" and "Arial-Bold" are both HelveticaBold.
        if (alias.folded == folded && (comma || !alias.after_comma)) return StandardFont(alias.font);
    }
    return std::nullopt;
}

// Matches the short name exactly, with none of the folding that from_base_font does.
std::optional<StandardFont> StandardFont::from_form_abbreviation(std::string_view name) {
    // Case carries meaning here: "HeBo" is bold and "HeBO" is bold oblique, and the Times and
    // Courier names have pairs of the same kind, so a comparison that ignored case would confuse
    // them.
    static constexpr std::pair<std::string_view, StandardFont::Value> ABBREVIATIONS[] = {
        {"Helv", Helvetica},  {"HeBo", HelveticaBold}, {"HeOb", HelveticaOblique}, {"HeBO", HelveticaBoldOblique},
        {"TiRo", TimesRoman}, {"TiBo", TimesBold},     {"TiIt", TimesItalic},      {"TiBI", TimesBoldItalic},
        {"Cour", Courier},    {"CoBo", CourierBold},   {"CoOb", CourierOblique},   {"CoBO", CourierBoldOblique},
        {"Symb", Symbol},     {"ZaDb", ZapfDingbats},
    };
    for (const auto& [abbreviation, font] : ABBREVIATIONS)
        if (abbreviation == name) return StandardFont(font);
    return std::nullopt;
}

// Indexes without a range check, so value_ must be below COUNT. The view refers to a literal and
// stays valid for the whole run.
std::string_view StandardFont::base_font_name() const { return BASE_FONT_NAMES[value_]; }

// The Symbol table is consulted for every font, the text fonts included, so "alpha" gives U+03B1
// even for Helvetica.
std::optional<char32_t> StandardFont::glyph_name_to_char(std::string_view glyph_name) const {
    if (auto c = search(SYMBOL_TABLE, glyph_name)) return c;
    // Only ZapfDingbats goes on to its own table: "a10" is U+2721 there and unknown to the other
    // fonts. No name is in both tables, so the order of the two searches doesn't change a result.
    if (value_ == ZapfDingbats) return search(ZAPF_DINGBATS_TABLE, glyph_name);
    return std::nullopt;
}

// The Symbol lookup for callers that have no StandardFont at hand. It gives what
// glyph_name_to_char gives for every font but ZapfDingbats.
std::optional<char32_t> symbol_glyph_name_to_char(std::string_view glyph_name) {
    return search(SYMBOL_TABLE, glyph_name);
}

// Goes from character to name for three Greek letters that the Symbol table lists under other code
// points: it has "Delta" at U+2206, "Omega" at U+2126 and "mu" at U+00B5. A reverse search of the
// table for U+0394, U+03A9 or U+03BC would therefore find nothing.
std::optional<std::string_view> symbol_program_name(char32_t c) {
    switch (c) {
        case 0x0394:
            return "Delta";
        case 0x03A9:
            return "Omega";
        case 0x03BC:
            return "mu";
        default:
            return std::nullopt;
    }
}

// Collects the candidate names for one code in fixed slots: the name from the differences, the one
// from the named encoding, and the one from the font's own encoding. A slot without a name stays
// empty and later ones don't move up, so each has to be tested before use.
std::array<std::optional<std::string_view>, 3> symbol_font_text_names(StandardFont font,
                                                                      std::optional<std::string_view> difference,
                                                                      std::optional<Encoding> named,
                                                                      std::uint8_t code) {
    // For a text font all three slots are empty, even when a difference was passed in.
    if (font != StandardFont::Symbol && font != StandardFont::ZapfDingbats) return {};
    // The check above leaves just two fonts, so whatever isn't Symbol here is ZapfDingbats.
    const auto own =
        font == StandardFont::Symbol ? symbol_code_to_name(code) : generated::metrics::zapf_dingbats_code_to_name(code);
    return {difference, named ? map_code(*named, code) : std::nullopt, own};
}

// Gives one flag per character of the line. A visible character has the answer of has_code; a
// blank takes that of its neighbour, so that it stays in the same run. If has_code accepts U+03B1
// but not "a", the line blank, "a", blank, U+03B1 gives false, false, false, true.
std::vector<bool> symbol_font_draws(std::u32string_view line, const std::function<bool(char32_t)>& has_code) {
    std::vector<bool> draws(line.size(), true);
    // The last decision made, empty until the first character is handled; this is what tells a
    // leading blank from a later one.
    std::optional<bool> before;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Everything up to U+0020 counts as blank, control characters included. A no-break space,
        // U+00A0, lies above it and is asked about like a letter.
        if (line[i] > U' ') {
            before = has_code(line[i]);
            draws[i] = *before;
            continue;
        }
        // A leading blank has nothing before it and looks ahead to the first visible character.
        // The answer is kept in before, so further leading blanks reuse it and the search runs at
        // most once per line.
        if (!before) {
            std::size_t next = i + 1;
            while (next < line.size() && line[next] <= U' ') ++next;
            // A line of nothing but blanks counts as drawn. The end test must come first, since
            // line[next] would be out of range there.
            before = next == line.size() || has_code(line[next]);
        }
        draws[i] = *before;
    }
    return draws;
}

}  // namespace pdf_standard_fonts
