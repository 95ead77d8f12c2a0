// The fonts an XFA template names, found where a reader of the form would
// find them, with the widths that decide where its text wraps.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "folivane_support/log.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"
#include "pdf_xfa/flatten.hpp"

namespace pdf_xfa::flatten {

namespace {

namespace xml = folivane_support::xml;
namespace ok = folivane_objkit::object;
using xfa_layout_engine::types::FontFamily;

constexpr std::string_view FONTS_LOG_TARGET = "pdf_xfa::flatten";
// A font program or file larger than this is not read.
constexpr std::size_t MAX_FONT_FILE_BYTES = 64 * 1024 * 1024;
// Files of the font folder looked at.
constexpr std::size_t MAX_FOLDER_FONT_FILES = 1024;
// The widths table stops at the last Unicode code point.
constexpr std::uint32_t MAX_CODE_POINT = 0x10FFFF;

class FreeTypeLibrary {
public:
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
    }
    ~FreeTypeLibrary() {
        if (lib_) FT_Done_FreeType(lib_);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    FT_Library get() const { return lib_; }

private:
    FT_Library lib_ = nullptr;
};

class FreeTypeFace {
public:
    FreeTypeFace(FT_Library lib, std::span<const std::uint8_t> bytes, long index) {
        if (!lib || bytes.empty() ||
            FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face_) != 0)
            face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Case and spaces do not tell typefaces apart ("Times New Roman" and
// "TimesNewRoman" are one name in PDF font names).
std::string family_token(std::string_view text) {
    std::string out;
    for (char c : ascii_lower(text))
        if (c != ' ') out += c;
    return out;
}

std::int16_t clamp_i16(long value) { return static_cast<std::int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX)); }

std::optional<ResolvedFont> metrics_of_face(FT_Face face) {
    if (!face || face->units_per_EM == 0) return std::nullopt;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return std::nullopt;
    const double upem = face->units_per_EM;
    const auto scaled = [&](FT_UInt glyph) -> std::uint16_t {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0) return 0;
        // Half away from zero, as the comparisons in the tests round.
        const double value = std::floor(static_cast<double>(advance) * 1000.0 / upem + 0.5);
        return static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
    };
    std::vector<std::pair<std::uint32_t, FT_UInt>> mapped;
    FT_UInt glyph = 0;
    std::uint32_t last = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
        if (code > MAX_CODE_POINT) break;
        mapped.emplace_back(static_cast<std::uint32_t>(code), glyph);
        last = std::max(last, static_cast<std::uint32_t>(code));
    }
    if (mapped.empty()) return std::nullopt;
    auto widths = std::make_shared<std::vector<std::uint16_t>>(static_cast<std::size_t>(last) + 1, scaled(0));
    for (const auto& [code, g] : mapped) (*widths)[code] = scaled(g);

    ResolvedFont font;
    font.widths = std::move(widths);
    font.units_per_em = face->units_per_EM;
    font.family_name = face->family_name ? face->family_name : "";
    font.style_name = face->style_name ? face->style_name : "";
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (hhea && (hhea->Ascender != 0 || hhea->Descender != 0)) {
        font.ascender = hhea->Ascender;
        font.descender = hhea->Descender;
    } else if (os2 && os2->version != 0xFFFF && (os2->sTypoAscender != 0 || os2->sTypoDescender != 0)) {
        font.ascender = os2->sTypoAscender;
        font.descender = os2->sTypoDescender;
    } else {
        font.ascender = clamp_i16(face->ascender);
        font.descender = clamp_i16(face->descender);
    }
    return font;
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > MAX_FONT_FILE_BYTES) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) return std::nullopt;
    return bytes;
}

FontFamily generic_from_attribute(std::string_view value, std::string_view typeface) {
    if (value == "serif" || value == "decorative" || value == "fantasy" || value == "cursive") return FontFamily::Serif;
    if (value == "sansSerif") return FontFamily::SansSerif;
    if (value == "monospaced") return FontFamily::Monospace;
    return xfa_layout_engine::types::font_family_from_typeface(typeface);
}

std::string builtin_face_file(FontFamily family, bool bold, bool italic) {
    const char* stem = family == FontFamily::Serif       ? "LiberationSerif"
                       : family == FontFamily::Monospace ? "LiberationMono"
                                                         : "LiberationSans";
    const char* style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    return fmt::format("{}-{}.ttf", stem, style);
}

