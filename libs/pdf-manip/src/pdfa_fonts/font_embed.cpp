// The "font_embed" step: every font that lacks a usable program gets one,
// chosen by its name and, where its shown text can be judged, by how much of
// that text the candidate draws.
//
// Where this goes beyond choosing by name, it is so that no font is drawn
// with glyphs of another script: a composite font whose text no available
// program covers is reported, not embedded; a CJK font is first offered the
// machine's CJK face. Type 3 fonts need no program and are not touched.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "cff_parser/cff.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/substitutions.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;

constexpr std::string_view EMBED_LOG_TARGET = "pdf_manip::pdfa_fonts";

const Dictionary* embed_step_dict(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object ? object->if_dict() : nullptr;
}
Dictionary* embed_step_dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}

bool cff_parser_parses(std::span<const std::uint8_t> bytes) { return cff_parser::cff::Table::parse(bytes).has_value(); }

bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// The programs of the sources tried in one conversion, read once each.
class SourceBytes {
public:
    const Bytes* get(const FontSource& source) {
        const std::string key = source.describe();
        auto it = cache_.find(key);
        if (it == cache_.end()) it = cache_.emplace(key, source.bytes()).first;
        return it->second ? &*it->second : nullptr;
    }

private:
    std::map<std::string, std::optional<Bytes>> cache_;
};

// The CIDSystemInfo /Ordering of a Type0 font's descendant, read directly
// or through one reference at each level.
std::optional<std::string> descendant_ordering(const Document& document, ObjectId descendant) {
    const Dictionary* cid_font = embed_step_dict(document, descendant);
    if (!cid_font) return std::nullopt;
    const Object* info = cid_font->find("CIDSystemInfo");
    if (const ObjectId* ref = info ? info->if_reference() : nullptr) info = stored_object(document, *ref);
    const Dictionary* dict = info ? info->if_dict() : nullptr;
    const Object* ordering = dict ? dict->find("Ordering") : nullptr;
    if (const ObjectId* ref = ordering ? ordering->if_reference() : nullptr) ordering = stored_object(document, *ref);
    if (const auto* text = ordering ? ordering->if_string() : nullptr) return text->bytes;
    return std::nullopt;
}

std::optional<std::string_view> cjk_language(std::string_view ordering) {
    if (ordering == "Japan1") return "ja";
    if (ordering == "GB1") return "zh-cn";
    if (ordering == "CNS1") return "zh-tw";
    if (ordering == "Korea1") return "ko";
    return std::nullopt;
}

// The share of a Type0 font's ToUnicode texts the source's face 0 draws.
double type0_ratio(SourceBytes& programs, const std::optional<FontSource>& source,
                   const std::map<std::uint16_t, std::u32string>& characters) {
    if (!source || characters.empty()) return 0.0;
    const Bytes* bytes = programs.get(*source);
    if (!bytes) return 0.0;
    auto face = font_embed::open_face(*bytes, 0);
    if (!face) return 0.0;
    std::size_t drawn = 0;
    for (const auto& [cid, text] : characters) drawn += glyph_for_unicode_text(*face, text) != 0 ? 1 : 0;
    return static_cast<double>(drawn) / static_cast<double>(characters.size());
}

std::optional<FontSource> first_builtin_face(std::string_view name) {
    for (const std::string_view candidate : standard14_candidates(name)) {
        const auto slash = candidate.rfind('/');
        if (auto face = FontSource::builtin_face(candidate.substr(slash + 1))) return face;
    }
    return std::nullopt;
}

std::string_view naskh_for(std::string_view stem) {
    return heuristic_standard14_key(stem).find("Bold") != std::string::npos ? "NotoNaskhArabic-Bold.ttf"
                                                                            : "NotoNaskhArabic-Regular.ttf";
}

