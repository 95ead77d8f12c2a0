// The values a ToUnicode CMap maps codes to. The light line scanner here is
// shared with the private-use rule (tounicode_pua.cpp).
//
// Which levels judge the values: a ToUnicode requirement is a level A and U
// one in PDF/A-2 and -3 and holds at every PDF/A-4 level; PDF/A-1 and level
// B set no rule on the values, so nothing is recorded there. Where the rule
// runs it judges every font's map, composite or simple alike.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "check/tounicode_scan.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tounicode.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

// Reads ToUnicode CMap text line by line into numbers, sorts each destination into a class, and
// records an issue where shown text uses a code with a forbidden destination.
// check_tounicode_values first walks the fonts to find pages with such a map, then reads those
// pages' strings to see which codes appear, and last scans the document's streams for further CMap
// text. The font passes collect the bytes of the maps they read and the stream scan skips those
// bytes, so the font passes must come first. check_tounicode_c0_forbidden uses the same scanner
// but judges the map alone, without reading content.
constexpr std::string_view FORBIDDEN_TAG = "6.2.11.7.2";
constexpr std::string_view NONCHARACTER_TAG = "6.2.11.7.3";

}  // namespace

std::optional<std::uint32_t> parse_cmap_hex(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A lone "+" counts as no number. Giving 0 instead would make classify_destination call the
    // token forbidden.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Testing after each digit keeps the 64-bit value below 2^36, so it cannot wrap before it
        // is rejected. Leading zeros cost nothing: "0000000041" gives 0x41, while "100000000"
        // gives none.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

// A finding of the value test: its tag and per-font message.
struct ValueFinding {
    std::string_view tag;
    std::string message;
    std::uint32_t value;
};

// Turns the class of one destination into a tag and a message naming the font. Allowed and
// private-use values give none; the latter are judged by check_tounicode_pua_actualtext, which
// also looks at replacement text.
std::optional<ValueFinding> judge_value(std::string_view font, std::uint32_t value) {
    const DestinationClass found = classify_destination(value);
    switch (found.kind) {
        case UnicodeValue::Forbidden:
            return ValueFinding{FORBIDDEN_TAG,
                                fmt::format("Font {} ToUnicode CMap contains forbidden U+{:04X}", font, value), value};
        case UnicodeValue::Noncharacter:
            return ValueFinding{NONCHARACTER_TAG,
                                fmt::format("Font {} ToUnicode CMap contains forbidden U+{:04X}", font, value), value};
        case UnicodeValue::Surrogate:
            // Above 0xFFFF the number holds two 16-bit units that form no valid pair, such as
            // 0xD83DD83D, and is printed with eight digits. A single unit such as 0xD83D takes the
            // four-digit message below.
            if (value > 0xFFFF) {
                return ValueFinding{
                    NONCHARACTER_TAG,
                    fmt::format("Font {} ToUnicode CMap contains surrogate pair encoding (U+{:08X}) which is forbidden",
                                font, value),
                    value};
            }
            return ValueFinding{NONCHARACTER_TAG,
                                fmt::format("Font {} ToUnicode CMap contains surrogate U+{:04X}", font, value), value};
        case UnicodeValue::Allowed:
        case UnicodeValue::PrivateUse:
            break;
    }
    return std::nullopt;
}

// The range's last destination: start + (high - low), a source span below
// zero counting as none, stopping at 0xFFFFFFFF.
std::uint32_t range_end(std::uint32_t low, std::uint32_t high, std::uint32_t start) {
    // Codes 0x10 to 0x12 starting at 0x41 end at 0x43. The 64-bit sum matters near the top: start
    // 0xFFFFFFF0 with a span of 0x20 would wrap to 0x10 in 32 bits and look like a low character.
    const std::uint64_t span = high > low ? std::uint64_t{high} - low : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{start} + span, 0xFFFFFFFFu));
}

