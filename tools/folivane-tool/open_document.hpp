// Reading a file and opening it as a document, shared by the verbs that take
// "FILE [--password P]".
#pragma once

#include <expected>
#include <span>
#include <string>

#include "pdf_syntax/pdf.hpp"

namespace folivane_tool {

struct OpenFailure {
    // "usage", "io", or the refusal's kind ("Decryption", "Invalid", "TooLarge").
    std::string kind;
    std::string message;
};

// Parses FILE and --password, reads the file and opens it. The password copy
// is wiped once the document is open.
std::expected<pdf_syntax::pdf::Pdf, OpenFailure> open_document(std::span<char*> args);

// Prints {"error":KIND,"message":MESSAGE} and gives the exit status 1.
int report_failure(const OpenFailure& failure);

}  // namespace folivane_tool
