// The step "registry_cid_aim". A Type0 font on a legacy CJK CMap
// (90ms-RKSJ-H, GBK-EUC-H …) that had no program turns its codes into CIDs
// of an Adobe collection; the TrueType substitute embedded for it numbers
// its glyphs otherwise. The font keeps its encoding and content and gets a
// CIDToGIDMap that sends each CID in use to the substitute's glyph for the
// same character, through the collection's CID-to-Unicode CMap.
//
// A planned font that received a substitute but cannot be aimed (its CMap
// is not one the program can read, or the substitute is no TrueType
// program) would draw arbitrary glyphs of the substitute: it is reported.
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>

#include "pdf_font/cmap.hpp"
#include "pdf_interpret/font/cid.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/substitutions.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/text_run.hpp"

namespace pdf_manip::pdfa_fonts {

struct aim_substituted_registry_cid_fonts::Aim {
    cmap_codes::CodeCidMap code_map;
    std::string ucs2_cmap;
    Bytes program;
    ObjectId descendant;
    cmap_codes::CodeSet used;
};

namespace {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using Aim = aim_substituted_registry_cid_fonts::Aim;

const Dictionary* aim_dict(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object ? object->if_dict() : nullptr;
}
Dictionary* aim_dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}

std::optional<cmap_codes::CMapSource> bundled_source(std::string_view name) { return cmap_codes::bundled(name); }

// Every string shown with a font `wanted` accepts, from the containers that
// name it and from tiling patterns and Type 3 glyph procedures under their
// own resources. Nothing is written back.
void for_each_shown_string(Document& document, const std::function<bool(ObjectId)>& wanted,
                           const std::function<void(ObjectId, const Bytes&)>& each) {
    const auto read_codes = [&](const std::vector<ObjectId>& streams, const ContainerFontMap& fonts) {
        std::map<std::string, ObjectId, std::less<>> names;
        for (const auto& [name, font] : fonts)
            if (wanted(font)) names.insert_or_assign(name, font);
        if (names.empty()) return;
        ShownTextCursor cursor;
        for (const ObjectId stream : streams) {
            const auto read = [&](Bytes& shown, const std::string& font, const ShownTextState&) -> StringFix {
                if (const auto it = names.find(font); it != names.end()) each(it->second, shown);
                return {};
            };
            Bytes unused;
            (void)rewrite_content_stream(document, stream, cursor, read, &unused);
        }
    };
    for (const ContentContainer& container : collect_notdef_content_containers(document))
        if (const auto map = resolve_notdef_container_font_map(document, container))
            read_codes(notdef_content_stream_ids(document, container.id), *map);
    for (const OwnResourcesStream& other : collect_pattern_and_glyph_streams(document))
        read_codes({other.stream}, other.fonts);
}

}  // namespace

std::optional<std::string> descendant_registry_ucs2_cmap_name(const Document& document, const Dictionary& cid_font) {
    const auto registry = cid_system_info_entry(document, cid_font, "Registry");
    const auto ordering = cid_system_info_entry(document, cid_font, "Ordering");
    if (!registry || !ordering) return std::nullopt;
    const auto name = pdf_interpret::font::cid::ucs2_cmap_name(
        pdf_font::cmap::CidFamily::from_registry_ordering(*registry, *ordering));
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::vector<ObjectId> plan_registry_cid_substitutions(const Document& document) {
    std::vector<ObjectId> plan;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font || get_name(*font, "Subtype") != "Type0") continue;
        const auto cmap = predefined_type0_cmap_name(document, *font);
        if (!cmap || is_identity_type0_cmap(*cmap) || is_unicode_predefined_type0_cmap(*cmap)) continue;
        const auto descendant = type0_descendant_id(document, *font);
        if (!descendant || type0_parents_of(document, *descendant) != 1) continue;
        const Dictionary* cid_font = aim_dict(document, *descendant);
        if (!cid_font || !descendant_registry_ucs2_cmap_name(document, *cid_font)) continue;
        if (has_embedded_font_program(document, *cid_font)) continue;
        plan.push_back(id);
    }
    return plan;
}

