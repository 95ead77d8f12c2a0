// Embedding one program into one font (the work of "font_embed" per font).
//
// Where this goes beyond a plain embedding, it is for the file to stay
// valid and the text to stay right: at PDF/A-1 an OpenType program goes in
// as its bare CFF table (PDF 1.4 has no FontFile3 /OpenType); an installed
// face whose licence forbids embedding is refused; a collection face is cut
// out with its size bounded by the collection's; and a composite font's
// ligature CIDs are sent to the ligature glyph, not to the glyph of their
// first letter.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdfa_rules::round_half_away;

std::uint32_t ttc_be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}
std::uint16_t ttc_be16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
void ttc_put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Dictionary* embed_dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}
const Dictionary* embed_dict_at(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object ? object->if_dict() : nullptr;
}

// The owner's /FontDescriptor when it is a reference to a dictionary.
std::optional<ObjectId> descriptor_reference(const Document& document, ObjectId owner) {
    const Dictionary* dict = embed_dict_at(document, owner);
    const Object* value = dict ? dict->find("FontDescriptor") : nullptr;
    const ObjectId* ref = value ? value->if_reference() : nullptr;
    if (!ref || !embed_dict_at(document, *ref)) return std::nullopt;
    return *ref;
}

// The names a collection face's name table gives under ids 4 and 6, as
// UTF-8 (UTF-16BE records decoded, the others taken as stored).
std::vector<std::string> ttc_names_at(std::span<const std::uint8_t> d, std::size_t p) {
    std::vector<std::string> out;
    if (p > d.size() || d.size() - p < 12) return out;
    const std::size_t tables = ttc_be16(d, p + 4);
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t rec = p + 12 + 16 * t;
        if (rec + 16 > d.size()) return out;
        if (std::string_view(reinterpret_cast<const char*>(d.data() + rec), 4) != "name") continue;
        const std::size_t off = ttc_be32(d, rec + 8);
        const std::size_t len = ttc_be32(d, rec + 12);
        if (off > d.size() || len > d.size() - off || len < 6) return out;
        const auto table = d.subspan(off, len);
        const std::size_t count = ttc_be16(table, 2);
        const std::size_t strings = ttc_be16(table, 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t r = 6 + 12 * i;
            if (r + 12 > table.size()) break;
            const std::uint16_t platform = ttc_be16(table, r);
            const std::uint16_t name_id = ttc_be16(table, r + 6);
            if (name_id != 4 && name_id != 6) continue;
            const std::size_t n = ttc_be16(table, r + 8);
            const std::size_t at = strings + ttc_be16(table, r + 10);
            if (at > table.size() || n > table.size() - at) continue;
            const auto raw = table.subspan(at, n);
            std::string text;
            if (platform == 0 || platform == 3) {
                for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
                    char32_t c = ttc_be16(raw, k);
                    if (c >= 0xD800 && c < 0xDC00 && k + 3 < raw.size()) {
                        const char32_t low = ttc_be16(raw, k + 2);
                        if (low >= 0xDC00 && low < 0xE000) {
                            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                            k += 2;
                        }
                    }
                    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
                    folivane_support::text::append_utf8(text, c);
                }
            } else {
                text.assign(raw.begin(), raw.end());
            }
            out.push_back(std::move(text));
        }
        return out;
    }
    return out;
}

bool face_name_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_ttc(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "ttcf";
}

// The Differences of the Symbol or ZapfDingbats built-in encoding.
Array builtin_symbolic_differences(bool dingbats) {
    std::map<std::uint32_t, std::string> names;
    for (unsigned code = 0; code < 256; ++code) {
        const auto name =
            dingbats
                ? pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(static_cast<std::uint8_t>(code))
                : pdf_standard_fonts::symbol_code_to_name(static_cast<std::uint8_t>(code));
        if (name) names[code] = std::string(*name);
    }
    return differences_runs(names);
}

bool is_standard_symbolic(const FontSource& source, std::string_view which) {
    const auto* standard = std::get_if<FontSource::BuiltinStandard>(&source.value);
    return standard && standard->name == which;
}

