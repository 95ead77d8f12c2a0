// The close-tag test of the identification reader. Searching the whole
// packet again for each closing tag made it quadratic: a packet of
// megabytes (thumbnails) with many elements took minutes. The opening tags
// are indexed in one pass instead and each distinct closing name is
// answered from the index, with the same answers.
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

// What ends the run of bytes after a "<" that the index keys on: the bytes
// that may follow a name in the test ("<name>", "<name" and white space),
// and "<", which starts the next tag.
constexpr bool ends_token(char c) { return c == '>' || c == '<' || text_rules::is_narrow_ws(c); }

// Per distinct text, as the run of bytes after a "<" (an opening token) and
// as a closing name, which share one entry: where the token first stands,
// what follows it there (-1 at the end of the text, NOT_SEEN when it never
// stands as a token), whether it stands somewhere directly before a ">",
// and whether it is a closing name.
constexpr int NOT_SEEN = -2;
struct TokenInfo {
    std::string_view token;
    std::size_t first = 0;
    int first_follower = NOT_SEEN;
    bool before_gt = false;
    bool closing = false;
};

class OpeningIndex {
public:
    // The entry of `text`, made when it is new.
    std::uint32_t slot(std::string_view text) {
        // Tags come in runs of the same names (an rdf:Seq of rdf:li items):
        // the last few are compared before the table is asked.
        for (const std::uint32_t r : recent_) {
            if (r != NONE32 && infos_[r].token == text) return r;
        }
        const auto [it, inserted] = index_.try_emplace(text, static_cast<std::uint32_t>(infos_.size()));
        if (inserted) infos_.push_back(TokenInfo{text});
        recent_[next_recent_] = it->second;
        next_recent_ = (next_recent_ + 1) % RECENT;
        return it->second;
    }

    void add_token(std::string_view token, std::size_t at, int follower) {
        TokenInfo& info = infos_[slot(token)];
        if (info.first_follower == NOT_SEEN) {
            info.first = at;
            info.first_follower = follower;
        }
        if (follower == '>') info.before_gt = true;
    }

    // The entry of `name` the first time it is added as a closing name.
    std::optional<std::uint32_t> add_closing(std::string_view name) {
        const std::uint32_t at = slot(name);
        if (infos_[at].closing) return std::nullopt;
        infos_[at].closing = true;
        return at;
    }

    const TokenInfo& info(std::uint32_t at) const { return infos_[at]; }

    // The first position of a token that strictly extends `name` (has it as
    // a proper prefix); NONE when there is none.
    std::size_t first_extension(std::string_view name) {
        if (!sorted_built_) build_sorted();
        auto lo = std::upper_bound(sorted_.begin(), sorted_.end(), name,
                                   [&](std::string_view n, std::uint32_t i) { return n < infos_[i].token; });
        auto hi =
            std::partition_point(lo, sorted_.end(), [&](std::uint32_t i) { return infos_[i].token.starts_with(name); });
        return range_min(static_cast<std::size_t>(lo - sorted_.begin()),
                         static_cast<std::size_t>(hi - sorted_.begin()));
    }

private:
    static constexpr std::uint32_t NONE32 = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t RECENT = 4;

    void build_sorted() {
        sorted_built_ = true;
        // Only the texts that stand as tokens somewhere.
        for (std::uint32_t i = 0; i < infos_.size(); ++i) {
            if (infos_[i].first_follower != NOT_SEEN) sorted_.push_back(i);
        }
        std::sort(sorted_.begin(), sorted_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return infos_[a].token < infos_[b].token; });
        // A segment tree over the first positions, in sorted order.
        const std::size_t n = sorted_.size();
        tree_.assign(2 * n, NONE);
        for (std::size_t i = 0; i < n; ++i) tree_[n + i] = infos_[sorted_[i]].first;
        for (std::size_t i = n; i-- > 1;) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    }

    std::size_t range_min(std::size_t lo, std::size_t hi) const {
        const std::size_t n = sorted_.size();
        std::size_t best = NONE;
        for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1) best = std::min(best, tree_[lo++]);
            if (hi & 1) best = std::min(best, tree_[--hi]);
        }
        return best;
    }

    absl::flat_hash_map<std::string_view, std::uint32_t> index_;
    std::vector<TokenInfo> infos_;
    std::uint32_t recent_[RECENT] = {NONE32, NONE32, NONE32, NONE32};
    std::size_t next_recent_ = 0;
    bool sorted_built_ = false;
    std::vector<std::uint32_t> sorted_;
    std::vector<std::size_t> tree_;
};