std::map<ObjectId, std::set<char32_t>> shown_collection_characters(Document& document,
                                                                   const std::set<ObjectId>& type0_fonts) {
    // How each font's shown bytes become characters: as UTF-16BE under a
    // UCS-2 or UTF-16 CMap, else through the CMap's CIDs and the collection.
    struct Reading {
        bool utf16 = false;
        std::optional<cmap_codes::CodeCidMap> code_map;
        std::shared_ptr<const pdf_font::cmap::CMap> unicode;
        cmap_codes::CodeSet used;
    };
    std::map<ObjectId, Reading> readings;
    for (const ObjectId id : type0_fonts) {
        const Dictionary* font = aim_dict(document, id);
        const auto cmap = font ? predefined_type0_cmap_name(document, *font) : std::nullopt;
        const auto descendant = font ? type0_descendant_id(document, *font) : std::nullopt;
        const Dictionary* cid_font = descendant ? aim_dict(document, *descendant) : nullptr;
        const auto ucs2 = cid_font ? descendant_registry_ucs2_cmap_name(document, *cid_font) : std::nullopt;
        if (!cmap || !ucs2) continue;
        Reading reading;
        if (cmap->starts_with("Uni") &&
            (cmap->find("-UCS2-") != std::string::npos || cmap->find("-UTF16-") != std::string::npos)) {
            reading.utf16 = true;
        } else {
            const auto source = cmap_codes::bundled(*cmap);
            reading.code_map = source ? cmap_codes::CodeCidMap::from_source(*source, bundled_source, 0) : std::nullopt;
            reading.unicode = text_run::builtin_predefined_cmap(*ucs2);
            if (!reading.code_map || !reading.unicode) continue;
        }
        readings.emplace(id, std::move(reading));
    }
    std::map<ObjectId, std::set<char32_t>> characters;
    if (readings.empty()) return characters;
    // One walk of the pages for every font.
    for_each_shown_string(
        document, [&](ObjectId id) { return readings.contains(id); },
        [&](ObjectId id, const Bytes& shown) {
            Reading& reading = readings.at(id);
            if (!reading.utf16) {
                reading.code_map->codes_or_superset(shown, reading.used);
                return;
            }
            auto& out = characters[id];
            for (std::size_t i = 0; i + 1 < shown.size(); i += 2) {
                const char32_t unit = (char32_t{shown[i]} << 8) | shown[i + 1];
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < shown.size()) {
                    const char32_t low = (char32_t{shown[i + 2]} << 8) | shown[i + 3];
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        out.insert(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        i += 2;
                        continue;
                    }
                }
                if (unit != 0 && (unit < 0xD800 || unit > 0xDFFF)) out.insert(unit);
            }
        });
    for (const auto& [id, reading] : readings) {
        if (reading.utf16) continue;
        for (const auto& [length, code] : reading.used) {
            const auto cid = reading.code_map->lookup(length, code);
            if (!cid || *cid == 0 || *cid > 0xFFFF) continue;
            const auto text = reading.unicode->lookup_bf_string_inner(*cid, true);
            if (const char32_t* c = text ? std::get_if<char32_t>(&*text) : nullptr) characters[id].insert(*c);
        }
    }
    return characters;
}

