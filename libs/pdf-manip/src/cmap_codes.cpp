/*
 * Turns CMaps, given as source text or as already parsed bundled maps, into objects that translate
 * character codes to CIDs and tell which CIDs a map can produce. Text is cut into tokens, its
 * parent named by usecmap is resolved first, its blocks are read into entry lists, and those lists
 * are then flattened into one sorted index per code length. Lookups search that index and fall
 * back along the parent chain, while a map wrapping a bundled CMap hands the question to that
 * CMap. A code counts as its byte length plus its value, so <41> and <0041> are different codes
 * throughout. Parsing is all or nothing: malformed input gives an empty optional, not a partial
 * map.
 */
#include "pdf_manip/cmap_codes.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "folivane_support/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace pdf_manip::cmap_codes {

// A disjoint piece of one code length's answers: codes low..high give cid
// (at low) plus the code's offset from low when `step`, cid itself when not.
struct CodeCidMap::Segment {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Held in 64 bits so that a start CID plus an offset of up to 32 bits cannot wrap; lookup
    // narrows the sum only at the end.
    std::uint64_t cid = 0;
    bool step = false;
};

namespace {

// Clamps instead of truncating: 4294967296 becomes 4294967295, where a plain cast would give 0, a
// valid looking CID.
constexpr std::uint32_t saturate_u32(std::uint64_t value) {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The text cut into tokens at (Unicode) white space, each line's text from
// its first "%" on left out. The views borrow `text`.
std::vector<std::string_view> tokenise(std::string_view text) {
    std::vector<std::string_view> tokens;
    tokens.reserve(text.size() / 6);
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    // Ends the token in progress, if there is one. Calling it with no token open does nothing, so
    // runs of blanks and comment lines yield no empty tokens.
    const auto flush = [&](std::size_t end) {
        if (start != std::string_view::npos) tokens.push_back(text.substr(start, end - start));
        start = std::string_view::npos;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A "%" ends a token even without a blank before it: "12%x" yields "12". A comment with no
        // line feed after it runs to the end of the text.
        if (c == '%') {
            flush(i);
            const std::size_t lf = text.find('\n', i);
            if (lf == std::string_view::npos) break;
            i = lf + 1;
            continue;
        }
        if (c < 0x80) {
            if (ascii_space(c)) {
                flush(i);
            } else if (start == std::string_view::npos) {
                start = i;
            }
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        const auto decoded = folivane_support::text::next_utf8(rest);
        // The decoder shortens rest as it reads, so the length that is left tells where the next
        // character starts.
        const std::size_t next = text.size() - rest.size();
        if (decoded && folivane_support::text::is_white_space(*decoded)) {
            flush(i);
        } else if (start == std::string_view::npos) {
            start = i;
        }
        // Steps at least one byte, so the loop ends even if the decoder consumed nothing.
        i = next > i ? next : i + 1;
    }
    flush(text.size());
    return tokens;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "<" 2, 4, 6 or 8 hexadecimal digits ">".
std::optional<Code> code_token(std::string_view token) {
    // Blanks alone separate tokens, so "<00><7F>" arrives here as one token. It passes this test
    // but fails on the inner ">", which is no hexadecimal digit.
    if (token.size() < 4 || token.front() != '<' || token.back() != '>') return std::nullopt;
    const std::string_view digits = token.substr(1, token.size() - 2);
    if (digits.size() % 2 != 0 || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int v = hex_value(c);
        if (v < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    // The digit count gives the code's byte length, so leading zeros matter: "<0041>" is length 2,
    // value 0x41, and "<41>" is length 1 with the same value. Eight digits at most keep the value
    // within 32 bits.
    return Code{static_cast<std::uint8_t>(digits.size() / 2), value};
}

// Unsigned decimal digits of a value at most 65535.
std::optional<std::uint32_t> cid_token(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so the value stays small and cannot overflow however long the
        // token is. Leading zeros pass.
        if (value > 65535) return std::nullopt;
    }
    return value;
}

// A kind of block in the source text, with the tokens that open and close it; group is how many
// tokens make up one entry.
struct Block {
    std::string_view begin;
    std::string_view end;
    std::size_t group;
};
constexpr std::array<Block, 5> BLOCKS = {{
    {"begincodespacerange", "endcodespacerange", 2},
    {"begincidrange", "endcidrange", 3},
    {"begincidchar", "endcidchar", 2},
    {"beginnotdefrange", "endnotdefrange", 3},
    {"beginnotdefchar", "endnotdefchar", 2},
}};

// Claims low..high in a map of disjoint segments where nothing claimed it
// yet: lists are fed in order of precedence, so the first claim wins.
template <class Segment>
void claim(std::map<std::uint32_t, Segment>& segments, std::uint32_t low, std::uint32_t high, std::uint64_t cid,
           bool step) {
    // Adds one free piece and moves its start CID along with it when stepping. With 5..6 already
    // claimed for CID 200, claiming 0..16 from CID 100 adds 0..4 at 100 and 7..16 at 107, so each
    // code keeps the CID its own range gave it.
    const auto add = [&](std::uint32_t from, std::uint32_t to) {
        segments.emplace(from, Segment{from, to, step ? cid + (from - low) : cid, step});
    };
    std::uint32_t cur = low;
    // Since segments are disjoint, only the one starting at or before low can cover low; those
    // from here on start above it.
    auto it = segments.upper_bound(low);
    if (it != segments.begin()) {
        const auto& before = std::prev(it)->second;
        if (before.high >= low) {
            if (before.high >= high) return;
            // Cannot wrap, because before.high is below high here. The same holds for the step
            // past a segment in the loop.
            cur = before.high + 1;
        }
    }
    while (true) {
        if (it == segments.end() || it->first > high) {
            add(cur, high);
            return;
        }
        // Fills the gap before the next claimed segment, then jumps over that segment. The
        // insertion leaves the iterator valid, as map iterators survive it.
        if (it->first > cur) add(cur, it->first - 1);
        if (it->second.high >= high) return;
        cur = it->second.high + 1;
        ++it;
    }
}

void add_spans(std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans, CidSet& cids) {
    // Merging looks only at the last span kept, so spans must come in order of their start. Spans
    // that touch are joined too: 0..0, 1..5 and 4..9 become 0..9, and no CID is inserted twice
    // from here.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    // The counter is wider than the bounds, so stepping past high cannot wrap. CIDs come in
    // ascending order, which suits the hint at the end of the set.
    for (const auto& [low, high] : merged)
        for (std::uint64_t cid = low; cid <= high; ++cid) cids.insert(cids.end(), static_cast<std::uint32_t>(cid));
}

std::pair<std::uint32_t, std::uint32_t> capped_span(std::uint32_t cid, std::uint32_t low, std::uint32_t high) {
    // Needs low <= high, or the difference would wrap; callers drop reversed ranges or pass 0 and
    // 0 for a single CID. CID 65000 with codes 0..1000 would reach 66000 and is cut to
    // 65000..65535.
    const std::uint64_t last = static_cast<std::uint64_t>(cid) + (high - low);
    return {std::min<std::uint32_t>(cid, 65535), static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 65535))};
}

}  // namespace

// These are defined here because Segment, which the index holds, is a complete type only from its
// definition above.
CodeCidMap::CodeCidMap() = default;
CodeCidMap::CodeCidMap(CodeCidMap&&) noexcept = default;
CodeCidMap& CodeCidMap::operator=(CodeCidMap&&) noexcept = default;
CodeCidMap::~CodeCidMap() = default;

// Copies the whole parent chain, since each map owns its parent alone, but shares the bundled
// CMap, which is const.
CodeCidMap::CodeCidMap(const CodeCidMap& other)
    : codespace_(other.codespace_),
      cid_ranges_(other.cid_ranges_),
      cid_chars_(other.cid_chars_),
      notdefs_(other.notdefs_),
      parent_(other.parent_ ? std::make_unique<CodeCidMap>(*other.parent_) : nullptr),
      bundle_(other.bundle_),
      index_(other.index_) {}

CodeCidMap& CodeCidMap::operator=(const CodeCidMap& other) {
    // The copy is made in full before the move, so an exception while copying leaves this map as
    // it was.
    if (this != &other) *this = CodeCidMap(other);
    return *this;
}

std::optional<CodeCidMap> CodeCidMap::from_source(const CMapSource& source, const Resolver& resolver,
                                                  std::uint32_t depth) {
    // Each usecmap step adds one to the depth, so a map that names itself as parent, directly or
    // through others, ends in a refusal here and not in endless recursion. That refusal passes up
    // to the first caller.
    if (depth >= MAX_CHAIN_DEPTH) return std::nullopt;
    if (const auto* text = std::get_if<std::vector<std::uint8_t>>(&source))
        return parse_at_depth(*text, resolver, depth);
    const auto& cmap = std::get<std::shared_ptr<const pdf_font::cmap::CMap>>(source);
    if (!cmap) return std::nullopt;
    return from_bundle(cmap);
}

std::optional<CodeCidMap> CodeCidMap::parse_at_depth(std::span<const std::uint8_t> bytes, const Resolver& resolver,
                                                     std::uint32_t depth) {
    if (depth >= MAX_CHAIN_DEPTH) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Declared outside the branch because text, and every token cut from it, may point into this
    // string until the parse ends.
    std::string repaired;
    if (!folivane_support::text::is_valid_utf8(text)) {
        repaired = folivane_support::text::lossy_utf8(text);
        text = repaired;
    }
    const std::vector<std::string_view> tokens = tokenise(text);
    CodeCidMap map;

    // The parent first, so that its codespace ranges come first.
    if (!tokens.empty() && tokens.front() == "usecmap") return std::nullopt;
    bool used = false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "usecmap") continue;
        // One parent at most, and the token before must be a name such as "/Base"; the resolver
        // gets it without the slash.
        if (used || !tokens[i - 1].starts_with('/')) return std::nullopt;
        used = true;
        if (!resolver) return std::nullopt;
        const auto source = resolver(tokens[i - 1].substr(1));
        if (!source) return std::nullopt;
        auto parent = from_source(*source, resolver, depth + 1);
        if (!parent) return std::nullopt;
        // Copied before the parent is moved away on the next line. The ranges of this text are
        // appended behind it.
        map.codespace_ = parent->codespace_;
        map.parent_ = std::make_unique<CodeCidMap>(std::move(*parent));
    }

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (!token.starts_with("begin")) continue;
        // bf blocks map codes to text rather than to CIDs, so a source holding them is refused
        // whole.
        if (token == "beginbfchar" || token == "beginbfrange") return std::nullopt;
        const auto block = std::find_if(BLOCKS.begin(), BLOCKS.end(), [&](const Block& b) { return b.begin == token; });
        if (block == BLOCKS.end()) continue;
        std::size_t end = i + 1;
        while (end < tokens.size() && tokens[end] != block->end) ++end;
        if (end == tokens.size()) return std::nullopt;
        const std::size_t count = end - i - 1;
        // The entry count written before the begin token is not consulted; the number of tokens up
        // to the end token decides. An empty block passes and adds nothing.
        if (count % block->group != 0) return std::nullopt;
        for (std::size_t at = i + 1; at < end; at += block->group) {
            const auto low = code_token(tokens[at]);
            if (!low) return std::nullopt;
            // Char entries hold one code and one CID, stored as a range whose low and high are
            // equal so that the index can treat all entries alike.
            if (block->group == 2 && block->begin != "begincodespacerange") {
                const auto cid = cid_token(tokens[at + 1]);
                if (!cid) return std::nullopt;
                const CidEntry entry{low->first, low->second, low->second, *cid};
                (block->begin == "begincidchar" ? map.cid_chars_ : map.notdefs_).push_back(entry);
                continue;
            }
            const auto high = code_token(tokens[at + 1]);
            // Both ends must have the same byte length, as an entry carries a single length.
            if (!high || high->first != low->first) return std::nullopt;
            if (block->group == 2) {
                if (high->second < low->second) return std::nullopt;
                map.codespace_.push_back({low->first, low->second, high->second});
                continue;
            }
            const auto cid = cid_token(tokens[at + 2]);
            if (!cid) return std::nullopt;
            // A reversed CID or notdef range is skipped and the parse goes on, whereas a reversed
            // codespace range refuses the map. Stored entries therefore have low <= high, which
            // build_index and capped_span rely on.
            if (high->second < low->second) continue;
            const CidEntry entry{low->first, low->second, high->second, *cid};
            (block->begin == "begincidrange" ? map.cid_ranges_ : map.notdefs_).push_back(entry);
        }
        i = end;
    }
    // Inherited ranges count as well: a text without a codespace block of its own is accepted if
    // its parent has one.
    if (map.codespace_.empty()) return std::nullopt;
    map.build_index();
    return map;
}

