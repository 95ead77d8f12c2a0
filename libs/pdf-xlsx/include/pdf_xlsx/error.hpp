// The one error of the XLSX export: a kind and the cause's text.
#pragma once

#include <cstdint>
#include <string>

#include "folivane_extract/error.hpp"
#include "folivane_objkit/error.hpp"

namespace pdf_xlsx::error {

struct XlsxError {
    enum class Kind : std::uint8_t { Pdf, Extract, Xlsx, Io, Other };
    Kind kind = Kind::Other;
    // The cause's own text (Other: the message).
    std::string message;

    static XlsxError pdf(const folivane_objkit::error::Error& e) { return {Kind::Pdf, e.message()}; }
    static XlsxError extract(const folivane_extract::error::ExtractError& e) { return {Kind::Extract, e.message()}; }
    static XlsxError xlsx(std::string text) { return {Kind::Xlsx, std::move(text)}; }
    static XlsxError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static XlsxError other(std::string text) { return {Kind::Other, std::move(text)}; }

    // "PDF error: …", "extraction error: …", "XLSX error: …", "I/O error: …",
    // or the bare message.
    std::string display() const;
    friend bool operator==(const XlsxError&, const XlsxError&) = default;
};

}  // namespace pdf_xlsx::error