// ---- fonts embedded in the PDF ----

struct EmbeddedFontProgram {
    std::string family;  // family_token of the base font's family part
    bool bold = false;
    bool italic = false;
    ok::ObjectId program;
    std::vector<std::uint8_t> bytes;
};

struct EmbeddedFontScan {
    const folivane_objkit::document::Document& doc;
    std::vector<EmbeddedFontProgram> programs;
    std::set<ok::ObjectId> seen_programs;

    const ok::Object* resolve(const ok::Object& v, std::optional<ok::ObjectId>* id = nullptr) const {
        auto d = doc.dereference(v);
        if (!d) return nullptr;
        if (id) *id = d->first;
        return d->second;
    }
    const ok::Object* entry(const ok::Dictionary* dict, std::string_view key,
                            std::optional<ok::ObjectId>* id = nullptr) const {
        if (!dict) return nullptr;
        auto e = dict->get(key);
        return e ? resolve(**e, id) : nullptr;
    }
    const ok::Dictionary* dict_entry(const ok::Dictionary* dict, std::string_view key) const {
        const ok::Object* o = entry(dict, key);
        return o ? o->if_dict() : nullptr;
    }

    void add_font(const ok::Dictionary* font) {
        if (!font) return;
        const ok::Object* base = entry(font, "BaseFont");
        const std::string* base_name = base ? base->if_name() : nullptr;
        if (!base_name) return;
        const ok::Dictionary* described = font;
        if (const ok::Object* subtype = entry(font, "Subtype");
            subtype && subtype->if_name() && *subtype->if_name() == "Type0") {
            const ok::Object* kids = entry(font, "DescendantFonts");
            if (!kids || !kids->if_array() || kids->if_array()->empty()) return;
            const ok::Object* first = resolve(kids->if_array()->front());
            described = first ? first->if_dict() : nullptr;
        }
        const ok::Dictionary* descriptor = dict_entry(described, "FontDescriptor");
        if (!descriptor) return;
        std::optional<ok::ObjectId> program_id;
        const ok::Object* program = nullptr;
        for (const char* key : {"FontFile2", "FontFile3", "FontFile"})
            if ((program = entry(descriptor, key, &program_id)) && program->if_stream()) break;
        if (!program || !program->if_stream() || !program_id || seen_programs.contains(*program_id)) return;
        seen_programs.insert(*program_id);

        std::string_view name = *base_name;
        // A subset's six capitals and '+' are no part of the name.
        if (name.size() > 7 && name[6] == '+' &&
            std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
            name.remove_prefix(7);
        const std::size_t cut = name.find_first_of(",-");
        std::string family = family_token(name.substr(0, cut));
        const std::string style = cut == std::string_view::npos ? std::string() : ascii_lower(name.substr(cut + 1));
        for (std::string_view suffix : {"psmt", "mt", "ps"})
            if (family.size() > suffix.size() && family.ends_with(suffix)) {
                family.resize(family.size() - suffix.size());
                break;
            }
        EmbeddedFontProgram p;
        p.family = std::move(family);
        p.bold = style.find("bold") != std::string::npos;
        p.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
        if (const ok::Object* weight = entry(descriptor, "FontWeight"))
            if (const auto* w = weight->if_integer(); w && *w >= 600) p.bold = true;
        p.program = *program_id;
        auto bytes = doc.decode_stream(*program->if_stream(), MAX_FONT_FILE_BYTES, false);
        if (!bytes || bytes->size() > MAX_FONT_FILE_BYTES) {
            folivane_support::log::warn(FONTS_LOG_TARGET, "font program {} {} does not decode; skipped",
                                        program_id->number, program_id->generation);
            return;
        }
        p.bytes = std::move(*bytes);
        programs.push_back(std::move(p));
    }

    void add_resources(const ok::Dictionary* resources) {
        const ok::Dictionary* fonts = dict_entry(resources, "Font");
        if (!fonts) return;
        for (const auto& e : *fonts) {
            const ok::Object* f = resolve(e.value);
            add_font(f ? f->if_dict() : nullptr);
        }
    }

    void scan() {
        auto catalog = doc.catalog();
        if (catalog) {
            const ok::Dictionary* acroform = dict_entry(*catalog, "AcroForm");
            add_resources(dict_entry(acroform, "DR"));
        }
        for (const auto& [number, page] : doc.get_pages()) {
            (void)number;
            auto dict = doc.get_dictionary(page);
            if (dict) add_resources(dict_entry(*dict, "Resources"));
        }
    }
};

// ---- the font folder ----

struct FolderFace {
    std::filesystem::path path;
    std::string family;
    bool bold = false;
    bool italic = false;
};

std::vector<FolderFace> scan_font_folder(FT_Library lib) {
    std::vector<FolderFace> out;
    const char* dir = std::getenv("XFA_FONT_CACHE");
    if (!dir || !*dir) return out;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string ext = ascii_lower(it->path().extension().string());
        if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
        files.push_back(it->path());
        if (files.size() >= MAX_FOLDER_FONT_FILES) break;
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        auto bytes = read_file_bytes(path);
        if (!bytes) continue;
        FreeTypeFace face(lib, *bytes, 0);
        if (!face.get() || !face.get()->family_name) continue;
        out.push_back({path, family_token(face.get()->family_name), (face.get()->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                       (face.get()->style_flags & FT_STYLE_FLAG_ITALIC) != 0});
    }
    return out;
}

std::once_flag g_fontconfig_once;
bool g_fontconfig_ready = false;
std::mutex g_fontconfig_mutex;

}  // namespace

