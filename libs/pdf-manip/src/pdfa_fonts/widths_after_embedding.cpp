// Widths of fonts that have just received a program: measured in that
// program, code by code, and written whole, because whatever the font
// declared before was measured in some other font.
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "folivane_support/log.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using pdfa_rules::round_half_away;

constexpr std::string_view LOG_TARGET = "pdf_manip::pdfa_fonts";

// More codes than a simple font can show: a /FirstChar../LastChar span this
// wide is a broken font, and filling it would take minutes and gigabytes.
constexpr std::uint64_t MAX_CODE_SPAN = 65536;

// Finds the object by exact id and gives null both for an unknown id and for an object that is not
// a dictionary. The pointer leads into the document itself, so a write through it changes the
// stored font or descriptor.
Dictionary* dict_mut(Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_dict();
}

// The read-only counterpart of dict_mut, with the same null result when the id leads to no
// dictionary.
const Dictionary* dict_of(const Document& document, ObjectId id) {
    const Object* o = stored_object(document, id);
    return o ? o->if_dict() : nullptr;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, so an absurd advance cannot turn
// into a negative width.
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A glyph without an advance measures 0. With 2048 units per em the scale is 1000/2048, so an
// advance of 1229 gives 600.1 and is stored as 600.
std::int64_t width_of_advance(std::optional<std::uint16_t> advance, double scale) {
    return advance ? round_half_away(static_cast<double>(*advance) * scale) : 0;
}

// The low 32 bits of an Integer as unsigned; `fallback` for anything else.
std::uint32_t code_key(const Dictionary& font, std::string_view key, std::uint32_t fallback) {
    const Object* o = font.find(key);
    if (o == nullptr || !o->is_integer()) return fallback;
    // A negative number wraps to a huge code: -1 becomes 4294967295. As /FirstChar it then lies
    // above an ordinary /LastChar, and as /LastChar it makes the span too wide, so the callers'
    // range checks turn such a font away.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(o->as_i64().value_or(fallback)));
}

// An old /Widths entry as the synchronisation compares it.
std::optional<std::int32_t> declared_value(const Object& o) {
    // Integers keep their low 32 bits, while Reals below are cut towards zero and clamped, so
    // 500.9 compares as 500 and NaN as 0.
    if (o.is_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(o.as_i64().value_or(0)));
    if (o.is_real()) {
        const double v = o.as_float().value_or(0.0);
        if (std::isnan(v)) return 0;
        return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    }
    // No number at all, which the comparison in sync_simple_font treats as different from whatever
    // was measured.
    return std::nullopt;
}

// A /Widths entry's number as written.
std::optional<double> width_entry(const Object& entry) {
    // Unlike declared_value this keeps the fraction, because its callers compare within a
    // tolerance or scale the number to font units.
    if (entry.is_integer()) return static_cast<double>(entry.as_i64().value_or(0));
    if (entry.is_real()) return entry.as_float().value_or(0.0);
    return std::nullopt;
}

// /MissingWidth kept when it already says md (an Integer equal to it, a
// Real that truncates to it), else set to md.
void keep_or_set_missing_width(Document& document, ObjectId descriptor, std::int64_t md) {
    // A descriptor id that leads to no dictionary is passed over silently.
    Dictionary* d = dict_mut(document, descriptor);
    if (d == nullptr) return;
    if (const Object* old = d->find("MissingWidth")) {
        if (old->is_integer() && old->as_i64() == md) return;
        if (old->is_real()) {
            const double v = old->as_float().value_or(0.0);
            // The NaN and magnitude tests come before the cast because converting a double outside
            // the 64-bit range is undefined. For md 500 a stored 500.7 stays, while 501.2 is
            // replaced.
            if (!std::isnan(v) && std::abs(v) < 9.2e18 && static_cast<std::int64_t>(std::trunc(v)) == md) return;
        }
    }
    d->set("MissingWidth", Object(md));
}

Array integer_array(std::span<const std::int64_t> widths) {
    Array out;
    out.reserve(widths.size());
    for (const std::int64_t w : widths) out.emplace_back(w);
    return out;
}

// The (3,0) and (1,0) lookups of the symbolic route, over any face.
std::optional<std::uint16_t> symbol_glyph(const WidthFace& face, std::uint32_t code) {
    // The (3,0) subtable has precedence; the (1,0) records are consulted when it gives no glyph
    // for the code.
    if (const auto g = symbol_cmap_glyph(face, code)) return g;
    const auto records = face.cmap_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].platform_id != 1 || records[i].encoding_id != 0) continue;
        const auto g = face.cmap_lookup(i, code);
        if (!g) break;  // an unmapped code ends the search
        // Glyph 0 is not accepted as an answer: the search goes on to a further (1,0) record if
        // there is one, and otherwise ends with no glyph.
        if (*g != 0) return g;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// How a simple font's codes reach the glyphs of a TrueType program it has
