// The step "ucs2_reencode". A Type0 font on a Unicode CMap (UniJIS-UCS2-H
// and the like) that had no program shows its text as Unicode values the
// CMap turns into collection CIDs; the substitute embedded for it numbers its
// glyphs otherwise. Its shown strings are rewritten to the substitute's glyph
// ids and the font becomes an Identity font over the substitute, with
// widths and a ToUnicode that keep the text.
//
// Beyond the plain rewrite: under a UTF-16 CMap a surrogate pair is one
// character and one glyph; a vertical (or legacy) font's /W2 follows its
// glyphs as /W does; and a content stream that pages show under different font names is
// rewritten for each of them into a copy of its own, so that no page shows
// codes meant for another font.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/substitutions.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/text_run.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using Reencode = reencode_substituted_ucs2_type0_fonts::Reencode;

const Dictionary* ucs2_dict(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object ? object->if_dict() : nullptr;
}
Dictionary* ucs2_dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}

std::string ucs2_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::int64_t round_saturating(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // half away from zero
    if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

bool is_unicode_record(const pdf_font::sfnt::EncodingRecord& r) {
    return r.platform_id == 0 || (r.platform_id == 3 && r.encoding_id == 1) ||
           (r.platform_id == 3 && r.encoding_id == 10 && (r.format == 12 || r.format == 13));
}

// The substitute's glyphs and advances, from an sfnt face or a bare CFF.
std::optional<std::pair<Ucs2Glyphs, std::map<std::uint16_t, std::int64_t>>> read_substitute(
    std::span<const std::uint8_t> program) {
    std::map<std::uint16_t, std::int64_t> widths;
    if (const auto face = pdf_font::sfnt::Face::parse(program)) {
        if (face->units_per_em() == 0) return std::nullopt;
        // Without a Unicode subtable no character has a glyph.
        if (std::ranges::none_of(face->encoding_records(), is_unicode_record)) return std::nullopt;
        // Characters are looked up in the face as the text asks for them
        // (face_unicode_glyph), not listed ahead: a CJK face maps tens of
        // thousands that a page never shows.
        Ucs2Glyphs glyphs;
        glyphs.by = std::map<char32_t, std::uint16_t>{};
        for (std::uint32_t g = 0; g < face->glyph_count(); ++g) {
            const auto advance = face->advance(static_cast<std::uint16_t>(g));
            widths[static_cast<std::uint16_t>(g)] =
                advance ? round_saturating(*advance * 1000.0 / face->units_per_em()) : 0;
        }
        return std::pair{std::move(glyphs), std::move(widths)};
    }
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table) return std::nullopt;
    std::map<std::string, std::uint16_t, std::less<>> by_name;
    if (!table->is_cid()) {
        for (std::uint32_t g = 0; g < table->glyph_count; ++g)
            if (const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}))
                by_name.emplace(std::string(*name), static_cast<std::uint16_t>(g));
    }
    const double first = table->font_matrix[0];
    const double scale = std::abs(first) > 2.220446049250313e-16 ? 1000.0 * first : 1.0;
    for (std::uint32_t g = 0; g < table->glyph_count; ++g)
        if (const auto w = table->glyph_width_f64(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}))
            widths[static_cast<std::uint16_t>(g)] = round_saturating(*w * scale);
    Ucs2Glyphs glyphs;
    glyphs.by = std::move(by_name);
    return std::pair{std::move(glyphs), std::move(widths)};
}

// The glyph of a character through the face's used Unicode subtables in
// table order, the first non-zero glyph winning.
std::uint16_t face_unicode_glyph(const pdf_font::sfnt::Face& face, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    const auto records = face.encoding_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!is_unicode_record(records[i])) continue;
        if (const auto g = face.lookup(i, c); g && *g != 0) return *g;
    }
    return 0;
}