// The published metrics of the standard font a built-in program is, when
// it is one.
const pdf_standard_fonts::DescriptorMetrics* standard_descriptor_metrics(const FontSource& source) {
    const auto* standard = std::get_if<FontSource::BuiltinStandard>(&source.value);
    const auto font = standard ? pdf_standard_fonts::StandardFont::from_base_font(standard->name) : std::nullopt;
    if (!font || font->base_font_name() != standard->name) return nullptr;
    return &pdf_standard_fonts::descriptor_metrics(*font);
}

// A simple font whose name is a standard font's (Arial, TimesNewRomanPSMT,
// Courier New,Bold) was shown by readers as that standard font, its lines
// sized by the standard metrics whatever its descriptor said; embedded as
// the built-in standard program, its descriptor is made to say the same,
// so that the program and the text's geometry stay as they were. A font
// given a standard program only by the words of its name (FranklinGothic)
// was sized by its own descriptor and keeps it.
void describe_named_standard_program(Document& document, const NonEmbeddedFont& target, const FontSource& source,
                                     ObjectId descriptor) {
    if (target.is_type0) return;
    const auto* standard = std::get_if<FontSource::BuiltinStandard>(&source.value);
    const pdf_standard_fonts::DescriptorMetrics* metrics = standard_descriptor_metrics(source);
    if (!metrics) return;
    const auto named = pdf_standard_fonts::StandardFont::from_base_font(target.base_font);
    if (!named || named->base_font_name() != standard->name) return;
    Dictionary* d = embed_dict_mut(document, descriptor);
    if (!d) return;
    const auto& box = metrics->box;
    d->set("FontBBox", Object(Array{Object(box[0]), Object(box[1]), Object(box[2]), Object(box[3])}));
    d->set("Ascent", Object(metrics->ascent));
    d->set("Descent", Object(metrics->descent));
    d->set("CapHeight", Object(metrics->cap_height));
}

// The font's encoding with `names` added to its Differences, written
// directly into the font (an encoding dictionary other fonts may share stays
// as it was); the /Encoding entry it had before, none when it had none.
std::optional<Object> name_codes_in_encoding(Document& document, ObjectId font_id,
                                             const std::map<std::uint32_t, std::string>& names) {
    Dictionary* font = embed_dict_mut(document, font_id);
    if (font == nullptr) return std::nullopt;
    const Object* stored = font->find("Encoding");
    std::optional<Object> before;
    if (stored) before = *stored;
    auto [base, differences] = get_simple_encoding_info(document, *font);
    Dictionary encoding;
    const Object* resolved = stored;
    if (const ObjectId* ref = resolved ? resolved->if_reference() : nullptr) resolved = stored_object(document, *ref);
    if (const Dictionary* dict = resolved ? resolved->if_dict() : nullptr) encoding = *dict;
    encoding.set("Type", Object("Encoding"));
    if (!base.empty()) encoding.set("BaseEncoding", Object::name(base));
    for (const auto& [code, name] : names) differences[code] = name;
    encoding.set("Differences", Object(differences_runs(differences)));
    embed_dict_mut(document, font_id)->set("Encoding", Object(std::move(encoding)));
    return before;
}

