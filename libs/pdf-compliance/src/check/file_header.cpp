// The header and the classic cross-reference sections, read from the
// file's raw bytes.
#include <fmt/format.h>

#include <string_view>

#include "check/raw_bytes.hpp"
#include "check/raw_rules.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/record.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using raw::is_digit;
using raw::is_eol;
using raw::npos;

constexpr std::string_view FILE_HEADER_TAG = "6.1.2";
constexpr std::string_view XREF_ENTRY_TAG = "6.1.3";
constexpr std::string_view XREF_SYNTAX_TAG = "6.1.4";

constexpr std::string_view NO_PDF_HEADER = "File does not start with %PDF- header";
constexpr std::string_view NO_BINARY_COMMENT =
    "Missing binary comment (% followed by 4+ bytes >= 128) in first 512 bytes";
constexpr std::string_view XREF_KEYWORD_EOL = "Keyword 'xref' not followed by proper EOL marker";

// The version as messages quote it: what follows "%PDF-" on the header
// line, at most seven bytes, trimmed; "?" when it is not UTF-8. The line
// ends at its end-of-line byte, so the binary comment on the next line is
// not quoted as part of the version.
std::string header_version_text(std::string_view file) {
    std::string_view text = raw::window(file, 5, 7);
    if (const std::size_t eol = text.find_first_of("\r\n"); eol != npos) text = text.substr(0, eol);
    const std::string shown = text_rules::name_text(text);
    return std::string(text_rules::trim_unicode_ws(shown));
}

// Whether the line right after the header line (one end-of-line marker:
// CR, LF or CR LF) starts with "%" and four bytes of 128 or more. A comment
// elsewhere in the first bytes, after an empty line or another line, is
// not the header's binary comment.
bool binary_comment_follows_header(std::string_view file) {
    const std::size_t eol = raw::window(file, 0, 512).find_first_of("\r\n");
    if (eol == npos) return false;
    std::size_t line = eol + 1;
    if (file[eol] == '\r' && line < file.size() && file[line] == '\n') ++line;
    const std::string_view comment = raw::window(file, line, 5);
    if (comment.size() < 5 || comment[0] != '%') return false;
    for (std::size_t i = 1; i < 5; ++i) {
        if (static_cast<unsigned char>(comment[i]) < 0x80) return false;
    }
    return true;
}

bool bytes_start_with_at(std::string_view file, std::size_t at, std::string_view text) {
    return at <= file.size() && file.substr(at).starts_with(text);
}

// The start of the line after the one at `at`: past the next CR or LF and
// the run of CR and LF bytes after it; the end of the file when there is
// none.
std::size_t xref_next_line(std::string_view file, std::size_t at) {
    const std::size_t eol = file.find_first_of("\r\n", at);
    if (eol == npos) return file.size();
    std::size_t p = eol;
    while (p < file.size() && is_eol(file[p])) ++p;
    return p;
}

// A subsection header: an object number, spaces, a count, and nothing else
// on the line but spaces or tabs.
bool is_subsection_header(std::string_view file, std::size_t at) {
    std::size_t p = at;
    const auto digits = [&] {
        const std::size_t start = p;
        while (p < file.size() && is_digit(file[p])) ++p;
        return p > start;
    };
    const auto blanks = [&] {
        const std::size_t start = p;
        while (p < file.size() && (file[p] == ' ' || file[p] == '\t')) ++p;
        return p > start;
    };
    if (!digits() || !blanks() || !digits()) return false;
    blanks();
    return p == file.size() || is_eol(file[p]);
}

// An entry line: ten digits and a space, with room for the whole entry.
bool is_xref_entry(std::string_view file, std::size_t at) {
    if (file.size() - at < 18) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        if (!is_digit(file[at + i])) return false;
    }
    return file[at + 10] == ' ';
}

// The first layout fault of the entry at `at`, or none.
std::string_view xref_entry_fault(std::string_view file, std::size_t at) {
    if (file[at + 16] != ' ') return "Xref entry spacing invalid";
    for (std::size_t i = 11; i < 16; ++i) {
        if (!is_digit(file[at + i])) return "Xref generation must be 5 digits";
    }
    if (file[at + 17] != 'f' && file[at + 17] != 'n') return "Xref entry type must be 'f' or 'n'";
    return {};
}

// The section after the end-of-line marker that follows an "xref" keyword:
// subsection headers and entries up to "trailer". Its first line must be a
// subsection header; the scan ends at the first line that is neither, so
// the "xref" of "startxref" (followed by an offset and "%%EOF") and the
// content lines of later updates are never read as entries. True when it
// recorded an issue.
bool scan_xref_section(std::string_view file, std::size_t p, std::vector<ComplianceIssue>& issues) {
    while (p < file.size() && is_eol(file[p])) ++p;
    bool header_seen = false;
    while (p < file.size()) {
        if (bytes_start_with_at(file, p, "trailer")) return false;
        if (header_seen && is_xref_entry(file, p)) {
            if (const std::string_view fault = xref_entry_fault(file, p); !fault.empty()) {
                error(issues, XREF_ENTRY_TAG, fault);
                return true;
            }
            p += 18;
            while (p < file.size() && (file[p] == ' ' || is_eol(file[p]))) ++p;
            continue;
        }
        if (!is_subsection_header(file, p)) return false;
        header_seen = true;
        p = xref_next_line(file, p);
    }
    return false;
}

