// The glyph-name lookups of the PDF/A font steps.
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_standard_fonts/code_pages.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// The common names, one sorted table per name length, so that a lookup is
// one switch and a binary search over a few dozen names before the much
// larger glyph list is asked. Values are the glyph list's, except Delta,
// Omega, Tcommaaccent and tcommaaccent: the Greek letters and the
// comma-below letters, not the mathematical signs and the cedilla letters.
constexpr std::array<FastGlyphName, 15> NAMES_2 = {{
    {"AE", 0x00C6},
    {"Mu", 0x039C},
    {"Nu", 0x039D},
    {"OE", 0x0152},
    {"Pi", 0x03A0},
    {"Xi", 0x039E},
    {"ae", 0x00E6},
    {"at", 0x0040},
    {"fi", 0xFB01},
    {"fl", 0xFB02},
    {"mu", 0x00B5},
    {"nu", 0x03BD},
    {"oe", 0x0153},
    {"pi", 0x03C0},
    {"xi", 0x03BE},
}};
constexpr std::array<FastGlyphName, 19> NAMES_3 = {{
    {"Chi", 0x03A7}, {"Eta", 0x0397}, {"Eth", 0x00D0}, {"Phi", 0x03A6}, {"Psi", 0x03A8},
    {"Rho", 0x03A1}, {"Tau", 0x03A4}, {"bar", 0x007C}, {"chi", 0x03C7}, {"eta", 0x03B7},
    {"eth", 0x00F0}, {"one", 0x0031}, {"phi", 0x03C6}, {"psi", 0x03C8}, {"rho", 0x03C1},
    {"six", 0x0036}, {"tau", 0x03C4}, {"two", 0x0032}, {"yen", 0x00A5},
}};
constexpr std::array<FastGlyphName, 15> NAMES_4 = {{
    {"Beta", 0x0392},
    {"Euro", 0x20AC},
    {"Iota", 0x0399},
    {"Zeta", 0x0396},
    {"beta", 0x03B2},
    {"cent", 0x00A2},
    {"five", 0x0035},
    {"four", 0x0034},
    {"iota", 0x03B9},
    {"less", 0x003C},
    {"nine", 0x0039},
    {"plus", 0x002B},
    {"ring", 0x02DA},
    {"zero", 0x0030},
    {"zeta", 0x03B6},
}};
constexpr std::array<FastGlyphName, 39> NAMES_5 = {{
    {"Alpha", 0x0391}, {"Aring", 0x00C5}, {"Delta", 0x0394}, {"Gamma", 0x0393}, {"Kappa", 0x039A}, {"Ohorn", 0x01A0},
    {"Omega", 0x03A9}, {"Sigma", 0x03A3}, {"Theta", 0x0398}, {"Thorn", 0x00DE}, {"Uhorn", 0x01AF}, {"Uring", 0x016E},
    {"acute", 0x00B4}, {"alpha", 0x03B1}, {"aring", 0x00E5}, {"breve", 0x02D8}, {"caron", 0x02C7}, {"colon", 0x003A},
    {"comma", 0x002C}, {"delta", 0x03B4}, {"eight", 0x0038}, {"equal", 0x003D}, {"gamma", 0x03B3}, {"grave", 0x0060},
    {"kappa", 0x03BA}, {"minus", 0x2212}, {"ohorn", 0x01A1}, {"omega", 0x03C9}, {"seven", 0x0037}, {"sigma", 0x03C3},
    {"slash", 0x002F}, {"space", 0x0020}, {"theta", 0x03B8}, {"thorn", 0x00FE}, {"three", 0x0033}, {"tilde", 0x02DC},
    {"tonos", 0x0384}, {"uhorn", 0x01B0}, {"uring", 0x016F},
}};
constexpr std::array<FastGlyphName, 99> NAMES_6 = {{
    {"Aacute", 0x00C1}, {"Abreve", 0x0102}, {"Agrave", 0x00C0}, {"Atilde", 0x00C3}, {"Cacute", 0x0106},
    {"Ccaron", 0x010C}, {"Dcaron", 0x010E}, {"Dcroat", 0x0110}, {"Eacute", 0x00C9}, {"Ebreve", 0x0114},
    {"Ecaron", 0x011A}, {"Egrave", 0x00C8}, {"Gbreve", 0x011E}, {"Iacute", 0x00CD}, {"Ibreve", 0x012C},
    {"Igrave", 0x00CC}, {"Lacute", 0x0139}, {"Lambda", 0x039B}, {"Lcaron", 0x013D}, {"Lslash", 0x0141},
    {"Nacute", 0x0143}, {"Ncaron", 0x0147}, {"Ntilde", 0x00D1}, {"Oacute", 0x00D3}, {"Obreve", 0x014E},
    {"Ograve", 0x00D2}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Racute", 0x0154}, {"Rcaron", 0x0158},
    {"Sacute", 0x015A}, {"Scaron", 0x0160}, {"Tcaron", 0x0164}, {"Uacute", 0x00DA}, {"Ubreve", 0x016C},
    {"Ugrave", 0x00D9}, {"Wacute", 0x1E82}, {"Wgrave", 0x1E80}, {"Yacute", 0x00DD}, {"Ygrave", 0x1EF2},
    {"Zacute", 0x0179}, {"Zcaron", 0x017D}, {"aacute", 0x00E1}, {"abreve", 0x0103}, {"agrave", 0x00E0},
    {"atilde", 0x00E3}, {"bullet", 0x2022}, {"cacute", 0x0107}, {"ccaron", 0x010D}, {"dagger", 0x2020},
    {"dcaron", 0x010F}, {"dcroat", 0x0111}, {"degree", 0x00B0}, {"divide", 0x00F7}, {"dollar", 0x0024},
    {"eacute", 0x00E9}, {"ebreve", 0x0115}, {"ecaron", 0x011B}, {"egrave", 0x00E8}, {"emdash", 0x2014},
    {"endash", 0x2013}, {"exclam", 0x0021}, {"florin", 0x0192}, {"gbreve", 0x011F}, {"hyphen", 0x002D},
    {"iacute", 0x00ED}, {"ibreve", 0x012D}, {"igrave", 0x00EC}, {"lacute", 0x013A}, {"lambda", 0x03BB},
    {"lcaron", 0x013E}, {"lslash", 0x0142}, {"macron", 0x00AF}, {"middot", 0x00B7}, {"nacute", 0x0144},
    {"ncaron", 0x0148}, {"ntilde", 0x00F1}, {"oacute", 0x00F3}, {"obreve", 0x014F}, {"ogonek", 0x02DB},
    {"ograve", 0x00F2}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"period", 0x002E}, {"racute", 0x0155},
    {"rcaron", 0x0159}, {"sacute", 0x015B}, {"scaron", 0x0161}, {"sigma1", 0x03C2}, {"tcaron", 0x0165},
    {"uacute", 0x00FA}, {"ubreve", 0x016D}, {"ugrave", 0x00F9}, {"wacute", 0x1E83}, {"wgrave", 0x1E81},
    {"yacute", 0x00FD}, {"ygrave", 0x1EF3}, {"zacute", 0x017A}, {"zcaron", 0x017E},
}};
constexpr std::array<FastGlyphName, 29> NAMES_7 = {{
    {"Amacron", 0x0100}, {"Aogonek", 0x0104}, {"Emacron", 0x0112}, {"Eogonek", 0x0118}, {"Epsilon", 0x0395},
    {"Imacron", 0x012A}, {"Iogonek", 0x012E}, {"Omacron", 0x014C}, {"Omicron", 0x039F}, {"Umacron", 0x016A},
    {"Uogonek", 0x0172}, {"Upsilon", 0x03A5}, {"amacron", 0x0101}, {"aogonek", 0x0105}, {"emacron", 0x0113},
    {"eogonek", 0x0119}, {"epsilon", 0x03B5}, {"greater", 0x003E}, {"imacron", 0x012B}, {"iogonek", 0x012F},
    {"nbspace", 0x00A0}, {"omacron", 0x014D}, {"omicron", 0x03BF}, {"onehalf", 0x00BD}, {"percent", 0x0025},
    {"section", 0x00A7}, {"umacron", 0x016B}, {"uogonek", 0x0173}, {"upsilon", 0x03C5},
}};
constexpr std::array<FastGlyphName, 15> NAMES_8 = {{
    {"Ccedilla", 0x00C7},
    {"Etatonos", 0x0389},
    {"Scedilla", 0x015E},
    {"asterisk", 0x002A},
    {"ccedilla", 0x00E7},
    {"currency", 0x00A4},
    {"dotlessi", 0x0131},
    {"ellipsis", 0x2026},
    {"etatonos", 0x03AE},
    {"fraction", 0x2044},
    {"multiply", 0x00D7},
    {"question", 0x003F},
    {"quotedbl", 0x0022},
    {"scedilla", 0x015F},
    {"sterling", 0x00A3},
}};
constexpr std::array<FastGlyphName, 30> NAMES_9 = {{
    {"Adieresis", 0x00C4}, {"Edieresis", 0x00CB}, {"Idieresis", 0x00CF}, {"Iotatonos", 0x038A}, {"Odieresis", 0x00D6},
    {"Udieresis", 0x00DC}, {"Wdieresis", 0x1E84}, {"Ydieresis", 0x0178}, {"adieresis", 0x00E4}, {"afii00208", 0x2015},
    {"ampersand", 0x0026}, {"backslash", 0x005C}, {"braceleft", 0x007B}, {"brokenbar", 0x00A6}, {"copyright", 0x00A9},
    {"daggerdbl", 0x2021}, {"dotaccent", 0x02D9}, {"edieresis", 0x00EB}, {"idieresis", 0x00EF}, {"iotatonos", 0x03AF},
    {"odieresis", 0x00F6}, {"paragraph", 0x00B6}, {"parenleft", 0x0028}, {"plusminus", 0x00B1}, {"quoteleft", 0x2018},
    {"semicolon", 0x003B}, {"trademark", 0x2122}, {"udieresis", 0x00FC}, {"wdieresis", 0x1E85}, {"ydieresis", 0x00FF},
}};
constexpr std::array<FastGlyphName, 25> NAMES_10 = {{
    {"Alphatonos", 0x0386}, {"Cdotaccent", 0x010A}, {"Edotaccent", 0x0116}, {"Gdotaccent", 0x0120},
    {"Idotaccent", 0x0130}, {"Omegatonos", 0x038F}, {"Zdotaccent", 0x017B}, {"alphatonos", 0x03AC},
    {"asciitilde", 0x007E}, {"braceright", 0x007D}, {"cdotaccent", 0x010B}, {"circumflex", 0x02C6},
    {"edotaccent", 0x0117}, {"exclamdown", 0x00A1}, {"gdotaccent", 0x0121}, {"germandbls", 0x00DF},
    {"logicalnot", 0x00AC}, {"numbersign", 0x0023}, {"omegatonos", 0x03CE}, {"onequarter", 0x00BC},
    {"parenright", 0x0029}, {"quoteright", 0x2019}, {"registered", 0x00AE}, {"underscore", 0x005F},
    {"zdotaccent", 0x017C},
}};
constexpr std::array<FastGlyphName, 28> NAMES_11 = {{
    {"Acircumflex", 0x00C2}, {"Ccircumflex", 0x0108}, {"Ecircumflex", 0x00CA}, {"Gcircumflex", 0x011C},
    {"Icircumflex", 0x00CE}, {"Ocircumflex", 0x00D4}, {"Scircumflex", 0x015C}, {"Ucircumflex", 0x00DB},
    {"Wcircumflex", 0x0174}, {"Ycircumflex", 0x0176}, {"acircumflex", 0x00E2}, {"asciicircum", 0x005E},
    {"bracketleft", 0x005B}, {"ccircumflex", 0x0109}, {"ecircumflex", 0x00EA}, {"gcircumflex", 0x011D},
    {"icircumflex", 0x00EE}, {"ocircumflex", 0x00F4}, {"onesuperior", 0x00B9}, {"ordfeminine", 0x00AA},
    {"perthousand", 0x2030}, {"quotesingle", 0x0027}, {"scircumflex", 0x015D}, {"twosuperior", 0x00B2},
    {"ucircumflex", 0x00FB}, {"verticalbar", 0x007C}, {"wcircumflex", 0x0175}, {"ycircumflex", 0x0177},
}};
constexpr std::array<FastGlyphName, 28> NAMES_12 = {{
    {"Epsilontonos", 0x0388}, {"Gcommaaccent", 0x0122}, {"Iotadieresis", 0x03AA}, {"Kcommaaccent", 0x0136},
    {"Lcommaaccent", 0x013B}, {"Ncommaaccent", 0x0145}, {"Omicrontonos", 0x038C}, {"Rcommaaccent", 0x0156},
    {"Scommaaccent", 0x0218}, {"Tcommaaccent", 0x021A}, {"Upsilontonos", 0x038E}, {"bracketright", 0x005D},
    {"epsilontonos", 0x03AD}, {"gcommaaccent", 0x0123}, {"hungarumlaut", 0x02DD}, {"iotadieresis", 0x03CA},
    {"kcommaaccent", 0x0137}, {"lcommaaccent", 0x013C}, {"ncommaaccent", 0x0146}, {"omicrontonos", 0x03CC},
    {"ordmasculine", 0x00BA}, {"questiondown", 0x00BF}, {"quotedblbase", 0x201E}, {"quotedblleft", 0x201C},
    {"rcommaaccent", 0x0157}, {"scommaaccent", 0x0219}, {"tcommaaccent", 0x021B}, {"upsilontonos", 0x03CD},
}};
constexpr std::array<FastGlyphName, 10> NAMES_13 = {{
    {"Ohungarumlaut", 0x0150},
    {"Uhungarumlaut", 0x0170},
    {"dieresistonos", 0x0385},
    {"guillemotleft", 0x00AB},
    {"guilsinglleft", 0x2039},
    {"ohungarumlaut", 0x0151},
    {"quotedblright", 0x201D},
    {"threequarters", 0x00BE},
    {"threesuperior", 0x00B3},
    {"uhungarumlaut", 0x0171},
}};
constexpr std::array<FastGlyphName, 4> NAMES_14 = {{
    {"guillemotright", 0x00BB},
    {"guilsinglright", 0x203A},
    {"periodcentered", 0x00B7},
    {"quotesinglbase", 0x201A},
}};
constexpr std::array<FastGlyphName, 3> NAMES_15 = {{
    {"Upsilondieresis", 0x03AB},
    {"spacehackarabic", 0x0020},
    {"upsilondieresis", 0x03CB},
}};
constexpr std::array<FastGlyphName, 1> NAMES_16 = {{
    {"nonbreakingspace", 0x00A0},
}};
constexpr std::array<FastGlyphName, 1> NAMES_17 = {{
    {"iotadieresistonos", 0x0390},
}};
constexpr std::array<FastGlyphName, 1> NAMES_20 = {{
    {"upsilondieresistonos", 0x03B0},
}};

