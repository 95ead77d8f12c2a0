/*
 * Checks how simple fonts map character codes to glyphs: the base encoding, the glyph names in
 * /Differences, and the special terms for symbolic TrueType fonts. Two walks over for_each_font
 * feed two rules, which branch on the font's /Subtype and on bit value 4 of the descriptor's
 * /Flags. font_base_encoding_rule is strict with non-symbolic TrueType fonts and milder with the
 * remaining simple fonts, and hands /Differences on to check_encoding_differences_agl.
 * SymbolicTrueTypeRule instead forbids /Encoding and wants exactly one cmap subtable, which it
 * counts from the raw program bytes and remembers by object reference. Findings are appended to
 * the caller's issue list.
 */
#include "pdf_compliance/check/font_encodings.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// Latin names fonts commonly carry, in byte order.
// clang-format off
constexpr std::array<std::string_view, 349> GLYPH_LATIN_NAMES = {
    "A", "AE", "AEacute", "AEsmall", "Aacute", "Abreve", "Acircumflex", "Adieresis", "Agrave", "Amacron", "Aogonek",
    "Aring", "Aringacute", "Atilde", "B", "C", "Cacute", "Ccaron", "Ccedilla", "D", "Dcaron", "Dcroat", "E",
    "Eacute", "Ebreve", "Ecaron", "Ecircumflex", "Edieresis", "Edotaccent", "Egrave", "Emacron", "Eogonek", "Eth",
    "Euro", "F", "G", "Gbreve", "Gcommaaccent", "H", "I", "IJ", "Iacute", "Ibreve", "Icircumflex", "Idieresis",
    "Idotaccent", "Igrave", "Imacron", "Iogonek", "J", "K", "Kcommaaccent", "L", "Lacute", "Lcaron", "Lcommaaccent",
    "Ldot", "Lslash", "M", "N", "Nacute", "Ncaron", "Ncommaaccent", "Ntilde", "O", "OE", "OEsmall", "Oacute",
    "Obreve", "Ocircumflex", "Odieresis", "Ograve", "Ohungarumlaut", "Omacron", "Oslash", "Oslashacute", "Otilde",
    "P", "Q", "R", "Racute", "Rcaron", "Rcommaaccent", "S", "Sacute", "Scaron", "Scedilla", "Scommaaccent", "T",
    "Tbar", "Tcaron", "Tcommaaccent", "Thorn", "U", "Uacute", "Ubreve", "Ucircumflex", "Udieresis", "Ugrave",
    "Uhungarumlaut", "Umacron", "Uogonek", "Uring", "V", "W", "Wacute", "Wcircumflex", "Wdieresis", "Wgrave", "X",
    "Y", "Yacute", "Ycircumflex", "Ydieresis", "Z", "Zacute", "Zcaron", "Zdotaccent", "a", "aacute", "abreve",
    "acircumflex", "acute", "adieresis", "ae", "aeacute", "agrave", "amacron", "ampersand", "aogonek", "aring",
    "aringacute", "asciicircum", "asciitilde", "asterisk", "at", "atilde", "b", "backslash", "bar", "braceleft",
    "braceright", "bracketleft", "bracketright", "breve", "brokenbar", "bullet", "c", "cacute", "caron", "ccaron",
    "ccedilla", "cedilla", "cent", "circumflex", "colon", "comma", "copyright", "currency", "d", "dagger",
    "daggerdbl", "dcaron", "dcroat", "degree", "dieresis", "divide", "dollar", "dotaccent", "dotlessi", "e",
    "eacute", "ebreve", "ecaron", "ecircumflex", "edieresis", "edotaccent", "egrave", "eight", "ellipsis", "emacron",
    "emdash", "endash", "eogonek", "equal", "eth", "exclam", "exclamdown", "f", "ff", "ffi", "ffl", "fi", "five",
    "fl", "florin", "four", "fraction", "g", "gbreve", "gcommaaccent", "germandbls", "grave", "greater",
    "guillemotleft", "guillemotright", "guilsinglleft", "guilsinglright", "h", "hungarumlaut", "hyphen", "i",
    "iacute", "ibreve", "icircumflex", "idieresis", "igrave", "ij", "imacron", "iogonek", "j", "k", "kcommaaccent",
    "l", "lacute", "lcaron", "lcommaaccent", "ldot", "less", "logicalnot", "lozenge", "lslash", "m", "macron",
    "minus", "mu", "multiply", "n", "nacute", "nbspace", "ncaron", "ncommaaccent", "nine", "notequal", "ntilde",
    "numbersign", "o", "oacute", "obreve", "ocircumflex", "odieresis", "oe", "ograve", "ohungarumlaut", "omacron",
    "one", "onehalf", "onequarter", "onesuperior", "ordfeminine", "ordmasculine", "oslash", "oslashacute", "otilde",
    "p", "paragraph", "parenleft", "parenright", "partialdiff", "percent", "period", "periodcentered", "perthousand",
    "plus", "plusminus", "q", "question", "questiondown", "quotedbl", "quotedblbase", "quotedblleft",
    "quotedblright", "quoteleft", "quoteright", "quotesinglbase", "quotesingle", "r", "racute", "radical", "rcaron",
    "rcommaaccent", "registered", "ring", "s", "sacute", "scaron", "scedilla", "scommaaccent", "section",
    "semicolon", "seven", "sfthyphen", "six", "slash", "space", "square", "sterling", "summation", "t", "tbar",
    "tcaron", "tcommaaccent", "thorn", "three", "threequarters", "threesuperior", "tilde", "trademark", "triangle",
    "two", "twosuperior", "u", "uacute", "ubreve", "ucircumflex", "udieresis", "ugrave", "uhungarumlaut", "umacron",
    "underscore", "uogonek", "uring", "v", "w", "wacute", "wcircumflex", "wdieresis", "wgrave", "x", "y", "yacute",
    "ycircumflex", "ydieresis", "yen", "z", "zacute", "zcaron", "zdotaccent", "zero",
};

