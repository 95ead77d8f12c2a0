// Character maps: codes of one to four bytes to CIDs (the encoding of a
// composite font) or to Unicode text (a ToUnicode map).
//
// Both CMap readers (text and binary) produce a CMap; the lookups below are on
// the text-showing path and do binary searches over indexes built once when a
// reader finishes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdf_font::cmap {

enum class WritingMode : std::uint8_t { Horizontal = 0, Vertical = 1 };

// A character collection family: the four Adobe CJK collections, Identity, or
// any other registry and ordering.
struct CidFamily {
    enum class Kind : std::uint8_t { AdobeJapan1, AdobeGB1, AdobeCNS1, AdobeKorea1, AdobeIdentity, Custom };

    Kind kind = Kind::AdobeIdentity;
    // Only for Custom: the registry and ordering bytes as read.
    std::string registry;
    std::string ordering;

    // Exact, case-sensitive: "Adobe" with one of "Japan1", "GB1", "CNS1",
    // "Korea1", "Identity" gives that family, anything else Custom.
    static CidFamily from_registry_ordering(std::string_view registry, std::string_view ordering);

    friend bool operator==(const CidFamily&, const CidFamily&) = default;
};

struct CharacterCollection {
    CidFamily family;
    std::int32_t supplement = 0;

    friend bool operator==(const CharacterCollection&, const CharacterCollection&) = default;
};

struct Metadata {
    std::optional<CharacterCollection> character_collection;
    // The CMapName of the source, as bytes.
    std::optional<std::string> name;
    std::optional<WritingMode> writing_mode;

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct CodespaceRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Code length in bytes, 1 to 4.
    std::uint8_t length = 0;

    friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
};

// Codes low..high map to cid, cid + 1, ...; in notdef ranges every code maps
// to cid itself.
struct CidRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t cid = 0;

    friend bool operator==(const CidRange&, const CidRange&) = default;
};

// Codes low..high map to the destination with the code's offset from low
// added to its last UTF-16 unit.
struct BfRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::vector<std::uint16_t> destination;
    // The code length in bytes as written (1 to 4); 0 where the source does
    // not say, as in the binary bundle.
    std::uint8_t length = 0;

    friend bool operator==(const BfRange&, const BfRange&) = default;
};

// Index over a list of ranges sorted stably by low: for every code, the range
// that answers it. Ranges may overlap or nest (a CMap often overrides a few
// codes inside a wider range); the answer is the innermost range containing
// the code, that is the one with the greatest low, and of ranges with equal
// low the one added last. The index flattens the list into disjoint segments
// so that a lookup is one binary search whatever the overlaps.
class RangeIndex {
public:
    struct Segment {
        std::uint32_t low;
        std::uint32_t high;
        // Position of the answering range in the indexed list.
        std::uint32_t range;

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    RangeIndex() = default;

    // `lows` and `highs` describe the ranges in list order (sorted stably by
    // low). Ranges whose low is above their high never answer.
    static RangeIndex build(std::span<const std::uint32_t> lows, std::span<const std::uint32_t> highs);

    // Position of the range that answers `code`, or none.
    std::optional<std::size_t> find(std::uint32_t code) const;
    std::span<const Segment> segments() const { return segments_; }

    friend bool operator==(const RangeIndex&, const RangeIndex&) = default;

private:
    std::vector<Segment> segments_;
};

// Four lists of CID ranges, one per code length (1 to 4 bytes). A code of one
// length never matches a range of another.
class PartitionedRanges {
public:
    // Appends to the list of that code length; lengths outside 1 to 4 are ignored.
    void push(std::uint8_t length, CidRange range);
    // Sorts each list stably by low and indexes it for lookups. Call once all
    // ranges are pushed; lookups see only what was sorted.
    void sort();

    // The ranges of one code length (1 to 4); empty for other lengths.
    std::span<const CidRange> ranges(std::uint8_t length) const;
    // The range that answers a code of that length (see RangeIndex), or none.
    const CidRange* find(std::uint32_t code, std::uint8_t length) const;
    bool empty() const;
    // The flattened, disjoint view of one list (see RangeIndex).
    std::span<const RangeIndex::Segment> segments(std::uint8_t length) const;