// Step 5: the descriptor the program goes into.
std::optional<ObjectId> attach_to_descriptor(Document& document, const NonEmbeddedFont& target,
                                             const FontSource& source, std::string_view key, ObjectId program) {
    const Dictionary* owner = embed_dict_at(document, target.descriptor_owner_id);
    if (!owner) return std::nullopt;
    const Object* value = owner->find("FontDescriptor");
    const ObjectId* ref = value ? value->if_reference() : nullptr;
    const Dictionary* existing = ref ? embed_dict_at(document, *ref) : nullptr;
    ObjectId descriptor;
    if (existing && (existing->has("FontFile") || existing->has("FontFile2") || existing->has("FontFile3"))) {
        // Another font may share the broken descriptor; it keeps it.
        Dictionary copy = *existing;
        copy.remove("FontFile");
        copy.remove("FontFile2");
        copy.remove("FontFile3");
        copy.set(key, Object(program));
        descriptor = document.add_object(Object(std::move(copy)));
    } else if (existing) {
        descriptor = *ref;
        embed_dict_mut(document, descriptor)->set(key, Object(program));
        return descriptor;
    } else {
        const std::string name = get_name(*owner, "BaseFont").value_or("Unknown");
        Dictionary fresh;
        fresh.set("Type", Object("FontDescriptor"));
        fresh.set("FontName", Object::name(name));
        fresh.set("Flags", Object(is_symbolic_font_name(name) ? 4 : 32));
        // A built-in standard program is described by its own metrics:
        // readers size the text's boxes by them, and did so by the same
        // published values while the font had no program.
        const pdf_standard_fonts::DescriptorMetrics* standard = standard_descriptor_metrics(source);
        const std::array<std::int64_t, 4> box =
            standard ? standard->box : std::array<std::int64_t, 4>{0, -200, 1000, 800};
        fresh.set("FontBBox", Object(Array{Object(box[0]), Object(box[1]), Object(box[2]), Object(box[3])}));
        fresh.set("ItalicAngle", Object(0));
        fresh.set("Ascent", Object(standard ? standard->ascent : 800));
        fresh.set("Descent", Object(standard ? standard->descent : -200));
        fresh.set("CapHeight", Object(standard ? standard->cap_height : 700));
        fresh.set("StemV", Object(80));
        fresh.set(key, Object(program));
        descriptor = document.add_object(Object(std::move(fresh)));
    }
    embed_dict_mut(document, target.descriptor_owner_id)->set("FontDescriptor", Object(descriptor));
    return descriptor;
}

// The vertical metrics and box a document's own descriptor gives, those
// that are numbers: they describe the font the text was laid out in, and
// readers size its lines by them, where the substitute's tables describe
// another face. A descriptor made here has none of its own.
std::vector<std::pair<std::string, Object>> own_descriptor_metrics(const Document& document, ObjectId owner) {
    std::vector<std::pair<std::string, Object>> out;
    const auto descriptor = descriptor_reference(document, owner);
    const Dictionary* d = descriptor ? embed_dict_at(document, *descriptor) : nullptr;
    if (d == nullptr) return out;
    const auto number = [](const Object& v) { return v.is_integer() || v.if_real() != nullptr; };
    for (const char* key : {"Ascent", "Descent", "CapHeight"})
        if (const Object* v = d->find(key); v != nullptr && number(*v)) out.emplace_back(key, *v);
    if (const Object* v = d->find("FontBBox"))
        if (const Array* box = v->if_array(); box != nullptr && box->size() == 4 && std::ranges::all_of(*box, number))
            out.emplace_back("FontBBox", *v);
    return out;
}

// Step 6 for composite fonts with a TrueType program under an Identity CMap.
void build_cid_to_gid_map(Document& document, const NonEmbeddedFont& target, std::span<const std::uint8_t> program) {
    const Dictionary* type0 = embed_dict_at(document, target.font_id);
    if (!type0) return;
    const auto cmap = resolve_type0_cmap_name(document, *type0);
    if (!cmap || !is_identity_type0_cmap(*cmap)) return;
    const auto characters = tounicode_cid_characters(document, *type0);
    if (characters.empty()) return;
    const auto face = open_program_face(program);
    if (!face) return;
    const std::uint32_t glyphs = face->face.glyph_count();
    Bytes map(2 * (std::size_t{characters.rbegin()->first} + 1), 0);
    for (const auto& [cid, text] : characters) {
        const std::uint16_t glyph = glyph_for_unicode_text(face->face, text);
        if (glyph == 0 || glyph >= glyphs) continue;
        map[2 * std::size_t{cid}] = static_cast<std::uint8_t>(glyph >> 8);
        map[2 * std::size_t{cid} + 1] = static_cast<std::uint8_t>(glyph & 0xFF);
    }
    const ObjectId stream = document.add_object(Object(Stream(Dictionary(), std::move(map))));
    embed_dict_mut(document, target.descriptor_owner_id)->set("CIDToGIDMap", Object(stream));
}