// Greek, mathematical and extension-glyph names of symbol and TeX math fonts,
// in byte order.
constexpr std::array<std::string_view, 263> GLYPH_SYMBOL_NAMES = {
    "Alpha", "Alphatonos", "Beta", "Chi", "Delta", "Epsilon", "Epsilontonos", "Eta", "Etatonos", "Gamma", "Iota",
    "Iotadieresis", "Iotatonos", "Kappa", "Lambda", "Mu", "Nu", "Omega", "Omegatonos", "Omicron", "Omicrontonos",
    "Phi", "Pi", "Psi", "Rho", "Sigma", "Tau", "Theta", "Upsilon", "Upsilondieresis", "Upsilontonos", "Xi", "Zeta",
    "aleph", "alpha", "alphatonos", "angbracketleft", "angbracketright", "angle", "anglebracketleft",
    "anglebracketright", "approxequal", "arrowboth", "arrowdblboth", "arrowdbldown", "arrowdblleft", "arrowdblright",
    "arrowdblup", "arrowdown", "arrowleft", "arrowright", "arrowup", "arrowupdn", "arrowupdnbse", "arrowvertex",
    "arrowvertexdbl", "backslashBig", "backslashBigg", "backslashbig", "backslashbigg", "beta", "braceex",
    "braceleftBig", "braceleftBigg", "braceleftbig", "braceleftbigg", "braceleftbt", "braceleftex", "braceleftmid",
    "bracelefttp", "bracerightBig", "bracerightBigg", "bracerightbig", "bracerightbigg", "bracerightbt",
    "bracerightex", "bracerightmid", "bracerighttp", "bracketleftBig", "bracketleftBigg", "bracketleftbig",
    "bracketleftbigg", "bracketleftbt", "bracketleftex", "bracketlefttp", "bracketrightBig", "bracketrightBigg",
    "bracketrightbig", "bracketrightbigg", "bracketrightbt", "bracketrightex", "bracketrighttp", "ceilingleft",
    "ceilingright", "chi", "circledot", "circledotdisplay", "circledottext", "circleminus", "circlemultiply",
    "circlemultiplydisplay", "circlemultiplytext", "circleplus", "circleplusdisplay", "circleplustext", "congruent",
    "contintegraldisplay", "contintegraltext", "coproductdisplay", "coproducttext", "dagger", "daggerdbl", "delta",
    "divide", "element", "emdash", "emptyset", "endash", "epsilon", "epsilontonos", "equalorfollows",
    "equalorprecedes", "equivalence", "eta", "etatonos", "existential", "figuredash", "filledbox", "filledrect",
    "floorleft", "floorright", "follows", "forces", "forcesbar", "gamma", "gradient", "greaterequal",
    "greaterequivlnt", "greatermuch", "hatwide", "hatwideest", "hatwider", "increment", "infinity", "integral",
    "integralbt", "integraldisplay", "integralmultidisplay", "integralmultitext", "integraltext", "integraltp",
    "intersection", "intersectiondisplay", "intersectiontext", "iota", "iotadieresis", "iotadieresistonos",
    "iotatonos", "kappa", "lambda", "lessequal", "lessequivlnt", "lessmuch", "logicaland", "logicalanddisplay",
    "logicalandtext", "logicalnot", "logicalor", "logicalordisplay", "logicalortext", "lozenge", "mu", "multiply",
    "musicalnote", "musicalnotedbl", "negationslash", "notelement", "notequal", "notgreater", "notless", "notsubset",
    "nu", "omega", "omegaadscript", "omegatonos", "omicron", "omicrontonos", "openbullet", "parenleftBig",
    "parenleftBigg", "parenleftbig", "parenleftbigg", "parenleftbt", "parenleftex", "parenlefttp", "parenrightBig",
    "parenrightBigg", "parenrightbig", "parenrightbigg", "parenrightbt", "parenrightex", "parenrighttp",
    "partialdiff", "perpendicular", "perthousand", "phi", "pi", "plusminus", "precedes", "productdisplay",
    "producttext", "propersubset", "propersuperset", "proportional", "psi", "radical", "radicalBig", "radicalBigg",
    "radicalbig", "radicalbigg", "radicalbt", "radicalex", "radicaltp", "reflexsubset", "reflexsuperset", "rho",
    "rho1", "sigma", "sigmafinal", "similar", "slashBig", "slashBigg", "slashbig", "slashbigg", "softhyphen",
    "suchthat", "summationdisplay", "summationtext", "tau", "therefore", "theta", "theta1", "tildewide",
    "tildewideest", "tildewider", "turnstileleft", "turnstileright", "union", "uniondisplay", "unionmultidisplay",
    "unionmultitext", "uniontext", "universal", "upsilon", "upsilonadscript", "upsilondieresis",
    "upsilondieresistonos", "upsilontonos", "vector", "widehat", "widetilde", "xi", "zeta",
};
// clang-format on

