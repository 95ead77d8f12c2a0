// The document information dictionary against the XMP packet, read as text
// with the check module's XMP functions. The run calls this late, after the
// XMP pass, whose Info checks are independent of these.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "check/raw_bytes.hpp"
#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_compliance/check/xmp_text.hpp"

namespace pdf_compliance::check {

namespace info_xmp {

using folivane_support::num::parse_plus_decimal;
using folivane_support::text::trim_unicode_ws;
using pdf_syntax::object::date::DateTime;

// Every Info/XMP mismatch stands under this clause of PDF/A-1.
constexpr std::string_view CONSISTENCY_TAG = "6.7.3";
// A lowercase pdf:keywords is a property of no schema.
constexpr std::string_view KEYWORDS_CASE_TAG = "6.7.9.3";
// How much of each value a mismatch message quotes.
constexpr std::size_t QUOTED_CHARS = 50;

// The first `count` characters of UTF-8 text, cut between characters; a
// byte that is not well-formed counts as one character.
std::string_view first_chars(std::string_view text, std::size_t count) {
    // next_utf8 eats characters from the front of `rest`, so the kept prefix is whatever `rest`
    // has lost. Text shorter than `count` comes back whole. The result is a view into `text` and
    // must not outlive it.
    std::string_view rest = text;
    for (std::size_t n = 0; n < count && !rest.empty(); ++n) folivane_support::text::next_utf8(rest);
    return text.substr(0, text.size() - rest.size());
}

// Only messages are cut. The comparisons use the full values, so two values that first differ
// after character 50 are reported as a mismatch yet print alike.
std::string quoted(std::string_view text) { return std::string(first_chars(text, QUOTED_CHARS)); }

// The element form, else the attribute form.
std::optional<std::string> property_value(std::string_view text, std::string_view name) {
    // The test is whether a value was found, not whether it has content: an empty element value
    // still wins over an attribute.
    if (auto value = extract_xmp_value(text, name)) return value;
    return extract_xmp_attr(text, name);
}

// `fallback` is tried only after both forms of `name` have failed, so a packet that carries both
// names is judged by the first.
std::optional<std::string> property_value(std::string_view text, std::string_view name, std::string_view fallback) {
    if (auto value = property_value(text, name)) return value;
    return property_value(text, fallback);
}

// An absent entry stays absent instead of becoming an empty string, so callers can tell a missing
// key from an empty one.
std::optional<std::string> decoded(const std::optional<std::vector<std::uint8_t>>& entry) {
    if (!entry) return std::nullopt;
    return decode_pdf_info_string(*entry);
}

// memmem: the packet may be megabytes of the first byte of a pattern.
using raw::contains;

// The trimmed rdf:li items of the first dc:creator element, in order; the
// walk ends at the first item without its start tag's ">" or its end tag.
std::vector<std::string_view> creator_items(std::string_view text) {
    // The items are views into `text`, still with their XML entities; the caller decodes them
    // before comparing. A missing or unclosed element gives an empty list, for which the caller
    // reports nothing.
    std::vector<std::string_view> items;
    constexpr std::string_view OPEN = "<dc:creator>", CLOSE = "</dc:creator>";
    const std::size_t open = text.find(OPEN);
    if (open == std::string_view::npos) return items;
    const std::size_t close = text.find(CLOSE, open + OPEN.size());
    if (close == std::string_view::npos) return items;
    const std::string_view inner = text.substr(open + OPEN.size(), close - open - OPEN.size());
    std::size_t pos = 0;
    // The pattern leaves out the closing ">" so that items with attributes, such as xml:lang, are
    // found too.
    while ((pos = inner.find("<rdf:li", pos)) != std::string_view::npos) {
        const std::size_t gt = inner.find('>', pos);
        if (gt == std::string_view::npos) break;
        const std::size_t end = inner.find("</rdf:li>", gt + 1);
        if (end == std::string_view::npos) break;
        items.push_back(trim_unicode_ws(inner.substr(gt + 1, end - gt - 1)));
        // `pos` rests on the end tag itself. That begins with "</", so the next search cannot
        // match it and moves on to the following item.
        pos = end;
    }
    return items;
}

// The revision year of a PDF/A-4 claim: an optional "+" and digits whose
// 32-bit value lies from 1000 to 9999.
bool valid_revision(const std::optional<std::string>& rev) {
    // A missing revision is as invalid as a bad one, so the caller needs one test for both: "2020"
    // passes, "999" and an absent value fail.
    if (!rev) return false;
    const auto year = parse_plus_decimal<std::uint32_t>(*rev);
    return year && *year >= 1000 && *year <= 9999;
}

bool earlier_rule_reported_packet(const Issues& issues) {
    constexpr std::array<std::string_view, 4> TAGS = {"6.7.11", "6.6.4", "6.5.2", "6.7.3"};
    for (const ComplianceIssue& issue : issues) {
        for (std::string_view tag : TAGS) {
            if (issue.rule == tag) return true;
        }
    }
    return false;
}

// This asks for presence only, so an empty string counts. The two dates are left out: a dictionary
// holding nothing but dates gives false.
bool any_text_entry(const pdf_syntax::metadata::Metadata& info) {
    return info.title || info.author || info.subject || info.keywords || info.creator || info.producer;
}

// The PDF/A-1 equivalence of the Info entries and the packet, steps in
// their order: presence, title, author, subject, keywords, dates.
void check_part1_equivalence(const pdf_syntax::metadata::Metadata& info, std::string_view text, std::string_view file,
                             Issues& issues) {
    // Any occurrence of the name in the packet counts as presence here. The value itself is
    // compared further down.
    if (info.title && !contains(text, "dc:title")) {
        error(issues, CONSISTENCY_TAG, "/Info has Title but XMP is missing dc:title");
    }
    if (info.creator && !property_value(text, "xmp:CreatorTool", "xap:CreatorTool")) {
        error(issues, CONSISTENCY_TAG, "/Info has Creator but XMP is missing xmp:CreatorTool");
    }
    if (info.producer && !property_value(text, "pdf:Producer")) {
        error(issues, CONSISTENCY_TAG, "/Info has Producer but XMP is missing pdf:Producer");
    }
    if (info.creation_date && !property_value(text, "xmp:CreateDate", "xap:CreateDate")) {
        error(issues, CONSISTENCY_TAG, "/Info has CreationDate but XMP is missing xmp:CreateDate");
    }
    // Kept in a variable because both branches need it: the first reports a date that only Info
    // has, the second a date that only XMP could supply.
    const bool xmp_modify = property_value(text, "xmp:ModifyDate", "xap:ModifyDate").has_value();
    if (info.modification_date && !xmp_modify) {
        error(issues, CONSISTENCY_TAG, "/Info has ModDate but XMP is missing xmp:ModifyDate");
    } else if (!info.modification_date && xmp_modify && raw_info_has_key(file, "/ModDate")) {
        // Reached when the parsed Info holds no modification date although the raw file names the
        // key, which separates an unreadable value from an absent one.
        error(issues, CONSISTENCY_TAG,
              "/Info has ModDate but value is not in PDF D: format \u2014 cannot verify consistency with XMP");
    }

    if (info.title && contains(text, "dc:title")) {
        const auto alt = extract_rdf_alt_value(text, "dc:title");
        const auto title = decoded(info.title);
        // Surrounding white space is ignored on both sides; case and inner spacing must match
        // exactly.
        if (alt && title && trim_unicode_ws(*title) != trim_unicode_ws(*alt)) {
            error(issues, CONSISTENCY_TAG,
                  fmt::format("Title mismatch: Info='{}' vs XMP='{}'", quoted(*title), quoted(*alt)));
        }
        // The plain start tag is preferred, then one with attributes. The space in the second
        // pattern keeps out longer element names that begin with dc:title.
        std::size_t tag = text.find("<dc:title>");
        if (tag == std::string_view::npos) tag = text.find("<dc:title ");
        if (tag != std::string_view::npos && alt) {
            const std::size_t end = text.find("</dc:title>", tag);
            const std::string_view stretch =
                end == std::string_view::npos ? std::string_view() : text.substr(tag, end - tag);
            // Both quote styles are legal XML. An element without an end tag leaves `stretch`
            // empty, so it is reported here as lacking the language.
            if (!contains(stretch, "xml:lang=\"x-default\"") && !contains(stretch, "xml:lang='x-default'")) {
                error(issues, CONSISTENCY_TAG,
                      "dc:title in XMP lacks xml:lang=\"x-default\" \u2014 value not accessible as x-default");
            }
        }
    } else if (!info.title && contains(text, "dc:title") && raw_info_has_key(file, "/Title")) {
        // The same distinction as for ModDate: no parsed title, but the key stands in the raw Info
        // object.
        error(issues, CONSISTENCY_TAG, "/Info /Title key exists but is not a string \u2014 cannot match XMP dc:title");
    }

    if (info.author && contains(text, "dc:creator")) {
        const std::vector<std::string_view> items = creator_items(text);
        if (items.size() > 1) {
            // PDF/A-1 maps /Author to the single first item: a sequence of
            // several authors cannot be equivalent to one /Author.
            error(issues, CONSISTENCY_TAG,
                  fmt::format("dc:creator must contain exactly one entry; found {}", items.size()));
        } else if (items.size() == 1) {
            const auto author = decoded(info.author);
            // The item is raw packet text, so its entities are decoded first: "A &amp; B" in XMP
            // equals "A & B" in Info. The message quotes the item undecoded.
            if (author && trim_unicode_ws(*author) != trim_unicode_ws(decode_xml_entities(items[0]))) {
                error(issues, CONSISTENCY_TAG,
                      fmt::format("Author mismatch: Info='{}' vs XMP='{}'", quoted(*author), quoted(items[0])));
            }
        }
    }

    if (const auto subject = decoded(info.subject);
        subject && !trim_unicode_ws(*subject).empty() && contains(text, "dc:description")) {
        // A blank Subject never gets this far, and neither does a packet without dc:description:
        // unlike the title, a missing counterpart is not reported in this step.
        const auto alt = extract_rdf_alt_value(text, "dc:description");
        if (!alt) {
            error(issues, CONSISTENCY_TAG,
                  "dc:description is present but not a valid Lang Alt (rdf:Alt) \u2014 required for /Info Subject "
                  "equivalence (\u00a76.7.3.4)");
        } else if (trim_unicode_ws(*subject) != trim_unicode_ws(*alt)) {
            error(issues, CONSISTENCY_TAG,
                  fmt::format("Subject mismatch: Info='{}' vs XMP='{}'", quoted(*subject), quoted(*alt)));
        }
    }

    if (info.keywords) {
        // The two patterns cover the element and the attribute form. The finding depends on Info
        // having the key at all, even with a blank value.
        if (contains(text, "<pdf:keywords>") || contains(text, "pdf:keywords=")) {
            error(issues, KEYWORDS_CASE_TAG,
                  "XMP contains 'pdf:keywords' (lowercase) \u2014 correct property name is 'pdf:Keywords'");
        }
        // An entry that gives no decoded text is treated like a blank one, and blank keywords
        // require nothing of the packet.
        const std::string keywords = decoded(info.keywords).value_or(std::string());
        if (!trim_unicode_ws(keywords).empty()) {
            const auto xmp_keywords = property_value(text, "pdf:Keywords");
            if (!xmp_keywords) {
                error(issues, CONSISTENCY_TAG,
                      "/Info has Keywords but XMP is missing pdf:Keywords (correct-case property)");
            } else if (keywords != *xmp_keywords) {
                // Keywords are compared untrimmed, unlike title, author and subject: "a, b "
                // against "a, b" is a mismatch.
                error(issues, CONSISTENCY_TAG,
                      fmt::format("Keywords mismatch: Info='{}' vs XMP='{}'", quoted(keywords), quoted(*xmp_keywords)));
            }
        }
    }

    // A date absent on either side makes these calls return silently; the presence steps above
    // deal with an Info date that has no XMP counterpart.
    check_date_equivalence(info.creation_date, "CreationDate", "xmp:CreateDate", text, issues);
    check_date_equivalence(info.modification_date, "ModDate", "xmp:ModifyDate", text, issues);
}

}  // namespace info_xmp

// The outcome depends on what `issues` already holds, so this must run after the checks whose
// findings are meant to silence it.
void check_info_xmp_consistency(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    using namespace info_xmp;
    const auto packet = get_xmp_metadata(pdf);
    if (!packet) return;
    const pdf_syntax::metadata::Metadata& info = pdf.xref().metadata();
    const auto text = xmp_packet_text(*packet);
    if (!text) {
        // Without readable text nothing can be compared. Only PDF/A-1 demands the equivalence, and
        // only when Info has text to compare.
        if (part == 1 && any_text_entry(info)) {
            error(issues, CONSISTENCY_TAG, "Info dict metadata cannot be verified: XMP stream is not valid UTF-8");
        }
        return;
    }
    // This stops the revision check below as well as the equivalence, but not the UTF-8 finding
    // above, which is made before the list is consulted.
    if (earlier_rule_reported_packet(issues)) return;
    if (part == 1) check_part1_equivalence(info, *text, raw::file_of(pdf), issues);
    // The revision year follows the part the packet claims, whatever the
    // level being validated.
    if (contains(*text, "pdfaid:part=\"4\"") || contains(*text, "<pdfaid:part>4</pdfaid:part>")) {
        if (!valid_revision(property_value(*text, "pdfaid:rev"))) {
            error(issues, CONSISTENCY_TAG,
                  "PDF/A-4 requires pdfaid:rev to be a 4-digit year, but it is missing or invalid");
        }
    }
}

// Only calendar days are compared. Time and zone are cut off without conversion:
// "2024-03-05T23:30:00-05:00" has its last "-" at position 19, loses the zone there and the time
// at "T", and is compared as 2024-03-05.
void check_date_equivalence(const std::optional<pdf_syntax::object::date::DateTime>& info_date, std::string_view label,
                            std::string_view property, std::string_view text, Issues& issues) {
    using namespace info_xmp;
    if (!info_date) return;
    const auto value = property_value(text, property);
    if (!value) return;
    std::string_view s = trim_unicode_ws(*value);
    // A zone suffix goes; a sign at position 10 or before belongs to the date.
    if (const std::size_t plus = s.rfind('+'); plus != std::string_view::npos) {
        if (plus > 10) s = s.substr(0, plus);
    } else if (const std::size_t minus = s.rfind('-'); minus != std::string_view::npos) {
        // In a bare "2024-03-05" the last "-" is at position 7, so nothing is cut.
        if (minus > 10) s = s.substr(0, minus);
    } else {
        while (s.ends_with('Z')) s.remove_suffix(1);
    }
    // Without a "T", find gives npos and substr keeps the whole text.
    std::string_view date = s.substr(0, s.find('T'));
    std::array<std::string_view, 3> pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t dash = date.find('-');
        pieces[i] = date.substr(0, dash);
        // Pieces not reached stay empty: "2024-03" fills year and month and leaves the day to its
        // default below.
        if (dash == std::string_view::npos) break;
        date.remove_prefix(dash + 1);
    }
    const auto year = parse_plus_decimal<std::uint16_t>(pieces[0]);
    // A value without a readable year cannot be judged and gives no finding.
    if (!year) return;
    // A missing or unreadable month or day counts as 1, so an XMP value of "2024" matches only an
    // Info date of 1 January 2024.
    const std::uint8_t month = parse_plus_decimal<std::uint8_t>(pieces[1]).value_or(1);
    const std::uint8_t day = parse_plus_decimal<std::uint8_t>(pieces[2]).value_or(1);
    if (*year == info_date->year && month == info_date->month && day == info_date->day) return;
    error(issues, CONSISTENCY_TAG,
          fmt::format("{} date mismatch: Info={:04}-{:02}-{:02} vs XMP={}", label, info_date->year, info_date->month,
                      info_date->day, *value));
}

