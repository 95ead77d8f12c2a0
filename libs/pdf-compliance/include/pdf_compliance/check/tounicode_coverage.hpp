// Whether the codes a PDF/A-4 document shows can be turned into Unicode
// through their font's own ToUnicode CMap: the source codes of a map, and
// the composite fonts' shown codes against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The source codes of one ToUnicode CMap as sorted, merged, inclusive
// ranges: membership is a binary search, and a range of 2^32 codes costs
// one entry.
class CoveredCodes {
public:
    void add(std::uint32_t low, std::uint32_t high);
    bool contains(std::uint32_t code) const;
    bool empty() const { return ranges_.empty(); }
    // The ranges, merged and in order (after the first query or `ranges`).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const;

private:
    void merge() const;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
    mutable bool merged_ = true;
};

// Every source code of a bfchar line and every code of a bfrange line's
// range, read line by line (a block on one line, or lines ended by carriage
// returns alone, yield nothing).
CoveredCodes parse_tounicode_source_codes(std::string_view text);

// The value of the `index`-th <...> group of a line (from 0): "+" and
// hexadecimal digits, trimmed; none for anything else or above 32 bits.
std::optional<std::uint32_t> extract_cmap_hex(std::string_view line, std::size_t index);

// The first two-byte code of a shown string token that `covered` lacks (the
// first code when `covered` is empty). A literal string's escapes are
// decoded first, as the CID rules read them; a last single byte stands as
// its own value.
std::optional<std::uint32_t> first_cid_not_in_tounicode(std::string_view token, const CoveredCodes& covered);

// Part 4: the codes a TrueType simple font under WinAnsiEncoding or
// MacRomanEncoding shows (in a rendering mode other than 3, anywhere in the
// document) whose character has a glyph with an advance in the embedded
// program but no ToUnicode source code: "Font {} code {} (U+{:04X}) has
// valid glyph but no ToUnicode CMap mapping" (6.2.10.7) and "Font {} code
// {} (U+{:04X}) not covered by ToUnicode CMap" (6.2.10.9), for the first
// such code from /FirstChar on (at most 256 codes), at each page the walker
// hands the font over. A font no content shows is not tested.
void check_tounicode_glyph_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                    std::vector<ComplianceIssue>& issues);

// "Type0 font CID 0x{:04X} not covered by ToUnicode" (6.2.10.9): the first
// code in each content stream a page shows (its content, forms, tiling
// patterns, Type 3 glyph procedures, appearances) that a Type0 font of the
// stream's resources shows with Tj, TJ, ' or " and its ToUnicode does not
// cover, at the stream's location; streams longer than 1,000,000 bytes are
// passed over. `streams` is the run's cache, when it has one.
void check_type0_cid_tounicode_coverage(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                        DecodedStreamCache* streams = nullptr);

}  // namespace pdf_compliance::check
