
/*
 * Removes codes outside a simple font's FirstChar to LastChar from shown strings, blanks control
 * codes to spaces, and records the advance each edit alters so that the following text can keep
 * its place. fix_simple_font_streams drives the work: it gives inline fonts object ids, reads each
 * font once into a RangeFont, and hands the rewriter a callback that sends strings of checked
 * fonts to fix_string. The streams of one container share a cursor and must be walked in order,
 * because font and spacing carry over from one to the next. Tallies are kept by font id and become
 * warnings at the end.
 */
#include <algorithm>
#include <optional>

#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/notdef_text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

// Tab, line feed and carriage return are below 32 too but do not count as control codes here.
bool is_control(std::uint32_t code) { return code < 32 && code != 9 && code != 10 && code != 13; }

// What the step knows of one font.
struct RangeFont {
    // Set for Type1, MMType1 and TrueType fonts; control_strip is set for Type3 as well. A Type0
    // font has neither, so its strings are not touched, but its presence changes how the
    // container's other strings are treated.
    bool range_check = false;
    bool control_strip = false;
    bool type0 = false;
    std::uint8_t first = 0;
    std::uint8_t last = 255;
    // Codes exempt from both the range check and the blanking.
    std::set<std::uint8_t> keep;
    // Filled for all 256 codes and not just those in range, because the advance of a removed code
    // is looked up here too.
    std::array<double, 256> widths{};
    std::string label;
};

// Values are pulled into a byte: a FirstChar of -5 becomes 0 and a LastChar of 300 becomes 255. An
// entry that is missing or no integer takes the fallback, and with both fallbacks no code is out
// of range.
std::uint8_t clamped_code(const Dictionary& font, std::string_view key, std::uint8_t fallback) {
    const Object* value = font.find(key);
    if (value == nullptr || !value->is_integer()) return fallback;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value->as_i64(), 0, 255));
}

RangeFont read_font(const Document& document, ObjectId id) {
    RangeFont info;
    const Dictionary* font = notdef_internal::dict_at(document, id);
    if (font == nullptr) return info;
    const auto subtype = get_name(*font, "Subtype");
    info.label = notdef_internal::font_label(*font, id);
    const bool simple = subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType";
    if (subtype == "Type0") info.type0 = true;
    if (!simple && subtype != "Type3") return info;
    info.range_check = simple;
    info.control_strip = true;
    info.first = clamped_code(*font, "FirstChar", 0);
    info.last = clamped_code(*font, "LastChar", 255);
    for (std::uint32_t code = 0; code < 256; ++code) info.widths[code] = simple_code_width(document, *font, code);
    info.keep = tounicode_blank_codes(document, *font);
    const auto [base, differences] = get_simple_encoding_info(document, *font);
    info.keep.merge(control_codes_to_preserve(differences));
    const Object* descriptor = font->find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference() || subtype == "Type3") return info;
    if (subtype == "TrueType") {
        // Only a symbolic TrueType font without Differences is looked up by bare code in its
        // cmaps, so only there can the program tell whether a control code draws something.
        if (!differences.empty() || !is_font_symbolic(document, *font)) return info;
        const auto program = read_embedded_font_data(document, *descriptor->as_reference());
        const auto face = program ? open_program_face(*program) : std::nullopt;
        if (!face) return info;
        for (std::uint32_t code = 0; code < 32; ++code) {
            if (!is_control(code)) continue;
            auto glyph = lookup_symbol_cmap_30(*face, code);
            if (!glyph) glyph = lookup_mac_cmap(*face, code);
            // A mapped glyph without outline data draws nothing, so its code is not kept.
            if (glyph && tt_glyph_has_data(*face, *glyph)) info.keep.insert(static_cast<std::uint8_t>(code));
        }
    } else if (const auto program = read_embedded_font_data(document, *descriptor->as_reference())) {
        info.keep.merge(control_codes_the_program_draws(*program));
    }
    return info;
}

using Tally = notdef_internal::TextRepairTally;

