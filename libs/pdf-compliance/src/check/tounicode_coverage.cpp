/*
 * Tests whether the character codes that content shows are mapped by their font's ToUnicode CMap.
 * The map's text is read into a set of source-code ranges, and two rules look codes up in it. For
 * part 4, the first rule gathers the codes visibly shown with each TrueType font and reports the
 * first one per font visit that has a glyph with a width but no mapping. The second reads the
 * tokens of each content stream, follows the selected Type0 font and reports one uncovered code
 * per stream. A font whose map cannot be read is passed over by both.
 */
#include "pdf_compliance/check/tounicode_coverage.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/tounicode_scan.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_font/sfnt.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// A stream of exactly this size is still read; a larger one is left out of the Type0 rule.
constexpr std::size_t MAX_CONTENT = 1'000'000;

std::optional<std::uint32_t> parse_hex(std::string_view text) {
    return parse_cmap_hex(folivane_support::text::trim_unicode_ws(text));
}

}  // namespace

// Both ends are included. A reversed range is dropped, so merge() can count on low <= high.
// Clearing the flag makes the next read sort again.
void CoveredCodes::add(std::uint32_t low, std::uint32_t high) {
    if (low > high) return;
    ranges_.emplace_back(low, high);
    merged_ = false;
}

// Runs on the first read after an add, so a long map is sorted once and not at each insertion. It
// changes the object even through a const reference, so threads that share one need it merged
// beforehand.
void CoveredCodes::merge() const {
    if (merged_) return;
    // Once sorted by low end, a range can touch only the last merged one, which makes a single
    // pass enough.
    std::sort(ranges_.begin(), ranges_.end());
    std::size_t out = 0;
    for (std::size_t i = 1; i < ranges_.size(); ++i) {
        auto& last = ranges_[out];
        // The + 1 also joins neighbours: 1-3 and 4-6 become 1-6. In 32 bits a range ending at
        // 0xFFFFFFFF would wrap to 0 here and fail to take in the ranges it overlaps.
        if (std::uint64_t{ranges_[i].first} <= std::uint64_t{last.second} + 1) {
            // The next range may lie inside the last one: 1-9 followed by 2-3 must stay 1-9.
            last.second = std::max(last.second, ranges_[i].second);
        } else {
            // `out` never passes `i`, so no range is overwritten before it has been read.
            ranges_[++out] = ranges_[i];
        }
    }
    // Without the test an empty set would be resized to one range, 0-0, and code 0 would count as
    // covered.
    if (!ranges_.empty()) ranges_.resize(out + 1);
    merged_ = true;
}

// The reference sees sorted, disjoint ranges until the next add, which may move or reorder them.
const std::vector<std::pair<std::uint32_t, std::uint32_t>>& CoveredCodes::ranges() const {
    merge();
    return ranges_;
}

bool CoveredCodes::contains(std::uint32_t code) const {
    merge();
    // Finds the first range that starts after the code; the one before it is the only candidate.
    // With 1-3 and 10-20, code 12 steps back to 10-20 and is covered, while code 5 steps back to
    // 1-3 and is not.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), code,
                               [](std::uint32_t c, const auto& range) { return c < range.first; });
    if (it == ranges_.begin()) return false;
    --it;
    return code <= it->second;
}

