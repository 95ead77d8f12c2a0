// CIDFont widths against their programs. The TrueType step restates a /W in
// the shape its producer wrote where it can (viewers and diff tools then see
// only the values that were wrong) and rebuilds /DW and /W only when the
// declared widths disagree and cannot be restated.
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "pdf_font/cid_metrics.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdfa_rules::round_half_away;

// Returns null for a missing object or one that is not a dictionary. Several callers dereference
// the result directly; they have already found the dictionary through font_dict.
Dictionary* font_dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    if (it == document.objects.end()) return nullptr;
    return it->second.if_dict();
}

const Dictionary* font_dict(const Document& document, ObjectId id) {
    const Object* stored = stored_object(document, id);
    return stored ? stored->if_dict() : nullptr;
}

// A value stored directly or behind one reference.
const Object* value_of(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    return stored_object(document, *value->as_reference());
}

std::optional<std::int64_t> integer_of(const Object& o) {
    if (!o.is_integer()) return std::nullopt;
    const auto v = o.as_i64();
    return v ? std::optional(*v) : std::nullopt;
}

// Reals are rounded half away from zero, so 499.5 becomes 500. Anything but a number gives none,
// which restate_declared_cid_widths takes as a sign of a malformed /W.
std::optional<std::int64_t> number_rounded(const Object& o) {
    if (o.is_integer()) return integer_of(o);
    if (o.is_real()) {
        if (const auto v = o.as_float()) return round_half_away(*v);
    }
    return std::nullopt;
}

// The elements of a CIDFont's /W or /W2 (stored directly or behind one
// reference), each member behind at most one reference too.
std::vector<pdf_font::cid_metrics::Entry> metric_entries_of(const Document& document, const Dictionary& cid_font,
                                                            std::string_view key) {
    const Object* held = value_of(document, cid_font.find(key));
    const Array* runs = held != nullptr ? held->if_array() : nullptr;
    // A missing key and a value that is no array both give an empty list, so callers see a font
    // that declares nothing rather than an error.
    if (runs == nullptr) return {};
    return pdf_font::cid_metrics::metric_entries(
        *runs,
        [&](const Object& value) -> std::optional<double> {
            const Object* v = value_of(document, &value);
            if (v == nullptr) return std::nullopt;
            if (const std::int64_t* i = v->if_integer()) return static_cast<double>(*i);
            if (const double* d = v->if_real()) return *d;
            return std::nullopt;
        },
        [&](const Object& value) -> const Array* {
            const Object* v = value_of(document, &value);
            return v != nullptr ? v->if_array() : nullptr;
        });
}

// The glyph ids of a /CIDToGIDMap stream, decoded (the stored bytes when
// decoding fails); none for a name or anything that is not a stream.
std::optional<Bytes> cid_to_gid_bytes(const Document& document, const Dictionary& font) {
    const Object* map = value_of(document, font.find("CIDToGIDMap"));
    if (map == nullptr || !map->is_stream()) return std::nullopt;
    return pdfa_rules::decode_for_step(document, **map->as_stream()).bytes;
}

// A map that is present but does not resolve is neither identity nor absent. program_cid_advances
// then finds no stream either and gives up on the font instead of assuming CID = glyph.
bool is_identity_or_absent(const Document& document, const Dictionary& font) {
    const Object* map = font.find("CIDToGIDMap");
    if (map == nullptr) return true;
    const Object* v = value_of(document, map);
    return v != nullptr && v->is_name() && *v->as_name() == "Identity";
}

// A program whose head and hhea say it keeps no advances at all.
bool program_stores_no_advances(std::span<const std::uint8_t> bytes) {
    // An sfnt header takes 12 bytes and holds the table count in bytes 4 and 5. Data that is
    // shorter, or that lists no tables, is not judged here and goes on to the normal readers.
    if (bytes.size() < 12 || (bytes[4] == 0 && bytes[5] == 0)) return false;
    const auto head = pdf_font::sfnt::find_table(bytes, "head");
    const auto hhea = pdf_font::sfnt::find_table(bytes, "hhea");
    // The sizes cover the last fields read: two bytes at offset 50 of head and two at offset 34 of
    // hhea.
    if (!head || !hhea || head->size() < 52 || hhea->size() < 36) return false;
    const auto index_to_loc = static_cast<std::int16_t>(((*head)[50] << 8) | (*head)[51]);
    const auto metrics = static_cast<std::uint16_t>(((*hhea)[34] << 8) | (*hhea)[35]);
    // The loca format in head is defined as 0 or 1, so a larger value shows a header that does not
    // follow the format. Both signs are required: a metric count of 0 with a regular format is not
    // enough. The format is signed, so 0xFFFF reads as -1 and does not count as larger.
    return index_to_loc > 1 && metrics == 0;
}

