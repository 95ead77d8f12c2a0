// Document-level file attachments: the embedded files listed in the
// catalog's /Names /EmbeddedFiles name tree.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/text.hpp"

namespace pdf_manip::attachments {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

struct AttachmentInfo {
    std::string name;              // the name-tree key
    std::string description;       // /Desc, empty when absent
    std::string mime_type;         // the stream's /Subtype, "application/octet-stream" when unknown
    std::string creation_date;     // /Params /CreationDate as written, empty when absent
    std::uint64_t size_bytes = 0;  // /Params /Size when an integer, else 0
    friend bool operator==(const AttachmentInfo&, const AttachmentInfo&) = default;
};

// The dictionary an object stands for: a dictionary itself, or the one a
// reference leads to; null otherwise.
const Dictionary* resolve_dict(const Document& document, const Object& value);

using folivane_support::text::lossy_utf8;

// (key text, value as stored) of every pair of a name-tree node and its
// kids, in tree order: keys that are not strings are passed over, an odd
// last element of a /Names array is ignored, and a /Names array written as
// a reference is not followed. A /Kids walk that loops or runs deeper than
// 64 levels stops. The values point into the document.
std::vector<std::pair<std::string, const Object*>> collect_name_tree_values(const Document& document,
                                                                            const Dictionary& node);

// The pairs of collect_name_tree_values whose value is a reference: (key
// text, file specification id).
std::vector<std::pair<std::string, ObjectId>> collect_embedded_file_entries(const Document& document,
                                                                            const Dictionary& node);

// The attachments in tree order; empty without a usable tree.
std::vector<AttachmentInfo> list_attachments(const Document& document);

// The decoded bytes of the first attachment with that name; decoding stops
// at the object model's default limit (256 MiB).
std::expected<std::vector<std::uint8_t>, std::string> extract_attachment(const Document& document,
                                                                         std::string_view name);

// Adds the file as an attachment. The name tree stays sorted and a name that
// is already there is refused ("Attachment '{}' already exists"); /UF holds
// the name as a text string. Nothing is added when it fails.
std::expected<void, std::string> add_attachment(Document& document, std::string_view name,
                                                std::span<const std::uint8_t> bytes, std::string_view mime_type);

// Lists a file specification object that is already in the document under
// the name, as add_attachment lists the one it makes (the same refusals);
// the tree is made when the document has none.
std::expected<void, std::string> register_attachment(Document& document, std::string_view name, ObjectId spec);

// Removes the first entry with that name from the root's /Names array and
// drops its file specification and data once nothing else refers to them.
std::expected<void, std::string> remove_attachment(Document& document, std::string_view name);

}  // namespace pdf_manip::attachments
