// The "tounicode_forbidden" step: ToUnicode values PDF/A forbids (U+0000,
// U+FEFF, U+FFFE, U+FFFF, lone surrogates) replaced by U+FFFD in bfchar
// entries, and bfrange entries split around them. The text is worked on line
// by line and a line that needs no change keeps its bytes (carriage return,
// Latin-1 comments and all), so a map's header, comments and layout survive.
// Also here: which control codes a simple font's program really draws.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace text = folivane_support::text;
using folivane_objkit::object::Object;

namespace {

// Upper limit on the entries in one rebuilt block, in keeping with the CMap rule of at most 100
// entries per operator. A rebuild that yields 250 entries is written as blocks of 100, 100 and 50.
constexpr std::size_t RANGE_BLOCK = 100;
// A start code written with more digits than this is not written back: the
// rebuilt line would be padded to that many zeros.
constexpr std::size_t MAX_CODE_WIDTH = 65535;

bool is_surrogate_unit(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// Surrogates are not covered here, so callers test them with is_surrogate_unit as well.
bool forbidden_unit(std::uint32_t u) { return u == 0x0000 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF; }
// Takes 32 bits so that a sum running past 0xFFFF is rejected instead of wrapping round to a small
// value that looks valid.
bool good_value(std::uint32_t v) {
    return v >= 0x0001 && v <= 0xFFFF && !is_surrogate_unit(v) && v != 0xFEFF && v != 0xFFFE && v != 0xFFFF;
}

std::string_view chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One line as read: its bytes without the line feed, and the test form
// (carriage return dropped, read as UTF-8 with replacements, trimmed).
struct Line {
    // A view into the caller's bytes, so a Line must not outlive the buffer it was split from.
    std::string_view raw;  // without the line feed, carriage return kept
    std::string_view body() const { return raw.ends_with('\r') ? raw.substr(0, raw.size() - 1) : raw; }
};

// Used just to recognise the operator lines. Output is taken from the raw line, because this form
// may have lost bytes to the replacement characters and the trimming.
std::string trimmed(const Line& line) { return std::string(text::trim_unicode_ws(text::lossy_utf8(line.body()))); }

// The destinations (odd-numbered hex strings) of a bfchar line sanitised.
std::string patch_bfchar_line(std::string_view line) {
    std::string out;
    // Counts the hex strings seen on this line: even numbers are codes, odd ones destinations. In
    // "<01> <0000>" string 0 is the code and stays, string 1 is the value to check.
    std::size_t number = 0;
    while (true) {
        const std::size_t lt = line.find('<');
        if (lt == std::string_view::npos) break;
        const std::size_t gt = line.find('>', lt + 1);
        // An unclosed string ends the scan; the append after the loop then copies it and the rest
        // of the line as they stand.
        if (gt == std::string_view::npos) break;
        out.append(line.substr(0, lt));
        const std::string_view hex = line.substr(lt + 1, gt - lt - 1);
        // No value means that the string needs no change, and its original bytes, brackets
        // included, are copied.
        const auto clean = number % 2 == 1 ? sanitize_destination_hex(hex) : std::nullopt;
        if (clean)
            out += "<" + *clean + ">";
        else
            out.append(line.substr(lt, gt - lt + 1));
        ++number;
        line.remove_prefix(gt + 1);
    }
    out.append(line);
    return out;
}

// The entries of a bfrange block, or none when any part of it is not of the
// entry form (a word, a missing token, a bad number, an unclosed array).
std::optional<std::vector<BfRangeEntry>> read_range_entries(const std::vector<CMapToken>& tokens) {
    using Kind = CMapToken::Kind;
    std::vector<BfRangeEntry> entries;
    std::size_t i = 0;
    while (i < tokens.size()) {
        // The shortest entry has three tokens: start, end, and a destination or an opening
        // bracket. Testing the count first keeps the lookups at i + 1 and i + 2 inside the vector.
        if (i + 2 >= tokens.size() || tokens[i].kind != Kind::Hex || tokens[i + 1].kind != Kind::Hex)
            return std::nullopt;
        const auto start = pdfa_rules::parse_u32_hex(tokens[i].text);
        const auto end = pdfa_rules::parse_u32_hex(tokens[i + 1].text);
        // The order of the two codes must hold from here on: repair_bfrange_entry subtracts start
        // from end unsigned, and a reversed pair would give a huge span.
        if (!start || !end || *end < *start) return std::nullopt;
        // The digit count of the start code is kept so that <0005> is written back with four
        // digits, not as <5>. In a CMap the number of digits tells how many bytes the code has.
        BfRangeEntry entry{*start, *end, tokens[i].text.size(), std::string{}};
        if (tokens[i + 2].kind == Kind::Hex) {
            entry.destination = tokens[i + 2].text;
            i += 3;
        } else if (tokens[i + 2].kind == Kind::ArrayStart) {
            std::vector<std::string> elements;
            std::size_t j = i + 3;
            // The loop stops at the first token that is not a hex string. Unless that is the
            // closing bracket, the whole block is given up and stays as read.
            for (; j < tokens.size() && tokens[j].kind == Kind::Hex; ++j) elements.push_back(tokens[j].text);
            if (j >= tokens.size() || tokens[j].kind != Kind::ArrayEnd) return std::nullopt;
            entry.destination = std::move(elements);
            i = j + 1;
        } else {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The rebuilt lines of a closed bfrange block, or none when it stays as read.
std::optional<std::vector<std::string>> rebuild_range_block(const std::vector<Line>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line feed keeps tokens of neighbouring lines apart and still lets one entry run over
        // several lines.
        if (i > 0) joined += '\n';
        joined += text::lossy_utf8(lines[i].body());
    }
    const std::vector<CMapToken> tokens = tokenise_cmap(joined);
    if (tokens.empty()) return std::nullopt;
    const auto entries = read_range_entries(tokens);
    if (!entries) return std::nullopt;
    if (std::ranges::any_of(*entries, [](const BfRangeEntry& e) { return e.width > MAX_CODE_WIDTH; }))
        return std::nullopt;

    std::vector<std::string> entry_lines;
    bool changed = false;
    for (const BfRangeEntry& entry : *entries) {
        if (auto replacement = repair_bfrange_entry(entry)) {
            changed = true;
            for (std::string& l : *replacement) entry_lines.push_back(std::move(l));
        } else {
            // Once one entry changes, the whole block is written anew, so entries that need no
            // repair are also put in the standard one-line form.
            entry_lines.push_back(entry.line());
        }
    }
    // Without a repair the caller gets nothing and puts out the original lines, which keeps their
    // spacing and comments.
    if (!changed) return std::nullopt;
    std::vector<std::string> out;
    // If the repairs dropped all the entries, this loop does not run and the result is an empty
    // list: the block disappears, its header and end line included.
    for (std::size_t at = 0; at < entry_lines.size(); at += RANGE_BLOCK) {
        const std::size_t n = std::min(RANGE_BLOCK, entry_lines.size() - at);
        // The count is worked out anew, since splitting and dropping entries change how many there
        // are.
        out.push_back(fmt::format("{} beginbfrange", n));
        for (std::size_t k = 0; k < n; ++k) out.push_back(std::move(entry_lines[at + k]));
        out.push_back("endbfrange");
    }
    return out;
}

}  // namespace

std::string BfRangeEntry::line() const {
    // Both codes are padded with zeros to the start code's width: start 5, end 0x1F and width 2
    // give "<05> <1F>". A code that needs more digits than the width is written in full.
    std::string out = fmt::format("<{:0{}X}> <{:0{}X}>", start, width, end, width);
    if (const auto* hex = std::get_if<std::string>(&destination)) {
        out += " <" + *hex + ">";
    } else {
        out += " [" + array_destination_text(std::get<std::vector<std::string>>(destination)) + "]";
    }
    return out;
}

// No value means that the entry can stay as it is; an empty list means that it has to go, because
// none of its codes has a permitted value.
std::optional<std::vector<std::string>> repair_bfrange_entry(const BfRangeEntry& entry) {
    if (const auto* elements = std::get_if<std::vector<std::string>>(&entry.destination)) {
        // Array elements belong to one code each, so they are cleaned one by one and the range
        // needs no split.
        std::vector<std::string> clean = *elements;
        bool changed = false;
        for (std::string& element : clean)
            if (auto fixed = sanitize_destination_hex(element)) {
                element = std::move(*fixed);
                changed = true;
            }
        if (!changed) return std::nullopt;
        BfRangeEntry out = entry;
        out.destination = std::move(clean);
        return std::vector<std::string>{out.line()};
    }

    const std::string& dest = std::get<std::string>(entry.destination);
    const std::uint32_t span = entry.end - entry.start;
    const auto units = utf16be_units(dest);
    // Splitting works on the last unit alone, as that is the one that counts up through the range.
    // A forbidden unit before it would recur for each code, so such a destination is cleaned as a
    // whole, as are those with surrogates, those that do not read as units and those with a very
    // wide span. The last unit is left out of the forbidden test because the split below deals
    // with it.
    const bool fallback = !units || span > 0xFFFF || std::ranges::any_of(*units, is_surrogate_unit) ||
                          std::any_of(units->begin(), units->end() - 1, forbidden_unit);
    if (fallback) {
        auto fixed = sanitize_destination_hex(dest);
        if (!fixed) return std::nullopt;
        BfRangeEntry out = entry;
        out.destination = std::move(*fixed);
        return std::vector<std::string>{out.line()};
    }
    const std::uint32_t base = units->back();
    bool all_fine = true;
    // The span is at most 0xFFFF here, which bounds the loop to 65536 steps.
    for (std::uint32_t k = 0; k <= span && all_fine; ++k) {
        const std::uint32_t v = base + k;
        all_fine = v <= 0xFFFF && !is_surrogate_unit(v) && !forbidden_unit(v);
    }
    if (all_fine) return std::nullopt;

    // The units before the last are the same for each code of the range, so every run repeats them
    // in front of its own last unit.
    std::string prefix;
    for (std::size_t u = 0; u + 1 < units->size(); ++u) prefix += fmt::format("{:04X}", (*units)[u]);
    std::vector<std::string> out;
    std::uint32_t k = 0;
    // Cuts the range into runs of permitted values and leaves the codes between them without an
    // entry. <00> <03> <FEFE> would reach FEFF at code 01, so it becomes <00> <00> <FEFE> and <02>
    // <03> <FF00>.
    while (k <= span) {
        if (!good_value(base + k)) {
            ++k;
            continue;
        }
        const std::uint32_t a = k;
        while (k + 1 <= span && good_value(base + k + 1)) ++k;
        BfRangeEntry run = entry;
        run.start = entry.start + a;
        run.end = entry.start + k;
        // A run starts at its own offset into the values, so the codes that remain keep the values
        // they had before the split.
        run.destination = prefix + fmt::format("{:04X}", base + a);
        out.push_back(run.line());
        ++k;
    }
    return out;
}

std::optional<Bytes> fix_tounicode_forbidden_text(std::span<const std::uint8_t> bytes) {
    const std::string_view all = chars(bytes);
    std::vector<Line> lines;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t lf = all.find('\n', at);
        if (lf == std::string_view::npos) {
            lines.push_back({all.substr(at)});
            break;
        }
        lines.push_back({all.substr(at, lf - at)});
        at = lf + 1;
    }
    // Splitting "a\n" gives the single line "a", with no empty line after it, so the closing line
    // feed has to be remembered and put back at the end.
    const bool final_line_feed = all.ends_with('\n');

    std::vector<std::string> out;
    bool changed = false;
    bool in_bfchar = false;
    // While this is set, lines are held back, because whether the block is rewritten is known only
    // once its end line has been read.
    std::optional<Line> range_header;
    std::vector<Line> range_lines;
    auto emit_raw = [&](const Line& line) { out.emplace_back(line.raw); };

    for (const Line& line : lines) {
        const std::string t = trimmed(line);
        if (range_header) {
            if (t != "endbfrange") {
                range_lines.push_back(line);
                continue;
            }
            // A rebuilt block brings its own header and end lines, so the originals are put out
            // only in the other branch.
            if (auto rebuilt = rebuild_range_block(range_lines)) {
                changed = true;
                for (std::string& l : *rebuilt) out.push_back(std::move(l));
            } else {
                emit_raw(*range_header);
                for (const Line& l : range_lines) emit_raw(l);
                emit_raw(line);
            }
            range_header.reset();
            range_lines.clear();
            continue;
        }
        // The ending is compared, not the whole line, because the entry count stands before the
        // operator, as in "12 beginbfchar".
        if (t.size() > 10 && t.ends_with("beginbfchar")) {
            emit_raw(line);
            in_bfchar = true;
        } else if (t.size() > 11 && t.ends_with("beginbfrange")) {
            range_header = line;
        } else if (t == "endbfchar") {
            emit_raw(line);
            in_bfchar = false;
        } else if (in_bfchar) {
            // The raw line is passed, so a carriage return after the last string is copied along
            // with the rest of the line.
            std::string patched = patch_bfchar_line(line.raw);
            if (patched != line.raw) changed = true;
            out.push_back(std::move(patched));
        } else {
            emit_raw(line);
        }
    }
    // The text ended inside a range block: the lines held back are put out unchanged, as otherwise
    // they would be lost when a bfchar line elsewhere has changed.
    if (range_header) {
        emit_raw(*range_header);
        for (const Line& l : range_lines) emit_raw(l);
    }
    if (!changed) return std::nullopt;

    Bytes result;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) result.push_back('\n');
        result.insert(result.end(), out[i].begin(), out[i].end());
    }
    if (final_line_feed) result.push_back('\n');
    return result;
}

