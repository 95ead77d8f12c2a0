/*
 * Turns the tables detected on a PDF's pages into an xlsx workbook held in memory, one sheet a
 * table. export_xlsx walks the pages in order up to MAX_PAGES, passes each page's visible text
 * blocks to the table detector and writes the resulting cells through Workbook; pdf_to_xlsx keeps
 * just the bytes of that result. The workbook's creation time comes from the document's own
 * /CreationDate rather than the clock, so exporting the same document twice gives the same bytes.
 * The date helpers build on each other: the zone offset and the day count feed parse_pdf_date,
 * whose result workbook_created checks against the range a workbook can carry. An error from the
 * workbook writer ends the export with no partial result.
 */
#include "pdf_xlsx/xlsx.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "folivane_support/xml_writer.hpp"
#include "pdf_xlsx/table.hpp"
#include "pdf_xlsx/workbook.hpp"

namespace pdf_xlsx {

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using table::CellValue;

constexpr double COLUMN_WIDTH = 15.0;
// A workbook must hold at least one sheet, so a document without tables gets an empty one of this
// name.
constexpr std::string_view EMPTY_SHEET = "Sheet1";

// libxlsxwriter reads a creation time of 0 as "now": the epoch is written
// one second later, so a document without a date still gives equal bytes.
constexpr std::int64_t EPOCH_CREATED = 1;
// The dates a workbook's properties can carry: years 1900 to 9999.
constexpr std::int64_t FIRST_CREATED = -2'208'988'800;  // 1900-01-01T00:00:00Z
constexpr std::int64_t LAST_CREATED = 253'402'300'799;  // 9999-12-31T23:59:59Z

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads s[at] and s[at + 1] unchecked: the caller must have made sure that both exist and are
// digits.
unsigned two_digits(std::string_view s, std::size_t at) {
    return static_cast<unsigned>((s[at] - '0') * 10 + (s[at + 1] - '0'));
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The default also takes in numbers that are no month, so the caller has to check the month's
// range first.
unsigned days_in_month(std::int64_t year, unsigned month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return leap_year(year) ? 29 : 28;
        default:
            return 31;
    }
}

// The /Info dictionary of the trailer, through a reference or direct.
const folivane_objkit::object::Dictionary* info_dictionary(const Document& document) {
    auto info = document.trailer.get("Info");
    if (!info) return nullptr;
    const Object* value = *info;
    // Producers usually store /Info as an indirect object; a reference that does not resolve
    // counts as no dictionary.
    if (value->is_reference()) {
        auto resolved = document.dereference(*value);
        if (!resolved) return nullptr;
        value = resolved->second;
    }
    return value->if_dict();
}

// The index is zero-based and shown from one: the second of two tables on page 3 is "Page 3 Table
// 2", a lone one "Page 3". The page number keeps names distinct across pages, which matters
// because the writer refuses a name used twice.
std::string sheet_name(std::uint32_t page, std::size_t index, std::size_t count) {
    return count == 1 ? fmt::format("Page {}", page) : fmt::format("Page {} Table {}", page, index + 1);
}

}  // namespace

// Days from 1970-01-01 to a Gregorian date, negative before it. For 1970-01-01 itself, y is 1969,
// era 4, yoe 369 and doy 306, so doe is 135,080 and 4 * 146,097 + 135,080 - 719,468 gives 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years of 400 (146,097 days) counted from 0000-03-01, so the leap day
    // ends each year.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so a negative year is shifted first to round down; yoe then
    // stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    // With March as month 0, (153 * mp + 2) / 5 is the number of days before the month: 0 for
    // March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719,468 is the number of days from 0000-03-01 to 1970-01-01.
    return era * 146'097 + doe - 719'468;
}

// Seconds east of UTC, or nothing when the zone is malformed. No zone at all counts as UTC;
// "-05'30'" gives -(5 * 3600 + 30 * 60) = -19,800.
std::optional<std::int64_t> parse_pdf_tz_offset(std::string_view zone) {
    if (zone.empty()) return 0;
    if (zone.front() == 'Z' || zone.front() == 'z') {
        // "Z" alone, and the zero offsets producers write after it
        // (Ghostscript's "Z00'00'", LibreOffice's "Z'"), are UTC.
        const bool zeros =
            std::all_of(zone.begin() + 1, zone.end(), [](char c) { return c == '0' || c == '\'' || c == ':'; });
        if (zeros) return 0;
        return std::nullopt;
    }
    std::int64_t sign = 0;
    if (zone.front() == '+')
        sign = 1;
    else if (zone.front() == '-')
        sign = -1;
    else
        return std::nullopt;
    const std::string_view rest = zone.substr(1);
    if (rest.empty()) return std::nullopt;
    std::string digits;
    for (const char c : rest) {
        if (is_digit(c))
            digits.push_back(c);
        else if (c != '\'' && c != ':')
            return std::nullopt;
    }
    // Separators were dropped above, so "+0100", "+01:00" and "+01'00'" all arrive as "0100". One
    // or three digits leave it open where the hours end and are refused.
    if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
    const unsigned hours = two_digits(digits, 0);
    const unsigned minutes = digits.size() == 4 ? two_digits(digits, 2) : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    return sign * (static_cast<std::int64_t>(hours) * 3600 + minutes * 60);
}

