/*
 * Compares what a subset font declares with what it holds. The Type 1 check takes glyph names from
 * the CFF program through a cache and looks for each in /CharSet; the CIDFont check takes CIDs
 * from /W and looks for each in the /CIDSet bitmap. Both return early for part 4 and for names
 * without a subset tag, and both stop at the first missing glyph, so one call reports at most one
 * such gap.
 */
#include "check/font_subsets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_keys.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/font_widths.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

std::string subset_page_text(std::uint32_t page) { return fmt::format("page {}", page); }

// Packs object number and generation into one key: object 12, generation 0 gives 12 << 16 =
// 786432. Zero means the stream has no object identity and must not be cached, or unrelated
// programs would share an entry.
std::uint64_t program_key(const Stream& stream) {
    const auto id = stream.dict().ctx().current_object();
    if (!id) return 0;
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id->obj_number)) << 16 |
           static_cast<std::uint64_t>(id->gen_number & 0xFFFF);
}

}  // namespace

// Stripping shortens a name only when a full tag was found, so a change in length is the test.
bool has_subset_tag(std::string_view name) { return strip_subset_tag(name).size() != name.size(); }

// CID 10 lies in byte 1 under mask 0x80 >> 2 = 0x20. A CID past the end of the bitmap counts as
// not marked.
bool cidset_has(pdf_syntax::Bytes bitmap, std::uint32_t cid) {
    const std::size_t byte = cid / 8;
    return byte < bitmap.size() && (bitmap[byte] & (0x80u >> (cid % 8))) != 0;
}

// The results are views into `text`, which must outlive them. For "/A/B C" they are "A" and "B".
std::vector<std::string_view> charset_names(std::string_view text) {
    std::vector<std::string_view> names;
    if (!folivane_support::text::is_valid_utf8(text)) return names;
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; };
    // Bytes that no "/" opens belong to no name.
    for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at)) {
        std::size_t end = ++at;
        while (end < text.size() && text[end] != '/' && !white(text[end])) ++end;
        // A "/" followed at once by another "/", by white space or by the end gives an empty name,
        // which is dropped.
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end;
    }
    return names;
}

// The reference to a cached entry lasts as long as the cache, since growing an unordered_map does
// not move its elements. The reference for a program without a key points to `scratch_` and is
// overwritten by the next such program, so use it before calling again.
const std::optional<std::vector<std::optional<std::string>>>& CffNames::of(const Stream& program) {
    const std::uint64_t key = program_key(program);
    if (key != 0) {
        if (const auto it = names_.find(key); it != names_.end()) return it->second;
    }
    std::optional<std::vector<std::optional<std::string>>> names;
    if (const auto bytes = program.decoded()) {
        if (const auto table = cff_parser::cff::Table::parse(*bytes)) {
            names.emplace();
            // Glyph 0 is left out, so entry i of the list belongs to glyph i + 1. A glyph without
            // a name still takes a place.
            for (std::uint16_t gid = 1; gid < table->glyph_count; ++gid) {
                const auto name = table->glyph_name(cff_parser::GlyphId{gid});
                names->push_back(name ? std::optional<std::string>(*name) : std::nullopt);
            }
        }
    }
    if (key == 0) {
        scratch_ = std::move(names);
        return scratch_;
    }
    // A failure is stored too, as an empty optional, so a broken program is not parsed again on
    // each page.
    return names_.emplace(key, std::move(names)).first->second;
}

void check_type1_subset_charset(const Dict& font, const Dict& descriptor, std::string_view name, std::uint32_t page,
                                std::uint8_t part, CffNames& programs, std::vector<ComplianceIssue>& issues) {
    if (part == 4) return;
    const auto subtype = font.get<Name>("Subtype");
    if (!subtype || subtype->view() != "Type1" || !has_subset_tag(name)) return;
    const auto charset = descriptor.get<pdf_syntax::object::String>("CharSet");
    if (!charset || charset->empty()) {
        if (part == 1) {
            error_at(issues, "6.3.5",
                     folivane_support::text::coded("charset-missing", "Type1 font subset {} missing or empty /CharSet",
                                                   folivane_support::text::param("font", name)),
                     subset_page_text(page));
        }
        return;
    }
    const auto listed = charset_names(charset->view());
    // These are views into `charset`, which stays alive to the end of the function.
    const std::set<std::string_view, std::less<>> declared(listed.begin(), listed.end());
    const auto program = lookup_retry<Stream>(descriptor, "FontFile3");
    if (!program) return;
    const auto& names = programs.of(*program);
    // A program that cannot be read gives no names to compare, so nothing is reported here.
    if (!names) return;
    for (const auto& glyph : *names) {
        // The comparison goes one way: a name declared in /CharSet but absent from the program is
        // not reported.
        if (!glyph || *glyph == ".notdef" || declared.contains(*glyph)) continue;
        error_at(issues, part == 1 ? "6.3.5" : "6.2.11.4.2",
                 fmt::format("CFF font {}: /CharSet missing '/{}' (glyph present in font program)", name, *glyph),
                 subset_page_text(page));
        return;
    }
}

void check_cidfont_subset_cidset(const Dict& cidfont, const Dict& descriptor, std::string_view name, std::uint32_t page,
                                 std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    if (part == 4 || !has_subset_tag(name)) return;
    const auto cidset = lookup_retry<Stream>(descriptor, "CIDSet");
    if (!cidset) {
        if (part == 1) {
            error_at(issues, "6.3.5", fmt::format("Subset CIDFont {} missing required /CIDSet", name),
                     subset_page_text(page));
        }
        return;
    }
    const auto raw = cidset->raw_data();
    const pdf_syntax::Bytes raw_bytes = raw ? raw->bytes() : pdf_syntax::Bytes();
    // all_of is true for an empty range, so a zero-length stream and one whose raw data cannot be
    // had are reported as well. The function goes on to the /W comparison afterwards.
    if (std::all_of(raw_bytes.begin(), raw_bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        error_at(issues, "6.3.5", fmt::format("Subset CIDFont {} has empty /CIDSet stream", name),
                 subset_page_text(page));
    }
    const auto decoded = cidset->decoded();
    // Bits must be tested on the decoded bytes; the raw ones stand in only when decoding fails.
    const pdf_syntax::Bytes bitmap = decoded ? pdf_syntax::Bytes(*decoded) : raw_bytes;
    const auto widths = cidfont.get<Array>("W");
    if (!widths) return;
    for (const auto& group :
         pdf_font::cid_metrics::read_groups(cid_metric_entries(*widths), pdf_font::cid_metrics::WIDTH_STRIDE)) {
        // A range entry gives one width to a whole span of CIDs and does not show that each is
        // present, so only individually listed widths count.
        if (group.range) continue;
        // A 64-bit counter can pass the largest 32-bit value, so the loop ends even for a group
        // that runs up to it.
        for (std::uint64_t c = group.first; c <= group.last; ++c) {
            const auto cid = static_cast<std::uint32_t>(c);
            const auto width = group.value(cid, 0, pdf_font::cid_metrics::WIDTH_STRIDE);
            // CID 0 and CIDs of width zero are not required to be marked.
            if (cid != 0 && width && *width != 0 && !cidset_has(bitmap, cid)) {
                error_at(
                    issues, "6.2.11.4.2",
                    folivane_support::text::coded(
                        "cidset-cid-missing", "CIDFont {}: CIDSet missing CID {} (individually declared in /W array)",
                        folivane_support::text::param("font", name), folivane_support::text::param("cid", cid)),
                    subset_page_text(page));
                return;
            }
        }
    }
}

}  // namespace pdf_compliance::check