std::span<const FastGlyphName> names_of_length(std::size_t length) {
    switch (length) {
        case 2:
            return NAMES_2;
        case 3:
            return NAMES_3;
        case 4:
            return NAMES_4;
        case 5:
            return NAMES_5;
        case 6:
            return NAMES_6;
        case 7:
            return NAMES_7;
        case 8:
            return NAMES_8;
        case 9:
            return NAMES_9;
        case 10:
            return NAMES_10;
        case 11:
            return NAMES_11;
        case 12:
            return NAMES_12;
        case 13:
            return NAMES_13;
        case 14:
            return NAMES_14;
        case 15:
            return NAMES_15;
        case 16:
            return NAMES_16;
        case 17:
            return NAMES_17;
        case 20:
            return NAMES_20;
        default:
            return {};
    }
}

// All names in one open-addressing index of 1,024 slots (a third full): a
// lookup hashes the name once and compares it with the one or two names of
// its probe run, where a binary search took five or six unpredictable
// branches per name.
constexpr std::size_t INDEX_SLOTS = 1024;

// Up to eight bytes from `from` on, little-endian, zero above the name's end.
constexpr std::uint64_t load8(std::string_view name, std::size_t from) {
    const std::size_t n = name.size() - std::min(from, name.size());
    if
        !consteval {
            // The same number from at most two loads that stay inside the name
            // (overlapping where it is short), instead of a loop over its bytes:
            // the hash is most of what a lookup of a name the index lacks costs.
            if constexpr (std::endian::native == std::endian::little) {
                const char* p = name.data() + from;
                const auto bytes = [p](std::size_t at, auto word) {
                    std::memcpy(&word, p + at, sizeof word);
                    return static_cast<std::uint64_t>(word);
                };
                if (n >= 8) return bytes(0, std::uint64_t{});
                if (n >= 4) return bytes(0, std::uint32_t{}) | bytes(n - 4, std::uint32_t{}) << (8 * (n - 4));
                if (n >= 2) return bytes(0, std::uint16_t{}) | bytes(n - 2, std::uint16_t{}) << (8 * (n - 2));
                return n == 1 ? std::uint64_t{static_cast<unsigned char>(p[0])} : 0;
            }
        }
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8 && i < n; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(name[from + i])} << (8 * i);
    return word;
}