// just received.
struct SimpleEncoding {
    // Empty when the font has no /Encoding as well as when its encoding dictionary lacks
    // /BaseEncoding; the symbolic test relies on that.
    std::string base;
    WidthDifferences differences;
    // Looked up through the (3,0) and (1,0) subtables.
    bool symbolic = false;
};

// Accepts /Encoding as a direct name, a direct dictionary or a reference to a dictionary. Both
// update_simple_widths and fit_truetype_to_declared_widths read the encoding here, so that they
// pair codes with glyphs in the same way.
SimpleEncoding simple_encoding(const Document& document, const Dictionary& font, bool has_glyf) {
    SimpleEncoding out;
    const Object* encoding = font.find("Encoding");
    if (encoding != nullptr && encoding->is_name()) {
        out.base = get_name(font, "Encoding").value_or("");
    } else {
        if (encoding != nullptr && encoding->is_reference())
            encoding = stored_object(document, *encoding->as_reference());
        if (encoding != nullptr && encoding->is_dict()) {
            const Dictionary& e = **encoding->as_dict();
            out.base = get_name(e, "BaseEncoding").value_or("");
            parse_differences(document, e, out.differences);
        }
    }
    // A base encoding or a single /Differences entry is enough to leave the symbolic route, even
    // for a font flagged symbolic: the codes then have names or characters to look up.
    out.symbolic = has_glyf && out.differences.empty() && out.base.empty() && is_font_symbolic(document, font);
    return out;
}

// The glyph a code shows. `by_character` is cleared when the glyph is only
// the code taken as a glyph id, a guess that names no character.
std::optional<std::uint16_t> simple_code_glyph(const WidthFace& face, const SimpleEncoding& encoding, std::uint32_t c,
                                               bool has_glyf, bool* by_character = nullptr) {
    if (by_character != nullptr) *by_character = true;
    // A code listed in /Differences is settled by its name alone. If the name leads to no glyph
    // the result is empty; neither the base encoding nor the code taken as a glyph id is tried.
    if (const auto named = encoding.differences.find(c); named != encoding.differences.end()) {
        const auto u = glyph_name_to_unicode(named->second);
        // A glyph found by character counts only if it has an advance to measure; otherwise the
        // name is looked up in the post table and then among the CFF glyph names.
        if (const auto g = u ? face.unicode_glyph(*u) : std::nullopt; g && face.advance(*g)) return g;
        if (const auto post = face.post_glyph(named->second)) return post;
        return face.cff_glyph(named->second);
    }
    // Returns even when nothing is found, so a symbolic font does not fall through to the glyph id
    // guess below.
    if (encoding.symbolic) return symbol_glyph(face, c);
    if (const auto g = face.unicode_glyph(encoding_to_char(c, encoding.base))) return g;
    // Code 65 without a character mapping becomes glyph 65 here. The limit keeps the cast to 16
    // bits from wrapping a larger code onto an unrelated glyph, and a program without glyf
    // outlines gets no such guess.
    if (has_glyf && c < 65536) {
        if (by_character != nullptr) *by_character = false;
        return static_cast<std::uint16_t>(c);
    }
    return std::nullopt;
}

}  // namespace

