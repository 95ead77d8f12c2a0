// The close-tag test of the identification reader. Searching the whole
// packet again for each closing tag made it quadratic: a packet of
// megabytes (thumbnails) with many elements took minutes. Instead one pass
// over the text reads every tag once. Well-nested elements are answered on
// the spot: a closing tag whose name was opened as "<name>" by one of the
// tags still open proves its match without any lookup. Only the names left
// (opened with attributes, or out of nesting) are gathered, and the tokens
// recorded in the pass are looked up among them, with a filter on length
// and first byte so that most tokens cost no lookup. The answers are the
// same as searching.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();
constexpr int NOT_SEEN = -2;
// How many open tags below the innermost a closing tag may skip and still
// be answered from the open tags: self-closing and unclosed tags ("<a/>",
// "<?xpacket") stay on the list without a closing tag of their own.
constexpr std::size_t NESTING_REACH = 4;

// What ends the run of bytes after a "<" that the index keys on: the bytes
// that may follow a name in the test ("<name>", "<name" and white space),
// and "<", which starts the next tag.
constexpr bool ends_token_slow(char c) { return c == '>' || c == '<' || text_rules::is_narrow_ws(c); }
// The same as a table: the pass asks it for every byte of every tag name.
constexpr std::array<bool, 256> TOKEN_ENDS = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = ends_token_slow(static_cast<char>(c));
    return table;
}();
constexpr bool ends_token(char c) { return TOKEN_ENDS[static_cast<unsigned char>(c)]; }

// Where the token that starts at `from` ends: the first byte at or after it
// that ends a token, or `n`. Tag names are a few bytes long, so sixteen at a
// time settle almost every one without a loop that guesses at each byte.
// The next "<" at or after `from`, or `n`. Tags stand a few dozen bytes
// apart, where a call of memchr costs more in setting up than in reading.
inline std::size_t next_lt(const char* base, std::size_t from, std::size_t n) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    while (from + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lt)));
        if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
        from += 16;
    }
#endif
    const void* hit = std::memchr(base + from, '<', n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : n;
}

inline std::size_t token_end(const char* base, std::size_t from, std::size_t n) {
#if defined(__SSE2__)
    while (from + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
        __m128i hits =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
        from += 16;
    }
#endif
    while (from < n && !ends_token(base[from])) ++from;
    return from;
}

// One closing name and what the opening tags say of it: where the name
// first stands as the run of bytes after a "<" (a token), what follows it
// there (-1 at the end of the text), whether it stands somewhere directly
// before a ">", and where a token that strictly extends it first stands.
struct NameInfo {
    std::string_view name;
    std::size_t first = NONE;
    int first_follower = NOT_SEEN;
    bool before_gt = false;
    std::size_t first_extension = NONE;
};

// The run of bytes after one "<", as the pass recorded it, so that the
// lookups after the pass need not read the text again: where the "<"
// stands, the run's length, what follows it (-1 at the end), its first
// byte and whether the "<" starts "</".
struct Token {
    std::size_t at;
    std::uint32_t length;
    std::int16_t follower;
    unsigned char first;
    bool slash;
};

// Every run after a "<" of the text, those after "</" too.
std::vector<Token> all_tokens(std::string_view text) {
    std::vector<Token> tokens;
    const std::size_t n = text.size();
    for (std::size_t p = next_lt(text.data(), 0, n); p < n; p = next_lt(text.data(), p + 1, n)) {
        const std::size_t e = token_end(text.data(), p + 1, n);
        if (e == p + 1) continue;
        tokens.push_back(Token{p, static_cast<std::uint32_t>(e - p - 1),
                               static_cast<std::int16_t>(e < n ? static_cast<unsigned char>(text[e]) : -1),
                               static_cast<unsigned char>(text[p + 1]), text[p + 1] == '/'});
    }
    return tokens;
}

// Calls `visit(token, at, follower)` for the recorded tokens before
// `stop`, runs after "</" only when `with_slash`, skipping those that
// `may_match(token)` rules out without reading the text.
template <class Filter, class Visit>
void for_each_token(std::string_view text, const std::vector<Token>& tokens, std::size_t stop, bool with_slash,
                    Filter&& may_match, Visit&& visit) {
    for (const Token& t : tokens) {
        if (t.at >= stop) return;
        if (t.length == 0 || (t.slash && !with_slash) || !may_match(t)) continue;
        visit(text.substr(t.at + 1, t.length), t.at, static_cast<int>(t.follower));
    }
}

