/*
 * Keeps cross-reference entries in two stores: a vector indexed by object number for generation 0,
 * and a hash map for negative numbers, other generations and numbers too far out. A number the
 * vector covers lives only there, so lookups and insertions need to consult just one store.
 * Growing the vector therefore moves entries over from the hash map. Iteration walks the vector's
 * present slots first, then the hash map.
 */
#include <algorithm>

#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::xref {

namespace {
// Numbers up to this far beyond twice the entries held still go to the
// vector; anything further would leave it mostly empty.
constexpr std::size_t DENSE_SLACK = 4096;
}  // namespace

EntryMap::value_type EntryMap::const_iterator::operator*() const {
    // A slot stores no identifier, so it is rebuilt from the index, with generation 0.
    if (dense_ < map_->dense_.size())
        return value_type{ObjectIdentifier{static_cast<std::int32_t>(dense_), 0}, map_->dense_[dense_].entry};
    return value_type{sparse_->first, sparse_->second};
}

EntryMap::const_iterator& EntryMap::const_iterator::operator++() {
    if (dense_ < map_->dense_.size()) {
        ++dense_;
        while (dense_ < map_->dense_.size() && !map_->dense_[dense_].present) ++dense_;
        // The hash map's position matters only once the vector is used up. If the hash map is
        // empty, this already equals end().
        if (dense_ == map_->dense_.size()) sparse_ = map_->sparse_.begin();
    } else {
        ++sparse_;
    }
    return *this;
}

EntryMap::const_iterator EntryMap::at_dense(std::size_t i) const {
    const_iterator it;
    it.map_ = this;
    it.dense_ = i;
    if (i == dense_.size()) it.sparse_ = sparse_.begin();
    return it;
}

EntryMap::const_iterator EntryMap::at_sparse(absl::flat_hash_map<ObjectIdentifier, EntryType>::const_iterator s) const {
    const_iterator it;
    it.map_ = this;
    it.dense_ = dense_.size();
    it.sparse_ = s;
    return it;
}

EntryMap::const_iterator EntryMap::begin() const {
    std::size_t i = 0;
    while (i < dense_.size() && !dense_[i].present) ++i;
    return at_dense(i);
}

EntryMap::const_iterator EntryMap::end() const { return at_sparse(sparse_.end()); }

EntryMap::const_iterator EntryMap::find(ObjectIdentifier id) const {
    if (id.gen_number == 0 && id.obj_number >= 0 && static_cast<std::size_t>(id.obj_number) < dense_.size()) {
        const auto i = static_cast<std::size_t>(id.obj_number);
        // An empty slot settles the lookup, since a covered number is never left in the hash map.
        return dense_[i].present ? at_dense(i) : end();
    }
    return at_sparse(sparse_.find(id));
}

void EntryMap::reserve(std::size_t n) { dense_.reserve(std::min(n, 2 * (size() + n) + DENSE_SLACK)); }

bool EntryMap::grow_to_hold(std::int64_t number) {
    const auto n = static_cast<std::size_t>(number);
    // The entry about to be added counts too. An empty map allows 2 * 1 + 4096 = 4098 slots, so
    // number 4097 goes to the vector and 4098 to the hash map.
    const std::size_t allowed = 2 * (size() + 1) + DENSE_SLACK;
    if (n >= allowed) return false;
    const std::size_t old = dense_.size();
    // Doubling keeps ascending insertions from resizing each time, and the cap keeps the vector
    // from outgrowing its fill. As n is below the cap, the result always covers n.
    const std::size_t want = std::min(std::max(n + 1, old * 2), allowed);
    dense_.resize(want);
    // Entries of the newly covered numbers may sit in the hash map.
    for (auto it = sparse_.begin(); it != sparse_.end();) {
        const ObjectIdentifier id = it->first;
        if (id.gen_number == 0 && id.obj_number >= 0 && static_cast<std::size_t>(id.obj_number) < want) {
            dense_[static_cast<std::size_t>(id.obj_number)] = Slot{it->second, true};
            ++dense_count_;
            // The iterator must step on before its element is erased.
            sparse_.erase(it++);
        } else {
            ++it;
        }
    }
    return true;
}

std::pair<EntryMap::const_iterator, bool> EntryMap::put(ObjectIdentifier id, EntryType entry, bool replace) {
    // The sign is tested before the cast, and growth is tried only for a number not yet covered;
    // if refused, the hash map takes the entry.
    if (id.gen_number == 0 && id.obj_number >= 0 &&
        (static_cast<std::size_t>(id.obj_number) < dense_.size() || grow_to_hold(id.obj_number))) {
        const auto i = static_cast<std::size_t>(id.obj_number);
        Slot& slot = dense_[i];
        if (slot.present) {
            if (replace) slot.entry = entry;
            return {at_dense(i), false};
        }
        slot = Slot{entry, true};
        ++dense_count_;
        return {at_dense(i), true};
    }
    if (replace) {
        auto [it, inserted] = sparse_.insert_or_assign(id, entry);
        return {at_sparse(it), inserted};
    }
    auto [it, inserted] = sparse_.emplace(id, entry);
    return {at_sparse(it), inserted};
}

std::pair<EntryMap::const_iterator, bool> EntryMap::insert_or_assign(ObjectIdentifier id, EntryType entry) {
    return put(id, entry, true);
}

std::pair<EntryMap::const_iterator, bool> EntryMap::emplace(ObjectIdentifier id, EntryType entry) {
    return put(id, entry, false);
}

}  // namespace pdf_syntax::xref