// Measures the whole code range first and touches the document afterwards, so a font refused by
// the range check keeps its old entries untouched.
void update_simple_widths(Document& document, ObjectId font_id, const WidthFace& face, bool has_glyf, double scale) {
    const Dictionary* font = dict_of(document, font_id);
    if (font == nullptr) return;
    const Object* fc = font->find("FirstChar");
    const Object* lc = font->find("LastChar");
    const std::int64_t first = fc && fc->is_integer() ? fc->as_i64().value_or(0) : 0;
    const std::int64_t last = lc && lc->is_integer() ? lc->as_i64().value_or(255) : 255;
    // The order test comes first, so the subtraction cannot go negative before it is cast to
    // unsigned. Codes 0 to 65535 still pass with 65536 entries; 0 to 65536 is refused.
    if (first > last || first < 0 || static_cast<std::uint64_t>(last - first) >= MAX_CODE_SPAN) return;
    const SimpleEncoding encoding = simple_encoding(document, *font, has_glyf);

    std::vector<std::int64_t> widths;
    widths.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t code = first; code <= last; ++code) {
        const auto glyph = simple_code_glyph(face, encoding, static_cast<std::uint32_t>(code), has_glyf);
        // A code without a glyph gets an entry of 0 and is not skipped, since an entry's position
        // in the array is what ties it to its code.
        widths.push_back(glyph ? width_of_advance(face.advance(*glyph), scale) : 0);
    }
    Dictionary& live = *dict_mut(document, font_id);
    // The new array is stored directly in the font. If /Widths was a reference, the array it
    // pointed to stays as it was, so another font sharing it is not altered.
    live.set("Widths", Object(integer_array(widths)));
    // Written together with /Widths because entry i belongs to code FirstChar + i. For a font that
    // lacked the two keys, this makes the assumed range 0 to 255 explicit.
    live.set("FirstChar", Object(first));
    live.set("LastChar", Object(last));
}

void update_simple_widths(Document& document, ObjectId font, const ProgramFace& face, double scale) {
    // The presence of a glyf table decides both whether the symbolic route is open and whether an
    // unmapped code may be taken as a glyph id.
    const ProgramWidthFace widths(face);
    update_simple_widths(document, font, widths, pdf_font::sfnt::find_table(face.bytes(), "glyf").has_value(), scale);
}

// Combines two sources: the CFF program's built-in encoding says which glyph a code shows, and the
// face supplies that glyph's advance. The font's own /Encoding is not consulted.
void update_simple_widths_cff_symbolic(Document& document, std::string_view font_name, ObjectId font_id,
                                       std::span<const std::uint8_t> bytes, const WidthFace& face, double scale) {
    std::optional<cff_parser::cff::Table> program;
    if (const auto cff = extract_cff_bytes_from_otf(bytes)) program = cff_parser::cff::Table::parse(*cff);
    const Dictionary* font = dict_of(document, font_id);
    if (font == nullptr) return;
    const std::uint32_t first = code_key(*font, "FirstChar", 0);
    const std::uint32_t last = code_key(*font, "LastChar", 255);
    const std::int64_t notdef = width_of_advance(face.advance(0), scale);
    folivane_support::log::debug(LOG_TARGET, "  [sym-cff] font={} id=({}, {}) fc={} lc={} cff={} notdef_hmtx={}",
                                 font_name, font_id.number, font_id.generation, first, last, program.has_value(),
                                 notdef);
    // The subtraction is done in 64 bits, and the order test before it keeps it from wrapping.
    if (first > last || std::uint64_t{last} - first >= MAX_CODE_SPAN) return;
    std::vector<std::int64_t> widths;
    // The counter is wider than the codes: if last were 4294967295, a 32-bit counter would wrap to
    // 0 and the loop would not end.
    for (std::uint64_t c = first; c <= last; ++c) {
        // The built-in encoding is looked up with a single byte, so a larger code would be cut to
        // an unrelated one; it gets 0 instead.
        if (c > 255) {
            widths.push_back(0);
        } else if (program) {
            const auto sid = program->sid_metadata();
            const auto g = sid ? sid->encoding.code_to_gid(program->charset, static_cast<std::uint8_t>(c))
                               : std::optional<std::uint16_t>{};
            // A code the encoding misses, or a program without SID metadata, falls back to glyph 0
            // and so takes the width of .notdef, not 0.
            widths.push_back(width_of_advance(face.advance(g.value_or(0)), scale));
        } else {
            // With no readable CFF there is no code map, so codes up to 255 all take the .notdef
            // width.
            widths.push_back(notdef);
        }
    }
    Dictionary& live = *dict_mut(document, font_id);
    live.set("Widths", Object(integer_array(widths)));
    live.set("FirstChar", Object(std::int64_t{first}));
    live.set("LastChar", Object(std::int64_t{last}));
}

