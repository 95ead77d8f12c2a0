// The font sources of the embedding step: the built-in programs, the fixed
// candidate files of the standard names, and the machine's font folders.
//
// Two changes from a plain name-to-path search, both for safety: a BaseFont
// name only ever becomes one file name inside a font folder (no "/", no NUL,
// never "." or ".."), and only regular files count, so a folder that happens
// to be named like a font does not end the search.
#include "pdf_manip/pdfa_fonts/font_sources.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "folivane_support/log.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

namespace fs = std::filesystem;
using pdf_standard_fonts::StandardFont;

// Log target of the one message written here, the line for each standard-name file found on disk.
constexpr std::string_view SOURCES_LOG_TARGET = "pdf_manip::pdfa_fonts";

// The candidate files of the standard names and their common aliases, in
// the order tried. The Linux paths are Debian's packages (fonts-liberation,
// fonts-urw-base35, fonts-noto-core, fonts-dejavu); the others cost one
// failed test each.
constexpr std::array<std::string_view, 6> C0 = {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                "/System/Library/Fonts/Helvetica.ttc",
                                                "/System/Library/Fonts/Supplemental/Arial.ttf"};
constexpr std::array<std::string_view, 5> C1 = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/System/Library/Fonts/Supplemental/Arial Bold.ttf"};
constexpr std::array<std::string_view, 5> C2 = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Italic.otf", "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf", "/System/Library/Fonts/Supplemental/Arial Italic.ttf"};
constexpr std::array<std::string_view, 5> C3 = {"/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSans-BoldItalic.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
                                                "/System/Library/Fonts/Supplemental/Arial Bold Italic.ttf"};