// Step 7.
void repair_names(Document& document, const NonEmbeddedFont& target, std::optional<ObjectId> descriptor) {
    const std::string name = usable_font_name(target.base_font, target.font_id.number);
    const bool font_bad = !name_is_valid_utf8(document, target.font_id, "BaseFont");
    const bool owner_bad = target.descriptor_owner_id != target.font_id &&
                           !name_is_valid_utf8(document, target.descriptor_owner_id, "BaseFont");
    const bool descriptor_bad = descriptor && !name_is_valid_utf8(document, *descriptor, "FontName");
    if (font_bad)
        if (Dictionary* d = embed_dict_mut(document, target.font_id)) d->set("BaseFont", Object::name(name));
    if (owner_bad)
        if (Dictionary* d = embed_dict_mut(document, target.descriptor_owner_id))
            d->set("BaseFont", Object::name(name));
    if (descriptor_bad)
        if (Dictionary* d = embed_dict_mut(document, *descriptor)) d->set("FontName", Object::name(name));
}

// Whether a program is some other font's, standing in for the one named:
// none of its full or PostScript names is the font's name, letters and
// digits compared without case (so "Calibri,Bold" is "Calibri-Bold"). A
// built-in face without names is a substitute; a file without them is
// taken as the font's own.
bool program_is_substitute(const FontSource& source, std::span<const std::uint8_t> program,
                           std::string_view base_font) {
    const auto key = [](std::string_view name) {
        std::string out;
        for (const char c : name) {
            if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
        }
        return out;
    };
    const std::string wanted = key(base_font.size() >= 8 && base_font[6] == '+' ? base_font.substr(7) : base_font);
    const auto names = ttc_names_at(program, 0);
    if (names.empty()) return std::holds_alternative<FontSource::BuiltinFace>(source.value);
    return std::ranges::none_of(names, [&](const std::string& name) { return key(name) == wanted; });
}

// The CID-keyed CFF, or none: at PDF/A-1 a composite font can carry only
// that as a bare table.
bool cff_is_cid_keyed(std::span<const std::uint8_t> cff) {
    const auto table = cff_parser::cff::Table::parse(cff);
    return table && table->is_cid();
}

}  // namespace

// ---- collections ---------------------------------------------------------------

namespace extract_ttc_face {

std::size_t choose_face(std::span<const std::uint8_t> collection, std::string_view base_font) {
    const std::string_view wanted = base_font.size() >= 8 && base_font[6] == '+' ? base_font.substr(7) : base_font;
    if (collection.size() < 12) return 0;
    const std::uint64_t faces = ttc_be32(collection, 8);
    for (std::uint64_t i = 0; i < faces; ++i) {
        const std::uint64_t at = 12 + 4 * i;
        if (at + 4 > collection.size()) break;
        for (const std::string& name : ttc_names_at(collection, ttc_be32(collection, at)))
            if (face_name_iequal(name, wanted)) return i;
    }
    return 0;
}

std::size_t face_count(std::span<const std::uint8_t> collection) {
    return collection.size() < 12 ? 0 : ttc_be32(collection, 8);
}

std::vector<std::string> face_names(std::span<const std::uint8_t> collection, std::size_t index) {
    const std::uint64_t at = 12 + 4 * std::uint64_t{index};
    if (index >= face_count(collection) || at + 4 > collection.size()) return {};
    return ttc_names_at(collection, ttc_be32(collection, at));
}

std::optional<Bytes> extract(std::span<const std::uint8_t> d, std::size_t index) {
    if (d.size() < 12) return std::nullopt;
    const std::uint64_t faces = ttc_be32(d, 8);
    if (index >= faces || 12 + 4 * faces > d.size()) return std::nullopt;
    const std::uint64_t p = ttc_be32(d, 12 + 4 * index);
    if (p + 12 > d.size()) return std::nullopt;
    const std::uint64_t tables = ttc_be16(d, p + 4);
    if (p + 12 + 16 * tables > d.size()) return std::nullopt;
    std::vector<Rec> records;
    std::uint64_t total = 12 + 16 * tables;
    for (std::uint64_t t = 0; t < tables; ++t) {
        const std::size_t r = p + 12 + 16 * t;
        Rec rec{ttc_be32(d, r), ttc_be32(d, r + 4), ttc_be32(d, r + 8), ttc_be32(d, r + 12)};
        if (std::uint64_t{rec.offset} + rec.length > d.size()) return std::nullopt;
        total += (std::uint64_t{rec.length} + 3) & ~std::uint64_t{3};
        records.push_back(rec);
    }
    // Tables shared by several faces are copied once per use; the output
    // is never larger than the collection it came from.
    if (total > d.size()) return std::nullopt;
    Bytes out(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + 12));
    out.reserve(total);
    std::uint64_t offset = 12 + 16 * tables;
    for (const Rec& rec : records) {
        ttc_put32(out, rec.tag);
        ttc_put32(out, rec.checksum);
        ttc_put32(out, static_cast<std::uint32_t>(offset));
        ttc_put32(out, rec.length);
        offset += (std::uint64_t{rec.length} + 3) & ~std::uint64_t{3};
    }
    for (const Rec& rec : records) {
        out.insert(out.end(), d.begin() + rec.offset, d.begin() + rec.offset + rec.length);
        while (out.size() % 4 != 0) out.push_back(0);
    }
    return out;
}

}  // namespace extract_ttc_face