constexpr bool glyph_names_sorted(std::span<const std::string_view> names) {
    // The comparison is strict, so a repeated name fails just as a misplaced one does. Lists with
    // fewer than two names pass.
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (!(names[i - 1] < names[i])) return false;
    }
    return true;
}
// Stops the build when a name is added out of order or twice. It also catches an array size set
// too high: the unfilled slots at the end are empty views, which sort before the names in front of
// them.
static_assert(glyph_names_sorted(GLYPH_LATIN_NAMES) && glyph_names_sorted(GLYPH_SYMBOL_NAMES));

// The listed names: the two short lists and the whole Adobe Glyph List, so
// that a font naming its glyphs by the list (Ccircumflex, Eng, afii10017
// ...) is not told they are missing. Built once per process; the names
// are views of the program's own tables, and a lookup allocates nothing.
const absl::flat_hash_set<std::string_view>& known_glyph_names() {
    // A function-local static is initialised on first use and only once, even when several threads
    // arrive together. After that the set is only read.
    static const absl::flat_hash_set<std::string_view> names = [] {
        namespace agl = pdf_standard_fonts::generated::glyph_names;
        absl::flat_hash_set<std::string_view> out;
        // The sum is an upper bound, since the lists overlap: "dagger" and "mu", for instance,
        // stand in both short lists. The set drops such repeats.
        out.reserve(agl::size() + GLYPH_LATIN_NAMES.size() + GLYPH_SYMBOL_NAMES.size());
        for (std::size_t i = 0; i < agl::size(); ++i) out.insert(agl::entry(i).name());
        out.insert(GLYPH_LATIN_NAMES.begin(), GLYPH_LATIN_NAMES.end());
        out.insert(GLYPH_SYMBOL_NAMES.begin(), GLYPH_SYMBOL_NAMES.end());
        return out;
    }();
    return names;
}

