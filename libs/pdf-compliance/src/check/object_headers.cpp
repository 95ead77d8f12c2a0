// Object headers and "endobj" keywords of the objects the table names.
#include <fmt/format.h>

#include "check/raw_bytes.hpp"
#include "check/raw_scans.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using raw::npos;

// White space of object headers: TAB, LF, FF, CR, space.
constexpr bool is_header_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Calls `visit` with each occurrence of `keyword` in the spans, stream data
// left out, in file order; a visitor returning true ends the walk.
template <class Visit>
bool each_keyword(std::string_view file, std::span<const ObjectSpan> spans, std::string_view keyword, Visit&& visit) {
    const auto walk = [&](std::size_t from, std::size_t to) {
        const std::string_view area = file.substr(0, to);
        for (std::size_t at = raw::find(area, keyword, from); at != npos;
             at = raw::find(area, keyword, at + keyword.size())) {
            if (visit(at)) return true;
        }
        return false;
    };
    for (const ObjectSpan& span : spans) {
        if (span.has_stream() ? walk(span.begin, span.data_begin) || walk(span.data_end, span.end)
                              : walk(span.begin, span.end)) {
            return true;
        }
    }
    return false;
}

// Phase 1 at one "obj" keyword: the message of its first fault, or none.
std::string header_fault(std::string_view file, std::size_t o) {
    if (o == 0 || (o >= 3 && file.substr(o - 3, 3) == "end") || !is_header_ws(file[o - 1])) return {};
    // The look-back stays within the 30 bytes before the keyword and never
    // steps onto the first of them.
    const std::size_t first = o > 30 ? o - 30 : 0;
    std::size_t p = o;
    const auto run = [&](auto&& of_class) {
        std::size_t count = 0;
        while (p - 1 > first && of_class(file[p - 1])) {
            --p;
            ++count;
        }
        return count;
    };
    const auto is_digit = [](char c) { return raw::is_digit(c); };
    const std::size_t before_obj = run(is_header_ws);
    if (before_obj != 1)
        return fmt::format("Extra spacing before 'obj' keyword ({} whitespace chars, expected 1)", before_obj);
    if (run(is_digit) == 0) return {};
    const std::size_t before_generation = run(is_header_ws);
    if (before_generation > 1) {
        return fmt::format(
            "Extra spacing between object number and generation number ({} whitespace chars, expected 1)",
            before_generation);
    }
    if (run(is_digit) == 0) return {};
    // The byte before the object number: the window's first byte when the
    // walk stopped at its second.
    const char before = file[p - 1];
    if (before != '\n' && before != '\r') return "Object number not preceded by EOL marker";
    if (o + 3 < file.size()) {
        const char after = file[o + 3];
        if (after != '\t' && after != '\n' && after != '\r' && after != ' ') {
            return "Keyword 'obj' not followed by proper whitespace/EOL";
        }
    }
    return {};
}

}  // namespace

void check_object_syntax_spacing(std::string_view file, std::span<const ObjectSpan> spans, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = part == 2 || part == 3 ? "6.1.9" : "6.1.8";
    const std::size_t n = file.size();
    bool recorded = false;
    each_keyword(file, spans, "obj", [&](std::size_t o) {
        if (o + 8 >= n) return true;
        std::string fault = header_fault(file, o);
        if (fault.empty()) return false;
        error(issues, tag, std::move(fault));
        recorded = true;
        return true;
    });
    if (recorded || n < 7) return;
    each_keyword(file, spans, "endobj", [&](std::size_t e) {
        if (e + 12 >= n) return true;
        if (e > 0 && !raw::is_eol(file[e - 1])) {
            error(issues, tag, "Keyword 'endobj' not preceded by EOL marker");
            return true;
        }
        if (e + 6 < n && !raw::is_eol(file[e + 6])) {
            error(issues, tag, "Keyword 'endobj' not followed by EOL marker");
            return true;
        }
        return false;
    });
}

void check_object_syntax_spacing(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    const auto spans = object_spans(pdf);
    check_object_syntax_spacing(raw::file_of(pdf), spans, part, issues);
}

}  // namespace pdf_compliance::check