// The first "xref" at or after `from` that is not the tail of "startxref",
// with a byte after it; npos when there is none.
std::size_t find_xref_keyword(std::string_view file, std::size_t from) {
    for (std::size_t i = raw::find(file, "xref", from); i != npos; i = raw::find(file, "xref", i + 4)) {
        if (i + 4 >= file.size()) return npos;
        if (i >= 5 && file.substr(i - 5, 5) == "start") continue;
        return i;
    }
    return npos;
}

}  // namespace

void check_file_header(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    if (file.size() < 5 || !file.starts_with("%PDF-")) {
        error(issues, FILE_HEADER_TAG, NO_PDF_HEADER);
        return;
    }
    if (file.size() == 5) {
        error(issues, FILE_HEADER_TAG, folivane_support::text::coded("binary-comment-missing", NO_BINARY_COMMENT));
        return;
    }
    if (file.size() > 8) {
        const bool well_formed = is_digit(file[5]) && file[6] == '.' && is_digit(file[7]) && !is_digit(file[8]);
        if (!well_formed) {
            error(issues, FILE_HEADER_TAG,
                  fmt::format("File header version '{}' does not match %PDF-M.N pattern", header_version_text(file)));
        }
        // PDF/A-1 sets no version; PDF/A-2 and -3 build on PDF 1.7 and
        // allow 1.0 to 1.7; PDF/A-4 builds on PDF 2.0 and allows any 2.n.
        if ((part == 2 || part == 3) && !(file[5] == '1' && file[7] >= '0' && file[7] <= '7')) {
            error(issues, FILE_HEADER_TAG,
                  fmt::format("PDF/A-2 and PDF/A-3 require a %PDF-1.0 to %PDF-1.7 header, found '{}'",
                              header_version_text(file)));
        }
        if (part == 4 && file[5] != '2') {
            error(issues, FILE_HEADER_TAG,
                  fmt::format("PDF/A-4 requires %PDF-2.n header, found '{}'", header_version_text(file)));
        }
    }
    if (!binary_comment_follows_header(file))
        error(issues, FILE_HEADER_TAG, folivane_support::text::coded("binary-comment-missing", NO_BINARY_COMMENT));
}

void check_xref_format(std::string_view file, std::vector<ComplianceIssue>& issues) {
    for (std::size_t j = raw::find(file, "xref"); j != npos; j = raw::find(file, "xref", j + 1)) {
        if (j + 4 < file.size() && is_eol(file[j + 4]) && scan_xref_section(file, j + 4, issues)) return;
    }
}

void check_xref_syntax(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    if (part == 1 && file.size() >= 12) {
        // The stream type written with or without its space, starting no
        // later than 12 bytes before the end.
        const auto starts_early = [&](std::string_view type) {
            return raw::contains(file.substr(0, file.size() - 12 + type.size()), type);
        };
        if (starts_early("/Type /XRef") || starts_early("/Type/XRef")) {
            error(issues, XREF_SYNTAX_TAG, "Cross-reference streams (/Type /XRef) shall not be used in PDF/A-1");
        }
    }
    const std::size_t i = find_xref_keyword(file, 0);
    if (i == npos) return;
    if (!is_eol(file[i + 4])) {
        error(issues, XREF_SYNTAX_TAG, XREF_KEYWORD_EOL);
        return;
    }
    std::size_t line = i + 5;
    if (file[i + 4] == '\r' && line < file.size() && file[line] == '\n') ++line;
    if (line >= file.size()) return;
    std::string_view header = file.substr(line);
    const std::size_t eol = header.find_first_of("\r\n");
    header = eol == npos ? header.substr(0, 30) : header.substr(0, eol);
    if (header.size() < 2) return;
    if (header.find("  ") != npos) {
        error(issues, XREF_SYNTAX_TAG, "xref subsection header contains double space (must be 'firstObj SP count')");
    }
}

void check_every_xref_keyword(std::string_view file, std::vector<ComplianceIssue>& issues) {
    for (const ComplianceIssue& issue : issues) {
        if (issue.rule == XREF_SYNTAX_TAG) return;
    }
    for (std::size_t i = find_xref_keyword(file, 0); i != npos; i = find_xref_keyword(file, i + 4)) {
        if (!is_eol(file[i + 4])) {
            error(issues, XREF_SYNTAX_TAG, XREF_KEYWORD_EOL);
            return;
        }
    }
}

void check_file_header(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    check_file_header(raw::file_of(pdf), part, issues);
}

void check_xref_format(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    check_xref_format(raw::file_of(pdf), issues);
}

void check_xref_syntax(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    check_xref_syntax(raw::file_of(pdf), part, issues);
}

}  // namespace pdf_compliance::check

namespace pdf_compliance::pdfa {

void check_xref_syntax_pdfa(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues) {
    const std::string_view file = check::raw::file_of(pdf);
    check::check_xref_syntax(file, level.part(), issues);
    check::check_every_xref_keyword(file, issues);
}

}  // namespace pdf_compliance::pdfa