// Plain ASCII ranges, independent of the locale; bytes of a multi-byte UTF-8 character fail all of
// these tests.
bool glyph_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool glyph_digit(char c) { return c >= '0' && c <= '9'; }
bool glyph_hex_digit(char c) { return glyph_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// True for an empty view, so callers must check the length first, as is_valid_agl_glyph_name does.
bool glyph_all_hex(std::string_view digits) { return std::all_of(digits.begin(), digits.end(), glyph_hex_digit); }

// Name bytes for a message: the text when UTF-8, else "?".
std::string_view encodings_shown_name(std::string_view bytes) {
    return folivane_support::text::is_valid_utf8(bytes) ? bytes : std::string_view("?");
}

bool permitted_base_encoding(std::string_view name) { return name == "WinAnsiEncoding" || name == "MacRomanEncoding"; }

std::string encodings_page_text(std::uint32_t page) { return fmt::format("page {}", page); }

// A /Differences number as the cursor: truncated toward zero and
// saturated to the signed 32-bit range, NaN 0.
std::int32_t differences_cursor(const Number& number) {
    const double value = number.as_f64();
    // NaN compares false with everything, so without this line it would slip past both range tests
    // into the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // Both limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined behaviour. So 65.9 becomes 65 and 1e12 becomes 2147483647.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Whether the font's descriptor (read plainly) sets the Symbolic flag.
bool truetype_symbolic_flag(const Dict& font) {
    const auto descriptor = font.get<Dict>("FontDescriptor");
    // No descriptor, or no readable /Flags, means not symbolic, which puts a TrueType font under
    // the stricter branch of font_base_encoding_rule.
    if (!descriptor) return false;
    const auto flags = descriptor->get<std::int32_t>("Flags");
    // Only the bit of value 4 decides: flags 32 give false, while 36 (32 + 4) gives true.
    return flags && (*flags & 4) != 0;
}

// Big-endian reads from the program; the caller checks the bounds.
std::uint32_t sfnt_be16(std::span<const std::uint8_t> data, std::size_t at) {
    // Bytes 0x01 0x02 give 1 * 256 + 2 = 258. The reads are unchecked, so at + 1 must lie inside
    // the data.
    return static_cast<std::uint32_t>(data[at]) << 8 | data[at + 1];
}
std::uint32_t sfnt_be32(std::span<const std::uint8_t> data, std::size_t at) {
    return sfnt_be16(data, at) << 16 | sfnt_be16(data, at + 2);
}

// The number of encoding subtables the cmap table of an sfnt program
// declares, read from the table directory alone; none when the program is
// too short, has no cmap record or its cmap lies beyond the data.
std::optional<std::uint32_t> cmap_subtable_count(std::span<const std::uint8_t> data) {
    // An sfnt file opens with a 12-byte header, followed by table records of 16 bytes. This test
    // also keeps the subtraction on the next line from wrapping below zero.
    if (data.size() < 12) return std::nullopt;
    // The header's table count is capped by the records that fit. With 60 bytes of data, (60 - 12)
    // / 16 = 3 records are read even if the header declares 9, so the loop stays inside the data.
    const std::size_t tables = std::min<std::size_t>(sfnt_be16(data, 4), (data.size() - 12) / 16);
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + i * 16;
        if (data[record] != 'c' || data[record + 1] != 'm' || data[record + 2] != 'a' || data[record + 3] != 'p')
            continue;
        // Within a record the table offset stands at byte 8. It is held in 64 bits so that the
        // addition below cannot wrap: 0xFFFFFFFE + 4 would be 2 in 32 bits and pass the bounds
        // test.
        const std::uint64_t offset = sfnt_be32(data, record + 8);
        // The four bytes needed are the cmap table's version and its subtable count, two bytes
        // each. The first cmap record decides; later ones are not tried.
        if (offset + 4 > data.size()) return std::nullopt;
        return sfnt_be16(data, static_cast<std::size_t>(offset) + 2);
    }
    return std::nullopt;
}

// Makes two attempts at the program bytes: through the descriptor first, and if that finds no
// stream or cannot decode it, by object id from the cross-reference table. The result is empty
// when both fail.
std::optional<std::vector<std::uint8_t>> symbolic_truetype_program(const Dict& descriptor) {
    if (const auto stream = descriptor.get<Stream>("FontFile2")) {
        if (auto bytes = stream->decoded()) return std::move(*bytes);
    }
    // The second attempt needs an indirect reference, so a /FontFile2 entry that is not one ends
    // here.
    const auto reference = descriptor.get_ref("FontFile2");
    if (!reference) return std::nullopt;
    const auto stream = descriptor.ctx().xref().get<Stream>(reference->id());
    if (!stream) return std::nullopt;
    auto bytes = stream->decoded();
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

// Accepts a name that is one of three fixed dot names, follows a numbered or hexadecimal pattern,
// or appears in the known names. The tests run from cheap to costly, and a name that fits no
// pattern still gets the lookup at the end.
bool is_valid_agl_glyph_name(std::string_view name) {
    if (name.empty()) return false;
    // name[0] may be read because the empty name has just been turned away.
    if (!glyph_letter(name[0]) && name[0] != '.') return false;
    for (const char c : name) {
        // One character outside letters, digits, dot and underscore rejects the whole name, so
        // "a-b" fails before the lookup.
        if (!glyph_letter(c) && !glyph_digit(c) && c != '.' && c != '_') return false;
    }
    if (name == ".notdef" || name == ".null" || name == ".nonmarkingreturn") return true;
    // Covers "a1" to "a202". At most three digits can follow the letter, so value stays below 1000
    // and cannot overflow. "a203" is not refused here but goes on to the tests below.
    if (name.size() >= 2 && name.size() <= 4 && name[0] == 'a' &&
        std::all_of(name.begin() + 1, name.end(), glyph_digit)) {
        int value = 0;
        for (const char c : name.substr(1)) value = value * 10 + (c - '0');
        if (value >= 1 && value <= 202) return true;
    }
    // "uni" takes groups of four hex digits: "uni00410042" has 11 characters and (11 - 3) % 4 = 0,
    // so it passes, while "uni004" is too short. The minimum of 7 guarantees at least one group.
    if (name.size() >= 7 && name.starts_with("uni") && (name.size() - 3) % 4 == 0 && glyph_all_hex(name.substr(3)))
        return true;
    // "u" takes four to six hex digits, as in "u1F600" with five.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && glyph_all_hex(name.substr(1))) return true;
    // The name is looked up whole: a suffix after a dot or parts joined by underscores are not
    // split off first.
    return known_glyph_names().contains(name);
}

// Walks /Differences with a running code, the cursor: a number sets it, and a name applies to it
// and then moves it on by one. In [130 /quotesinglbase /florin] the names belong to codes 130 and
// 131. A single name can draw two issues, one for being unlisted and one for clashing with
// WinAnsiEncoding.
void check_encoding_differences_agl(const pdf_syntax::object::Dict& encoding, std::string_view font, std::uint32_t page,
                                    std::vector<ComplianceIssue>& issues) {
    const auto differences = encoding.get<Array>("Differences");
    if (!differences) return;
    const auto base = encoding.get<Name>("BaseEncoding");
    // Without a /BaseEncoding of WinAnsiEncoding the names are tested only against the glyph list,
    // not against their codes.
    const bool winansi = base && base->view() == "WinAnsiEncoding";
    std::int32_t cursor = 0;
    auto elements = differences->flex_iter();
    while (const auto element = elements.next<Object>()) {
        if (const Number* number = element->as_number()) {
            cursor = differences_cursor(*number);
            continue;
        }
        const Name* name = element->as_name();
        // An element that is neither number nor name is skipped without moving the cursor.
        if (!name) continue;
        const std::string_view glyph = name->view();
        if (!is_valid_agl_glyph_name(glyph)) {
            error_at(issues, "6.2.11.6",
                     fmt::format("Font '{}' Encoding /Differences contains glyph name '/{}' not listed in the Adobe "
                                 "Glyph List",
                                 font, encodings_shown_name(glyph)),
                     encodings_page_text(page));
        }
        // Only codes 128 to 159 are compared with the WinAnsi table; elsewhere /Differences may
        // rename freely. The range also makes the cast to std::uint8_t lossless.
        if (winansi && cursor >= 128 && cursor <= 159) {
            const auto expected = t1_winansi_glyph_name(static_cast<std::uint8_t>(cursor));
            // Codes for which the table has no name draw no complaint.
            if (expected && *expected != glyph) {
                error_at(issues, "6.2.11.6",
                         fmt::format("Font '{}' Encoding /Differences maps code {} to '/{}' but WinAnsiEncoding "
                                     "expects '/{}'",
                                     font, cursor, encodings_shown_name(glyph), *expected),
                         encodings_page_text(page));
            }
        }
        // Adds in unsigned arithmetic because the cursor may already be saturated at 2147483647,
        // where a signed increment would be undefined. It wraps to -2147483648 instead.
        cursor = static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor) + 1u);
    }
}