struct Record {
    Reencode reencode;
    // The substitute's bytes and face when its glyphs are found by character.
    Bytes program;
    std::optional<pdf_font::sfnt::Face> face;
    // The old CMap's code-to-CID map, for a vertical font's /W2.
    std::shared_ptr<const pdf_font::cmap::CMap> old_cmap;
    // The descendant has a /W2 that follows the glyphs.
    bool carry_w2 = false;
    // A font on a legacy CMap: its codes, split by the CMap's codespace,
    // go to CIDs and through the collection's CID-to-Unicode map to the
    // characters the substitute is asked for.
    std::optional<cmap_codes::CodeCidMap> legacy;
    std::shared_ptr<const pdf_font::cmap::CMap> collection_unicode;
    // A legacy font's characters to the first CID each was shown as, for
    // its /W2.
    std::map<char32_t, std::uint32_t> legacy_cids;
    // A bare CID-keyed CFF substitute has no cmap: the face it was cut from
    // finds a character's glyph, and the CFF's charset that glyph's CID,
    // which is the new code.
    Bytes source_face;
    std::map<std::uint16_t, std::uint16_t> cid_of_glyph;
};

// Reads the source face of a bare CID-keyed CFF substitute into the record;
// false when there is none to read.
bool aim_through_source(Record& record, ObjectId descendant, const std::map<ObjectId, FontSource>* sources) {
    const auto source = sources ? sources->find(descendant) : std::map<ObjectId, FontSource>::const_iterator{};
    if (!sources || source == sources->end()) return false;
    const auto table = cff_parser::cff::Table::parse(record.program);
    if (!table || !table->is_cid()) return false;
    auto bytes = source->second.bytes();
    if (!bytes) return false;
    if (const auto* file = std::get_if<FontSource::SystemFile>(&source->second.value);
        file && bytes->size() >= 4 && std::equal(bytes->begin(), bytes->begin() + 4, "ttcf"))
        bytes = extract_ttc_face::extract(*bytes, file->face.value_or(0));
    if (!bytes || !pdf_font::sfnt::Face::parse(*bytes)) return false;
    std::map<std::uint16_t, std::int64_t> widths;
    for (std::uint32_t g = 0; g < table->glyph_count; ++g) {
        const auto cid = table->charset.gid_to_sid(static_cast<std::uint16_t>(g));
        if (!cid) continue;
        record.cid_of_glyph.emplace(static_cast<std::uint16_t>(g), *cid);
        const auto w = record.reencode.widths.find(static_cast<std::uint16_t>(g));
        if (w != record.reencode.widths.end()) widths.emplace(*cid, w->second);
    }
    record.reencode.widths = std::move(widths);
    record.source_face = std::move(*bytes);
    record.face.emplace(*pdf_font::sfnt::Face::parse(record.source_face));
    return true;
}

std::uint16_t glyph_of(const Record& record, char32_t c) {
    if (record.face && !record.source_face.empty()) {
        const auto cid = record.cid_of_glyph.find(face_unicode_glyph(*record.face, c));
        return cid == record.cid_of_glyph.end() ? 0 : cid->second;
    }
    if (record.face) return face_unicode_glyph(*record.face, c);
    return record.reencode.glyphs.glyph(c);
}

// The character of a legacy code, 0 when its CID has none (or several).
char32_t legacy_character(Record& record, std::uint8_t length, std::uint32_t code) {
    const auto cid = record.legacy->lookup(length, code);
    if (!cid || !record.collection_unicode) return 0;
    const auto text = record.collection_unicode->lookup_bf_string_inner(*cid, true);
    const char32_t* c = text ? std::get_if<char32_t>(&*text) : nullptr;
    if (!c) return 0;
    record.legacy_cids.emplace(*c, *cid);
    return *c;
}