constexpr std::array<std::string_view, 5> C4 = {"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                                                "/System/Library/Fonts/Supplemental/Times New Roman.ttf"};
constexpr std::array<std::string_view, 5> C5 = {"/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                                                "/System/Library/Fonts/Supplemental/Times New Roman Bold.ttf"};
constexpr std::array<std::string_view, 5> C6 = {"/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
                                                "/System/Library/Fonts/Supplemental/Times New Roman Italic.ttf"};
constexpr std::array<std::string_view, 5> C7 = {"/usr/share/fonts/truetype/liberation/LiberationSerif-BoldItalic.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusRoman-BoldItalic.otf",
                                                "/usr/share/fonts/truetype/noto/NotoSerif-BoldItalic.ttf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf",
                                                "/System/Library/Fonts/Supplemental/Times New Roman Bold Italic.ttf"};
// The mono lists hold four paths, not five: there is no Noto entry between the URW and DejaVu
// ones.
constexpr std::array<std::string_view, 4> C8 = {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                                "/System/Library/Fonts/Supplemental/Courier New.ttf"};
constexpr std::array<std::string_view, 4> C9 = {"/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf",
                                                "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf",
                                                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                                "/System/Library/Fonts/Supplemental/Courier New Bold.ttf"};
constexpr std::array<std::string_view, 4> C10 = {"/usr/share/fonts/truetype/liberation/LiberationMono-Italic.ttf",
                                                 "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf",
                                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
                                                 "/System/Library/Fonts/Supplemental/Courier New Italic.ttf"};
constexpr std::array<std::string_view, 4> C11 = {"/usr/share/fonts/truetype/liberation/LiberationMono-BoldItalic.ttf",
                                                 "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-BoldItalic.otf",
                                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf",
                                                 "/System/Library/Fonts/Supplemental/Courier New Bold Italic.ttf"};
constexpr std::array<std::string_view, 4> C12 = {
    "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", "/System/Library/Fonts/Supplemental/Arial Narrow.ttf"};
constexpr std::array<std::string_view, 4> C13 = {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
                                                 "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf",
                                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
                                                 "/System/Library/Fonts/Supplemental/Arial Narrow Bold.ttf"};
constexpr std::array<std::string_view, 4> C14 = {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Italic.ttf",
                                                 "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Oblique.otf",
                                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Oblique.ttf",
                                                 "/System/Library/Fonts/Supplemental/Arial Narrow Italic.ttf"};
constexpr std::array<std::string_view, 4> C15 = {
    "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-BoldItalic.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-BoldOblique.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-BoldOblique.ttf",
    "/System/Library/Fonts/Supplemental/Arial Narrow Bold Italic.ttf"};
constexpr std::array<std::string_view, 4> C16 = {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                                                 "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
                                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                                 "/System/Library/Fonts/Supplemental/Arial Rounded Bold.ttf"};
// Both names that use this list, Impact and ComicSansMS, get a bold sans face, although neither
// name says bold.
constexpr std::array<std::string_view, 2> C17 = {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                                                 "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"};
// Symbol fonts are followed by no text face: letters drawn in place of symbols would be worse than
// going on to the next step of the lookup.
constexpr std::array<std::string_view, 2> C18 = {"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
                                                 "/System/Library/Fonts/Symbol.ttf"};
constexpr std::array<std::string_view, 2> C19 = {"/usr/share/fonts/opentype/urw-base35/D050000L.otf",
                                                 "/System/Library/Fonts/Supplemental/Apple Symbols.ttf"};
// A list of one. If the file is absent, find_system_font searches by file name and then by the
// words of the name: "ZapfChancery-MediumItalic" contains "italic" and no serif or mono word, so
// it ends at the Helvetica-Oblique row.
constexpr std::array<std::string_view, 1> C20 = {"/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"};
// From here on the URW face comes first and the Liberation face of the same weight and slope
// second, the reverse of the lists for the common sans, serif and mono names. The first is near in
// design, the second only in kind. Demi counts as bold, Book and Light as regular.
constexpr std::array<std::string_view, 2> C21 = {"/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"};
constexpr std::array<std::string_view, 2> C22 = {"/usr/share/fonts/opentype/urw-base35/P052-Bold.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf"};
constexpr std::array<std::string_view, 2> C23 = {"/usr/share/fonts/opentype/urw-base35/P052-Italic.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf"};
constexpr std::array<std::string_view, 2> C24 = {"/usr/share/fonts/opentype/urw-base35/P052-BoldItalic.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-BoldItalic.ttf"};
constexpr std::array<std::string_view, 2> C25 = {"/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
constexpr std::array<std::string_view, 2> C26 = {"/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
constexpr std::array<std::string_view, 2> C27 = {"/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"};
constexpr std::array<std::string_view, 2> C28 = {"/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf"};
constexpr std::array<std::string_view, 2> C29 = {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"};
constexpr std::array<std::string_view, 2> C30 = {"/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf"};
constexpr std::array<std::string_view, 2> C31 = {"/usr/share/fonts/opentype/urw-base35/C059-Italic.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf"};
constexpr std::array<std::string_view, 2> C32 = {"/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf",
                                                 "/usr/share/fonts/truetype/liberation/LiberationSerif-BoldItalic.ttf"};

// One row of the lookup table. Both members are views of constant data, so rows and the spans
// taken from them stay valid for the whole run.
struct Candidates {
    // Compared byte for byte, case included, and written without a subset prefix: callers strip
    // "ABCDEF+" first.
    std::string_view name;
    // The paths serve two lookups. standard14_system_path tests them on disk in full,
    // find_font_source uses just the part after the last "/" to ask for a built-in face. Renaming
    // a file in a list therefore changes both results.
    std::span<const std::string_view> paths;
};

// The comma and the hyphen spellings of a style are separate rows, since nothing normalises the
// name before the comparison. A style with no row is no error: "Verdana,BoldItalic" is missing
// here, and the word tests later turn it into Helvetica-BoldOblique. The scan stops at the first
// equal name, so a second row for the same name would have no effect.
constexpr std::array<Candidates, 132> CANDIDATES = {{
    {"Arial", C0},
    {"Tahoma", C0},
    {"ArialMT", C0},
    {"Verdana", C0},
    {"SegoeUI", C0},
    {"Calibri", C0},
    {"Helvetica", C0},
    {"LucidaSans", C0},
    {"TrebuchetMS", C0},
    {"LucidaGrande", C0},
    {"HelveticaNeue", C0},
    {"NimbusSanL-Regu", C0},
    {"LucidaSansUnicode", C0},
    {"NimbusSans-Regular", C0},
    {"HelveticaLTStd-Roman", C0},
    {"Arial,Bold", C1},
    {"Arial-Bold", C1},
    {"ArialBlack", C1},
    {"Tahoma,Bold", C1},
    {"Tahoma-Bold", C1},
    {"Arial-BoldMT", C1},
    {"Verdana,Bold", C1},
    {"Verdana-Bold", C1},
    {"Calibri,Bold", C1},
    {"Calibri-Bold", C1},
    {"SegoeUI,Bold", C1},
    {"SegoeUI-Bold", C1},
    {"Helvetica-Bold", C1},
    {"HelveticaNeue-Bold", C1},
    {"Arial,Italic", C2},
    {"Arial-Italic", C2},
    {"Arial-ItalicMT", C2},
    {"Verdana,Italic", C2},
    {"Verdana-Italic", C2},
    {"Calibri,Italic", C2},
    {"Calibri-Italic", C2},
    {"SegoeUI,Italic", C2},
    {"SegoeUI-Italic", C2},
    {"Helvetica-Oblique", C2},
    {"HelveticaNeue-Italic", C2},
    {"Arial,BoldItalic", C3},
    {"Arial-BoldItalicMT", C3},
    {"Calibri,BoldItalic", C3},
    {"Helvetica-BoldOblique", C3},
    {"HelveticaNeue-BoldItalic", C3},
    {"Georgia", C4},
    {"Cambria", C4},
    {"Garamond", C4},
    {"Palatino", C4},
    {"Times-Roman", C4},
    {"BookAntiqua", C4},
    {"TimesNewRoman", C4},
    {"TimesNewRomanPS", C4},
    {"PalatinoLinotype", C4},
    {"TimesNewRomanPSMT", C4},
    {"NimbusRomNo9L-Regu", C4},
    {"NimbusRoman-Regular", C4},
    {"NimbusRomanNo9L-Regu", C4},
    {"Times-Bold", C5},
    {"Georgia,Bold", C5},
    {"Georgia-Bold", C5},
    {"Cambria,Bold", C5},
    {"Cambria-Bold", C5},
    {"TimesNewRoman,Bold", C5},
    {"TimesNewRoman-Bold", C5},
    {"TimesNewRomanPS-BoldMT", C5},
    {"Times-Italic", C6},
    {"Georgia,Italic", C6},
    {"Georgia-Italic", C6},
    {"Cambria,Italic", C6},
    {"Cambria-Italic", C6},
    {"TimesNewRoman,Italic", C6},
    {"TimesNewRoman-Italic", C6},
    {"TimesNewRomanPS-ItalicMT", C6},
    {"Times-BoldItalic", C7},
    {"Cambria,BoldItalic", C7},
    {"TimesNewRoman,BoldItalic", C7},
    {"TimesNewRomanPS-BoldItalicMT", C7},
    {"Courier", C8},
    {"Consolas", C8},
    {"CourierNew", C8},
    {"CourierNewPS", C8},
    {"LucidaConsole", C8},
    {"CourierNewPSMT", C8},
    {"Courier-Bold", C9},
    {"CourierNew,Bold", C9},
    {"CourierNew-Bold", C9},
    {"CourierNewPS-BoldMT", C9},
    {"Courier-Oblique", C10},
    {"CourierNew,Italic", C10},
    {"CourierNew-Italic", C10},
    {"CourierNewPS-ItalicMT", C10},
    {"Courier-BoldOblique", C11},
    {"CourierNew,BoldItalic", C11},
    {"CourierNewPS-BoldItalicMT", C11},
    {"ArialNarrow", C12},
    {"ArialNarrow,Bold", C13},
    {"ArialNarrow-Bold", C13},
    {"ArialNarrow,Italic", C14},
    {"ArialNarrow-Italic", C14},
    {"ArialNarrow,BoldItalic", C15},
    {"ArialNarrow-BoldItalic", C15},
    {"ArialRoundedMTBold", C16},
    {"Impact", C17},
    {"ComicSansMS", C17},
    {"Symbol", C18},
    {"SymbolMT", C18},
    {"ZapfDingbats", C19},
    {"ZapfChancery-MediumItalic", C20},
    {"Palatino-Roman", C21},
    {"PalatinoLinotype-Roman", C21},
    {"Palatino-Bold", C22},
    {"PalatinoLinotype-Bold", C22},
    {"Palatino-Italic", C23},
    {"PalatinoLinotype-Italic", C23},
    {"Palatino-BoldItalic", C24},
    {"PalatinoLinotype-BoldItalic", C24},
    {"AvantGarde-Book", C25},
    {"AvantGardeITCbyBT-Book", C25},
    {"AvantGarde-Demi", C26},
    {"Bookman-Light", C27},
    {"BookmanOldStyle", C27},
    {"Bookman-Demi", C28},
    {"BookmanOldStyle-Bold", C28},
    {"CenturySchoolbook", C29},
    {"NewCenturySchlbk-Roman", C29},
    {"NewCenturySchlbk-Bold", C30},
    {"CenturySchoolbook-Bold", C30},
    {"NewCenturySchlbk-Italic", C31},
    {"CenturySchoolbook-Italic", C31},
    {"NewCenturySchlbk-BoldItalic", C32},
    {"CenturySchoolbook-BoldItalic", C32},
}};

// Folds A to Z only and leaves other bytes, UTF-8 sequences among them, as they are, whatever the
// locale. walk_folder makes its index keys with this function and find_font_file_named folds the
// names it looks up with it, so both sides have to keep using the same folding.
std::string font_name_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folding never changes the length, so names of different size are told apart before any copy is
// made.
bool file_name_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && font_name_lower(a) == font_name_lower(b);
}

// A substring test, not a whole-word one: "bold" is found in "semibold" too. Callers pass text
// already in lower case.
bool has_word(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The error_code overload makes a missing or unreadable path a plain "no" instead of an exception.
// Symbolic links are followed, so a link to a font file counts as one.
bool is_regular_font_file(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Gives a view into the argument, no copy. "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
// becomes "DejaVuSans.ttf"; a path without "/" comes back whole.
std::string_view path_file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One file name made of a BaseFont name: never a path, never a name the
// system would shorten.
bool plain_file_name(std::string_view stem) {
    // A stem like "../x" would lead out of the folder it is appended to, and a NUL would end the
    // path early in the system call, so that another file than the one named would be tested. An
    // empty stem would probe for bare names such as ".ttf".
    return !stem.empty() && stem != "." && stem != ".." && !has_word(stem, "/") &&
           stem.find('\0') == std::string_view::npos;
}

// Maps the four traits to one of twelve names, each of which is also a row of CANDIDATES, so
// standard14_system_path has a list to try for every result. Mono is tested first and wins over
// serif: a name with both traits becomes a Courier.
std::string standard_font_name(bool mono, bool serif, bool bold, bool italic) {
    if (mono)
        return bold && italic ? "Courier-BoldOblique" : bold ? "Courier-Bold" : italic ? "Courier-Oblique" : "Courier";
    if (serif)
        return bold && italic ? "Times-BoldItalic" : bold ? "Times-Bold" : italic ? "Times-Italic" : "Times-Roman";
    // Neither mono nor serif: sans is the default, so a name without any known word ends as
    // Helvetica.
    return bold && italic ? "Helvetica-BoldOblique"
           : bold         ? "Helvetica-Bold"
           : italic       ? "Helvetica-Oblique"
                          : "Helvetica";
}

// True at the first word found; an empty word list gives false.
bool has_any_word(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return has_word(text, w); });
}

// The sfnt kind of a program by its first four bytes; for a collection, by
// its first face's.
std::optional<FontFileKind> sfnt_kind(std::span<const std::uint8_t> data) {
    // Four bytes at an offset as a view into the data, or nothing when they do not all lie inside
    // it.
    auto tag_at = [&](std::size_t at) -> std::optional<std::string_view> {
        // The offset is compared with the size first, because the subtraction is unsigned and
        // would wrap for an offset past the end. With 14 bytes and offset 12, two remain and the
        // answer is no tag.
        if (at > data.size() || data.size() - at < 4) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(data.data() + at), 4);
    };
    // Pairs the descriptor key with the stream's /Subtype. FontFile2 needs no /Subtype, hence the
    // empty second half.
    auto kind_of = [](std::string_view tag) -> std::optional<FontFileKind> {
        if (tag == "OTTO") return FontFileKind{"FontFile3", "OpenType"};
        // The length 4 is given because the tag starts with a NUL: built from the bare literal,
        // the view would be empty and ordinary TrueType programs would not be recognised.
        if (tag == "true" || tag == std::string_view("\0\1\0\0", 4)) return FontFileKind{"FontFile2", std::nullopt};
        return std::nullopt;
    };
    const auto tag = tag_at(0);
    if (!tag) return std::nullopt;
    if (*tag != "ttcf") return kind_of(*tag);
    // In a collection the header's first twelve bytes are the tag, the version and the face count;
    // the offset of the first face is the big-endian number in bytes 12 to 15, so 16 bytes are
    // needed to read it.
    if (data.size() < 16) return std::nullopt;
    // Each byte is widened before the shift: as an int, a top byte of 0x80 or more shifted by 24
    // would not fit. The bytes 00 00 00 20 give offset 32.
    const std::size_t first = (std::size_t{data[12]} << 24) | (std::size_t{data[13]} << 16) |
                              (std::size_t{data[14]} << 8) | std::size_t{data[15]};
    // The offset comes from the file and may point anywhere; tag_at answers with nothing when it
    // lies outside. A face tag that is "ttcf" again is no known kind either, so a collection
    // cannot nest.
    if (const auto face_tag = tag_at(first)) return kind_of(*face_tag);
    return std::nullopt;
}

// Adds every regular file below the folder to the index, under its lower-case file name and
// whatever its ending; the lookup asks for whole names, so other files do no harm. Entries are
// taken in the order the system lists them, and a subfolder is walked as soon as it is met.
void walk_folder(const std::string& folder, int depth, std::map<std::string, std::string, std::less<>>& index) {
    // The start folder is depth 0, so it and three levels below it are read. The limit also ends
    // the walk when a linked folder leads back to one of its parents, since links are followed.
    if (depth >= 4) return;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that does not exist or may not be read adds nothing and is no failure. Each level
    // has its own error code, so an unreadable subfolder does not stop the walk of its parent.
    if (error) return;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return;
        // The default folders end in "/" and subfolders do not; the test keeps the paths free of a
        // doubled slash.
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path += it->path().filename().string();
        std::error_code kind_error;
        if (fs::is_regular_file(path, kind_error)) {
            // try_emplace keeps the first path of a name. Two files that differ only in folder or
            // in letter case share one key, and the later one is not reachable through the index.
            index.try_emplace(font_name_lower(it->path().filename().string()), path);
        } else if (fs::is_directory(path, kind_error)) {
            walk_folder(path, depth + 1, index);
        }
    }
}

}  // namespace

// ---- sources ------------------------------------------------------------------

std::optional<FontSource> FontSource::standard(std::string_view name) {
    // The name kept is the one the matched font reports, not the text passed in; bytes() looks the
    // font up again by it.
    const auto font = StandardFont::from_base_font(name);
    if (!font) return std::nullopt;
    return FontSource{BuiltinStandard{font->base_font_name()}};
}

std::optional<FontSource> FontSource::builtin_face(std::string_view file_name) {
    // No face under this file name is an ordinary outcome: find_font_source asks for one candidate
    // after another until one is there. The names it passes are views into the constant candidate
    // table.
    const auto data = pdf_substitute_fonts::face(file_name);
    if (!data) return std::nullopt;
    return FontSource{BuiltinFace{file_name, *data}};
}

// Gives the caller its own copy of the program for each kind of source. Built-in data is copied
// from memory; a system file is read from disk on every call, so a caller that needs the bytes
// twice should keep them. Nothing is returned when the standard name is unknown or the file cannot
// be read whole.
std::optional<folivane_objkit::object::Bytes> FontSource::bytes() const {
    using folivane_objkit::object::Bytes;
    if (const auto* standard = std::get_if<BuiltinStandard>(&value)) {
        const auto font = StandardFont::from_base_font(standard->name);
        if (!font) return std::nullopt;
        const auto program = pdf_standard_fonts::cff_program(*font);
        return Bytes(program.begin(), program.end());
    }
    if (const auto* face = std::get_if<BuiltinFace>(&value)) return Bytes(face->data.begin(), face->data.end());
    // Reached when the source is neither built-in kind. std::get throws if the variant holds
    // something else, so a new kind of source needs its own branch above this line, and likewise
    // in font_file_kind and describe_coded.
    const auto& path = std::get<SystemFile>(value).path;
    std::error_code error;
    // The file may have changed since the lookup found it, so its type is tested again; opening a
    // pipe or a device here could block.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const auto size = fs::file_size(path, error);
    // Tested before the buffer is allocated, so an enormous file costs no memory. A file of
    // exactly the limit is still read.
    if (error || size > MAX_SYSTEM_FONT_BYTES) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file passes all the tests and gives an empty program, not a missing one; callers
    // have to cope with zero bytes.
    Bytes out(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A file that shrank after its size was taken gives fewer bytes and is refused, rather than
    // returned with zeros at its end. If it grew, just the first part, of the size measured, is
    // read.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
    return out;
}

// Tells under which descriptor key the program belongs and which /Subtype its stream needs. The
// data is looked at for system files alone; the two built-in kinds have one fixed answer each. The
// caller passes the bytes it got from bytes().
FontFileKind FontSource::font_file_kind(std::span<const std::uint8_t> data) const {
    if (std::holds_alternative<BuiltinStandard>(value)) return {"FontFile3", "Type1C"};
    if (std::holds_alternative<BuiltinFace>(value)) return {"FontFile2", std::nullopt};
    // The program's own first bytes decide where they can: a ".ttc" of
    // CFF-outlined faces is no FontFile2, nor an ".otf" of TrueType ones.
    if (const auto kind = sfnt_kind(data)) return *kind;
    // Reached when the first bytes match no sfnt tag. The name then decides, and what has none of
    // these endings, a ".pfb" for instance, is filed as a Type 1 program under FontFile.
    const std::string_view path = std::get<SystemFile>(value).path;
    if (path.ends_with(".ttf") || path.ends_with(".TTF") || path.ends_with(".ttc")) return {"FontFile2", std::nullopt};
    if (path.ends_with(".otf")) return {"FontFile3", "OpenType"};
    return {"FontFile", std::nullopt};
}

// Takes its text from the coded form, so the plain and the coded description cannot drift apart.
std::string FontSource::describe() const { return describe_coded().text; }

folivane_support::text::CodedText FontSource::describe_coded() const {
    using folivane_support::text::coded;
    using folivane_support::text::param;
    // Both built-in kinds share one code and one wording; the name in the brackets is the standard
    // font's for the first and the face's file name for the second.
    if (const auto* standard = std::get_if<BuiltinStandard>(&value))
        return coded("bundled-font", "<bundled {}>", param("name", standard->name));
    if (const auto* face = std::get_if<BuiltinFace>(&value))
        return coded("bundled-font", "<bundled {}>", param("name", face->file_name));
    const auto& file = std::get<SystemFile>(value);
    // The face number is shown when the source names one. The sources made by the lookup here
    // carry a path alone and take the form below.
    if (file.face)
        return coded("system-font-face", "{} (face {})", param("path", file.path), param("face", *file.face));
    return coded("system-font", "{}", param("path", file.path));
}

// ---- names ----------------------------------------------------------------------

std::span<const std::string_view> standard14_candidates(std::string_view name) {
    // A linear scan for the exact name. An unknown name gives an empty span, so callers can loop
    // over the result without a test.
    for (const Candidates& row : CANDIDATES)
        if (row.name == name) return row.paths;
    return {};
}

// Picks a standard font from the words in a name, without touching the disk, and has an answer for
// every input. "Garamond-BoldItalic" has "bold", "italic" and "garamond", so it becomes
// "Times-BoldItalic"; a name with no known word becomes "Helvetica".
std::string heuristic_standard14_key(std::string_view name) {
    // Symbolic families are settled before the word tests, which know text families only and would
    // turn such a name into Helvetica.
    if (const auto family = classic_symbolic_family(name)) return *family;
    const std::string lower = font_name_lower(name);
    // These word lists are separate from the ones in heuristic_font_match and not equal to them:
    // "demi", "slant" and "code", for example, count there and not here. A change to one list does
    // not reach the other, and the two can pick different styles for the same name.
    const bool bold = has_any_word(lower, {"bold", "black", "heavy"});
    const bool italic = has_any_word(lower, {"italic", "oblique"});
    const bool mono = has_any_word(lower, {"mono", "courier", "consol"});
    // "sansserif" contains "serif", so it is excluded by hand. The family words are joined by
    // "or": a name with "sansserif" and "times" in it still counts as serif.
    bool serif = (has_word(lower, "serif") && !has_word(lower, "sansserif")) ||
                 has_any_word(lower, {"times", "garamond", "georgia", "bookman", "century", "palatino", "cambria",
                                      "minion", "melior", "nimbusroman", "goudy", "schoolbook"});
    // Catches the shortened spelling of "schoolbook" in names that have no other serif word:
    // "Schlbk-Bold" becomes "Times-Bold".
    if (!serif && has_word(lower, "schlbk")) serif = true;
    return standard_font_name(mono, serif, bold, italic);
}

// Searches the disk directly, with no index, and gives the first file whose name matches apart
// from letter case. It reads the same four levels as walk_folder; a depth of 4 or more on entry
// finds nothing.
std::optional<std::string> find_font_recursive_depth(const std::string& folder, std::string_view file_name, int depth) {
    if (depth >= 4) return std::nullopt;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        // Built from the folder as given and the entry's own name, so a hit is written in the same
        // form as the folder the search started from.
        const fs::path path = fs::path(folder) / it->path().filename();
        std::error_code kind_error;
        if (fs::is_regular_file(path, kind_error) && file_name_iequal(it->path().filename().string(), file_name))
            return path.string();
        // A subfolder is searched as soon as the listing reaches it. A match deep inside it
        // therefore goes before a match in this folder that is listed later, as it does in the
        // index.
        if (fs::is_directory(path, kind_error))
            if (auto hit = find_font_recursive_depth(path.string(), file_name, depth + 1)) return hit;
    }
    return std::nullopt;
}

// The order is the order of preference: find_font_file_named finishes one folder before it looks
// at the next, so a machine-wide font goes before the user's own of the same name.
std::vector<std::string> system_font_folders(std::optional<std::string_view> home) {
    // Four folders are returned with or without a home. Without one the last two are
    // "/.local/share/fonts/" and "/.fonts/", and where these do not exist their index just stays
    // empty.
    const std::string h(home.value_or(""));
    return {"/usr/share/fonts/", "/usr/local/share/fonts/", h + "/.local/share/fonts/", h + "/.fonts/"};
}

// ---- the lookup -------------------------------------------------------------------

FontLookup::FontLookup(std::vector<std::string> folders, bool log_fallback, std::string candidate_root)
    : folders_(std::move(folders)), log_fallback_(log_fallback), candidate_root_(std::move(candidate_root)) {
    // One index slot per folder, at the same position; index_of relies on the two lists having
    // equal length. The slots start unset, which means not walked yet, so building a lookup reads
    // no folder.
    indexes_.resize(folders_.size());
}

FontLookup FontLookup::for_this_machine(bool log_fallback) {
    // getenv gives a null pointer when the variable is unset, and a string_view must not be made
    // from one; the next line turns that case into an absent home.
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): read once per conversion
    return FontLookup(system_font_folders(home ? std::optional<std::string_view>(home) : std::nullopt), log_fallback);
}