// The first forbidden value of one font's map, in line order and, within a
// range, in the order of the tests.
std::optional<std::pair<UnicodeValue, std::uint32_t>> first_forbidden(std::string_view text) {
    std::optional<std::pair<UnicodeValue, std::uint32_t>> found;
    // Returns true once the search is over, whether this value or an earlier one ended it, so
    // callers use it directly as a stop condition and the first finding is never overwritten.
    auto test = [&](std::uint32_t value) {
        if (found) return true;
        const auto kind = classify_destination(value).kind;
        if (kind == UnicodeValue::Allowed || kind == UnicodeValue::PrivateUse) return false;
        found.emplace(kind, value);
        return true;
    };
    for_each_cmap_data_line(text, [&](const CmapDataLine& line) {
        if (found) return;
        const auto& v = line.values;
        if (line.bfchar) {
            // A bfchar line alternates code and destination, so the destinations sit at the odd
            // positions: <01> <0041> <02> <FFFF> tests v[1] and v[3].
            for (std::size_t i = 1; i < v.size(); i += 2) {
                if (test(v[i])) return;
            }
            return;
        }
        if (v.size() < 3) return;
        const std::uint32_t start = v[2];
        const std::uint32_t end = range_end(v[0], v[1], start);
        // The special values are tested by overlap, so a range is judged without stepping through
        // its codes. A range over 0x0000 to 0xFFFF stops here with 0, and one from 0xFE00 to
        // 0xFF00 stops at 0xFEFF on the next line.
        if (start == 0 && test(0)) return;
        if (start <= 0xFEFF && 0xFEFF <= end && test(0xFEFF)) return;
        if (start <= 0xFFFE && 0xFFFE <= end && test(0xFFFE)) return;
        // The value reported is the first surrogate in the range: 0xD000 to 0xD900 gives 0xD800,
        // and 0xD900 to 0xDA00 gives 0xD900.
        if (start <= 0xDFFF && end >= 0xD800 && test(std::max<std::uint32_t>(start, 0xD800))) return;
        if (start <= 0xFFFF && 0xFFFF <= end && test(0xFFFF)) return;
        // The ends are tested as whole numbers because a start above 0xFFFF, such as an unpaired
        // surrogate combination, matches none of the overlap tests above.
        if (test(start)) return;
        test(end);
    });
    return found;
}

// The document-wide scan's first finding: (tag, value).
std::optional<std::pair<std::string_view, std::uint32_t>> first_forbidden_in_scan(std::string_view text) {
    std::optional<std::pair<std::string_view, std::uint32_t>> found;
    auto test = [&](std::uint32_t value) {
        if (found) return true;
        const auto kind = classify_destination(value).kind;
        if (kind == UnicodeValue::Allowed || kind == UnicodeValue::PrivateUse) return false;
        found.emplace(kind == UnicodeValue::Forbidden ? FORBIDDEN_TAG : NONCHARACTER_TAG, value);
        return true;
    };
    for_each_cmap_data_line(text, [&](const CmapDataLine& line) {
        if (found) return;
        const auto& v = line.values;
        // The first destination follows one code on a bfchar line and the low and high codes on a
        // bfrange line. A line too short to hold it is passed over.
        const std::size_t p = line.bfchar ? 1 : 2;
        if (v.size() <= p) return;
        const std::uint32_t start = v[p];
        std::uint32_t end = start;
        if (!line.bfchar) {
            end = range_end(v[0], v[1], start);
            if (end != start) {
                // The comparison is strict, so this catches 0xFEFF inside a range such as 0xFE00
                // to 0xFF00. A range that begins or ends on the value is left to the later tests.
                if (start < 0xFEFF && end > 0xFEFF) {
                    found.emplace(FORBIDDEN_TAG, 0xFEFF);
                    return;
                }
                if (start < 0xFFFE && end > 0xFFFE) {
                    found.emplace(FORBIDDEN_TAG, 0xFFFE);
                    return;
                }
                if (start < 0xDFFF && end > 0xD800) {
                    found.emplace(NONCHARACTER_TAG, std::max<std::uint32_t>(start, 0xD801));
                    return;
                }
                if (start < 0xFFFF && end > 0xFFFF) {
                    found.emplace(NONCHARACTER_TAG, 0xFFFF);
                    return;
                }
            }
        }
        if (test(start)) return;
        test(end);
    });
    return found;
}

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

