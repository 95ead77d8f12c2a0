/*
 * Finds installed fonts through fontconfig and reads their weight, slant and embedding permission
 * with FreeType. It works along two separate paths: a full list, scanned on first use and then
 * kept, and a query for faces that cover a given text, answered afresh at each call. Both accept
 * only scalable TrueType and CFF faces and point to a face by file path plus index. When
 * fontconfig gives nothing, both come back empty.
 */
#include "folivane_lib/system_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace folivane_lib::system_fonts {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> fc_string(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

struct Scanned {
    SystemFontFace face;
    FaceFile file;
};

// Weight, slant and permissions of one face; none when FreeType cannot open
// it or it has no outlines.
std::optional<Scanned> read_face(FT_Library lib, const std::string& path, int index, const std::string& family) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), index, &face) != 0) return std::nullopt;
    // Closes the face on every return below. Whatever Scanned keeps must be a copy, since
    // style_name and the OS/2 table belong to the face.
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> owned(face, &FT_Done_Face);
    if (!FT_IS_SCALABLE(face) || !FT_IS_SFNT(face)) return std::nullopt;
    Scanned s;
    s.file = {path, index};
    s.face.family = family;
    s.face.style = face->style_name ? face->style_name : "Regular";
    s.face.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    std::optional<unsigned> fs_type;
    // FreeType marks an absent OS/2 table with version 0xFFFF. A weight class of 0 counts as 400;
    // without the table the bold flag picks 700 or 400, and fs_type stays empty, which
    // embedding_refusal can tell from an fsType of 0.
    if (os2 && os2->version != 0xFFFF) {
        s.face.weight = os2->usWeightClass ? os2->usWeightClass : 400;
        fs_type = os2->fsType;
    } else {
        s.face.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    }
    s.face.refusal = embedding_refusal(fs_type);
    s.face.embeddable = !s.face.refusal;
    const char* ps = FT_Get_Postscript_Name(face);
    // Duplicates are dropped by this id; a face without a PostScript name gets path and index,
    // such as a.ttc#2.
    s.face.id = ps && *ps ? std::string(ps) : fmt::format("{}#{}", path, index);
    return s;
}

std::once_flag list_once;
std::unique_ptr<FontList> the_list;
std::atomic<int> scans{0};

}  // namespace

const SystemFontFace* FontList::find(std::string_view id) const {
    // The pointer leads into this list, so it is good only while the list lives and its vectors
    // are not changed.
    for (const auto& family : families)
        for (const auto& face : family.faces)
            if (face.id == id) return &face;
    return nullptr;
}

// Returns at most limit faces, best match first. Embedding permission is not looked at here; the
// caller has to check it on the opened face.
std::vector<FaceFile> faces_covering(std::u32string_view chars, bool bold, bool italic, std::size_t limit) {
    std::vector<FaceFile> out;
    if (chars.empty() || limit == 0) return out;
    // One query at a time: fontconfig's configuration is process state.
    static std::mutex query;
    std::lock_guard lock(query);
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> owned_config(config, &FcConfigDestroy);
    FcCharSet* wanted = FcCharSetCreate();
    for (char32_t c : chars) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimming is off (FcFalse): it would drop a face that adds no characters to those sorted
    // before it, even if it is the only single face that covers the whole text.
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted) {
        for (int i = 0; i < sorted->nfont && out.size() < limit; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !has) continue;
            // Every character, not most of them: a face that lacks one would
            // leave a gap in the text.
            if (FcCharSetSubtractCount(wanted, has) != 0) continue;
            auto format = fc_string(font, FC_FONTFORMAT);
            if (!format || (*format != "TrueType" && *format != "CFF")) continue;
            auto file = fc_string(font, FC_FILE);
            if (!file) continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            out.push_back({*file, index});
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(wanted);
    return out;
}

FontList scan_system_fonts() {
    FontList list;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return list;
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> owned_config(config, &FcConfigDestroy);
    FcPattern* pattern = FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr);
    // The patterns FcFontList returns carry just these four properties, so reading another one in
    // the loop needs it added here.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!set) return list;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> owned_set(set, &FcFontSetDestroy);

    FtLibrary ft;
    if (!ft.lib) return list;
    std::map<std::string, SystemFontFamily> by_family;  // by lower-case name
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        auto format = fc_string(font, FC_FONTFORMAT);
        if (!format || (*format != "TrueType" && *format != "CFF")) continue;
        auto file = fc_string(font, FC_FILE);
        auto family = fc_string(font, FC_FAMILY);
        if (!file || !family) continue;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        auto scanned = read_face(ft.lib, *file, index, *family);
        // The same face installed twice keeps its first place.
        if (!scanned || list.files.contains(scanned->face.id)) continue;
        list.files.emplace(scanned->face.id, scanned->file);
        // Spellings that differ only in case share one entry, and the first one met names the
        // family. The map's key order becomes the order of list.families.
        auto& entry = by_family[lower_ascii(*family)];
        if (entry.family.empty()) entry.family = *family;
        entry.faces.push_back(std::move(scanned->face));
    }
    for (auto& [key, family] : by_family) {
        // Lighter before heavier, then upright before italic: 400, 400 italic, 700. The id comes
        // last and is unique in the list, so no two faces tie.
        std::sort(family.faces.begin(), family.faces.end(), [](const SystemFontFace& a, const SystemFontFace& b) {
            return std::tie(a.weight, a.italic, a.style, a.id) < std::tie(b.weight, b.italic, b.style, b.id);
        });
        list.families.push_back(std::move(family));
    }
    return list;
}

// Concurrent first callers wait for one scan; later calls return the same object, so pointers into
// it stay valid. Fonts installed afterwards do not show up. If the scan throws, call_once lets the
// next call try again, and scans counts both attempts.
const FontList& list_system_fonts() {
    std::call_once(list_once, [] {
        scans.fetch_add(1);
        the_list = std::make_unique<FontList>(scan_system_fonts());
    });
    return *the_list;
}

int scans_done() { return scans.load(); }

}  // namespace folivane_lib::system_fonts