// Walks a folder the first time its index is asked for and keeps the result for the life of the
// lookup. A font installed afterwards is not in the index, though the direct tests in
// find_font_file_named can still find it. The cache is filled without a lock, so calls on one
// lookup must not overlap. The argument must be below the number of folders.
const std::map<std::string, std::string, std::less<>>& FontLookup::index_of(std::size_t folder) {
    auto& index = indexes_[folder];
    if (!index) {
        // The slot is set before the walk, so a folder that is missing or has no files counts as
        // walked too and is not read again on the next call.
        index.emplace();
        ++walks_;
        walk_folder(folders_[folder], 0, *index);
    }
    return *index;
}

// Tries four sources, from exact to approximate: the built-in standard font of this very name, a
// built-in face from the name's candidate list, an installed file named after the font, and last a
// standard font chosen by the words of the name. "ABCDEF+Garamond-Bold" has no table row, so
// without a usable installed file it ends as Times-Bold.
std::optional<FontSource> FontLookup::find_font_source(std::string_view base_font) {
    if (auto standard = FontSource::standard(base_font)) return standard;
    // The table's names have no subset prefix, so it has to go before the lookup. For "Arial" the
    // first face asked for is "LiberationSans-Regular.ttf"; the folders in the candidate paths
    // play no part in this step.
    const std::string_view stem = strip_subset_prefix(base_font);
    for (const std::string_view candidate : standard14_candidates(stem))
        if (auto face = FontSource::builtin_face(path_file_name(candidate))) return face;
    // An installed file named after the font is that font's own program: it
    // goes before a standard font chosen from the words of the name. That
    // choice always finds one, so a system search after it would never run
    // and an installed DejaVuSans would be replaced by Helvetica.
    if (auto path = find_font_file_named(base_font); path && embeddable_file(*path))
        return FontSource{FontSource::SystemFile{std::move(*path)}};
    // Also the way out when an installed file was found but refused: the search does not go on to
    // a second file of that name.
    if (auto standard = FontSource::standard(heuristic_standard14_key(stem))) return standard;
    return std::nullopt;
}