// The test as written, for a name that holds white space or "<" (which the
// index does not key on): "<name>" anywhere, else the first "<name" followed
// by white space.
bool matched_by_search(std::string_view text, std::string_view name) {
    if (xmp_scan::find(text, xmp_scan::open_tag(name)) != std::string_view::npos) return true;
    std::string open = "<";
    open += name;
    const std::size_t at = xmp_scan::find(text, open);
    if (at == std::string_view::npos) return false;
    const std::size_t after = at + open.size();
    return after < text.size() && text_rules::is_narrow_ws(text[after]);
}

// Which lengths and first bytes the gathered names have: a token that
// differs in either cannot be one of them, nor (for `extends`) begin with
// one.
class NameFilter {
public:
    void add(std::string_view name) {
        if (name.size() < LONG)
            lengths_.set(name.size());
        else
            long_ = true;
        shortest_ = std::min(shortest_, name.size());
        firsts_.set(static_cast<unsigned char>(name.front()));
    }
    bool equal_may(const Token& t) const {
        return firsts_.test(t.first) && (t.length < LONG ? lengths_.test(t.length) : long_);
    }
    bool extends_may(const Token& t) const { return firsts_.test(t.first) && t.length > shortest_; }

private:
    static constexpr std::size_t LONG = 128;
    std::bitset<LONG> lengths_;
    std::bitset<256> firsts_;
    bool long_ = false;
    std::size_t shortest_ = NONE;
};

}  // namespace

