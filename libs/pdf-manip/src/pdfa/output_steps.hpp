// The steps that give a converted file the form PDF/A asks of the file as a
// whole: the clean-up of scripts and attachments, the catalog repair, the
// metadata packet, the storage compaction and the save.
#pragma once

#include <cstddef>
#include <expected>
#include <set>

#include "pdf_manip/pdfa.hpp"

namespace pdf_manip::pdfa {

// "cleanup": JavaScript, embedded files by level, over-long strings.
StepResult clean_up_document(PdfAConversion& conversion);
// "root_repair": the catalog entries PDF/A forbids.
StepResult repair_catalog(PdfAConversion& conversion);
// "xmp_metadata": the packet naming the level, and the Info dictionary
// holding the same values.
StepResult write_xmp_metadata(PdfAConversion& conversion);
// "compact_storage": unused objects, copies of streams, uncompressed streams.
StepResult compact_storage_step(PdfAConversion& conversion);

// The optional-content groups the catalog's default configuration turns
// off: all of /OCGs under /BaseState /OFF, less /ON, plus /OFF.
std::set<ObjectId> hidden_layers(const Document& document, const folivane_objkit::object::Dictionary& catalog);
struct HiddenContentResult {
    // Content streams, forms, pattern cells and glyphs rewritten without
    // what hidden groups paint.
    std::size_t streams_changed = 0;
    // Annotations of hidden groups, or whose appearance is of one, taken
    // off their pages.
    std::size_t annotations_removed = 0;
    // Some content may still draw hidden marks: it could not be read, or
    // leaving them out would have moved shown text.
    bool left_shown = false;
};
// Takes out what the hidden groups paint, on every page, in the forms,
// tiling patterns and Type 3 glyphs the pages draw and in their
// annotations' appearances, and the annotations of hidden groups or with
// an appearance of one, but widgets, so that removing the layers changes
// nothing readers see. State the hidden content sets stays.
HiddenContentResult drop_hidden_content(Document& document, std::set<ObjectId> hidden);

// The PDF/A save: the level's header version, a binary comment line, a
// classic table at level 1 and object streams at levels 2 and 3, a
// two-string /ID, no /Encrypt, a line feed after "%%EOF".
std::expected<Bytes, PdfAConvertError> save_converted(Document& document, PdfATarget level);

}  // namespace pdf_manip::pdfa
