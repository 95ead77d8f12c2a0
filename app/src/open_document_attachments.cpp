// File attachments of the open document.
#include "folivane_lib/open_document_pages.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::pdf_session {

namespace attachments = pdf_manip::attachments;

// The object keeps insertion order, so the keys appear in exactly the order they are set here.
nlohmann::ordered_json to_json(const AttachmentInfo& info) {
    nlohmann::ordered_json j;
    j["name"] = info.name;
    j["size_bytes"] = info.size_bytes;
    j["description"] = info.description;
    j["mime_type"] = info.mime_type;
    j["creation_date"] = info.creation_date;
    return j;
}

nlohmann::ordered_json to_json(std::span<const AttachmentInfo> list) {
    // Starting from an explicit array makes an empty list serialize as [] rather than null.
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const AttachmentInfo& info : list) j.push_back(to_json(info));
    return j;
}

std::vector<AttachmentInfo> list_attachments(const OpenDocument& doc) { return doc.attachments(); }

std::expected<std::vector<std::uint8_t>, std::string> extract_attachment(const OpenDocument& doc,
                                                                         std::string_view name) {
    // Reading goes through the const document, so no sync follows, unlike the two functions below.
    return attachments::extract_attachment(doc.document(), name);
}

std::expected<void, std::string> add_attachment(OpenDocument& doc, std::string_view name,
                                                std::span<const std::uint8_t> bytes, std::string_view mime_type) {
    // The sync runs only after the change has succeeded; a failed add returns its own error first,
    // and success means that both steps worked.
    if (auto r = attachments::add_attachment(doc.document_mut(), name, bytes, mime_type); !r) return r;
    return doc.sync_after_mutation();
}

std::expected<void, std::string> remove_attachment(OpenDocument& doc, std::string_view name) {
    // Same order as in add_attachment: a failed removal returns before the sync.
    if (auto r = attachments::remove_attachment(doc.document_mut(), name); !r) return r;
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