bool xmp_has_mismatched_close_tags(std::string_view text) {
    // One pass over every "<": each records its token; the closing walk
    // takes every "</" outside an earlier closing tag, up to the first "</"
    // that no ">" follows. A closing name that one of the innermost open
    // tags opened as "<name>" is matched there; each other distinct name
    // gets one entry.
    absl::flat_hash_map<std::string_view, std::uint32_t> slots;
    std::vector<NameInfo> names;
    std::vector<Token> tokens;
    bool slash_names = false;
    {
        const char* const base = text.data();
        const std::size_t n = text.size();
        // The open tags, innermost last: the token and whether ">" follows.
        std::vector<std::pair<std::string_view, bool>> open;
        std::string_view last_name;
        bool closing_walk = true;
        std::size_t resume = 0;
        // Real packets hold about one element in a hundred bytes; the
        // vector grows past that when it must.
        tokens.reserve(n / 96 + 16);
        std::size_t p = 0;
        while (p < n) {
            p = next_lt(base, p, n);
            if (p >= n) break;
            const std::size_t e = token_end(base, p + 1, n);
            const bool slash = p + 1 < n && text[p + 1] == '/';
            const int follower = e < n ? static_cast<unsigned char>(text[e]) : -1;
            if (!slash) {
                if (e > p + 1) {
                    tokens.push_back(Token{p, static_cast<std::uint32_t>(e - p - 1),
                                           static_cast<std::int16_t>(follower), static_cast<unsigned char>(text[p + 1]),
                                           false});
                    open.emplace_back(text.substr(p + 1, e - p - 1), follower == '>');
                }
                ++p;
                continue;
            }
            if (!closing_walk || p < resume) {
                ++p;
                continue;
            }
            std::size_t gt = e;
            if (follower != '>') {
                const void* gt_hit = std::memchr(base + p + 2, '>', n - p - 2);
                if (!gt_hit) {
                    closing_walk = false;
                    ++p;
                    continue;
                }
                gt = static_cast<std::size_t>(static_cast<const char*>(gt_hit) - base);
            }
            std::string_view name = text.substr(p + 2, gt - p - 2);
            // Only a name with white space or a non-ASCII byte at an end can
            // lose anything to the trim.
            if (!name.empty() &&
                (static_cast<unsigned char>(name.front()) <= ' ' || static_cast<unsigned char>(name.back()) <= ' ' ||
                 static_cast<unsigned char>(name.front()) >= 0x80 || static_cast<unsigned char>(name.back()) >= 0x80)) {
                name = text_rules::trim_unicode_ws(name);
            }
            resume = gt + 1;
            ++p;
            if (name.empty() || name[0] == '?' || name[0] == '!') continue;
            // "<name>" among the innermost open tags answers the name (and
            // closes it, so that repeated items keep the list short).
            bool nested = false;
            for (std::size_t k = 0; k < NESTING_REACH && k < open.size(); ++k) {
                const auto& [token, before_gt] = open[open.size() - 1 - k];
                if (before_gt && token == name) {
                    open.resize(open.size() - 1 - k);
                    nested = true;
                    break;
                }
            }
            if (nested || name == last_name) continue;
            last_name = name;
            if (slots.try_emplace(name, static_cast<std::uint32_t>(names.size())).second) {
                names.push_back(NameInfo{name});
                slash_names = slash_names || name[0] == '/';
            }
        }
    }
    if (names.empty()) return false;
    // Runs after "</" count only for names that begin with "/", which the
    // pass did not record: then every run is read again.
    if (slash_names) tokens = all_tokens(text);
    NameFilter filter;
    for (const NameInfo& info : names) filter.add(info.name);
    // The opening tags: only tokens equal to a gathered name are recorded.
    // Runs after "</" can only stand for names that begin with "/".
    {
        std::string_view last_token;
        std::uint32_t last_slot = NO_SLOT;
        for_each_token(
            text, tokens, text.size(), slash_names, [&](const Token& t) { return filter.equal_may(t); },
            [&](std::string_view token, std::size_t at, int follower) {
                if (token != last_token) {
                    const auto it = slots.find(token);
                    last_slot = it == slots.end() ? NO_SLOT : it->second;
                    last_token = token;
                }
                if (last_slot == NO_SLOT) return;
                NameInfo& info = names[last_slot];
                if (info.first_follower == NOT_SEEN) {
                    info.first = at;
                    info.first_follower = follower;
                }
                if (follower == '>') info.before_gt = true;
            });
    }
    // Where "<name>" stands nowhere, the first "<name" decides, and it must
    // not be a longer name that begins with this one: the tokens before the
    // last such first "<name" are walked once more for the extensions of
    // these names, by their lengths.
    absl::flat_hash_map<std::string_view, std::uint32_t> pending;
    std::vector<std::size_t> lengths;
    NameFilter pending_filter;
    std::size_t stop = 0;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const NameInfo& info = names[i];
        if (!info.before_gt && info.first_follower >= 0 &&
            text_rules::is_narrow_ws(static_cast<char>(info.first_follower))) {
            pending.emplace(info.name, i);
            pending_filter.add(info.name);
            lengths.push_back(info.name.size());
            stop = std::max(stop, info.first);
        }
    }
    if (!pending.empty()) {
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for_each_token(
            text, tokens, stop, slash_names, [&](const Token& t) { return pending_filter.extends_may(t); },
            [&](std::string_view token, std::size_t at, int) {
                for (const std::size_t length : lengths) {
                    if (length >= token.size()) break;
                    const auto it = pending.find(token.substr(0, length));
                    if (it != pending.end()) {
                        NameInfo& info = names[it->second];
                        info.first_extension = std::min(info.first_extension, at);
                    }
                }
            });
    }
    for (const NameInfo& info : names) {
        const bool keyed = std::none_of(info.name.begin(), info.name.end(), ends_token);
        bool matched = false;
        if (!keyed) {
            matched = matched_by_search(text, info.name);
        } else if (info.before_gt) {
            matched = true;
        } else {
            matched = info.first_follower >= 0 && text_rules::is_narrow_ws(static_cast<char>(info.first_follower)) &&
                      info.first_extension > info.first;
        }
        if (!matched) return true;
    }
    return false;
}

}  // namespace pdf_compliance::check

namespace pdf_compliance::xmp_scan {

namespace {

// The answer for a search from `from`, given the last search from
// `searched_from` that found `found`: still right when the new start lies
// at or after the old one and not past what was found.
bool still_holds(std::size_t searched_from, std::size_t found, std::size_t from) {
    if (searched_from == std::string_view::npos || from < searched_from) return false;
    return found == std::string_view::npos || found >= from;
}

}  // namespace

std::size_t ForwardFinder::next(std::size_t from) {
    if (!still_holds(searched_from_, found_, from)) {
        searched_from_ = from;
        found_ = xmp_scan::find(text_, pattern_, from);
    }
    return found_;
}

std::size_t ClosingTags::next(std::string_view name, std::size_t from) {
    auto [it, fresh] = answers_.try_emplace(name);
    Answer& answer = it->second;
    if (fresh) answer.tag = close_tag(name);
    if (!still_holds(answer.searched_from, answer.found, from)) {
        answer.searched_from = from;
        answer.found = xmp_scan::find(text_, answer.tag, from);
    }
    return answer.found;
}

}  // namespace pdf_compliance::xmp_scan
