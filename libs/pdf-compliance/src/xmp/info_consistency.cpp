// The document information against the packet: Title, Author, Subject,
// Creator, Producer and the two dates against dc:title, dc:creator,
// dc:description, xmp:CreatorTool, pdf:Producer, xmp:ModifyDate and
// xmp:CreateDate. Only PDF/A-1 requires the two to be equivalent (ISO
// 19005-1 6.7.3); PDF/A-2 and -3 make the dictionary optional beside the
// packet, and PDF/A-4 forbids its entries but /ModDate, so the comparisons
// run at part 1 alone.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/dates.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "text_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;
using pdf_syntax::object::date::DateTime;
using Raw = std::optional<std::vector<std::uint8_t>>;

// The dictionary's texts arrive as raw string bytes, so each is decoded here before it is trimmed,
// compared or put into a message.
std::string info_text(const std::vector<std::uint8_t>& raw) { return decode_pdf_string(pdf_syntax::Bytes(raw)); }

// True for an empty text as well as for one of white space alone.
bool blank(std::string_view text) { return text_rules::trim_unicode_ws(text).empty(); }

// Year to second in fixed widths, so the result lines up digit by digit with `first_digits`: 5
// March 2024, 07:08:09 gives "20240305070809". The UTC offset is left out and has to be compared
// apart.
std::string fourteen_digits(const DateTime& d) {
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", d.year, d.month, d.day, d.hour, d.minute, d.second);
}

// The sign is the date's own: "-00'01'" is a minute west of UTC, though
// its hours read as 0.
std::int64_t info_offset_minutes(const DateTime& d) {
    const std::int64_t minutes = d.utc_offset_minute;
    // The hours carry their own sign and the minutes do not, so the minutes take theirs from the
    // flag: -05'30' gives -5 * 60 - 30 = -330, and "-00'01'" gives 0 - 1 = -1.
    return d.utc_offset_hour * 60 + (d.utc_offset_negative ? -minutes : minutes);
}

// The first 14 ASCII digits of the trimmed text.
std::string first_digits(std::string_view text) {
    std::string digits;
    // Separators are skipped rather than checked: "2024-03-05T07:08:09+01:00" gives
    // "20240305070809", and the break keeps the zone's digits out. A shorter value gives fewer
    // digits, "2024-03" six.
    for (const char c : text_rules::trim_unicode_ws(text)) {
        if (c >= '0' && c <= '9') digits += c;
        if (digits.size() == 14) break;
    }
    return digits;
}

std::optional<std::string> either(std::string_view text, std::string_view first, std::string_view second) {
    // The test is for presence, not content: an empty value found under the first name is returned
    // and the second name is not tried.
    if (auto value = nested_value_any_quote(text, first)) return value;
    return nested_value_any_quote(text, second);
}

// The first rdf:li of dc:creator, trimmed and decoded, else the nested value.
std::optional<std::string> xmp_author(std::string_view text) {
    // The tag is matched without attributes; an element written in another form falls through to
    // the nested lookup at the end.
    const std::size_t open = xmp_scan::find(text, "<dc:creator>");
    if (open != std::string_view::npos) {
        const std::size_t close = xmp_scan::find(text, "</dc:creator>", open);
        if (close != std::string_view::npos) {
            const std::string_view property = text.substr(open, close - open);
            const std::size_t li = xmp_scan::find(property, "<rdf:li");
            // A failed search hands its npos on to the next step, so the one test of `end` below
            // covers a missing item, an unclosed tag and a missing close tag.
            const std::size_t gt = li == std::string_view::npos ? li : property.find('>', li);
            const std::size_t end = gt == std::string_view::npos ? gt : xmp_scan::find(property, "</rdf:li>", gt);
            if (end != std::string_view::npos) {
                const std::string_view item = text_rules::trim_unicode_ws(property.substr(gt + 1, end - gt - 1));
                // An empty first item does not count as an author; the nested lookup then decides.
                if (!item.empty()) return decode_xml_entities(item);
            }
        }
    }
    return nested_value_any_quote(text, "dc:creator");
}

