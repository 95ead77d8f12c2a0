// The open document's Word, PowerPoint and Excel exports: the office
// converter turns a clone of the document into a package, and the package
// goes through the export writer to the path the user chose. A converter
// failure writes nothing, so an existing file at the target stays as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"

namespace folivane_lib::pdf_session {

// What one office export says about itself: the failure text around the
// converter's reason, the format named in the writer's messages, and the
// hint that completes the writer's empty-package message.
struct OfficeFormat {
    std::string_view failure;  // one "{}" for the converter's display text
    std::string_view kind;
    std::string_view hint;
};

extern const OfficeFormat DOCX_FORMAT;
extern const OfficeFormat PPTX_FORMAT;
extern const OfficeFormat XLSX_FORMAT;

// A converter seen from the session: the package bytes, or the display text
// of its error.
using OfficeConverter =
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(const folivane_objkit::document::Document&)>;

// Runs the converter and writes its package; the bytes are released before
// returning.
std::expected<void, std::string> convert_doc_with(const folivane_objkit::document::Document& document,
                                                  const std::filesystem::path& path, const OfficeFormat& format,
                                                  const OfficeConverter& converter);

std::expected<void, std::string> convert_doc_to_docx(folivane_objkit::document::Document document,
                                                     const std::filesystem::path& path);
std::expected<void, std::string> convert_doc_to_pptx(folivane_objkit::document::Document document,
                                                     const std::filesystem::path& path);
std::expected<void, std::string> convert_doc_to_xlsx(folivane_objkit::document::Document document,
                                                     const std::filesystem::path& path);

}  // namespace folivane_lib::pdf_session