void CodeCidMap::build_index() {
    // Four lists, for lengths 1 to 4, exist even when all are empty; lookup treats any other size
    // as a map without an index.
    index_.assign(4, {});
    for (std::uint8_t n = 1; n <= 4; ++n) {
        // Entries of this length in order of precedence: later CID ranges
        // before earlier ones, then the chars, then the notdef entries.
        std::vector<Segment> ordered;
        const auto feed = [&](const std::vector<CidEntry>& list, bool step) {
            // Walked backwards so that the entry written last is claimed first and wins over
            // earlier ones in the same list.
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (it->length == n) ordered.push_back({it->low, it->high, it->cid, step});
        };
        feed(cid_ranges_, true);
        // No step for chars, which cover one code, nor for notdef entries, where each code of the
        // range gives the same CID.
        feed(cid_chars_, false);
        feed(notdefs_, false);
        // Published CMaps rarely overlap: then the entries sorted by code
        // are the index, and precedence never has to be weighed.
        std::vector<Segment> sorted = ordered;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Segment& a, const Segment& b) { return a.low < b.low; });
        bool disjoint = true;
        // Ranges that merely touch, such as 0..4 and 5..9, count as disjoint. Two entries for the
        // same code do not, and send the list to the claiming below.
        for (std::size_t i = 1; i < sorted.size() && disjoint; ++i) disjoint = sorted[i].low > sorted[i - 1].high;
        if (disjoint) {
            index_[n - 1] = std::move(sorted);
            continue;
        }
        std::map<std::uint32_t, Segment> claimed;
        for (const Segment& s : ordered) claim(claimed, s.low, s.high, s.cid, s.step);
        index_[n - 1].reserve(claimed.size());
        // The map iterates by low code, so the list comes out sorted, as the binary search in
        // lookup needs.
        for (auto& [low, segment] : claimed) index_[n - 1].push_back(segment);
    }
}