// ---- names and glyphs ------------------------------------------------------------

std::string usable_font_name(std::string_view base_font, std::uint32_t object_number) {
    std::string out;
    std::string_view rest = base_font;
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) continue;
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '+' ||
            *c == '-' || *c == '.' || *c == '_') {
            out.push_back(static_cast<char>(*c));
        } else if (folivane_support::text::is_white_space(*c)) {
            out.push_back('-');
        }
    }
    return out.empty() ? fmt::format("FallbackFont{}", object_number) : out;
}

std::uint16_t glyph_for_unicode_text(const font_embed::Face& face, std::u32string_view text) {
    if (text.size() == 1) return face.glyph_for(text.front());
    static constexpr std::array<std::pair<std::u32string_view, char32_t>, 5> LIGATURES = {{
        {U"ff", 0xFB00},
        {U"fi", 0xFB01},
        {U"fl", 0xFB02},
        {U"ffi", 0xFB03},
        {U"ffl", 0xFB04},
    }};
    for (const auto& [sequence, ligature] : LIGATURES)
        if (text == sequence) return face.glyph_for(ligature);
    // Any other sequence has no one glyph here; the .notdef steps see to it.
    return 0;
}

// ---- metrics -----------------------------------------------------------------------

void update_metrics_from_font(Document& document, const NonEmbeddedFont& target,
                              std::span<const std::uint8_t> program) {
    const auto face = open_program_face(program);
    const auto descriptor = descriptor_reference(document, target.descriptor_owner_id);
    if (face && face->face.units_per_em() != 0) {
        const double scale = 1000.0 / face->face.units_per_em();
        const ProgramWidthFace widths(*face);
        const bool has_glyf = face->face.has_glyf_table();
        if (descriptor) {
            Dictionary& d = *embed_dict_mut(document, *descriptor);
            d.set("Ascent", Object(round_half_away(face->face.ascender() * scale)));
            d.set("Descent", Object(round_half_away(face->face.descender() * scale)));
            Array box;
            for (const std::int32_t v : face->face.bounding_box()) box.emplace_back(round_half_away(v * scale));
            d.set("FontBBox", Object(std::move(box)));
            if (const auto cap = face->face.cap_height()) d.set("CapHeight", Object(round_half_away(*cap * scale)));
            if (!target.is_type0 && has_glyf) sync_simple_truetype_missing_width(document, *descriptor, widths, scale);
        }
        if (target.is_type0) {
            update_cid_widths(document, target.descriptor_owner_id, widths, scale);
        } else if (const Dictionary* font = embed_dict_at(document, target.font_id)) {
            const auto base = get_name(*font, "BaseFont");
            const bool symbol_like = is_font_symbolic(document, *font) || is_symbolic_font_name(target.base_font) ||
                                     (target.subtype != "Type1" && target.subtype != "MMType1") ||
                                     (base && base->size() > 7 && (*base)[6] == '+');
            bool keep = false;
            if (!symbol_like && get_simple_encoding_info(document, *font).first.empty()) {
                const Object* w = font->find("Widths");
                if (const ObjectId* ref = w ? w->if_reference() : nullptr) w = stored_object(document, *ref);
                keep = w && w->if_array() && !w->if_array()->empty();
            }
            if (!has_glyf && is_symbolic_font_name(target.base_font)) {
                update_simple_widths_cff_symbolic(document, target.base_font, target.font_id, program, widths, scale);
            } else if (!keep) {
                update_simple_widths(document, target.font_id, *face, scale);
            }
        }
    }
    if (is_symbolic_font_name(target.base_font) || !face || !descriptor) return;
    const auto subtables = face->face.cmap_subtables();
    const bool unicode = std::ranges::any_of(
        subtables, [](const font_embed::Face::CmapSubtable& s) { return s.platform_id == 3 && s.encoding_id == 1; });
    if (!unicode) return;
    Dictionary& d = *embed_dict_mut(document, *descriptor);
    if (const Object* flags = d.find("Flags"); flags && flags->if_integer())
        d.set("Flags", Object((*flags->if_integer() & ~std::int64_t{4 | 32}) + 32));
}

