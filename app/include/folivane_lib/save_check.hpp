// The check every save runs on the bytes it is about to write: read back
// with the engine, their own trailer must lead to a catalog, and they must
// hold at least as many pages as the engine read in the document before. A writer that silently left out
// what it could not read would otherwise replace a user's file with less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "pdf_engine/document.hpp"

namespace folivane_lib::save_check {

// What the engine reads in a document: whether it has a catalog, and its pages.
struct DocumentShape {
    // Informative: the written file must have a catalog in every case.
    bool catalog = false;
    std::size_t pages = 0;
};

DocumentShape shape_of(const pdf_engine::document::PdfDocument& document);

// Opens the bytes with the engine (with the password, empty for none) and
// compares them with what the document held. The error says what the
// written file would lose; nothing has been written when it is returned.
std::expected<void, std::string> check_written(std::span<const std::uint8_t> bytes, const DocumentShape& expected,
                                               std::string_view password = {});

}  // namespace folivane_lib::save_check
