// The language and replacement-text rules: every language value of the
// catalog, the structure elements and the marked content of the pages is a
// well-formed language tag, and no element's replacement text holds a
// private-use character.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "check/catalog.hpp"
#include "check/content_streams.hpp"
#include "check/struct_graph.hpp"
#include "check/struct_walk.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"
#include "pdf_compliance/check/xmp_text.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::String;

// The structure walk of the language rule: the root is depth 0, at most
// 10,000 dictionaries.
constexpr std::size_t LANG_DEPTH = 100;
constexpr std::size_t LANG_DICTIONARIES = 10'000;
// Page content longer than this is not scanned for language values.
constexpr std::size_t LANG_CONTENT_LIMIT = 1'000'000;
// The replacement-text walk: the root is depth 0.
constexpr std::size_t ACTUAL_TEXT_DEPTH = 200;

bool tag_is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool tag_is_digit(char c) { return c >= '0' && c <= '9'; }
bool tag_is_alnum(char c) { return tag_is_alpha(c) || tag_is_digit(c); }
bool tag_all_of(std::string_view s, bool (*test)(char)) { return std::ranges::all_of(s, test); }

bool equal_ignoring_case_of_tag(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The grandfathered tags, irregular and regular, which the grammar of
// subtags does not describe.
constexpr std::array<std::string_view, 26> GRANDFATHERED = {
    "en-GB-oed",   "i-ami",  "i-bnn",  "i-default", "i-enochian", "i-hak",     "i-klingon",  "i-lux",     "i-mingo",
    "i-navajo",    "i-pwn",  "i-tao",  "i-tay",     "i-tsu",      "sgn-BE-FR", "sgn-BE-NL",  "sgn-CH-DE", "art-lojban",
    "cel-gaulish", "no-bok", "no-nyn", "zh-guoyu",  "zh-hakka",   "zh-min",    "zh-min-nan", "zh-xiang",
};

bool tag_is_variant(std::string_view s) {
    if (s.size() >= 5 && s.size() <= 8) return tag_all_of(s, tag_is_alnum);
    return s.size() == 4 && tag_is_digit(s[0]) && tag_all_of(s, tag_is_alnum);
}

// "x" and one or more subtags of one to eight letters and digits.
bool tag_is_private_use(std::span<const std::string_view> subtags) {
    if (subtags.size() < 2 || !equal_ignoring_case_of_tag(subtags[0], "x")) return false;
    return std::ranges::all_of(subtags.subspan(1),
                               [](std::string_view s) { return s.size() <= 8 && tag_all_of(s, tag_is_alnum); });
}

// One literal string of content from its "(" on: the bytes to the matching
// ")" as they stand, and where the search goes on.
std::pair<std::string_view, std::size_t> literal_at_of_tag(std::string_view content, std::size_t open) {
    int nesting = 1;
    std::size_t i = open + 1;
    for (; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++nesting;
        } else if (c == ')' && --nesting == 0) {
            return {content.substr(open + 1, i - open - 1), i + 1};
        }
    }
    return {content.substr(open + 1), content.size()};
}

bool tag_is_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool tag_is_hex(char c) { return tag_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint8_t tag_hex_value(char c) {
    if (tag_is_digit(c)) return static_cast<std::uint8_t>(c - '0');
    return static_cast<std::uint8_t>((c | 0x20) - 'a' + 10);
}

void check_lang_value(const std::optional<String>& value, std::string_view tag, std::string_view message,
                      Issues& issues) {
    if (!value) return;
    const auto text = decode_pdf_string(value->as_bytes());
    // An empty language value means "unknown", which PDF/A accepts.
    if (!text || text->empty() || is_valid_lang_tag(*text)) return;
    error(issues, tag, fmt::format(fmt::runtime(message), *text));
}

}  // namespace

