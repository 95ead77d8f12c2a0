#include "pdf_xfa/js_runtime/regex_guard.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

namespace pdf_xfa::js_runtime::regex_guard {
namespace {

// The multi-byte members of Unicode's White_Space set, in UTF-8.
constexpr std::array<std::string_view, 17> GUARD_WIDE_SPACES = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF"};
constexpr std::array<std::string_view, 2> GUARD_WIDE_SPACES_MORE = {"\xE2\x81\x9F", "\xE3\x80\x80"};

bool guard_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character that ends (or starts) `s`, 0 when none.
std::size_t guard_space_at_end(std::string_view s) {
    if (s.empty()) return 0;
    if (guard_ascii_space(s.back())) return 1;
    // Every wide space ends in a continuation byte.
    if ((static_cast<unsigned char>(s.back()) & 0xC0) != 0x80) return 0;
    for (const auto w : GUARD_WIDE_SPACES)
        if (s.ends_with(w)) return w.size();
    for (const auto w : GUARD_WIDE_SPACES_MORE)
        if (s.ends_with(w)) return w.size();
    return 0;
}
std::size_t guard_space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    if (guard_ascii_space(s.front())) return 1;
    // Every wide space starts with one of these lead bytes.
    const auto lead = static_cast<unsigned char>(s.front());
    if (lead != 0xC2 && lead != 0xE1 && lead != 0xE2 && lead != 0xE3) return 0;
    for (const auto w : GUARD_WIDE_SPACES)
        if (s.starts_with(w)) return w.size();
    for (const auto w : GUARD_WIDE_SPACES_MORE)
        if (s.starts_with(w)) return w.size();
    return 0;
}

std::string_view guard_trim_end(std::string_view s) {
    while (const std::size_t n = guard_space_at_end(s)) s.remove_suffix(n);
    return s;
}
std::string_view guard_trim(std::string_view s) {
    while (const std::size_t n = guard_space_at_start(s)) s.remove_prefix(n);
    return guard_trim_end(s);
}
bool guard_all_space(std::string_view s) { return guard_trim(s).empty(); }

bool guard_digit(char c) { return c >= '0' && c <= '9'; }
bool guard_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool guard_word_byte(char c) { return guard_letter(c) || guard_digit(c) || c == '$' || c == '_'; }

// "*", "+" or "{n,}" right at `at`.
bool guard_unbounded_quantifier(std::string_view p, std::size_t at) {
    if (at >= p.size()) return false;
    if (p[at] == '*' || p[at] == '+') return true;
    if (p[at] != '{') return false;
    std::size_t i = at + 1;
    const std::size_t digits = i;
    while (i < p.size() && guard_digit(p[i])) ++i;
    if (i == digits) return false;
    return i + 1 < p.size() && p[i] == ',' && p[i + 1] == '}';
}

// What the rules ask of a pattern's groups, worked out once per pattern so
// that nested groups do not walk their insides again at every level.
struct GuardPatternIndex {
    std::string_view p;
    std::vector<std::uint16_t> pipes;      // "|" bytes before each position
    std::vector<std::int32_t> last_brace;  // the last "{" before each position, or -1
    std::vector<std::int32_t> jumps;       // memo of split_jump, -2 until known
    std::vector<std::string_view> alternatives_buffer;