// Decides whether an installed file may stand for the font. It reads and parses the whole file,
// which costs far more than a name test, so it runs on the single path the search returned.
bool FontLookup::embeddable_file(const std::string& path) {
    const auto bytes = FontSource{FontSource::SystemFile{path}}.bytes();
    // A collection's face is picked when it is embedded; one named after a
    // single font is too rare to pick here.
    if (!bytes || (bytes->size() >= 4 && std::equal(bytes->begin(), bytes->begin() + 4, "ttcf"))) return false;
    // A file that has the right name but does not open as a font is refused here, before the
    // caller settles on it.
    const auto face = open_program_face(*bytes);
    if (!face) return false;
    // Its maker's licence decides, as when it is embedded: a restricted or
    // bitmap-only face gives way to the standard font.
    const auto refusal = font_embed::embedding_refusal(face->face.fs_type());
    // Just these two answers rule a file out; any other one lets it through.
    return refusal != font_embed::EmbeddingRefusal::Restricted && refusal != font_embed::EmbeddingRefusal::BitmapOnly;
}

// Looks for files on disk alone and never answers with a built-in font. The fixed candidates come
// first, then a file named after the font, then the candidates of the standard name its words
// suggest. The first and third steps raise the fallback count, the second does not. The result is
// a path whose contents have not been read, unlike in find_font_source, where embeddable_file
// opens the file.
std::optional<std::string> FontLookup::find_system_font(std::string_view base_font) {
    const std::string stem(strip_subset_prefix(base_font));
    if (auto path = standard14_system_path(stem)) return path;
    if (auto path = find_font_file_named(stem)) return path;
    return heuristic_font_match(stem);
}