bool is_valid_lang_tag(std::string_view tag) {
    std::vector<std::string_view> subtags;
    for (std::size_t start = 0;;) {
        const std::size_t hyphen = tag.find('-', start);
        subtags.push_back(
            tag.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start));
        if (hyphen == std::string_view::npos) break;
        start = hyphen + 1;
    }
    if (std::ranges::any_of(subtags, [](std::string_view s) { return s.empty() || !tag_all_of(s, tag_is_alnum); })) {
        return false;
    }
    if (std::ranges::any_of(GRANDFATHERED, [&](std::string_view g) { return equal_ignoring_case_of_tag(g, tag); })) {
        return true;
    }
    const std::span<const std::string_view> all(subtags);
    if (tag_is_private_use(all)) return true;
    // "i-" and subtags: a tag registered with IANA under the earlier
    // grammars that PDF/A-1 refers to (i-cherokee, say).
    if (equal_ignoring_case_of_tag(subtags[0], "i") && subtags.size() > 1 &&
        std::ranges::all_of(all.subspan(1), [](std::string_view s) { return s.size() <= 8; })) {
        return true;
    }
    // The primary language: two or three letters (the four-letter and the
    // five- to eight-letter forms are reserved or only for registration).
    if (subtags[0].size() < 2 || subtags[0].size() > 3 || !tag_all_of(subtags[0], tag_is_alpha)) return false;
    std::size_t i = 1;
    // Up to three extended language subtags. Written all in capitals a
    // three-letter subtag is a region written wrongly ("en-USA"), not one.
    for (int extlang = 0; extlang < 3 && i < subtags.size(); ++extlang, ++i) {
        const std::string_view s = subtags[i];
        const bool capitals = std::ranges::all_of(s, [](char c) { return c >= 'A' && c <= 'Z'; });
        if (s.size() != 3 || !tag_all_of(s, tag_is_alpha) || capitals) break;
    }
    if (i < subtags.size() && subtags[i].size() == 4 && tag_all_of(subtags[i], tag_is_alpha)) ++i;  // script
    if (i < subtags.size() && ((subtags[i].size() == 2 && tag_all_of(subtags[i], tag_is_alpha)) ||
                               (subtags[i].size() == 3 && tag_all_of(subtags[i], tag_is_digit)))) {
        ++i;  // region
    }
    while (i < subtags.size() && tag_is_variant(subtags[i])) ++i;
    // Extensions: a singleton other than x and one or more subtags of two to
    // eight letters and digits.
    while (i < subtags.size() && subtags[i].size() == 1 && !equal_ignoring_case_of_tag(subtags[i], "x")) {
        std::size_t j = i + 1;
        while (j < subtags.size() && subtags[j].size() >= 2 && subtags[j].size() <= 8) ++j;
        if (j == i + 1) return false;
        i = j;
    }
    if (i == subtags.size()) return true;
    return tag_is_private_use(all.subspan(i));
}

std::vector<std::string> content_lang_values(std::string_view content) {
    std::vector<std::string> values;
    constexpr std::string_view KEY = "/Lang";
    constexpr std::string_view DELIMITERS = "\t\n\f\r %()/<>[]{}";
    std::size_t from = 0;
    while (true) {
        const std::size_t at = content.find(KEY, from);
        if (at == std::string_view::npos) return values;
        std::size_t i = at + KEY.size();
        if (i >= content.size()) return values;
        if (DELIMITERS.find(content[i]) == std::string_view::npos) {
            from = at + 1;
            continue;
        }
        while (i < content.size() && tag_is_white(content[i])) ++i;
        if (i >= content.size()) return values;
        std::string bytes;
        bool found = false;
        if (content[i] == '(') {
            const auto [literal, next] = literal_at_of_tag(content, i);
            bytes.assign(literal);
            found = true;
            from = next;
        } else if (content[i] == '<' && i + 1 < content.size() && content[i + 1] == '<') {
            from = i + 1;
        } else if (content[i] == '<') {
            const std::size_t close = content.find('>', i + 1);
            if (close == std::string_view::npos) {
                from = i + 1;
            } else {
                std::string digits;
                for (const char c : content.substr(i + 1, close - i - 1)) {
                    if (!tag_is_white(c)) digits.push_back(c);
                }
                for (std::size_t d = 0; d + 1 < digits.size(); d += 2) {
                    if (tag_is_hex(digits[d]) && tag_is_hex(digits[d + 1])) {
                        bytes.push_back(
                            static_cast<char>((tag_hex_value(digits[d]) << 4) | tag_hex_value(digits[d + 1])));
                    }
                }
                found = true;
                from = close + 1;
            }
        } else {
            from = i + 1;
        }
        if (!found) continue;
        if (auto text = decode_pdf_string(pdf_syntax::as_bytes(std::string_view(bytes)))) {
            values.push_back(std::move(*text));
        }
    }
}

