// One restorable state of the open document: what an undo step puts back.
// Taking and restoring snapshots is the open document's job; this is only
// the value the history stores.
#pragma once

#include <cstdint>
#include <optional>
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
};

}  // namespace folivane_lib::pdf_session