// The first and the last eight bytes and the length: no loop over the name,
// and every name of the table lands in its own probe run or a short one.
constexpr std::uint32_t name_hash(std::string_view name) {
    const std::size_t tail = name.size() > 8 ? name.size() - 8 : 0;
    const std::uint64_t h =
        (load8(name, 0) * 0x9E3779B97F4A7C15ull) ^ (load8(name, tail) * 0xC2B2AE3D27D4EB4Full) ^ name.size();
    return static_cast<std::uint32_t>(h >> 32);
}

// A slot holds its name's hash beside the entry, so that a probe compares
// numbers and reads a name only when the hashes agree: most lookups are of
// names the table does not hold, and each name read was a dependent load.
struct IndexSlot {
    const FastGlyphName* entry = nullptr;
    std::uint32_t hash = 0;
};

constexpr auto FAST_INDEX = [] {
    std::array<IndexSlot, INDEX_SLOTS> slots{};
    const auto put = [&](const auto& names) {
        for (const FastGlyphName& entry : names) {
            const std::uint32_t hash = name_hash(entry.name);
            std::size_t at = hash % INDEX_SLOTS;
            while (slots[at].entry != nullptr) at = (at + 1) % INDEX_SLOTS;
            slots[at] = {&entry, hash};
        }
    };
    put(NAMES_2);
    put(NAMES_3);
    put(NAMES_4);
    put(NAMES_5);
    put(NAMES_6);
    put(NAMES_7);
    put(NAMES_8);
    put(NAMES_9);
    put(NAMES_10);
    put(NAMES_11);
    put(NAMES_12);
    put(NAMES_13);
    put(NAMES_14);
    put(NAMES_15);
    put(NAMES_16);
    put(NAMES_17);
    put(NAMES_20);
    return slots;
}();

