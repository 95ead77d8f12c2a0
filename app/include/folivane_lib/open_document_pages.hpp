// Page operations, merging and splitting, image extraction and file
// attachments of the open document.
//
// Operations that change the document work on its writable model and end
// with OpenDocument::sync_after_mutation, so the views, the revision and the
// modified flag follow; the edit path (edit_with_undo) takes the undo
// snapshot before and records it when the edit counted a revision.
// Operations that write files never change the open document and write
// every output through a temporary file that then replaces the target;
// none of them writes over the open document's own file.
//
// Page indices are 0-based; the manipulation library counts from 1.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "pdf_manip/attachments.hpp"
#include "pdf_manip/page_range.hpp"

namespace folivane_lib::pdf_session {

namespace fs = std::filesystem;
using folivane_objkit::document::Document;
using pdf_manip::page_range::PageRange;

// ---- the edit path -----------------------------------------------------

// Runs an edit: snapshot first, and an undo step under `label` when the
// edit counted a new revision. The edit's own result is returned.
template <class Edit>
std::expected<void, std::string> edit_with_undo(OpenDocument& doc, std::string label, Edit&& edit) {
    DocSnapshot before = doc.capture_snapshot();
    const std::uint64_t cost = doc.snapshot_cost();
    const std::uint64_t revision = doc.revision();
    std::expected<void, std::string> result = edit(doc);
    if (doc.revision() != revision) doc.history().record(std::move(label), std::move(before), cost);
    return result;
}

// ---- page operations (changing the open document) ------------------------

std::expected<void, std::string> append_pdf(OpenDocument& doc, const fs::path& source);
// Before the page at `index`; the page count appends.
std::expected<void, std::string> insert_pdf_at(OpenDocument& doc, const fs::path& source, std::uint32_t index);
std::expected<void, std::string> delete_pages(OpenDocument& doc, std::span<const std::uint32_t> indices);
// Every page is checked before any is turned: a refusal changes nothing.
std::expected<void, std::string> rotate_pages(OpenDocument& doc, std::span<const std::uint32_t> indices,
                                              std::int32_t rotation);
// Position i of the result shows the page that had index new_order[i].
std::expected<void, std::string> reorder_pages(OpenDocument& doc, std::span<const std::uint32_t> new_order);

// ---- merging, splitting and page ranges (writing new files) ---------------

// `open_path`, when given, is the open document's file: no output may
// replace it.
std::expected<void, std::string> merge_pdfs(std::span<const fs::path> inputs, const fs::path& output,
                                            const std::optional<fs::path>& open_path = std::nullopt);
std::expected<std::vector<std::string>, std::string> split_into_pages(
    const Document& document, const fs::path& folder, const std::optional<fs::path>& open_path = std::nullopt);
std::expected<std::vector<std::string>, std::string> split_pdf(const Document& document,
                                                               std::span<const std::string> ranges,
                                                               const fs::path& folder,
                                                               const std::optional<fs::path>& open_path = std::nullopt);
std::expected<PageRange, std::string> parse_page_range(std::string_view text);
std::expected<void, std::string> extract_pages_to_file(const OpenDocument& doc, std::span<const std::uint32_t> indices,
                                                       const fs::path& output,
                                                       const std::optional<fs::path>& open_path = std::nullopt);

// The dictionary an object stands for, directly or through a reference.
const folivane_objkit::object::Dictionary* resolve_dict(const Document& document,
                                                        const folivane_objkit::object::Object& object);
// /Rect as (left, bottom, right, top), or none.
std::optional<std::array<float, 4>> parse_rect_f32(const folivane_objkit::object::Dictionary& dict);

// ---- images -------------------------------------------------------------

struct ExtractedImageInfo {
    std::string color_space;
    std::string path;
    std::uint32_t page = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // {"page","width","height","color_space","path"}
    nlohmann::ordered_json to_json() const;
};

// Writes every image the pages draw into the folder as "image_p{page}_{n}.{ext}":
// JPEG ("jpg") and JPEG 2000 ("jp2") data as stored, everything else as a
// real PNG; data that cannot be turned into pixels is kept unchanged as "bin".
std::expected<std::vector<ExtractedImageInfo>, std::string> extract_images(const OpenDocument& doc,
                                                                           const fs::path& folder);

// ---- attachments --------------------------------------------------------

using pdf_manip::attachments::AttachmentInfo;
nlohmann::ordered_json to_json(const AttachmentInfo& info);
nlohmann::ordered_json to_json(std::span<const AttachmentInfo> list);

std::vector<AttachmentInfo> list_attachments(const OpenDocument& doc);
std::expected<std::vector<std::uint8_t>, std::string> extract_attachment(const OpenDocument& doc,
                                                                         std::string_view name);
std::expected<void, std::string> add_attachment(OpenDocument& doc, std::string_view name,
                                                std::span<const std::uint8_t> bytes, std::string_view mime_type);
std::expected<void, std::string> remove_attachment(OpenDocument& doc, std::string_view name);

}  // namespace folivane_lib::pdf_session
