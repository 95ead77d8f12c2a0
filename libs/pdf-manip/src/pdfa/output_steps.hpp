// The steps that give a converted file the form PDF/A asks of the file as a
// whole: the clean-up of scripts and attachments, the catalog repair, the
// metadata packet, the storage compaction and the save.
#pragma once

#include <expected>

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

// The PDF/A save: the level's header version, a binary comment line, a
// classic table at level 1 and object streams at levels 2 and 3, a
// two-string /ID, no /Encrypt, a line feed after "%%EOF".
std::expected<Bytes, PdfAConvertError> save_converted(Document& document, PdfATarget level);

}  // namespace pdf_manip::pdfa