// The rule tag and the three messages of one date. `fraction` takes one placeholder, the packet's
// value; `differ` takes two, the dictionary's digits and then the packet's value. They are
// formatted through `fmt::runtime`, so a wrong placeholder shows up at run time and not in the
// build.
struct DateRows {
    std::string_view tag, missing, fraction, differ;
};

// Records at most one issue per date: missing, then fractional seconds, then a difference.
void compare_date(PassState& state, const DateTime& info, const std::optional<std::string>& xmp, const DateRows& rows) {
    if (!xmp) {
        error(state.issues, rows.tag, rows.missing);
        return;
    }
    if (xmp_has_nonzero_fractional_seconds(*xmp)) {
        error(state.issues, rows.tag, fmt::format(fmt::runtime(rows.fraction), *xmp));
        return;
    }
    const auto comparable = xmp_date_to_comparable(*xmp);
    // A value that cannot be brought into comparable form is passed over here without an issue.
    if (!comparable) return;
    const std::string digits = fourteen_digits(info);
    const auto offset = parse_xmp_tz_offset_minutes(*xmp);
    // Equal digits can still name different instants: 07:08:09 at +01'00' and at +02:00 have the
    // same digits but offsets of 60 and 120. Without an offset in the packet there is nothing to
    // set against the dictionary's, and the digits alone decide.
    const bool zone_differs = offset && *offset != info_offset_minutes(info) && *comparable == digits;
    if (zone_differs || !dates_match(*comparable, digits)) {
        error(state.issues, rows.tag, fmt::format(fmt::runtime(rows.differ), digits, *xmp));
    }
}

}  // namespace