    friend bool operator==(const PartitionedRanges&, const PartitionedRanges&) = default;

private:
    std::array<std::vector<CidRange>, 4> lists_;
    std::array<RangeIndex, 4> indexes_;
};

// The code-to-text entries of a CMap, for all code lengths together, and
// where the code lengths count, for each length apart.
class BfEntries {
public:
    void push(BfRange range) { entries_.push_back(std::move(range)); }
    // Sorts stably by low and indexes the entries for lookups. With
    // `by_length`, each code length gets an index of its own as well: in a
    // map whose code spaces have codes of several lengths, <41> and <0041>
    // are two codes. Elsewhere producers write lengths loosely (a simple
    // font's map in two-byte codes), and the value alone counts.
    void sort(bool by_length = false);

    std::span<const BfRange> entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entry that answers `code` (see RangeIndex) whatever its length, or none.
    const BfRange* find(std::uint32_t code) const;
    // The entry that answers a code of `length` bytes: one of that length
    // where the entries are indexed by length and one answers, else as
    // find(code). A length of 0 (not known) asks find(code).
    const BfRange* find(std::uint32_t code, std::uint8_t length) const;
    bool by_length() const { return by_length_; }
    std::span<const RangeIndex::Segment> segments() const { return index_.segments(); }

    friend bool operator==(const BfEntries&, const BfEntries&) = default;

private:
    std::vector<BfRange> entries_;
    RangeIndex index_;
    bool by_length_ = false;
    // Per code length (1 to 4): positions in entries_ of that length, and
    // their index (which answers positions in that list).
    std::array<std::vector<std::uint32_t>, 4> length_positions_;
    std::array<RangeIndex, 4> length_indexes_;
};

// The 65 predefined CMaps, in ascending byte order; the position of a name is
// its entry in the built-in bundle.
// clang-format off
inline constexpr std::array<std::string_view, 65> PREDEFINED_CMAP_NAMES = {
    "83pv-RKSJ-H",      "90ms-RKSJ-H",      "90ms-RKSJ-V",      "90msp-RKSJ-H",   "90msp-RKSJ-V",
    "90pv-RKSJ-H",      "Add-RKSJ-H",       "Add-RKSJ-V",       "Adobe-CNS1-UCS2", "Adobe-GB1-UCS2",
    "Adobe-Japan1-UCS2", "Adobe-Korea1-UCS2", "B5pc-H",         "B5pc-V",          "CNS-EUC-H",
    "CNS-EUC-V",        "ETen-B5-H",        "ETen-B5-V",        "ETenms-B5-H",     "ETenms-B5-V",
    "EUC-H",            "EUC-V",            "Ext-RKSJ-H",       "Ext-RKSJ-V",      "GB-EUC-H",
    "GB-EUC-V",         "GBK-EUC-H",        "GBK-EUC-V",        "GBK2K-H",         "GBK2K-V",
    "GBKp-EUC-H",       "GBKp-EUC-V",       "GBpc-EUC-H",       "GBpc-EUC-V",      "H",
    "HKscs-B5-H",       "HKscs-B5-V",       "Identity-H",       "Identity-V",      "KSC-EUC-H",
    "KSC-EUC-V",        "KSCms-UHC-H",      "KSCms-UHC-HW-H",   "KSCms-UHC-HW-V",  "KSCms-UHC-V",
    "KSCpc-EUC-H",      "UniCNS-UCS2-H",    "UniCNS-UCS2-V",    "UniCNS-UTF16-H",  "UniCNS-UTF16-V",
    "UniGB-UCS2-H",     "UniGB-UCS2-V",     "UniGB-UTF16-H",    "UniGB-UTF16-V",   "UniJIS-UCS2-H",
    "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V",    "UniJIS-UTF16-H",  "UniJIS-UTF16-V",
    "UniKS-UCS2-H",     "UniKS-UCS2-V",     "UniKS-UTF16-H",    "UniKS-UTF16-V",   "V",
};
// clang-format on

// The predefined CMaps that the PDF standard's table lists, in ascending byte
// order: the bundle less the four Adobe-*-UCS2 maps, which map CIDs to
// Unicode for text extraction and are no font encoding. A font may name any
// of these without embedding it (PDF/A from its second part on).
// clang-format off
inline constexpr std::array<std::string_view, 61> STANDARD_PREDEFINED_CMAP_NAMES = {
    "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V",
    "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "B5pc-H", "B5pc-V",
    "CNS-EUC-H", "CNS-EUC-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H",
    "ETenms-B5-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V",
    "GB-EUC-H", "GB-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBK2K-H",
    "GBK2K-V", "GBKp-EUC-H", "GBKp-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V",
    "H", "HKscs-B5-H", "HKscs-B5-V", "Identity-H", "Identity-V",
    "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
    "KSCms-UHC-V", "KSCpc-EUC-H", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H",
    "UniCNS-UTF16-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V",
    "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V", "UniJIS-UTF16-H",
    "UniJIS-UTF16-V", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V",
    "V",
};
// clang-format on

// The name of a CMap: one of the predefined names, or any other (Custom),
// which borrows the bytes it was made from.
class CMapName {
public:
    // Exact, case-sensitive comparison with the predefined names.
    static CMapName from_bytes(std::string_view bytes);
    // The predefined name at `index` (below 65).
    static CMapName predefined(std::size_t index);

