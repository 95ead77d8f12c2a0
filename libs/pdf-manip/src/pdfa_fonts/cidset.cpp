#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdfa_fixups/objects.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {
namespace cidset_impl {

using pdfa_fixups::objects::stored_dict_mut;

void remove_cidset(Document& document, ObjectId descriptor) {
    if (Dictionary* d = stored_dict_mut(document, descriptor)) d->remove("CIDSet");
}

void store_cidset(Document& document, ObjectId descriptor, Bytes bits) {
    Stream stream(Dictionary{}, std::move(bits));
    stream.allows_compression = false;
    const ObjectId id = document.add_object(Object(std::move(stream)));
    if (Dictionary* d = stored_dict_mut(document, descriptor)) d->set("CIDSet", Object(id));
}

void set_bit(Bytes& bits, std::uint32_t cid) {
    if (bits.size() <= cid / 8) bits.resize(cid / 8 + 1, 0);
    bits[cid / 8] = static_cast<std::uint8_t>(bits[cid / 8] | (0x80U >> (cid % 8)));
}

const std::set<std::uint16_t>* emptied_of(const Document& document, ObjectId descriptor, const EmptiedGlyphs* emptied) {
    if (emptied == nullptr) return nullptr;
    const auto key = embedded_font_program_key(document, descriptor);
    if (!key) return nullptr;
    const auto it = emptied->find(key->second);
    return it != emptied->end() ? &it->second : nullptr;
}

// The CIDs of a CFF program under a CIDFontType0: in a CID-keyed program the
// charset value of each glyph; in a name-keyed one (what OpenType subsetters
// such as fontTools write) the CIDs select glyphs directly, so each glyph id
// is a CID.
std::optional<Bytes> cff_cidset(std::span<const std::uint8_t> program, const std::set<std::uint16_t>* emptied) {
    auto table = cff_parser::cff::Table::parse(program);
    if (!table) {
        if (const auto cff = extract_cff_bytes_from_otf(program)) table = cff_parser::cff::Table::parse(*cff);
    }
    if (!table) return std::nullopt;
    const bool cid_keyed = table->is_cid();
    Bytes bits;
    bool any = false;
    for (std::uint32_t gid = 0; gid < table->glyph_count; ++gid) {
        if (emptied != nullptr && emptied->contains(static_cast<std::uint16_t>(gid))) continue;
        const auto cid = cid_keyed ? table->charset.gid_to_sid(static_cast<std::uint16_t>(gid))
                                   : std::optional<std::uint16_t>(static_cast<std::uint16_t>(gid));
        if (!cid) continue;
        set_bit(bits, *cid);
        any = true;
    }
    if (!any) return std::nullopt;
    return bits;
}

// The glyph id of each CID of a /CIDToGIDMap stream, decoded; none when it
// is no stream or does not decode.
std::optional<Bytes> mapped_glyphs(const Document& document, ObjectId map) {
    const Object* object = stored_object(document, map);
    const Stream* stream = object != nullptr ? object->if_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    auto read = pdfa_rules::decode_for_step(document, *stream);
    if (!read.decoded) return std::nullopt;
    return std::move(read.bytes);
}

// The CIDs a /CIDToGIDMap sends to a glyph of the program, glyph 0 among
// them (as under /Identity, where every glyph id below the glyph count is a
// CID present), less those whose glyph a subsetter emptied; none for a map
// of no CID.
std::optional<Bytes> mapped_cidset(std::span<const std::uint8_t> map, std::uint16_t glyphs,
                                   const std::set<std::uint16_t>* emptied) {
    Bytes bits;
    bool any = false;
    for (std::size_t cid = 0; 2 * cid + 1 < map.size() && cid <= 0xFFFF; ++cid) {
        const auto gid = static_cast<std::uint16_t>((map[2 * cid] << 8) | map[2 * cid + 1]);
        if (gid >= glyphs || (emptied != nullptr && emptied->contains(gid))) continue;
        set_bit(bits, static_cast<std::uint32_t>(cid));
        any = true;
    }
    if (!any) return std::nullopt;
    return bits;
}

}  // namespace cidset_impl
}  // namespace

