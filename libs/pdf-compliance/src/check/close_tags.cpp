// The close-tag test of the identification reader. Searching the whole
// packet again for each closing tag made it quadratic: a packet of
// megabytes (thumbnails) with many elements took minutes. Instead one pass
// over the text gathers the distinct closing names and where every "<"
// stands; the opening tags are then looked up among the closing names from
// those positions, without searching the text between them again, and only
// names whose answer depends on a longer tag that begins with them take
// one more walk over the positions. The answers are the same.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();
constexpr int NOT_SEEN = -2;

// What ends the run of bytes after a "<" that the index keys on: the bytes
// that may follow a name in the test ("<name>", "<name" and white space),
// and "<", which starts the next tag.
constexpr bool ends_token(char c) { return c == '>' || c == '<' || text_rules::is_narrow_ws(c); }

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

// The tokens at the given "<" positions, in order, of those before `stop`:
// the run after each "<" up to the first byte that ends a token, with what
// follows it; runs after "</" only when `with_slash`.
template <class Visit>
void for_each_token(std::string_view text, const std::vector<std::size_t>& lts, std::size_t stop, bool with_slash,
                    Visit&& visit) {
    const std::size_t n = text.size();
    for (const std::size_t p : lts) {
        if (p >= stop) return;
        if (with_slash || p + 1 >= n || text[p + 1] != '/') {
            std::size_t e = p + 1;
            while (e < n && !ends_token(text[e])) ++e;
            if (e > p + 1) visit(text.substr(p + 1, e - p - 1), p, e < n ? static_cast<unsigned char>(text[e]) : -1);
        }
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

}  // namespace

bool xmp_has_mismatched_close_tags(std::string_view text) {
    // One pass: every "<" is remembered for the opening tags; the closing
    // walk takes every "</" outside an earlier closing tag, up to the first
    // "</" that no ">" follows. Each distinct name gets one entry.
    absl::flat_hash_map<std::string_view, std::uint32_t> slots;
    std::vector<NameInfo> names;
    std::vector<std::size_t> lts;
    bool slash_names = false;
    {
        const char* const base = text.data();
        const std::size_t n = text.size();
        std::string_view last_name;
        bool closing_walk = true;
        std::size_t resume = 0;
        // Real packets hold about one tag in a hundred bytes; the vector
        // grows past that when it must.
        lts.reserve(n / 64 + 16);
        std::size_t p = 0;
        while (p < n) {
            const void* hit = std::memchr(base + p, '<', n - p);
            if (!hit) break;
            p = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            lts.push_back(p);
            if (!closing_walk || p < resume || p + 1 >= n || text[p + 1] != '/') {
                ++p;
                continue;
            }
            const void* gt_hit = std::memchr(base + p + 2, '>', n - p - 2);
            if (!gt_hit) {
                closing_walk = false;
                ++p;
                continue;
            }
            const std::size_t gt = static_cast<std::size_t>(static_cast<const char*>(gt_hit) - base);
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
            if (name.empty() || name[0] == '?' || name[0] == '!' || name == last_name) continue;
            last_name = name;
            if (slots.try_emplace(name, static_cast<std::uint32_t>(names.size())).second) {
                names.push_back(NameInfo{name});
                slash_names = slash_names || name[0] == '/';
            }
        }
    }
    if (names.empty()) return false;
    // The opening tags: only tokens equal to a closing name are recorded.
    // Runs after "</" can only stand for names that begin with "/".
    {
        std::string_view last_token;
        std::uint32_t last_slot = NO_SLOT;
        for_each_token(text, lts, text.size(), slash_names, [&](std::string_view token, std::size_t at, int follower) {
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
    std::size_t stop = 0;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const NameInfo& info = names[i];
        if (!info.before_gt && info.first_follower >= 0 &&
            text_rules::is_narrow_ws(static_cast<char>(info.first_follower))) {
            pending.emplace(info.name, i);
            lengths.push_back(info.name.size());
            stop = std::max(stop, info.first);
        }
    }
    if (!pending.empty()) {
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for_each_token(text, lts, stop, slash_names, [&](std::string_view token, std::size_t at, int) {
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