// Toward zero, saturating; NaN gives 0.
std::int64_t truncate_toward_zero(double v) {
    // NaN has to be caught first, because it fails both comparisons below and would reach the
    // cast.
    if (std::isnan(v)) return 0;
    // The bound is 2^63, one more than the largest int64. Casting a double outside the range is
    // undefined, so both ends are settled before the cast; -3.7 simply becomes -3.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// An empty array removes /W rather than leaving the old one, whose entries would go on overriding
// the new /DW.
void write_widths(Dictionary& font, std::int64_t default_width, Array w) {
    font.set("DW", Object(default_width));
    if (w.empty()) {
        font.remove("W");
    } else {
        font.set("W", Object(std::move(w)));
    }
}

// The widths by CID of a CIDFontType2 program through the font's
// /CIDToGIDMap: every glyph under /Identity (or no map), else the stream's
// glyph ids (0xFFFF listing nothing, a glyph past the program width 0).
// None for a program with neither a face nor raw metrics, units per em 0,
// or a map of another kind.
using CidAdvance = std::pair<std::uint16_t, double>;

std::optional<std::vector<CidAdvance>> program_cid_advances(const Document& document, const Dictionary& font,
                                                            std::span<const std::uint8_t> bytes) {
    // The raw metrics are the second choice, for a program that does not open as a face.
    // Afterwards exactly one of width_face and raw is set, and advance() below chooses by that.
    const auto face = open_program_face(bytes);
    std::optional<ProgramWidthFace> width_face;
    std::optional<TtRawMetrics> raw;
    std::uint32_t glyph_count = 0;
    std::uint16_t upem = 0;
    if (face) {
        width_face.emplace(*face);
        upem = face->sfnt.units_per_em();
        glyph_count = face->sfnt.glyph_count();
    } else {
        raw = tt_parse_raw_metrics(bytes);
        if (!raw) return std::nullopt;
        upem = raw->units_per_em;
        glyph_count = raw->num_glyphs;
    }
    // Has to come before the scale is computed, which divides by this value.
    if (upem == 0) return std::nullopt;
    // Widths in a PDF are thousandths of the em: with 2048 units per em, an advance of 1229
    // becomes about 600.1.
    const double scale = 1000.0 / upem;
    const auto advance = [&](std::uint16_t g) -> std::optional<std::uint16_t> {
        if (width_face) return width_face->advance(g);
        // hmtx holds records of four bytes, the advance first, for the leading num_h_metrics
        // glyphs; all later glyphs share the last advance. With 3 metrics, glyph 7 reads record 2,
        // at bytes 8 and 9.
        const std::size_t index = raw->num_h_metrics == 0 ? 0 : std::min<std::size_t>(g, raw->num_h_metrics - 1u);
        // A table cut short gives no advance, which width_of turns into width 0 instead of reading
        // past the end.
        if (4 * index + 2 > raw->hmtx.size()) return std::nullopt;
        return static_cast<std::uint16_t>((raw->hmtx[4 * index] << 8) | raw->hmtx[4 * index + 1]);
    };
    const auto width_of = [&](std::uint16_t g) -> double {
        const auto a = advance(g);
        return a ? static_cast<double>(*a) * scale : 0.0;
    };

    std::vector<CidAdvance> list;
    if (is_identity_or_absent(document, font)) {
        for (std::uint32_t g = 0; g < glyph_count && g < 65536; ++g) {
            list.emplace_back(static_cast<std::uint16_t>(g), width_of(static_cast<std::uint16_t>(g)));
        }
    } else if (const auto map = cid_to_gid_bytes(document, font)) {
        // The condition needs both bytes of an entry, so an odd last byte is ignored.
        for (std::size_t cid = 0; 2 * cid + 1 < map->size() && cid < 65536; ++cid) {
            const auto glyph = static_cast<std::uint16_t>(((*map)[2 * cid] << 8) | (*map)[2 * cid + 1]);
            if (glyph == 0xFFFF) continue;
            list.emplace_back(static_cast<std::uint16_t>(cid), glyph >= glyph_count ? 0.0 : width_of(glyph));
        }
    } else {
        return std::nullopt;
    }
    // In both branches the list rises by CID and names each CID at most once. build_cid_w_array
    // depends on that order to find its runs.
    return list;
}

// The rounded widths are the ones written to the font. The exact advances stay useful beside them,
// for the one-unit tolerance in restate_declared_cid_widths.
std::vector<CidWidth> rounded_cid_widths(std::span<const CidAdvance> advances) {
    std::vector<CidWidth> list;
    list.reserve(advances.size());
    for (const auto& [cid, w] : advances) list.emplace_back(cid, round_half_away(w));
    return list;
}

std::optional<std::vector<CidWidth>> program_cid_widths(const Document& document, const Dictionary& font,
                                                        std::span<const std::uint8_t> bytes) {
    const auto advances = program_cid_advances(document, font, bytes);
    if (!advances) return std::nullopt;
    return rounded_cid_widths(*advances);
}

// Discards what the font declared and writes the program's widths alone. The commonest width
// becomes /DW, so that /W can leave out as many CIDs as possible. The object must be a dictionary,
// which the caller has checked.
void rebuild_widths(Document& document, ObjectId cid_font, std::span<const CidWidth> list) {
    std::vector<std::int64_t> values;
    for (const auto& [cid, w] : list) values.push_back(w);
    const std::int64_t dw = most_frequent_width(values);
    write_widths(*font_dict_mut(document, cid_font), dw, build_cid_w_array(list, dw));
}

// The font is named by its /BaseFont or, lacking one, by its object number in the form "12 0 R".
folivane_support::text::CodedText no_advances_warning(const Dictionary& font, ObjectId cid_font) {
    return folivane_support::text::coded(
        "font-no-advance-widths", "font {} has no usable advance widths; its declared widths were kept",
        folivane_support::text::param("font",
                                      get_name(font, "BaseFont").value_or(fmt::format("{} 0 R", cid_font.number))));
}

// The CIDFont of subtype `wanted` a font step handles for the object `id`:
// the object itself, or the descendant of a Type0 font with a valid program.
std::optional<ObjectId> selected_cid_font(const Document& document, ObjectId id, std::string_view wanted) {
    // A pass over all objects can select the same CIDFont twice, once as itself and once through
    // its Type0 parent. Callers that must act once per font keep their own set of ids.
    const Dictionary* dict = font_dict(document, id);
    if (dict == nullptr) return std::nullopt;
    const auto subtype = get_name(*dict, "Subtype");
    ObjectId cid_font = id;
    if (subtype == "Type0") {
        const auto descendant = get_descendant_embed_info(document, *dict);
        if (!descendant || !descendant->second) return std::nullopt;
        cid_font = descendant->first;
    } else if (subtype != wanted) {
        return std::nullopt;
    }
    const Dictionary* font = font_dict(document, cid_font);
    // The subtype is tested on the CIDFont itself, since a Type0 parent can have either kind of
    // descendant.
    if (font == nullptr || get_name(*font, "Subtype") != wanted) return std::nullopt;
    return cid_font;
}

// The ids are copied out first because a pass may add objects while it runs, as a new /CIDToGIDMap
// stream does. Objects added on the way are not visited.
std::vector<ObjectId> object_ids(const Document& document) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    return ids;
}