// A UCS-2 CMap's codes are their characters. A font under one that gets the
// machine's CJK face keeps its text through a ToUnicode saying so: the ToUnicode
// steps would otherwise read the new program's CIDs, which are not the
// characters the CMap's codes give.
bool is_ucs2_cmap(std::string_view name) {
    return name.starts_with("Uni") && (name.ends_with("-UCS2-H") || name.ends_with("-UCS2-V"));
}

void add_ucs2_tounicode(Document& document, ObjectId type0) {
    std::string text =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::string> ranges;
    for (unsigned high = 0; high < 256; ++high) {
        if (high >= 0xD8 && high <= 0xDF) continue;  // surrogates are no characters
        const unsigned first = high == 0 ? 1 : 0;    // nor is U+0000
        ranges.push_back(fmt::format("<{:02X}{:02X}> <{:02X}FF> <{:02X}{:02X}>", high, first, high, high, first));
    }
    for (std::size_t at = 0; at < ranges.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, ranges.size() - at);
        text += fmt::format("{} beginbfrange\n", n);
        for (std::size_t i = at; i < at + n; ++i) text += ranges[i] + "\n";
        text += "endbfrange\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const ObjectId stream =
        document.add_object(Object(folivane_objkit::object::Stream(Dictionary(), Bytes(text.begin(), text.end()))));
    if (Dictionary* font = embed_step_dict_mut(document, type0)) font->set("ToUnicode", Object(stream));
}

// Whether PDF/A-1 can carry the source under a composite font: any program
// but an OpenType one whose CFF is missing or name-keyed.
bool part1_composite_program(SourceBytes& programs, const FontSource& source) {
    const Bytes* bytes = programs.get(source);
    if (!bytes || source.font_file_kind(*bytes).subtype != "OpenType") return true;
    // A collection's face is judged, not the collection.
    Bytes face = *bytes;
    if (const auto* file = std::get_if<FontSource::SystemFile>(&source.value);
        file && face.size() >= 4 && std::equal(face.begin(), face.begin() + 4, "ttcf"))
        face = extract_ttc_face::extract(*bytes, file->face.value_or(0)).value_or(Bytes{});
    const auto cff = extract_cff_bytes_from_otf(face);
    const auto table = cff ? cff_parser::cff::Table::parse(*cff) : std::nullopt;
    return table && table->is_cid();
}

struct Choice {
    std::optional<FontSource> source;
    // Set when no program can draw the font's text; the font is reported.
    std::optional<std::string> refusal;
};

// program_coverage of one face of a source: it reads face 0, so a
// collection's face is cut out first. 0 when the bytes cannot be read.
double face_coverage(SourceBytes& programs, const FontSource& source, std::size_t face,
                     const std::set<char32_t>& wanted) {
    const Bytes* bytes = programs.get(source);
    if (!bytes) return 0.0;
    if (bytes->size() >= 4 && std::equal(bytes->begin(), bytes->begin() + 4, "ttcf")) {
        const auto cut = extract_ttc_face::extract(*bytes, face);
        return cut ? program_coverage(*cut, wanted) : 0.0;
    }
    return program_coverage(*bytes, wanted);
}

// `shown` holds the characters the Type0 records show, read on first need.
using ShownCharacters = std::optional<std::map<ObjectId, std::set<char32_t>>>;