// A legacy string as two-byte glyph codes: each code of the greedy split
// by codespace (bytes no range takes count as codes without a character).
bool rewrite_legacy_string(Bytes& shown, Record& record, std::map<char32_t, std::uint16_t>& codes) {
    Bytes out;
    const auto& ranges = record.legacy->codespace_ranges();
    for (std::size_t at = 0; at < shown.size();) {
        std::size_t used = 1;
        char32_t character = 0;
        for (std::size_t n = 1; n <= 4 && at + n <= shown.size(); ++n) {
            std::uint32_t value = 0;
            for (std::size_t k = 0; k < n; ++k) value = (value << 8) | shown[at + k];
            if (std::ranges::none_of(ranges, [&](const cmap_codes::CodespaceRange& r) {
                    return r.length == n && r.low <= value && value <= r.high;
                }))
                continue;
            used = n;
            character = legacy_character(record, static_cast<std::uint8_t>(n), value);
            break;
        }
        std::uint16_t glyph = 0;
        if (character != 0) {
            auto it = codes.find(character);
            if (it == codes.end()) it = codes.emplace(character, glyph_of(record, character)).first;
            glyph = it->second;
        }
        out.push_back(static_cast<std::uint8_t>(glyph >> 8));
        out.push_back(static_cast<std::uint8_t>(glyph & 0xFF));
        at += used;
    }
    shown = std::move(out);
    return true;
}

bool rewrite_string(Bytes& shown, Record& record, std::map<char32_t, std::uint16_t>& codes) {
    if (record.legacy) return rewrite_legacy_string(shown, record, codes);
    if (shown.size() < 2) return false;
    bool changed = false;
    Bytes out;
    out.reserve(shown.size());
    const std::size_t pairs = shown.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        const char32_t unit = (char32_t{shown[2 * i]} << 8) | shown[2 * i + 1];
        char32_t character = unit;
        std::size_t used = 1;
        if (record.reencode.utf16 && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < pairs) {
            const char32_t low = (char32_t{shown[2 * i + 2]} << 8) | shown[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                character = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                used = 2;
            }
        }
        auto it = codes.find(character);
        if (it == codes.end()) it = codes.emplace(character, glyph_of(record, character)).first;
        out.push_back(static_cast<std::uint8_t>(it->second >> 8));
        out.push_back(static_cast<std::uint8_t>(it->second & 0xFF));
        changed = changed || used == 2 || it->second != unit;
        i += used - 1;
    }
    if (shown.size() % 2 == 1) out.push_back(shown.back());
    if (changed) shown = std::move(out);
    return changed;
}