std::string_view font_source_name(FontSource source) {
    switch (source) {
        case FontSource::Embedded:
            return "embedded";
        case FontSource::Folder:
            return "folder";
        case FontSource::Fontconfig:
            return "fontconfig";
        case FontSource::BuiltIn:
            return "built-in";
    }
    return "built-in";
}

std::vector<TemplateFont> template_fonts(std::string_view template_text) {
    std::vector<TemplateFont> out;
    auto doc = xml::parse(std::string(template_text));
    if (!doc) return out;
    std::set<FontKey> seen;
    for (const xml::Node& n : doc->root().subtree()) {
        if (!n.is_element() || n.local_name() != "font") continue;
        const auto typeface = n.attribute("typeface");
        if (!typeface || typeface->empty()) continue;
        FontKey key{std::string(*typeface), n.attribute("weight").value_or("") == "bold",
                    n.attribute("posture").value_or("") == "italic"};
        if (!seen.insert(key).second) continue;
        out.push_back({key, generic_from_attribute(n.attribute("genericFamily").value_or(""), *typeface)});
    }
    return out;
}

std::optional<ResolvedFont> read_font_metrics(std::span<const std::uint8_t> font_file, long face_index) {
    FreeTypeLibrary lib;
    FreeTypeFace face(lib.get(), font_file, face_index);
    return metrics_of_face(face.get());
}

std::optional<FontconfigMatch> fontconfig_match(const FontKey& key) {
    std::call_once(g_fontconfig_once, [] { g_fontconfig_ready = FcInit() == FcTrue; });
    if (!g_fontconfig_ready || key.typeface.empty()) return std::nullopt;
    // fontconfig's configuration is shared process state; one match at a time.
    std::lock_guard lock(g_fontconfig_mutex);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.typeface.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    FontconfigMatch out;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        out.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    const std::string wanted = family_token(key.typeface);
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (i == 0) out.family = reinterpret_cast<const char*>(family);
        if (family_token(reinterpret_cast<const char*>(family)) == wanted) out.family_matches = true;
    }
    FcPatternDestroy(match);
    if (out.file.empty()) return std::nullopt;
    return out;
}

ResolvedFonts resolve_template_fonts(std::string_view template_text, std::span<const std::uint8_t> pdf_bytes,
                                     std::optional<std::string_view> password) {
    // A font element names its typeface in an attribute of that name: a
    // template without the word names no font, and the whole document need
    // not be loaded to find none (a 20 MB form spent 115 ms there).
    if (template_text.find("typeface") == std::string_view::npos) return {};
    if (pdf_bytes.empty()) return resolve_template_fonts_in_document(template_text, nullptr);
    // Only the embedded fonts are read from it, so the same limits as the
    // session's image read: 256 MiB of file and of any one stream.
    folivane_objkit::load_options::LoadOptions options;
    if (password) options.password = std::string(*password);
    auto loaded = folivane_objkit::document::Document::load_mem_with_options(pdf_bytes, options);
    if (!loaded)
        folivane_support::log::warn(FONTS_LOG_TARGET, "the document does not load ({}); no embedded fonts",
                                    loaded.error().message());
    return resolve_template_fonts_in_document(template_text, loaded ? &*loaded : nullptr);
}