std::optional<char32_t> fast_lookup(std::string_view name) {
    // Only the lengths the table holds are hashed.
    if (name.size() < 2 || (name.size() > 17 && name.size() != 20)) return std::nullopt;
    const std::uint32_t hash = name_hash(name);
    for (std::size_t at = hash % INDEX_SLOTS; FAST_INDEX[at].entry != nullptr; at = (at + 1) % INDEX_SLOTS) {
        if (FAST_INDEX[at].hash == hash && FAST_INDEX[at].entry->name == name) return FAST_INDEX[at].entry->value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    return std::nullopt;
}

// The four bytes after "uni": four hexadecimal digits, or "+" and three.
std::optional<std::uint32_t> uni_value(std::string_view digits) {
    std::size_t from = digits.front() == '+' ? 1 : 0;
    std::uint32_t value = 0;
    for (std::size_t i = from; i < digits.size(); ++i) {
        const auto d = hex_digit(digits[i]);
        if (!d) return std::nullopt;
        value = value << 4 | *d;
    }
    return value;
}

bool is_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

// One pass of the lookup; `retry` is whether trailing digits may still be cut.
std::optional<char32_t> lookup(std::string_view name, bool retry) {
    if (name.size() == 7 && name.starts_with("uni")) {
        if (const auto value = uni_value(name.substr(3))) {
            if (is_surrogate(*value)) return std::nullopt;
            return static_cast<char32_t>(*value);
        }
    }
    if (name.size() == 1) return static_cast<char32_t>(static_cast<unsigned char>(name.front()));
    if (name == ".notdef") return std::nullopt;
    if (const auto fast = fast_lookup(name)) return fast;
    if (const auto listed = folivane_objkit::encodings::glyphnames::Glyph::from_name(name);
        listed && !is_surrogate(*listed))
        return static_cast<char32_t>(*listed);
    if (!retry) return std::nullopt;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end == name.size() || end < 2) return std::nullopt;
    return lookup(name.substr(0, end), false);
}

