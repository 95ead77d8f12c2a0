// One restorable state of the open document: what an undo step puts back.
// Taking and restoring snapshots is the open document's job; this is only
// the value the history stores.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "folivane_lib/document_access.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_lib::pdf_session {

struct DocSnapshot {
    // A deep copy of the writable model.
    folivane_objkit::document::Document document;
    // The signed file's bytes kept for incremental saves, at that time.
    std::optional<std::vector<std::uint8_t>> base_bytes;
    // The document's revision number at that time.
    std::uint64_t revision = 0;
    DocumentAccess access;
    // Content was removed by a redaction and the next save must prune.
    bool needs_full_rewrite = false;
    // A snapshot of the changes only (OpenDocument::sparse_snapshot): then
    // `document` holds no objects, only the model's other fields, `changed`
    // the objects to put back and `added` the ids to take out, relative to
    // the model the snapshot was made against.
    bool sparse = false;
    std::vector<std::pair<folivane_objkit::object::ObjectId, folivane_objkit::object::Object>> changed;
    std::vector<folivane_objkit::object::ObjectId> added;
    // Whether `document` holds the model's cross-reference entries. A
    // journaled snapshot leaves them out (nothing but loading the model
    // writes them, and a large file's table cost more to copy on every edit
    // than the edit itself): putting it back keeps the model's own.
    bool holds_reference_table = true;
};

}  // namespace folivane_lib::pdf_session