// The strings shown in each font, from every page's content and the form
// XObjects it draws (each form once, at most 16 deep).
using ShownByFont = std::map<ObjectId, std::vector<std::string>>;

// Accepts a null dictionary, so that a page without resources and a font name that is not found
// need no separate tests in gather_shown.
const Dictionary* dict_value(const Document& document, const Dictionary* dict, std::string_view key) {
    if (dict == nullptr) return nullptr;
    const Object* v = value_of(document, dict->find(key));
    return v ? v->if_dict() : nullptr;
}

void gather_shown(const Document& document, std::span<const std::uint8_t> content, const Dictionary* resources,
                  ShownByFont& out, std::set<ObjectId>& forms, int depth) {
    const auto ops = inline_image::decode_impl(content, false);
    // Content that cannot be decoded contributes no strings; the rest of the document is still
    // gathered.
    if (!ops) return;
    const Dictionary* fonts = dict_value(document, resources, "Font");
    const Dictionary* xobjects = dict_value(document, resources, "XObject");
    std::optional<ObjectId> current;
    const auto shown = [&](const Object& o) {
        if (const auto* str = o.if_string(); str && current) out[*current].push_back(str->bytes);
    };
    for (const auto& op : *ops) {
        const std::string& name = op.operator_;
        if (name == "Tf" && !op.operands.empty() && op.operands.begin()->is_name()) {
            // The old font is cleared before the lookup. If the new name is unknown or its font is
            // written inline, the strings that follow are recorded for no font instead of for the
            // previous one.
            current.reset();
            const Object* ref = fonts ? fonts->find(*op.operands.begin()->as_name()) : nullptr;
            if (ref != nullptr && ref->is_reference()) current = *ref->as_reference();
        } else if ((name == "Tj" || name == "'" || name == "\"") && !op.operands.empty()) {
            // The string is the last operand of all three operators: the double quote takes word
            // spacing and character spacing before it.
            shown(*(op.operands.end() - 1));
        } else if (name == "TJ" && !op.operands.empty()) {
            if (const Array* parts = op.operands.begin()->if_array()) {
                // The numbers between the strings of a TJ array are position adjustments; shown()
                // ignores them because they are not strings.
                for (const Object& part : *parts) shown(part);
            }
        } else if (name == "Do" && depth < 16 && xobjects && !op.operands.empty() && op.operands.begin()->is_name()) {
            const Object* ref = xobjects->find(*op.operands.begin()->as_name());
            // The id is entered before the form is read, so a form that draws itself, directly or
            // through another, ends here.
            if (ref == nullptr || !ref->is_reference() || !forms.insert(*ref->as_reference()).second) continue;
            const Object* form = stored_object(document, *ref->as_reference());
            const Stream* stream = form ? form->if_stream() : nullptr;
            if (stream == nullptr || get_name(stream->dict, "Subtype") != "Form") continue;
            // A form without its own /Resources is read with those of the content that draws it.
            const Dictionary* own = dict_value(document, &stream->dict, "Resources");
            const auto bytes = pdfa_rules::decode_for_step(document, *stream).bytes;
            gather_shown(document, bytes, own ? own : resources, out, forms, depth + 1);
        }
    }
}

ShownByFont shown_by_font(const Document& document) {
    ShownByFont out;
    // One set serves all pages, so a form used on every page, such as a letterhead, adds its
    // strings once.
    std::set<ObjectId> forms;
    for (const auto& [number, page] : document.get_pages()) {
        const auto resources = resolve_page_resources_local(document, page);
        const Bytes content = document.get_page_content(page);
        gather_shown(document, content, resources ? &*resources : nullptr, out, forms, 0);
    }
    return out;
}

// The CIDs a Type0 font under a Unicode CMap shows: two-byte codes through
// the first range that holds them.
std::set<std::uint16_t> used_cids(const std::vector<std::string>& strings, const CmapCidRanges& ranges) {
    std::set<std::uint16_t> cids;
    for (const std::string& s : strings) {
        // Takes the bytes in pairs and ignores an odd last one. Each goes through an unsigned type
        // first, since a negative char would set the upper bits of the code.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(s[i]) << 8) |
                                                         static_cast<std::uint8_t>(s[i + 1]));
            for (const CmapCidRange& r : ranges) {
                if (code < r.low || code > r.high) continue;
                // With a range starting at 0x4E00 and CID 1200, code 0x4E05 gives CID 1205. The
                // break below ends the search at the first matching range even when the CID is too
                // large to keep.
                const std::uint32_t cid = std::uint32_t{r.first_cid} + (code - r.low);
                if (cid < 65536) cids.insert(static_cast<std::uint16_t>(cid));
                break;
            }
        }
    }
    return cids;
}

// A /CIDToGIDMap for a CIDFontType2 under a Unicode CMap whose map is
// /Identity or missing: each range's characters looked up in the program.
// None when no CID receives a glyph.
std::optional<Bytes> unicode_cid_to_gid_map(const ProgramFace& face, const CmapCidRanges& ranges) {
    std::uint32_t top = 0;
    // The highest CID of all ranges sets the size of the map: 0x20 to 0x7E from CID 1 ends at CID
    // 95, which takes 2 * 96 = 192 bytes. The map starts out as zeros, so a CID that finds no
    // glyph leads to .notdef.
    for (const CmapCidRange& r : ranges) top = std::max(top, std::uint32_t{r.first_cid} + (r.high - r.low));
    Bytes map(2 * (std::size_t{top} + 1), 0);
    bool any = false;
    for (const CmapCidRange& r : ranges) {
        // The counter is wider than 16 bits on purpose: a 16-bit one would wrap at 0xFFFF and a
        // range ending there would not end.
        for (std::uint32_t code = r.low; code <= r.high; ++code) {
            // Surrogates are halves of a UTF-16 pair and not characters, so there is nothing to
            // look up.
            if (code >= 0xD800 && code <= 0xDFFF) continue;
            const auto glyph = face.sfnt.unicode_glyph(static_cast<char32_t>(code));
            if (!glyph || *glyph == 0 || !tt_glyph_has_data(face, *glyph)) continue;
            const std::uint32_t cid = std::uint32_t{r.first_cid} + (code - r.low);
            if (cid >= 65536) continue;
            // Written high byte first, as cid_to_gid_bytes and its users read it. When two codes
            // share a CID, the later one overwrites the earlier.
            map[2 * cid] = static_cast<std::uint8_t>(*glyph >> 8);
            map[2 * cid + 1] = static_cast<std::uint8_t>(*glyph);
            any = true;
        }
    }
    return any ? std::optional(std::move(map)) : std::nullopt;
}