void update_metrics_from_cff(Document& document, const NonEmbeddedFont& target, const FontSource& source,
                             ObjectId program_stream, Bytes program, const EmbedSettings& settings) {
    const bool symbol = is_standard_symbolic(source, "Symbol");
    const bool dingbats = is_standard_symbolic(source, "ZapfDingbats");
    if (symbol || dingbats) {
        if (Dictionary* font = embed_dict_mut(document, target.font_id)) {
            const Object* encoding = font->find("Encoding");
            const std::string* name = encoding ? encoding->if_name() : nullptr;
            if (!encoding || (name && (*name == "WinAnsiEncoding" || *name == "MacRomanEncoding" ||
                                       *name == "StandardEncoding" || *name == "MacExpertEncoding"))) {
                Dictionary fresh;
                fresh.set("Type", Object("Encoding"));
                fresh.set("Differences", Object(builtin_symbolic_differences(dingbats)));
                font->set("Encoding", Object(std::move(fresh)));
            }
        }
    }
    // A font of another name got the program its name or style led to
    // (FranklinGothic-Demi and HelveticaNeue-Bold get Helvetica's): like a
    // TrueType substitute, it is made to agree with the widths the producer
    // placed the text by. A font that agrees already keeps the program byte
    // for byte (Arial, say).
    const auto* standard = std::get_if<FontSource::BuiltinStandard>(&source.value);
    const bool guessed = standard && !symbol && !dingbats && strip_subset_prefix(target.base_font) != standard->name &&
                         !is_symbolic_font_name(target.base_font);
    if (!target.is_type0 && (guessed || settings.remetric_substitutes)) {
        // Codes that declare two widths for one glyph get a copy each, named
        // in the font's encoding; taken back when the fit gives nothing.
        std::optional<std::optional<Object>> encoding_before;
        std::optional<GlyphCopiesForCodes> copies =
            copy_glyphs_for_conflicting_codes(document, target.font_id, program);
        if (copies) encoding_before = name_codes_in_encoding(document, target.font_id, copies->names);
        auto refitted = fit_cff_to_declared_widths(document, target.font_id, copies ? copies->program : program);
        if (!refitted && encoding_before) {
            Dictionary& font = *embed_dict_mut(document, target.font_id);
            if (*encoding_before) {
                font.set("Encoding", std::move(**encoding_before));
            } else {
                font.remove("Encoding");
            }
        }
        if (refitted) {
            const auto it = document.objects.find(program_stream);
            if (Stream* stream = it == document.objects.end() ? nullptr : it->second.if_stream()) {
                stream->set_plain_content(*refitted);
                stream->dict.set("Length", Object(static_cast<std::int64_t>(refitted->size())));
                program = std::move(*refitted);
            }
        }
    }
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table) return;
    const auto w0 = table->glyph_width_f64_truncated_defaults(cff_parser::GlyphId{0});
    if (const auto descriptor = descriptor_reference(document, target.descriptor_owner_id); descriptor && w0)
        embed_dict_mut(document, *descriptor)->set("MissingWidth", Object(round_half_away(*w0)));
    if (target.is_type0) return;
    const Dictionary* font = embed_dict_at(document, target.font_id);
    if (!font) return;
    const auto [base, differences] = get_simple_encoding_info(document, *font);
    std::uint64_t first_char = 0;
    if (const Object* fc = font->find("FirstChar"); fc && fc->if_integer() && *fc->if_integer() >= 0 &&
                                                    *fc->if_integer() <= std::numeric_limits<std::uint32_t>::max())
        first_char = static_cast<std::uint64_t>(*fc->if_integer());
    std::map<std::uint64_t, double> old;
    const Object* w = font->find("Widths");
    if (const ObjectId* ref = w ? w->if_reference() : nullptr) w = stored_object(document, *ref);
    if (const Array* widths = w ? w->if_array() : nullptr) {
        for (std::size_t i = 0; i < widths->size(); ++i) {
            const Object& entry = (*widths)[i];
            if (const auto* n = entry.if_integer()) old[first_char + i] = static_cast<double>(*n);
            if (const auto* r = entry.if_real()) old[first_char + i] = *r;
        }
    }
    Array out;
    bool reached = false;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto width = cff_width_for_code(*table, program, code, base, 1.0, differences, nullptr, nullptr,
                                              settings.notdef_width_mirror);
        reached = reached || width.has_value();
        const double value = width.value_or(w0.value_or(0.0));
        const auto held = old.find(code);
        if (held != old.end() && std::abs(held->second - value) <= 0.05) {
            const double kept = held->second;
            if (kept == std::trunc(kept) && std::abs(kept) < 9.0e15) {
                out.emplace_back(static_cast<std::int64_t>(kept));
            } else {
                out.emplace_back(kept);
            }
        } else {
            out.emplace_back(round_half_away(value));
        }
    }
    if (!reached) return;
    Dictionary& live = *embed_dict_mut(document, target.font_id);
    live.set("FirstChar", Object(0));
    live.set("LastChar", Object(255));
    live.set("Widths", Object(std::move(out)));
}

