// Optional content: which groups the document's default configuration turns
// off, and the visibility stack that marked content and XObjects push onto.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <vector>

#include "pdf_syntax/object.hpp"

namespace pdf_interpret::ocg {

using pdf_syntax::object::Dict;
using pdf_syntax::object::ObjectIdentifier;

class OcgState {
public:
    // Nothing hidden, empty stack.
    OcgState() = default;
    // The groups turned off by /OCProperties /D of the catalog: all of /OCGs
    // when /BaseState is /OFF, less those in /ON, plus those in /OFF.
    static OcgState from_catalog(const Dict& catalog);

    // Judges a property dictionary found under `id`: a membership dictionary
    // (/Type /OCMD) by its policy, anything else as a group. Pushes one entry.
    void begin_ocg(const Dict& dict, ObjectIdentifier id);
    // Judges a membership dictionary by /P over /OCGs. Pushes one entry.
    void begin_ocmd(const Dict& dict);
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
