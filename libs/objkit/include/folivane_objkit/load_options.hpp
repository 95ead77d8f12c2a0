// Options handed to the reader when a document is loaded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "folivane_objkit/object.hpp"

namespace folivane_objkit::encryption {
struct EncryptionState;  // folivane_objkit/encryption.hpp
}

namespace folivane_objkit::load_options {

struct LoadOptions {
    static constexpr std::size_t DEFAULT_LIMIT = 268'435'456;  // 256 MiB

    // Applied to every parsed object: none drops the object; otherwise the
    // (possibly changed) object is kept and the returned pair discarded.
    using ObjectFilter =
        std::function<std::optional<std::pair<object::ObjectId, object::Object>>(object::ObjectId, object::Object&)>;

    std::optional<std::string> password;
    // The state an earlier load of the same file was decrypted with. A file
    // whose /Encrypt dictionary is that state's is decrypted with its key and
    // asks for no password, so a document opened once with its password can
    // read its own bytes again without keeping the password; any other file
    // takes the password route.
    std::shared_ptr<const encryption::EncryptionState> encryption_state;
    std::optional<std::size_t> max_document_size = DEFAULT_LIMIT;
    std::optional<std::size_t> max_decompressed_size = DEFAULT_LIMIT;
    ObjectFilter object_filter;
    bool strict_header = false;
    bool defer_object_streams = false;

    static LoadOptions with_password(std::string_view password) {
        LoadOptions o;
        o.password = std::string(password);
        return o;
    }
};

}  // namespace folivane_objkit::load_options
