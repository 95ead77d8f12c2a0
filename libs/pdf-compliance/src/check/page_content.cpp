#include "check/page_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "check/content_lexer.hpp"
#include "check/content_streams.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/object.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

std::optional<pdf_syntax::Bytes> page_content(const pdf_syntax::page::Page& page) {
    auto content = page.page_stream();
    if (!content) return std::nullopt;
    // The page took the stream form first, so an array was joined only when
    // /Contents is not a stream.
    if (!content->empty() && !page.raw().get<pdf_syntax::object::Stream>("Contents") &&
        page.raw().get<pdf_syntax::object::Array>("Contents")) {
        return content->first(content->size() - 1);
    }
    return content;
}

std::optional<std::size_t> page_content_length(const pdf_syntax::page::Page& page) {
    const auto content = page_content(page);
    if (!content) return std::nullopt;
    return content->size();
}

// The page content stream rule.

namespace {

using content_lexer::is_ws;

constexpr std::string_view NEEDS_EMC = "{} unclosed marked content sequence(s) (BMC/BDC without EMC)";

constexpr std::array<std::string_view, 8> LZW_FILTERS = {"/f /lzw", "/f/lzw",       "/filter /lzw", "/filter/lzw",
                                                         "/f[/lzw", "/filter[/lzw", "/f [/lzw",     "/filter [/lzw"};
constexpr std::array<std::string_view, 6> CRYPT_FILTERS = {"/f /cr",     "/f/cr",  "/filter /cr",
                                                           "/filter/cr", "/f[/cr", "/filter[/cr"};

// Where the patterns of one filter match in the whole text, ASCII case
// ignored: each match's start and the end of the shortest one there, by
// start. An image dictionary holds the filter when a match lies inside it;
// the text is read once however many dictionaries span it.
class FilterMatches {
public:
    template <std::size_t N>
    FilterMatches(std::string_view text, const std::array<std::string_view, N>& patterns) {
        for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
            if (at + 1 >= text.size() || (text[at + 1] != 'f' && text[at + 1] != 'F')) continue;
            std::size_t shortest = std::string_view::npos;
            for (const std::string_view pattern : patterns) {
                if (text.size() - at >= pattern.size() && pattern.size() < shortest &&
                    folivane_support::text::ascii_eq_ignore_case(text.substr(at, pattern.size()), pattern)) {
                    shortest = pattern.size();
                }
            }
            if (shortest != std::string_view::npos) matches_.push_back({at, at + shortest});
        }
    }
    // Whether a match lies inside [start, end).
    bool inside(std::size_t start, std::size_t end) const {
        auto it = std::lower_bound(matches_.begin(), matches_.end(), start,
                                   [](const Match& m, std::size_t value) { return m.start < value; });
        // Matches that start inside but run past the end lie within the
        // longest pattern's length of it.
        for (; it != matches_.end() && it->start < end; ++it) {
            if (it->end <= end) return true;
        }
        return false;
    }

private:
    struct Match {
        std::size_t start, end;
    };
    std::vector<Match> matches_;
};

// The first occurrence at or after a position that only grows, searched
// again only when the last answer lies behind it.
class ForwardFind {
public:
    ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    std::size_t at_or_after(std::size_t from) {
        if (exhausted_) return std::string_view::npos;
        if (!known_ || found_ < from) {
            found_ = text_.find(needle_, from);
            known_ = true;
            if (found_ == std::string_view::npos) exhausted_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t found_ = 0;
    bool known_ = false;
    bool exhausted_ = false;
};

}  // namespace

namespace {

// Where the marked-content counter has something to do: a byte that opens
// a string, a comment or a hexadecimal string, a ">", or the first letter
// of BDC, BMC and EMC. Everything between is stepped over eight bytes at a
// time.
constexpr std::array<bool, 256> MARKED_CANDIDATES = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'(', '%', '<', '>', 'B', 'E'}) table[c] = true;
    return table;
}();

// Bytes that end a token for the counter.
constexpr std::array<bool, 256> MARKED_TOKEN_ENDS = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' ', '%', '(', '<', '>'}) table[c] = true;
    return table;
}();

