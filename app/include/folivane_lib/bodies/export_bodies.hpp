// The exports of the open document into other file formats, and the table
// count that shares its recognition with the table export after it. Each
// works on a clone taken under the document lock and runs on the blocking
// pool with no lock held, so the window stays responsive and an edit made
// meanwhile is neither exported nor lost.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/structured_export.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_lib::bodies {

// The refusal of every export of a document opened without its owner
// password whose permissions forbid copying its content.
inline constexpr std::string_view EXPORT_NOT_PERMITTED =
    "This document's permissions do not allow copying its content; open it with its owner password to export it";

// Writes the document into the checked output path.
using ConversionWork =
    std::function<std::expected<void, std::string>(folivane_objkit::document::Document, const std::filesystem::path&)>;

// One conversion command: its single allowed extension, its log lines, the
// prefix of a failed blocking task, and the work (none while the converter
// does not exist; such a row is not registered).
struct ConversionRow {
    std::string_view command;
    std::string_view extension;
    std::string_view started;
    std::string_view finished;
    std::string_view failed;  // followed by the work's message
    std::string_view task_failed;
    ConversionWork work;
};

// The rows of the four conversions, in the order docx, xlsx, pptx, markdown.
std::span<const ConversionRow> conversion_rows();

// The common body of the conversions.
void convert_document(commands::Call& call, const ConversionRow& row);

// The recognition and the workbook behind the two table commands.
using TableCount = std::function<std::expected<std::size_t, std::string>(
    structured_export::TableCache&, structured_export::Fingerprint, folivane_objkit::document::Document)>;
using TableExport = std::function<std::expected<std::size_t, std::string>(
    structured_export::TableCache&, structured_export::Fingerprint, folivane_objkit::document::Document,
    const std::filesystem::path&)>;

void count_document_tables(commands::Call& call, const TableCount& count = structured_export::count_doc_tables);
void export_tables_to_xlsx(commands::Call& call,
                           const TableExport& write = structured_export::export_doc_tables_cached);

// Registers every conversion whose work exists, and the two table commands.
void register_export_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