Choice type0_source(Document& document, const NonEmbeddedFont& target, FontLookup& lookup, SourceBytes& programs,
                    const FontEmbedOptions& options, const std::set<ObjectId>& type0_records, ShownCharacters& shown) {
    const std::string_view stem = strip_subset_prefix(target.base_font);
    std::optional<FontSource> first = first_builtin_face(stem);
    if (!first) first = first_builtin_face(heuristic_standard14_key(stem));
    if (!first)
        if (auto path = lookup.find_system_font(target.base_font)) first = FontSource{FontSource::SystemFile{*path}};
    if (first) {
        const Bytes* bytes = programs.get(*first);
        const FontFileKind kind = bytes ? first->font_file_kind(*bytes) : FontFileKind{};
        if (!bytes || !(kind.key == "FontFile2" || kind.subtype == "OpenType")) first.reset();
    }
    const Dictionary* type0 = embed_step_dict(document, target.font_id);
    const auto ordering = descendant_ordering(document, target.descriptor_owner_id);
    const auto language = ordering ? cjk_language(*ordering) : std::nullopt;
    if (!type0) return {first, std::nullopt};
    const auto cmap = resolve_type0_cmap_name(document, *type0);
    const bool identity = cmap && is_identity_type0_cmap(*cmap);
    const auto characters = tounicode_cid_characters(document, *type0);
    // Without an Identity CMap and ToUnicode the text cannot be judged; a
    // font of a CJK collection is then no font a Latin face can stand for.
    const bool judged = identity && !characters.empty();
    if (!judged && !language) return {first, std::nullopt};
    double best = judged ? type0_ratio(programs, first, characters) : 0.0;
    if (judged && best >= 0.5) return {first, std::nullopt};
    if (judged) {
        auto naskh = FontSource::builtin_face(naskh_for(stem));
        const double ratio = type0_ratio(programs, naskh, characters);
        if (ratio > best) {
            best = ratio;
            first = std::move(naskh);
        }
        if (best >= 0.5) return {first, std::nullopt};
    }
    // The characters of a CJK font: its ToUnicode's, or else its shown
    // codes through its CMap and collection. They judge a file named after
    // the font (the built-in faces and standard-name candidates above are
    // Latin and Arabic ones) and then the system CJK face.
    std::set<char32_t> wanted;
    if (language) {
        for (const auto& [cid, text] : characters)
            for (const char32_t c : text) wanted.insert(c);
        if (wanted.empty()) {
            // Read once for every Type0 record, on the first CJK font that needs it.
            if (!shown) shown = shown_collection_characters(document, type0_records);
            if (const auto it = shown->find(target.font_id); it != shown->end()) wanted = it->second;
        }
        if (const auto path = wanted.empty() ? std::nullopt : lookup.find_font_file_named(target.base_font)) {
            FontSource named{FontSource::SystemFile{*path}};
            const Bytes* bytes = programs.get(named);
            const FontFileKind kind = bytes ? named.font_file_kind(*bytes) : FontFileKind{};
            // At PDF/A-1 an OpenType file with name-keyed CFF cannot be
            // carried under a composite font: the CJK face is the next one.
            if ((kind.key == "FontFile2" || kind.subtype == "OpenType") &&
                (!options.settings.pdfa1 || part1_composite_program(programs, named)) &&
                face_coverage(programs, named, 0, wanted) >= 0.5)
                return {std::move(named), std::nullopt};
        }
    }
    if (language && options.cjk) {
        if (const auto cjk = options.cjk(*language)) {
            FontSource source{FontSource::SystemFile{cjk->path, cjk->face}};
            const Bytes* bytes = programs.get(source);
            double ratio = 1.0;
            if (bytes && !wanted.empty()) ratio = face_coverage(programs, source, cjk->face, wanted);
            if (bytes && ratio >= 0.5) {
                lookup.count_system_font_fallback(source.describe());
                if (cmap && is_ucs2_cmap(*cmap) && !type0->has("ToUnicode"))
                    add_ucs2_tounicode(document, target.font_id);
                return {std::move(source), std::nullopt};
            }
        }
    }
    return {std::nullopt, fmt::format("no available font covers the text of {}", target.base_font)};
}