std::size_t next_marked_candidate(pdf_syntax::Bytes s, std::size_t i) {
    const std::size_t n = s.size();
    if constexpr (std::endian::native == std::endian::little) {
        using content_lexer::holds_byte;
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            const std::uint64_t found = holds_byte(word, '(') | holds_byte(word, '%') | holds_byte(word, '<') |
                                        holds_byte(word, '>') | holds_byte(word, 'B') | holds_byte(word, 'E');
            // The lowest flagged byte is always a true match.
            if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            i += 8;
        }
    }
    while (i < n && !MARKED_CANDIDATES[s[i]]) ++i;
    return i;
}

}  // namespace

std::optional<std::int32_t> marked_content_balance(pdf_syntax::Bytes s) {
    // Tokens run between white space, "%", "(", "<" and ">"; strings,
    // comments and hexadecimal strings are stepped over. Only a token of
    // three bytes can count, so the walk goes from one candidate byte to the
    // next and asks whether a token starts there: after a byte that ends
    // tokens, or where a string ended.
    const std::size_t n = s.size();
    std::int32_t open = 0;
    std::size_t i = 0;
    std::size_t resume = 0;
    while ((i = next_marked_candidate(s, i)) < n) {
        const std::uint8_t c = s[i];
        if (c == '(') {
            i = content_lexer::skip_literal_string(s, i);
            resume = i;
        } else if (c == '%') {
            i = content_lexer::line_end(s, i);
        } else if (c == '<') {
            // "<<" skips only its first "<"; the second then skips like a
            // hexadecimal string through the first ">".
            i = (i + 1 < n && s[i + 1] == '<') ? i + 1 : content_lexer::past_gt(s, i + 1);
        } else if (c == '>') {
            while (i < n && s[i] == '>') ++i;
        } else {
            const bool starts = i == resume || MARKED_TOKEN_ENDS[s[i - 1]];
            if (starts && n - i >= 3 && (n - i == 3 || MARKED_TOKEN_ENDS[s[i + 3]])) {
                const std::string_view token(reinterpret_cast<const char*>(s.data()) + i, 3);
                if (token == "BDC" || token == "BMC") {
                    ++open;
                } else if (token == "EMC") {
                    if (--open < 0) return std::nullopt;
                }
            }
            ++i;
        }
    }
    return open;
}

std::vector<InlineImageFilters> inline_image_filters(pdf_syntax::Bytes content, std::size_t limit) {
    std::vector<InlineImageFilters> out;
    const std::string_view text = pdf_syntax::as_text(content);
    const std::size_t n = text.size();
    // The first of the four that occurs anywhere after the "BI" is taken,
    // even when another lies closer.
    std::array<ForwardFind, 4> id_marks = {ForwardFind(text, " ID"), ForwardFind(text, "\nID"),
                                           ForwardFind(text, "\rID"), ForwardFind(text, "\tID")};
    // Made at the first image: most content has none.
    std::optional<FilterMatches> lzw, crypt;
    std::size_t from = 0;
    std::size_t images = 0;
    while (true) {
        const std::size_t bi = text.find("BI", from);
        if (bi == std::string_view::npos) break;
        const bool starts = bi == 0 || is_ws(static_cast<std::uint8_t>(text[bi - 1]));
        const bool ends = bi + 2 == n || is_ws(static_cast<std::uint8_t>(text[bi + 2])) || text[bi + 2] == '/';
        if (!starts || !ends) {
            from = bi + 2;
            continue;
        }
        if (++images > limit) break;
        std::size_t mark = std::string_view::npos;
        for (ForwardFind& find : id_marks) {
            mark = find.at_or_after(bi);
            if (mark != std::string_view::npos) break;
        }
        if (mark == std::string_view::npos) {
            from = bi + 2;
            continue;
        }
        if (!lzw) {
            lzw.emplace(text, LZW_FILTERS);
            crypt.emplace(text, CRYPT_FILTERS);
        }
        out.push_back(InlineImageFilters{lzw->inside(bi, mark), crypt->inside(bi, mark)});
        // The image data itself is searched again.
        from = mark;
    }
    return out;
}

