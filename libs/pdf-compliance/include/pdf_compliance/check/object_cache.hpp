// Every object of the cross-reference table, read once at the start of a
// validation run, in file order, for the rules that look at each object
// (filters, empty keys, external files, names, implementation limits, font
// file types). The objects are shared read-only handles; a stream keeps its
// undecoded data in the file buffer, so the cache costs little beyond the
// parsed dictionaries.
//
// The cache fills for any number of entries, up to a memory bound counted
// as it fills; where the bound stops it, `complete()` is false and the run
// says which rules did not see every object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

class ObjectCache {
public:
    // 256 MiB of cached objects.
    static constexpr std::uint64_t MEMORY_BOUND = std::uint64_t{256} << 20;

    ObjectCache() = default;

    // Reads `XRef::objects` of the document, entries that cannot be read left
    // out, until the walk ends or the counted memory reaches `bound`.
    static ObjectCache build(const pdf_syntax::pdf::Pdf& pdf, std::uint64_t bound = MEMORY_BOUND);

    const std::vector<pdf_syntax::object::Object>& objects() const { return objects_; }
    auto begin() const { return objects_.begin(); }
    auto end() const { return objects_.end(); }
    std::size_t size() const { return objects_.size(); }
    bool empty() const { return objects_.empty(); }

    // The table's entry count when the cache was built.
    std::size_t entries() const { return entries_; }
    // False when the memory bound stopped the filling before the walk's end.
    bool complete() const { return complete_; }
    // The memory counted for the cached objects (their parsed records and
    // the bytes they keep alive outside the file buffer).
    std::uint64_t counted_bytes() const { return counted_bytes_; }

    // What one object counts against the bound; `file` is the document's
    // file buffer, whose bytes count nothing.
    static std::uint64_t footprint(const pdf_syntax::object::Object& object, pdf_syntax::Bytes file);

private:
    std::vector<pdf_syntax::object::Object> objects_;
    std::size_t entries_ = 0;
    bool complete_ = true;
    std::uint64_t counted_bytes_ = 0;
};

}  // namespace pdf_compliance::check