FontSource simple_source(const Document& document, const NonEmbeddedFont& target, FontLookup& lookup,
                         SourceBytes& programs, const UsedCodeMap& used) {
    std::optional<FontSource> name_source = lookup.find_font_source(target.base_font);
    auto fallback = [](std::optional<FontSource> source) {
        return source ? std::move(*source) : *FontSource::standard("Helvetica");
    };
    const Dictionary* font = embed_step_dict(document, target.font_id);
    const auto codes = used.find(target.font_id);
    if (!font || !font->has("ToUnicode") || codes == used.end() || codes->second.empty() ||
        font_is_reachable_from_an_unread_stream(document, target.font_id))
        return fallback(std::move(name_source));
    std::set<char32_t> wanted;
    for (const auto& [code, text] : tounicode_cid_characters(document, *font)) {
        if (code > 255 || !codes->second.contains(code) || text.empty()) continue;
        const char32_t c = text.front();
        if (c == 0 || c == 0xFFFD || is_private_use(c)) continue;
        wanted.insert(c);
    }
    if (wanted.empty()) return fallback(std::move(name_source));
    auto coverage = [&](const std::optional<FontSource>& source) {
        const Bytes* bytes = source ? programs.get(*source) : nullptr;
        return bytes ? program_coverage(*bytes, wanted) : 0.0;
    };
    double best = coverage(name_source);
    if (best >= 0.5) return fallback(std::move(name_source));
    const std::string_view stem = strip_subset_prefix(target.base_font);
    for (auto alternative : {first_builtin_face(stem), first_builtin_face(heuristic_standard14_key(stem)),
                             FontSource::builtin_face(naskh_for(stem))}) {
        if (!alternative || !programs.get(*alternative)) continue;
        const double score = coverage(alternative);
        if (score > best) {
            best = score;
            name_source = std::move(alternative);
        }
    }
    return fallback(std::move(name_source));
}

// A simple font without /Encoding whose Type 1 program is damaged beyond
// use is drawn through the encoding the program's clear text still names:
// its substitute reads the codes the same way only when that encoding is
// written into the font (a substitute has a built-in encoding of its own).
void keep_builtin_encoding_of_damaged_program(Document& document, ObjectId font_id) {
    const Dictionary* font = embed_step_dict(document, font_id);
    if (font == nullptr || font->has("Encoding")) return;
    const Object* value = font->find("FontDescriptor");
    const ObjectId* ref = value ? value->if_reference() : nullptr;
    const Dictionary* descriptor = ref ? embed_step_dict(document, *ref) : nullptr;
    if (descriptor == nullptr || !descriptor->has("FontFile")) return;
    const auto program = read_fontfile_stream_content(document, *descriptor, "FontFile");
    const auto parsed = program ? parse_type1_program(*program) : std::nullopt;
    if (!parsed || parsed->encoding.empty()) return;
    std::map<std::uint32_t, std::string> names(parsed->encoding.begin(), parsed->encoding.end());
    Dictionary encoding;
    encoding.set("Type", Object("Encoding"));
    encoding.set("Differences", Object(differences_runs(names)));
    embed_step_dict_mut(document, font_id)->set("Encoding", Object(std::move(encoding)));
}

}  // namespace

// ---- descriptors ------------------------------------------------------------------

void isolate_font_descriptors(Document& document) {
    std::map<ObjectId, std::vector<ObjectId>> sharing;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (!subtype || (*subtype != "Type1" && *subtype != "Type0" && *subtype != "MMType1" &&
                         *subtype != "TrueType" && *subtype != "CIDFontType0" && *subtype != "CIDFontType2"))
            continue;
        const Object* descriptor = font->find("FontDescriptor");
        if (const ObjectId* ref = descriptor ? descriptor->if_reference() : nullptr) sharing[*ref].push_back(id);
    }
    for (const auto& [descriptor, fonts] : sharing) {
        if (fonts.size() < 2) continue;
        const Dictionary* shared = embed_step_dict(document, descriptor);
        if (!shared) continue;
        const Dictionary original = *shared;
        for (std::size_t i = 1; i < fonts.size(); ++i) {
            const ObjectId copy = document.add_object(Object(original));
            if (Dictionary* font = embed_step_dict_mut(document, fonts[i])) font->set("FontDescriptor", Object(copy));
        }
    }
}