ResolvedFonts resolve_template_fonts_in_document(std::string_view template_text,
                                                 const folivane_objkit::document::Document* document) {
    ResolvedFonts out;
    const auto wanted = template_fonts(template_text);
    if (wanted.empty()) return out;
    FreeTypeLibrary lib;

    std::optional<EmbeddedFontScan> embedded;
    if (document) {
        embedded.emplace(EmbeddedFontScan{*document, {}, {}});
        embedded->scan();
    }
    std::optional<std::vector<FolderFace>> folder;
    // Two typefaces that end at one face share its table.
    std::map<std::string, ResolvedFont> by_origin;
    const auto finish = [&](const FontKey& key, std::string origin, FontSource source, const auto& read) -> bool {
        auto cached = by_origin.find(origin);
        if (cached == by_origin.end()) {
            auto metrics = read();
            if (!metrics) {
                folivane_support::log::warn(FONTS_LOG_TARGET,
                                            "font for \"{}\" at {} is not usable (FreeType refused it or it has no "
                                            "Unicode cmap); trying the next source",
                                            key.typeface, origin);
                return false;
            }
            metrics->source = source;
            metrics->origin = origin;
            cached = by_origin.emplace(origin, std::move(*metrics)).first;
        }
        ResolvedFont font = cached->second;
        font.source = source;
        out.emplace(key, std::move(font));
        return true;
    };

    for (const TemplateFont& tf : wanted) {
        const FontKey& key = tf.key;
        const std::string token = family_token(key.typeface);
        bool done = false;
        if (embedded)
            for (const EmbeddedFontProgram& p : embedded->programs) {
                if (p.family != token || p.bold != key.bold || p.italic != key.italic) continue;
                done = finish(key, fmt::format("{} {}", p.program.number, p.program.generation), FontSource::Embedded,
                              [&] {
                                  FreeTypeFace face(lib.get(), p.bytes, 0);
                                  return metrics_of_face(face.get());
                              });
                if (done) break;
            }
        if (!done) {
            if (!folder) folder = scan_font_folder(lib.get());
            for (const FolderFace& f : *folder) {
                if (f.family != token || f.bold != key.bold || f.italic != key.italic) continue;
                done = finish(key, f.path.string(), FontSource::Folder, [&]() -> std::optional<ResolvedFont> {
                    auto bytes = read_file_bytes(f.path);
                    if (!bytes) return std::nullopt;
                    FreeTypeFace face(lib.get(), *bytes, 0);
                    return metrics_of_face(face.get());
                });
                if (done) break;
            }
        }
        if (!done) {
            if (auto m = fontconfig_match(key); m && m->family_matches) {
                done = finish(key, m->file, FontSource::Fontconfig, [&]() -> std::optional<ResolvedFont> {
                    auto bytes = read_file_bytes(m->file);
                    if (!bytes) return std::nullopt;
                    FreeTypeFace face(lib.get(), *bytes, m->index);
                    return metrics_of_face(face.get());
                });
            }
        }
        if (!done) {
            const std::string file = builtin_face_file(tf.generic, key.bold, key.italic);
            done = finish(key, file, FontSource::BuiltIn, [&]() -> std::optional<ResolvedFont> {
                const auto bytes = pdf_substitute_fonts::face(file);
                if (!bytes) return std::nullopt;
                FreeTypeFace face(lib.get(), *bytes, 0);
                return metrics_of_face(face.get());
            });
        }
    }
    return out;
}

std::size_t inject_resolved_metrics(FormTree& tree, const ResolvedFonts& fonts) {
    if (fonts.empty()) return 0;
    std::size_t changed = 0;
    FontKey probe;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto& style = tree.metas[i].style.get();
        if (!style.typeface) continue;
        probe.typeface = *style.typeface;
        probe.bold = style.font_weight && *style.font_weight == "bold";
        probe.italic = style.font_posture && *style.font_posture == "italic";
        const auto it = fonts.find(probe);
        if (it == fonts.end() || !it->second.widths) continue;
        auto& metrics = tree.nodes[i].font;
        metrics.resolved_widths = it->second.widths;
        metrics.units_per_em = it->second.units_per_em;
        metrics.ascender = it->second.ascender;
        metrics.descender = it->second.descender;
        ++changed;
    }
    return changed;
}

}  // namespace pdf_xfa::flatten