// Step 4 of "tt_cid_widths": a CIDFontType2 under a Unicode CMap (not
// UniJIS, not Identity) whose /CIDToGIDMap is /Identity or missing gets a
// map built from the program's Unicode cmap. The new map replaces the old
// one only when it reaches a glyph for at least as many of the CIDs the
// text shows: a subset program with a partial cmap would otherwise send
// glyphs that drew correctly to .notdef.
void replace_identity_map_from_unicode_cmap(Document& document, ObjectId type0, const Dictionary& parent,
                                            ObjectId cid_font, std::span<const std::uint8_t> bytes, CMapFiles& files,
                                            std::optional<ShownByFont>& shown) {
    const auto name = resolve_type0_cmap_name(document, parent);
    if (!name || name->starts_with("UniJIS-") || is_identity_type0_cmap(*name)) return;
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr || !is_identity_or_absent(document, *font)) return;
    const auto ranges = load_predefined_unicode_cmap_ranges(*name, files);
    if (!ranges || ranges->empty()) return;
    const auto face = open_program_face(bytes);
    if (!face) return;
    auto map = unicode_cid_to_gid_map(*face, *ranges);
    if (!map) return;

    // Reading the text of the whole document is expensive, so it is done when the first font gets
    // this far and the result is passed on to the fonts that follow.
    if (!shown) shown = shown_by_font(document);
    // The strings are filed under the Type0 font, because that is the object a page's resources
    // name; the id of the descendant would find nothing.
    const auto strings = shown->find(type0);
    const std::uint32_t glyph_count = face->sfnt.glyph_count();
    std::size_t old_reach = 0;
    std::size_t new_reach = 0;
    if (strings != shown->end()) {
        for (const std::uint16_t cid : used_cids(strings->second, *ranges)) {
            // Under identity a CID reaches a glyph when it is not 0 and the program has that many
            // glyphs. Whether the glyph has an outline is not asked.
            if (cid != 0 && cid < glyph_count) ++old_reach;
            const std::size_t at = 2 * std::size_t{cid};
            if (at + 1 < map->size() && ((*map)[at] != 0 || (*map)[at + 1] != 0)) ++new_reach;
        }
    }
    // A tie goes to the new map, and so does a font that shows no text, where both counts are 0.
    // With 38 CIDs reached before and 30 after, the old map stays.
    if (new_reach < old_reach) return;
    const ObjectId stream_id = document.add_object(Object(Stream(Dictionary{}, std::move(*map))));
    font_dict_mut(document, cid_font)->set("CIDToGIDMap", Object(stream_id));
}

// No PDF array may hold more than 8,191 elements (PDF/A-1 checks it): a
// font with thousands of short runs, a CJK font's widths for instance, gets
// the runs with the narrowest gaps between them joined, the gaps written
// with the default width, until /W itself is short enough. The widths the
// array gives stay the same.
void join_w_runs_to_array_limit(Array& w, std::int64_t default_width) {
    constexpr std::size_t LIMIT = 8191;
    if (w.size() <= LIMIT) return;
    struct Run {
        std::int64_t first;
        Array widths;
    };
    // Takes for granted that /W alternates first CID and width array, the form both builders below
    // write. A range entry of three numbers would not fit this loop.
    std::vector<Run> runs;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2)
        runs.push_back({*w[i].as_i64(), std::move(**w[i + 1].as_array_mut())});
    // A gap counts the CIDs missing between two runs: one at CID 10 with 3 widths followed by one
    // at CID 15 leaves 15 - 10 - 3 = 2. Sorting puts the narrowest first and, among equals, the
    // earlier run.
    std::vector<std::pair<std::int64_t, std::size_t>> gaps;  // (gap, run before it)
    for (std::size_t k = 0; k + 1 < runs.size(); ++k)
        gaps.emplace_back(runs[k + 1].first - runs[k].first - static_cast<std::int64_t>(runs[k].widths.size()), k);
    std::ranges::sort(gaps);
    std::vector<bool> join(runs.size(), false);
    std::size_t count = runs.size();
    for (const auto& [gap, k] : gaps) {
        // Each run takes two elements of /W, so the marking stops at 4095 runs. Out of 5000 runs,
        // the 905 narrowest gaps are marked.
        if (2 * count <= LIMIT) break;
        join[k] = true;
        --count;
    }
    Array out;
    for (std::size_t k = 0; k < runs.size();) {
        Run run = std::move(runs[k]);
        std::size_t next = k + 1;
        // join[k] belongs to the gap behind run k, so the mark that ties run next to its
        // predecessor is at next - 1.
        while (next < runs.size() && join[next - 1]) {
            // Measured from the end of the run as merged so far. That run has no holes left, so
            // its first CID plus its length is the next CID to fill.
            const auto gap = static_cast<std::size_t>(runs[next].first - run.first) - run.widths.size();
            // The inner arrays are held to the same limit: a marked join that would exceed it is
            // not made, and the next run starts an array of its own.
            if (run.widths.size() + gap + runs[next].widths.size() > LIMIT) break;
            // Writing the default out changes no width, since those CIDs took it from /DW before.
            // This holds only if default_width is the value the caller stores as /DW.
            run.widths.insert(run.widths.end(), gap, Object(default_width));
            for (Object& width : runs[next].widths) run.widths.push_back(std::move(width));
            ++next;
        }
        out.emplace_back(run.first);
        out.emplace_back(std::move(run.widths));
        k = next;
    }
    w = std::move(out);
}

}  // namespace