CodeCidMap CodeCidMap::from_bundle(std::shared_ptr<const pdf_font::cmap::CMap> cmap) {
    CodeCidMap map;
    map.bundle_ = std::move(cmap);
    map.from_bundle_cmap();
    return map;
}

void CodeCidMap::from_bundle_cmap() {
    // Inherited ranges first, each once.
    std::vector<const pdf_font::cmap::CMap*> chain;
    for (const pdf_font::cmap::CMap* at = bundle_.get(); at; at = at->parent.get()) chain.push_back(at);
    // The chain runs from the map to its root ancestor, so walking it backwards puts the root's
    // ranges first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& range : (*it)->codespace_ranges) {
            const CodespaceRange own{range.length, range.low, range.high};
            if (std::find(codespace_.begin(), codespace_.end(), own) == codespace_.end()) codespace_.push_back(own);
        }
    }
}

std::optional<std::uint32_t> CodeCidMap::lookup(std::uint8_t length, std::uint32_t code) const {
    if (bundle_) return bundle_->lookup_cid_code(code, length);
    for (const CodeCidMap* map = this; map; map = map->parent_.get()) {
        // A bundled CMap answers for itself and its ancestors, so a miss there is final and the
        // walk ends.
        if (map->bundle_) return map->bundle_->lookup_cid_code(code, length);
        if (length < 1 || length > 4 || map->index_.size() != 4) continue;
        const auto& segments = map->index_[length - 1];
        // Finds the first segment starting above code; the one before it is the only one that can
        // hold it. If it ends below code, the parent is asked next.
        auto it = std::upper_bound(segments.begin(), segments.end(), code,
                                   [](std::uint32_t c, const Segment& s) { return c < s.low; });
        if (it == segments.begin()) continue;
        --it;
        if (code > it->high) continue;
        return saturate_u32(it->step ? it->cid + (code - it->low) : it->cid);
    }
    return std::nullopt;
}