struct CharName {
    char32_t c;
    std::string_view name;
};

// The reverse table, sorted by character. U+2206 and U+2126 are named Delta
// and Omega, while those names read back as the Greek letters: the two
// directions are not each other's inverse.
constexpr std::array<CharName, 241> CHAR_NAMES = {{
    {0x0020, "space"},
    {0x0021, "exclam"},
    {0x0022, "quotedbl"},
    {0x0023, "numbersign"},
    {0x0024, "dollar"},
    {0x0025, "percent"},
    {0x0026, "ampersand"},
    {0x0027, "quotesingle"},
    {0x0028, "parenleft"},
    {0x0029, "parenright"},
    {0x002A, "asterisk"},
    {0x002B, "plus"},
    {0x002C, "comma"},
    {0x002D, "hyphen"},
    {0x002E, "period"},
    {0x002F, "slash"},
    {0x0030, "zero"},
    {0x0031, "one"},
    {0x0032, "two"},
    {0x0033, "three"},
    {0x0034, "four"},
    {0x0035, "five"},
    {0x0036, "six"},
    {0x0037, "seven"},
    {0x0038, "eight"},
    {0x0039, "nine"},
    {0x003A, "colon"},
    {0x003B, "semicolon"},
    {0x003C, "less"},
    {0x003D, "equal"},
    {0x003E, "greater"},
    {0x003F, "question"},
    {0x0040, "at"},
    {0x0041, "A"},
    {0x0042, "B"},
    {0x0043, "C"},
    {0x0044, "D"},
    {0x0045, "E"},
    {0x0046, "F"},
    {0x0047, "G"},
    {0x0048, "H"},
    {0x0049, "I"},
    {0x004A, "J"},
    {0x004B, "K"},
    {0x004C, "L"},
    {0x004D, "M"},
    {0x004E, "N"},
    {0x004F, "O"},
    {0x0050, "P"},
    {0x0051, "Q"},
    {0x0052, "R"},
    {0x0053, "S"},
    {0x0054, "T"},
    {0x0055, "U"},
    {0x0056, "V"},
    {0x0057, "W"},
    {0x0058, "X"},
    {0x0059, "Y"},
    {0x005A, "Z"},
    {0x005B, "bracketleft"},
    {0x005C, "backslash"},
    {0x005D, "bracketright"},
    {0x005E, "asciicircum"},
    {0x005F, "underscore"},
    {0x0060, "grave"},
    {0x0061, "a"},
    {0x0062, "b"},
    {0x0063, "c"},
    {0x0064, "d"},
    {0x0065, "e"},
    {0x0066, "f"},
    {0x0067, "g"},
    {0x0068, "h"},
    {0x0069, "i"},
    {0x006A, "j"},
    {0x006B, "k"},
    {0x006C, "l"},
    {0x006D, "m"},
    {0x006E, "n"},
    {0x006F, "o"},
    {0x0070, "p"},
    {0x0071, "q"},
    {0x0072, "r"},
    {0x0073, "s"},
    {0x0074, "t"},
    {0x0075, "u"},
    {0x0076, "v"},
    {0x0077, "w"},
    {0x0078, "x"},
    {0x0079, "y"},
    {0x007A, "z"},
    {0x007B, "braceleft"},
    {0x007C, "bar"},
    {0x007D, "braceright"},
    {0x007E, "asciitilde"},
    {0x00A0, "nbspace"},
    {0x00A1, "exclamdown"},
    {0x00A2, "cent"},
    {0x00A3, "sterling"},
    {0x00A4, "currency"},
    {0x00A5, "yen"},
    {0x00A6, "brokenbar"},
    {0x00A7, "section"},
    {0x00A8, "dieresis"},
    {0x00A9, "copyright"},
    {0x00AA, "ordfeminine"},
    {0x00AB, "guillemotleft"},
    {0x00AC, "logicalnot"},
    {0x00AE, "registered"},
    {0x00AF, "macron"},
    {0x00B0, "degree"},
    {0x00B1, "plusminus"},
    {0x00B4, "acute"},
    {0x00B5, "mu"},
    {0x00B6, "paragraph"},
    {0x00B7, "periodcentered"},
    {0x00B8, "cedilla"},
    {0x00BA, "ordmasculine"},
    {0x00BB, "guillemotright"},
    {0x00BC, "onequarter"},
    {0x00BD, "onehalf"},
    {0x00BE, "threequarters"},
    {0x00BF, "questiondown"},
    {0x00C0, "Agrave"},
    {0x00C1, "Aacute"},
    {0x00C2, "Acircumflex"},
    {0x00C3, "Atilde"},
    {0x00C4, "Adieresis"},
    {0x00C5, "Aring"},
    {0x00C6, "AE"},
    {0x00C7, "Ccedilla"},
    {0x00C8, "Egrave"},
    {0x00C9, "Eacute"},
    {0x00CA, "Ecircumflex"},
    {0x00CB, "Edieresis"},
    {0x00CC, "Igrave"},
    {0x00CD, "Iacute"},
    {0x00CE, "Icircumflex"},
    {0x00CF, "Idieresis"},
    {0x00D0, "Eth"},
    {0x00D1, "Ntilde"},
    {0x00D2, "Ograve"},
    {0x00D3, "Oacute"},
    {0x00D4, "Ocircumflex"},
    {0x00D5, "Otilde"},
    {0x00D6, "Odieresis"},
    {0x00D7, "multiply"},
    {0x00D8, "Oslash"},
    {0x00D9, "Ugrave"},
    {0x00DA, "Uacute"},
    {0x00DB, "Ucircumflex"},
    {0x00DC, "Udieresis"},
    {0x00DD, "Yacute"},
    {0x00DE, "Thorn"},
    {0x00DF, "germandbls"},
    {0x00E0, "agrave"},
    {0x00E1, "aacute"},
    {0x00E2, "acircumflex"},
    {0x00E3, "atilde"},
    {0x00E4, "adieresis"},
    {0x00E5, "aring"},
    {0x00E6, "ae"},
    {0x00E7, "ccedilla"},
    {0x00E8, "egrave"},
    {0x00E9, "eacute"},
    {0x00EA, "ecircumflex"},
    {0x00EB, "edieresis"},
    {0x00EC, "igrave"},
    {0x00ED, "iacute"},
    {0x00EE, "icircumflex"},
    {0x00EF, "idieresis"},
    {0x00F0, "eth"},
    {0x00F1, "ntilde"},
    {0x00F2, "ograve"},
    {0x00F3, "oacute"},
    {0x00F4, "ocircumflex"},
    {0x00F5, "otilde"},
    {0x00F6, "odieresis"},
    {0x00F7, "divide"},
    {0x00F8, "oslash"},
    {0x00F9, "ugrave"},
    {0x00FA, "uacute"},
    {0x00FB, "ucircumflex"},
    {0x00FC, "udieresis"},
    {0x00FD, "yacute"},
    {0x00FE, "thorn"},
    {0x00FF, "ydieresis"},
    {0x0131, "dotlessi"},
    {0x0152, "OE"},
    {0x0153, "oe"},
    {0x0160, "Scaron"},
    {0x0161, "scaron"},
    {0x0178, "Ydieresis"},
    {0x017D, "Zcaron"},
    {0x017E, "zcaron"},
    {0x0192, "florin"},
    {0x02C6, "circumflex"},
    {0x02C7, "caron"},
    {0x02D8, "breve"},
    {0x02D9, "dotaccent"},
    {0x02DA, "ring"},
    {0x02DB, "ogonek"},
    {0x02DC, "tilde"},
    {0x02DD, "hungarumlaut"},
    {0x03C0, "pi"},
    {0x2013, "endash"},
    {0x2014, "emdash"},
    {0x2018, "quoteleft"},
    {0x2019, "quoteright"},
    {0x201A, "quotesinglbase"},
    {0x201C, "quotedblleft"},
    {0x201D, "quotedblright"},
    {0x201E, "quotedblbase"},
    {0x2020, "dagger"},
    {0x2021, "daggerdbl"},
    {0x2022, "bullet"},
    {0x2026, "ellipsis"},
    {0x2030, "perthousand"},
    {0x2039, "guilsinglleft"},
    {0x203A, "guilsinglright"},
    {0x2044, "fraction"},
    {0x20AC, "Euro"},
    {0x2122, "trademark"},
    {0x2126, "Omega"},
    {0x2202, "partialdiff"},
    {0x2206, "Delta"},
    {0x220F, "product"},
    {0x2211, "summation"},
    {0x221A, "radical"},
    {0x221E, "infinity"},
    {0x222B, "integral"},
    {0x2248, "approxequal"},
    {0x2260, "notequal"},
    {0x2264, "lessequal"},
    {0x2265, "greaterequal"},
    {0x25CA, "lozenge"},
    {0xFB00, "ff"},
    {0xFB01, "fi"},
    {0xFB02, "fl"},
    {0xFB03, "ffi"},
    {0xFB04, "ffl"},
}};

