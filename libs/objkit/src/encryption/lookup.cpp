/*
 * Finds the encryption dictionary and the file identifier through the document's trailer, for the
 * code that makes or reads an encryption state. The results point into the document, so they hold
 * only while it lives and is not changed.
 */
#include "encryption/lookup.hpp"

namespace folivane_objkit::encryption::detail {

std::expected<const object::Dictionary*, Error> encrypt_dictionary(const document::Document& document) {
    const object::Object* value = document.trailer.find("Encrypt");
    if (value != nullptr) {
        if (const object::Dictionary* dict = value->if_dict()) return dict;
    }
    // Reached when /Encrypt is missing as well as when it is not a dictionary in place, so
    // get_encrypted decides both cases.
    return document.get_encrypted();
}

std::expected<std::span<const std::uint8_t>, DecryptionError> file_id(const document::Document& document) {
    const object::Object* id = document.trailer.find("ID");
    if (id == nullptr) return std::unexpected(DecryptionError::Kind::MissingFileID);
    const object::Array* array = id->if_array();
    if (array == nullptr || array->empty()) return std::unexpected(DecryptionError::Kind::InvalidType);
    const object::StringValue* first = array->front().if_string();
    if (first == nullptr) return std::unexpected(DecryptionError::Kind::InvalidType);
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(first->bytes.data()),
                                         first->bytes.size());
}

std::expected<std::span<const std::uint8_t>, DecryptionError> key_file_id(const document::Document& document) {
    // Only a missing /ID gives the empty span; a malformed one still fails with InvalidType.
    if (document.trailer.find("ID") == nullptr) return std::span<const std::uint8_t>{};
    return file_id(document);
}

}  // namespace folivane_objkit::encryption::detail