std::u16string units_of(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    const char32_t v = c - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// /W2 of the collection's CIDs, as CID to its (w1y, v1x, v1y).
std::map<std::uint32_t, std::array<Object, 3>> read_w2(const Document& document, const Dictionary& cid_font) {
    std::map<std::uint32_t, std::array<Object, 3>> out;
    const Object* w2 = cid_font.find("W2");
    if (const ObjectId* ref = w2 ? w2->if_reference() : nullptr) w2 = stored_object(document, *ref);
    const Array* items = w2 ? w2->if_array() : nullptr;
    if (!items) return out;
    for (std::size_t i = 0; i < items->size();) {
        const auto first = (*items)[i].if_integer();
        if (!first || *first < 0) break;
        if (i + 1 < items->size() && (*items)[i + 1].if_array()) {
            const Array& list = *(*items)[i + 1].if_array();
            for (std::size_t k = 0; k + 2 < list.size(); k += 3)
                out[static_cast<std::uint32_t>(*first + static_cast<std::int64_t>(k / 3))] = {list[k], list[k + 1],
                                                                                              list[k + 2]};
            i += 2;
        } else if (i + 4 < items->size() && (*items)[i + 1].if_integer()) {
            const auto last = *(*items)[i + 1].if_integer();
            for (std::int64_t cid = *first; cid <= last && cid - *first < 65536; ++cid)
                out[static_cast<std::uint32_t>(cid)] = {(*items)[i + 2], (*items)[i + 3], (*items)[i + 4]};
            i += 5;
        } else {
            break;
        }
    }
    return out;
}

// The characters the form's fields may be drawn with in each font of the
// form's resources (/DR /Font) that a field's default appearance names: the
// values, options and captions of the fields under it. The appearance step
// runs after this one and draws those texts in the font, which by then is
// an Identity font that only has codes for what was shown.
std::map<ObjectId, std::set<char32_t>> form_font_characters(const Document& document) {
    std::map<ObjectId, std::set<char32_t>> out;
    const auto catalog = document.catalog();
    const Object* held = catalog ? (*catalog)->find("AcroForm") : nullptr;
    if (const ObjectId* ref = held ? held->if_reference() : nullptr) held = stored_object(document, *ref);
    const Dictionary* form = held ? held->if_dict() : nullptr;
    if (!form) return out;
    const auto dict_of = [&](const Object* value) -> const Dictionary* {
        if (const ObjectId* ref = value ? value->if_reference() : nullptr) value = stored_object(document, *ref);
        return value ? value->if_dict() : nullptr;
    };
    const auto array_of = [&](const Object* value) -> const Array* {
        if (const ObjectId* ref = value ? value->if_reference() : nullptr) value = stored_object(document, *ref);
        return value ? value->if_array() : nullptr;
    };
    const Dictionary* dr = dict_of(form->find("DR"));
    const Dictionary* fonts = dr ? dict_of(dr->find("Font")) : nullptr;
    if (!fonts) return out;
    // The font resource a default appearance string names ("/F1 12 Tf").
    const auto named_font = [&](const Object* da) -> std::optional<ObjectId> {
        const auto* text = da ? da->if_string() : nullptr;
        if (!text) return std::nullopt;
        const auto name = default_appearance_font_resource(
            std::string_view(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size()));
        if (!name) return std::nullopt;
        const Object* font = fonts->find(*name);
        const ObjectId* ref = font ? font->if_reference() : nullptr;
        return ref ? std::optional<ObjectId>(*ref) : std::nullopt;
    };
    const auto add_text = [&](std::set<char32_t>& to, const Object* value) {
        if (const ObjectId* ref = value ? value->if_reference() : nullptr) value = stored_object(document, *ref);
        if (!value || !value->is_string()) return;
        const auto text = folivane_objkit::common_data_structures::decode_text_string(*value);
        if (!text) return;
        std::string_view rest(*text);
        while (!rest.empty())
            if (const auto c = folivane_support::text::next_utf8(rest); c && *c >= 0x20) to.insert(*c);
    };
    std::set<ObjectId> seen;
    struct Pending {
        const Object* field;
        const Object* da;
        int depth;
    };
    std::vector<Pending> pending;
    if (const Array* fields = array_of(form->find("Fields")))
        for (const Object& field : *fields) pending.push_back({&field, form->find("DA"), 0});
    constexpr int DEPTH = 64;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        if (const ObjectId* ref = at.field->if_reference(); ref && !seen.insert(*ref).second) continue;
        const Dictionary* field = dict_of(at.field);
        if (!field) continue;
        const Object* da = field->find("DA") ? field->find("DA") : at.da;
        if (const auto font = named_font(da)) {
            std::set<char32_t>& to = out[*font];
            const Object* value = field->find("V");
            if (const Array* values = array_of(value)) {
                for (const Object& v : *values) add_text(to, &v);
            } else {
                add_text(to, value);
            }
            if (const Array* options = array_of(field->find("Opt")))
                for (const Object& option : *options) {
                    if (const Array* pair = array_of(&option)) {
                        for (const Object& part : *pair) add_text(to, &part);
                    } else {
                        add_text(to, &option);
                    }
                }
            if (const Dictionary* mk = dict_of(field->find("MK"))) add_text(to, mk->find("CA"));
        }
        if (at.depth < DEPTH)
            if (const Array* kids = array_of(field->find("Kids")))
                for (const Object& kid : *kids) pending.push_back({&kid, da, at.depth + 1});
    }
    return out;
}

// A content container's fonts that have a record, by resource name.
using KeptNames = std::map<std::string, ObjectId, std::less<>>;

using Sources = std::map<ObjectId, FontSource>;
std::uint64_t reencode_to_identity(Document& document, const std::vector<ObjectId>& plan, bool legacy,
                                   const Sources* sources);

}  // namespace

std::uint16_t Ucs2Glyphs::glyph(char32_t c) const {
    if (const auto* unicode = std::get_if<0>(&by)) {
        const auto it = unicode->find(c);
        return it == unicode->end() ? 0 : it->second;
    }
    // A bare CFF program has no cmap: its names alone say.
    const auto& names = std::get<1>(by);
    return find_by_character_names(c,
                                   [&](std::string_view name) -> std::optional<std::uint16_t> {
                                       const auto it = names.find(name);
                                       if (it == names.end()) return std::nullopt;
                                       return it->second;
                                   })
        .value_or(0);
}

