// The CMap model: names, families, range indexes and the lookups.
#include "pdf_font/cmap.hpp"

#include <algorithm>
#include <queue>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"

namespace pdf_font::cmap {

namespace {

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text of a destination: one scalar value when it is exactly one, else
// the whole destination decoded as UTF-16; none for an empty or malformed one.
std::optional<BfString> decode_destination(std::span<const std::uint16_t> units) {
    if (units.empty()) return std::nullopt;
    const std::uint16_t first = units[0];
    if (is_low_surrogate(first)) return std::nullopt;
    if (is_high_surrogate(first)) {
        if (units.size() < 2 || !is_low_surrogate(units[1])) return std::nullopt;
        if (units.size() == 2) {
            // Each surrogate gives 10 bits above 0x10000. For D83D DE00 that is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            return BfString{static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (units[1] - 0xDC00))};
        }
    } else if (units.size() == 1) {
        return BfString{static_cast<char32_t>(first)};
    }
    std::string text;
    // Three bytes per unit are always enough: a lone unit needs at most 3 bytes of UTF-8 and a
    // surrogate pair needs 4 for its two units.
    text.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (is_high_surrogate(u)) {
            if (i + 1 >= units.size() || !is_low_surrogate(units[i + 1])) return std::nullopt;
            folivane_support::text::append_utf8(
                text, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            // Steps over the low surrogate just used, which would otherwise be met on its own and
            // refuse the text.
            ++i;
        } else if (is_low_surrogate(u)) {
            return std::nullopt;
        } else {
            folivane_support::text::append_utf8(text, u);
        }
    }
    return BfString{std::move(text)};
}

}  // namespace

CidFamily CidFamily::from_registry_ordering(std::string_view registry, std::string_view ordering) {
    if (registry == "Adobe") {
        if (ordering == "Japan1") return {Kind::AdobeJapan1, {}, {}};
        if (ordering == "GB1") return {Kind::AdobeGB1, {}, {}};
        if (ordering == "CNS1") return {Kind::AdobeCNS1, {}, {}};
        if (ordering == "Korea1") return {Kind::AdobeKorea1, {}, {}};
        if (ordering == "Identity") return {Kind::AdobeIdentity, {}, {}};
    }
    // Only this kind keeps the two strings; an unlisted ordering under a known registry ends up
    // here as well.
    return {Kind::Custom, std::string(registry), std::string(ordering)};
}

// Flattens overlapping ranges into disjoint ascending segments, each naming the range that answers
// it. The lows must be in ascending order. Ranges 0 to 10 and 5 to 6 give breakpoints 0, 5, 7 and
// 11, hence the segments 0 to 4 for range 0, 5 to 6 for range 1 and 7 to 10 for range 0 again.
RangeIndex RangeIndex::build(std::span<const std::uint32_t> lows, std::span<const std::uint32_t> highs) {
    RangeIndex index;
    const std::size_t n = std::min(lows.size(), highs.size());
    // Breakpoints are 64 bits wide because a range ending at 0xFFFFFFFF puts one at 0x100000000.
    std::vector<std::uint64_t> points;
    points.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (lows[i] > highs[i]) continue;
        points.push_back(lows[i]);
        points.push_back(static_cast<std::uint64_t>(highs[i]) + 1);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    // Sweep the breakpoints; the active range with the greatest list position
    // answers each stretch between two of them. Expired ranges leave the heap
    // lazily, when they reach its top.
    std::priority_queue<std::uint32_t> active;
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const std::uint64_t p = points[k];
        while (next < n && lows[next] <= p) {
            // An inverted range is never activated but is still counted, so that `next` stays
            // equal to the list position.
            if (lows[next] <= highs[next]) active.push(static_cast<std::uint32_t>(next));
            ++next;
        }
        while (!active.empty() && highs[active.top()] < p) active.pop();
        if (active.empty()) continue;
        const std::uint32_t winner = active.top();
        const auto low = static_cast<std::uint32_t>(p);
        const auto high = static_cast<std::uint32_t>(points[k + 1] - 1);
        if (!index.segments_.empty()) {
            Segment& last = index.segments_.back();
            // Rejoins a stretch that was split only by the edge of a losing range. Ranges 0 to 4
            // and 3 to 9 break at 5, yet 3 to 4 and 5 to 9 both belong to range 1 and become one
            // segment, 3 to 9.
            if (last.range == winner && static_cast<std::uint64_t>(last.high) + 1 == p) {
                last.high = high;
                continue;
            }
        }
        index.segments_.push_back({low, high, winner});
    }
    return index;
}

std::optional<std::size_t> RangeIndex::find(std::uint32_t code) const {
    // Finds the first segment that starts after the code. The one before it is the sole candidate,
    // as segments are disjoint and ascending; the code may still lie in the gap behind it.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), code,
                               [](std::uint32_t c, const Segment& s) { return c < s.low; });
    if (it == segments_.begin()) return std::nullopt;
    --it;
    if (code > it->high) return std::nullopt;
    return it->range;
}

