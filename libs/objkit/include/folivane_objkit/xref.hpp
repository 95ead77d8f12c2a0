// The cross-reference table model: what the reader fills, the document keeps
// and every save builds afresh.
#pragma once

#include <absl/container/btree_map.h>

#include <cstdint>

namespace folivane_objkit::xref {

// One cross-reference entry (a tagged value).
struct XrefEntry {
    enum class Kind : std::uint8_t {
        Free,        // a free object number
        Unusable,    // free and never to be used again (generation 65535); object 0
        InUse,       // stored directly in the file at `offset`
        Compressed,  // stored inside object stream `container` at position `index`
    };
    Kind kind = Kind::Free;
    std::uint32_t offset_or_container = 0;
    std::uint16_t generation_or_index = 0;

    // A free entry names the next free number and the generation the number
    // takes when used again; object 0, unusable, heads that list.
    static constexpr XrefEntry free(std::uint32_t next = 0, std::uint16_t generation = 0) {
        return {Kind::Free, next, generation};
    }
    static constexpr XrefEntry unusable(std::uint32_t next = 0) { return {Kind::Unusable, next, 0}; }
    static constexpr XrefEntry in_use(std::uint32_t offset, std::uint16_t generation) {
        return {Kind::InUse, offset, generation};
    }
    static constexpr XrefEntry compressed(std::uint32_t container, std::uint16_t index) {
        return {Kind::Compressed, container, index};
    }

    // InUse fields.
    std::uint32_t offset() const { return offset_or_container; }
    std::uint16_t generation() const { return generation_or_index; }
    // Free and Unusable fields.
    std::uint32_t next_free() const { return offset_or_container; }
    // Compressed fields.
    std::uint32_t container() const { return offset_or_container; }
    std::uint16_t index() const { return generation_or_index; }

    friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

enum class XrefFormat : std::uint8_t { Table, Stream };

// Whether parsing one section keeps its free entries (as `XrefEntry::free()`;
// object 0, the head of the free list, never). The reader needs them: a newer
// revision's free entry hides what older revisions list for that number.
enum class FreeEntries : std::uint8_t { Skip, Record };

class Xref {
public:
    using Entries = absl::btree_map<std::uint32_t, XrefEntry>;

    Xref() = default;
    Xref(std::uint32_t size, XrefFormat format) : size(size), format(format) {}

    // Sets the entry (replacing any) and raises `size` to number + 1 when it
    // was smaller (4294967295 leaves it at 4294967295).
    void insert(std::uint32_t number, XrefEntry entry);
    // Adds each entry of `other` whose number is absent here; `size` unchanged.
    void merge(Xref other);
    // The largest object number with an entry, 0 when there is none.
    std::uint32_t max_id() const;
    const XrefEntry* get(std::uint32_t number) const;

    Entries entries;
    std::uint32_t size = 0;
    XrefFormat format = XrefFormat::Stream;

    friend bool operator==(const Xref&, const Xref&) = default;
};

}  // namespace folivane_objkit::xref