std::optional<std::string> expected_cidfont_subtype_from_fd_dict(const Document& document,
                                                                 const Dictionary& descriptor) {
    if (descriptor.has("FontFile2")) return "CIDFontType2";
    const Object* value = descriptor.find("FontFile3");
    const ObjectId* ref = value ? value->if_reference() : nullptr;
    const Object* stream_object = ref ? stored_object(document, *ref) : nullptr;
    const auto* stream = stream_object ? stream_object->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    folivane_objkit::object::Stream copy = *stream;
    (void)copy.decompress();
    if (cff_parser_parses(copy.content)) return "CIDFontType0";
    if (const auto cff = extract_cff_bytes_from_otf(copy.content); cff && cff_parser_parses(*cff))
        return "CIDFontType0";
    return std::nullopt;
}

void sync_subtypes_from_fontfile(Document& document) {
    std::map<ObjectId, std::string_view> expected;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (!dict || get_name(*dict, "Type") != "FontDescriptor") continue;
        if (dict->has("FontFile2")) {
            expected[id] = "TrueType";
        } else if (dict->has("FontFile3")) {
            expected[id] = "Type1";
        }
    }
    if (expected.empty()) return;
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    for (const ObjectId id : ids) {
        Dictionary* font = embed_step_dict_mut(document, id);
        if (!font) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "TrueType" && subtype != "MMType1" && subtype != "Type1") continue;
        const Object* fd = font->find("FontDescriptor");
        const ObjectId* ref = fd ? fd->if_reference() : nullptr;
        if (!ref) continue;
        if (const auto base = get_name(*font, "BaseFont"); base && base->size() >= 8 && (*base)[6] == '+') continue;
        const auto want = expected.find(*ref);
        if (want == expected.end()) continue;
        const Dictionary* descriptor = embed_step_dict(document, *ref);
        const Object* flags = descriptor ? descriptor->find("Flags") : nullptr;
        const bool symbolic = flags && flags->if_integer() && (*flags->if_integer() & 4) != 0;
        if (subtype != want->second) font->set("Subtype", Object(want->second));
        if (want->second != "TrueType" || symbolic) continue;
        const Object* encoding = font->find("Encoding");
        if (!encoding) {
            font->set("Encoding", Object("WinAnsiEncoding"));
        } else if (const std::string* name = encoding->if_name()) {
            if (*name != "WinAnsiEncoding" && *name != "MacRomanEncoding")
                font->set("Encoding", Object("WinAnsiEncoding"));
        } else if (const Dictionary* dict = encoding->if_dict()) {
            const auto base = get_name(*dict, "BaseEncoding");
            if (base != "WinAnsiEncoding" && base != "MacRomanEncoding") {
                Dictionary copy = *dict;
                copy.set("BaseEncoding", Object("WinAnsiEncoding"));
                font->set("Encoding", Object(std::move(copy)));
            }
        }
    }
    // CIDFonts, by reference or written inside their Type0 font.
    CidDescriptorCache cache;
    auto expected_for = [&](const Object* fd) -> std::optional<std::string> {
        if (!fd) return std::nullopt;
        if (const Dictionary* direct = fd->if_dict()) return expected_cidfont_subtype_from_fd_dict(document, *direct);
        const ObjectId* ref = fd->if_reference();
        return ref ? expected_cidfont_subtype_from_fd(document, *ref, cache) : std::nullopt;
    };
    for (const ObjectId id : ids) {
        Dictionary* font = embed_step_dict_mut(document, id);
        if (!font) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
            if (const auto want = expected_for(font->find("FontDescriptor")); want && want != subtype)
                font->set("Subtype", Object::name(*want));
        } else if (subtype == "Type0") {
            Object* descendants = font->find_mut("DescendantFonts");
            Array* list = descendants ? descendants->if_array() : nullptr;
            if (!list) continue;
            for (Object& element : *list) {
                Dictionary* cid_font = element.if_dict();
                if (!cid_font) continue;
                const auto inner = get_name(*cid_font, "Subtype");
                if (inner != "CIDFontType0" && inner != "CIDFontType2") continue;
                if (const auto want = expected_for(cid_font->find("FontDescriptor")); want && want != inner)
                    cid_font->set("Subtype", Object::name(*want));
            }
        }
    }
}

