// Hexadecimal strings in the objects the table names and in page content.
#include <string>

#include "check/content_streams.hpp"
#include "check/page_content.hpp"
#include "check/raw_bytes.hpp"
#include "check/raw_scans.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using raw::npos;

constexpr bool is_hex_digit(char c) { return raw::is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// White space in hexadecimal strings: TAB, LF, FF, CR, space.
constexpr bool is_hex_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Inside a literal string: how many bytes the one at `i` takes (a
// backslash with the byte after it), the nesting depth followed.
std::size_t literal_step(std::string_view text, std::size_t i, int& depth) {
    const char c = text[i];
    if (c == '\\') return std::min<std::size_t>(2, text.size() - i);
    if (c == '(') ++depth;
    if (c == ')') --depth;
    return 1;
}

// `location` names a content stream other than a page's content.
bool record_scan(HexScan result, bool content, std::string_view tag, std::vector<ComplianceIssue>& issues,
                 const std::string* location = nullptr) {
    if (result == HexScan::Clean) return false;
    const std::string_view message =
        result == HexScan::OddCount
            ? (content ? "Hexadecimal string in content stream contains odd number of non-whitespace characters"
                       : "Hexadecimal string contains odd number of non-whitespace characters")
            : (content ? "Hexadecimal string in content stream contains non-hex characters"
                       : "Hexadecimal string contains non-hex characters");
    if (location) {
        error_at(issues, tag, message, *location);
    } else {
        error(issues, tag, message);
    }
    return true;
}

// The content with the data of inline images left out: "ID", a space, and
// then from the "EI" that ends the data on ("ID" inside literal strings is
// text, not the operator), so that image bytes are not read as strings.
std::string without_inline_image_data(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    const std::size_t n = content.size();
    int depth = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = content[i];
        if (depth > 0 || c == '(') {
            const std::size_t step = depth > 0 ? literal_step(content, i, depth) : (depth = 1);
            out.append(content.substr(i, step));
            i += step;
            continue;
        }
        const bool operator_id = c == 'I' && i + 2 < n && content[i + 1] == 'D' && is_hex_ws(content[i + 2]) &&
                                 (i == 0 || is_hex_ws(content[i - 1]));
        if (!operator_id) {
            out += c;
            ++i;
            continue;
        }
        out += "ID ";
        const std::size_t data = i + 3;
        if (n - data < 3) {
            i = data;
            continue;
        }
        std::size_t end = npos;
        for (std::size_t k = raw::find(content, "EI", data); k != npos; k = raw::find(content, "EI", k + 1)) {
            const char before = content[k - 1];
            const bool preceded = before == '\n' || before == '\r' || before == ' ';
            const bool followed = k + 2 == n || is_hex_ws(content[k + 2]) || content[k + 2] == '/';
            if (preceded && followed) {
                end = k;
                break;
            }
        }
        if (end == npos) {
            i = n - 2;
            continue;
        }
        out += content[end - 1];
        out += "EI";
        i = end + 2;
    }
    return out;
}

}  // namespace

HexScan scan_for_invalid_hex_string(pdf_syntax::Bytes bytes, bool skip_stream_data) {
    const std::string_view text = pdf_syntax::as_text(bytes);
    const std::size_t n = text.size();
    int depth = 0;
    std::size_t i = 0;
    while (i < n) {
        if (skip_stream_data && text.compare(i, 6, "stream") == 0) {
            std::size_t j = i + 6;
            while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (j < n && raw::is_eol(text[j])) {
                // Stream data, up to the next "endstream" (a jump, not a
                // byte-by-byte walk).
                const std::size_t end = raw::find(text, "endstream", j + 1);
                if (end == npos) return HexScan::Clean;
                i = end + 9;
                continue;
            }
        }
        const char c = text[i];
        if (depth > 0 || c == '(') {
            i += depth > 0 ? literal_step(text, i, depth) : (depth = 1);
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        if (i + 1 == n) return HexScan::Clean;
        if (text[i + 1] == '<') {
            i += 2;
            continue;
        }
        std::size_t digits = 0;
        std::size_t j = i + 1;
        for (;; ++j) {
            if (j >= n) return HexScan::Clean;
            const char h = text[j];
            if (h == '>') {
                if (digits % 2 == 1) return HexScan::OddCount;
                break;
            }
            if (is_hex_digit(h)) {
                ++digits;
            } else if (!is_hex_ws(h)) {
                if (digits > 0) return HexScan::NonHex;
                break;
            }
        }
        i = j + 1;
    }
    return HexScan::Clean;
}

bool check_hex_strings_in_objects(std::string_view file, std::span<const ObjectSpan> spans, std::string_view tag,
                                  std::vector<ComplianceIssue>& issues) {
    const auto scan = [&](std::size_t from, std::size_t to) {
        if (to <= from) return false;
        return record_scan(scan_for_invalid_hex_string(pdf_syntax::as_bytes(file.substr(from, to - from)), true), false,
                           tag, issues);
    };
    for (const ObjectSpan& span : spans) {
        if (span.has_stream() ? scan(span.begin, span.data_begin) || scan(span.data_end, span.end)
                              : scan(span.begin, span.end)) {
            return true;
        }
    }
    return false;
}

bool check_hex_strings_in_content(std::string_view content, std::string_view tag, std::vector<ComplianceIssue>& issues,
                                  const std::string* location) {
    const std::string copy = without_inline_image_data(content);
    return record_scan(scan_for_invalid_hex_string(pdf_syntax::as_bytes(copy), false), true, tag, issues, location);
}

void check_hex_strings(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues,
                       DecodedStreamCache* streams) {
    const std::string_view tag = level.part() == 4 ? "6.1.5" : "6.1.6";
    const auto spans = object_spans(pdf);
    if (check_hex_strings_in_objects(raw::file_of(pdf), spans, tag, issues)) return;
    for (const auto& page : pdf.pages()) {
        const auto content = page_content(page);
        if (!content || content->empty()) continue;
        if (check_hex_strings_in_content(pdf_syntax::as_text(*content), tag, issues)) return;
    }
    // The file scan passes over stream data, so the content of forms,
    // pattern cells, glyph procedures and appearances is read decoded here,
    // each stream the page shows once, until the first fault.
    DecodedStreamCache own;
    bool found = false;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (found || stream.kind == ContentStreamKind::Page || stream.content.empty()) return;
        found = check_hex_strings_in_content(pdf_syntax::as_text(stream.content), tag, issues, &stream.location);
    });
}

}  // namespace pdf_compliance::check