// Ranges with a code length outside 1 to 4 are silently dropped. A pushed range cannot be found
// until sort() has rebuilt the index.
void PartitionedRanges::push(std::uint8_t length, CidRange range) {
    if (length < 1 || length > 4) return;
    lists_[length - 1].push_back(range);
}

void PartitionedRanges::sort() {
    std::vector<std::uint32_t> lows;
    std::vector<std::uint32_t> highs;
    for (std::size_t k = 0; k < 4; ++k) {
        auto& list = lists_[k];
        // Stability matters: among ranges with the same low code the one added last stays last,
        // and the index prefers the greater position.
        std::stable_sort(list.begin(), list.end(), [](const CidRange& a, const CidRange& b) { return a.low < b.low; });
        lows.clear();
        highs.clear();
        for (const CidRange& r : list) {
            lows.push_back(r.low);
            highs.push_back(r.high);
        }
        indexes_[k] = RangeIndex::build(lows, highs);
    }
}

std::span<const CidRange> PartitionedRanges::ranges(std::uint8_t length) const {
    if (length < 1 || length > 4) return {};
    return lists_[length - 1];
}

std::span<const RangeIndex::Segment> PartitionedRanges::segments(std::uint8_t length) const {
    if (length < 1 || length > 4) return {};
    return indexes_[length - 1].segments();
}

const CidRange* PartitionedRanges::find(std::uint32_t code, std::uint8_t length) const {
    if (length < 1 || length > 4) return nullptr;
    auto pos = indexes_[length - 1].find(code);
    if (!pos) return nullptr;
    // The index holds positions in the sorted list, so they are right only while nothing has been
    // pushed since sort(). A later push may also invalidate the returned pointer.
    return &lists_[length - 1][*pos];
}

bool PartitionedRanges::empty() const {
    return std::all_of(lists_.begin(), lists_.end(), [](const auto& l) { return l.empty(); });
}

void BfEntries::sort(bool by_length) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const BfRange& a, const BfRange& b) { return a.low < b.low; });
    std::vector<std::uint32_t> lows;
    std::vector<std::uint32_t> highs;
    lows.reserve(entries_.size());
    highs.reserve(entries_.size());
    for (const BfRange& r : entries_) {
        lows.push_back(r.low);
        highs.push_back(r.high);
    }
    index_ = RangeIndex::build(lows, highs);
    by_length_ = by_length;
    // The per-length data are cleared even when they are not wanted, so that sorting again without
    // them leaves no stale positions behind.
    for (std::size_t k = 0; k < 4; ++k) {
        length_positions_[k].clear();
        length_indexes_[k] = RangeIndex{};
    }
    if (!by_length) return;
    for (std::size_t k = 0; k < 4; ++k) {
        auto& positions = length_positions_[k];
        lows.clear();
        highs.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].length != k + 1) continue;
            // The index of one length numbers only the entries of that length; this list maps back
            // to `entries_`. With lengths 1, 2, 2 the list for length 2 is 1, 2, so its range 0 is
            // entry 1.
            positions.push_back(static_cast<std::uint32_t>(i));
            lows.push_back(entries_[i].low);
            highs.push_back(entries_[i].high);
        }
        length_indexes_[k] = RangeIndex::build(lows, highs);
    }
}

const BfRange* BfEntries::find(std::uint32_t code) const {
    auto pos = index_.find(code);
    if (!pos) return nullptr;
    return &entries_[*pos];
}

const BfRange* BfEntries::find(std::uint32_t code, std::uint8_t length) const {
    if (by_length_ && length >= 1 && length <= 4) {
        if (auto pos = length_indexes_[length - 1].find(code)) return &entries_[length_positions_[length - 1][*pos]];
    }
    // Without a match for the length, or without per-length indexes, the search ignores length, so
    // the answer may be an entry of another code length.
    return find(code);
}

CMapName CMapName::from_bytes(std::string_view bytes) {
    // The binary search needs PREDEFINED_CMAP_NAMES to be sorted by the ordering of string_view; a
    // name out of place would be taken for a custom one.
    auto it = std::lower_bound(PREDEFINED_CMAP_NAMES.begin(), PREDEFINED_CMAP_NAMES.end(), bytes);
    CMapName name;
    if (it != PREDEFINED_CMAP_NAMES.end() && *it == bytes) {
        name.index_ = static_cast<std::size_t>(it - PREDEFINED_CMAP_NAMES.begin());
    } else {
        name.custom_ = bytes;
    }
    return name;
}

