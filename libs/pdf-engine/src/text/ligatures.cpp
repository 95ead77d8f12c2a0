/*
 * Replaces single-character Latin and Armenian ligatures with the letters they stand for, both in
 * plain strings and in spans whose per-glyph arrays must stay in step with the text. has_ligature
 * is the cheap gate of fold and fold_span: text without a ligature comes back as it was. fold_span
 * pairs each old character with an entry of each array through align_chars_to_glyphs, builds the
 * new text and arrays in one pass, and writes them to the span only once the old ones have been
 * read.
 */
#include "pdf_engine/text/ligatures.hpp"

#include <algorithm>

#include "folivane_support/text.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::ligatures {

using text::BoundsSource;
using text::Box;
namespace chars = text::chars;

std::optional<std::string_view> replacement(char32_t c) {
    switch (c) {
        case 0xFB00:
            return "ff";
        case 0xFB01:
            return "fi";
        case 0xFB02:
            return "fl";
        case 0xFB03:
            return "ffi";
        case 0xFB04:
            return "ffl";
        // The long s folds to a plain s, so both st ligatures give the same text.
        case 0xFB05:
            return "st";
        case 0xFB06:
            return "st";
        case 0xFB13:
            return "\u0574\u0576";
        case 0xFB14:
            return "\u0574\u0565";
        case 0xFB15:
            return "\u0574\u056B";
        case 0xFB16:
            return "\u057E\u0576";
        case 0xFB17:
            return "\u0574\u056D";
        default:
            return std::nullopt;
    }
}

bool has_ligature(std::string_view text) {
    // Every table character is encoded EF AC xx; look for that lead first.
    for (std::size_t pos = text.find('\xEF'); pos != std::string_view::npos; pos = text.find('\xEF', pos + 1)) {
        // A sequence cut off at the end of the text is passed over. The cast matters where char is
        // signed: 0xAC would be negative and never compare equal.
        if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xAC) {
            const auto d = chars::decode_at(text, pos);
            if (replacement(d.c)) return true;
        }
    }
    return false;
}

std::string fold(std::string_view text) {
    if (!has_ligature(text)) return std::string(text);
    std::string out;
    // A ligature takes three bytes; the Latin ones fold to two or three, the Armenian ones to
    // four. Only the latter grow the text, by one byte each.
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        if (auto r = replacement(d.c)) {
            out.append(*r);
        } else {
            // Other characters are copied as their original bytes, not encoded again.
            out.append(text.substr(pos, d.len));
        }
        pos += d.len;
    }
    return out;
}

