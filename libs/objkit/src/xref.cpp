#include "folivane_objkit/xref.hpp"

#include <limits>

namespace folivane_objkit::xref {

void Xref::insert(std::uint32_t number, XrefEntry entry) {
    entries.insert_or_assign(number, entry);
    if (number == std::numeric_limits<std::uint32_t>::max()) {
        size = number;
    } else if (size < number + 1) {
        size = number + 1;
    }
}

void Xref::merge(Xref other) {
    for (const auto& [number, entry] : other.entries) entries.try_emplace(number, entry);
}

std::uint32_t Xref::max_id() const { return entries.empty() ? 0 : entries.rbegin()->first; }

const XrefEntry* Xref::get(std::uint32_t number) const {
    auto it = entries.find(number);
    return it == entries.end() ? nullptr : &it->second;
}

}  // namespace folivane_objkit::xref