// The list must rise by CID, and default_width must be what the caller stores as /DW, because CIDs
// with that width are left out. With a default of 1000, the widths 500, 600, 1000, 700 and 1000
// for CIDs 5 to 9 give 5 [500 600 1000 700]: the first 1000 bridges the run, the last one ends it.
Array build_cid_w_array(std::span<const CidWidth> widths, std::int64_t default_width) {
    Array out;
    std::size_t i = 0;
    while (i < widths.size()) {
        if (widths[i].second == default_width) {
            ++i;
            continue;
        }
        const std::uint32_t first = widths[i].first;
        Array run{Object(widths[i].second)};
        std::size_t j = i + 1;
        // A run goes on while the next CID is exactly the one its position implies, and stops at
        // 8,191 widths, the most one array may hold.
        while (run.size() < 8191 && j < widths.size() && widths[j].first == first + run.size()) {
            // A default width is written only where leaving it out would split the run.
            if (widths[j].second == default_width &&
                !(j + 1 < widths.size() && widths[j + 1].first == widths[j].first + 1)) {
                break;
            }
            run.emplace_back(widths[j].second);
            ++j;
        }
        out.emplace_back(static_cast<std::int64_t>(first));
        out.emplace_back(std::move(run));
        i = j;
    }
    join_w_runs_to_array_limit(out, default_width);
    return out;
}

// Compares what a reader would use for each listed CID, from /W or else /DW, with the given width.
// An empty list matches, since nothing contradicts it.
bool check_cid_widths_match(const Document& document, ObjectId cid_font, std::span<const CidWidth> widths) {
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr) return false;
    const Object* dw_value = font->find("DW");
    const std::int64_t dw = dw_value ? integer_of(*dw_value).value_or(1000) : 1000;
    const auto declared = declared_cid_widths(document, *font);
    return std::ranges::all_of(widths, [&](const CidWidth& p) {
        const auto it = declared.find(p.first);
        const double d = it == declared.end() ? static_cast<double>(dw) : it->second;
        const double diff = std::abs(d - static_cast<double>(p.second));
        // A difference of 1.9 still matches, one of 2 does not.
        return diff < 2.0;
    });
}

// Contains just the CIDs that /W covers. Callers have to apply /DW to the others themselves, as
// check_cid_widths_match does.
std::map<std::uint32_t, double> declared_cid_widths(const Document& document, const Dictionary& cid_font) {
    return pdf_font::cid_metrics::widths_by_cid(metric_entries_of(document, cid_font, "W"));
}

// The same for /W2: a CID not in the result takes its vertical metrics from /DW2, which is not
// read here.
std::map<std::uint32_t, DeclaredVerticalMetric> declared_vertical_metrics(const Document& document,
                                                                          const Dictionary& cid_font) {
    return pdf_font::cid_metrics::vertical_metrics_by_cid(metric_entries_of(document, cid_font, "W2"));
}

// The map rises by width and only a larger count replaces the best so far, so a tie goes to the
// smaller width: 500, 600, 600, 500 gives 500. An empty list gives the PDF default of 1000.
std::int64_t most_frequent_width(std::span<const std::int64_t> widths) {
    if (widths.empty()) return 1000;
    std::map<std::int64_t, std::size_t> counts;
    for (const std::int64_t w : widths) ++counts[w];
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it->second > best->second) best = it;
    }
    return best->first;
}

// Takes the two entries as they are stored, without following a reference. The writers here set
// /DW and /W in the dictionary itself, so comparing a capture from before with one from after
// shows whether anything changed.
std::optional<CidWidthState> capture_cid_width_state(const Document& document, ObjectId cid_font) {
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr) return std::nullopt;
    CidWidthState state;
    if (const Object* dw = font->find("DW")) state.dw = *dw;
    if (const Object* w = font->find("W")) state.w = *w;
    return state;
}