void check_info_consistency(PassState& state) {
    if (!state.part1()) return;
    const std::string_view text = state.text;
    const auto& info = state.pdf.xref().metadata();
    auto& issues = state.issues;
    bool rdf_unreadable = false;
    // The prefix is declared but its proper namespace stands nowhere in the text, so it is bound
    // to something else.
    bool unreliable = xmp_scan::find(text, "xmlns:pdfaid") != std::string_view::npos &&
                      xmp_scan::find(text, PDFAID_NAMESPACE) == std::string_view::npos;
    // This loop has to run before the checks below: they record "6.7.3" themselves, and their own
    // issues would otherwise mark the packet unreliable. It must not append either, since growing
    // the vector would invalidate its iterators.
    for (const ComplianceIssue& issue : issues) {
        // Recorded by `check_rdf_namespace` in stage 3. Rules are compared whole, so the "6.7.11"
        // test below does not match this one.
        if (issue.rule == "6.7.11-rdf") rdf_unreadable = true;
        if (issue.rule == "6.7.11" || issue.rule == "6.6.4" || issue.rule == "6.5.2" || issue.rule == "6.7.3")
            unreliable = true;
    }
    unreliable = unreliable || rdf_unreadable;

    // 1. A Title with no visible text (a byte-order mark alone).
    if (info.title && !info.title->empty() && blank(info_text(*info.title))) {
        // The text rows further down skip a blank Title, so its absent or empty counterpart is
        // caught here. A dc:title with content is left alone.
        const auto title = extract_rdf_alt_value(text, "dc:title");
        if (!title) {
            error(issues, "6.7.3", "/Info has /Title (BOM-only) but XMP dc:title is absent");
        } else if (title->empty()) {
            error(issues, "6.7.3", "/Info has /Title (BOM-only bytes) but XMP dc:title is empty string");
        }
    }
    // 2. The creation date's time zone.
    const auto create = either(text, "xmp:CreateDate", "xap:CreateDate");
    if (create && info.creation_date) {
        const std::string digits = first_digits(*create);
        // The right side has all 14 digits, so a packet date without a time, such as "2024-03-05"
        // with its eight, does not enter this step.
        if (digits.size() >= 8 && digits == fourteen_digits(*info.creation_date)) {
            const auto offset = parse_xmp_tz_offset_minutes(*create);
            const std::int64_t info_offset = info_offset_minutes(*info.creation_date);
            if (offset && *offset != info_offset) {
                error(issues, "6.7.3",
                      fmt::format("Info /CreationDate and XMP xmp:CreateDate have same wall-clock time but different "
                                  "timezones (Info={}min, XMP={}min)",
                                  info_offset, *offset));
            } else if (!offset && info.creation_date->has_utc_offset) {
                error(issues, "6.7.3",
                      fmt::format("Info /CreationDate has timezone but XMP xmp:CreateDate '{}' does not", *create));
            }
        }
    }
    // 3. A packet whose values cannot be trusted is not compared.
    if (unreliable) {
        // Of the reasons for distrust, the foreign RDF namespace alone adds an issue, and for a
        // visible Producer alone.
        if (rdf_unreadable && info.producer && !blank(info_text(*info.producer))) {
            error(issues, "6.7.3.7",
                  fmt::format("Info /Producer '{}' is set but XMP pdf:Producer is unreadable (non-canonical RDF "
                              "namespace makes properties undeclared)",
                              info_text(*info.producer)));
        }
        // Ends this stage but not the pass: `ended` stays unset and the later stages still run.
        return;
    }
    // 4 to 8. The texts.
    struct TextRow {
        // Refers to the document's metadata without copying; the rows live no longer than this
        // call.
        const Raw& raw;
        // Whether a blank dictionary value is still compared. It is for Creator; the other rows
        // skip it.
        bool blank_counts;
        std::optional<std::string> (*lookup)(std::string_view);
        std::string_view tag, missing, differ;
    };
    // Issues are recorded in the order of these rows. Each `differ` needs two placeholders, the
    // dictionary's value and then the packet's.
    const TextRow rows[] = {
        {info.title, false, [](std::string_view t) { return extract_rdf_alt_value(t, "dc:title"); }, "6.7.3.2",
         "/Info has Title but XMP is missing dc:title", "Info /Title '{}' does not match XMP dc:title '{}'"},
        {info.author, false, &xmp_author, "6.7.3.3", "/Info has Author but XMP is missing dc:creator",
         "Info /Author '{}' does not match XMP dc:creator '{}'"},
        {info.subject, false,
         [](std::string_view t) {
             auto value = extract_rdf_alt_value(t, "dc:description");
             return value ? value : nested_value_any_quote(t, "dc:description");
         },
         "6.7.3.4", "/Info has Subject but XMP is missing dc:description",
         "Info /Subject '{}' does not match XMP dc:description '{}'"},
        {info.creator, true, [](std::string_view t) { return either(t, "xmp:CreatorTool", "xap:CreatorTool"); },
         "6.7.3.6", "/Info has Creator but XMP is missing xmp:CreatorTool",
         "Info /Creator '{}' does not match XMP xmp:CreatorTool '{}'"},
        {info.producer, false, [](std::string_view t) { return nested_value_any_quote(t, "pdf:Producer"); }, "6.7.3.7",
         "/Info has Producer but XMP is missing pdf:Producer",
         "Info /Producer '{}' does not match XMP pdf:Producer '{}'"},
    };
    for (const TextRow& row : rows) {
        if (!row.raw) continue;
        const std::string value = info_text(*row.raw);
        if (!row.blank_counts && blank(value)) continue;
        const auto xmp = row.lookup(text);
        if (!xmp) {
            error(issues, row.tag, row.missing);
        } else if (!values_match(value, *xmp)) {
            error(issues, row.tag, fmt::format(fmt::runtime(row.differ), value, *xmp));
        }
    }
    // 9 and 10. The dates.
    if (info.modification_date) {
        compare_date(state, *info.modification_date, either(text, "xmp:ModifyDate", "xap:ModifyDate"),
                     {"6.7.3.8", "/Info has ModDate but XMP is missing xmp:ModifyDate",
                      "/Info ModDate has no fractional seconds but XMP xmp:ModifyDate '{}' does",
                      "/Info ModDate '{}' does not match XMP xmp:ModifyDate '{}'"});
    }
    if (info.creation_date) {
        // Uses the value looked up for step 2, so a zone difference already recorded there under
        // 6.7.3 can be recorded here again under 6.7.3.1.
        compare_date(state, *info.creation_date, create,
                     {"6.7.3.1", "/Info has CreationDate but XMP is missing xmp:CreateDate",
                      "/Info CreationDate has no fractional seconds but XMP xmp:CreateDate '{}' does",
                      "/Info CreationDate '{}' does not match XMP xmp:CreateDate '{}'"});
    }
}

}  // namespace pdf_compliance::xmp