// Seconds since 1970 in UTC, or nothing when any part is malformed. "D:20240315143000+01'00'" is
// day 19,797, so 1,710,460,800 + 52,200 for 14:30 - 3,600 for the zone = 1,710,509,400.
std::optional<std::int64_t> parse_pdf_date(std::string_view text) {
    text = folivane_support::text::trim_unicode_ws(text);
    if (text.starts_with("D:")) text.remove_prefix(2);
    const std::size_t split = text.find_first_of("Zz+-");
    const std::string_view date = text.substr(0, split);
    // substr would throw at npos, so a date without a zone gets an empty one, read as UTC.
    const std::string_view zone = split == std::string_view::npos ? std::string_view{} : text.substr(split);
    // A date may stop after any whole field from the year on; an odd length means half a field.
    if (date.size() < 4 || date.size() > 14 || date.size() % 2 != 0) return std::nullopt;
    if (!std::all_of(date.begin(), date.end(), is_digit)) return std::nullopt;
    const std::int64_t year = two_digits(date, 0) * 100 + two_digits(date, 2);
    // The length is even and the offsets are too, so when a field's first digit exists its second
    // does as well.
    const auto field = [&](std::size_t at, unsigned fallback) {
        return date.size() > at ? two_digits(date, at) : fallback;
    };
    const unsigned month = field(4, 1), day = field(6, 1), hour = field(8, 0), minute = field(10, 0),
                   second = field(12, 0);
    // The month is checked before days_in_month is asked, and the day against that year's month:
    // 30 February is refused.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto offset = parse_pdf_tz_offset(zone);
    if (!offset) return std::nullopt;
    return days_from_civil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second - *offset;
}

// Every failure on the way falls back to the same fixed time, so a bad date neither stops the
// export nor makes its bytes vary.
std::int64_t workbook_created(const Document& document) {
    const auto* info = info_dictionary(document);
    if (info == nullptr) return EPOCH_CREATED;
    auto date = info->get("CreationDate");
    if (!date) return EPOCH_CREATED;
    if (!(*date)->is_string()) return EPOCH_CREATED;
    const auto text = (*date)->as_str();
    if (!text) return EPOCH_CREATED;
    if (!folivane_support::text::is_valid_utf8(*text)) return EPOCH_CREATED;
    const auto timestamp = parse_pdf_date(*text);
    if (!timestamp || *timestamp < FIRST_CREATED || *timestamp > LAST_CREATED || *timestamp == 0) return EPOCH_CREATED;
    return *timestamp;
}

std::expected<XlsxExport, XlsxError> export_xlsx(const Document& document) {
    const auto pages = document.get_pages();
    // Clamped before the cast, so a huge page count cannot wrap to a small one.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), UINT32_MAX));
    XlsxExport result;
    result.pages_converted = std::min(count, MAX_PAGES);
    result.pages_left_out = count - result.pages_converted;

    auto workbook = workbook::Workbook::create();
    if (!workbook) return std::unexpected(XlsxError::xlsx(workbook.error()));
    if (auto set = workbook->set_created(workbook_created(document)); !set)
        return std::unexpected(XlsxError::xlsx(set.error()));

    for (const auto& [number, id] : pages) {
        // Stopping at the first number past the limit relies on pages coming in ascending order.
        if (number > result.pages_converted) break;
        // The pages left out are never read.
        // Text drawn twice to look bold is read once.
        const auto blocks = folivane_extract::text::drop_repeated_blocks(
            folivane_extract::text::extract_visible_blocks_from_page_id(document, id, number));
        const auto tables = table::detect_tables(blocks, number);
        for (std::size_t k = 0; k < tables.size(); ++k) {
            const auto& t = tables[k];
            const std::string name = sheet_name(number, k, tables.size());
            auto sheet = workbook->add_worksheet(name);
            if (!sheet) return std::unexpected(XlsxError::xlsx(sheet.error()));
            for (std::size_t r = 0; r < t.rows.size(); ++r) {
                for (std::size_t c = 0; c < t.rows[r].size(); ++c) {
                    const CellValue& cell = t.rows[r][c];
                    // Starts out as success, so an empty cell writes nothing and still passes the
                    // check below.
                    std::expected<void, std::string> written;
                    if (cell.kind == CellValue::Kind::Number) {
                        written = workbook->write_number(*sheet, r, c, cell.number);
                    } else if (cell.kind == CellValue::Kind::Text) {
                        // Text the workbook's XML cannot carry (controls, U+FFFF,
                        // ill-formed UTF-8) would make the sheet unreadable.
                        written = workbook->write_text(*sheet, r, c, folivane_support::xml::xml_char_text(cell.text));
                    }
                    if (!written) return std::unexpected(XlsxError::xlsx(written.error()));
                }
            }
            // With no columns, column_count - 1 would wrap around to a huge index.
            if (t.column_count > 0) {
                if (auto width = workbook->set_column_width(*sheet, 0, t.column_count - 1, COLUMN_WIDTH); !width)
                    return std::unexpected(XlsxError::xlsx(width.error()));
            }
            result.sheets.push_back(SheetSummary{name, t.rows.size(), t.column_count});
        }
    }
    if (result.sheets.empty()) {
        auto sheet = workbook->add_worksheet(EMPTY_SHEET);
        if (!sheet) return std::unexpected(XlsxError::xlsx(sheet.error()));
        result.sheets.push_back(SheetSummary{std::string(EMPTY_SHEET), 0, 0});
    }
    auto bytes = workbook->save();
    if (!bytes) return std::unexpected(XlsxError::xlsx(bytes.error()));
    result.bytes = std::move(*bytes);
    return result;
}

// Moves the bytes out of the export; the sheet names and page counts are dropped with the rest.
std::expected<std::vector<std::uint8_t>, XlsxError> pdf_to_xlsx(const Document& document) {
    auto exported = export_xlsx(document);
    if (!exported) return std::unexpected(std::move(exported.error()));
    return std::move(exported->bytes);
}

}  // namespace pdf_xlsx