std::uint64_t fix_tounicode_forbidden_values(Document& document) {
    // Collecting the ids in a set first means that a map shared by several fonts is rewritten and
    // counted once, and that no object is altered while the table is being walked.
    std::set<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        if (!object.is_dict()) continue;
        const Dictionary& dict = **object.as_dict();
        if (!dict.has("Subtype")) continue;
        const Object* value = dict.find("ToUnicode");
        if (value != nullptr && value->is_reference()) ids.insert(*value->as_reference());
    }
    std::uint64_t rewritten = 0;
    for (const ObjectId id : ids) {
        const Object* stored = stored_object(document, id);
        if (stored == nullptr || !stored->is_stream()) continue;
        const auto read = pdfa_rules::decode_for_step(document, **stored->as_stream());
        // Stored bytes that could not be decoded are no CMap text: writing
        // them back unfiltered would lose the map.
        if (!read.decoded || !read.complete) continue;
        auto fixed = fix_tounicode_forbidden_text(read.bytes);
        if (!fixed) continue;
        document.objects.at(id).if_stream()->set_plain_content(std::move(*fixed));
        ++rewritten;
    }
    return rewritten;
}

std::set<std::uint8_t> control_codes_the_program_draws(std::span<const std::uint8_t> program) {
    std::set<std::uint8_t> codes;
    // Tab, line feed and carriage return are left out, so 29 of the 32 codes remain to be looked
    // at.
    auto examined = [](std::uint8_t code) { return code < 32 && code != 9 && code != 10 && code != 13; };
    auto acceptable = [](std::string_view name) { return !name.empty() && name != ".notdef" && name != "space"; };

    // A program that parses as Type 1 is settled here, even when no code qualifies; the CFF
    // reading below is for the others.
    if (const auto type1 = pdf_font::font::type1::Table::parse(program)) {
        for (std::uint8_t code = 0; code < 32; ++code) {
            if (!examined(code)) continue;
            const auto name = type1->encoding().encode(code);
            // An encoding may name a glyph that the program lacks, so the name must also have a
            // charstring before its code counts.
            if (name && acceptable(*name) && type1->parameters().charstrings.contains(*name)) codes.insert(code);
        }
        return codes;
    }
    // When no CFF table can be taken out of an OpenType wrapper, the program itself is tried as
    // bare CFF. If that does not parse either, the set stays empty.
    const auto cff_bytes = extract_cff_bytes_from_otf(program).value_or(program);
    const auto table = cff_parser::cff::Table::parse(cff_bytes);
    if (!table) return codes;
    for (const auto& [code, glyph] : parse_cff_encoding_map(cff_bytes)) {
        // Glyph 0 is .notdef in a CFF font, so a code mapped to it draws no character of its own.
        if (!examined(code) || glyph == 0) continue;
        // A glyph for which no width can be obtained is not counted as drawn.
        if (!table->glyph_width_f64(cff_parser::GlyphId{glyph})) continue;
        // A glyph whose name cannot be read (no charset, no string) counts
        // as a drawn glyph.
        const auto name = table->glyph_name(cff_parser::GlyphId{glyph});
        if (name && !acceptable(*name)) continue;
        codes.insert(code);
    }
    return codes;
}

}  // namespace pdf_manip::pdfa_fonts