// Image data is no CMap: a stream that is an image, or whose last filter is
// an image codec, is passed over before anything is decoded (a scanned
// document's JPEG pages would otherwise all be decoded here).
bool is_image_data(const Stream& stream) {
    const Dict& dict = stream.dict();
    if (const auto subtype = dict.get<Name>("Subtype"); subtype && subtype->view() == "Image") return true;
    // Filter may be one name or an array. The array is read to its end so that the last filter
    // decides: [/FlateDecode /DCTDecode] counts as DCTDecode.
    std::optional<Name> last = dict.get<Name>("Filter");
    if (!last) {
        if (const auto filters = dict.get<pdf_syntax::object::Array>("Filter")) {
            auto it = filters->iter<Name>();
            while (auto name = it.next()) last = std::move(name);
        }
    }
    if (!last) return false;
    const std::string_view f = last->view();
    return f == "DCTDecode" || f == "JPXDecode" || f == "JBIG2Decode" || f == "CCITTFaxDecode" || f == "DCT" ||
           f == "CCF";
}

}  // namespace

std::vector<std::uint32_t> cmap_line_values(std::string_view line) {
    std::vector<std::uint32_t> values;
    for (const CmapToken& token : cmap_line_tokens(line)) values.push_back(token.value);
    return values;
}

std::vector<CmapToken> cmap_line_tokens(std::string_view line) {
    std::vector<CmapToken> tokens;
    std::size_t at = line.find('<');
    while (at != std::string_view::npos) {
        // A piece runs from one "<" to the next, and its number ends at the first ">". A piece
        // without ">" or with text that is no hexadecimal number adds no token, and brackets or
        // spaces between tokens are ignored.
        const std::size_t next = line.find('<', at + 1);
        const std::string_view piece =
            line.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        const std::size_t close = piece.find('>');
        if (close != std::string_view::npos) {
            std::string_view digits = piece.substr(0, close);
            if (const auto value = parse_cmap_hex(digits)) {
                // The sign is removed before counting, so <+0005> is still four digits.
                // CodeMap::read derives the byte width of the codes from this count.
                if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
                tokens.push_back(CmapToken{*value, static_cast<std::uint32_t>(digits.size())});
            }
        }
        at = next;
    }
    return tokens;
}

void for_each_cmap_text_line(std::string_view text, const std::function<void(std::string_view)>& visit) {
    std::size_t begin = 0;
    // The bound includes text.size(), so text ending in a line feed yields one more, empty line,
    // and empty text yields a single empty line. The flag for the last line ends the loop.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(folivane_support::text::trim_unicode_ws(line));
        if (last) break;
        begin = end + 1;
    }
}

void for_each_cmap_line(std::string_view text,
                        const std::function<void(const CmapDataLine&, std::string_view)>& visit) {
    bool bfchar = false, bfrange = false;
    for_each_cmap_text_line(text, [&](std::string_view line) {
        // The begin operators are matched at the line's end because a count stands before them, as
        // in "100 beginbfchar". The operator lines only switch the section and are not passed to
        // the visitor.
        if (line.ends_with("beginbfchar")) {
            bfchar = true;
        } else if (line.ends_with("beginbfrange")) {
            bfrange = true;
        } else if (line == "endbfchar") {
            bfchar = false;
        } else if (line == "endbfrange") {
            bfrange = false;
        } else if (bfchar || bfrange) {
            visit(CmapDataLine{bfchar, bfrange, {}}, line);
        }
    });
}

void for_each_cmap_data_line(std::string_view text, const std::function<void(const CmapDataLine&)>& visit) {
    for_each_cmap_line(text, [&](const CmapDataLine& shape, std::string_view line) {
        // The shape carries only the section flags, so the numbers are parsed from the line here.
        // CodeMap::read uses for_each_cmap_line instead because it also needs digit counts and the
        // "[" of an array.
        CmapDataLine data{shape.bfchar, shape.bfrange, cmap_line_values(line)};
        visit(data);
    });
}

std::string cmap_text(const std::vector<std::uint8_t>& bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (folivane_support::text::is_valid_utf8(raw)) return std::string(raw);
    return folivane_support::text::lossy_utf8(raw);
}

