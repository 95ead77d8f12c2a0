// The commands that hand the open documents to something outside the
// editor: the print panel, the PDF/A conversion and the recovery copies.
// None changes an open document, its path or its history.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_lib::bodies {

void print_document(commands::Call& call);

// The conversion of a writable document to a PDF/A level, written to the
// output path and validated (the PDF/A subsystem's `convert_doc_to_pdfa`).
// It runs on the blocking pool on a clone, without any lock.
using PdfAConverter = std::function<std::expected<commands::PdfAConvertResult, std::string>(
    folivane_objkit::document::Document document, const std::string& level, const std::string& output_path)>;

// The refusal of a PDF/A copy asked to be written over the open document's
// own file.
inline constexpr std::string_view PDFA_OVER_OPEN_FILE =
    "Failed to convert to PDF/A: the output is the open document's own file; choose another name for the PDF/A copy";

// The body of "convert_to_pdfa" over a converter; registered by the code
// that provides the conversion.
void convert_to_pdfa(commands::Call& call, const PdfAConverter& convert);

// Writes recovery copies of every document with unsaved changes.
void write_recovery_copy(commands::Call& call);

void register_print_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