// Builds a corrected copy of /W with the same runs and ranges and stores it at the very end, so
// each early return leaves the font as it was. CannotRestate tells the caller that the array is no
// basis for a correction; Unchanged means that nothing was written, be it because the values agree
// or because the array is malformed.
RestateOutcome restate_declared_cid_widths(Document& document, ObjectId cid_font, const CidReach* reach,
                                           const std::map<std::uint16_t, std::int64_t>& program_widths,
                                           const std::map<std::uint16_t, double>* exact) {
    // A declared width within a unit of the program's advance is what
    // validators accept and what producers that cut the fraction write:
    // rewriting it would move every later glyph of the line for nothing.
    const auto close_enough = [&](std::int64_t cid, double value) {
        if (exact == nullptr || cid < 0 || cid > 0xFFFF) return false;
        const auto it = exact->find(static_cast<std::uint16_t>(cid));
        // Measured against the unrounded advance: for 556.64, a declared 556 is kept although the
        // rounded width is 557. Without exact advances nothing counts as close, and each
        // difference is corrected.
        return it != exact->end() && std::abs(it->second - value) < 1.0;
    };
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr) return RestateOutcome::CannotRestate;
    const Object* w = value_of(document, font->find("W"));
    const Array* runs = w ? w->if_array() : nullptr;
    if (runs == nullptr || runs->empty()) return RestateOutcome::CannotRestate;
    const auto program_width = [&](std::int64_t cid) -> std::optional<std::int64_t> {
        if (cid < 0 || cid > 0xFFFF) return std::nullopt;
        const auto it = program_widths.find(static_cast<std::uint16_t>(cid));
        return it == program_widths.end() ? std::nullopt : std::optional(it->second);
    };
    Array out;
    bool changed = false;
    std::size_t i = 0;
    while (i < runs->size()) {
        const auto first = number_rounded((*runs)[i]);
        // A broken entry ends the work at once, and corrections already collected in out are
        // dropped with it.
        if (!first || i + 1 >= runs->size()) return RestateOutcome::Unchanged;
        const Object& second = (*runs)[i + 1];
        if (const Array* list = second.if_array()) {
            Array values;
            for (std::size_t k = 0; k < list->size(); ++k) {
                const Object& e = (*list)[k];
                const std::int64_t cid = *first + static_cast<std::int64_t>(k);
                if (const auto pw = program_width(cid)) {
                    const bool numeric = e.is_integer() || e.is_real();
                    const double value = e.is_integer() ? static_cast<double>(*e.as_i64())
                                         : e.is_real()  ? *e.as_float()
                                                        : 0.0;
                    // Entries are corrected one by one. An entry that is not a number is copied as
                    // it stands, and so is one close enough to the program.
                    if (numeric && value != static_cast<double>(*pw) && !close_enough(cid, value)) {
                        values.emplace_back(*pw);
                        changed = true;
                        continue;
                    }
                } else if (reach != nullptr) {
                    // The program has no width for this CID. If the encoding cannot produce it
                    // either, the array does not belong to these CIDs and restating is abandoned.
                    // CID 0 is exempt, being where unmapped codes go. When reach is null the entry
                    // is simply kept.
                    const bool producible =
                        cid == 0 || (cid > 0 && cid <= 0xFFFFFFFF && (*reach)(static_cast<std::uint32_t>(cid)));
                    if (!producible) return RestateOutcome::CannotRestate;
                }
                values.push_back(e);
            }
            out.emplace_back(*first);
            out.emplace_back(std::move(values));
            i += 2;
            continue;
        }
        const auto last = number_rounded(second);
        if (!last || i + 2 >= runs->size()) return RestateOutcome::Unchanged;
        const auto width = number_rounded((*runs)[i + 2]);
        if (!width) return RestateOutcome::Unchanged;
        std::int64_t new_width = *width;
        // The limit on the length bounds the loops below; a longer or reversed range is copied
        // without being checked.
        if (*last >= *first && *last - *first <= 8191) {
            // One number stands for the whole range, so it is corrected only when the program
            // gives the same width to every CID in it. For 10 20 500, a program width of 600
            // throughout gives 10 20 600; a single CID with 610 leaves the 500 alone.
            std::optional<std::int64_t> uniform;
            bool is_uniform = *first >= 0 && *first <= 0xFFFF;
            for (std::int64_t c = *first; is_uniform && c <= *last; ++c) {
                const auto pw = program_width(c);
                if (!pw || (uniform && *uniform != *pw)) {
                    is_uniform = false;
                } else {
                    uniform = pw;
                }
            }
            bool kept = true;
            // The declared width stays if it is close enough for each CID of the range; one CID
            // outside the tolerance is enough to replace it.
            for (std::int64_t c = *first; is_uniform && kept && c <= *last; ++c)
                kept = close_enough(c, static_cast<double>(*width));
            if (is_uniform && uniform && *uniform != *width && !kept) {
                new_width = *uniform;
                changed = true;
            }
            out.emplace_back(*first);
            out.emplace_back(*last);
            out.emplace_back(new_width);
        } else {
            out.push_back((*runs)[i]);
            out.push_back(second);
            out.push_back((*runs)[i + 2]);
        }
        i += 3;
    }
    if (!changed) return RestateOutcome::Unchanged;
    // The result is stored directly in the font, even if /W was a reference. The array it referred
    // to is not touched, so another font that shares it keeps its widths.
    font_dict_mut(document, cid_font)->set("W", Object(std::move(out)));
    return RestateOutcome::Restated;
}

void update_cid_widths(Document& document, ObjectId cid_font, const WidthFace& face, double scale) {
    const auto advance0 = face.advance(0);
    // Glyph 0 supplies the width for whatever has no advance of its own, since a missing glyph is
    // drawn as glyph 0. When that has none either, 1000 is used.
    const std::int64_t fallback = advance0 ? round_half_away(static_cast<double>(*advance0) * scale) : 1000;
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr) return;
    std::vector<CidWidth> list;
    if (const auto map = cid_to_gid_bytes(document, *font)) {
        for (std::size_t cid = 0; 2 * cid + 1 < map->size() && cid < 65536; ++cid) {
            const auto glyph = static_cast<std::uint16_t>(((*map)[2 * cid] << 8) | (*map)[2 * cid + 1]);
            // A CID sent to glyph 0 is not listed and so takes /DW.
            if (glyph == 0) continue;
            const auto advance = face.advance(glyph);
            list.emplace_back(static_cast<std::uint16_t>(cid),
                              advance ? round_half_away(static_cast<double>(*advance) * scale) : fallback);
        }
    }
    Dictionary& live = *font_dict_mut(document, cid_font);
    // No CID was listed, so a single default describes the font, and an old /W has to go because
    // it would override it.
    if (list.empty()) {
        live.set("DW", Object(fallback));
        live.remove("W");
        return;
    }
    std::int64_t dw = 1000;
    // The declared /DW is kept here, unlike in rebuild_widths, and the array is built around it:
    // just the CIDs that differ from it are listed.
    if (const Object* declared = live.find("DW")) dw = number_rounded(*declared).value_or(1000);
    write_widths(live, dw, build_cid_w_array(list, dw));
}

