// The conversion's failure texts and its report as the front end reads it.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "pdf_manip/pdfa.hpp"

namespace pdf_manip::pdfa {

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
            return fmt::format("{} failed: {}", step_, detail_);
        case Kind::Panic:
            return fmt::format("panic in {}", step_);
        case Kind::SaveFailed:
            return fmt::format("save failed: {}", detail_);
    }
    return "load failed (all repair strategies exhausted)";
}

std::string PdfAConvertReport::to_json() const {
    nlohmann::ordered_json j;
    j["page_count"] = page_count;
    j["text_streams_repositioned"] = text_streams_repositioned;
    j["output_intent_added"] = output_intent_added;
    j["page_tree_repaired"] = page_tree_repaired;
    j["fonts_inspected"] = fonts ? fonts->fonts_inspected : 0;
    j["fonts_non_embedded"] = fonts ? fonts->fonts_non_embedded : 0;
    j["fonts_embedded"] = fonts ? fonts->fonts_embedded : 0;
    auto failed = nlohmann::ordered_json::array();
    if (fonts)
        for (const auto& [font, reason] : fonts->failures) failed.push_back(fmt::format("{}: {}", font, reason));
    j["fonts_failed"] = std::move(failed);
    j["encryption_removed"] = encryption_removed;
    j["js_actions_removed"] = js_actions_removed;
    j["embedded_files_removed"] = embedded_files_removed;
    j["file_attachment_annotations_removed"] = file_attachment_annotations_removed;
    j["long_string_fixes"] = long_string_fixes;
    j["programs_subsetted"] = programs_subsetted;
    j["subset_bytes_saved"] = subset_bytes_saved;
    j["warnings"] = warnings;
    // Texts from files may hold bytes that are not UTF-8: replaced, not refused.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pdf_manip::pdfa