void check_lang_values(const pdf_syntax::pdf::Pdf& pdf, std::string_view tag, Issues& issues,
                       DecodedStreamCache* streams) {
    if (const auto catalog = catalog_of(pdf)) {
        check_lang_value(catalog->get<String>("Lang"), tag, "Catalog /Lang value '{}' is not a valid Language-Tag",
                         issues);
        if (const auto root = catalog->get<Dict>("StructTreeRoot")) {
            std::size_t visited = 0;
            check_struct_elem_lang_bounded(*root, tag, issues, 0, visited);
        }
    }
    const auto check_content = [&](pdf_syntax::Bytes content, const std::string* location) {
        if (content.size() <= 4 || content.size() > LANG_CONTENT_LIMIT) return;
        for (const std::string& value : content_lang_values(pdf_syntax::as_text(content))) {
            if (value.empty() || is_valid_lang_tag(value)) continue;
            const std::string message = fmt::format("BDC /Lang value '{}' is not a valid Language-Tag", value);
            if (location) {
                error_at(issues, tag, message, *location);
            } else {
                error(issues, tag, message);
            }
        }
    };
    // The page's content as the page list joins it, with no location.
    for (const auto& page : pdf.pages()) {
        if (const auto content = page.page_stream()) check_content(*content, nullptr);
    }
    // Marked content in what the page draws (forms, pattern cells, glyph
    // procedures) and in appearances is the page's text as much: each
    // finding names the stream.
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (stream.kind != ContentStreamKind::Page) check_content(stream.content, &stream.location);
    });
}

void check_struct_elem_lang_bounded(const Dict& element, std::string_view tag, Issues& issues, std::size_t depth,
                                    std::size_t& visited) {
    if (depth > LANG_DEPTH || visited >= LANG_DICTIONARIES) return;
    ++visited;
    check_lang_value(element.get<String>("Lang"), tag, "Structure element /Lang value '{}' is not a valid Language-Tag",
                     issues);
    if (const auto kids = element.get<Array>("K")) {
        struct_walk::for_each_dict(*kids, [&](const Dict& kid) {
            check_struct_elem_lang_bounded(kid, tag, issues, depth + 1, visited);
            return visited < LANG_DICTIONARIES;
        });
    }
}

void check_struct_elem_actualtext_pua(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto root = struct_tree_root(pdf)) {
        VisitBudget budget;
        check_struct_elem_actualtext_pua_recursive(*root, issues, 0, budget);
    }
}

void check_struct_elem_actualtext_pua_recursive(const Dict& element, Issues& issues, std::size_t depth,
                                                VisitBudget& budget) {
    const StructGraph graph = StructGraph::from_root(element);
    auto visit = [&](auto&& self, std::uint32_t index, std::size_t at) -> void {
        if (at > ACTUAL_TEXT_DEPTH || !budget.take()) return;
        const StructGraph::Node& node = graph.node(index);
        if (node.actual_text && struct_walk::first_private_use(pdf_syntax::as_bytes(*node.actual_text))) {
            error(issues, "6.2.10.8", "StructElem /ActualText contains Private Use Area (PUA) codepoint");
            return;
        }
        for (const std::uint32_t kid : graph.kids(index)) self(self, kid, at + 1);
    };
    visit(visit, 0, depth);
}

}  // namespace pdf_compliance::check
