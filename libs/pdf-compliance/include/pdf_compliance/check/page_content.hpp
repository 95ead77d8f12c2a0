// The page content stream rule: undefined operators, marked-content balance,
// inline image filters and private-use characters in /ActualText, in each
// page's content, its annotations' normal appearances and the form XObjects
// it draws. It reads the decoded bytes through the content scanners, not
// the content interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Page content above this many bytes is not scanned by the content steps
// (the appearances and forms still are).
inline constexpr std::size_t PAGE_CONTENT_SCAN_LIMIT = 1'000'000;
// Inline images examined per page for their filters.
inline constexpr std::size_t INLINE_IMAGES_PER_PAGE = 200;

// `part` is the PDF/A part, 1 to 4; forms go through the run's cache.
void check_page_content_streams_cached(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams);

// The marked-content count of content as the balance step walks it: the
// number of BMC and BDC less the EMC, or none when an EMC comes before its
// sequence opened (the walk stops there).
std::optional<std::int32_t> marked_content_balance(pdf_syntax::Bytes content);

// What the filter step finds in each inline image dictionary of content,
// in order, at most `limit` images.
struct InlineImageFilters {
    bool lzw = false;
    bool crypt = false;
};
std::vector<InlineImageFilters> inline_image_filters(pdf_syntax::Bytes content,
                                                     std::size_t limit = INLINE_IMAGES_PER_PAGE);

}  // namespace pdf_compliance::check