// Gives one result per character, in order. Whitespace goes without an entry while fewer entries
// than characters are left: "a b" with two entries maps to 0, none, 1, and with three to 0, 1, 2.
std::vector<std::optional<std::size_t>> align_chars_to_glyphs(const std::vector<char32_t>& cs, std::size_t entries) {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(cs.size());
    const std::size_t n = cs.size();
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t remaining_entries = entries > next ? entries - next : 0;
        const std::size_t remaining_chars = n - i;
        if (chars::is_whitespace(cs[i]) && remaining_entries < remaining_chars) {
            out.emplace_back(std::nullopt);
            continue;
        }
        if (next < entries) {
            out.emplace_back(next);
            ++next;
        } else if (entries > 0) {
            // Characters beyond the last entry share it: "abc" with two entries maps to 0, 1, 1.
            out.emplace_back(entries - 1);
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

// A mapped character's box is cut into equal slices, one per letter: x from 10 to 16 for "ffi"
// gives 10-12, 12-14 and 14-16. An unmapped one gets a single box filling the gap between its
// nearest mapped neighbours.
void push_char_boxes(std::vector<Box>& out, const std::vector<Box>& boxes,
                     const std::vector<std::optional<std::size_t>>& mapping, std::size_t index, std::size_t letters,
                     const Box& span_box) {
    if (index < mapping.size() && mapping[index] && *mapping[index] < boxes.size()) {
        const Box& b = boxes[*mapping[index]];
        if (letters < 2) {
            out.push_back(b);
            return;
        }
        const double w = b[2] - b[0];
        const double k = static_cast<double>(letters);
        for (std::size_t j = 0; j < letters; ++j) {
            const double x0 = b[0] + w * static_cast<double>(j) / k;
            // The last slice ends on the glyph's own right edge, so rounding cannot move it.
            const double x1 = j + 1 == letters ? b[2] : b[0] + w * static_cast<double>(j + 1) / k;
            out.push_back(Box{x0, b[1], x1, b[3]});
        }
        return;
    }
    std::optional<Box> previous;
    // Starts below index and within the mapping; the test before the decrement keeps the unsigned
    // counter from wrapping at 0.
    for (std::size_t i = std::min(index, mapping.size()); i-- > 0;) {
        if (mapping[i] && *mapping[i] < boxes.size()) {
            previous = boxes[*mapping[i]];
            break;
        }
    }
    std::optional<Box> next;
    for (std::size_t i = index + 1; i < mapping.size(); ++i) {
        if (mapping[i] && *mapping[i] < boxes.size()) {
            next = boxes[*mapping[i]];
            break;
        }
    }
    const double x0 = previous ? (*previous)[2] : span_box[0];
    // Never a negative width: after a box ending at 20, a next one starting at 23 gives 20-23, one
    // starting at 19 gives 20-20. With no next box the width is zero.
    const double x1 = next ? std::max(x0, (*next)[0]) : x0;
    const Box& vertical = previous ? *previous : next ? *next : span_box;
    out.push_back(Box{x0, vertical[1], x1, vertical[3]});
}

void fold_span(text::TextSpan& span) {
    if (!has_ligature(span.text)) return;
    const std::vector<char32_t> old = chars::decode(span.text);
    // Each array has its own map, as their lengths may differ. An empty array gets an empty map,
    // which the loop below does not index.
    const auto map_of = [&](std::size_t entries) {
        return entries ? align_chars_to_glyphs(old, entries) : std::vector<std::optional<std::size_t>>{};
    };
    const auto char_map = map_of(span.char_bounds.size());
    const auto ink_map = map_of(span.ink_bounds.size());
    const auto adv_map = map_of(span.advances.size());
    const auto src_map = map_of(span.bounds_sources.size());
    const Box span_box{span.x, span.y, span.x + span.width, span.y + span.height};

    std::string text;
    text.reserve(span.text.size() + 8);
    std::vector<Box> char_bounds;
    std::vector<Box> ink_bounds;
    std::vector<double> advances;
    std::vector<BoundsSource> sources;
    for (std::size_t i = 0; i < old.size(); ++i) {
        const auto r = replacement(old[i]);
        std::size_t k = 1;
        if (r) {
            text.append(*r);
            k = chars::count(*r);
        } else {
            folivane_support::text::append_utf8(text, old[i]);
        }
        if (!span.char_bounds.empty()) push_char_boxes(char_bounds, span.char_bounds, char_map, i, k, span_box);
        if (!span.ink_bounds.empty()) push_char_boxes(ink_bounds, span.ink_bounds, ink_map, i, k, span_box);
        if (!span.advances.empty()) {
            if (adv_map[i]) {
                // Equal shares keep the sum: an advance of 12 over "ffi" becomes three of 4.
                const double a = span.advances[*adv_map[i]] / static_cast<double>(k);
                advances.insert(advances.end(), k, a);
            } else {
                // Only whitespace can be unmapped when the array has entries, so k is 1 here and
                // one value keeps the array in step.
                advances.push_back(0.0);
            }
        }
        if (!span.bounds_sources.empty()) {
            const BoundsSource s = src_map[i] ? span.bounds_sources[*src_map[i]] : BoundsSource::Advance;
            sources.insert(sources.end(), k, s);
        }
    }
    span.text = std::move(text);
    if (!span.char_bounds.empty()) span.char_bounds = std::move(char_bounds);
    if (!span.ink_bounds.empty()) span.ink_bounds = std::move(ink_bounds);
    if (!span.advances.empty()) span.advances = std::move(advances);
    if (!span.bounds_sources.empty()) {
        span.bounds_sources = std::move(sources);
        const auto has = [&](BoundsSource s) {
            return std::find(span.bounds_sources.begin(), span.bounds_sources.end(), s) != span.bounds_sources.end();
        };
        // One Advance entry is enough to mark the whole span so, including one given above to an
        // unmapped space; Outline comes next.
        span.bounds_source = has(BoundsSource::Advance)   ? BoundsSource::Advance
                             : has(BoundsSource::Outline) ? BoundsSource::Outline
                                                          : BoundsSource::Unmeasured;
    }
}

}  // namespace pdf_engine::ligatures