// Groups count from 0: in "<0041> <005A> <0061>" index 1 gives 0x5A. A missing group or an
// unclosed bracket gives none.
std::optional<std::uint32_t> extract_cmap_hex(std::string_view line, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t group = 0;; ++group) {
        const std::size_t open = line.find('<', at);
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = line.find('>', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (group == index) return parse_hex(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

// Collects what the map translates from and ignores what it translates to. The range line "<0041>
// <0043> <0061>" adds 0x41 to 0x43.
CoveredCodes parse_tounicode_source_codes(std::string_view text) {
    CoveredCodes covered;
    // One mode: the block opened last, ended by either end keyword.
    enum class Mode { None, Bfchar, Bfrange } mode = Mode::None;
    for_each_cmap_text_line(text, [&](std::string_view line) {
        // A count stands before the begin keyword, as in "2 beginbfchar", so the end of the line
        // is compared and not the whole of it.
        if (line.ends_with("beginbfchar")) {
            mode = Mode::Bfchar;
        } else if (line.ends_with("beginbfrange")) {
            mode = Mode::Bfrange;
        } else if (line == "endbfchar" || line == "endbfrange") {
            mode = Mode::None;
        } else if (mode == Mode::Bfchar) {
            if (const auto code = extract_cmap_hex(line, 0)) covered.add(*code, *code);
        } else if (mode == Mode::Bfrange) {
            const auto low = extract_cmap_hex(line, 0), high = extract_cmap_hex(line, 1);
            // A range line with one unreadable end adds nothing.
            if (low && high) covered.add(*low, *high);
        }
    });
    return covered;
}

// Takes a string token with its delimiters and reads it as two-byte codes, giving the first
// uncovered one in the order shown. Numbers, operators and brackets give none, so callers may pass
// any token.
std::optional<std::uint32_t> first_cid_not_in_tounicode(std::string_view token, const CoveredCodes& covered) {
    if (token.size() < 3) return std::nullopt;
    std::vector<std::uint32_t> codes;
    if (token.front() == '<' && token.back() == '>') {
        const std::string digits = hex_digits(token.substr(1, token.size() - 2));
        if (digits.size() < 4) return std::nullopt;
        // Digits left over after the last full group of four are dropped: 0041004 gives just
        // 0x0041. The dereference relies on hex_digits leaving nothing but hex digits.
        for (std::size_t i = 0; i + 4 <= digits.size(); i += 4) codes.push_back(*parse_hex(digits.substr(i, 4)));
    } else if (token.front() == '(' && token.back() == ')') {
        const auto bytes = extract_simple_codes(token);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // The high byte comes first, so the bytes 00 41 give 0x0041. An odd last byte becomes
            // a code of its own, unlike leftover digits in the hex form.
            codes.push_back(i + 1 < bytes.size() ? (std::uint32_t{bytes[i]} << 8) | bytes[i + 1] : bytes[i]);
        }
    } else {
        return std::nullopt;
    }
    for (const std::uint32_t code : codes) {
        if (covered.empty() || !covered.contains(code)) return code;
    }
    return std::nullopt;
}

void check_tounicode_glyph_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                    std::vector<ComplianceIssue>& issues) {
    if (part != 4) return;
    // The walker's visits of TrueType fonts, kept so that only the pages
    // that draw one are read for their shown codes.
    struct Visit {
        std::uint32_t page;
        std::string name;
        Dict font;
    };
    std::vector<Visit> visits;
    std::set<std::uint32_t> pages_drawing;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        const auto subtype = font.get<Name>("Subtype");
        if (!subtype || subtype->view() != "TrueType") return;
        visits.push_back(Visit{page, std::string(name), font});
        // The set holds a page once however many TrueType fonts it draws, so its content is read
        // once below.
        pages_drawing.insert(page);
    });
    if (visits.empty()) return;
    // The codes drawn content shows with each font object, visibly, over
    // the pages that draw it: a code no text shows needs no mapping.
    absl::flat_hash_map<pdf_syntax::object::ObjectIdentifier, ShownCodes> shown;
    const ReplacedContent none;
    const auto& pages = pdf.pages();
    for (const std::uint32_t number : pages_drawing) {
        // Page numbers count from 1. A 0 would wrap to a huge index in the subtraction below.
        if (number == 0 || number > pages.len()) continue;
        for_each_shown_string(pages[number - 1], number - 1, none, [&](const ShownString& s) {
            if (s.invisible) return;
            // The object identifier ties a font seen in content to the same font in a visit. A
            // font without one cannot be matched and is left out of both passes.
            const auto id = s.font.ctx().current_object();
            if (!id) return;
            ShownCodes& codes = shown[*id];
            for (const std::uint8_t code : extract_simple_codes(s.token)) codes.set(code);
        });
    }
    for (const Visit& visit : visits) {
        const std::uint32_t page = visit.page;
        const std::string_view name = visit.name;
        const Dict& font = visit.font;
        const auto id = font.ctx().current_object();
        const auto used = id ? shown.find(*id) : shown.end();
        if (used == shown.end() || used->second.none()) continue;
        const auto first = font.get<std::int32_t>("FirstChar");
        const auto last = font.get<std::int32_t>("LastChar");
        if (!first || !last) continue;
        const auto map = lookup_retry<Stream>(font, "ToUnicode");
        if (!map) continue;
        const auto map_bytes = map->decoded();
        if (!map_bytes) continue;
        // The view borrows the decoded bytes, which must stay alive until the map has been parsed.
        const std::string_view text(reinterpret_cast<const char*>(map_bytes->data()), map_bytes->size());
        if (!folivane_support::text::is_valid_utf8(text)) continue;
        const auto descriptor = lookup_retry<Dict>(font, "FontDescriptor");
        if (!descriptor) continue;
        const auto program = lookup_retry<Stream>(*descriptor, "FontFile2");
        if (!program) continue;
        const auto program_bytes = program->decoded();
        if (!program_bytes) continue;
        const auto face = pdf_font::sfnt::Face::parse(*program_bytes);
        if (!face || face->units_per_em() == 0) continue;
        const auto encoding = font.get<Name>("Encoding");
        if (!encoding) continue;
        // Codes are turned into characters by one of two tables, so a font with any other encoding
        // name, or an encoding dictionary, is not judged.
        const bool winansi = encoding->view() == "WinAnsiEncoding";
        if (!winansi && encoding->view() != "MacRomanEncoding") continue;
        // Compared as unsigned, a FirstChar of -1 counts as 4294967295, so it is skipped when
        // LastChar is zero or more.
        if (static_cast<std::uint32_t>(*first) > static_cast<std::uint32_t>(*last)) continue;
        const CoveredCodes covered = parse_tounicode_source_codes(text);
        // The tables see a code's low byte only, so 256 codes from FirstChar
        // on meet every byte once (a negative LastChar would otherwise make
        // the range reach 2^64).
        const std::int64_t end = std::min<std::int64_t>(std::int64_t{*last}, std::int64_t{*first} + 255);
        // The counter is 64 bits wide so that stepping past a LastChar of 2147483647 does not
        // overflow.
        for (std::int64_t code = *first; code <= end; ++code) {
            const auto low = static_cast<std::uint8_t>(code & 0xFF);
            if (!used->second.test(low)) continue;
            const auto character = winansi ? winansi_code_to_char(low) : macroman_code_to_char(low);
            if (!character) continue;
            const auto glyph = face->unicode_glyph(*character);
            // Glyph 0 is the missing-glyph shape, so a code that leads there has nothing to map.
            if (!glyph || *glyph == 0) continue;
            const auto advance = face->advance(*glyph);
            if (!advance || *advance == 0) continue;
            // The full code is looked up here, not its low byte: code 0x141 is tested as shown
            // byte 0x41, but the map must cover 0x141.
            if (covered.contains(static_cast<std::uint32_t>(code))) continue;
            const std::string location = fmt::format("page {}", page);
            error_at(issues, "6.2.10.7",
                     fmt::format("Font {} code {} (U+{:04X}) has valid glyph but no ToUnicode CMap mapping", name, code,
                                 static_cast<std::uint32_t>(*character)),
                     location);
            // The same gap breaks two clauses, so each finding adds two issues.
            error_at(issues, "6.2.10.9",
                     fmt::format("Font {} code {} (U+{:04X}) not covered by ToUnicode CMap", name, code,
                                 static_cast<std::uint32_t>(*character)),
                     location);
            // The first gap is enough for a font visit; later codes are not reported.
            break;
        }
    }
}