// ---- the step -----------------------------------------------------------------------

CjkFaceFinder system_cjk_face_finder() {
    return [](std::string_view language) -> std::optional<CjkFace> {
        // A collection of the four regions' faces: the one of the text's
        // language (Noto CJK and Source Han name them JP, KR, SC, TC).
        static const std::map<std::string_view, std::string_view> REGION = {
            {"ja", " JP"}, {"ko", " KR"}, {"zh-cn", " SC"}, {"zh-tw", " TC"}};
        const auto region = REGION.find(language);
        const auto region_face = [&](const pdf_interpret::interpret::CjkFont& font) -> std::optional<CjkFace> {
            const auto& bytes = *font.data;
            for (std::size_t i = 0; region != REGION.end() && i < extract_ttc_face::face_count(bytes); ++i) {
                const auto names = extract_ttc_face::face_names(bytes, i);
                if (std::ranges::any_of(names, [&](const std::string& n) { return n.find(region->second) != n.npos; }))
                    return CjkFace{font.path, i};
            }
            return std::nullopt;
        };
        const auto& source = pdf_interpret::interpret::system_cjk_font_source();
        const auto& found = source->get();
        if (found && found->data)
            if (auto face = region_face(*found)) return face;
        // The known files hold no face of the language: fontconfig's face
        // for it before the first known one (a Chinese face for Japanese
        // text draws other glyph forms).
        if (const auto other = source->for_language(language); other && other->data) {
            if (auto face = region_face(*other)) return face;
            return CjkFace{other->path, other->face_index};
        }
        if (!found || !found->data) return std::nullopt;
        return CjkFace{found->path, found->face_index};
    };
}