void CodeCidMap::cids_of(const CodeSet& codes, CidSet& cids) const {
    // A code without a mapping counts as CID 0, so it still adds an entry to the set.
    for (const auto& [length, code] : codes) cids.insert(lookup(length, code).value_or(0));
}

void CodeCidMap::codes_or_superset(std::span<const std::uint8_t> shown, CodeSet& codes) const {
    if (shown.empty()) return;
    const auto value_at = [&](std::size_t at, std::size_t n) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < n; ++k) value = (value << 8) | shown[at + k];
        return value;
    };
    std::size_t at = 0;
    while (at < shown.size()) {
        bool matched = false;
        // Tries the shortest length first. With one-byte codes 00..80 and two-byte codes
        // 8140..9FFC, the bytes 41 81 40 split into 41 and 8140.
        for (std::size_t n = 1; n <= 4 && at + n <= shown.size(); ++n) {
            const std::uint32_t value = value_at(at, n);
            const bool inside = std::any_of(codespace_.begin(), codespace_.end(), [&](const CodespaceRange& r) {
                return r.length == n && r.low <= value && value <= r.high;
            });
            if (!inside) continue;
            codes.insert({static_cast<std::uint8_t>(n), value});
            at += n;
            matched = true;
            break;
        }
        if (!matched) break;
    }
    // The bytes split into codes without remainder, so the exact answer stands. Otherwise the true
    // boundaries are unknown, and every window of each codespace length is added at every offset:
    // with the ranges above, 41 FF gives 41, FF and 41FF.
    if (at >= shown.size()) return;
    std::set<std::uint8_t> lengths;
    for (const auto& range : codespace_) lengths.insert(range.length);
    for (std::size_t offset = 0; offset < shown.size(); ++offset)
        for (const std::uint8_t n : lengths)
            if (offset + n <= shown.size()) codes.insert({n, value_at(offset, n)});
}