// Finds a file named after the font, folder by folder. A hit in an earlier folder wins even if a
// later one has a name higher in the list. find_font_source passes the name with its subset
// prefix, find_system_font without, so the prefix is stripped here as well.
std::optional<std::string> FontLookup::find_font_file_named(std::string_view base_font) {
    const std::string stem(strip_subset_prefix(base_font));
    std::string without_hyphens = stem;
    std::erase(without_hyphens, '-');
    // In order of preference. "Open-Sans" gives "Open-Sans.ttf", ".otf", ".TTF" and ".OTF", then
    // "OpenSansRegular.ttf" and "Open-Sans-Regular.ttf". The fifth name is the single one that
    // drops the hyphens.
    const std::array<std::string, 6> names = {
        stem + ".ttf",        stem + ".otf", stem + ".TTF", stem + ".OTF", without_hyphens + "Regular.ttf",
        stem + "-Regular.ttf"};
    // Stems that fail this test skip the direct file tests but still go through the index.
    const bool direct = plain_file_name(stem);
    for (std::size_t f = 0; f < folders_.size(); ++f) {
        // The direct tests are cheap and come first: when one succeeds, this folder is never
        // walked. They see the top level and the exact letter case as the file system treats it;
        // subfolders and other spellings are left to the index.
        if (direct) {
            for (const std::string& name : names) {
                std::string path = folders_[f];
                if (!path.empty() && path.back() != '/') path.push_back('/');
                path += name;
                if (is_regular_font_file(path)) return path;
            }
        }
        // The index holds whole entry names, none with a "/" in it, so a
        // name like ../../other finds nothing here either.
        const auto& index = index_of(f);
        // The order of the names decides, not the order of the files on disk. The keys are in
        // lower case, so ".ttf" and ".TTF" ask for the same entry.
        for (const std::string& name : names)
            if (const auto hit = index.find(font_name_lower(name)); hit != index.end()) return hit->second;
    }
    return std::nullopt;
}