// None stands both for a font without a stream under this key and for a stream that fails to
// decode. Callers treat the two alike, as a font without a map.
std::optional<std::vector<std::uint8_t>> decoded_tounicode(const Dict& font) {
    const auto stream = lookup_retry<Stream>(font, "ToUnicode");
    if (!stream) return std::nullopt;
    auto decoded = stream->decoded();
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// The returned code point is the number itself, except for a valid surrogate pair, where it is the
// decoded character. A message that prints it can therefore show a different number than the map
// writes.
DestinationClass classify_destination(std::uint32_t value) {
    if (value <= 0xFFFF) {
        if (value == 0x0000 || value == 0xFEFF || value == 0xFFFE) return {UnicodeValue::Forbidden, value};
        if (value == 0xFFFF) return {UnicodeValue::Noncharacter, value};
        if (value >= 0xD800 && value <= 0xDFFF) return {UnicodeValue::Surrogate, value};
        if (value >= 0xE000 && value <= 0xF8FF) return {UnicodeValue::PrivateUse, value};
        return {UnicodeValue::Allowed, value};
    }
    // Two UTF-16 units in one number: a high and a low surrogate are how a
    // CMap writes a character beyond the basic plane, which is judged as
    // that character; the other combinations of surrogate units are not
    // UTF-16. Several characters in one number (0x00410042) pass.
    if ((value >> 27) != 0x1B) return {UnicodeValue::Allowed, value};
    const std::uint32_t high = value >> 16, low = value & 0xFFFF;
    if (high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        // For 0xD83DDE00 this is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
        const std::uint32_t code = 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00);
        // Planes 15 and 16 are private use. Their first character, 0xF0000, is written 0xDB80DC00,
        // and the largest pair reaches 0x10FFFF, so no upper bound is needed.
        return {code >= 0xF0000 ? UnicodeValue::PrivateUse : UnicodeValue::Allowed, code};
    }
    return {UnicodeValue::Surrogate, value};
}

bool value_rule_runs_at(PdfALevel level) {
    using L = PdfALevel;
    return level == L::A2a || level == L::A2u || level == L::A3a || level == L::A3u || level == L::A4 ||
           level == L::A4f || level == L::A4e;
}

