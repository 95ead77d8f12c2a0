// The permissions of an open document, as found when it was opened.
#pragma once

namespace folivane_lib::pdf_session {

struct DocumentAccess {
    bool encrypted = false;
    // Opened with the owner password, or not encrypted at all.
    bool owner = true;
    bool can_print = true;
    bool can_modify = true;
    bool can_copy = true;
    bool can_annotate = true;
    bool can_fill_forms = true;
    bool can_assemble = true;
    // None of modifying, annotating and filling forms is allowed.
    bool read_only = false;

    // Whether the document's content may be taken into a file of another
    // kind (an export, an unprotected copy), where its permissions no longer
    // hold: with the owner password, or where copying is allowed.
    bool content_may_leave() const { return !encrypted || owner || can_copy; }

    friend bool operator==(const DocumentAccess&, const DocumentAccess&) = default;
};

}  // namespace folivane_lib::pdf_session