// Sorts fonts into two branches. Non-symbolic TrueType fonts must have an /Encoding that leads to
// a permitted base encoding; for the other simple fonts, symbolic TrueType included, a missing
// /Encoding or /BaseEncoding is accepted and only a wrong one is reported.
void font_base_encoding_rule(std::uint32_t page, std::string_view font_name, const pdf_syntax::object::Dict& font,
                             std::vector<ComplianceIssue>& issues) {
    const auto subtype = font.get<Name>("Subtype");
    // A font without /Subtype is not skipped here; it goes through the milder branch.
    if (subtype && (subtype->view() == "Type0" || subtype->view() == "Type3")) return;
    const bool non_symbolic_truetype = subtype && subtype->view() == "TrueType" && !truetype_symbolic_flag(font);
    if (!non_symbolic_truetype) {
        const auto encoding = lookup_retry<Dict>(font, "Encoding");
        // An /Encoding given as a plain name is not a dictionary, so it leaves here unexamined,
        // whatever the name is.
        if (!encoding) return;
        if (const auto base = encoding->get<Name>("BaseEncoding"); base && !permitted_base_encoding(base->view())) {
            error_at(issues, "6.2.11.6",
                     fmt::format("Font '{}' Encoding has invalid BaseEncoding '/{}'; only /WinAnsiEncoding or "
                                 "/MacRomanEncoding are allowed",
                                 font_name, encodings_shown_name(base->view())),
                     encodings_page_text(page));
        }
        // A /ToUnicode stream exempts the font from the glyph name test, though not from the
        // /BaseEncoding test above. The non-symbolic TrueType branch knows no such exemption.
        if (!font.get<Stream>("ToUnicode")) check_encoding_differences_agl(*encoding, font_name, page, issues);
        return;
    }
    // The name form is tried before the dictionary form. A name settles the matter, as it has no
    // /Differences to look at.
    if (const auto name = font.get<Name>("Encoding")) {
        if (!permitted_base_encoding(name->view())) {
            error_at(issues, "6.2.11.6",
                     fmt::format("Non-symbolic TrueType font '{}' has invalid Encoding '/{}'; only "
                                 "/WinAnsiEncoding or /MacRomanEncoding allowed",
                                 font_name, encodings_shown_name(name->view())),
                     encodings_page_text(page));
        }
        return;
    }
    if (const auto encoding = lookup_retry<Dict>(font, "Encoding")) {
        const auto base = encoding->get<Name>("BaseEncoding");
        // Unlike the milder branch, a dictionary without /BaseEncoding is an error here.
        if (!base || !permitted_base_encoding(base->view())) {
            // The message shows "(none)" both for an absent base encoding and for one whose name
            // is not valid UTF-8.
            const std::string_view shown =
                base && folivane_support::text::is_valid_utf8(base->view()) ? base->view() : "(none)";
            error_at(issues, "6.2.11.6",
                     fmt::format("Font '{}' Encoding has invalid BaseEncoding '/{}'; only /WinAnsiEncoding or "
                                 "/MacRomanEncoding are allowed",
                                 font_name, shown),
                     encodings_page_text(page));
        }
        check_encoding_differences_agl(*encoding, font_name, page, issues);
        return;
    }
    // Reached when /Encoding is absent or is neither a name nor a dictionary.
    error_at(issues, "6.2.11.6",
             fmt::format("Non-symbolic TrueType font '{}' missing required /Encoding (/WinAnsiEncoding or "
                         "/MacRomanEncoding)",
                         font_name),
             encodings_page_text(page));
}