    explicit GuardPatternIndex(std::string_view pattern)
        : p(pattern), pipes(pattern.size() + 1, 0), last_brace(pattern.size() + 1, -1), jumps(pattern.size(), -2) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            pipes[i + 1] = static_cast<std::uint16_t>(pipes[i] + (p[i] == '|' ? 1 : 0));
            last_brace[i + 1] = p[i] == '{' ? static_cast<std::int32_t>(i) : last_brace[i];
        }
    }

    // For a "(" at `open` seen by the split walk outside a class: where that
    // walk comes back to its own level (the matching ")"), or the pattern's
    // end. Escapes are not special to the split walk.
    std::size_t split_jump(std::size_t open) {
        if (jumps[open] != -2) return static_cast<std::size_t>(jumps[open]);
        std::size_t i = open + 1;
        bool in_class = false;
        std::size_t found = p.size();
        while (i < p.size()) {
            const char c = p[i];
            if (in_class) {
                if (c == ']') in_class = false;
                ++i;
            } else if (c == '[') {
                in_class = true;
                ++i;
            } else if (c == '(') {
                const std::size_t close = split_jump(i);
                if (close >= p.size()) break;
                i = close + 1;
            } else if (c == ')') {
                found = i;
                break;
            } else {
                ++i;
            }
        }
        jumps[open] = static_cast<std::int32_t>(found);
        return found;
    }

    // Rule 2 for the body [s, e): it ends with an unbounded quantifier of its own.
    bool ends_unbounded(std::size_t s, std::size_t e) const {
        const std::string_view t = guard_trim_end(p.substr(s, e - s));
        if (t.empty()) return false;
        if (t.back() == '*' || t.back() == '+') return true;
        if (t.back() != '}') return false;
        const std::size_t close = s + t.size() - 1;
        const std::int32_t open = last_brace[close];
        if (open < 0 || static_cast<std::size_t>(open) < s) return false;
        const std::string_view inside = p.substr(static_cast<std::size_t>(open) + 1, close - open - 1);
        const std::size_t comma = inside.find(',');
        return comma != std::string_view::npos && guard_all_space(inside.substr(comma + 1));
    }

    bool has_pipe(std::size_t s, std::size_t e) const { return pipes[e] != pipes[s]; }

    // The body's alternatives at its own top level.
    // (Kept in one buffer, reused by every group of the pattern.)
    const std::vector<std::string_view>& alternatives(std::size_t s, std::size_t e) {
        std::vector<std::string_view>& out = alternatives_buffer;
        out.clear();
        std::size_t start = s, i = s;
        bool in_class = false;
        while (i < e) {
            const char c = p[i];
            if (in_class) {
                if (c == ']') in_class = false;
                ++i;
            } else if (c == '[') {
                in_class = true;
                ++i;
            } else if (c == '(') {
                const std::size_t close = split_jump(i);
                i = close >= e ? e : close + 1;
            } else if (c == '|' && (i == s || p[i - 1] != '\\')) {
                out.push_back(p.substr(start, i - start));
                start = i + 1;
                ++i;
            } else {
                ++i;
            }
        }
        out.push_back(p.substr(start, e - start));
        return out;
    }
};

std::string guard_nested_reason(std::string_view body) {
    return fmt::format("nested quantifier on group `({})` \xE2\x80\x94 W2-E REDOS-01 shape", body);
}

}  // namespace

bool alternation_has_overlap(std::span<const std::string_view> alternatives) {
    std::array<bool, 256> seen{};
    for (const std::string_view raw : alternatives) {
        const std::string_view alt = guard_trim(raw);
        if (alt.empty() || alt.size() > 8) continue;
        if (alt.find_first_of(std::string_view("$(*+.?[\\^{")) != std::string_view::npos) continue;
        const auto first = static_cast<unsigned char>(alt.front());
        if (seen[first]) return true;
        seen[first] = true;
    }
    return false;
}

std::optional<std::string> pattern_is_dangerous(std::string_view p) {
    if (p.size() > MAX_PATTERN_BYTES)
        return fmt::format("regex pattern exceeds 4 KiB safety bound ({} bytes)", p.size());
    std::vector<std::size_t> open;
    std::optional<GuardPatternIndex> index;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '[') {
            ++i;
            while (i < p.size() && p[i] != ']') i += p[i] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '(') {
            open.push_back(i);
            ++i;
            if (i < p.size() && p[i] == '?') {
                while (i < p.size() && std::string_view("!:=>").find(p[i]) == std::string_view::npos) ++i;
                ++i;
            }
        } else if (c == ')') {
            if (open.empty()) return std::nullopt;
            const std::size_t start = open.back();
            open.pop_back();
            const std::string_view body = p.substr(start + 1, i - start - 1);
            if (guard_unbounded_quantifier(p, i + 1)) {
                if (!index) index.emplace(p);
                if (index->ends_unbounded(start + 1, i)) return guard_nested_reason(body);
                if (index->has_pipe(start + 1, i)) {
                    const auto& alternatives = index->alternatives(start + 1, i);
                    if (alternatives.size() >= 2 && alternation_has_overlap(alternatives))
                        return fmt::format("overlapping alternation inside quantified group `({})`", body);
                }
            }
            ++i;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

namespace {

bool scan_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The index of the quote that closes the literal opened at `open`, or npos.
std::size_t scan_closing_quote(std::string_view s, std::size_t open) {
    const char quote = s[open];
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == quote)
            return i;
    }
    return std::string_view::npos;
}