void sync_simple_truetype_missing_width(Document& document, ObjectId descriptor, const WidthFace& face, double scale) {
    // Glyph 0 is .notdef, so /MissingWidth describes what is drawn for a code that has no glyph.
    keep_or_set_missing_width(document, descriptor, width_of_advance(face.advance(0), scale));
}

namespace {

// The simple-font pass of the synchronisation; whether /Widths was written.
bool sync_simple_font(Document& document, ObjectId font_id, bool notdef_width_mirror) {
    // The id must belong to a dictionary: the caller has checked this, and the pointer is used
    // here without a test.
    const Dictionary* font = dict_of(document, font_id);
    const Object* descriptor_ref = font->find("FontDescriptor");
    if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return false;
    const ObjectId descriptor = *descriptor_ref->as_reference();
    const auto bytes = read_embedded_font_data(document, descriptor);
    if (!bytes) return false;

    // The program is opened either as a face with its own metrics or, failing that, as a bare CFF
    // table. One of width_face and program is set from here on, and a font whose program is
    // neither is left alone.
    const auto face = open_program_face(*bytes);
    std::optional<ProgramWidthFace> width_face;
    std::optional<cff_parser::cff::Table> program;
    if (face) {
        width_face.emplace(*face);
        // Units per em divide 1000 further down, so a zero has to stop here.
        if (width_face->units_per_em() == 0) return false;
    } else {
        program = cff_parser::cff::Table::parse(*bytes);
        if (!program) return false;
    }

    const std::uint32_t first = code_key(*font, "FirstChar", 0);
    const std::uint32_t last = code_key(*font, "LastChar", 255);
    // No range to measure: what such a font should hold is not known, so it
    // keeps what it has rather than an empty /Widths.
    if (last < first || std::uint64_t{last} - first >= MAX_CODE_SPAN) return false;
    const Object* widths_value = font->find("Widths");
    std::optional<ObjectId> widths_ref;
    std::vector<Object> old;
    if (widths_value != nullptr && widths_value->is_reference()) {
        // Remembered so that the result goes back into the same shared object and the reference in
        // the font stays valid.
        widths_ref = *widths_value->as_reference();
        widths_value = stored_object(document, *widths_ref);
    }
    if (widths_value != nullptr && widths_value->is_array()) {
        const Array& a = **widths_value->as_array();
        // A copy, because the comparison and the kept entries need the old values independently of
        // the stored array that gets replaced.
        old.assign(a.begin(), a.end());
    }
    const auto declared_at = [&](std::uint64_t i) -> std::optional<std::int32_t> {
        return i < old.size() ? declared_value(old[i]) : std::nullopt;
    };
    const auto [base, differences] = get_simple_encoding_info(document, *font);

    std::vector<std::int64_t> widths;
    // The unrounded width of each code the program measures.
    std::map<std::uint64_t, double> exact;
    std::int64_t md = 0;
    if (width_face) {
        const double k = 1000.0 / width_face->units_per_em();
        // A symbolic font without an encoding draws its codes through the
        // program's (3,0) and (1,0) subtables, and .notdef for a code they
        // miss, as viewers and the later width steps read it: taking the
        // code as a glyph id there measures another glyph, or none (0), and
        // the .notdef repairs then take that width away from the line.
        const auto records = width_face->cmap_records();
        const bool symbol_route =
            base.empty() && differences.empty() && is_font_symbolic(document, *font) &&
            pdf_font::sfnt::find_table(face->bytes(), "glyf").has_value() &&
            std::ranges::any_of(records, [](const auto& r) {
                return (r.platform_id == 3 && r.encoding_id == 0) || (r.platform_id == 1 && r.encoding_id == 0);
            });
        for (std::uint64_t c = first; c <= last; ++c) {
            std::optional<std::uint16_t> glyph;
            if (symbol_route) {
                // Glyph 0 stands in for a missed code, so the glyph id fallback further down has
                // no effect on this route.
                glyph = symbol_glyph(*width_face, static_cast<std::uint32_t>(c)).value_or(0);
            } else if (const auto named = differences.find(static_cast<std::uint32_t>(c)); named != differences.end()) {
                // Names are tried in post, then among the CFF names, then by character. This order
                // differs from simple_code_glyph, which starts with the character.
                glyph = width_face->post_glyph(named->second);
                if (!glyph) glyph = width_face->cff_glyph(named->second);
                if (!glyph) {
                    if (const auto u = glyph_name_to_unicode(named->second)) glyph = width_face->unicode_glyph(*u);
                }
            } else {
                glyph = width_face->unicode_glyph(encoding_to_char(static_cast<std::uint32_t>(c), base));
            }
            // The last resort takes the code as a glyph id. It also catches a /Differences name
            // that led nowhere, and applies whether or not the program has glyf outlines.
            if (!glyph && c < 65536) glyph = static_cast<std::uint16_t>(c);
            const auto advance = glyph ? width_face->advance(*glyph) : std::nullopt;
            // Recorded only for a real advance. A glyph without one is written as 0 and has no
            // exact width, so the tolerance further down cannot keep its old entry.
            if (advance) exact[c - first] = static_cast<double>(*advance) * k;
            widths.push_back(glyph ? clamp32(width_of_advance(advance, k)) : 0);
        }
        md = width_of_advance(width_face->advance(0), k);
    } else {
        const double a = program->font_matrix[0];
        // The first FontMatrix value is the size of one unit: 0.001 gives 1000 units per em. A
        // value too close to zero to be inverted is read as the usual 1000.
        const double upem = std::abs(a) > std::numeric_limits<double>::epsilon()
                                ? static_cast<double>(round_half_away(1.0 / a))
                                : 1000.0;
        // A matrix value above 2 makes the rounded units per em 0, for instance 1/4 = 0.25 rounds
        // to 0. The scale is then 1, avoiding a division by zero, and md keeps its initial 0.
        const double k = upem == 0.0 ? 1.0 : 1000.0 / upem;
        const CffFontCtx ctx = build_cff_font_ctx(*program, *bytes, k);
        for (std::uint64_t c = first; c <= last; ++c) {
            // Where the program yields no width, the old entry's value is carried over, cut to a
            // whole number, or 0 if there was none. Such a code therefore causes no change by
            // itself.
            const auto fallback = std::int64_t{declared_at(c - first).value_or(0)};
            if (c > 255) {
                widths.push_back(fallback);
                continue;
            }
            const auto w = cff_width_for_code(*program, *bytes, static_cast<std::uint32_t>(c), base, k, differences,
                                              &ctx, nullptr, notdef_width_mirror);
            if (w) exact[c - first] = *w;
            widths.push_back(w ? clamp32(round_half_away(*w)) : fallback);
        }
        if (const auto w0 = program->glyph_width_f64_truncated_defaults(cff_parser::GlyphId{0}); w0 && upem != 0.0) {
            md = round_half_away(*w0 * 1000.0 / upem);
        }
    }

    // A declared entry within a unit of the program's exact width stays as
    // written: validators accept it, producers that cut the fraction write
    // it, and rounding it instead moves every later glyph of the line.
    Array out = integer_array(widths);
    std::vector<bool> kept(out.size(), false);
    for (std::size_t i = 0; i < out.size() && i < old.size(); ++i) {
        const auto e = exact.find(i);
        const auto value = width_entry(old[i]);
        // For an exact width of 600.59, a declared 600 is 0.59 away and stays although rounding
        // gives 601; a declared 602 is 1.41 away and is replaced. A difference of exactly 1 is
        // also replaced.
        if (e == exact.end() || !value || !std::isfinite(*value) || std::abs(*value - e->second) >= 1.0) continue;
        // The old object itself is put back, so a Real stays a Real with its fraction.
        out[i] = old[i];
        kept[i] = true;
    }
    // A different length counts as a change even if the shared entries agree, since the array must
    // cover the range from first to last.
    bool changed = out.size() != old.size();
    for (std::size_t i = 0; !changed && i < out.size(); ++i) {
        const auto d = declared_at(i);
        // Kept entries are exempt; without that, the declared 600 beside a measured 601 would
        // trigger a rewrite of the array.
        changed = !kept[i] && (!d || *d != widths[i]);
    }
    bool written = false;
    if (changed) {
        if (widths_ref) {
            const auto it = document.objects.find(*widths_ref);
            if (it != document.objects.end() && it->second.is_array()) {
                // Written into the referenced object, so other fonts that point to the same array
                // see the new widths too.
                it->second = Object(std::move(out));
                written = true;
            }
        } else {
            dict_mut(document, font_id)->set("Widths", Object(std::move(out)));
            written = true;
        }
    }
    // Done even when /Widths already agrees, because the descriptor may be wrong on its own.
    keep_or_set_missing_width(document, descriptor, md);
    return written || changed;
}

}  // namespace

