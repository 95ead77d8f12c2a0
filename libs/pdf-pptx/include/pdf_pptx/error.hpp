// The one error of the PPTX export: a kind and the cause's text.
#pragma once

#include <cstdint>
#include <string>

#include "folivane_support/zip_writer.hpp"

namespace pdf_pptx::error {

struct PptxError {
    enum class Kind : std::uint8_t { Other, Zip, Io };
    Kind kind = Kind::Other;
    // The cause's own display text (Other: the message).
    std::string message;

    static PptxError other(std::string text) { return {Kind::Other, std::move(text)}; }
    static PptxError zip(const folivane_support::zip::ZipError& e) { return {Kind::Zip, e.display()}; }
    static PptxError io(std::string text) { return {Kind::Io, std::move(text)}; }

    // The bare message, "ZIP error: …" or "I/O error: …".
    std::string display() const;
    friend bool operator==(const PptxError&, const PptxError&) = default;
};

}  // namespace pdf_pptx::error