FontEmbedReport embed_fonts(Document& document, FontLookup& lookup, const FontEmbedOptions& options) {
    FontEmbedReport report;
    isolate_font_descriptors(document);
    lookup.reset_system_font_fallbacks();

    std::set<ObjectId> descendants;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font || !is_font_dict(*font) || get_name(*font, "Subtype") != "Type0") continue;
        const Object* list = font->find("DescendantFonts");
        if (const ObjectId* ref = list ? list->if_reference() : nullptr) list = stored_object(document, *ref);
        if (const Array* array = list ? list->if_array() : nullptr)
            for (const Object& element : *array)
                if (const ObjectId* ref = element.if_reference()) descendants.insert(*ref);
    }

    std::vector<NonEmbeddedFont> records;
    std::set<ObjectId> type3_fonts;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font || !is_font_dict(*font)) continue;
        ++report.fonts_total;
        if (descendants.contains(id)) continue;
        const auto subtype = get_name(*font, "Subtype").value_or("");
        // Type 3 glyphs are content streams: PDF/A asks no program of them.
        if (subtype == "Type3") {
            type3_fonts.insert(id);
            continue;
        }
        std::string base_font;
        if (const auto bytes = get_name_bytes_resolved(document, *font, "BaseFont")) {
            base_font = folivane_support::text::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        } else {
            base_font = fmt::format("FallbackFont{}", id.number);
        }
        if (subtype == "Type0") {
            const auto descendant = get_descendant_embed_info(document, *font);
            if (descendant && descendant->second) continue;
            if (!descendant) {
                if (has_embedded_font_program(document, *font)) continue;
                ++report.fonts_needing_embedding;
                report.failures.emplace_back(
                    base_font,
                    folivane_support::text::coded("no-descendant-font", "font {} has no descendant font to embed into",
                                                  folivane_support::text::param("name", base_font)));
                continue;
            }
            records.push_back({std::move(base_font), subtype, id, descendant->first, true});
        } else if (!has_embedded_font_program(document, *font)) {
            keep_builtin_encoding_of_damaged_program(document, id);
            records.push_back({std::move(base_font), subtype, id, id, false});
        }
    }

    const bool any_simple = std::ranges::any_of(records, [](const NonEmbeddedFont& r) { return !r.is_type0; });
    const UsedCodeMap used = any_simple ? collect_simple_font_used_codes(document) : UsedCodeMap{};
    report.fonts_needing_embedding += records.size();
    if (const auto symbols =
            std::ranges::count_if(records, [](const NonEmbeddedFont& r) { return r.base_font == "Symbol"; }))
        folivane_support::log::info(EMBED_LOG_TARGET, "  [embed] {} Symbol fonts to embed", symbols);

    SourceBytes programs;
    std::set<ObjectId> failed_owners;
    std::set<ObjectId> type0_records;
    for (const NonEmbeddedFont& record : records)
        if (record.is_type0) type0_records.insert(record.font_id);
    ShownCharacters shown;
    for (const NonEmbeddedFont& record : records) {
        std::optional<FontSource> source;
        if (record.is_type0) {
            Choice choice = type0_source(document, record, lookup, programs, options, type0_records, shown);
            if (choice.refusal) {
                report.failures.emplace_back(record.base_font,
                                             folivane_support::text::CodedText{"", *choice.refusal, {}});
                failed_owners.insert(record.descriptor_owner_id);
                continue;
            }
            source = std::move(choice.source);
        }
        if (!source) source = simple_source(document, record, lookup, programs, used);
        // PDF/A-1 carries a composite font's CFF only when it is CID-keyed:
        // a name-keyed one gives way to the next candidate, a built-in face.
        // A CJK font keeps its CJK face: no built-in face draws its text.
        const auto ordering =
            record.is_type0 ? descendant_ordering(document, record.descriptor_owner_id) : std::nullopt;
        const bool cjk = ordering && cjk_language(*ordering);
        if (options.settings.pdfa1 && record.is_type0 && !cjk && !part1_composite_program(programs, *source)) {
            const std::string_view stem = strip_subset_prefix(record.base_font);
            for (auto next : {first_builtin_face(stem), first_builtin_face(heuristic_standard14_key(stem))}) {
                if (next && part1_composite_program(programs, *next)) {
                    source = std::move(next);
                    break;
                }
            }
        }
        if (auto done = embed_font_on_target(document, record, *source, options.settings); done) {
            ++report.fonts_embedded;
            report.embedded.emplace_back(record.base_font, source->describe_coded());
            if (record.is_type0) report.composite_sources.insert_or_assign(record.descriptor_owner_id, *source);
            // A CIDFontType2 left without /CIDToGIDMap gets /Identity from
            // the later "cidtogidmap" step, with every other such font.
        } else {
            report.failures.emplace_back(record.base_font, done.error().to_coded());
            failed_owners.insert(record.descriptor_owner_id);
        }
    }

    // Left-over descriptors that a font still refers to (not a Type 3 font,
    // not one whose embedding failed above: that must not be undone here).
    std::set<ObjectId> referenced;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font || !is_font_dict(*font) || type3_fonts.contains(id) || failed_owners.contains(id)) continue;
        const Object* fd = font->find("FontDescriptor");
        if (const ObjectId* ref = fd ? fd->if_reference() : nullptr) referenced.insert(*ref);
    }
    static constexpr std::array<std::string_view, 14> STANDARD = {
        "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
        "Symbol",      "ZapfDingbats"};
    std::vector<std::pair<ObjectId, std::string>> left_over;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (!dict || get_name(*dict, "Type") != "FontDescriptor" || !referenced.contains(id) ||
            has_valid_font_file(document, *dict))
            continue;
        const auto name = get_name(*dict, "FontName");
        if (!name) continue;
        const std::string stem(strip_subset_prefix(*name));
        if (std::ranges::find(STANDARD, strip_subset_prefix(stem)) != STANDARD.end()) continue;
        left_over.emplace_back(id, stem);
    }
    for (const auto& [id, name] : left_over) {
        FontSource source = lookup.find_font_source(name).value_or(*FontSource::standard("Helvetica"));
        auto bytes = source.bytes();
        if (!bytes) continue;
        FontFileKind kind = source.font_file_kind(*bytes);
        // The program goes in as it is: PDF/A-1 carries no OpenType one, so
        // an installed OpenType file gives way to the standard font there.
        if (options.settings.pdfa1 && kind.subtype == "OpenType") {
            source = *FontSource::standard(heuristic_standard14_key(name));
            bytes = source.bytes();
            if (!bytes) continue;
            kind = source.font_file_kind(*bytes);
        }
        Dictionary stream_dict;
        stream_dict.set("Length", Object(static_cast<std::int64_t>(bytes->size())));
        if (kind.subtype) stream_dict.set("Subtype", Object::name(std::string(*kind.subtype)));
        folivane_objkit::object::Stream stream(std::move(stream_dict), *bytes);
        (void)stream.compress_with_level(9);
        const ObjectId program = document.add_object(Object(std::move(stream)));
        if (Dictionary* descriptor = embed_step_dict_mut(document, id)) {
            descriptor->set(kind.key, Object(program));
            ++report.fonts_embedded;
        }
    }

    // The follow-up repairs are for the programs just given: a document
    // that received none keeps its fonts as they are drawn (the later steps
    // of the conversion make their own repairs).
    if (report.fonts_embedded > 0) {
        sync_subtypes_from_fontfile(document);
        enforce_pdfa_font_compliance(document, options.settings.notdef_width_mirror);
        fix_font_descriptor_metrics(document);
        fix_type1_charset(document);
        fix_missing_cidtogidmap(document);
        fix_missing_simple_font_widths(document);
        fix_cidset(document);
    }
    report.system_font_fallbacks = lookup.system_font_fallbacks();
    return report;
}