bool fix_cid_widths_from_cff(Document& document, ObjectId cid_font, const cff_parser::cff::Table& program) {
    const auto width_of = [&](std::uint16_t glyph) -> std::optional<std::int64_t> {
        const auto w = program.glyph_width_f64_truncated_defaults(GlyphId{glyph});
        if (!w) return std::nullopt;
        const double m = program.glyph_matrix(GlyphId{glyph})[0];
        // The horizontal scale of the glyph's matrix turns its units into thousandths. For the
        // usual 0.001 the width stays as it is; for 0.0005 a width of 1200 becomes 0.0005 * 1000 *
        // 1200 = 600. A scale of practically 0 is ignored, as it would wipe out every width.
        return round_half_away(std::abs(m) > std::numeric_limits<double>::epsilon() ? m * 1000.0 * *w : *w);
    };
    // Several glyphs can claim the same CID, so all their widths are collected and
    // cid_width_from_candidates settles on one.
    std::map<std::uint16_t, std::vector<std::int64_t>> by_cid;
    std::vector<std::optional<std::int64_t>> widths(program.glyph_count);
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) widths[g] = width_of(static_cast<std::uint16_t>(g));
    if (program.is_cid()) {
        for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
            const auto cid = program.charset.gid_to_sid(static_cast<std::uint16_t>(g));
            if (cid && widths[g]) by_cid[*cid].push_back(*widths[g]);
        }
    }
    // Reached by a program that is not CID-keyed, and by one whose charset gave no CID with a
    // width. The glyph number then serves as CID.
    if (by_cid.empty()) {
        for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
            if (widths[g]) by_cid[static_cast<std::uint16_t>(g)].push_back(*widths[g]);
        }
    }
    if (by_cid.empty()) return false;
    const std::optional<std::int64_t> glyph0 = program.glyph_count > 0 ? widths[0] : std::nullopt;
    std::vector<CidWidth> pairs;
    std::vector<std::int64_t> values;
    for (const auto& [cid, candidates] : by_cid) {
        pairs.emplace_back(cid, cid_width_from_candidates(candidates, glyph0));
        values.push_back(pairs.back().second);
    }
    // Glyph 0 is what a CID missing from the program is drawn with, so its width makes the best
    // default. The commonest width is used only when that glyph has none.
    const std::int64_t dw = glyph0 ? *glyph0 : most_frequent_width(values);
    Dictionary* font = font_dict_mut(document, cid_font);
    if (font == nullptr) return false;
    // The check compares the new default with the declared one: 600 against a declared 1 is a
    // ratio above 500, so the font is left alone. It runs before anything is written.
    if (const Object* declared = font->find("DW")) {
        // A default hundreds of times the declared one is a program in other
        // units, not a font whose widths were wrong.
        if (const auto d = integer_of(*declared); d && *d >= 1 && dw >= 1 && static_cast<double>(dw) / *d > 500.0) {
            return false;
        }
    }
    Array w;
    std::optional<std::uint32_t> run_first;
    Array run;
    // Ends the open run, if there is one. The array is made anew because its content was moved
    // out, and a moved-from array cannot be relied on to be empty.
    const auto close = [&] {
        if (run_first) {
            w.emplace_back(static_cast<std::int64_t>(*run_first));
            w.emplace_back(std::move(run));
        }
        run_first.reset();
        run = Array{};
    };
    for (const auto& [cid, width] : pairs) {
        // A default width always ends the run here, whereas build_cid_w_array may carry it along
        // to keep a run whole. The joining step afterwards mends this if the array grows too long.
        if (width == dw) {
            close();
            continue;
        }
        // No array longer than 8,191 elements, the runs nor /W itself.
        if (!run_first || cid != *run_first + run.size() || run.size() == 8191) {
            close();
            run_first = cid;
        }
        run.emplace_back(width);
    }
    close();
    join_w_runs_to_array_limit(w, dw);
    font->set("DW", Object(dw));
    if (!w.empty()) font->set("W", Object(std::move(w)));
    // True says that widths were written, not that they differ from the old ones.
    // sync_cid_widths_from_cff_embedded_font therefore compares the state before and after.
    return true;
}

std::uint64_t fix_truetype_cid_widths(Document& document, FontWarnings warnings) {
    std::uint64_t count = 0;
    // A font reached as itself and through its Type0 parent is warned of once.
    std::set<ObjectId> warned;
    CMapFiles files;
    std::optional<ShownByFont> shown;
    for (const ObjectId id : object_ids(document)) {
        const auto selected = selected_cid_font(document, id, "CIDFontType2");
        if (!selected) continue;
        const ObjectId cid_font = *selected;
        const Dictionary* font = font_dict(document, cid_font);
        // selected_cid_font has read this dictionary already, so it is there.
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const Dictionary* descriptor = font_dict(document, *descriptor_ref->as_reference());
        if (descriptor == nullptr || (!descriptor->find("FontFile2") && !descriptor->find("FontFile3"))) continue;
        const auto bytes = read_embedded_font_data(document, *descriptor_ref->as_reference());
        if (!bytes) continue;

        if (program_stores_no_advances(*bytes)) {
            // Taking the program's word would give every glyph width 0 and
            // draw the whole text at one spot; the declared widths stay.
            if (warnings && warned.insert(cid_font).second) warnings.add(no_advances_warning(*font, cid_font));
            continue;
        }

        // Reached through a Type0 font: its CMap name and code-to-CID map.
        const Dictionary* parent = id != cid_font ? font_dict(document, id) : nullptr;
        if (parent != nullptr) {
            // Has to run before the widths are computed: with a new map the CIDs lead to other
            // glyphs, and widths taken through the old one would be wrong.
            replace_identity_map_from_unicode_cmap(document, id, *parent, cid_font, *bytes, files, shown);
            font = font_dict(document, cid_font);
        }
        const auto advances = program_cid_advances(document, *font, *bytes);
        if (!advances || advances->empty()) continue;
        const auto list = rounded_cid_widths(*advances);
        const std::map<std::uint16_t, double> exact(advances->begin(), advances->end());

        // Stays empty when the font was reached as itself or when its encoding gives no table.
        // Restating then keeps CIDs the program does not know instead of giving up on the array.
        std::optional<CidReach> reach;
        if (parent != nullptr) {
            if (auto codes = type0_encoding_table(document, *parent)) {
                // The set is shared with the callable, which is used after this block has ended; a
                // reference to a local set would dangle by then.
                auto produced = std::make_shared<cmap_codes::CidSet>();
                codes->produced_cids(*produced);
                reach = [produced](std::uint32_t cid) { return produced->contains(cid); };
            }
        }
        std::map<std::uint16_t, std::int64_t> program_widths(list.begin(), list.end());
        const auto outcome =
            restate_declared_cid_widths(document, cid_font, reach ? &*reach : nullptr, program_widths, &exact);
        if (outcome == RestateOutcome::Restated) ++count;
        // A restated /W says nothing of the CIDs it does not list, which take
        // /DW: those are checked too, and a font still wrong is rebuilt.
        if (!check_cid_widths_match(document, cid_font, list)) {
            rebuild_widths(document, cid_font, list);
            // A font that was restated and then rebuilt has been counted already, so it adds one
            // to the total and not two.
            if (outcome != RestateOutcome::Restated) ++count;
        }
    }
    return count;
}