CMapName CMapName::predefined(std::size_t index) {
    CMapName name;
    // An index past the end is ignored and leaves the name as default-constructed.
    if (index < PREDEFINED_CMAP_NAMES.size()) name.index_ = index;
    return name;
}

std::optional<std::size_t> CMapName::predefined_index() const {
    if (is_custom()) return std::nullopt;
    return index_;
}

// The parent is owned through a unique pointer, so a copy duplicates the whole chain, one
// constructor call per ancestor.
CMap::CMap(const CMap& other)
    : metadata(other.metadata),
      codespace_ranges(other.codespace_ranges),
      cid_ranges(other.cid_ranges),
      notdef_ranges(other.notdef_ranges),
      bf_entries(other.bf_entries),
      parent(other.parent ? std::make_unique<CMap>(*other.parent) : nullptr) {}

CMap& CMap::operator=(const CMap& other) {
    if (this != &other) {
        // The copy is complete before anything is replaced. An exception leaves the target
        // unchanged, and `other` may even be one of its own ancestors, which the move would
        // destroy.
        CMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Each map is asked in turn for a CID range, a notdef range and a single-character bf entry before
// its parent is tried, so a notdef match in a child hides a CID range in the parent.
std::optional<std::uint32_t> CMap::lookup_cid_code(std::uint32_t code, std::uint8_t length) const {
    if (length < 1 || length > 4) return std::nullopt;
    // The parent chain is walked in a loop rather than by recursion.
    for (const CMap* map = this; map != nullptr; map = map->parent.get()) {
        if (const CidRange* r = map->cid_ranges.find(code, length)) {
            // The CID advances with the code: for a range from 0x20 at CID 1, code 0x25 gives 1 +
            // 5 = 6. A sum past 32 bits gives no result and does not go on to the parent.
            return folivane_support::num::checked_add(r->cid, code - r->low);
        }
        // All codes of a notdef range share one CID, so no offset is added.
        if (const CidRange* r = map->notdef_ranges.find(code, length)) return r->cid;
        // Parents are left out here because this loop visits them itself. Text of several
        // characters cannot serve as a CID, so the search then moves on to the parent.
        if (auto bf = map->lookup_bf_string_inner(code, false)) {
            if (const auto* c = std::get_if<char32_t>(&*bf)) return static_cast<std::uint32_t>(*c);
        }
    }
    return std::nullopt;
}

std::optional<BfString> CMap::lookup_bf_string_inner(std::uint32_t code, bool search_parents) const {
    // Length 0 lies outside 1 to 4 and therefore selects the search that ignores code length.
    return lookup_bf_string_inner(code, 0, search_parents);
}

std::optional<BfString> CMap::lookup_bf_string_inner(std::uint32_t code, std::uint8_t length,
                                                     bool search_parents) const {
    const CMap* map = this;
    const BfRange* entry = map->bf_entries.find(code, length);
    // The nearest map with an entry decides. If that entry then yields no text, the parents are
    // not tried again.
    while (entry == nullptr) {
        if (!search_parents || !map->parent) return std::nullopt;
        map = map->parent.get();
        entry = map->bf_entries.find(code, length);
    }
    const std::uint32_t offset = code - entry->low;
    // This bound also keeps the addition below from wrapping: a last unit of 1 plus an offset of
    // 0xFFFFFFFF would come out as 0.
    if (offset > 0xFFFF) return std::nullopt;
    if (offset == 0) return decode_destination(entry->destination);
    if (entry->destination.empty()) return std::nullopt;
    // Only the last unit moves, with no carry into the one before it: destination 0041 0301 at
    // offset 2 becomes 0041 0303. A sum past 0xFFFF gives no text.
    const std::uint32_t last = entry->destination.back() + offset;
    if (last > 0xFFFF) return std::nullopt;
    if (entry->destination.size() == 1) {
        const std::uint16_t unit = static_cast<std::uint16_t>(last);
        return decode_destination(std::span<const std::uint16_t>(&unit, 1));
    }
    // Shifts a copy, since the stored entry must keep its destination for other codes of the
    // range.
    std::vector<std::uint16_t> shifted = entry->destination;
    shifted.back() = static_cast<std::uint16_t>(last);
    return decode_destination(shifted);
}

CMap CMap::identity(WritingMode writing_mode, std::string_view name) {
    CMap map;
    map.metadata.name = std::string(name);
    map.metadata.character_collection = CharacterCollection{CidFamily{CidFamily::Kind::AdobeIdentity, {}, {}}, 0};
    map.metadata.writing_mode = writing_mode;
    // Two-byte codes map to themselves, so code 0x1234 is CID 0x1234. The sort() that follows is
    // needed even for one range, as it builds the index.
    map.cid_ranges.push(2, CidRange{0x0000, 0xFFFF, 0});
    map.cid_ranges.sort();
    return map;
}

}  // namespace pdf_font::cmap