void run_font_embed_step(pdfa::PdfAConversion& conversion) {
    if (!conversion.font_lookup)
        conversion.font_lookup.emplace(FontLookup::for_this_machine(conversion.log_font_fallback));
    FontEmbedOptions options;
    options.settings = {pdfa::part(conversion.level) == 1, conversion.remetric_substitutes,
                        conversion.notdef_width_mirror};
    options.cjk = conversion.cjk_faces ? *conversion.cjk_faces : system_cjk_face_finder();
    const FontEmbedReport report = embed_fonts(conversion.document, *conversion.font_lookup, options);
    // Which program stands in for which font: the reader of the report sees
    // what may now look different.
    for (const auto& [font, source] : report.embedded) {
        auto warning = folivane_support::text::coded("font-embedded-from", "font {} embedded from {}",
                                                     folivane_support::text::param("font", font),
                                                     folivane_support::text::param("source", source.text));
        folivane_support::text::add_value_code(warning, "source", source);
        conversion.warn(std::move(warning));
    }
    fix_incomplete_tounicode_from_encoding(conversion.document,
                                           {&conversion.report.warnings, &conversion.report.coded_warnings},
                                           map_scope_of(conversion.level));
    if (report.fonts_embedded > 0)
        sync_widths_from_embedded_fonts(conversion.document,
                                        {&conversion.report.warnings, &conversion.report.coded_warnings},
                                        conversion.notdef_width_mirror);
    conversion.system_font_fallbacks = report.system_font_fallbacks;
    conversion.composite_sources = report.composite_sources;
    conversion.report.fonts = pdfa::PdfAFontReport{report.failures, report.fonts_total, report.fonts_needing_embedding,
                                                   report.fonts_embedded};
}

}  // namespace pdf_manip::pdfa_fonts
