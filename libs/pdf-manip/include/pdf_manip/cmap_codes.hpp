// The PDF/A font code's own model of a CMap that maps character codes to
// CIDs (a composite font's encoding): read from CMap text, or taken from the
// built-in bundle of predefined CMaps, it answers which CID a code selects,
// splits a shown string into codes and lists every CID it can produce.
//
// The reading is deliberately plain: the text is cut into tokens and only
// the range blocks are read, all or nothing, so that a CMap either gives a
// map every later step can trust or none at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pdf_font::cmap {
struct CMap;
}

namespace pdf_manip::cmap_codes {

// (byte length 1 to 4, code value read big-endian).
using Code = std::pair<std::uint8_t, std::uint32_t>;
using CodeSet = std::set<Code>;
using CidSet = std::set<std::uint32_t>;

// A codespace range: codes of `length` bytes from low to high.
struct CodespaceRange {
    std::uint8_t length = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
};

// A CID range, a CID char (low == high) or a notdef entry.
struct CidEntry {
    std::uint8_t length = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t cid = 0;

    friend bool operator==(const CidEntry&, const CidEntry&) = default;
};

class CodeCidMap;

// What a resolver gives for a usecmap name: CMap text to read, or a CMap
// the built-in bundle already holds.
using CMapSource = std::variant<std::vector<std::uint8_t>, std::shared_ptr<const pdf_font::cmap::CMap>>;
using Resolver = std::function<std::optional<CMapSource>(std::string_view name)>;

// Usecmap chains longer than this many CMaps are refused.
inline constexpr std::uint32_t MAX_CHAIN_DEPTH = 5;

class CodeCidMap {
public:
    CodeCidMap();
    CodeCidMap(const CodeCidMap& other);
    CodeCidMap& operator=(const CodeCidMap& other);
    CodeCidMap(CodeCidMap&&) noexcept;
    CodeCidMap& operator=(CodeCidMap&&) noexcept;
    ~CodeCidMap();

    // The map of a CMap text; parents named by usecmap are asked of the
    // resolver and read at depth + 1. Callers pass depth 0. None when any
    // token is malformed, a block is of the ToUnicode kind, a parent cannot
    // be had or the chain is too long.
    static std::optional<CodeCidMap> parse_at_depth(std::span<const std::uint8_t> text, const Resolver& resolver,
                                                    std::uint32_t depth);
    // The map of a CMap of the built-in bundle (its usecmap parents are
    // the bundle's own).
    static CodeCidMap from_bundle(std::shared_ptr<const pdf_font::cmap::CMap> cmap);
    // A map from either kind of source.
    static std::optional<CodeCidMap> from_source(const CMapSource& source, const Resolver& resolver,
                                                 std::uint32_t depth);

    // The CID of a code: the CID ranges from the last back, then the CID
    // chars from the last back, then the notdef entries from the last back,
    // then the parent. Codespace ranges are not consulted.
    std::optional<std::uint32_t> lookup(std::uint8_t length, std::uint32_t code) const;
    // Adds the CID of every code of the set, 0 for a code with none.
    void cids_of(const CodeSet& codes, CidSet& cids) const;
    // Adds the codes a shown string may select: its greedy split by the
    // codespace ranges, or, where the split fails, every code of every
    // codespace length at every offset.
    void codes_or_superset(std::span<const std::uint8_t> shown, CodeSet& codes) const;
    // Adds every CID the map or its parents can yield, CID 0 included.
    void produced_cids(CidSet& cids) const;

    // The codespace ranges, inherited ones first.
    const std::vector<CodespaceRange>& codespace_ranges() const { return codespace_; }
    const CodeCidMap* parent() const { return parent_.get(); }

private:
    struct Segment;
    void build_index();
    void from_bundle_cmap();

    std::vector<CodespaceRange> codespace_;
    std::vector<CidEntry> cid_ranges_;
    std::vector<CidEntry> cid_chars_;
    std::vector<CidEntry> notdefs_;
    std::unique_ptr<CodeCidMap> parent_;
    std::shared_ptr<const pdf_font::cmap::CMap> bundle_;
    // Per code length, the disjoint segments that answer lookups: the
    // lists flattened once so that a lookup is a binary search.
    std::vector<std::vector<Segment>> index_;
};

// The six predefined CMaps the font steps may read without an embedded
// stream ("GB-EUC-H", "GBK-EUC-H", "GBKp-EUC-H", "90ms-RKSJ-H",
// "UniGB-UTF16-H", "UniJIS-UTF16-H"), from the built-in bundle, which
// answers every code as their published texts do; none for any other name.
std::optional<CMapSource> bundled(std::string_view name);
// The same as a map, built once per process.
std::optional<CodeCidMap> bundled_map(std::string_view name);

}  // namespace pdf_manip::cmap_codes