// One string shown with a font the step checks. Strings of one byte per
// code are handled here; in a container with a Type 0 font a simple font's
// two-byte string keeps its filler bytes and goes pair by pair (the shared
// rewriters), and elsewhere it is collapsed to its code bytes only when the
// font's range shows that its producer wrote two bytes per code.
StringFix fix_string(Bytes& shown, const RangeFont& font, bool container_has_type0, const ShownTextState& state,
                     Tally& tally, bool& range_changed, bool& control_changed) {
    StringFix fix;
    const double tc = state.char_spacing_units();
    const double tw = state.word_spacing_units();
    // Word spacing applies to code 32 alone. With a width of 500, character spacing of 20 and word
    // spacing of 100, code 65 advances 520, while a space of width 250 advances 370.
    const auto advance = [&](std::uint8_t code) { return font.widths[code] + tc + (code == 32 ? tw : 0.0); };
    const Bytes before = shown;
    std::vector<RemovedAdvance> removals;
    if (container_has_type0 && two_byte_code_offset(shown)) {
        const std::size_t offset = *two_byte_code_offset(shown);
        // The offset is the place of the code byte in its pair, 0 or 1, so the filler is the other
        // byte of the first pair.
        const std::uint8_t filler = shown[1 - offset];
        RemovedCodes removed;
        if (font.range_check &&
            fix_simple_text_string_out_of_range(shown, font.first, font.last, false, font.keep, &removed)) {
            range_changed = true;
            for (const RemovedCode& r : removed) {
                // A simple font draws the filler as a code of its own, so removing a pair takes
                // away two advances.
                removals.push_back({r.at, advance(static_cast<std::uint8_t>(r.code)) + advance(filler)});
                ++tally.removed;
            }
        }
        const Bytes kept = shown;
        if (font.control_strip && strip_control_bytes(shown, false, font.keep)) {
            control_changed = true;
            // Comparing index by index relies on blanking being done in place, with the length
            // unchanged; that also keeps the removal positions found above valid.
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i] != kept[i]) {
                    fix.shifts.push_back({i + 1, advance(32) - advance(kept[i])});
                    ++tally.blanked;
                }
        }
        add_removal_shifts(fix.shifts, removals);
        fix.changed = shown != before;
        return fix;
    }
    if (!container_has_type0) {
        if (const auto offset = two_byte_code_offset(shown);
            offset && collapse_with_evidence(shown, font.first, font.last)) {
            // Each filler byte was a glyph of its own to every reader.
            const std::uint8_t filler = before[1 - *offset];
            // Positions count in the collapsed string. For 00 41 00 42 the fillers stood before
            // their codes, giving 0 and 1; for 41 00 42 00 they stood after them, giving 1 and 2.
            for (std::size_t i = 0; i < shown.size(); ++i)
                removals.push_back({*offset == 1 ? i : i + 1, advance(filler)});
            range_changed = true;
        }
    }
    Bytes kept;
    kept.reserve(shown.size());
    std::vector<RemovedAdvance> own;
    for (const std::uint8_t code : shown) {
        // The range test comes first, so a control code outside the range is removed, not blanked.
        // With FirstChar 32, code 7 disappears; with FirstChar 0, or in a Type3 font, it becomes a
        // space.
        if (font.range_check && (code < font.first || code > font.last) && !font.keep.contains(code)) {
            own.push_back({kept.size(), advance(code)});
            ++tally.removed;
            range_changed = true;
            continue;
        }
        if (font.control_strip && is_control(code) && !font.keep.contains(code)) {
            // The shift is placed after the blank, hence the 1 added before the push, and holds
            // how much wider the space is than the code it replaces.
            fix.shifts.push_back({kept.size() + 1, advance(32) - advance(code)});
            kept.push_back(32);
            ++tally.blanked;
            control_changed = true;
            continue;
        }
        kept.push_back(code);
    }
    // The filler removals stood in the collapsed string; the codes removed
    // after them move them forward.
    removals = through_later_removals(std::move(removals), own);
    removals.insert(removals.end(), own.begin(), own.end());
    shown = std::move(kept);
    add_removal_shifts(fix.shifts, removals);
    fix.changed = shown != before;
    return fix;
}

}  // namespace

// A control code that Differences maps to a real glyph name is visible text and must survive: 7
// named "bullet" is kept, 7 named "space" or ".notdef" is not. The cast loses nothing, as
// is_control admits only codes below 32.
std::set<std::uint8_t> control_codes_to_preserve(const std::map<std::uint32_t, std::string>& differences) {
    std::set<std::uint8_t> codes;
    for (const auto& [code, name] : differences)
        if (is_control(code) && name != ".notdef" && name != "space") codes.insert(static_cast<std::uint8_t>(code));
    return codes;
}

// Returns the number of streams with range changes and the number with control changes; a stream
// with both counts in each.
std::pair<std::uint64_t, std::uint64_t> fix_simple_font_streams(Document& document, FontWarnings warnings) {
    std::map<ObjectId, RangeFont> fonts;
    std::map<ObjectId, Tally> tallies;
    std::uint64_t range_streams = 0;
    std::uint64_t control_streams = 0;
    // Has to come before the containers are collected, because the font maps and caches below know
    // fonts by object id only.
    make_inline_container_fonts_objects(document);
    for (const ContentContainer& container : collect_notdef_content_containers(document)) {
        const auto map = resolve_notdef_container_font_map(document, container);
        if (!map) continue;
        std::map<std::string, ObjectId, std::less<>> checked;
        bool type0 = false;
        for (const auto& [name, id] : *map) {
            auto it = fonts.find(id);
            if (it == fonts.end()) it = fonts.emplace(id, read_font(document, id)).first;
            // One Type0 font in the map is enough, whether or not the content selects it.
            type0 = type0 || it->second.type0;
            if (it->second.range_check || it->second.control_strip) checked.emplace(name, id);
        }
        if (checked.empty()) continue;
        const std::vector<ObjectId> streams = notdef_content_stream_ids(document, container.id);
        // When an operation is split between two streams, neither can be rewritten by itself, so
        // the whole container is left as it is.
        if (operations_cross_streams(document, streams)) continue;
        ShownTextCursor cursor;
        for (const ObjectId stream_id : streams) {
            bool range_changed = false;
            bool control_changed = false;
            const auto fix = [&](Bytes& shown, const std::string& font, const ShownTextState& state) -> StringFix {
                const auto it = checked.find(font);
                if (it == checked.end()) return {};
                return fix_string(shown, fonts.at(it->second), type0, state, tallies[it->second], range_changed,
                                  control_changed);
            };
            // A stream that cannot be written back is still read, for the
            // font and spacing it leaves to the next one, but what it would
            // have changed is not counted.
            const auto saved_tallies = tallies;
            // The whole map is copied back, since the callback may also have added entries for
            // fonts not tallied before.
            if (!rewrite_content_stream(document, stream_id, cursor, fix)) {
                tallies = saved_tallies;
                continue;
            }
            if (range_changed) ++range_streams;
            if (control_changed) ++control_streams;
        }
    }
    // The lookup cannot miss: a tally is made only for a font in the checked map, and those were
    // all read into fonts first.
    for (const auto& [id, tally] : tallies)
        notdef_internal::add_text_repair_warnings(warnings, fonts.at(id).label, tally);
    return {range_streams, control_streams};
}

}  // namespace pdf_manip::pdfa_fonts
