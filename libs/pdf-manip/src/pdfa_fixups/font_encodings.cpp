// The fix-up pass's simple-font encoding repairs: TrueType encodings rebased
// on WinAnsiEncoding with their glyphs kept, usable Differences, and the
// known glyph names.
#include "pdf_manip/pdfa_fixups/font_encodings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_support/text.hpp"
#include "objects.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_standard_fonts/encoding.hpp"

namespace pdf_manip::pdfa_fixups {

namespace {

using folivane_objkit::object::Array;

// The glyph names the Differences step keeps without asking the font's
// program, besides the "uni" and "u" forms (the validator knows the whole
// glyph list), sorted by their bytes for the binary search. A choice among
// the glyph list's names (the Latin, Greek, Cyrillic, Hebrew and Arabic
// names fonts carry), no table of the library: the glyph list has 4281
// names, the standard fonts 926, and neither holds these 805 alone.
constexpr std::array<std::string_view, 805> KNOWN_GLYPH_NAMES = {
    ".notdef",
    "A",
    "AE",
    "AEacute",
    "Aacute",
    "Abreve",
    "Acircumflex",
    "Adieresis",
    "Agrave",
    "Alpha",
    "Alphatonos",
    "Amacron",
    "Aogonek",
    "Aring",
    "Aringacute",
    "Atilde",
    "B",
    "Beta",
    "C",
    "Cacute",
    "Ccaron",
    "Ccedilla",
    "Ccircumflex",
    "Cdotaccent",
    "Chi",
    "D",
    "Dcaron",
    "Dcroat",
    "Delta",
    "E",
    "Eacute",
    "Ebreve",
    "Ecaron",
    "Ecircumflex",
    "Edieresis",
    "Edotaccent",
    "Egrave",
    "Emacron",
    "Eng",
    "Eogonek",
    "Epsilon",
    "Epsilontonos",
    "Eta",
    "Etatonos",
    "Eth",
    "Euro",
    "F",
    "G",
    "Gamma",
    "Gbreve",
    "Gcircumflex",
    "Gcommaaccent",
    "Gdotaccent",
    "H",
    "Hbar",
    "Hcircumflex",
    "I",
    "IJ",
    "Iacute",
    "Ibreve",
    "Icircumflex",
    "Idieresis",
    "Idotaccent",
    "Igrave",
    "Imacron",
    "Iogonek",
    "Iota",
    "Iotadieresis",
    "Iotatonos",
    "Itilde",
    "J",
    "Jcircumflex",
    "K",
    "Kappa",
    "Kcommaaccent",
    "L",
    "Lacute",
    "Lambda",
    "Lcaron",
    "Lcommaaccent",
    "Ldot",
    "Lslash",
    "M",
    "Mu",
    "N",
    "Nacute",
    "Ncaron",
    "Ncommaaccent",
    "Ntilde",
    "Nu",
    "O",
    "OE",
    "Oacute",
    "Obreve",
    "Ocircumflex",
    "Odieresis",
    "Ograve",
    "Ohorn",
    "Ohungarumlaut",
    "Omacron",
    "Omega",
    "Omegatonos",
    "Omicron",
    "Omicrontonos",
    "Oslash",
    "Oslashacute",
    "Otilde",
    "P",
    "Phi",
    "Pi",
    "Psi",
    "Q",
    "R",
    "Racute",
    "Rcaron",
    "Rcommaaccent",
    "Rho",
    "S",
    "Sacute",
    "Scaron",
    "Scedilla",
    "Scircumflex",
    "Scommaaccent",
    "Sigma",
    "T",
    "Tau",
    "Tbar",
    "Tcaron",
    "Tcommaaccent",
    "Theta",
    "Thorn",
    "U",
    "Uacute",
    "Ubreve",
    "Ucircumflex",
    "Udieresis",
    "Ugrave",
    "Uhorn",
    "Uhungarumlaut",
    "Umacron",
    "Uogonek",
    "Upsilon",
    "Upsilon1",
    "Upsilondieresis",
    "Upsilontonos",
    "Uring",
    "Utilde",
    "V",
    "W",
    "Wacute",
    "Wcircumflex",
    "Wdieresis",
    "Wgrave",
    "X",
    "Xi",
    "Y",
    "Yacute",
    "Ycircumflex",
    "Ydieresis",
    "Ygrave",
    "Z",
    "Zacute",
    "Zcaron",
    "Zdotaccent",
    "Zeta",
    "a",
    "aacute",
    "abreve",
    "acircumflex",
    "acute",
    "acutecomb",
    "adieresis",
    "ae",
    "aeacute",
    "afii00208",
    "afii10017",
    "afii10018",
    "afii10019",
    "afii10020",
    "afii10021",
    "afii10022",
    "afii10023",
    "afii10024",
    "afii10025",
    "afii10026",
    "afii10027",
    "afii10028",
    "afii10029",
    "afii10030",
    "afii10031",
    "afii10032",
    "afii10033",
    "afii10034",
    "afii10035",
    "afii10036",
    "afii10037",
    "afii10038",
    "afii10039",
    "afii10040",
    "afii10041",
    "afii10042",
    "afii10043",
    "afii10044",
    "afii10045",
    "afii10046",
    "afii10047",
    "afii10048",
    "afii10049",
    "afii10050",
    "afii10051",
    "afii10052",
    "afii10053",
    "afii10054",
    "afii10055",
    "afii10056",
    "afii10057",
    "afii10058",
    "afii10059",
    "afii10060",
    "afii10061",
    "afii10062",
    "afii10063",
    "afii10064",
    "afii10065",
    "afii10066",
    "afii10067",
    "afii10068",
    "afii10069",
    "afii10070",
    "afii10071",
    "afii10072",
    "afii10073",
    "afii10074",
    "afii10075",
    "afii10076",
    "afii10077",
    "afii10078",
    "afii10079",
    "afii10080",
    "afii10081",
    "afii10082",
    "afii10083",
    "afii10084",
    "afii10085",
    "afii10086",
    "afii10087",
    "afii10088",
    "afii10089",
    "afii10090",
    "afii10091",
    "afii10092",
    "afii10093",
    "afii10094",
    "afii10095",
    "afii10096",
    "afii10097",
    "afii10098",
    "afii10099",
    "afii10100",
    "afii10101",
    "afii10102",
    "afii10103",
    "afii10104",
    "afii10105",
    "afii10106",
    "afii10107",
    "afii10108",
    "afii10109",
    "afii10110",
    "afii10145",
    "afii10146",
    "afii10147",
    "afii10148",
    "afii10192",
    "afii10193",
    "afii10194",
    "afii10195",
    "afii10196",
    "afii10831",
    "afii10832",
    "afii57381",
    "afii57388",
    "afii57392",
    "afii57393",
    "afii57394",
    "afii57395",
    "afii57396",
    "afii57397",
    "afii57398",
    "afii57399",
    "afii57400",
    "afii57401",
    "afii57403",
    "afii57407",
    "afii57409",
    "afii57410",
    "afii57411",
    "afii57412",
    "afii57413",
    "afii57414",
    "afii57415",
    "afii57416",
    "afii57417",
    "afii57418",
    "afii57419",
    "afii57420",
    "afii57421",
    "afii57422",
    "afii57423",
    "afii57424",
    "afii57425",
    "afii57426",
    "afii57427",
    "afii57428",
    "afii57429",
    "afii57430",
    "afii57431",
    "afii57432",
    "afii57433",
    "afii57434",
    "afii57440",
    "afii57441",
    "afii57442",
    "afii57443",
    "afii57444",
    "afii57445",
    "afii57446",
    "afii57448",
    "afii57449",
    "afii57450",
    "afii57451",
    "afii57452",
    "afii57453",
    "afii57454",
    "afii57455",
    "afii57456",
    "afii57457",
    "afii57458",
    "afii57470",
    "afii57505",
    "afii57506",
    "afii57507",
    "afii57508",
    "afii57509",
    "afii57511",
    "afii57512",
    "afii57513",
    "afii57514",
    "afii57519",
    "afii57534",
    "afii57636",
    "afii57645",
    "afii57658",
    "afii57664",
    "afii57665",
    "afii57666",
    "afii57667",
    "afii57668",
    "afii57669",
    "afii57670",
    "afii57671",
    "afii57672",
    "afii57673",
    "afii57674",
    "afii57675",
    "afii57676",
    "afii57677",
    "afii57678",
    "afii57679",
    "afii57680",
    "afii57681",
    "afii57682",
    "afii57683",
    "afii57684",
    "afii57685",
    "afii57686",
    "afii57687",
    "afii57688",
    "afii57689",
    "afii57690",
    "afii57694",
    "afii57695",
    "afii57700",
    "afii57705",
    "afii57716",
    "afii57717",
    "afii57718",
    "afii57723",
    "afii57793",
    "afii57794",
    "afii57795",
    "afii57796",
    "afii57797",
    "afii57798",
    "afii57799",
    "afii57800",
    "afii57801",
    "afii57802",
    "afii57803",
    "afii57804",
    "afii57806",
    "afii57807",
    "afii57839",
    "afii57841",
    "afii57842",
    "afii57929",
    "afii61248",
    "afii61289",
    "afii61352",
    "afii61573",
    "afii61574",
    "afii61575",
    "afii61664",
    "afii63167",
    "afii64937",
    "agrave",
    "alpha",
    "alphatonos",
    "amacron",
    "ampersand",
    "angle",
    "angleleft",
    "angleright",
    "anoteleia",
    "aogonek",
    "approxequal",
    "aring",
    "aringacute",
    "arrowboth",
    "arrowdblboth",
    "arrowdbldown",
    "arrowdblleft",
    "arrowdblright",
    "arrowdblup",
    "arrowdown",
    "arrowleft",
    "arrowright",
    "arrowup",
    "arrowupdn",
    "arrowupdnbse",
    "asciicircum",
    "asciitilde",
    "asterisk",
    "asteriskmath",
    "at",
    "atilde",
    "b",
    "backslash",
    "bar",
    "beta",
    "block",
    "braceleft",
    "braceright",
    "bracketleft",
    "bracketright",
    "breve",
    "brokenbar",
    "bullet",
    "c",
    "cacute",
    "caron",
    "carriagereturn",
    "ccaron",
    "ccedilla",
    "ccircumflex",
    "cdotaccent",
    "cedilla",
    "cent",
    "chi",
    "circle",
    "circumflex",
    "club",
    "colon",
    "colonmonetary",
    "comma",
    "commaaccent",
    "congruent",
    "copyright",
    "currency",
    "d",
    "dagger",
    "daggerdbl",
    "dcaron",
    "dcroat",
    "degree",
    "delta",
    "diamond",
    "dieresis",
    "dieresistonos",
    "divide",
    "dkshade",
    "dnblock",
    "dollar",
    "dong",
    "dotaccent",
    "dotbelowcomb",
    "dotlessi",
    "dotmath",
    "e",
    "eacute",
    "ebreve",
    "ecaron",
    "ecircumflex",
    "edieresis",
    "edotaccent",
    "egrave",
    "eight",
    "element",
    "ellipsis",
    "emacron",
    "emdash",
    "emptyset",
    "endash",
    "eng",
    "eogonek",
    "epsilon",
    "epsilontonos",
    "equal",
    "equivalence",
    "estimated",
    "eta",
    "etatonos",
    "eth",
    "exclam",
    "exclamdbl",
    "exclamdown",
    "existential",
    "f",
    "female",
    "ff",
    "ffi",
    "ffl",
    "fi",
    "figuredash",
    "filledbox",
    "filledrect",
    "five",
    "fiveeighths",
    "fl",
    "florin",
    "four",
    "fraction",
    "franc",
    "g",
    "gamma",
    "gbreve",
    "gcircumflex",
    "gcommaaccent",
    "gdotaccent",
    "germandbls",
    "gradient",
    "grave",
    "gravecomb",
    "greater",
    "greaterequal",
    "guillemotleft",
    "guillemotright",
    "guilsinglleft",
    "guilsinglright",
    "h",
    "hbar",
    "hcircumflex",
    "heart",
    "hookabovecomb",
    "house",
    "hungarumlaut",
    "hyphen",
    "i",
    "iacute",
    "ibreve",
    "icircumflex",
    "idieresis",
    "igrave",
    "ij",
    "imacron",
    "infinity",
    "integral",
    "integralbt",
    "integralex",
    "integraltp",
    "intersection",
    "invbullet",
    "invcircle",
    "invsmileface",
    "iogonek",
    "iota",
    "iotadieresis",
    "iotadieresistonos",
    "iotatonos",
    "itilde",
    "j",
    "jcircumflex",
    "k",
    "kappa",
    "kcommaaccent",
    "kgreenlandic",
    "l",
    "lacute",
    "lambda",
    "lcaron",
    "lcommaaccent",
    "ldot",
    "less",
    "lessequal",
    "lfblock",
    "lira",
    "logicaland",
    "logicalnot",
    "logicalor",
    "longs",
    "lozenge",
    "lslash",
    "m",
    "macron",
    "male",
    "middot",
    "minus",
    "minute",
    "mu",
    "multiply",
    "musicalnote",
    "musicalnotedbl",
    "n",
    "nacute",
    "napostrophe",
    "nbspace",
    "ncaron",
    "ncommaaccent",
    "nine",
    "nonbreakingspace",
    "notelement",
    "notequal",
    "notsubset",
    "ntilde",
    "nu",
    "numbersign",
    "o",
    "oacute",
    "obreve",
    "ocircumflex",
    "odieresis",
    "oe",
    "ogonek",
    "ograve",
    "ohorn",
    "ohungarumlaut",
    "omacron",
    "omega",
    "omega1",
    "omegatonos",
    "omicron",
    "omicrontonos",
    "one",
    "onedotenleader",
    "oneeighth",
    "onehalf",
    "onequarter",
    "onesuperior",
    "onethird",
    "openbullet",
    "ordfeminine",
    "ordmasculine",
    "orthogonal",
    "oslash",
    "oslashacute",
    "otilde",
    "overline",
    "p",
    "paragraph",
    "parenleft",
    "parenright",
    "partialdiff",
    "percent",
    "period",
    "periodcentered",
    "perpendicular",
    "perthousand",
    "peseta",
    "phi",
    "phi1",
    "pi",
    "plus",
    "plusminus",
    "prescription",
    "product",
    "propersubset",
    "propersuperset",
    "proportional",
    "psi",
    "q",
    "question",
    "questiondown",
    "quotedbl",
    "quotedblbase",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quotereversed",
    "quoteright",
    "quotesinglbase",
    "quotesingle",
    "r",
    "racute",
    "radical",
    "rcaron",
    "rcommaaccent",
    "reflexsubset",
    "reflexsuperset",
    "registered",
    "revlogicalnot",
    "rho",
    "ring",
    "rtblock",
    "s",
    "sacute",
    "scaron",
    "scedilla",
    "scircumflex",
    "scommaaccent",
    "second",
    "section",
    "semicolon",
    "seven",
    "seveneighths",
    "sfthyphen",
    "shade",
    "sigma",
    "sigma1",
    "similar",
    "six",
    "slash",
    "smileface",
    "space",
    "spade",
    "sterling",
    "suchthat",
    "summation",
    "sun",
    "t",
    "tau",
    "tbar",
    "tcaron",
    "tcommaaccent",
    "therefore",
    "theta",
    "theta1",
    "thorn",
    "three",
    "threeeighths",
    "threequarters",
    "threequartersemdash",
    "threesuperior",
    "tilde",
    "tildecomb",
    "tonos",
    "trademark",
    "triagdn",
    "triaglf",
    "triagrt",
    "triagup",
    "two",
    "twodotenleader",
    "twosuperior",
    "twothirds",
    "u",
    "uacute",
    "ubreve",
    "ucircumflex",
    "udieresis",
    "ugrave",
    "uhorn",
    "uhungarumlaut",
    "umacron",
    "underscore",
    "underscoredbl",
    "union",
    "universal",
    "uogonek",
    "upblock",
    "upsilon",
    "upsilondieresis",
    "upsilondieresistonos",
    "upsilontonos",
    "uring",
    "utilde",
    "v",
    "w",
    "wacute",
    "wcircumflex",
    "wdieresis",
    "wgrave",
    "x",
    "xi",
    "y",
    "yacute",
    "ycircumflex",
    "ydieresis",
    "yen",
    "ygrave",
    "z",
    "zacute",
    "zcaron",
    "zdotaccent",
    "zero",
    "zeta",
};
static_assert(std::is_sorted(KNOWN_GLYPH_NAMES.begin(), KNOWN_GLYPH_NAMES.end()));

bool known(std::string_view name) {
    return std::binary_search(KNOWN_GLYPH_NAMES.begin(), KNOWN_GLYPH_NAMES.end(), name);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool all_hex(std::string_view s) { return std::all_of(s.begin(), s.end(), is_hex); }

std::optional<std::string_view> winansi_name(std::int64_t code) {
    if (code < 128 || code > 159) return std::nullopt;
    return pdf_compliance::check::t1_winansi_glyph_name(static_cast<std::uint8_t>(code));
}

// The code the list gives the next name: the names after the last integer
// counted onto it (onto 0 when there is none).
std::int64_t implied_next_code(const Array& list) {
    std::int64_t names = 0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->is_integer()) return *it->as_i64() + names;
        if (it->is_name()) ++names;
    }
    return names;
}

}  // namespace