void check_tounicode_values(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues) {
    if (!value_rule_runs_at(level)) return;
    // Holds the decoded bytes of maps read through fonts. The stream scan at the end skips equal
    // bytes, so a font's map whose forbidden code is never shown yields no finding there.
    absl::flat_hash_set<std::string> seen;
    // The maps that hold a forbidden destination at all, read once per
    // stream object; only the pages that select a font with one are read.
    absl::flat_hash_map<ObjectIdentifier, std::shared_ptr<const CodeMap>> maps;
    // Gives the font's map when it holds a forbidden destination, else null. Null results are
    // cached as well, so a map without a finding is decoded once per stream object; a font whose
    // entry is no reference is read anew on each call.
    auto faulty_map = [&](const Dict& font) -> std::shared_ptr<const CodeMap> {
        const auto reference = font.get_ref("ToUnicode");
        if (reference) {
            if (const auto known = maps.find(reference->id()); known != maps.end()) return known->second;
        }
        std::shared_ptr<const CodeMap> map;
        if (const auto bytes = decoded_tounicode(font)) {
            // The bytes are noted before the map is judged, so the stream scan skips it whatever
            // the verdict.
            seen.emplace(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            const std::string text = cmap_text(*bytes);
            if (first_forbidden(text)) {
                CodeMap read = CodeMap::read(text);
                const auto subtype = font.get<Name>("Subtype");
                // A font that is not Type0, or has no Subtype, shows one byte per code even if its
                // map writes <0041>. With two-byte codes its strings would be cut into the wrong
                // codes.
                if (!subtype || subtype->view() != "Type0") read.single_byte_codes();
                map = std::make_shared<const CodeMap>(std::move(read));
            }
        }
        if (reference) maps.emplace(reference->id(), map);
        return map;
    };
    std::set<std::uint32_t> pages;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view, const Dict& font) {
        if (faulty_map(font)) pages.insert(page);
    });
    // A forbidden destination matters where text shows its code, in any
    // rendering mode: an OCR layer's invisible text is what a reader
    // extracts.
    const ReplacedContent none;
    const auto& list = pdf.pages();
    for (const std::uint32_t number : pages) {
        // Page numbers count from 1 while the list counts from 0. Number 0 would wrap in the
        // subtraction, so it is dropped along with numbers past the end.
        if (number == 0 || number > list.len()) continue;
        // Limits the output to one issue per font name and page. The set starts empty for each
        // page, so the same font can be reported again on the next one.
        std::set<std::string, std::less<>> reported;
        // The empty set is enough because this visitor ignores shown.replaced: replacement text
        // does not excuse a forbidden destination.
        for_each_shown_string(list[number - 1], number - 1, none, [&](const ShownString& shown) {
            if (reported.contains(shown.font_name)) return;
            const auto map = faulty_map(shown.font);
            if (!map) return;
            for (const std::uint32_t code : shown_codes_of(shown.token, map->code_bytes())) {
                const auto destination = map->destination(code);
                if (!destination) continue;
                const auto found = judge_value(shown.font_name, *destination);
                if (!found) continue;
                reported.emplace(shown.font_name);
                error_at(issues, found->tag, found->message, fmt::format("page {}", number));
                // Leaves the visitor, not the page walk. Later strings still arrive, and those in
                // this font are dropped by the check on reported.
                return;
            }
        });
    }
    // Maps no font names directly (a /UseCMap target, say), and the maps of
    // fonts the walk did not meet.
    auto walk = pdf.xref().objects();
    while (const auto object = walk.next()) {
        const auto* stream = object->get_if<Stream>();
        if (stream == nullptr || is_image_data(*stream)) continue;
        const auto decoded = stream->decoded();
        if (!decoded) continue;
        const std::string_view raw(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        // A search of the raw bytes rejects streams without CMap sections before any text
        // conversion or line scan.
        if (!contains(raw, "beginbfchar") && !contains(raw, "beginbfrange")) continue;
        if (seen.contains(std::string(raw))) continue;
        if (const auto found = first_forbidden_in_scan(cmap_text(*decoded))) {
            error(issues, found->first,
                  fmt::format("ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+{:04X}",
                              found->second));
            // One finding ends the scan, so this pass adds at most one issue, and it names no page
            // because the stream was not reached through a font.
            return;
        }
    }
}

void check_tounicode_c0_forbidden(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    // Keeps the first control character found per stream object, or none. Stored verdicts spare a
    // second decode, while the issue is still recorded for each font and page the walk visits.
    absl::flat_hash_map<ObjectIdentifier, std::optional<std::uint32_t>> verdicts;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view name, const Dict& font) {
        std::optional<std::uint32_t> control;
        const auto reference = font.get_ref("ToUnicode");
        if (const auto known = reference ? verdicts.find(reference->id()) : verdicts.end(); known != verdicts.end()) {
            control = known->second;
        } else {
            const auto stream = font.get<Stream>("ToUnicode");
            if (!stream) return;
            const auto decoded = stream->decoded();
            if (!decoded) return;
            for_each_cmap_data_line(cmap_text(*decoded), [&](const CmapDataLine& line) {
                const std::size_t p = line.bfchar ? 1 : 2;
                if (control || line.values.size() <= p) return;
                const std::uint32_t v = line.values[p];
                // Tab, line feed and carriage return (0x09, 0x0A, 0x0D) are left out of the
                // ranges, and so is 0x00, which classify_destination calls forbidden. The check on
                // control above keeps the first hit.
                if ((v >= 0x01 && v <= 0x08) || v == 0x0B || v == 0x0C || (v >= 0x0E && v <= 0x1F)) control = v;
            });
            if (reference) verdicts.emplace(reference->id(), control);
        }
        if (!control) return;
        error_at(issues, "6.2.10.9",
                 fmt::format("Font {} ToUnicode maps to forbidden C0 codepoint U+{:04X}", name, *control),
                 fmt::format("page {}", page));
    });
}

}  // namespace pdf_compliance::check