void check_page_content_streams_cached(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    const OperatorSet& operators = content_operators();
    const std::string_view operator_tag = part == 1 ? "6.2.10" : "6.2.2";
    // Inline image dictionaries are 6.1.10 in parts 1 to 3 and 6.1.9 in
    // part 4 (where 6.1.10 is another clause).
    const std::string_view filter_tag = part == 4 ? "6.1.9" : "6.1.10";
    // Only PDF/A-4 sets a rule on the characters of /ActualText.
    const bool private_use_rule = part == 4;
    std::string location;
    // An inline image is as much the page's in a form or an appearance it
    // draws as in its own content; `in` says where it stands.
    const auto inline_filters = [&](pdf_syntax::Bytes content, const std::string& in) {
        for (const InlineImageFilters& image : inline_image_filters(content)) {
            if (image.lzw)
                error_at(issues, filter_tag, fmt::format("Inline image{} uses forbidden LZWDecode filter", in),
                         location);
            if (image.crypt)
                error_at(issues, filter_tag, fmt::format("Inline image{} uses forbidden Crypt filter", in), location);
        }
    };
    const auto balance_of = [&](pdf_syntax::Bytes content) {
        const auto balance = marked_content_balance(content);
        if (!balance) {
            error_at(issues, "6.8.3.4", "EMC without matching BMC/BDC", location);
        } else if (*balance > 0) {
            error_at(issues, "6.8.3.4", fmt::format(fmt::runtime(NEEDS_EMC), *balance), location);
        }
    };
    // Every content stream the page shows is a content stream in its own
    // right: a form drawn from another form, a pattern cell, a glyph
    // procedure and each appearance state hold operators and marked
    // content as the page's content does. Each is read once per page.
    for_each_content_stream(pdf, streams, [&](const ContentStream& stream) {
        location = stream.location;
        const pdf_syntax::Bytes content = stream.content;
        switch (stream.kind) {
            case ContentStreamKind::Page:
                if (content.size() > PAGE_CONTENT_SCAN_LIMIT) return;
                if (scan_for_undefined_ops(content, operators)) {
                    error_at(issues, operator_tag, "Content stream contains undefined operator", location);
                }
                balance_of(content);
                inline_filters(content, "");
                if (private_use_rule && scan_bdc_actualtext_pua(content)) {
                    error_at(issues, "6.2.10.8", "BDC marked content /ActualText contains PUA codepoint", location);
                }
                return;
            case ContentStreamKind::Appearance:
                // Appearances of any size.
                if (scan_for_undefined_ops(content, operators)) {
                    error_at(issues, operator_tag, "Annotation appearance stream contains undefined operator",
                             location);
                }
                balance_of(content);
                inline_filters(content, " in an annotation appearance stream");
                if (private_use_rule && scan_bdc_actualtext_pua(content)) {
                    error_at(issues, "6.2.10.8",
                             "BDC marked content /ActualText in an annotation appearance stream contains PUA codepoint",
                             location);
                }
                return;
            case ContentStreamKind::Form: {
                const std::string name = text_rules::name_text(stream.name);
                if (scan_for_undefined_ops(content, operators)) {
                    error_at(issues, operator_tag, fmt::format("Form XObject {} contains undefined operator", name),
                             location);
                }
                balance_of(content);
                inline_filters(content, fmt::format(" in Form XObject {}", name));
                if (private_use_rule && scan_bdc_actualtext_pua(content)) {
                    error_at(issues, "6.2.10.8",
                             "BDC marked content /ActualText in Form XObject contains PUA codepoint", location);
                }
                return;
            }
            case ContentStreamKind::Pattern:
            case ContentStreamKind::Glyph: {
                const std::string_view what =
                    stream.kind == ContentStreamKind::Pattern ? "Tiling pattern" : "Type 3 glyph procedure";
                if (scan_for_undefined_ops(content, operators)) {
                    error_at(issues, operator_tag, fmt::format("{} contains undefined operator", what), location);
                }
                balance_of(content);
                inline_filters(content, fmt::format(" in {}", what));
                if (private_use_rule && scan_bdc_actualtext_pua(content)) {
                    error_at(issues, "6.2.10.8",
                             fmt::format("BDC marked content /ActualText in {} contains PUA codepoint", what),
                             location);
                }
                return;
            }
        }
    });
}

}  // namespace pdf_compliance::check