char32_t scalar_or_space(std::uint32_t code) {
    if (is_surrogate(code) || code > 0x10FFFF) return U' ';
    return static_cast<char32_t>(code);
}

}  // namespace

std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
    if (name.empty()) return std::nullopt;
    return lookup(name, true);
}

std::optional<std::string> unicode_to_agl_name(char32_t c) {
    const auto it = std::lower_bound(CHAR_NAMES.begin(), CHAR_NAMES.end(), c,
                                     [](const CharName& entry, char32_t key) { return entry.c < key; });
    if (it == CHAR_NAMES.end() || it->c != c) return std::nullopt;
    return std::string(it->name);
}

char32_t encoding_to_char(std::uint32_t code, std::string_view base_encoding) {
    if (base_encoding == "StandardEncoding") {
        if (code == 39) return 0x2019;
        if (code == 96) return 0x2018;
        if (code < 128) return static_cast<char32_t>(code);
        if (code > 255) return 0xFFFF;
        const auto name = pdf_font::font::type1::standard_encoding_name(static_cast<std::uint8_t>(code));
        if (!name) return 0xFFFF;
        const auto listed = folivane_objkit::encodings::glyphnames::Glyph::from_name(*name);
        return listed ? static_cast<char32_t>(*listed) : 0xFFFF;
    }
    if (base_encoding == "MacRomanEncoding") {
        if (code < 128) return static_cast<char32_t>(code);
        // Ohm rather than the Greek capital: what the steps' Mac OS Roman
        // readers have always given for 0xBD.
        if (code == 0xBD) return 0x2126;
        if (code < 256) return pdf_standard_fonts::MAC_ROMAN_HIGH[code - 128];
        return scalar_or_space(code);
    }
    if (code >= 128 && code < 160) {
        const char32_t c = pdf_standard_fonts::CP1252_HIGH[code - 128];
        return c != 0 ? c : static_cast<char32_t>(code);
    }
    if (code < 256) return static_cast<char32_t>(code);
    return scalar_or_space(code);
}

std::span<const FastGlyphName> fast_glyph_name_table() {
    static const std::vector<FastGlyphName> all = [] {
        std::vector<FastGlyphName> out;
        for (std::size_t length = 0; length <= 20; ++length)
            for (const FastGlyphName& entry : names_of_length(length)) out.push_back(entry);
        return out;
    }();
    return all;
}

}  // namespace pdf_manip::pdfa_fonts