std::uint64_t fix_cff_widths(Document& document) {
    std::set<ObjectId> visited;
    std::uint64_t count = 0;
    for (const ObjectId id : object_ids(document)) {
        const auto selected = selected_cid_font(document, id, "CIDFontType0");
        if (!selected) continue;
        const ObjectId cid_font = *selected;
        const Dictionary* font = font_dict(document, cid_font);
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        // Without this, a font reached both directly and through its parent would be written and
        // counted twice, since writing the same widths again also returns true.
        if (!visited.insert(cid_font).second) continue;
        const Dictionary* descriptor = font_dict(document, *descriptor_ref->as_reference());
        if (descriptor == nullptr || !descriptor->find("FontFile3")) continue;
        const auto bytes = read_embedded_font_data(document, *descriptor_ref->as_reference());
        if (!bytes) continue;
        auto program = cff_parser::cff::Table::parse(*bytes);
        // /FontFile3 may hold a bare CFF program or an OpenType file with the CFF inside, so a
        // failed parse is followed by an attempt to extract it.
        if (!program) {
            if (const auto cff = extract_cff_bytes_from_otf(*bytes)) program = cff_parser::cff::Table::parse(*cff);
        }
        if (!program) continue;
        if (fix_cid_widths_from_cff(document, cid_font, *program)) ++count;
    }
    return count;
}

// Serves a single font whose descriptor the caller already knows. It returns true only if /DW or
// /W differ afterwards, so a font that was right reports no change.
bool sync_cid_widths_from_cff_embedded_font(Document& document, ObjectId cid_font, ObjectId descriptor) {
    const Dictionary* d = font_dict(document, descriptor);
    if (d == nullptr || !d->find("FontFile3")) return false;
    const auto bytes = read_embedded_font_data(document, descriptor);
    if (!bytes) return false;
    auto program = cff_parser::cff::Table::parse(*bytes);
    if (!program) {
        if (const auto cff = extract_cff_bytes_from_otf(*bytes)) program = cff_parser::cff::Table::parse(*cff);
    }
    if (!program) return false;
    const auto before = capture_cid_width_state(document, cid_font);
    if (!fix_cid_widths_from_cff(document, cid_font, *program)) return false;
    return capture_cid_width_state(document, cid_font) != before;
}

// The single-font counterpart of fix_truetype_cid_widths, with the code map handed in by the
// caller; a null map means that the reach of the encoding is unknown. It does not touch
// /CIDToGIDMap and accepts /FontFile2 alone.
bool sync_cid_widths_from_truetype_embedded_font(Document& document, ObjectId cid_font, ObjectId descriptor,
                                                 const cmap_codes::CodeCidMap* codes, FontWarnings warnings) {
    const Dictionary* d = font_dict(document, descriptor);
    if (d == nullptr || !d->find("FontFile2")) return false;
    const auto bytes = read_embedded_font_data(document, descriptor);
    if (!bytes) return false;
    // Captured before any write, because restating may already alter /W and the final comparison
    // has to cover that as well.
    const auto before = capture_cid_width_state(document, cid_font);
    const Dictionary* font = font_dict(document, cid_font);
    if (font == nullptr) return false;
    if (program_stores_no_advances(*bytes)) {
        // /DW 0 without /W, as the program would have it, draws all the
        // text at one spot: the declared widths stay.
        if (warnings) warnings.add(no_advances_warning(*font, cid_font));
        return false;
    }
    const auto list = program_cid_widths(document, *font, *bytes);
    if (!list || list->empty()) return false;

    std::optional<CidReach> reach;
    if (codes != nullptr) {
        auto produced = std::make_shared<cmap_codes::CidSet>();
        codes->produced_cids(*produced);
        reach = [produced](std::uint32_t cid) { return produced->contains(cid); };
    }
    const std::map<std::uint16_t, std::int64_t> program_widths(list->begin(), list->end());
    // No exact advances are passed here, unlike in fix_truetype_cid_widths, so the comparison uses
    // the rounded program widths.
    const auto outcome = restate_declared_cid_widths(document, cid_font, reach ? &*reach : nullptr, program_widths);
    // As in the step: a restated (or already right) /W says nothing of the
    // CIDs it does not list, which take /DW, so those are checked too.
    if (outcome != RestateOutcome::CannotRestate && check_cid_widths_match(document, cid_font, *list)) {
        return capture_cid_width_state(document, cid_font) != before;
    }
    // From here on the widths are rebuilt from the program, because /W could not be restated or
    // some CID still disagrees.
    std::vector<std::int64_t> values;
    for (const auto& [cid, w] : *list) values.push_back(w);
    const std::int64_t dw = most_frequent_width(values);
    font = font_dict(document, cid_font);
    if (const Object* declared = font->find("DW")) {
        // The declared default as an integer: a real is cut toward zero, so 999.9 counts as 999,
        // and any other type counts as the PDF default of 1000.
        std::int64_t current = 1000;
        if (declared->is_integer()) {
            current = integer_of(*declared).value_or(1000);
        } else if (declared->is_real()) {
            current = truncate_toward_zero(declared->as_float().value_or(0.0));
        }
        // Catches a font that could not be restated but is right all the same, for instance one
        // without /W whose /DW fits every CID. Nothing is rewritten then.
        if (current == dw && check_cid_widths_match(document, cid_font, *list)) return false;
    }
    write_widths(*font_dict_mut(document, cid_font), dw, build_cid_w_array(*list, dw));
    return capture_cid_width_state(document, cid_font) != before;
}

}  // namespace pdf_manip::pdfa_fonts
