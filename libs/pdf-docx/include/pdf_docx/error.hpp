// The one error of the DOCX export: a kind and the cause's text.
#pragma once

#include <cstdint>
#include <string>

#include "folivane_extract/error.hpp"
#include "folivane_objkit/error.hpp"
#include "folivane_support/zip_writer.hpp"

namespace pdf_docx::error {

struct DocxError {
    enum class Kind : std::uint8_t { Pdf, Extract, Xml, Zip, Io, Other };
    Kind kind = Kind::Other;
    // The cause's own display text (Other: the message).
    std::string message;

    static DocxError pdf(const folivane_objkit::error::Error& e) { return {Kind::Pdf, e.message()}; }
    static DocxError extract(const folivane_extract::error::ExtractError& e) { return {Kind::Extract, e.message()}; }
    static DocxError xml(std::string text) { return {Kind::Xml, std::move(text)}; }
    static DocxError zip(const folivane_support::zip::ZipError& e) { return {Kind::Zip, e.display()}; }
    static DocxError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static DocxError other(std::string text) { return {Kind::Other, std::move(text)}; }

    // "PDF error: …", "extraction error: …", "XML error: …", "ZIP error: …",
    // "I/O error: …", or the bare message.
    std::string display() const;
    friend bool operator==(const DocxError&, const DocxError&) = default;
};

}  // namespace pdf_docx::error
