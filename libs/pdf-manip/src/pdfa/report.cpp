// The conversion's failure texts.
#include <fmt/format.h>

#include "pdf_manip/pdfa.hpp"

namespace pdf_manip::pdfa {

// Only the step and save failures carry detail_ into the text; a panic names its step alone, and
// the other kinds give fixed sentences.
std::string PdfAConvertError::to_string() const {
    switch (kind_) {
        case Kind::NotPdf:
            return "not a PDF file (missing %PDF header)";
        case Kind::LoadFailed:
            return "load failed (all repair strategies exhausted)";
        case Kind::NoPages:
            return "no pages could be recovered from the input";
        case Kind::Encrypted:
            return "encrypted PDF (decryption failed)";
        case Kind::StepFailed:
            // With step_ "root_repair" and detail_ "the document has no catalog" this reads
            // "root_repair failed: the document has no catalog".
            return fmt::format("{} failed: {}", step_, detail_);
        case Kind::Panic:
            return fmt::format("panic in {}", step_);
        case Kind::SaveFailed:
            return fmt::format("save failed: {}", detail_);
    }
    // Reached when kind_ matches no case above; without this return, control would run off the end
    // of a non-void function, which is undefined behaviour.
    return "load failed (all repair strategies exhausted)";
}

}  // namespace pdf_manip::pdfa
