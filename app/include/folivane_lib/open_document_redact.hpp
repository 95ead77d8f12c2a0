// Area redaction of the open document: boxes drawn on one page, and the
// Redact marks placed earlier, made permanent. Text that lay under a box and
// can still be read afterwards puts everything back and refuses; a success
// flags the document for a full rewrite, so no earlier revision of the file
// survives the next save.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "folivane_lib/doc_snapshot.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view REDACT_XFA_TEXT =
    "xfa-redaction-needs-flatten: this is an XFA form, which keeps a second copy of its text that a redaction "
    "cannot reach. Flatten the form first, then redact the flattened document.";
inline constexpr std::string_view REDACT_INCOMPLETE_TEXT =
    "redaction-incomplete: the text under the box could not be removed from this page, so nothing was changed. "
    "Redact it by searching for the text instead.";
// A search redaction after which a page still reads the searched text: the
// user searched already, so the way left is a box on that page.
std::string redact_search_incomplete_text(std::size_t page_number);

// Turns the caller's snapshot (`before`) into the changes since it only and
// answers it: called once, when the redaction has passed its checks and the
// views are to be brought up to date.
using KeepChanges = std::function<const DocSnapshot*()>;

// `before`, when given, is a snapshot of the document as it is now (the undo
// step the caller records): it serves as the rollback point, so the document
// is copied once per call. Without it the call takes its own copy. With
// `keep_changes` as well, the views read again only the objects the
// redaction changed, and a rollback after that undoes those changes.
//
// The rectangles are two opposite corners each in the page's user space.
std::expected<commands::RedactReport, std::string> redact_text(OpenDocument& doc, std::uint32_t page_index,
                                                               std::span<const std::array<float, 4>> rects,
                                                               const DocSnapshot* before = nullptr,
                                                               const KeepChanges& keep_changes = {});
// Every Redact annotation of the document applied and removed.
std::expected<commands::RedactReport, std::string> apply_redactions(OpenDocument& doc,
                                                                    const DocSnapshot* before = nullptr,
                                                                    const KeepChanges& keep_changes = {});

// Every occurrence of `query` on every page redacted, notes that quote it
// deleted and its copies beside the pages masked; the query must still be
// absent from every page's text afterwards, or everything is put back.
// How a search redaction matches, and which of its matches it takes.
struct SearchChoice {
    bool match_case = true;
    // No letter, digit or underscore right before or after a match.
    bool whole_words = false;
    // The matches to redact, by their place in find_redaction_matches'
    // list; none means all.
    std::optional<std::vector<std::uint32_t>> only;
};

std::expected<commands::SearchRedactReport, std::string> redact_search(OpenDocument& doc, std::string_view query,
                                                                       const DocSnapshot* before = nullptr,
                                                                       const KeepChanges& keep_changes = {},
                                                                       const SearchChoice& choice = {});

// Every match a search redaction with the same query and choice would take,
// in document order, each with its page (from 0), its text with some text
// around it, and its boxes in the displayed page's space. Nothing changes.
struct RedactionMatch {
    std::uint32_t page_index = 0;
    std::string text;
    std::string before;
    std::string after;
    std::vector<std::array<double, 4>> rects;
    // The same boxes as they lie on the displayed page, one per rect: four
    // corners from the start of the baseline round to the top of the start
    // (turned for text on a slant, whose rect is only the upright bounds).
    std::vector<std::array<double, 8>> quads{};
};
std::expected<std::vector<RedactionMatch>, std::string> find_redaction_matches(const OpenDocument& doc,
                                                                               std::string_view query,
                                                                               const SearchChoice& choice);

}  // namespace folivane_lib::pdf_session

namespace folivane_lib::redact_notes {

// A PDF string's text: UTF-16 with its mark, UTF-8 with its mark, else
// PDFDocEncoding (the sidecar masking reads strings the same way).
std::string text_of(std::string_view bytes);
// Whether the annotation's /Contents, /RC, /Subj or /T (string values,
// references followed) holds `needle`, letter case and white-space runs
// aside.
bool quotes(const folivane_objkit::document::Document& document, const folivane_objkit::object::Object& annotation,
            std::string_view needle);

}  // namespace folivane_lib::redact_notes