std::uint64_t sync_widths_from_embedded_fonts(Document& document, FontWarnings warnings, bool notdef_width_mirror) {
    // The ids are gathered before anything is written, so the passes below do not edit the object
    // map while walking it.
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) {
        if (const Dictionary* d = object.if_dict(); d != nullptr && is_font_dict(*d)) ids.push_back(id);
    }
    // A CIDFont shared by several Type0 fonts has no one code map.
    std::map<ObjectId, std::optional<cmap_codes::CodeCidMap>> code_maps;
    for (const ObjectId id : ids) {
        const Dictionary& d = *dict_of(document, id);
        if (get_name(d, "Subtype") != "Type0") continue;
        const auto descendant = get_descendant_embed_info(document, d);
        if (!descendant) continue;
        // The first Type0 font to name a descendant stores its code map; a later one naming the
        // same descendant finds the entry present and clears it. This has to finish before any
        // CIDFont is measured.
        if (const auto [it, fresh] = code_maps.try_emplace(descendant->first); fresh) {
            it->second = type0_encoding_table(document, d);
        } else {
            it->second.reset();
        }
    }

    std::set<ObjectId> handled;
    std::uint64_t count = 0;
    const auto sync_cid_font = [&](ObjectId cid_font) {
        // A CIDFont can be reached by its own id and through its Type0 parents. The set lets it be
        // measured and counted once, whichever comes first.
        if (!handled.insert(cid_font).second) return;
        const Dictionary* font = dict_of(document, cid_font);
        if (font == nullptr) return;
        const Object* descriptor = font->find("FontDescriptor");
        if (descriptor == nullptr || !descriptor->is_reference()) return;
        const auto subtype = get_name(*font, "Subtype");
        bool changed = false;
        if (subtype == "CIDFontType0") {
            changed = sync_cid_widths_from_cff_embedded_font(document, cid_font, *descriptor->as_reference());
        } else if (subtype == "CIDFontType2") {
            const auto it = code_maps.find(cid_font);
            // Null when the CIDFont is shared, has no Type0 parent that was found, or its parent's
            // encoding gave no table; the measuring step then works without a code map.
            const cmap_codes::CodeCidMap* codes = it != code_maps.end() && it->second ? &*it->second : nullptr;
            changed = sync_cid_widths_from_truetype_embedded_font(document, cid_font, *descriptor->as_reference(),
                                                                  codes, warnings);
        }
        if (changed) ++count;
    };
    for (const ObjectId id : ids) {
        const Dictionary* d = dict_of(document, id);
        if (d == nullptr) continue;
        const auto subtype = get_name(*d, "Subtype");
        if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
            sync_cid_font(id);
        } else if (subtype == "Type0") {
            const auto descendant = get_descendant_embed_info(document, *d);
            if (descendant && descendant->second) sync_cid_font(descendant->first);
        } else if (sync_simple_font(document, id, notdef_width_mirror)) {
            ++count;
        }
    }
    return count;
}

