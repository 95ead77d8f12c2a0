// Loading a document whose trailer names /Encrypt.
//
// The password is checked against the /Encrypt dictionary before any other
// object is read, so every object can be decrypted as it is parsed: streams
// are cut by their /Length (resolved through objects that are themselves
// decrypted), and object streams are opened only once decrypted. A file
// that needs a password and got none, or got a wrong one, is refused: an
// almost empty document must never pass for the file's content.
#include <string_view>

#include "encryption/lookup.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/reader.hpp"
#include "folivane_support/log.hpp"
#include "reader_common.hpp"

namespace folivane_objkit::reader {

using object::Object;
using object::ObjectId;

namespace {

// A password check that failed only because the password does not fit (as
// opposed to a dictionary that cannot be read at all).
bool is_wrong_password(const Error& e) {
    const auto* d = e.get_if<error::Decryption>();
    return d != nullptr && d->error.kind == encryption::DecryptionError::Kind::IncorrectPassword;
}
}  // namespace

std::expected<void, Error> Reader::load_encrypted_document(const LoadOptions::ObjectFilter& filter) {
    // 1. The /Encrypt dictionary: direct in the trailer, or the object its
    // reference names (read as stored: it is never encrypted).
    const Object* entry = document.trailer.find("Encrypt");
    if (entry == nullptr) return std::unexpected(error::dict_key("Encrypt"));
    if (entry->is_null()) {
        folivane_support::log::warn(TARGET, "trailer /Encrypt is null; the file is read as not encrypted");
        document.trailer.remove("Encrypt");
        load_objects_raw(filter);
        return {};
    }
    if (const ObjectId* ref = entry->if_reference()) {
        const ObjectId id = *ref;
        parser::ResolvingIds resolving;
        auto dict = get_object(id, resolving);
        if (!dict) return std::unexpected(dict.error());
        document.objects.insert_or_assign(id, std::move(*dict));
    } else if (!entry->is_dict()) {
        return std::unexpected(error::object_type("Dictionary", entry->type_name()));
    }

    // Crypt filters named through references: read as stored, like the
    // dictionary that names them, so the key can be derived.
    if (auto found = encryption::detail::encrypt_dictionary(document)) {
        const object::Dictionary encrypt = **found;
        auto load_raw = [this](const Object* value) -> const Object* {
            const ObjectId* ref = value ? value->if_reference() : nullptr;
            if (ref == nullptr) return value;
            parser::ResolvingIds resolving;
            auto loaded = get_object(*ref, resolving);
            if (!loaded) return nullptr;
            return &document.objects.insert_or_assign(*ref, std::move(*loaded)).first->second;
        };
        if (const Object* cf = load_raw(encrypt.find("CF")); cf && cf->is_dict()) {
            // A copy: loading an entry may replace the object that holds /CF.
            const object::Dictionary filters = *cf->if_dict();
            for (const auto& filter_entry : filters) load_raw(&filter_entry.value);
        }
    }
    // Only the standard security handler takes a password: any other is
    // refused as such, never reported as a password question.
    {
        auto dict = encryption::detail::encrypt_dictionary(document);
        if (!dict) return std::unexpected(dict.error());
        const Object* handler = (*dict)->find("Filter");
        if (handler == nullptr || !handler->is_name()) return std::unexpected(error::dict_key("Filter"));
        if (*handler->if_name() != "Standard") {
            return std::unexpected(error::UnsupportedSecurityHandler{*handler->if_name()});
        }
    }

    // 2. The key of an earlier load of this file, when the caller kept it
    // and the dictionary is still the one it came from.
    bool decrypted = false;
    if (options.encryption_state) decrypted = document.decrypt_with(*options.encryption_state).has_value();

    // 3. Else the password: the empty one first (files protected by an owner
    // password only open without asking), then the one given. With only the
    // /Encrypt object in the map the decryption decrypts nothing: it derives
    // the key from the password as authenticated, removes /Encrypt from the
    // trailer and the map, and keeps the state (naming the /Encrypt object)
    // for a later save.
    if (!decrypted) {
        std::string_view used;
        if (auto empty = document.authenticate_password(""); !empty) {
            if (!is_wrong_password(empty.error())) return std::unexpected(empty.error());
            if (!password) {
                folivane_support::log::warn(TARGET, "PDF is encrypted and requires a password");
                return std::unexpected(error::PasswordRequired{});
            }
            if (auto given = document.authenticate_password(*password); !given) {
                if (!is_wrong_password(given.error())) return std::unexpected(given.error());
                folivane_support::log::warn(TARGET, "Invalid password provided for encrypted PDF");
                return std::unexpected(error::InvalidPassword{});
            }
            used = *password;
        }
        if (auto ok = document.decrypt(used); !ok) return ok;
    }
    // A file of revisions 2 to 4 without /ID had its key derived from no
    // bytes; an /ID whose first element is empty says the same to every
    // reader, so the saved file is encrypted with the same key, opens
    // elsewhere, and carries the identifier encrypted files need.
    if (document.encryption_state && document.encryption_state->revision <= 4 &&
        document.trailer.find("ID") == nullptr) {
        folivane_support::log::warn(TARGET, "encrypted file without /ID: its key is derived from an empty identifier");
        document.trailer.set("ID", object::Array{Object::string({}, object::StringFormat::Hexadecimal),
                                                 Object::string({}, object::StringFormat::Hexadecimal)});
    }
    encryption_state = document.encryption_state;

    // 4. Every object, decrypted as it is parsed; object streams are opened
    // after their decryption.
    load_objects_raw(filter);
    return {};
}

}  // namespace folivane_objkit::reader