RegistryAimReport aim_substituted_registry_cid_fonts::run(Document& document, const std::vector<ObjectId>& plan,
                                                          const std::map<ObjectId, FontSource>* sources,
                                                          bool identity_only) {
    RegistryAimReport report;
    if (plan.empty() || document.objects.empty()) return report;
    std::map<ObjectId, Aim> aims;
    std::vector<ObjectId> to_identity;
    for (const ObjectId id : plan) {
        const Dictionary* font = aim_dict(document, id);
        const auto cmap = font ? predefined_type0_cmap_name(document, *font) : std::nullopt;
        if (!cmap) continue;
        const auto descendant = type0_descendant_id(document, *font);
        const Dictionary* cid_font = descendant ? aim_dict(document, *descendant) : nullptr;
        // Only a font that now has a substitute can draw wrong glyphs.
        if (!cid_font || !has_embedded_font_program(document, *cid_font)) continue;
        const std::string name = get_name(*font, "BaseFont").value_or(fmt::format("font {}", id.number));
        const auto source = cmap_codes::bundled(*cmap);
        auto code_map = source ? cmap_codes::CodeCidMap::from_source(*source, bundled_source, 0) : std::nullopt;
        if (!code_map) {
            report.failures.emplace_back(name, fmt::format("the substitute of {} cannot be aimed at the characters "
                                                           "of its CMap {}",
                                                           name, *cmap));
            continue;
        }
        const auto ucs2 = descendant_registry_ucs2_cmap_name(document, *cid_font);
        const Object* fd = cid_font->find("FontDescriptor");
        const ObjectId* fd_ref = fd ? fd->if_reference() : nullptr;
        const Dictionary* descriptor = fd_ref ? aim_dict(document, *fd_ref) : nullptr;
        auto program = descriptor ? read_fontfile_stream_content(document, *descriptor, "FontFile2") : std::nullopt;
        if (type0_parents_of(document, *descendant) == 1 && ucs2 &&
            ((get_name(*cid_font, "Subtype") == "CIDFontType0" && descriptor && descriptor->has("FontFile3")) ||
             (identity_only && program))) {
            // An OpenType CFF substitute takes no CIDToGIDMap: its codes are
            // re-encoded to its glyphs instead. So are a TrueType
            // substitute's when only Identity CMaps are wanted (PDF/A-1 as
            // validators read it: a CMap by name must be Identity-H or -V).
            to_identity.push_back(id);
            continue;
        }
        if (type0_parents_of(document, *descendant) != 1 || !ucs2 || get_name(*cid_font, "Subtype") != "CIDFontType2" ||
            !program || !pdf_font::sfnt::Face::parse(*program)) {
            report.failures.emplace_back(name, fmt::format("the substitute of {} is no TrueType program its CIDs "
                                                           "can be aimed at",
                                                           name));
            continue;
        }
        aims.emplace(id, Aim{std::move(*code_map), *ucs2, std::move(*program), *descendant, {}});
    }
    if (!to_identity.empty()) {
        const std::uint64_t done = reencode_registry_fonts_to_identity(document, to_identity, sources);
        report.aimed += done;
    }
    if (aims.empty()) return report;

    // The codes in use, read from every container that shows a planned
    // font, and from the patterns and Type 3 glyph procedures that show one
    // under their own resources (the same streams re-encoding rewrites).
    for_each_shown_string(
        document, [&](ObjectId font) { return aims.contains(font); },
        [&](ObjectId font, const Bytes& shown) {
            Aim& aim = aims.at(font);
            aim.code_map.codes_or_superset(shown, aim.used);
        });

    std::map<std::string, std::shared_ptr<const pdf_font::cmap::CMap>> unicode_maps;
    for (auto& [id, aim] : aims) {
        if (aim.used.empty()) continue;
        std::set<std::uint32_t> cids;
        for (const auto& [length, code] : aim.used) cids.insert(aim.code_map.lookup(length, code).value_or(0));
        auto loaded = unicode_maps.find(aim.ucs2_cmap);
        if (loaded == unicode_maps.end())
            loaded = unicode_maps.emplace(aim.ucs2_cmap, text_run::builtin_predefined_cmap(aim.ucs2_cmap)).first;
        if (!loaded->second) continue;
        const auto face = open_program_face(aim.program);
        if (!face) continue;
        std::uint32_t highest = 0;
        bool any = false;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> pairs;
        for (const std::uint32_t cid : cids) {
            if (cid > 0xFFFF) continue;
            highest = std::max(highest, cid);
            any = true;
            const auto text = loaded->second->lookup_bf_string_inner(cid, true);
            const char32_t* character = text ? std::get_if<char32_t>(&*text) : nullptr;
            // A text of several characters (a string) has no one glyph.
            if (!character) continue;
            const auto glyph = face->sfnt.unicode_glyph(*character);
            if (glyph && *glyph != 0 && *glyph < face->sfnt.glyph_count()) pairs.emplace_back(cid, *glyph);
        }
        Bytes map(2 * (std::size_t{any ? highest : 0} + 1), 0);
        for (const auto& [cid, glyph] : pairs) {
            map[2 * cid] = static_cast<std::uint8_t>(glyph >> 8);
            map[2 * cid + 1] = static_cast<std::uint8_t>(glyph & 0xFF);
        }
        const ObjectId stream = document.add_object(Object(Stream(Dictionary{}, std::move(map))));
        if (Dictionary* cid_font = aim_dict_mut(document, aim.descendant)) cid_font->set("CIDToGIDMap", Object(stream));
        if (const std::uint16_t upem = face->sfnt.units_per_em(); upem != 0) {
            if (const auto advance = face->sfnt.advance(0))
                if (Dictionary* cid_font = aim_dict_mut(document, aim.descendant))
                    cid_font->set("DW", Object(static_cast<std::int64_t>(std::round(*advance * 1000.0 / upem))));
            const ProgramWidthFace widths(*face);
            update_cid_widths(document, aim.descendant, widths, 1000.0 / upem);
        }
        ++report.aimed;
    }
    return report;
}

}  // namespace pdf_manip::pdfa_fonts