    bool is_custom() const { return index_ >= PREDEFINED_CMAP_NAMES.size(); }
    // Position in PREDEFINED_CMAP_NAMES, none for Custom.
    std::optional<std::size_t> predefined_index() const;
    // The name's bytes.
    std::string_view bytes() const { return is_custom() ? custom_ : PREDEFINED_CMAP_NAMES[index_]; }

    friend bool operator==(const CMapName& a, const CMapName& b) {
        return a.index_ == b.index_ && (!a.is_custom() || a.custom_ == b.custom_);
    }

private:
    std::size_t index_ = PREDEFINED_CMAP_NAMES.size();
    std::string_view custom_;
};

// Supplies the source (text or binary) of a named CMap; the bytes must stay
// valid for the rest of the run. Shared between threads, so it must be
// callable from any of them.
using CMapResolver = std::function<std::optional<std::span<const std::uint8_t>>(CMapName)>;

// The text of a code: one Unicode scalar value, or a text (UTF-8) of several.
using BfString = std::variant<char32_t, std::string>;

struct CMap {
    Metadata metadata;
    // As read; the lookups do not consult them.
    std::vector<CodespaceRange> codespace_ranges;
    PartitionedRanges cid_ranges;
    PartitionedRanges notdef_ranges;
    BfEntries bf_entries;
    // The CMap named by usecmap, owned by this one.
    std::unique_ptr<CMap> parent;

    CMap() = default;
    CMap(CMap&&) noexcept = default;
    CMap& operator=(CMap&&) noexcept = default;
    // Copies every list and the whole parent chain.
    CMap(const CMap& other);
    CMap& operator=(const CMap& other);
    ~CMap() = default;

    // The CID of a code of `length` bytes (1 to 4): CID ranges, then notdef
    // ranges, then a single-character bf entry, then the parent.
    std::optional<std::uint32_t> lookup_cid_code(std::uint32_t code, std::uint8_t length) const;
    // The Unicode text of a code; with `search_parents`, a code that no entry
    // covers is asked of the parent chain.
    std::optional<BfString> lookup_bf_string_inner(std::uint32_t code, bool search_parents) const;
    // The same for a code of `length` bytes (0 when not known): see
    // BfEntries::find(code, length).
    std::optional<BfString> lookup_bf_string_inner(std::uint32_t code, std::uint8_t length, bool search_parents) const;

    // The built-in Identity CMap: two-byte codes map to the same CID.
    static CMap identity(WritingMode writing_mode, std::string_view name);
};

}  // namespace pdf_font::cmap