// ---- the embedding --------------------------------------------------------------

std::expected<void, ManipError> embed_font_on_target(Document& document, const NonEmbeddedFont& target,
                                                     const FontSource& source, const EmbedSettings& settings) {
    auto bytes = source.bytes();
    if (!bytes) return std::unexpected(ManipError::message(fmt::format("failed to read font {}", source.describe())));
    if (is_ttc(*bytes)) {
        const auto* file = std::get_if<FontSource::SystemFile>(&source.value);
        const std::size_t index =
            file && file->face ? *file->face : extract_ttc_face::choose_face(*bytes, target.base_font);
        auto face = extract_ttc_face::extract(*bytes, index);
        if (!face)
            return std::unexpected(
                ManipError::message(fmt::format("failed to extract face {} from TTC {}", index, source.describe())));
        bytes = std::move(face);
    }
    // Installed faces carry their maker's licence: a restricted or
    // bitmap-only face must not travel inside a document.
    if (std::holds_alternative<FontSource::SystemFile>(source.value)) {
        if (const auto face = open_program_face(*bytes)) {
            const auto refusal = font_embed::embedding_refusal(face->face.fs_type());
            if (refusal == font_embed::EmbeddingRefusal::Restricted ||
                refusal == font_embed::EmbeddingRefusal::BitmapOnly) {
                const auto described = source.describe_coded();
                auto refused =
                    folivane_support::text::coded("embedding-not-permitted", "font {} does not permit embedding",
                                                  folivane_support::text::param("source", described.text));
                folivane_support::text::add_value_code(refused, "source", described);
                return std::unexpected(ManipError::message(std::move(refused)));
            }
        }
    }
    FontFileKind kind = source.font_file_kind(*bytes);
    // What goes into the file, and the sfnt the metrics are read from.
    Bytes stored = *bytes;
    const bool open_type = kind.subtype == "OpenType";
    if (open_type && settings.pdfa1) {
        const auto cff = extract_cff_bytes_from_otf(*bytes);
        // A composite font takes a CID-keyed CFF only: a name-keyed one goes
        // in CID-keyed, each glyph under its glyph id, which is how readers
        // took the CIDs of the name-keyed program.
        std::optional<Bytes> program_bytes;
        if (cff && target.is_type0 && !cff_is_cid_keyed(*cff)) {
            program_bytes = cff_append::as_cid_keyed(*cff);
        } else if (cff) {
            program_bytes.emplace(cff->begin(), cff->end());
        }
        if (!program_bytes)
            return std::unexpected(
                ManipError::message(fmt::format("font {}: no program that PDF/A-1 can carry", target.base_font)));
        stored = std::move(*program_bytes);
        kind = {"FontFile3", target.is_type0 ? "CIDFontType0C" : "Type1C"};
    }
    const bool truetype = kind.key == "FontFile2";
    const bool sfnt = truetype || open_type;

    Dictionary stream_dict;
    stream_dict.set("Length", Object(static_cast<std::int64_t>(stored.size())));
    if (truetype) stream_dict.set("Length1", Object(static_cast<std::int64_t>(stored.size())));
    if (kind.subtype) stream_dict.set("Subtype", Object::name(std::string(*kind.subtype)));
    const ObjectId program = document.add_object(Object(Stream(std::move(stream_dict), stored)));

    const auto own_metrics = own_descriptor_metrics(document, target.descriptor_owner_id);
    const auto descriptor = attach_to_descriptor(document, target, source, kind.key, program);
    if (!descriptor) return std::unexpected(ManipError::message("font object not found"));

    // Step 6: subtypes that agree with the program.
    const ObjectId subtype_holder = target.is_type0 ? target.descriptor_owner_id : target.font_id;
    if (Dictionary* holder = embed_dict_mut(document, subtype_holder)) {
        const auto owner_subtype = get_name(*holder, "Subtype");
        if (!target.is_type0) {
            if (truetype && (target.subtype == "Type1" || target.subtype == "MMType1"))
                holder->set("Subtype", Object("TrueType"));
            if (kind.key == "FontFile3" && (target.subtype == "TrueType" || (open_type && settings.pdfa1)))
                holder->set("Subtype", Object("Type1"));
        } else if (truetype) {
            if (owner_subtype == "CIDFontType0") holder->set("Subtype", Object("CIDFontType2"));
        } else if (kind.subtype == "CIDFontType0C" && owner_subtype == "CIDFontType2") {
            holder->set("Subtype", Object("CIDFontType0"));
        }
    }
    if (target.is_type0 && truetype) build_cid_to_gid_map(document, target, stored);

    repair_names(document, target, descriptor);

    // A substitute has another font's advances, while the producer placed
    // the text by the widths it declared: the program is made to agree with
    // them, and the widths are then measured in it as for any program.
    std::optional<Array> declared;
    std::int64_t declared_first = 0;
    double tolerance = 0.0;
    if (truetype && !target.is_type0 && !is_symbolic_font_name(target.base_font) &&
        program_is_substitute(source, *bytes, target.base_font)) {
        if (auto fitted = fit_truetype_to_declared_widths(document, target.font_id, *bytes)) {
            const Dictionary* font = embed_dict_at(document, target.font_id);
            const Object* w = font->find("Widths");
            if (const ObjectId* ref = w->if_reference()) w = stored_object(document, *ref);
            declared = *w->if_array();
            declared_first = font->find("FirstChar")->as_i64().value_or(0);
            const auto face = open_program_face(*fitted);
            // Within what validators let a width differ from its glyph.
            tolerance = std::min(0.5 + 500.0 / (face ? face->face.units_per_em() : 1000), 0.99);
            const auto it = document.objects.find(program);
            Stream& stream = *it->second.if_stream();
            stream.set_plain_content(*fitted);
            stream.dict.set("Length", Object(static_cast<std::int64_t>(fitted->size())));
            stream.dict.set("Length1", Object(static_cast<std::int64_t>(fitted->size())));
            bytes = std::move(fitted);
        }
    }

    if (sfnt) {
        update_metrics_from_font(document, target, *bytes);
        if (Dictionary* d = embed_dict_mut(document, *descriptor))
            for (const auto& [key, value] : own_metrics) d->set(key, value);
        if (declared) keep_declared_widths(document, target.font_id, *declared, declared_first, tolerance);
    } else if (kind.key == "FontFile3") {
        update_metrics_from_cff(document, target, source, program, stored, settings);
        describe_named_standard_program(document, target, source, *descriptor);
    }

    if (truetype) {
        const Dictionary* d = embed_dict_at(document, *descriptor);
        const Object* flags = d ? d->find("Flags") : nullptr;
        if (flags && flags->if_integer() && (*flags->if_integer() & 4) != 0)
            fix_symbolic_truetype_cmap(document, program);
    }
    return {};
}

}  // namespace pdf_manip::pdfa_fonts