std::optional<std::string> cid_system_info_entry(const Document& document, const Dictionary& cid_font,
                                                 std::string_view key) {
    const Object* info = cid_font.find("CIDSystemInfo");
    if (const ObjectId* ref = info ? info->if_reference() : nullptr) info = stored_object(document, *ref);
    const Dictionary* dict = info ? info->if_dict() : nullptr;
    const Object* value = dict ? dict->find(key) : nullptr;
    if (!value) return std::nullopt;
    if (const std::string* name = value->if_name()) return folivane_support::text::lossy_utf8(*name);
    if (const auto* text = value->if_string()) return folivane_support::text::lossy_utf8(text->bytes);
    return std::nullopt;
}

std::vector<ObjectId> plan_ucs2_type0_substitutions(const Document& document) {
    std::vector<ObjectId> plan;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font || get_name(*font, "Subtype") != "Type0") continue;
        const auto cmap = resolve_type0_cmap_name(document, *font);
        if (!cmap || !is_unicode_predefined_type0_cmap(*cmap)) continue;
        const auto descendant = type0_descendant_id(document, *font);
        const Dictionary* cid_font = descendant ? ucs2_dict(document, *descendant) : nullptr;
        if (!cid_font) continue;
        if (cid_system_info_entry(document, *cid_font, "Ordering") == "Identity") continue;
        if (has_embedded_font_program(document, *cid_font)) continue;
        plan.push_back(id);
    }
    return plan;
}

bool reencode_ucs2_text_string(Bytes& shown, const Ucs2Glyphs& glyphs, std::map<char32_t, std::uint16_t>& codes,
                               bool utf16) {
    Record record;
    record.reencode.glyphs = glyphs;
    record.reencode.utf16 = utf16;
    return rewrite_string(shown, record, codes);
}

std::uint64_t reencode_substituted_ucs2_type0_fonts::run(Document& document, const std::vector<ObjectId>& plan,
                                                         const Sources* sources) {
    return reencode_to_identity(document, plan, false, sources);
}

std::uint64_t reencode_registry_fonts_to_identity(Document& document, const std::vector<ObjectId>& fonts,
                                                  const Sources* sources) {
    return reencode_to_identity(document, fonts, true, sources);
}

