#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_lexer.hpp"
#include "check/content_streams.hpp"
#include "check/page_xobjects.hpp"
#include "check/raw_bytes.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/devicen.hpp"
#include "pdf_compliance/check/page_limits.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

constexpr double COORDINATE_LIMIT = 32767.0;
constexpr std::size_t NAME_LIMIT = 127;
constexpr std::size_t STRING_LIMIT = 65535;
constexpr std::size_t ARRAY_LIMIT = 8191;
constexpr std::size_t DICT_LIMIT = 4095;
constexpr std::int32_t Q_DEPTH_LIMIT = 28;

bool ends_name(unsigned char c) {
    if (c < 0x21) return true;
    switch (c) {
        case '%':
        case '(':
        case ')':
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "stream" at `at`, then SPACE or TAB, then CR or LF: where the data
// starts (after that one CR or LF), or none.
std::optional<std::size_t> stream_data_start(std::string_view file, std::size_t at) {
    if (file.compare(at, 6, "stream") != 0 || at + 6 >= file.size()) return std::nullopt;
    std::size_t p = at + 6;
    while (p < file.size() && (file[p] == ' ' || file[p] == '\t')) ++p;
    if (p < file.size() && (file[p] == '\r' || file[p] == '\n')) return p + 1;
    return std::nullopt;
}

// Elements of an array read one after the other, a reference one element,
// until the end or one that cannot be read.
std::size_t element_count(const Array& array) {
    std::size_t count = 0;
    auto it = array.raw_iter();
    while (it.next()) ++count;
    return count;
}

bool integer_out_of_range(std::string_view token) {
    // Most tokens are short integers: up to nine digits after an optional
    // sign are in range without parsing.
    const std::string_view digits = !token.empty() && (token[0] == '+' || token[0] == '-') ? token.substr(1) : token;
    if (!digits.empty() && digits.size() <= 9 &&
        std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    if (token.find_first_of(".eE") != std::string_view::npos) return false;
    const auto value = text_rules::parse_pdf_real(token);
    if (!value) return false;
    return std::isnan(*value) || *value < -2147483648.0 || *value > 2147483647.0;
}

void page_steps(const pdf_syntax::page::Page& page, const std::string& location, std::string_view tag,
                std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    // Reals in content are held to the part's range; the page box keeps
    // 32767 at every part.
    const double real_limit = part == 1 ? REAL_LIMIT_PART1 : REAL_LIMIT_LATER_PARTS;
    const std::string_view real_text = part == 1 ? "32767" : "3.403e38";
    const auto& box = page.media_box();
    for (const double v : {box.x0, box.y0, box.x1, box.y1}) {
        if (std::fabs(v) > COORDINATE_LIMIT) {
            error_at(issues, tag, fmt::format("Absolute real value {:.1f} exceeds maximum 32767.0", std::fabs(v)),
                     location);
            break;
        }
    }
    const double width = std::fabs(box.x1 - box.x0);
    const double height = std::fabs(box.y1 - box.y0);
    if (width > COORDINATE_LIMIT || height > COORDINATE_LIMIT) {
        error_at(issues, tag, fmt::format("Page dimensions {:.0f}x{:.0f} exceed maximum 32767.0", width, height),
                 location);
    }
    if (const auto content = page.page_stream()) {
        if (scan_content_stream_reals(*content, real_limit)) {
            error_at(issues, tag,
                     fmt::format("Content stream contains real value exceeding {} or subnormal float", real_text),
                     location);
        }
        for (const std::string_view token : content_stream_numeric_tokens(*content)) {
            if (!folivane_support::text::is_valid_utf8(token)) continue;
            if (integer_out_of_range(token)) {
                error_at(issues, tag, "Content stream contains integer outside ±2147483647 (32-bit signed range)",
                         location);
                break;
            }
        }
    }
    for_each_own_form(page, [&](const Name& key, const Stream&, pdf_syntax::Bytes data) {
        if (scan_content_stream_reals(data, real_limit)) {
            error_at(issues, tag,
                     fmt::format("Form XObject {} contains real value exceeding {} or subnormal float", text_of(key),
                                 real_text),
                     location);
        }
    });
}

// The highest q depth of the content, read as a reader reads it: a q or Q
// ends at a delimiter ("Q[]0 d" restores), and strings, comments and inline
// image data hold no operator. Split at white space alone, a writer's
// "Q[]0 d" would leave hundreds of saves open that are closed.
std::int32_t q_depth(pdf_syntax::Bytes content) {
    std::int32_t depth = 0, highest = 0;
    content_lexer::lex_content(content, [&](std::size_t start, std::size_t end) {
        if (end - start != 1) return;
        if (content[start] == 'q') {
            highest = std::max(highest, ++depth);
        } else if (content[start] == 'Q') {
            --depth;
        }
    });
    return highest;
}

}  // namespace

std::optional<std::size_t> first_long_name_token(std::string_view file) {
    const std::size_t n = file.size();
    std::size_t pos = 0;
    int depth = 0;
    while (pos < n) {
        const char c = file[pos];
        if (c == 's') {
            if (const auto data = stream_data_start(file, pos)) {
                // Stream data is skipped up to an "endstream" with a byte
                // after it.
                const std::size_t end = raw::find(file, "endstream", *data);
                if (end == raw::npos || end + 9 >= n) return std::nullopt;
                pos = end + 9;
                continue;
            }
        }
        if (depth > 0) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == '\\') {
                ++pos;
            }
            ++pos;
            continue;
        }
        if (c == '(') {
            depth = 1;
            ++pos;
            continue;
        }
        if (c != '/') {
            ++pos;
            continue;
        }
        // A name token: its length once each well-formed #xx is one byte.
        std::size_t p = pos + 1;
        std::size_t length = 0;
        while (p < n && !ends_name(static_cast<unsigned char>(file[p]))) {
            if (file[p] == '#' && p + 2 < n && is_hex(static_cast<unsigned char>(file[p + 1])) &&
                is_hex(static_cast<unsigned char>(file[p + 2]))) {
                p += 3;
            } else {
                ++p;
            }
            ++length;
        }
        if (length > NAME_LIMIT) return length;
        pos = p;
    }
    return std::nullopt;
}

