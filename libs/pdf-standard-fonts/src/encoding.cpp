/*
 * Turns character codes into glyph names through constant tables, and for WinAnsi also turns
 * characters back into codes. map_code picks the table: codes below 128 of WinAnsi and MacRoman
 * share one ASCII path built on the CFF parser's StandardEncoding, while higher codes index a
 * 128-entry array per encoding. An empty string in an array marks a code without a character and
 * leaves these functions as nullopt, never as an empty name. The reverse direction derives its
 * characters from the same WinAnsi array through the glyph list, so the two directions share one
 * source for codes 128 to 159.
 */
#include "pdf_standard_fonts/encoding.hpp"

#include <array>

#include "cff_parser/encoding.hpp"
#include "cff_parser/std_strings.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace pdf_standard_fonts {

namespace {

// clang-format off
// Codes 128 to 255; empty where the encoding has no character.
constexpr std::array<std::string_view, 128> WIN_ANSI_HIGH = {
    "Euro",        "",              "quotesinglbase", "florin",        "quotedblbase",  "ellipsis",     "dagger",
    "daggerdbl",   "circumflex",    "perthousand",    "Scaron",        "guilsinglleft", "OE",           "",
    "Zcaron",      "",              "",               "quoteleft",     "quoteright",    "quotedblleft", "quotedblright",
    "bullet",      "endash",        "emdash",         "tilde",         "trademark",     "scaron",       "guilsinglright",
    "oe",          "",              "zcaron",         "Ydieresis",     "nbspace",       "exclamdown",   "cent",
    "sterling",    "currency",      "yen",            "brokenbar",     "section",       "dieresis",     "copyright",
    "ordfeminine", "guillemotleft", "logicalnot",     "hyphen",        "registered",    "macron",       "degree",
    "plusminus",   "twosuperior",   "threesuperior",  "acute",         "mu",            "paragraph",    "periodcentered",
    "cedilla",     "onesuperior",   "ordmasculine",   "guillemotright", "onequarter",   "onehalf",      "threequarters",
    "questiondown", "Agrave",       "Aacute",         "Acircumflex",   "Atilde",        "Adieresis",    "Aring",
    "AE",          "Ccedilla",      "Egrave",         "Eacute",        "Ecircumflex",   "Edieresis",    "Igrave",
    "Iacute",      "Icircumflex",   "Idieresis",      "Eth",           "Ntilde",        "Ograve",       "Oacute",
    "Ocircumflex", "Otilde",        "Odieresis",      "multiply",      "Oslash",        "Ugrave",       "Uacute",
    "Ucircumflex", "Udieresis",     "Yacute",         "Thorn",         "germandbls",    "agrave",       "aacute",
    "acircumflex", "atilde",        "adieresis",      "aring",         "ae",            "ccedilla",     "egrave",
    "eacute",      "ecircumflex",   "edieresis",      "igrave",        "iacute",        "icircumflex",  "idieresis",
    "eth",         "ntilde",        "ograve",         "oacute",        "ocircumflex",   "otilde",       "odieresis",
    "divide",      "oslash",        "ugrave",         "uacute",        "ucircumflex",   "udieresis",    "yacute",
    "thorn",       "ydieresis",
};

// MacRomanEncoding for codes 128 to 255, with the Mac OS Roman characters
// it leaves empty filled in (219 stays "currency").
constexpr std::array<std::string_view, 128> MAC_ROMAN_HIGH = {
    "Adieresis",     "Aring",         "Ccedilla",      "Eacute",       "Ntilde",        "Odieresis",    "Udieresis",
    "aacute",        "agrave",        "acircumflex",   "adieresis",    "atilde",        "aring",        "ccedilla",
    "eacute",        "egrave",        "ecircumflex",   "edieresis",    "iacute",        "igrave",       "icircumflex",
    "idieresis",     "ntilde",        "oacute",        "ograve",       "ocircumflex",   "odieresis",    "otilde",
    "uacute",        "ugrave",        "ucircumflex",   "udieresis",    "dagger",        "degree",       "cent",
    "sterling",      "section",       "bullet",        "paragraph",    "germandbls",    "registered",   "copyright",
    "trademark",     "acute",         "dieresis",      "notequal",     "AE",            "Oslash",       "infinity",
    "plusminus",     "lessequal",     "greaterequal",  "yen",          "mu",            "partialdiff",  "summation",
    "product",       "pi",            "integral",      "ordfeminine",  "ordmasculine",  "Omega",        "ae",
    "oslash",        "questiondown",  "exclamdown",    "logicalnot",   "radical",       "florin",       "approxequal",
    "Delta",         "guillemotleft", "guillemotright", "ellipsis",    "nbspace",       "Agrave",       "Atilde",
    "Otilde",        "OE",            "oe",            "endash",       "emdash",        "quotedblleft", "quotedblright",
    "quoteleft",     "quoteright",    "divide",        "lozenge",      "ydieresis",     "Ydieresis",    "fraction",
    "currency",      "guilsinglleft", "guilsinglright", "fi",          "fl",            "daggerdbl",    "periodcentered",
    "quotesinglbase", "quotedblbase", "perthousand",   "Acircumflex",  "Ecircumflex",   "Aacute",       "Edieresis",
    "Egrave",        "Iacute",        "Icircumflex",   "Idieresis",    "Igrave",        "Oacute",       "Ocircumflex",
    "apple",         "Ograve",        "Uacute",        "Ucircumflex",  "Ugrave",        "dotlessi",     "circumflex",
    "tilde",         "macron",        "breve",         "dotaccent",    "ring",          "cedilla",      "hungarumlaut",
    "ogonek",        "caron",
};

// The Symbol font's own encoding: codes 32 to 126, then 160 to 254.
constexpr std::array<std::string_view, 95> SYMBOL_LOW = {
    "space", "exclam", "universal", "numbersign", "existential", "percent", "ampersand", "suchthat", "parenleft",
    "parenright", "asteriskmath", "plus", "comma", "minus", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "congruent", "Alpha", "Beta", "Chi", "Delta", "Epsilon", "Phi", "Gamma", "Eta", "Iota", "theta1", "Kappa",
    "Lambda", "Mu", "Nu", "Omicron", "Pi", "Theta", "Rho", "Sigma", "Tau", "Upsilon", "sigma1", "Omega", "Xi", "Psi",
    "Zeta", "bracketleft", "therefore", "bracketright", "perpendicular", "underscore", "radicalex", "alpha", "beta",
    "chi", "delta", "epsilon", "phi", "gamma", "eta", "iota", "phi1", "kappa", "lambda", "mu", "nu", "omicron", "pi",
    "theta", "rho", "sigma", "tau", "upsilon", "omega1", "omega", "xi", "psi", "zeta", "braceleft", "bar",
    "braceright", "similar",
};
// Entry i belongs to code 160 + i. The one empty entry, at index 80, is code 240; it must stay, or
// every name after it would move down by one code.
constexpr std::array<std::string_view, 95> SYMBOL_HIGH = {
    "Euro", "Upsilon1", "minute", "lessequal", "fraction", "infinity", "florin", "club", "diamond", "heart", "spade",
    "arrowboth", "arrowleft", "arrowup", "arrowright", "arrowdown", "degree", "plusminus", "second", "greaterequal",
    "multiply", "proportional", "partialdiff", "bullet", "divide", "notequal", "equivalence", "approxequal",
    "ellipsis", "arrowvertex", "arrowhorizex", "carriagereturn", "aleph", "Ifraktur", "Rfraktur", "weierstrass",
    "circlemultiply", "circleplus", "emptyset", "intersection", "union", "propersuperset", "reflexsuperset",
    "notsubset", "propersubset", "reflexsubset", "element", "notelement", "angle", "gradient", "registerserif",
    "copyrightserif", "trademarkserif", "product", "radical", "dotmath", "logicalnot", "logicaland", "logicalor",
    "arrowdblboth", "arrowdblleft", "arrowdblup", "arrowdblright", "arrowdbldown", "lozenge", "angleleft",
    "registersans", "copyrightsans", "trademarksans", "summation", "parenlefttp", "parenleftex", "parenleftbt",
    "bracketlefttp", "bracketleftex", "bracketleftbt", "bracelefttp", "braceleftmid", "braceleftbt", "braceex", "",
    "angleright", "integral", "integraltp", "integralex", "integralbt", "parenrighttp", "parenrightex",
    "parenrightbt", "bracketrighttp", "bracketrightex", "bracketrightbt", "bracerighttp", "bracerightmid",
    "bracerightbt",
};
// clang-format on
static_assert(SYMBOL_LOW[94] == "similar" && SYMBOL_HIGH[94] == "bracerightbt", "95 entries each");

// A std::array given too few names fills up with empty ones at the end, so a dropped entry would
// compile and silently shift the names behind it. Checking the last entry catches that; too many
// names do not compile at all.
static_assert(WIN_ANSI_HIGH[127] == "ydieresis" && MAC_ROMAN_HIGH[127] == "caron", "128 entries each");

// Goes through the CFF string number: code 65 gives SID 34, which is "A". SID 0 is ".notdef" in
// CFF and here means that the encoding leaves the code empty, so it becomes nullopt rather than a
// name.
std::optional<std::string_view> standard_name(std::uint8_t code) {
    const std::uint16_t sid = cff_parser::encoding::STANDARD_ENCODING[code];
    if (sid == 0) return std::nullopt;
    return cff_parser::std_strings::standard_string(sid);
}

// The printable ASCII range, shared by WinAnsi and MacRoman: StandardEncoding's
// names except the straight quote and the grave accent.
std::optional<std::string_view> ascii_name(std::uint8_t code) {
    // These two codes must be answered before the shared lookup, because StandardEncoding has the
    // curly "quoteright" at 0x27 and "quoteleft" at 0x60.
    if (code == 0x27) return "quotesingle";
    if (code == 0x60) return "grave";
    // Control codes and 0x7F have no name here; what a caller makes of that differs, since WinAnsi
    // turns 0x7F into "bullet" and MacRoman leaves it empty.
    if (code < 0x20 || code > 0x7E) return std::nullopt;
    return standard_name(code);
}

// Requires a code of 128 or more, as a lower one would index outside the table; map_code sends
// smaller codes to ascii_name. Code 219 reads entry 91, which is "currency" in MacRoman.
std::optional<std::string_view> from_high(const std::array<std::string_view, 128>& table, std::uint8_t code) {
    const std::string_view name = table[code - 128];
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string_view> map_code(Encoding encoding, std::uint8_t code) {
    // Answered ahead of the switch, so no table has to hold code 0, and BuiltIn gives ".notdef"
    // for it as well.
    if (code == 0) return ".notdef";
    switch (encoding) {
        case Encoding::Standard:
            return standard_name(code);
        case Encoding::MacRoman:
            if (code < 128) return ascii_name(code);
            return from_high(MAC_ROMAN_HIGH, code);
        case Encoding::WinAnsi: {
            auto name = code < 128 ? ascii_name(code) : from_high(WIN_ANSI_HIGH, code);
            // Takes effect for 127, 129, 141, 143, 144 and 157, the codes from 41 up without a
            // name. Codes 1 to 31 stay below the limit and remain without one.
            if (!name && code >= 41) return "bullet";
            return name;
        }
        case Encoding::MacExpert:
            // The generated table has no entry for code 0, which is why the test at the top must
            // come first.
            return generated::mac_expert::name(code);
        case Encoding::BuiltIn:
            return std::nullopt;
    }
    // Reached only when the value is none of the enumerators, for instance after a cast from a
    // number.
    return std::nullopt;
}

// Codes equal to their character are returned at once; the rest are searched for among the 32
// characters of codes 128 to 159. U+20AC, for example, is found at index 0 through the name "Euro"
// and gives 128.
std::optional<std::uint8_t> win_ansi_code(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    // The characters of codes 128 to 159, through the glyph list, once.
    static const std::array<char32_t, 32> high = [] {
        std::array<char32_t, 32> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string_view name = WIN_ANSI_HIGH[i];
            // Slots without a name keep the value 0. They can never match in the search below,
            // because U+0000 has already been answered above.
            if (name.empty()) continue;
            // Only a name that stands for a single code point can be reversed; an unknown name or
            // a sequence leaves its slot at 0.
            if (const auto* entry = generated::glyph_names::lookup(name); entry && entry->count == 1)
                t[i] = entry->code_points[0];
        }
        return t;
    }();
    // Of the characters below U+0100 only U+0080 to U+009F are left here. They are control
    // characters, not the characters WinAnsi draws at those codes, so they have no code.
    if (c < 0x100) return std::nullopt;
    for (std::size_t i = 0; i < high.size(); ++i)
        if (high[i] == c) return static_cast<std::uint8_t>(128 + i);
    return std::nullopt;
}

// Two arrays cover 32 to 126 and 160 to 254: code 68 reads entry 36 of the first, "Delta". For any
// code outside both ranges the name stays empty, as it does for the gap at 240, and one test turns
// both cases into nullopt. Unlike map_code, this gives nothing for code 0 instead of ".notdef".
std::optional<std::string_view> symbol_code_to_name(std::uint8_t code) {
    std::string_view name;
    if (code >= 32 && code <= 126) {
        name = SYMBOL_LOW[code - 32];
    } else if (code >= 160 && code <= 254) {
        name = SYMBOL_HIGH[code - 160];
    }
    if (name.empty()) return std::nullopt;
    return name;
}

// Matches the whole name, case included, and without a leading slash. An unknown name gives
// nullopt, so the choice of a default is left to the caller.
std::optional<Encoding> encoding_from_name(std::string_view name) {
    if (name == "StandardEncoding") return Encoding::Standard;
    if (name == "MacRomanEncoding") return Encoding::MacRoman;
    if (name == "WinAnsiEncoding") return Encoding::WinAnsi;
    return std::nullopt;
}

// Adds the one name that encoding_from_name leaves out and passes everything else on, so a name
// added there is accepted here too, but not the other way round.
std::optional<Encoding> predefined_encoding(std::string_view name) {
    if (name == "MacExpertEncoding") return Encoding::MacExpert;
    return encoding_from_name(name);
}

}  // namespace pdf_standard_fonts