// The test as written, for a name that holds white space or "<" (which the
// index does not key on): "<name>" anywhere, else the first "<name" followed
// by white space.
bool matched_by_search(std::string_view text, std::string_view name) {
    if (text.find(xmp_scan::open_tag(name)) != std::string_view::npos) return true;
    std::string open = "<";
    open += name;
    const std::size_t at = text.find(open);
    if (at == std::string_view::npos) return false;
    const std::size_t after = at + open.size();
    return after < text.size() && text_rules::is_narrow_ws(text[after]);
}

bool matched_by_index(OpeningIndex& index, const TokenInfo& entry) {
    const std::string_view name = entry.token;
    const TokenInfo* exact = entry.first_follower == NOT_SEEN && !entry.before_gt ? nullptr : &entry;
    // "<name>" stands somewhere.
    if (exact && exact->before_gt) return true;
    // Otherwise the first "<name" decides: it must be the name itself (not a
    // longer name that begins with it), followed by white space.
    if (!exact || exact->first_follower < 0 || !text_rules::is_narrow_ws(static_cast<char>(exact->first_follower))) {
        return false;
    }
    return index.first_extension(name) > exact->first;
}

}  // namespace

bool xmp_has_mismatched_close_tags(std::string_view text) {
    OpeningIndex index;
    // The closing names in walk order, by their entries.
    std::vector<std::uint32_t> closing;
    // The runs after the "<" of closing tags ("/name") can only stand for
    // closing names that themselves begin with "/"; they are indexed only
    // when such a name turns up, which keeps the table to the opening tags.
    std::vector<std::size_t> slash_tokens;
    bool slash_names = false;
    std::string_view last_name;
    // The closing walk: every "</" outside an earlier closing tag, up to the
    // first "</" that no ">" follows.
    std::size_t walk_from = 0;
    bool walking = true;
    const char* const base = text.data();
    const std::size_t n = text.size();
    auto token_end = [&](std::size_t from) {
        while (from < n && !ends_token(text[from])) ++from;
        return from;
    };
    auto add_token = [&](std::size_t p) {
        const std::size_t e = token_end(p + 1);
        if (e > p + 1) {
            index.add_token(text.substr(p + 1, e - p - 1), p, e < n ? static_cast<unsigned char>(text[e]) : -1);
        }
    };
    std::size_t p = 0;
    while (p < n) {
        const void* hit = std::memchr(base + p, '<', n - p);
        if (!hit) break;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (p + 1 < n && text[p + 1] == '/') {
            slash_tokens.push_back(p);
            if (walking && p >= walk_from) {
                const void* gt_hit = std::memchr(base + p + 2, '>', n - p - 2);
                if (!gt_hit) {
                    walking = false;
                } else {
                    const std::size_t gt = static_cast<std::size_t>(static_cast<const char*>(gt_hit) - base);
                    std::string_view name = text.substr(p + 2, gt - p - 2);
                    // Only a name with white space or a non-ASCII byte at an
                    // end can lose anything to the trim.
                    if (!name.empty() && (static_cast<unsigned char>(name.front()) <= ' ' ||
                                          static_cast<unsigned char>(name.back()) <= ' ' ||
                                          static_cast<unsigned char>(name.front()) >= 0x80 ||
                                          static_cast<unsigned char>(name.back()) >= 0x80)) {
                        name = text_rules::trim_unicode_ws(name);
                    }
                    walk_from = gt + 1;
                    if (!name.empty() && name[0] != '?' && name[0] != '!' && name != last_name) {
                        if (const auto at = index.add_closing(name)) {
                            closing.push_back(*at);
                            slash_names = slash_names || name[0] == '/';
                        }
                    }
                    last_name = name;
                }
            }
        } else {
            add_token(p);
        }
        ++p;
    }
    if (slash_names) {
        for (const std::size_t at : slash_tokens) add_token(at);
    }
    for (const std::uint32_t at : closing) {
        const TokenInfo& entry = index.info(at);
        const bool keyed = std::none_of(entry.token.begin(), entry.token.end(), ends_token);
        if (!(keyed ? matched_by_index(index, entry) : matched_by_search(text, entry.token))) return true;
    }
    return false;
}

}  // namespace pdf_compliance::check