std::optional<std::string> get_name_val(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value == nullptr || !value->is_name()) return std::nullopt;
    const std::string_view bytes = *value->as_name();
    if (!folivane_support::text::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

bool is_symbolic(const Document& document, const Dictionary& font) {
    const Object* value = font.find("FontDescriptor");
    if (value == nullptr) return false;
    if (value->is_reference()) {
        const Object* target = pdfa_fonts::stored_object(document, *value->as_reference());
        if (target == nullptr) return false;
        auto end = document.dereference(*target);
        if (!end) return false;
        value = end->second;
    }
    if (value == nullptr || !value->is_dict()) return false;
    const Object* flags = (*value->as_dict())->find("Flags");
    if (flags == nullptr || !flags->is_integer()) return false;
    const std::int64_t bits = *flags->as_i64();
    if ((bits & 0x24) == 0) return false;
    return (bits & 0x20) == 0;
}

std::optional<pdfa_rules::StepBytes> read_font_data(const Document& document, ObjectId descriptor) {
    const Object* object = pdfa_fonts::stored_object(document, descriptor);
    if (object == nullptr || !object->is_dict()) return std::nullopt;
    const Dictionary& dict = **object->as_dict();
    for (const std::string_view key : {"FontFile2", "FontFile", "FontFile3"}) {
        const Object* value = dict.find(key);
        if (value == nullptr) continue;
        if (!value->is_reference()) return std::nullopt;
        const Object* target = pdfa_fonts::stored_object(document, *value->as_reference());
        if (target == nullptr || !target->is_stream()) return std::nullopt;
        auto bytes = pdfa_rules::decode_for_step(document, **target->as_stream());
        if (bytes.bytes.empty()) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

namespace {

// The /Differences elements without the names of codes 128 to 159 that
// differ from WinAnsiEncoding's name for their code, unless `stays` keeps
// them; every other code keeps its name.
Array without_other_128_159_names(const Array& elements, const std::function<bool(const Object&)>& stays) {
    Array out;
    std::int64_t code = -1;
    bool pending = false;
    for (const Object& element : elements) {
        if (element.is_integer()) {
            code = *element.as_i64();
            pending = true;
            if (code < 128 || code > 159) {
                out.push_back(element);
                pending = false;
            }
            continue;
        }
        if (!element.is_name()) {
            out.push_back(element);
            continue;
        }
        if (pending && code >= 128 && code <= 159) {
            const auto wanted = winansi_name(code);
            if (wanted && folivane_support::text::lossy_utf8(*element.as_name()) != *wanted &&
                !(stays && stays(element))) {
                ++code;
                continue;
            }
        }
        const bool after_integer = !out.empty() && out.back().is_integer();
        const bool continues = !out.empty() && out.back().is_name() && implied_next_code(out) == code;
        if (!after_integer && !continues) out.emplace_back(code);
        out.push_back(element);
        ++code;
    }
    return out;
}

}  // namespace

void fix_differences_128_159(Dictionary& encoding) {
    const Object* value = encoding.find("Differences");
    if (value == nullptr || !value->is_array()) return;
    encoding.set("Differences", Object(without_other_128_159_names(**value->as_array(), {})));
}

namespace {

// The names the step keeps without asking the program: ".notdef", the "uni"
// and "u" forms, the known list, and a name of that list followed by digits.
bool listed(std::string_view name) {
    if (name == ".notdef") return true;
    if (name.size() >= 7 && name.starts_with("uni") && (name.size() - 3) % 4 == 0 && all_hex(name.substr(3)))
        return true;
    if (name.size() >= 5 && name.size() <= 7 && name.front() == 'u' && all_hex(name.substr(1))) return true;
    if (known(name)) return true;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end == name.size() || end < 2) return false;
    return known(name.substr(0, end));
}

// A name stays when the validator knows it and it is listed or the program
// draws it. A known name beyond the list that the program cannot draw still
// becomes /space: it would draw the missing glyph.
bool kept(const Object& element, const GlyphDrawn& drawn) {
    const std::string name = folivane_support::text::lossy_utf8(*element.as_name());
    if (!is_agl_name(name)) return false;
    return listed(name) || (drawn && drawn(name));
}

}  // namespace

bool is_agl_name(std::string_view name) { return pdf_compliance::check::is_valid_agl_glyph_name(name); }

bool has_unknown_glyph_name(std::span<const Object> elements, const GlyphDrawn& drawn) {
    return std::any_of(elements.begin(), elements.end(),
                       [&](const Object& element) { return element.is_name() && !kept(element, drawn); });
}

bool sanitize_differences(std::span<Object> elements, const GlyphDrawn& drawn) {
    bool changed = false;
    for (Object& element : elements) {
        if (element.is_name() && !kept(element, drawn)) {
            element = Object("space");
            changed = true;
        }
    }
    return changed;
}

std::span<const std::string_view> known_glyph_names() { return KNOWN_GLYPH_NAMES; }

// ---- the two steps -------------------------------------------------------

namespace {

using objects::stored_dict;
using objects::stored_dict_mut;

// The font's program as a face, when its descriptor is a reference and the
// program decodes and opens.
std::optional<pdfa_fonts::ProgramFace> font_face(const Document& document, const Dictionary& font) {
    const Object* descriptor = font.find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return std::nullopt;
    const auto data = read_font_data(document, *descriptor->as_reference());
    if (!data || !data->decoded) return std::nullopt;
    return pdfa_fonts::open_program_face(data->bytes);
}

// Whether the program draws a glyph for the name the way a reader finds one
// for a non-symbolic TrueType font: its character through (3,1), else the
// Mac Roman code of that character through (1,0), else the name in post.
bool program_shows(const pdfa_fonts::ProgramFace& face, std::string_view name) {
    const auto c = pdfa_fonts::glyph_name_to_unicode(name);
    if (c && pdfa_fonts::has_cmap_31(face)) {
        if (pdfa_fonts::lookup_unicode_cmap_31(face, *c) != 0) return true;
    } else if (c) {
        for (unsigned m = 0; m < 256; ++m)
            if (pdf_compliance::check::macroman_code_to_char(std::uint8_t(m)) == *c) {
                const auto glyph = pdfa_fonts::lookup_mac_cmap(face, m);
                if (glyph && *glyph != 0) return true;
            }
    }
    return face.face.glyph_for_name(std::string(name)) != 0;
}

// The codes whose StandardEncoding name differs from their WinAnsiEncoding
// one and that a rebase would therefore move to another glyph, with their
// StandardEncoding names; only those the program shows when it is known
// (`face`), every one otherwise (no program, or an encoding dictionary
// other fonts may share).
std::map<std::uint32_t, std::string> standard_names_to_keep(const pdfa_fonts::ProgramFace* face) {
    std::map<std::uint32_t, std::string> keep;
    for (unsigned code = 0; code < 256; ++code) {
        const auto standard = pdf_compliance::check::t1_standard_encoding_name(std::uint8_t(code));
        if (!standard || pdf_compliance::check::t1_winansi_glyph_name(std::uint8_t(code)) == standard) continue;
        if (face != nullptr && !program_shows(*face, *standard)) continue;
        keep.emplace(code, std::string(*standard));
    }
    return keep;
}

// Appends code → name pairs to a /Differences array in code order: a code
// before each run of consecutive codes, then the run's names.
void append_difference_runs(Array& out, const std::map<std::uint32_t, std::string>& names) {
    std::int64_t next = -1;
    for (const auto& [code, name] : names) {
        if (std::int64_t{code} != next) out.emplace_back(std::int64_t{code});
        out.push_back(Object::name(name));
        next = std::int64_t{code} + 1;
    }
}

// Appends to the encoding dictionary's /Differences the kept names of the
// codes it does not name yet (so no earlier entry is overridden). A
// /Differences given by reference is copied into the dictionary first: the
// array may serve other encodings.
void keep_standard_names(const Document& document, Dictionary& encoding, std::map<std::uint32_t, std::string> keep) {
    std::map<std::uint32_t, std::string> named;
    pdfa_fonts::parse_differences(document, encoding, named);
    std::erase_if(keep, [&](const auto& entry) { return named.contains(entry.first); });
    if (keep.empty()) return;
    Array out;
    if (const Object* value = encoding.find("Differences")) {
        const Object* target = value;
        if (const ObjectId* ref = value->if_reference()) target = pdfa_fonts::stored_object(document, *ref);
        if (target != nullptr && target->is_array()) out = **target->as_array();
    }
    append_difference_runs(out, keep);
    encoding.set("Differences", Object(std::move(out)));
}

// A /Differences array as it lives: direct, or through a reference.
const Array* differences_array(const Document& document, const Dictionary& encoding) {
    const Object* value = encoding.find("Differences");
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) value = pdfa_fonts::stored_object(document, *ref);
    return value != nullptr && value->is_array() ? *value->as_array() : nullptr;
}

// Whether a name at a code from 128 to 159 is not the one WinAnsiEncoding
// gives that code (codes it leaves undefined take any name).
bool other_than_winansi(std::uint32_t code, std::string_view name) {
    const auto wanted = winansi_name(code);
    return wanted && name != *wanted;
}

}  // namespace

std::optional<RebasedFrom> truetype_rebase_reading(const Dictionary& encoding, bool symbolic) {
    const Object* base = encoding.find("BaseEncoding");
    if (base == nullptr) return symbolic ? std::nullopt : std::optional(RebasedFrom::WinAnsi);
    if (get_name_val(encoding, "BaseEncoding") == "StandardEncoding") return RebasedFrom::Standard;
    return std::nullopt;
}

Dictionary winansi_rebased(const Document& document, const Dictionary* font, const Dictionary& encoding,
                           RebasedFrom from) {
    Dictionary own = encoding;
    if (const Array* differences = differences_array(document, encoding)) own.set("Differences", Object(*differences));
    if (from == RebasedFrom::Standard) {
        const auto face = font != nullptr ? font_face(document, *font) : std::nullopt;
        keep_standard_names(document, own, standard_names_to_keep(face ? &*face : nullptr));
    }
    own.set("BaseEncoding", Object::name("WinAnsiEncoding"));
    return own;
}

bool settle_codes_128_159(const Document& document, const Dictionary& font, Dictionary& encoding, bool macroman_base) {
    const Array* elements = differences_array(document, encoding);
    if (elements == nullptr) return false;
    const auto others_in = [](const std::map<std::uint32_t, std::string>& names) {
        return std::ranges::any_of(names, [](const auto& entry) {
            return entry.first >= 128 && entry.first <= 159 && other_than_winansi(entry.first, entry.second);
        });
    };
    std::map<std::uint32_t, std::string> names;
    pdfa_fonts::parse_differences(document, encoding, names);
    // Most fonts have none there: their programs are not opened.
    if (!others_in(names)) return false;
    const auto face = font_face(document, font);
    const GlyphDrawn drawn = [&](std::string_view name) { return face && program_shows(*face, name); };
    // A name kept at another code is kept here too; the rest leave the code
    // to WinAnsiEncoding's glyph, as PDF/A asks.
    Array settled = without_other_128_159_names(*elements, [&](const Object& name) { return kept(name, drawn); });
    const auto names_in = [](const Array& array) { return std::ranges::count_if(array, &Object::is_name); };
    bool changed = names_in(settled) != names_in(*elements);
    if (changed) {
        encoding.set("Differences", Object(std::move(settled)));
        names.clear();
        pdfa_fonts::parse_differences(document, encoding, names);
    }
    const bool others = others_in(names);
    // Over WinAnsiEncoding those names cannot stay at PDF/A-2 and later:
    // MacRomanEncoding takes any glyph-list name, and naming each upper code
    // that the Differences leave to the base its WinAnsiEncoding glyph keeps
    // every code on the glyph it drew. That needs the program's (3,1)
    // subtable, through which readers find a named glyph: without it the
    // Differences go and the bare base would draw Mac Roman glyphs.
    if (others && macroman_base && face && pdfa_fonts::has_cmap_31(*face)) {
        for (unsigned code = 128; code < 256; ++code) {
            if (names.contains(code)) continue;
            const auto winansi = pdf_compliance::check::t1_winansi_glyph_name(std::uint8_t(code));
            names.emplace(code, std::string(winansi.value_or(".notdef")));
        }
        Array runs;
        append_difference_runs(runs, names);
        encoding.set("Differences", Object(std::move(runs)));
        encoding.set("BaseEncoding", Object::name("MacRomanEncoding"));
        changed = true;
    }
    return changed;
}

Object winansi_keeping_standard_glyphs(const Document& document, const Dictionary& font) {
    const auto face = font_face(document, font);
    auto keep = standard_names_to_keep(face ? &*face : nullptr);
    if (keep.empty()) return Object::name("WinAnsiEncoding");
    Dictionary rebased;
    rebased.set("Type", Object::name("Encoding"));
    rebased.set("BaseEncoding", Object::name("WinAnsiEncoding"));
    keep_standard_names(document, rebased, std::move(keep));
    return Object(std::move(rebased));
}

std::uint64_t fold_type3_base_encodings(Document& document) {
    std::uint64_t fixed = 0;
    for (const ObjectId id : objects::snapshot(document)) {
        const Dictionary* font = stored_dict(document, id);
        if (font == nullptr || get_name_val(*font, "Subtype") != "Type3") continue;
        const Dictionary* encoding = objects::dict_at(document, font->find("Encoding"));
        if (encoding == nullptr || !encoding->has("BaseEncoding")) continue;
        const auto base = get_name_val(*encoding, "BaseEncoding");
        const auto table = base ? pdf_standard_fonts::encoding_from_name(*base) : std::nullopt;
        std::map<std::uint32_t, std::string> names;
        pdfa_fonts::parse_differences(document, *encoding, names);
        // The codes the base gave a glyph procedure now name it themselves.
        if (const Dictionary* procs = objects::dict_at(document, font->find("CharProcs")); procs && table)
            for (unsigned code = 1; code < 256; ++code) {
                if (names.contains(code)) continue;
                const auto name = pdf_standard_fonts::map_code(*table, static_cast<std::uint8_t>(code));
                if (name && *name != ".notdef" && procs->has(*name)) names.emplace(code, std::string(*name));
            }
        Dictionary own = *encoding;
        own.remove("BaseEncoding");
        Array differences;
        append_difference_runs(differences, names);
        own.set("Differences", Object(std::move(differences)));
        // A copy of its own: an encoding object may serve other fonts.
        stored_dict_mut(document, id)->set("Encoding", Object(std::move(own)));
        ++fixed;
    }
    return fixed;
}

std::uint64_t name_part1_space_and_hyphen(Document& document) {
    struct Named {
        std::string_view base;
        std::uint32_t code;
        std::string_view validator_name;  // what PDFBox Preflight looks the code up by
        std::string_view table_name;      // the base encoding's own name for it
    };
    constexpr std::array<Named, 3> NAMED = {{
        {"WinAnsiEncoding", 0xA0, "nbspace", "space"},
        {"WinAnsiEncoding", 0xAD, "sfthyphen", "hyphen"},
        {"MacRomanEncoding", 0xCA, "nbspace", "space"},
    }};
    std::uint64_t fixed = 0;
    for (const ObjectId id : objects::snapshot(document)) {
        const Dictionary* font = stored_dict(document, id);
        if (font == nullptr) continue;
        const auto subtype = get_name_val(*font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1") continue;
        // The base as the validators read it: the encoding's name, or an
        // encoding dictionary's /BaseEncoding (without one the codes are
        // StandardEncoding's or the program's, which these names are not).
        const Object* encoding = font->find("Encoding");
        if (encoding == nullptr) continue;
        const Dictionary* dict = objects::dict_at(document, encoding);
        const auto base = dict != nullptr ? get_name_val(*dict, "BaseEncoding") : get_name_val(*font, "Encoding");
        if (!base || (*base != "WinAnsiEncoding" && *base != "MacRomanEncoding")) continue;
        const Object* descriptor = font->find("FontDescriptor");
        if (descriptor == nullptr || !descriptor->is_reference()) continue;
        const Dictionary* descriptor_dict = stored_dict(document, *descriptor->as_reference());
        if (descriptor_dict == nullptr || descriptor_dict->has("FontFile2")) continue;
        const auto data = read_font_data(document, *descriptor->as_reference());
        if (!data || !data->decoded) continue;
        const auto glyphs =
            pdfa_fonts::parse_subset_font_program_glyphs(data->bytes, descriptor_dict->has("FontFile3"));
        if (!glyphs) continue;
        std::map<std::uint32_t, std::string> named;
        if (dict != nullptr) pdfa_fonts::parse_differences(document, *dict, named);
        const auto bound = [&](std::string_view key, std::int64_t fallback) {
            const Object* value = font->find(key);
            return value != nullptr && value->is_integer() ? *value->as_i64() : fallback;
        };
        const std::int64_t first = bound("FirstChar", 0), last = bound("LastChar", 255);
        std::map<std::uint32_t, std::string> keep;
        for (const Named& n : NAMED) {
            if (n.base != *base || named.contains(n.code) || std::int64_t{n.code} < first ||
                std::int64_t{n.code} > last)
                continue;
            if (glyphs->contains(n.validator_name) || !glyphs->contains(n.table_name)) continue;
            keep.emplace(n.code, std::string(n.table_name));
        }
        if (keep.empty()) continue;
        Dictionary own;
        if (dict != nullptr) {
            own = *dict;
        } else {
            own.set("Type", Object::name("Encoding"));
            own.set("BaseEncoding", Object::name(*base));
        }
        keep_standard_names(document, own, std::move(keep));
        // A copy of its own: an encoding object may serve fonts whose
        // programs hold other names.
        stored_dict_mut(document, id)->set("Encoding", Object(std::move(own)));
        ++fixed;
    }
    return fixed;
}

std::uint64_t fix_simple_font_encodings(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t fixed = 0;
    // PDF/A-1 validators refuse a base encoding in a Type 3 font, whose
    // /Differences are to give the whole encoding.
    if (context.part() == 1) fixed += fold_type3_base_encodings(document);
    // PDFBox Preflight, the reference PDF/A-1 validator, looks WinAnsiEncoding's
    // 0xA0 and 0xAD (MacRomanEncoding's 0xCA) up as "nbspace" and
    // "sfthyphen", names few programs hold (the built-in ones have uni00A0
    // and uni00AD), and counts such a code as a glyph the program lacks.
    // Naming the encoding's own glyph keeps what every reader draws there
    // and reads it as the same text.
    if (context.part() == 1) fixed += name_part1_space_and_hyphen(document);
    // From PDF/A-2 on, a text font's names at codes 128 to 159 that
    // WinAnsiEncoding names otherwise stay on a MacRomanEncoding base; at
    // PDF/A-1 the Differences move into the program's cmap.
    const bool macroman_base = context.part() >= 2;
    for (const ObjectId id : objects::snapshot(document)) {
        const Dictionary* font = stored_dict(document, id);
        // Type 1 programs bring their own encoding, which PDF/A leaves to
        // them: only TrueType fonts are rebased.
        if (font == nullptr || get_name_val(*font, "Subtype") != "TrueType") continue;
        const auto base_font = get_name_val(*font, "BaseFont");
        const bool subset = base_font && base_font->size() >= 8 && (*base_font)[6] == '+';
        const bool symbolic = is_symbolic(document, *font);
        const Object* encoding = font->find("Encoding");
        const ObjectId* ref = encoding != nullptr ? encoding->if_reference() : nullptr;
        const Dictionary* dict = encoding == nullptr ? nullptr
                                 : ref != nullptr    ? stored_dict(document, *ref)
                                                     : encoding->if_dict();
        if (encoding == nullptr) {
            if (symbolic) continue;
            stored_dict_mut(document, id)->set("Encoding", Object::name("WinAnsiEncoding"));
        } else if (encoding->is_name()) {
            if (get_name_val(*font, "Encoding") != "StandardEncoding" || (symbolic && subset)) continue;
            stored_dict_mut(document, id)->set("Encoding", winansi_keeping_standard_glyphs(document, *font));
        } else if (dict != nullptr) {
            // A shared dictionary is rebased where it lives, keeping every
            // StandardEncoding name that differs (the fonts' programs may
            // differ); a font's own keeps those its program shows.
            Dictionary own;
            if (const auto from = truetype_rebase_reading(*dict, symbolic)) {
                own = winansi_rebased(document, ref != nullptr ? nullptr : font, *dict, *from);
                (void)settle_codes_128_159(document, *font, own, macroman_base);
            } else {
                // A symbolic font the font steps read as text (its flags
                // wrong) was rebased there, its codes 128 to 159 left here.
                own = *dict;
                const bool text = !symbolic || pdfa_fonts::truetype_is_misflagged_text_font(document, *font);
                if (!text || get_name_val(own, "BaseEncoding") != "WinAnsiEncoding" ||
                    !settle_codes_128_159(document, *font, own, macroman_base))
                    continue;
            }
            if (ref != nullptr)
                *stored_dict_mut(document, *ref) = std::move(own);
            else
                stored_dict_mut(document, id)->set("Encoding", Object(std::move(own)));
        } else {
            continue;
        }
        ++fixed;
    }
    return fixed;
}

std::uint64_t fix_truetype_differences(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t fixed = 0;
    for (const ObjectId id : objects::snapshot(document)) {
        const Dictionary* font = stored_dict(document, id);
        if (font == nullptr || get_name_val(*font, "Subtype") != "TrueType" || is_symbolic(document, *font)) continue;
        const Object* encoding = font->find("Encoding");
        if (encoding == nullptr) continue;
        const ObjectId* encoding_ref = encoding->if_reference();
        const Dictionary* dict = encoding_ref ? stored_dict(document, *encoding_ref) : encoding->if_dict();
        if (dict == nullptr) continue;
        const Object* differences = dict->find("Differences");
        if (differences == nullptr) continue;
        const ObjectId* array_ref = differences->if_reference();
        const Object* array = array_ref ? pdfa_fonts::stored_object(document, *array_ref) : differences;
        if (array == nullptr || !array->is_array()) continue;

        // A program that is there but does not decode is left as it is: its
        // cmaps cannot be told, and dropping the names could lose glyphs.
        std::optional<pdfa_fonts::ProgramFace> face;
        const Object* descriptor = font->find("FontDescriptor");
        if (descriptor != nullptr && descriptor->is_reference()) {
            const auto data = read_font_data(document, *descriptor->as_reference());
            if (data && !data->decoded) continue;
            if (data) face = pdfa_fonts::open_program_face(data->bytes);
        }
        if (!face || !pdfa_fonts::has_cmap_31(*face)) {
            if (encoding_ref) {
                stored_dict_mut(document, *encoding_ref)->remove("Differences");
            } else {
                const auto base = get_name_val(*dict, "BaseEncoding");
                stored_dict_mut(document, id)->set("Encoding", Object::name(base.value_or("WinAnsiEncoding")));
            }
            ++fixed;
            continue;
        }
        // Names of the glyph list beyond the known ones stay where the
        // program draws them: /circumflexcmb is U+0302 through (3,1).
        const GlyphDrawn drawn = [&](std::string_view name) { return program_shows(*face, name); };
        if (!has_unknown_glyph_name(**array->as_array(), drawn)) continue;
        Object* target = nullptr;
        if (array_ref) {
            const auto found = document.objects.find(*array_ref);
            target = found == document.objects.end() ? nullptr : &found->second;
        } else {
            Dictionary* holder = encoding_ref ? stored_dict_mut(document, *encoding_ref)
                                              : stored_dict_mut(document, id)->find_mut("Encoding")->if_dict();
            target = holder ? holder->find_mut("Differences") : nullptr;
        }
        if (target == nullptr || !target->is_array()) continue;
        sanitize_differences(*target->if_array(), drawn);
        ++fixed;
    }
    // PDF/A-1 validators accept no encoding dictionary on a non-symbolic
    // TrueType font, only the bare MacRoman or WinAnsi name: the glyphs the
    // Differences chose move into the program's (3,1) subtable instead.
    if (context.part() == 1) fixed += pdfa_fonts::fold_truetype_differences_into_cmap(document);
    return fixed;
}

}  // namespace pdf_manip::pdfa_fixups