namespace {

std::uint64_t reencode_to_identity(Document& document, const std::vector<ObjectId>& plan, bool legacy,
                                   const Sources* sources) {
    if (plan.empty() || document.objects.empty()) return 0;
    std::map<ObjectId, Record> records;
    for (const ObjectId id : plan) {
        const Dictionary* font = ucs2_dict(document, id);
        const auto cmap =
            font ? (legacy ? predefined_type0_cmap_name(document, *font) : resolve_type0_cmap_name(document, *font))
                 : std::nullopt;
        const auto descendant = cmap ? type0_descendant_id(document, *font) : std::nullopt;
        const Dictionary* cid_font = descendant ? ucs2_dict(document, *descendant) : nullptr;
        const Object* fd = cid_font ? cid_font->find("FontDescriptor") : nullptr;
        const ObjectId* fd_ref = fd ? fd->if_reference() : nullptr;
        const Dictionary* descriptor = fd_ref ? ucs2_dict(document, *fd_ref) : nullptr;
        if (!descriptor) continue;
        auto program = read_fontfile_stream_content(document, *descriptor, "FontFile2");
        if (!program) program = read_fontfile_stream_content(document, *descriptor, "FontFile3");
        if (!program) continue;
        auto substitute = read_substitute(*program);
        if (!substitute) continue;
        Record record;
        record.program = std::move(*program);
        record.reencode.glyphs = std::move(substitute->first);
        record.reencode.widths = std::move(substitute->second);
        if (std::holds_alternative<std::map<char32_t, std::uint16_t>>(record.reencode.glyphs.by)) {
            record.face.emplace(*pdf_font::sfnt::Face::parse(record.program));
        } else if (std::get<1>(record.reencode.glyphs.by).empty() &&
                   !aim_through_source(record, *descendant, sources)) {
            continue;
        }
        record.reencode.descendant = *descendant;
        if (legacy) {
            record.legacy = cmap_codes::bundled_map(*cmap);
            const auto unicode = descendant_registry_ucs2_cmap_name(document, *cid_font);
            record.collection_unicode = unicode ? text_run::builtin_predefined_cmap(*unicode) : nullptr;
            if (!record.legacy || !record.collection_unicode || !record.face) continue;
        }
        const std::string lower = ucs2_lower(*cmap);
        record.reencode.vertical = lower.ends_with("-v");
        record.reencode.utf16 = lower.find("-utf16-") != std::string::npos;
        // A legacy font's CIDs are known from its codes; a Unicode font's
        // come from its old CMap.
        record.carry_w2 = cid_font->has("W2") && (legacy || record.reencode.vertical);
        if (!legacy && record.carry_w2) record.old_cmap = text_run::builtin_predefined_cmap(*cmap);
        records.emplace(id, std::move(record));
    }
    if (records.empty()) return 0;
    // The face borrows the record's bytes: it is made again where they now live.
    for (auto& [id, record] : records)
        if (record.face)
            record.face.emplace(
                *pdf_font::sfnt::Face::parse(record.source_face.empty() ? record.program : record.source_face));

    // Each container with the planned fonts its resources name; a stream
    // that containers show under different names is rewritten for each into
    // a copy of its own.
    const std::vector<ContentContainer> containers = collect_notdef_content_containers(document);
    std::vector<KeptNames> kept(containers.size());
    std::map<ObjectId, std::set<KeptNames>> shown_under;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (const auto map = resolve_notdef_container_font_map(document, containers[i]))
            for (const auto& [name, font] : *map)
                if (records.contains(font)) kept[i].insert_or_assign(name, font);
        for (const ObjectId stream : notdef_content_stream_ids(document, containers[i].id))
            shown_under[stream].insert(kept[i]);
    }
    std::set<ObjectId> rewritten;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (kept[i].empty()) continue;
        const std::vector<ObjectId> streams = notdef_content_stream_ids(document, containers[i].id);
        if (operations_cross_streams(document, streams)) continue;
        ShownTextCursor cursor;
        for (const ObjectId stream : streams) {
            const bool shared = shown_under[stream].size() > 1;
            const bool page = containers[i].kind == ContentContainer::Kind::Page;
            const bool done = !shared && rewritten.contains(stream);
            const auto fix = [&](Bytes& shown, const std::string& font, const ShownTextState&) -> StringFix {
                const auto it = kept[i].find(font);
                if (done || it == kept[i].end()) return {};
                Record& record = records.at(it->second);
                rewrite_string(shown, record, record.reencode.codes);
                // Every string of the font is written in hexadecimal, the
                // form of two-byte codes.
                return {true, {}, true, {}};
            };
            if (shared && !page) continue;
            Bytes copy;
            if (!rewrite_content_stream(document, stream, cursor, fix, shared ? &copy : nullptr)) continue;
            if (shared && !copy.empty()) give_page_its_own_copy(document, containers[i].id, stream, std::move(copy));
            rewritten.insert(stream);
        }
    }

    // Tiling patterns and Type 3 glyph procedures are no containers of
    // the list: each is read under its own resources' fonts.
    std::vector<std::pair<ObjectId, KeptNames>> others;
    for (const OwnResourcesStream& other : collect_pattern_and_glyph_streams(document)) {
        KeptNames names;
        for (const auto& [name, font] : other.fonts)
            if (records.contains(font)) names.insert_or_assign(name, font);
        if (!names.empty()) others.emplace_back(other.stream, std::move(names));
    }
    for (const auto& [stream, names] : others) {
        if (!rewritten.insert(stream).second) continue;
        ShownTextCursor cursor;
        const auto fix = [&](Bytes& shown, const std::string& font, const ShownTextState&) -> StringFix {
            const auto it = names.find(font);
            if (it == names.end()) return {};
            Record& record = records.at(it->second);
            rewrite_string(shown, record, record.reencode.codes);
            return {true, {}, true, {}};
        };
        (void)rewrite_content_stream(document, stream, cursor, fix);
    }

    // The characters the form's fields will be drawn with in a font get
    // their codes too, whether or not a page shows the font.
    for (const auto& [font, characters] : form_font_characters(document)) {
        const auto it = records.find(font);
        if (it == records.end()) continue;
        Record& record = it->second;
        for (const char32_t c : characters)
            if (!record.reencode.codes.contains(c)) record.reencode.codes.emplace(c, glyph_of(record, c));
    }

    std::uint64_t count = 0;
    for (auto& [id, record] : records) {
        const Reencode& r = record.reencode;
        if (r.codes.empty()) continue;
        std::map<std::uint16_t, char32_t> pairs;  // new code to the first old character
        for (const auto& [old_code, new_code] : r.codes)
            if (new_code != 0) pairs.emplace(new_code, old_code);
        std::vector<TwoByteToUnicodeEntry> entries;
        std::vector<CidWidth> widths;
        for (const auto& [new_code, old_code] : pairs) {
            entries.push_back({new_code, units_of(old_code)});
            const auto w = r.widths.find(new_code);
            widths.emplace_back(new_code, w == r.widths.end() ? 0 : w->second);
        }
        const std::string_view encoding = r.vertical ? "Identity-V" : "Identity-H";
        const std::string text = build_type0_tounicode_cmap(entries);
        const ObjectId to_unicode = document.add_object(Object(Stream(Dictionary{}, Bytes(text.begin(), text.end()))));
        const Dictionary* cid_font = ucs2_dict(document, r.descendant);
        const std::string base = cid_font ? get_name(*cid_font, "BaseFont").value_or("") : "";
        // /W2 by the collection's CIDs, read before the descendant changes.
        std::map<std::uint32_t, std::array<Object, 3>> w2;
        if (cid_font && record.carry_w2) w2 = read_w2(document, *cid_font);
        if (Dictionary* font = ucs2_dict_mut(document, id)) {
            font->set("Encoding", Object::name(std::string(encoding)));
            font->set("ToUnicode", Object(to_unicode));
            if (!base.empty()) font->set("BaseFont", Object::name(fmt::format("{}-{}", base, encoding)));
        }
        Array w = build_cid_w_array(widths, 0);
        if (Dictionary* descendant = ucs2_dict_mut(document, r.descendant)) {
            Dictionary info;
            info.set("Registry", Object::string("Adobe"));
            info.set("Ordering", Object::string("Identity"));
            info.set("Supplement", Object(std::int64_t{0}));
            descendant->set("CIDSystemInfo", Object(std::move(info)));
            if (get_name(*descendant, "Subtype") == "CIDFontType2") {
                descendant->set("CIDToGIDMap", Object::name("Identity"));
            } else {
                descendant->remove("CIDToGIDMap");
            }
            descendant->set("DW", Object(std::int64_t{0}));
            if (w.empty()) {
                descendant->remove("W");
            } else {
                descendant->set("W", Object(std::move(w)));
            }
            if (record.carry_w2 && (record.legacy || record.old_cmap)) {
                // Each glyph code takes the vertical metrics of the CID its
                // old character was; the rest fall back to /DW2.
                Array out;
                for (const auto& [new_code, old_code] : pairs) {
                    std::optional<std::uint32_t> cid;
                    if (record.legacy) {
                        if (const auto it = record.legacy_cids.find(old_code); it != record.legacy_cids.end())
                            cid = it->second;
                    } else if (old_code <= 0xFFFF) {
                        cid = record.old_cmap->lookup_cid_code(static_cast<std::uint32_t>(old_code), 2);
                    }
                    const auto metrics = cid ? w2.find(*cid) : w2.end();
                    if (metrics == w2.end()) continue;
                    out.emplace_back(std::int64_t{new_code});
                    out.emplace_back(Array{metrics->second[0], metrics->second[1], metrics->second[2]});
                }
                if (out.empty()) {
                    descendant->remove("W2");
                } else {
                    descendant->set("W2", Object(std::move(out)));
                }
            }
        }
        ++count;
    }
    return count;
}

}  // namespace

}  // namespace pdf_manip::pdfa_fonts