void check_page_dimensions_with_cache(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                                      std::vector<ComplianceIssue>& issues, DecodedStreamCache* streams) {
    const std::string_view tag = part == 1 ? "6.1.12" : "6.1.13";
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        page_steps(page, fmt::format("page {}", number), tag, part, issues);
    }
    if (const auto length = first_long_name_token(raw::file_of(pdf))) {
        error(issues, tag, fmt::format("PDF name token exceeds 127 bytes ({} bytes)", *length));
    }
    for (const Object& object : cache) {
        if (const auto* string = object.as_string(); string && string->view().size() > STRING_LIMIT) {
            error(issues, tag, fmt::format("String object exceeds 65535 bytes ({})", string->view().size()));
            break;
        }
    }
    const auto array_too_long = [&](const Array& array) {
        const std::size_t count = element_count(array);
        if (count <= ARRAY_LIMIT) return false;
        error(issues, tag, fmt::format("Array object exceeds 8191 elements ({})", count));
        return true;
    };
    [&] {
        for (const Object& object : cache) {
            if (const auto* array = object.as_array()) {
                if (array_too_long(*array)) return;
            } else if (const auto* dict = object.as_dict()) {
                for (const Name& key : keys_of(*dict)) {
                    const auto raw = dict->get_raw<Array>(key);
                    if (raw && raw->as_direct() && array_too_long(*raw->as_direct())) return;
                }
            }
        }
    }();
    if (const auto root = pdf.xref().root_ref()) {
        const auto catalog = pdf.xref().get<Dict>(*root);
        const auto pages_ref = catalog ? catalog->get_ref("Pages") : std::nullopt;
        const auto pages = pages_ref ? pdf.xref().get<Dict>(pages_ref->id()) : std::nullopt;
        const auto kids = pages ? pages->get<Array>("Kids") : std::nullopt;
        if (kids) {
            if (const std::size_t count = element_count(*kids); count > ARRAY_LIMIT) {
                error(issues, tag, fmt::format("Pages /Kids array exceeds 8191 elements ({})", count));
            }
        }
    }
    for (const Object& object : cache) {
        if (const auto* dict = object.as_dict(); dict && dict->len() > DICT_LIMIT) {
            error(issues, tag, fmt::format("Dictionary object exceeds 4095 entries ({})", dict->len()));
            break;
        }
    }
    // Each content stream the page shows nests on its own: the page's
    // content (its streams joined), and each form, pattern cell, glyph
    // procedure and appearance state, as the nesting fix-up cuts them.
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (const std::int32_t depth = q_depth(stream.content); depth > Q_DEPTH_LIMIT) {
            error_at(issues, tag, fmt::format("Graphics state nesting depth {} exceeds maximum 28", depth),
                     stream.location);
        }
    });
    check_devicen_components(pdf, part == 1 ? 8 : 32, tag, issues);
}

}  // namespace pdf_compliance::check
