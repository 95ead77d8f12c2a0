// Optional content: which groups the document's default configuration turns
// off, and the visibility stack that marked content and XObjects push onto.
//
// The judging itself (the hidden set, the membership policies, the nesting)
// works on object identifiers alone, so that every reader of page content
// shows and hides the same marks as the renderer, whichever object model it
// reads: a reader takes the entries out of its own model and hands them to
// `from_configuration`, `begin_group` and `begin_membership`. The
// dictionary overloads do that for the read-only model.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_syntax/object.hpp"

namespace pdf_interpret::ocg {

using pdf_syntax::object::Dict;
using pdf_syntax::object::ObjectIdentifier;

// How a membership dictionary (/Type /OCMD) combines its groups (/P).
enum class Policy { AllOn, AnyOn, AnyOff, AllOff };

// The policy /P names, compared exactly; no name or any other gives AnyOn.
Policy policy_named(std::optional<std::string_view> name);

class OcgState {
public:
    // Nothing hidden, empty stack.
    OcgState() = default;
    // The groups turned off by /OCProperties /D of the catalog: all of /OCGs
    // when /BaseState is /OFF, less those in /ON, plus those in /OFF.
    static OcgState from_catalog(const Dict& catalog);
    // The same from the lists already read: `all` (/OCGs) counts only when
    // `base_off`; `off` wins over `on`.
    static OcgState from_configuration(bool base_off, std::span<const ObjectIdentifier> all,
                                       std::span<const ObjectIdentifier> on, std::span<const ObjectIdentifier> off);

    // Judges a property dictionary found under `id`: a membership dictionary
    // (/Type /OCMD) by its policy, anything else as a group. Pushes one entry.
    void begin_ocg(const Dict& dict, ObjectIdentifier id);
    // Judges a membership dictionary by /P over /OCGs. Pushes one entry.
    void begin_ocmd(const Dict& dict);
    // A group (or any property list that is no membership dictionary)
    // found under `id`. Pushes one entry.
    void begin_group(ObjectIdentifier id);
    // A membership dictionary already read: its policy over its groups
    // (none listed: visible). Pushes one entry.
    void begin_membership(Policy policy, std::span<const ObjectIdentifier> groups);
    // Pushes a copy of the current visibility.
    void begin_marked_content();
    // Removes the top entry; nothing on an empty stack.
    void end_marked_content();
    bool is_visible() const { return stack_.empty() || stack_.back(); }

    std::size_t depth() const { return stack_.size(); }
    bool is_hidden(ObjectIdentifier id) const { return hidden_.contains(id); }
    std::size_t hidden_count() const { return hidden_.size(); }

private:
    void push(bool visible) { stack_.push_back(visible && is_visible()); }

    std::vector<bool> stack_;
    absl::flat_hash_set<ObjectIdentifier> hidden_;
};

}  // namespace pdf_interpret::ocg