// Gives the first file of the name's list that exists. A name without a row and a list with no
// file on this machine both give nothing, and the caller goes on to its next step.
std::optional<std::string> FontLookup::standard14_system_path(std::string_view name) {
    for (const std::string_view candidate : standard14_candidates(name)) {
        // The root is put in front as plain text. The candidates start with "/", so it needs no
        // slash at its end; an empty root leaves the paths as listed, and another one moves the
        // whole search below it.
        std::string path = candidate_root_ + std::string(candidate);
        if (!is_regular_font_file(path)) continue;
        // Counted on a hit alone, once per call: the same file found for two fonts counts twice.
        count_system_font_fallback(path);
        return path;
    }
    return std::nullopt;
}

void FontLookup::count_system_font_fallback(std::string_view path) {
    // The count goes up whether or not logging is switched on; the flag governs the message alone.
    ++fallbacks_;
    if (log_fallback_) folivane_support::log::info(SOURCES_LOG_TARGET, "FALLBACK {}", path);
}

// The last step of find_system_font: turns the words of the name into a standard name and tries
// that name's candidate files. Unlike heuristic_standard14_key it can come back empty, when none
// of those files exists.
std::optional<std::string> FontLookup::heuristic_font_match(std::string_view name) {
    const std::string lower = font_name_lower(name);
    const bool bold = has_any_word(lower, {"bold", "demi", "black", "heavy"});
    const bool italic = has_any_word(lower, {"italic", "oblique", "slant"});
    const bool mono = has_any_word(lower, {"mono", "courier", "code", "console", "typewriter"});
    // "century" counts as serif only without "gothic". "CenturyGothic" thus goes to the Helvetica
    // files, while "CenturyOldStyle-Bold" goes to those of Times-Bold. Both spellings of sans
    // serif, with and without the hyphen, are kept from matching "serif".
    const bool serif = (has_word(lower, "serif") && !has_word(lower, "sansserif") && !has_word(lower, "sans-serif")) ||
                       has_any_word(lower, {"roman", "times", "garamond", "georgia", "bookman", "palatino", "cambria",
                                            "minion", "melior", "nimbusroman", "goudy", "schoolbook", "schlbk"}) ||
                       (has_word(lower, "century") && !has_word(lower, "gothic"));
    return standard14_system_path(standard_font_name(mono, serif, bold, italic));
}

}  // namespace pdf_manip::pdfa_fonts
