// The field values an AcroForm event script reads and writes: fully
// qualified field name to text, names compared exactly.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xfa_js_sandboxed::field_store {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

class FieldValues {
public:
    using Map = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;

    // The text stored under a name; none when the name is absent.
    std::optional<std::string_view> get(std::string_view name) const {
        const auto it = map_.find(name);
        if (it == map_.end()) return std::nullopt;
        return std::string_view(it->second);
    }
    bool contains(std::string_view name) const { return map_.find(name) != map_.end(); }
    // Inserting an existing name replaces its value.
    void insert(std::string_view name, std::string_view value) {
        if (auto it = map_.find(name); it != map_.end()) {
            if (journal_) note(name, std::string_view(it->second));
            it->second.assign(value);
        } else {
            if (journal_) note(name, std::nullopt);
            map_.emplace(std::string(name), std::string(value));
        }
    }
    void erase(std::string_view name) {
        if (auto it = map_.find(name); it != map_.end()) {
            if (journal_) note(name, std::string_view(it->second));
            map_.erase(it);
        }
    }
    void clear() {
        map_.clear();
        journal_.reset();
    }

    // What the names changed since the journal started held before their
    // first change (none: the name was absent): a caller that may have to
    // undo a script's writes keeps this instead of a copy of the table.
    using Journal = std::vector<std::pair<std::string, std::optional<std::string>>>;
    void start_journal() { journal_.emplace(); }
    Journal take_journal() {
        Journal out = journal_ ? std::move(*journal_) : Journal{};
        journal_.reset();
        return out;
    }
    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }
    // Every (name, value) pair, in no defined order.
    const Map& iter() const { return map_; }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

    friend bool operator==(const FieldValues& a, const FieldValues& b) { return a.map_ == b.map_; }

private:
    void note(std::string_view name, std::optional<std::string_view> before) {
        for (const auto& [n, v] : *journal_)
            if (n == name) return;
        journal_->emplace_back(std::string(name),
                               before ? std::optional<std::string>(std::string(*before)) : std::nullopt);
    }

    Map map_;
    std::optional<Journal> journal_;
};

}  // namespace xfa_js_sandboxed::field_store