// This searches the file's bytes for the Info object without the parser, to learn of keys whose
// values the parsed metadata does not show. Every step that fails answers false, so callers report
// only what was found.
bool raw_info_has_key(std::string_view file, std::string_view key) {
    constexpr std::size_t WINDOW = 2000, REFERENCE_BYTES = 30, SHORT_OBJECT = 1000;
    // The last trailer is taken, since incremental updates append theirs at the end of the file.
    const std::size_t trailer = raw::rfind(file, "trailer");
    if (trailer == std::string_view::npos) return false;
    const std::string_view window = file.substr(trailer, WINDOW);
    const std::size_t info = window.find("/Info");
    if (info == std::string_view::npos) return false;
    const std::string_view reference = window.substr(info + 5, REFERENCE_BYTES);
    // The tokens are split by decoding characters, so the bytes must be well-formed first. A
    // multi-byte character cut by the 30-byte limit also ends the search.
    if (!folivane_support::text::is_valid_utf8(reference)) return false;

    std::array<std::string_view, 3> tokens;
    std::size_t count = 0;
    std::string_view rest = reference;
    // Tokens end only at white space: " 12 0 R >>" gives "12", "0" and "R". The loop stops at
    // three, so whatever follows the reference is ignored.
    while (count < tokens.size()) {
        rest = folivane_support::text::trim_start_unicode_ws(rest);
        if (rest.empty()) break;
        std::string_view probe = rest;
        std::size_t length = 0;
        while (!probe.empty()) {
            std::string_view before = probe;
            const auto c = folivane_support::text::next_utf8(probe);
            if (c && folivane_support::text::is_white_space(*c)) {
                probe = before;
                break;
            }
            // The length grows with each character that is not white space, so a token running to
            // the end of the bytes is still taken whole.
            length = rest.size() - probe.size();
        }
        tokens[count++] = rest.substr(0, length);
        rest.remove_prefix(length);
    }
    if (count < 3 || tokens[2] != "R") return false;
    using folivane_support::num::parse_plus_decimal;
    const auto number = parse_plus_decimal<std::uint32_t>(tokens[0]);
    const auto generation = parse_plus_decimal<std::uint32_t>(tokens[1]);
    if (!number || !generation) return false;

    // The header must not continue a longer number: "12 0 obj" is also
    // the tail of "112 0 obj".
    const std::string header = fmt::format("{} {} obj", *number, *generation);
    std::size_t at = raw::find(file, header);
    while (at != std::string_view::npos && at > 0 && file[at - 1] >= '0' && file[at - 1] <= '9') {
        // Stepping on by one byte keeps the search moving past a rejected match.
        at = raw::find(file, header, at + 1);
    }
    if (at == std::string_view::npos) return false;
    const std::string_view after = file.substr(at, WINDOW);
    // npos is the largest value, so min picks whichever word comes first and gives npos only when
    // neither is present. The slice then falls back to 1000 bytes.
    const std::size_t end = std::min(after.find("endobj"), after.find("stream"));
    const std::string_view object =
        end == std::string_view::npos ? after.substr(0, SHORT_OBJECT) : after.substr(0, end);
    // Only the key's name is looked for; its value is not examined.
    return object.find(key) != std::string_view::npos;
}

}  // namespace pdf_compliance::check