void check_font_base_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    // The callback takes no FontUse, so a font is judged whether or not it shows text.
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        font_base_encoding_rule(page, name, font, issues);
    });
}

// Applies to TrueType fonts whose descriptor sets the Symbolic flag and ignores the rest. The two
// findings are independent, so one font can draw both.
void SymbolicTrueTypeRule::operator()(std::uint32_t page, std::string_view font_name,
                                      const pdf_syntax::object::Dict& font, std::vector<ComplianceIssue>& issues) {
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || subtype->view() != "TrueType") return;
    const auto descriptor = font.get<Dict>("FontDescriptor");
    if (!descriptor) return;
    const auto flags = descriptor->get<std::int32_t>("Flags");
    if (!flags || (*flags & 4) == 0) return;
    if (const auto raw = font.get_raw<Object>("Encoding")) {
        // A direct value counts as present at once, whatever its type. A reference counts only if
        // it resolves, so one that leads nowhere is treated like an absent /Encoding.
        bool present = !raw->is_ref();
        if (!present) present = font.ctx().xref().get_with<Object>(raw->as_ref()->id(), font.ctx()).has_value();
        if (present) {
            error_at(issues, "6.3.7-se",
                     fmt::format("Symbolic TrueType font {} shall not specify /Encoding", font_name),
                     encodings_page_text(page));
        }
    }
    // Stays empty when the program cannot be read or has no usable cmap record, which is different
    // from a count of 0.
    std::optional<std::uint32_t> count;
    const auto reference = descriptor->get_ref("FontFile2");
    // Without a reference there is no key, so the lookup yields end() and the count is worked out
    // afresh.
    if (const auto known = reference ? counts_.find(reference->id()) : counts_.end(); known != counts_.end()) {
        count = known->second;
    } else {
        if (const auto program = symbolic_truetype_program(*descriptor)) count = cmap_subtable_count(*program);
        // An empty result is stored too, so an unreadable program shared by many fonts is not
        // fetched and decoded again for each of them.
        if (reference) counts_.emplace(reference->id(), count);
    }
    // An unknown count is not reported, but a count of 0 is. The test sits outside the cache
    // branch, so fonts sharing a program each get their own issue.
    if (count && *count != 1) {
        error_at(issues, "6.3.7-cmap",
                 fmt::format("Symbolic TrueType font {} has {} cmap subtables; exactly 1 required", font_name, *count),
                 encodings_page_text(page));
    }
}

void check_symbolic_truetype_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    // One rule object serves the whole walk, so its counts are shared across pages. They are keyed
    // by object id, which means something only within one document, so the object must not be
    // reused for another.
    SymbolicTrueTypeRule rule;
    for_each_font(pdf,
                  [&](std::uint32_t page, std::string_view name, const Dict& font) { rule(page, name, font, issues); });
}

}  // namespace pdf_compliance::check