namespace {

// Writes the high byte first, as sfnt tables store numbers: 0x00010203 becomes 00 01 02 03. The
// span must hold at least four bytes.
void put_be32(std::span<std::uint8_t> at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

}  // namespace

// Works the other way round from the functions above: the advances in the program are changed to
// match /Widths. The edit is made on a copy, and an empty result means that the caller's program
// needs or allows no change.
std::optional<folivane_objkit::object::Bytes> fit_truetype_to_declared_widths(const Document& document,
                                                                              ObjectId font_id,
                                                                              std::span<const std::uint8_t> program) {
    const Dictionary* font = dict_of(document, font_id);
    if (font == nullptr) return std::nullopt;
    const Object* fc = font->find("FirstChar");
    if (fc == nullptr || !fc->is_integer()) return std::nullopt;
    const std::int64_t first = fc->as_i64().value_or(-1);
    if (first < 0 || first >= static_cast<std::int64_t>(MAX_CODE_SPAN)) return std::nullopt;
    const Object* declared = font->find("Widths");
    if (declared != nullptr && declared->is_reference()) declared = stored_object(document, *declared->as_reference());
    if (declared == nullptr || !declared->is_array() || (*declared->as_array())->empty()) return std::nullopt;
    const Array& widths = **declared->as_array();

    const auto face = open_program_face(program);
    if (!face || face->face.units_per_em() == 0) return std::nullopt;
    const auto hmtx = pdf_font::sfnt::find_table(program, "hmtx");
    const auto long_metrics = truetype_n_hmetrics(program);
    if (!pdf_font::sfnt::find_table(program, "glyf") || !hmtx || !long_metrics) return std::nullopt;
    const ProgramWidthFace width_face(*face);
    const SimpleEncoding encoding = simple_encoding(document, *font, true);
    // A symbol font's codes are glyph positions of its own: another face's
    // glyphs at those positions are no match to fit.
    if (encoding.symbolic) return std::nullopt;
    // Turns a width in thousandths into font units: at 2048 units per em the factor is 2.048, so
    // 600 becomes 1228.8 and is stored as 1229.
    const double units = face->face.units_per_em() / 1000.0;
    // A long metric takes 4 bytes. The smaller number wins, so a count of 300 over an 800-byte
    // table allows 200 glyphs, and the writes below stay inside the table.
    const std::size_t stored_metrics = std::min<std::size_t>(*long_metrics, hmtx->size() / 4);

    std::map<std::uint16_t, std::int64_t> target;
    std::set<std::uint16_t> conflicts;
    for (std::size_t i = 0; i < widths.size() && first + i < MAX_CODE_SPAN; ++i) {
        const auto w = width_entry(widths[i]);
        // 0 is what producers write for codes they never show; it claims
        // nothing about the glyph.
        if (!w || !(*w > 0)) continue;
        bool by_character = true;
        const auto glyph =
            simple_code_glyph(width_face, encoding, static_cast<std::uint32_t>(first + i), true, &by_character);
        // Glyphs past the long metrics share one advance with all the others
        // there, and a code the program has no glyph for stays as it is.
        if (!glyph || !by_character || *glyph == 0 || *glyph >= stored_metrics) continue;
        const std::int64_t advance = round_half_away(*w * units);
        // The advance field has 16 bits; a larger number would be cut to a wrong small one, so the
        // glyph keeps its own advance.
        if (advance > 0xFFFF) continue;
        const auto [it, fresh] = target.try_emplace(*glyph, advance);
        // Two codes may show one glyph. If both ask for 333 it is fitted; if one asks for 333 and
        // the other for 500, no single advance suits both.
        if (!fresh && it->second != advance) conflicts.insert(*glyph);
    }
    // Erased after the loop, not at the first clash: otherwise a third code showing the same glyph
    // could enter it again as if it were undisputed.
    for (const std::uint16_t g : conflicts) target.erase(g);

    folivane_objkit::object::Bytes out(program.begin(), program.end());
    // The table view points into program, so the difference of the two pointers is the offset at
    // which the same table lies in the copy.
    const std::size_t hmtx_at = static_cast<std::size_t>(hmtx->data() - program.data());
    bool changed = false;
    for (const auto& [g, advance] : target) {
        // The first two of a metric's four bytes are the advance; the side bearing in the other
        // two is not touched.
        const std::size_t at = hmtx_at + 4 * std::size_t{g};
        const auto value = static_cast<std::uint16_t>(advance);
        if (((out[at] << 8) | out[at + 1]) == value) continue;
        out[at] = static_cast<std::uint8_t>(value >> 8);
        out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
        changed = true;
    }
    if (!changed) return std::nullopt;

    // The directory's checksum of hmtx and head's whole-file adjustment,
    // so that the program stays a well-formed font.
    const auto records = pdf_font::sfnt::table_records(out);
    const auto tag_of = [](std::string_view t) {
        return (std::uint32_t{static_cast<std::uint8_t>(t[0])} << 24) |
               (std::uint32_t{static_cast<std::uint8_t>(t[1])} << 16) |
               (std::uint32_t{static_cast<std::uint8_t>(t[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(t[3])};
    };
    std::optional<std::size_t> head_at;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto& rec = records[r];
        // A record that reaches past the end of the file is skipped, because the checksum would
        // otherwise read outside the buffer.
        if (std::uint64_t{rec.offset} + rec.length > out.size()) continue;
        if (rec.tag == tag_of("hmtx") && rec.offset == hmtx_at) {
            // Directory records start at byte 12 and take 16 bytes each, with the checksum 4 bytes
            // in: for record 3 that is 12 + 48 + 4 = 64.
            put_be32(std::span(out).subspan(12 + 16 * r + 4, 4),
                     tt_checksum(std::span(out).subspan(rec.offset, rec.length)));
        }
        // The adjustment occupies bytes 8 to 11 of head, hence the minimum length of 12.
        if (rec.tag == tag_of("head") && rec.length >= 12 && !head_at) head_at = rec.offset;
    }
    if (head_at) {
        // The field must be zero while the whole file is summed, or its old value would enter the
        // new one. The sum also covers the directory, so this has to come after the hmtx checksum
        // is written.
        put_be32(std::span(out).subspan(*head_at + 8, 4), 0);
        put_be32(std::span(out).subspan(*head_at + 8, 4), 0xB1B0AFBAu - tt_checksum(out));
    }
    return out;
}

// Puts declared entries back over measured ones that differ by no more than the tolerance. It
// expects /Widths as an array held directly in the font, as update_simple_widths leaves it; a font
// with a referenced one is not touched.
void keep_declared_widths(Document& document, ObjectId font_id, const Array& declared, std::int64_t declared_first,
                          double tolerance) {
    Dictionary* font = dict_mut(document, font_id);
    if (font == nullptr) return;
    const Object* fc = font->find("FirstChar");
    Object* value = font->find_mut("Widths");
    Array* widths = value ? value->if_array() : nullptr;
    if (fc == nullptr || !fc->is_integer() || widths == nullptr) return;
    const std::int64_t first = fc->as_i64().value_or(0);
    for (std::size_t i = 0; i < widths->size(); ++i) {
        // Entries are matched by code, since the two arrays may start at different ones: with
        // first 32 and declared_first 30, entry 0 is compared with declared entry 2. Codes outside
        // the declared range keep their measured width.
        const std::int64_t at = first + static_cast<std::int64_t>(i) - declared_first;
        if (at < 0 || static_cast<std::uint64_t>(at) >= declared.size()) continue;
        const auto want = width_entry(declared[static_cast<std::size_t>(at)]);
        const auto have = width_entry((*widths)[i]);
        // The limit is inclusive, and the declared object is copied whole, so its number type and
        // fraction come back as well. An entry that is not a number on either side is left as it
        // is.
        if (want && have && std::abs(*want - *have) <= tolerance) (*widths)[i] = declared[static_cast<std::size_t>(at)];
    }
}

}  // namespace pdf_manip::pdfa_fonts