// Where a regular-expression literal whose text starts at each position
// would close: the "/" that ends it outside a character class, or -1 when
// a line feed or the end of the script comes first. Worked out once for the
// whole script, from its end backwards, so that a script of many slashes
// that never close (a long line without line feeds) costs one pass, not one
// pass per slash.
struct ScanLiteralClosers {
    std::vector<std::int32_t> outside, inside;  // the search begins outside / inside a class

    explicit ScanLiteralClosers(std::string_view s) : outside(s.size() + 2, -1), inside(s.size() + 2, -1) {
        for (std::size_t p = s.size(); p-- > 0;) {
            const char b = s[p];
            if (b == '\n') continue;  // -1 in both
            if (b == '\\') {
                // A backslash skips the byte after it, whatever that byte is.
                outside[p] = outside[p + 2];
                inside[p] = inside[p + 2];
                continue;
            }
            inside[p] = b == ']' ? outside[p + 1] : inside[p + 1];
            outside[p] = b == '[' ? inside[p + 1] : b == '/' ? static_cast<std::int32_t>(p) : outside[p + 1];
        }
    }
    std::int32_t from(std::size_t p) const { return outside[p]; }
};

}  // namespace

std::optional<std::string> scan_script_for_redos(std::string_view s) {
    std::optional<ScanLiteralClosers> closers;
    char prev = ';';
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (scan_space(c)) {
            ++i;
        } else if (c == '"' || c == '\'' || c == '`') {
            const std::size_t close = scan_closing_quote(s, i);
            i = close == std::string_view::npos ? n : close + 1;
            prev = c == '`' ? '`' : '"';
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            const std::size_t close = s.find('\n', i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 1;
        } else if (c == '/') {
            if (prev == ')' || prev == ']' || prev == '}' || guard_word_byte(prev)) {
                prev = '/';
                ++i;
                continue;
            }
            if (!closers) closers.emplace(s);
            const std::int32_t close = closers->from(i + 1);
            if (close < 0) {
                prev = '/';
                ++i;
                continue;
            }
            const auto j = static_cast<std::size_t>(close);
            if (auto reason = pattern_is_dangerous(s.substr(i + 1, j - i - 1))) return reason;
            i = j + 1;
            while (i < n && guard_letter(s[i])) ++i;
            prev = ')';
        } else if (c == 'R' && s.substr(i, 6) == "RegExp" && (i == 0 || !guard_word_byte(s[i - 1])) && i + 6 < n &&
                   !guard_word_byte(s[i + 6])) {
            std::size_t j = i + 6;
            while (j < n && scan_space(s[j])) ++j;
            if (j < n && s[j] == '(' && j + 1 < n) {
                ++j;
                while (j < n && scan_space(s[j])) ++j;
                if (j < n && (s[j] == '"' || s[j] == '\'')) {
                    const std::size_t close = scan_closing_quote(s, j);
                    if (close != std::string_view::npos)
                        if (auto reason = pattern_is_dangerous(s.substr(j + 1, close - j - 1)))
                            return "new RegExp: " + *reason;
                }
            }
            prev = 'p';
            ++i;
        } else {
            prev = c;
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace pdf_xfa::js_runtime::regex_guard