void CodeCidMap::produced_cids(CidSet& cids) const {
    // CID 0 is put in from the start, to match cids_of, which reports it for unmapped codes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans{{0, 0}};
    for (const CodeCidMap* map = this; map; map = map->parent_.get()) {
        if (map->bundle_) {
            for (const pdf_font::cmap::CMap* at = map->bundle_.get(); at; at = at->parent.get()) {
                for (std::uint8_t n = 1; n <= 4; ++n) {
                    for (const auto& range : at->cid_ranges.ranges(n))
                        if (range.low <= range.high) spans.push_back(capped_span(range.cid, range.low, range.high));
                    // The whole range gives one CID, so only a single-CID span is added, whatever
                    // its width.
                    for (const auto& range : at->notdef_ranges.ranges(n)) spans.push_back(capped_span(range.cid, 0, 0));
                }
            }
            // The inner loop has already covered the bundled CMap's own ancestors, and lookup
            // stops at this point too.
            break;
        }
        for (const auto& range : map->cid_ranges_) spans.push_back(capped_span(range.cid, range.low, range.high));
        for (const auto& entry : map->cid_chars_) spans.push_back(capped_span(entry.cid, 0, 0));
        for (const auto& entry : map->notdefs_) spans.push_back(capped_span(entry.cid, 0, 0));
    }
    add_spans(spans, cids);
}

namespace {

constexpr std::array<std::string_view, 6> BUNDLED_NAMES = {"GB-EUC-H",    "GBK-EUC-H",     "GBKp-EUC-H",
                                                           "90ms-RKSJ-H", "UniGB-UTF16-H", "UniJIS-UTF16-H"};

// Returns a pointer into static storage, valid for later calls, or null for a name not in the list
// or a map that did not load.
const std::shared_ptr<const pdf_font::cmap::CMap>* bundled_cmap(std::string_view name) {
    const auto found = std::find(BUNDLED_NAMES.begin(), BUNDLED_NAMES.end(), name);
    if (found == BUNDLED_NAMES.end()) return nullptr;
    const auto slot = static_cast<std::size_t>(found - BUNDLED_NAMES.begin());
    static std::array<std::once_flag, BUNDLED_NAMES.size()> once;
    static std::array<std::shared_ptr<const pdf_font::cmap::CMap>, BUNDLED_NAMES.size()> maps;
    // Loads each map on first use, and once even when threads ask together. A load or parse that
    // returns nothing also uses up the flag, so the slot stays null and later calls get null
    // without another try.
    std::call_once(once[slot], [slot] {
        namespace cmap = pdf_font::cmap;
        const auto bytes = cmap::bcmap::embedded::load_embedded(cmap::CMapName::from_bytes(BUNDLED_NAMES[slot]));
        if (!bytes) return;
        auto parsed = cmap::parse::parse_inner(*bytes, cmap::bcmap::embedded::load_embedded, 0);
        if (parsed) maps[slot] = std::make_shared<const cmap::CMap>(std::move(*parsed));
    });
    return maps[slot] ? &maps[slot] : nullptr;
}

}  // namespace

std::optional<CMapSource> bundled(std::string_view name) {
    const auto* cmap = bundled_cmap(name);
    if (cmap == nullptr) return std::nullopt;
    // Copies the shared pointer, so the source shares the one parsed map with the static slot.
    return CMapSource(*cmap);
}

std::optional<CodeCidMap> bundled_map(std::string_view name) {
    const auto* cmap = bundled_cmap(name);
    if (cmap == nullptr) return std::nullopt;
    return CodeCidMap::from_bundle(*cmap);
}

}  // namespace pdf_manip::cmap_codes
