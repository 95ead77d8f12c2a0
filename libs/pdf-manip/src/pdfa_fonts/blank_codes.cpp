/*
 * Replaces or removes invalid one-byte codes in shown strings while keeping the following glyphs
 * in place. The first time a font is met, the rule's answer, its widths and its ToUnicode texts go
 * into a cache that serves the whole walk. For each container the names of the affected fonts are
 * gathered, then its streams are rewritten in order with a callback that edits each string and
 * returns the shifts and marked texts to write with it. Counts are kept per font and become
 * warnings at the end.
 */
#include "pdfa_fonts/blank_codes.hpp"

#include <array>
#include <map>

#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// What the walk needs of one font, read once. Null `codes` means the font is left alone, and its
// other members then stay empty.
struct BlankFont {
    SharedInvalidCodes codes;
    std::array<double, 256> widths{};
    // What the font's ToUnicode says each one-byte code stands for.
    std::array<std::u16string, 256> text;
    std::string label;
};

}  // namespace

std::uint64_t blank_invalid_codes(Document& document, const InvalidCodeRule& rule, FontWarnings warnings) {
    std::map<ObjectId, BlankFont> fonts;
    std::map<ObjectId, notdef_internal::TextRepairTally> tallies;
    std::uint64_t rewritten = 0;
    for (const ContentContainer& container : collect_notdef_content_containers(document)) {
        const auto map = resolve_notdef_container_font_map(document, container);
        if (!map) continue;
        // Built anew for each container, because the same resource name can stand for different
        // fonts in different containers.
        std::map<std::string, ObjectId, std::less<>> shown;
        for (const auto& [name, id] : *map) {
            auto it = fonts.find(id);
            if (it == fonts.end()) {
                BlankFont font;
                font.codes = rule(id);
                // An empty set is treated like null, so a container showing only such fonts is
                // skipped before its streams are looked at.
                if (font.codes && font.codes->codes.empty()) font.codes = nullptr;
                if (font.codes)
                    if (const Dictionary* dict = notdef_internal::dict_at(document, id)) {
                        for (std::uint32_t code = 0; code < 256; ++code)
                            font.widths[code] = simple_code_width(document, *dict, code);
                        font.label = notdef_internal::font_label(*dict, id);
                        if (const auto map = read_tounicode_bytes(document, *dict))
                            for (ToUnicodeEntry& entry : tounicode_entries(*map))
                                if (entry.code <= 0xFF) font.text[entry.code] = std::move(entry.units);
                    }
                // Stored even when there is nothing to change, so that the rule is not asked again
                // for this font.
                it = fonts.emplace(id, std::move(font)).first;
            }
            if (it->second.codes) shown.emplace(name, id);
        }
        if (shown.empty()) continue;
        const std::vector<ObjectId> streams = notdef_content_stream_ids(document, container.id);
        // The streams are rewritten one by one below, which cannot work for an operation that
        // begins in one and ends in the next.
        if (operations_cross_streams(document, streams)) continue;
        // One cursor for all streams of the container: they are read as one content, so the font
        // and spacing set in one still hold in the next.
        ShownTextCursor cursor;
        for (const ObjectId stream : streams) {
            bool changed = false;
            // The callback raises the tallies while the stream is still being worked on; this copy
            // takes them back if the rewrite fails.
            const auto saved = tallies;
            const auto fix = [&](Bytes& bytes, const std::string& name, const ShownTextState& state) -> StringFix {
                const auto it = shown.find(name);
                if (it == shown.end()) return {};
                const BlankFont& font = fonts.at(it->second);
                const Bytes before = bytes;
                const InvalidCodeSet& codes = font.codes->codes;
                StringFix result;
                const double tc = state.char_spacing_units();
                const double tw = state.word_spacing_units();
                // Word spacing counts for code 32 only. With widths 600 for the bad code and 250
                // for the space, Tc 10 and Tw 20, the advances are 610 and 280, so blanking gives
                // a shift of 280 - 610 = -330.
                const auto advance = [&](std::uint8_t code) {
                    return font.widths[code] + tc + (code == 32 ? tw : 0.0);
                };
                auto& tally = tallies[it->second];
                if (font.codes->remove) {
                    Bytes kept;
                    kept.reserve(bytes.size());
                    std::vector<RemovedAdvance> removals;
                    if (const auto offset = two_byte_code_offset(bytes)) {
                        // Two bytes a code: a blanked code would still be
                        // drawn as .notdef, so the pair goes whole, and with
                        // it the advance of both its bytes.
                        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                            const std::uint8_t code = bytes[i + *offset];
                            if (code != 32 && codes.contains(code)) {
                                // The position is counted in the shortened string, where the gap
                                // will be.
                                removals.push_back({kept.size(), advance(bytes[i]) + advance(bytes[i + 1])});
                                ++tally.removed;
                            } else {
                                kept.push_back(bytes[i]);
                                kept.push_back(bytes[i + 1]);
                            }
                        }
                    } else {
                        // For codes 65, 1, 66 with 1 in the set, 65 and 66 are kept and the
                        // advance of 1 is recorded at position 1, between them. A 32 stays even
                        // when the set holds it.
                        for (const std::uint8_t code : bytes) {
                            if (code != 32 && codes.contains(code)) {
                                removals.push_back({kept.size(), advance(code)});
                                ++tally.removed;
                            } else {
                                kept.push_back(code);
                            }
                        }
                    }
                    // Nothing was taken out, so the string is returned untouched and unchanged.
                    if (removals.empty()) return result;
                    bytes = std::move(kept);
                    add_removal_shifts(result.shifts, removals);
                } else {
                    if (!fix_simple_text_string(bytes, codes)) return result;
                    for (std::size_t i = 0; i < bytes.size(); ++i) {
                        // The blanked positions are found by comparing with the old bytes, which
                        // works because blanking keeps the string's length.
                        if (bytes[i] == before[i]) continue;
                        // The shift goes after the blank, hence i + 1.
                        result.shifts.push_back({i + 1, advance(32) - advance(before[i])});
                        // The blank keeps standing for the character the
                        // font's map gave the code: the text reads as before.
                        if (const std::u16string& text = font.text[before[i]]; !text.empty() && text != u" ")
                            result.marked.push_back({i, i + 1, text});
                        ++tally.blanked;
                    }
                }
                result.changed = true;
                changed = true;
                return result;
            };
            if (!rewrite_content_stream(document, stream, cursor, fix)) {
                tallies = saved;
                continue;
            }
            // Counts streams, not strings, and only those where the callback changed something.
            if (changed) ++rewritten;
        }
    }
    // The map is ordered by id, which gives the warnings their order. Each id in it came from
    // `shown`, so its font is in the cache.
    for (const auto& [id, tally] : tallies)
        notdef_internal::add_text_repair_warnings(warnings, fonts.at(id).label, tally);
    return rewritten;
}

}  // namespace pdf_manip::pdfa_fonts
