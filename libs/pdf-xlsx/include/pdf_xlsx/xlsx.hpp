// The XLSX export: every table found in the text of the first 500 pages as
// a worksheet, with the document's own creation date, so the same document
// always gives the same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_xlsx/error.hpp"

namespace pdf_xlsx {

using error::XlsxError;

// Pages after this one are left out.
inline constexpr std::uint32_t MAX_PAGES = 500;

struct SheetSummary {
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// The workbook and what went into it.
struct XlsxExport {
    std::vector<std::uint8_t> bytes;
    std::vector<SheetSummary> sheets;
    std::uint32_t pages_converted = 0;
    std::uint32_t pages_left_out = 0;
};

std::expected<std::vector<std::uint8_t>, XlsxError> pdf_to_xlsx(const folivane_objkit::document::Document& document);
std::expected<XlsxExport, XlsxError> export_xlsx(const folivane_objkit::document::Document& document);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The offset from UTC in seconds (east positive) of a PDF date's zone part
// ("", "Z", "+01'00'", "-05:30", ...); none when it is not one.
std::optional<std::int64_t> parse_pdf_tz_offset(std::string_view zone);

// The Unix time of a PDF date text ("D:20240315143000+01'00'"), none when it
// is not a valid date.
std::optional<std::int64_t> parse_pdf_date(std::string_view text);

// The creation time written into the workbook: the /Info CreationDate when it
// reads, else 1 (1970-01-01T00:00:01Z; the writer reads 0 as "now").
std::int64_t workbook_created(const folivane_objkit::document::Document& document);

}  // namespace pdf_xlsx
