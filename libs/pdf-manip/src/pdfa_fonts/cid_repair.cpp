
/*
 * Rewrites the strings that content streams show in Type0 fonts, so that codes leading to no
 * usable glyph of the embedded program are removed or replaced by a space. For each font,
 * build_cid_text_repair works out which codes are valid, how codes become CIDs and what may stand
 * in for a bad one. fix_cid_font_notdef keeps that result by font object, walks each container's
 * streams and hands the rewriter a callback that ends in fix_cid_string. That function edits the
 * bytes and records advance differences as shifts, so that the text after an edit keeps its place.
 * Fonts written inline have to become objects before the font maps are resolved, because records
 * and tallies are keyed by object id. The tallies become warnings once all containers are done.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {
namespace cid_repair_impl {

using notdef_internal::dict_at;
using notdef_internal::resolved;

// The cast to unsigned char is needed: std::tolower is undefined for a negative value other than
// EOF, which a plain char above 0x7F can be.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A plain substring test, so "adobe-japan1-2" passes through "japan" and "gbk-euc-h" through
// "gbk". The argument has to be in lower case already, or nothing matches.
bool names_a_collection(std::string_view lowered) {
    for (const std::string_view part : {"gbk", "gb", "cns", "japan", "korea"})
        if (lowered.find(part) != std::string_view::npos) return true;
    return false;
}

// The hyphen belongs to the test: "unijis-utf16-h" passes, a bare "h" does not.
bool ends_h_or_v(std::string_view lowered) {
    return lowered.size() >= 2 && (lowered.ends_with("-h") || lowered.ends_with("-v"));
}

// The /Encoding test: a CMap the repair may read the font's codes through.
bool encoding_passes(const Document& document, const Dictionary& font) {
    const Object* encoding = font.find("Encoding");
    if (encoding == nullptr) return false;
    // The value as stored is kept beside the resolved one, because the stream and dictionary cases
    // further down depend on whether it was a reference.
    const Object* target = encoding;
    if (encoding->is_reference()) target = stored_object(document, *encoding->as_reference());
    if (target == nullptr) return false;
    if (const std::string* name = target->if_name()) {
        const std::string l = lower(*name);
        return l == "identity-h" || l == "identity-v" || ends_h_or_v(l) || names_a_collection(l);
    }
    // A name may be direct or indirect, but past this point the value has to be indirect: a
    // dictionary written directly in the font fails here even when it has a /CMapName.
    if (!encoding->is_reference()) return false;
    if (const Stream* stream = target->if_stream()) {
        const Object* cmap_name = stream->dict.find("CMapName");
        // A CMap stream without a usable name is let through. When no ranges are found for it
        // either, build_cid_text_repair asks type0_cmap_is_unreadable before it trusts the codes.
        if (cmap_name == nullptr || cmap_name->if_name() == nullptr) return true;
        const std::string l = lower(*cmap_name->if_name());
        return names_a_collection(l) || ends_h_or_v(l);
    }
    if (const Dictionary* dict = target->if_dict()) return dict->has("CMapName");
    return false;
}

// The ranges of an embedded CMap stream whose own /CMapName says EUC or GBK.
std::optional<CmapCidRanges> embedded_euc_ranges(const Document& document, const Dictionary& font) {
    const Object* encoding = font.find("Encoding");
    if (encoding == nullptr || !encoding->is_reference()) return std::nullopt;
    const Object* target = stored_object(document, *encoding->as_reference());
    const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    const auto bytes = pdfa_rules::decode_for_step(document, *stream);
    auto ranges = parse_predefined_cmap_cid_ranges(bytes.bytes);
    if (!ranges) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
    // The name is searched for as text, so a stream that is not valid UTF-8 yields nothing here,
    // even though its ranges were parsed.
    if (!folivane_support::text::is_valid_utf8(text)) return std::nullopt;
    const auto at = text.find("/CMapName");
    if (at == std::string_view::npos) return std::nullopt;
    // The 9 is the length of "/CMapName". For "/CMapName /GBK-EUC-H def" the rest is " /GBK-EUC-H
    // def"; the blank and the slash are dropped and the name runs to the next blank, giving
    // "gbk-euc-h" in lower case.
    std::string_view rest = text.substr(at + 9);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    // Just the first mention of the key is looked at: when no name follows it, the search ends
    // instead of moving on to a later mention.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    const std::string l = lower(rest.substr(0, end));
    if (l.find("euc") == std::string::npos && l.find("gbk") == std::string::npos) return std::nullopt;
    return ranges;
}

// What a program offers, by CID. A CID in mapped leads to a glyph the program has; valid is the
// part of mapped whose glyphs are worth showing; candidate is the CID of a space glyph, with 0
// standing for none. The caller relies on mapped when it adds whitespace CIDs to valid.
struct ProgramCids {
    std::set<std::uint16_t> mapped;
    std::set<std::uint16_t> valid;
    std::uint16_t candidate = 0;
};

// A CIDFontType2 program through the font's /CIDToGIDMap; none when the map
// is of a kind the repair does not read.
std::optional<ProgramCids> truetype_cids(const Document& document, const Dictionary& cid_font,
                                         std::span<const std::uint8_t> program, const WhitespaceCids& blank) {
    const auto face = open_program_face(program);
    if (!face) return std::nullopt;
    const std::uint32_t n = face->face.glyph_count();
    // A glyph passes when it has data or when its number is among the blank codes. Glyph 0 passes
    // through the blank codes alone: .notdef usually has an outline, and counting that would make
    // every missing character look valid.
    const auto passes = [&](std::uint32_t g) {
        if (g >= n) return false;
        const bool white = g <= 0xFFFF && blank.codes.contains(static_cast<std::uint16_t>(g));
        return g != 0 ? tt_glyph_has_data(*face, static_cast<std::uint16_t>(g)) || white : white;
    };
    // 0 means there is no usable space, either because the program maps none or because the glyph
    // it maps fails the test above.
    const std::uint16_t space_glyph = [&] {
        const std::uint16_t g = face->face.glyph_for(U' ');
        return passes(g) ? g : std::uint16_t{0};
    }();
    ProgramCids cids;
    // Reads each CID as the glyph of the same number. CIDs have 16 bits, so the loop also stops at
    // 0xFFFF; a larger number would wrap around in the cast.
    const auto identity = [&] {
        for (std::uint32_t c = 0; c < n && c <= 0xFFFF; ++c) {
            cids.mapped.insert(static_cast<std::uint16_t>(c));
            if (passes(c)) cids.valid.insert(static_cast<std::uint16_t>(c));
        }
    };
    const Object* map = cid_font.find("CIDToGIDMap");
    if (map == nullptr) {
        identity();
        cids.candidate = space_glyph;
    } else if (const std::string* name = map->if_name()) {
        if (*name != "Identity") return std::nullopt;
        identity();
        cids.candidate = space_glyph;
    } else if (map->is_stream() || map->is_reference()) {
        const Object* target = map->is_reference() ? stored_object(document, *map->as_reference()) : map;
        // A reference that leads to no stream does not fail: both sets stay empty and the fallback
        // at the end of the function takes over.
        const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
        if (stream != nullptr) {
            const auto bytes = pdfa_rules::decode_for_step(document, *stream);
            // Each CID has two bytes, high byte first. Bytes 00 24 at offset 6 send CID 3 to glyph
            // 36. The division drops an odd last byte, and entries past CID 65535 are not read.
            const std::size_t entries = std::min<std::size_t>(bytes.bytes.size() / 2, 65536);
            for (std::size_t c = 0; c < entries; ++c) {
                const std::uint32_t g = static_cast<std::uint32_t>(bytes.bytes[2 * c]) << 8 | bytes.bytes[2 * c + 1];
                // An entry past the last glyph is not even mapped, so a whitespace claim cannot
                // make it valid later. An entry for an empty glyph is mapped but not valid.
                if (g >= n) continue;
                cids.mapped.insert(static_cast<std::uint16_t>(c));
                if (passes(g)) {
                    cids.valid.insert(static_cast<std::uint16_t>(c));
                    // The replacement has to be a CID, not the glyph number, since the map stands
                    // between the two. When several CIDs reach the space glyph, the highest one is
                    // kept.
                    if (g == space_glyph) cids.candidate = static_cast<std::uint16_t>(c);
                }
            }
        }
    } else {
        return std::nullopt;
    }
    // No CID reached a glyph that passes, so the map is set aside and CIDs are read as glyph
    // numbers. mapped is emptied first because identity() only adds, and entries of the abandoned
    // map would otherwise remain.
    if (cids.valid.empty()) {
        cids.mapped.clear();
        identity();
        if (space_glyph != 0) cids.candidate = space_glyph;
    }
    return cids;
}

// Counts what an outline draws.
class SegmentCount final : public cff_parser::OutlineBuilder {
public:
    // Moves and closes draw nothing by themselves, so an outline made of them alone leaves
    // segments at 0.
    void move_to(float, float) override {}
    void line_to(float, float) override { ++segments; }
    void quad_to(float, float, float, float) override { ++segments; }
    void curve_to(float, float, float, float, float, float) override { ++segments; }
    void close() override {}
    std::size_t segments = 0;
};

// A CFF glyph is drawn when it advances or, advancing by nothing, draws an
// outline: combining accents are glyphs of zero width, and taking them for
// empty removed the accents of "o̊" and "o̧".
bool cff_glyph_drawn(const cff_parser::cff::Table& table, cff_parser::GlyphId glyph) {
    const auto width = table.glyph_width(glyph);
    // A glyph whose width cannot be read counts as not drawn, and its outline is not tried.
    if (!width) return false;
    if (*width != 0) return true;
    SegmentCount count;
    return table.outline(glyph, count).has_value() && count.segments > 0;
}

// A CFF program (the CIDs of its charset), else an sfnt face read as
// CID = glyph id; none when the program is neither.
std::optional<ProgramCids> other_cids(std::span<const std::uint8_t> program, const WhitespaceCids& blank) {
    ProgramCids cids;
    if (const auto table = cff_parser::cff::Table::parse(program)) {
        for (std::uint32_t g = 0; g < table->glyph_count; ++g) {
            const cff_parser::GlyphId glyph{static_cast<std::uint16_t>(g)};
            // In a CID-keyed program the charset says which CID a glyph has: glyph 5 may be CID
            // 340. Otherwise, or when the charset has no entry for the glyph, the glyph number
            // serves as CID.
            const std::uint16_t cid =
                table->is_cid() ? table->charset.gid_to_sid(glyph.value).value_or(glyph.value) : glyph.value;
            const bool has_width = cff_glyph_drawn(*table, glyph);
            cids.mapped.insert(cid);
            // Glyph 0 is .notdef. It is mapped like the others, but valid only when it is drawn
            // and the font's blank codes include its CID.
            if (g == 0) {
                if (has_width && blank.codes.contains(cid)) cids.valid.insert(cid);
                continue;
            }
            if (!has_width) continue;
            cids.valid.insert(cid);
            // Without a drawn glyph of this name the candidate stays 0, and build_cid_text_repair
            // may take the lowest ToUnicode space instead.
            if (table->glyph_name(glyph) == std::optional<std::string_view>("space")) cids.candidate = cid;
        }
        return cids;
    }
    const auto face = open_program_face(program);
    if (!face) return std::nullopt;
    const std::uint32_t n = face->face.glyph_count();
    for (std::uint32_t g = 0; g < n && g <= 0xFFFF; ++g) {
        cids.mapped.insert(static_cast<std::uint16_t>(g));
        if (tt_glyph_has_data(*face, static_cast<std::uint16_t>(g))) cids.valid.insert(static_cast<std::uint16_t>(g));
    }
    // The space has to pass the same data test as the loop above, so that a replacement is not
    // itself a code to be repaired.
    const std::uint16_t space = face->face.glyph_for(U' ');
    if (space != 0 && tt_glyph_has_data(*face, space)) cids.candidate = space;
    return cids;
}

// A descendant's advances by CID from /W and /DW, in thousandths of the em.
class CidWidths {
public:
    CidWidths(const Document& document, const Dictionary* cid_font) {
        if (cid_font == nullptr) return;
        // A missing or non-finite /DW leaves the 1000 that PDF prescribes as default. The same
        // holds for each CID when there is no descendant at all.
        if (const Object* dw = resolved(document, cid_font->find("DW")))
            if (const auto v = dw->as_float(); v && std::isfinite(*v)) default_ = *v;
        const Object* w = resolved(document, cid_font->find("W"));
        const Array* array = w != nullptr ? w->if_array() : nullptr;
        if (array == nullptr) return;
        const auto entries = pdf_font::cid_metrics::metric_entries(
            *array,
            [&](const Object& item) -> std::optional<double> {
                const Object* v = resolved(document, &item);
                if (v == nullptr || (!v->is_integer() && !v->is_real())) return std::nullopt;
                const auto f = v->as_float();
                if (!f || !std::isfinite(*f)) return std::nullopt;
                return *f;
            },
            [&](const Object& item) -> const Array* {
                const Object* v = resolved(document, &item);
                return v != nullptr ? v->if_array() : nullptr;
            });
        groups_ = pdf_font::cid_metrics::read_groups(entries, pdf_font::cid_metrics::WIDTH_STRIDE);
    }
    double of(std::uint32_t cid) const {
        // A later group overrides an earlier one, as viewers draw it.
        for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) {
            if (cid < group->first || group->last < cid) continue;
            // A group may span the CID and still have no value for it; the search then goes on to
            // the earlier groups before falling back to /DW.
            if (const auto width = group->value(cid, 0, pdf_font::cid_metrics::WIDTH_STRIDE)) return *width;
        }
        return default_;
    }

private:
    std::vector<pdf_font::cid_metrics::Group> groups_;
    double default_ = 1000.0;
};

// The CID of a shown code, for its width.
std::uint32_t cid_of(const CidTextRepair& repair, std::uint32_t code) {
    // Without ranges the code is the CID itself, as under Identity. The choice follows the one in
    // fix_cid_string, so a width is looked up for the same CID the fix judged.
    const CmapCidRanges* ranges = repair.euc_ranges       ? &*repair.euc_ranges
                                  : repair.unicode_ranges ? &*repair.unicode_ranges
                                                          : nullptr;
    if (ranges == nullptr) return code;
    // The first range holding the code decides. With 0x20 to 0x7E starting at CID 1, code 0x41
    // becomes 0x41 - 0x20 + 1 = 34.
    for (const CmapCidRange& range : *ranges)
        if (range.low <= code && code <= range.high) return code - range.low + range.first_cid;
    // A code in no range is shown as CID 0, so it advances by the width of that CID.
    return 0;
}

// Kept once per font object for the whole run, even when no repair is possible, so that a font
// used on many pages is examined once. Whenever repair is set, widths is set too, which
// fix_cid_string depends on.
struct FontRecord {
    std::optional<CidTextRepair> repair;
    std::optional<CidWidths> widths;
    bool vertical = false;
    std::string label;
};

using Tally = notdef_internal::TextRepairTally;

StringFix fix_cid_string(Bytes& shown, const FontRecord& font, const ShownTextState& state, Tally& tally) {
    // The caller must pass a record that has a repair; fix_cid_font_notdef lets only such fonts
    // into its name map.
    const CidTextRepair& repair = *font.repair;
    StringFix fix;
    fix.hex = true;
    // The string is edited in place, so the old bytes are copied for the comparison with the new
    // ones further down.
    const Bytes before = shown;
    RemovedCodes removed;
    // The EUC path is given no replacement code, which is why the count of blanked codes below
    // leaves it out.
    if (repair.euc_ranges) {
        fix.changed = fix_cid_text_string_euc(shown, *repair.euc_ranges, repair.valid_codes, &removed);
    } else {
        fix.changed = fix_cid_text_string(shown, repair.valid_codes, repair.replacement.has_value(),
                                          repair.replacement.value_or(0), &removed);
    }
    if (!fix.changed) return fix;
    tally.removed += removed.size();
    // A vertical font's advances run down the page by /W2, which is not
    // read here: its text keeps the Part's removal without compensation.
    if (font.vertical) return fix;
    const double tc = state.char_spacing_units();
    // Character spacing is added after each glyph, so it counts as part of the advance: removing a
    // code of width 500 under a spacing of 20 leaves a gap of 520 to make up for.
    const auto advance = [&](std::uint32_t code) { return font.widths->of(cid_of(repair, code)) + tc; };
    std::vector<RemovedAdvance> gone;
    for (const RemovedCode& r : removed) gone.push_back({r.at, advance(r.code)});
    add_removal_shifts(fix.shifts, gone);
    if (repair.replacement && !repair.euc_ranges) {
        // Replacements keep the length: the codes that differ were replaced.
        const std::size_t pairs = std::min(before.size(), shown.size()) / 2;
        // A removal would put all later pairs out of step with the old bytes, so old and new codes
        // are compared only when nothing was removed.
        if (removed.empty())
            for (std::size_t i = 0; i < pairs; ++i) {
                const std::uint32_t old_code = static_cast<std::uint32_t>(before[2 * i]) << 8 | before[2 * i + 1];
                const std::uint32_t new_code = static_cast<std::uint32_t>(shown[2 * i]) << 8 | shown[2 * i + 1];
                if (old_code == new_code) continue;
                ++tally.blanked;
                // The shift sits at the byte offset just behind the replaced code and is the new
                // advance minus the old one. A code of width 1000 replaced by a space of 250 gives
                // -750; the character spacing cancels out.
                fix.shifts.push_back({2 * i + 2, advance(new_code) - advance(old_code)});
            }
    }
    return fix;
}

}  // namespace cid_repair_impl
}  // namespace

// An empty result means that the font's text is left as it is. A repair needs both a way from
// codes to CIDs and a list of the CIDs in the program; with either one uncertain, characters that
// draw correctly could be removed.
std::optional<CidTextRepair> build_cid_text_repair(const Document& document, const Dictionary& font, CMapFiles& files) {
    using namespace cid_repair_impl;
    if (get_name(font, "Subtype") != "Type0" || !encoding_passes(document, font)) return std::nullopt;
    const auto name = resolve_type0_cmap_name(document, font);
    std::optional<CmapCidRanges> unicode;
    std::optional<CmapCidRanges> euc;
    // Under Identity a code already is its CID, so no ranges are loaded.
    if (name && !is_identity_type0_cmap(*name)) {
        unicode = load_predefined_unicode_cmap_ranges(*name, files);
        if (is_euc_style_cmap(*name)) euc = load_all_cmap_cidranges(*name, files);
    }
    if (!euc) euc = embedded_euc_ranges(document, font);
    // Without ranges the codes would be read as CIDs. That is wrong for a CMap that exists but
    // cannot be read, so such a font is given up.
    if (!unicode && !euc && type0_cmap_is_unreadable(document, font, files)) return std::nullopt;
    const auto descendant = type0_descendant_id(document, font);
    const Dictionary* cid_font = descendant ? dict_at(document, *descendant) : nullptr;
    if (cid_font == nullptr) return std::nullopt;
    const Object* descriptor = cid_font->find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return std::nullopt;
    const auto program = read_embedded_font_data(document, *descriptor->as_reference());
    if (!program) return std::nullopt;
    WhitespaceCids blank;
    // Under a named CMap other than Identity a code and its CID are different numbers, so
    // whitespace found by code says nothing about CIDs and the set stays empty.
    if (!name || is_identity_type0_cmap(*name)) blank = tounicode_whitespace_cids(document, font);
    const auto cids = get_name(*cid_font, "Subtype") == "CIDFontType2"
                          ? truetype_cids(document, *cid_font, *program, blank)
                          : other_cids(*program, blank);
    if (!cids) return std::nullopt;
    std::set<std::uint16_t> valid = cids->valid;
    // A space normally has no outline and fails the glyph tests. CIDs the font itself declares as
    // whitespace are added back, as long as the program maps them; otherwise the spaces between
    // words would be removed.
    for (const std::uint16_t cid : blank.codes)
        if (cids->mapped.contains(cid)) valid.insert(cid);
    std::uint16_t candidate = cids->candidate;
    // CID 0 is refused as a replacement, since it would put .notdef back into the text.
    if (candidate == 0 && blank.lowest_space && *blank.lowest_space != 0 && valid.contains(*blank.lowest_space))
        candidate = *blank.lowest_space;
    CidTextRepair repair;
    // valid_codes has two meanings: CIDs in this branch, shown codes in the one below. Only one
    // kind of range is stored in a repair, and fix_cid_string picks its path by whether the EUC
    // ranges are there.
    if (!unicode) {
        repair.euc_ranges = std::move(euc);
        repair.valid_codes = std::move(valid);
        if (candidate != 0) repair.replacement = candidate;
        return repair;
    }
    const auto codes = build_valid_codes_from_cmap_ranges(*unicode, valid);
    repair.valid_codes = std::set<std::uint16_t>(codes.begin(), codes.end());
    // Codes are Unicode values here, so a valid 0x0020 is the natural replacement. Otherwise the
    // first code leading to the candidate CID is taken if it is valid; failing that there is no
    // replacement and bad codes can only be removed.
    if (repair.valid_codes.contains(0x0020)) {
        repair.replacement = 0x0020;
    } else if (candidate != 0) {
        if (const auto code = cmap_first_code_for_cid(*unicode, candidate); code && repair.valid_codes.contains(*code))
            repair.replacement = *code;
    }
    repair.unicode_ranges = std::move(unicode);
    return repair;
}

// Returns how many streams were written, a page's own copy counting as one.
std::uint64_t fix_cid_font_notdef(Document& document, FontWarnings warnings) {
    using namespace cid_repair_impl;
    CMapFiles files;
    std::map<ObjectId, FontRecord> records;
    std::map<ObjectId, Tally> tallies;
    make_inline_container_fonts_objects(document);
    const std::vector<ContentContainer> containers = collect_notdef_content_containers(document);
    // Which pages show each content stream, under which fonts.
    std::map<ObjectId, std::vector<std::size_t>> shown_by;
    std::vector<std::optional<ContainerFontMap>> maps;
    maps.reserve(containers.size());
    for (std::size_t i = 0; i < containers.size(); ++i) {
        // All maps are resolved before the first rewrite, because the test for shared streams
        // compares the maps of different containers. An empty result is stored too, so that an
        // index into containers is also an index into maps.
        maps.push_back(resolve_notdef_container_font_map(document, containers[i]));
        if (containers[i].kind == ContentContainer::Kind::Page)
            for (const ObjectId stream : notdef_content_stream_ids(document, containers[i].id))
                shown_by[stream].push_back(i);
    }
    std::uint64_t written = 0;
    for (std::size_t index = 0; index < containers.size(); ++index) {
        const ContentContainer& container = containers[index];
        if (!maps[index]) continue;
        std::map<std::string, ObjectId, std::less<>> repaired;
        for (const auto& [name, id] : *maps[index]) {
            auto it = records.find(id);
            if (it == records.end()) {
                FontRecord record;
                if (const Dictionary* font = dict_at(document, id)) {
                    record.repair = build_cid_text_repair(document, *font, files);
                    record.label = notdef_internal::font_label(*font, id);
                    const auto descendant = type0_descendant_id(document, *font);
                    record.widths.emplace(document, descendant ? dict_at(document, *descendant) : nullptr);
                    const auto cmap = resolve_type0_cmap_name(document, *font);
                    record.vertical = cmap && lower(*cmap).ends_with("-v");
                }
                it = records.emplace(id, std::move(record)).first;
            }
            if (it->second.repair) repaired.emplace(name, id);
        }
        if (repaired.empty()) continue;
        const std::vector<ObjectId> streams = notdef_content_stream_ids(document, container.id);
        // Streams are rewritten one at a time, so a container with an operation that starts in one
        // stream and ends in the next is passed over.
        if (operations_cross_streams(document, streams)) continue;
        // One cursor serves all streams of the container: PDF reads them as one sequence, and a
        // font chosen in the first still applies in the second.
        ShownTextCursor cursor;
        for (const ObjectId stream : streams) {
            // The callback counts while the stream is being read, before it is known whether the
            // rewrite succeeds. The copy lets a failed stream take its counts back.
            const auto saved = tallies;
            bool changed = false;
            const auto fix = [&](Bytes& shown, const std::string& font, const ShownTextState& state) -> StringFix {
                const auto it = repaired.find(font);
                if (it == repaired.end()) return {};
                StringFix result = fix_cid_string(shown, records.at(it->second), state, tallies[it->second]);
                changed = changed || result.changed;
                return result;
            };
            // A stream another page shows under other fonts keeps its
            // bytes for that page.
            bool foreign = false;
            // Pages whose font maps are equal can share the rewritten stream. It is foreign once a
            // single other page gives the names different fonts, since the same codes may be valid
            // there.
            if (const auto users = shown_by.find(stream); users != shown_by.end())
                for (const std::size_t other : users->second)
                    foreign = foreign || (other != index && maps[other] != maps[index]);
            Bytes copy;
            if (!rewrite_content_stream(document, stream, cursor, fix, foreign ? &copy : nullptr)) {
                tallies = saved;
                continue;
            }
            // For a foreign stream the new bytes arrive in copy and the shared stream keeps its
            // own; an empty copy means there is nothing to store.
            if (foreign && !copy.empty()) {
                give_page_its_own_copy(document, container.id, stream, std::move(copy));
                ++written;
            } else if (!foreign && changed) {
                ++written;
            }
        }
    }
    // Tallies are made only for fonts in repaired, and those come out of records, so the lookup of
    // the label always finds an entry.
    for (const auto& [id, tally] : tallies)
        notdef_internal::add_text_repair_warnings(warnings, records.at(id).label, tally);
    return written;
}

}  // namespace pdf_manip::pdfa_fonts