Bytes cidset_bitstream(std::uint16_t glyphs) {
    if (glyphs == 0) return Bytes{0x00};
    Bytes bits((glyphs + 7U) / 8U, 0xFF);
    if (glyphs % 8 != 0) bits.back() = static_cast<std::uint8_t>(0xFFU << (8 - glyphs % 8));
    return bits;
}

std::uint64_t fix_cidset(Document& document, const EmptiedGlyphs* emptied) {
    using namespace cidset_impl;
    const std::vector<ObjectId> ids = pdfa_fixups::objects::snapshot(document);
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        const Dictionary* font = notdef_internal::dict_at(document, id);
        if (font == nullptr) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "CIDFontType0" && subtype != "CIDFontType2") continue;
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const ObjectId descriptor = *descriptor_ref->as_reference();
        const Dictionary* d = notdef_internal::dict_at(document, descriptor);
        const bool had_cidset = d != nullptr && d->has("CIDSet");
        // A producer may tag only the descriptor's /FontName; validators
        // take that for a subset too and ask it for a /CIDSet.
        const bool subset = is_cidset_subset_name(get_name(*font, "BaseFont").value_or("")) ||
                            (d != nullptr && is_cidset_subset_name(get_name(*d, "FontName").value_or("")));
        const std::set<std::uint16_t>* gone = emptied_of(document, descriptor, emptied);
        if (subtype == "CIDFontType0") {
            if (subset) {
                const auto program = read_embedded_font_data(document, descriptor);
                if (auto bits = program ? cff_cidset(*program, gone) : std::nullopt) {
                    store_cidset(document, descriptor, std::move(*bits));
                    ++count;
                    continue;
                }
            }
            if (had_cidset) {
                remove_cidset(document, descriptor);
                ++count;
            }
            continue;
        }
        if (!subset && !had_cidset) continue;
        ++count;
        const Object* map = font->find("CIDToGIDMap");
        const auto mapped =
            map != nullptr && map->is_reference() ? mapped_glyphs(document, *map->as_reference()) : std::nullopt;
        std::optional<Bytes> program;
        if (d != nullptr && d->has("FontFile2") && (map == nullptr || !map->is_reference() || mapped))
            program = read_embedded_font_data(document, descriptor);
        const auto glyphs = program ? truetype_num_glyphs(*program) : std::nullopt;
        const auto metrics = program ? truetype_n_hmetrics(*program) : std::nullopt;
        if (!glyphs || (metrics && *metrics > *glyphs)) {
            remove_cidset(document, descriptor);
            continue;
        }
        if (mapped) {
            // Through a /CIDToGIDMap stream the CIDs present are those sent to
            // a glyph the program has; PDF/A-1 asks a subset for their list
            // as for any other, and validators read a CID the /W array gives
            // a width as one the program has.
            if (auto bits = mapped_cidset(*mapped, *glyphs, gone)) {
                store_cidset(document, descriptor, std::move(*bits));
            } else {
                remove_cidset(document, descriptor);
            }
            continue;
        }
        Bytes bits = cidset_bitstream(*glyphs);
        if (gone != nullptr)
            for (const std::uint16_t gid : *gone)
                if (gid < *glyphs) bits[gid / 8] = static_cast<std::uint8_t>(bits[gid / 8] & ~(0x80U >> (gid % 8)));
        store_cidset(document, descriptor, std::move(bits));
    }
    return count;
}

std::uint64_t fix_missing_cidtogidmap(Document& document) {
    using pdfa_fixups::objects::stored_dict_mut;
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font != nullptr && get_name(*font, "Subtype") == "CIDFontType2" && !font->has("CIDToGIDMap"))
            fonts.push_back(id);
    }
    for (const ObjectId id : fonts)
        if (Dictionary* font = stored_dict_mut(document, id)) font->set("CIDToGIDMap", Object::name("Identity"));
    return fonts.size();
}

}  // namespace pdf_manip::pdfa_fonts
