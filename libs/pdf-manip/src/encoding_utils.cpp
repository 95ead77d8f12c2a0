#include "pdf_manip/encoding_utils.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pdf_manip::encoding_utils {

namespace {

struct NamedChar {
    std::string_view name;
    char32_t value;
};

// Sorted by name in byte order. Names of one byte are answered by the
// one-byte rule and stand here only through their spelled-out forms.
// clang-format off
constexpr NamedChar TABLE[] = {
    {"AE", 0x00C6}, {"Aacute", 0x00C1}, {"Acircumflex", 0x00C2}, {"Adieresis", 0x00C4}, {"Agrave", 0x00C0},
    {"Alpha", 0x0391}, {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Beta", 0x0392}, {"Ccedilla", 0x00C7},
    {"Chi", 0x03A7}, {"Delta", 0x2206}, {"Eacute", 0x00C9}, {"Ecircumflex", 0x00CA}, {"Edieresis", 0x00CB},
    {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Eth", 0x00D0}, {"Euro", 0x20AC}, {"Gamma", 0x0393},
    {"Iacute", 0x00CD}, {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF}, {"Igrave", 0x00CC}, {"Iota", 0x0399},
    {"Kappa", 0x039A}, {"Lambda", 0x039B}, {"Lslash", 0x0141}, {"Mu", 0x039C}, {"Ntilde", 0x00D1}, {"Nu", 0x039D},
    {"OE", 0x0152}, {"Oacute", 0x00D3}, {"Ocircumflex", 0x00D4}, {"Odieresis", 0x00D6}, {"Ograve", 0x00D2},
    {"Omega", 0x03A9}, {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Phi", 0x03A6}, {"Pi", 0x03A0},
    {"Psi", 0x03A8}, {"Rho", 0x03A1}, {"Scaron", 0x0160}, {"Sigma", 0x03A3}, {"Tau", 0x03A4}, {"Theta", 0x0398},
    {"Thorn", 0x00DE}, {"Uacute", 0x00DA}, {"Ucircumflex", 0x00DB}, {"Udieresis", 0x00DC}, {"Ugrave", 0x00D9},
    {"Upsilon", 0x03A5}, {"Xi", 0x039E}, {"Yacute", 0x00DD}, {"Ydieresis", 0x0178}, {"Zcaron", 0x017D},
    {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"acircumflex", 0x00E2}, {"acute", 0x00B4}, {"adieresis", 0x00E4},
    {"ae", 0x00E6}, {"agrave", 0x00E0}, {"alpha", 0x03B1}, {"ampersand", 0x0026}, {"approxequal", 0x2248},
    {"aring", 0x00E5}, {"asciicircum", 0x005E}, {"asciitilde", 0x007E}, {"asterisk", 0x002A}, {"at", 0x0040},
    {"atilde", 0x00E3}, {"backslash", 0x005C}, {"bar", 0x007C}, {"beta", 0x03B2}, {"braceleft", 0x007B},
    {"braceright", 0x007D}, {"bracketleft", 0x005B}, {"bracketright", 0x005D}, {"breve", 0x02D8},
    {"brokenbar", 0x00A6}, {"bullet", 0x2022}, {"caron", 0x02C7}, {"ccedilla", 0x00E7}, {"cedilla", 0x00B8},
    {"cent", 0x00A2}, {"chi", 0x03C7}, {"circumflex", 0x02C6}, {"colon", 0x003A}, {"comma", 0x002C},
    {"copyright", 0x00A9}, {"currency", 0x00A4}, {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"degree", 0x00B0},
    {"delta", 0x03B4}, {"dieresis", 0x00A8}, {"divide", 0x00F7}, {"dollar", 0x0024}, {"dotaccent", 0x02D9},
    {"dotlessi", 0x0131}, {"eacute", 0x00E9}, {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB}, {"egrave", 0x00E8},
    {"eight", 0x0038}, {"ellipsis", 0x2026}, {"emdash", 0x2014}, {"endash", 0x2013}, {"epsilon", 0x03B5},
    {"equal", 0x003D}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"exclam", 0x0021}, {"exclamdown", 0x00A1}, {"ff", 0xFB00},
    {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"fi", 0xFB01}, {"five", 0x0035}, {"fl", 0xFB02}, {"florin", 0x0192},
    {"four", 0x0034}, {"fraction", 0x2044}, {"gamma", 0x03B3}, {"germandbls", 0x00DF}, {"grave", 0x0060},
    {"greater", 0x003E}, {"greaterequal", 0x2265}, {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB},
    {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D},
    {"iacute", 0x00ED}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF}, {"igrave", 0x00EC}, {"infinity", 0x221E},
    {"integral", 0x222B}, {"iota", 0x03B9}, {"kappa", 0x03BA}, {"lambda", 0x03BB}, {"less", 0x003C},
    {"lessequal", 0x2264}, {"logicalnot", 0x00AC}, {"lozenge", 0x25CA}, {"lslash", 0x0142}, {"macron", 0x00AF},
    {"minus", 0x2212}, {"mu", 0x00B5}, {"multiply", 0x00D7}, {"nine", 0x0039}, {"notequal", 0x2260},
    {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"numbersign", 0x0023}, {"oacute", 0x00F3}, {"ocircumflex", 0x00F4},
    {"odieresis", 0x00F6}, {"oe", 0x0153}, {"ogonek", 0x02DB}, {"ograve", 0x00F2}, {"omega", 0x03C9},
    {"omicron", 0x03BF}, {"one", 0x0031}, {"onehalf", 0x00BD}, {"onequarter", 0x00BC}, {"onesuperior", 0x00B9},
    {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"paragraph", 0x00B6},
    {"parenleft", 0x0028}, {"parenright", 0x0029}, {"partialdiff", 0x2202}, {"percent", 0x0025}, {"period", 0x002E},
    {"periodcentered", 0x00B7}, {"perthousand", 0x2030}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"plus", 0x002B},
    {"plusminus", 0x00B1}, {"product", 0x220F}, {"psi", 0x03C8}, {"question", 0x003F}, {"questiondown", 0x00BF},
    {"quotedbl", 0x0022}, {"quotedblbase", 0x201E}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D},
    {"quoteleft", 0x2018}, {"quoteright", 0x2019}, {"quotesinglbase", 0x201A}, {"quotesingle", 0x0027},
    {"radical", 0x221A}, {"registered", 0x00AE}, {"rho", 0x03C1}, {"ring", 0x02DA}, {"scaron", 0x0161},
    {"section", 0x00A7}, {"semicolon", 0x003B}, {"seven", 0x0037}, {"sigma", 0x03C3}, {"sigma1", 0x03C2},
    {"six", 0x0036}, {"slash", 0x002F}, {"space", 0x0020}, {"sterling", 0x00A3}, {"summation", 0x2211},
    {"tau", 0x03C4}, {"theta", 0x03B8}, {"thorn", 0x00FE}, {"three", 0x0033}, {"threequarters", 0x00BE},
    {"threesuperior", 0x00B3}, {"tilde", 0x02DC}, {"trademark", 0x2122}, {"two", 0x0032}, {"twosuperior", 0x00B2},
    {"uacute", 0x00FA}, {"ucircumflex", 0x00FB}, {"udieresis", 0x00FC}, {"ugrave", 0x00F9}, {"underscore", 0x005F},
    {"upsilon", 0x03C5}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"ydieresis", 0x00FF}, {"yen", 0x00A5},
    {"zcaron", 0x017E}, {"zero", 0x0030}, {"zeta", 0x03B6},
};
// clang-format on

constexpr bool table_sorted() {
    for (std::size_t i = 1; i < std::size(TABLE); ++i)
        if (!(TABLE[i - 1].name < TABLE[i].name)) return false;
    return true;
}
static_assert(table_sorted(), "the glyph-name table must be sorted for its binary search");

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits, the first of which may be a "+" (read as a
// sign, so "+041" is 0x41).
std::optional<std::uint32_t> four_digits(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
}

}  // namespace

std::optional<char32_t> glyph_name_to_char(std::string_view name) {
    if (name.size() == 7 && name.starts_with("uni")) {
        const auto value = four_digits(name.substr(3));
        if (!value || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
        return static_cast<char32_t>(*value);
    }
    if (name.size() == 1) {
        const auto byte = static_cast<unsigned char>(name.front());
        // A lone byte above ASCII is no character on its own.
        if (byte >= 0x80) return std::nullopt;
        return static_cast<char32_t>(byte);
    }
    const auto it = std::lower_bound(std::begin(TABLE), std::end(TABLE), name,
                                     [](const NamedChar& entry, std::string_view key) { return entry.name < key; });
    if (it == std::end(TABLE) || it->name != name) return std::nullopt;
    return it->value;
}

}  // namespace pdf_manip::encoding_utils