void check_type0_cid_tounicode_coverage(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                        DecodedStreamCache* streams) {
    // A map shared by the pages is read once.
    absl::flat_hash_map<pdf_syntax::object::ObjectIdentifier, std::shared_ptr<const CoveredCodes>> maps;
    // Every content stream a page shows, through the fonts it is read
    // under: text in a form, a pattern cell, a glyph procedure or an
    // appearance is extracted as the page's is.
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        const Dict& fonts = stream.resources.fonts;
        // Built anew for each stream, since the same resource name can stand for another font
        // elsewhere. Names without a readable map are left out, and their text is not judged.
        absl::flat_hash_map<std::string, std::shared_ptr<const CoveredCodes>> table;
        for (const Name& key : colour_walk::keys_of(fonts)) {
            const auto font = lookup_retry<Dict>(fonts, key.view());
            if (!font) continue;
            const auto subtype = font->get<Name>("Subtype");
            if (!subtype || subtype->view() != "Type0") continue;
            const auto reference = font->get_ref("ToUnicode");
            std::shared_ptr<const CoveredCodes> covered;
            // The entry found may hold a null pointer, which means that the map was tried before
            // and could not be read.
            if (const auto known = reference ? maps.find(reference->id()) : maps.end(); known != maps.end()) {
                covered = known->second;
            } else {
                if (const auto map = lookup_retry<Stream>(*font, "ToUnicode")) {
                    if (const auto decoded = map->decoded()) {
                        const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
                        if (folivane_support::text::is_valid_utf8(text)) {
                            covered = std::make_shared<const CoveredCodes>(parse_tounicode_source_codes(text));
                        }
                    }
                }
                // Stored even when null, so a broken map shared by many pages is decoded once.
                if (reference) maps.emplace(reference->id(), covered);
            }
            if (covered) table.emplace(std::string(key.view()), covered);
        }
        if (table.empty() || stream.content.size() > MAX_CONTENT) return;
        const ContentTokens tokens = tokenize_pdf_content(stream.content);
        // Null until a Tf selects a font from the table. The table owns the set and outlives this
        // pointer.
        const CoveredCodes* current = nullptr;
        std::optional<std::uint32_t> found;
        for (std::size_t i = 0; i < tokens.size() && !found; ++i) {
            const std::string_view op = tokens[i];
            if (op == "Tf") {
                // In "/F1 12 Tf" the name stands two tokens before the operator.
                if (i < 2) continue;
                // Cleared before the lookup, so after a switch to a font outside the table its
                // text is not tested against the previous font's map.
                current = nullptr;
                const std::string_view operand = tokens[i - 2];
                if (operand.size() > 1 && operand.front() == '/') {
                    if (const auto it = table.find(std::string(operand.substr(1))); it != table.end())
                        current = it->second.get();
                }
            } else if (current == nullptr) {
                continue;
            } else if ((op == "Tj" || op == "'" || op == "\"") && i >= 1) {
                found = first_cid_not_in_tounicode(tokens[i - 1], *current);
            } else if (op == "TJ") {
                // Walks back from TJ to the opening bracket, so the last string is tested first.
                // In "[<0041> -20 <0099>] TJ" with neither code covered, 0x0099 is the one
                // reported. The j-- > 0 form stops at the first token when there is no bracket.
                for (std::size_t j = i; j-- > 0 && !found;) {
                    if (tokens[j] == "[") break;
                    found = first_cid_not_in_tounicode(tokens[j], *current);
                }
            }
        }
        if (found) {
            error_at(issues, "6.2.10.9", fmt::format("Type0 font CID 0x{:04X} not covered by ToUnicode", *found),
                     stream.location);
        }
    });
}

}  // namespace pdf_compliance::check
