// The document-level operations of the security handler.
#include <folivane_support/log.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include "encryption/lookup.hpp"
#include "encryption/object_crypt.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/object_stream.hpp"

namespace folivane_objkit::document {

namespace {

using encryption::DecryptionError;
using encryption::EncryptionState;
using encryption::SecretBytes;
using encryption::algorithms::PasswordAlgorithm;

constexpr std::string_view TARGET = "folivane_objkit::encryption";

// The parameters to check passwords against: the /Encrypt dictionary, or the
// state kept from an earlier decryption.
std::expected<PasswordAlgorithm, Error> password_parameters(const Document& document) {
    if (encryption::detail::encrypt_dictionary(document)) return PasswordAlgorithm::try_from(document);
    if (document.encryption_state) return PasswordAlgorithm::from(*document.encryption_state);
    return std::unexpected(error::NotEncrypted{});
}

// Both checks always run, so the time taken does not tell which one failed.
std::expected<void, Error> check_password(const Document& document, const PasswordAlgorithm& params,
                                          const SecretBytes& password) {
    auto owner = params.authenticate_owner_password(document, password.span());
    auto user = params.authenticate_user_password(document, password.span());
    if (owner || user) return {};
    return std::unexpected(Error(user.error()));
}

// The integer under `key`, when it is one.
std::optional<std::int64_t> integer_at(const object::Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    const std::int64_t* number = value ? value->if_integer() : nullptr;
    return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

// Whether the string under `key` begins with `kept` (a decoded state keeps
// only the part of /O and /U its revision reads) and `kept` is not empty
// unless the key is absent too.
bool string_begins_with(const object::Dictionary& dict, std::string_view key, const encryption::Bytes& kept) {
    const Object* value = dict.find(key);
    if (value == nullptr || !value->is_string()) return kept.empty();
    const std::string& bytes = value->if_string()->bytes;
    return !kept.empty() && bytes.size() >= kept.size() &&
           std::equal(kept.begin(), kept.end(), bytes.begin(),
                      [](std::uint8_t k, char b) { return k == static_cast<std::uint8_t>(b); });
}

// Whether the /Encrypt dictionary is the one `state` was decoded from: the
// same version, revision and permissions, and the same password hashes,
// which hang on the file key (revisions 2 to 4) or wrap it (5 and 6).
bool is_dictionary_of(const object::Dictionary& dict, const EncryptionState& state) {
    if (integer_at(dict, "V").value_or(0) != state.version) return false;
    if (integer_at(dict, "R") != state.revision) return false;
    const auto p = integer_at(dict, "P");
    // /P is a 32-bit field that writers give as signed or unsigned.
    if (!p || static_cast<std::uint32_t>(*p) != static_cast<std::uint32_t>(state.p_value)) return false;
    if (!string_begins_with(dict, "O", state.o_value) || !string_begins_with(dict, "U", state.u_value)) return false;
    if (state.revision >= 5)
        return string_begins_with(dict, "OE", state.oe_value) && string_begins_with(dict, "UE", state.ue_value);
    return true;
}

// The rest of a decryption once the state is known: every object decrypted
// (none changed unless all decrypt), object streams unpacked, /Encrypt gone
// and the state kept.
std::expected<void, Error> decrypt_under(Document& document, EncryptionState state) {
    std::optional<ObjectId> encrypt_id;
    const Object* entry = document.trailer.find("Encrypt");
    if (entry == nullptr) return std::unexpected(error::dict_key("Encrypt"));
    if (const ObjectId* ref = entry->if_reference()) {
        encrypt_id = *ref;
    } else if (!entry->is_dict()) {
        return std::unexpected(error::object_type("Reference", entry->type_name()));
    }

    // Every object must decrypt before any is changed: a document half in
    // plain text and half in ciphertext would be saved as garbage.
    for (auto& [id, value] : document.objects) {
        if (id == encrypt_id) continue;
        auto ok = encryption::detail::crypt_object(state, id.number, id.generation, value,
                                                   encryption::detail::Direction::Decrypt, false);
        if (!ok) {
            folivane_support::log::warn(TARGET, "object {} {} cannot be decrypted: {}", id.number, id.generation,
                                        ok.error().message());
            return std::unexpected(Error(ok.error()));
        }
    }
    for (auto& [id, value] : document.objects) {
        if (id == encrypt_id) continue;
        if (auto ok = encryption::decrypt_object(state, id.number, id.generation, value); !ok) {
            return std::unexpected(Error(ok.error()));
        }
    }

    // Objects packed in object streams could not be read before: they come
    // out now, without replacing an object stored on its own.
    std::vector<std::pair<ObjectId, Object>> unpacked;
    for (const auto& [id, value] : document.objects) {
        const object::Stream* stream = value.if_stream();
        if (stream == nullptr || !stream->dict.has_type("ObjStm")) continue;
        object::Stream copy = *stream;
        auto os = object_stream::ObjectStream::new_with_limit(copy, load_options::LoadOptions::DEFAULT_LIMIT);
        if (!os) {
            folivane_support::log::warn(TARGET, "object stream {} {} R cannot be read: {}", id.number, id.generation,
                                        os.error().message());
            continue;
        }
        for (auto& member : os->objects) unpacked.emplace_back(member.first, std::move(member.second));
    }
    for (auto& [id, value] : unpacked) document.objects.try_emplace(id, std::move(value));

    document.trailer.remove("Encrypt");
    if (encrypt_id) document.objects.erase(*encrypt_id);
    state.encrypt_object_id = encrypt_id;
    document.encryption_state = std::move(state);
    return {};
}

}  // namespace

std::expected<void, Error> Document::authenticate_password(std::string_view password) const {
    auto params = password_parameters(*this);
    if (!params) return std::unexpected(params.error());
    auto prepared = params->prepare_password(password);
    if (!prepared) return std::unexpected(Error(prepared.error()));
    return check_password(*this, *params, *prepared);
}

std::expected<void, Error> Document::authenticate_owner_password(std::string_view password) const {
    auto params = password_parameters(*this);
    if (!params) return std::unexpected(params.error());
    auto prepared = params->prepare_password(password);
    if (!prepared) return std::unexpected(Error(prepared.error()));
    if (auto ok = params->authenticate_owner_password(*this, prepared->span()); !ok) {
        return std::unexpected(Error(ok.error()));
    }
    return {};
}

std::expected<void, Error> Document::encrypt(const EncryptionState& state) {
    if (encryption::detail::encrypt_dictionary(*this)) return std::unexpected(error::AlreadyEncrypted{});
    // Refuse what could not be opened again before any object changes.
    if (auto ok = state.check(); !ok) return std::unexpected(Error(ok.error()));
    if (state.revision <= 4) {
        // The key of these revisions hangs on the file identifier.
        if (auto id = encryption::detail::file_id(*this); !id) return std::unexpected(Error(id.error()));
    }
    object::Dictionary encrypt_dict = state.encode();

    std::vector<ObjectId> done;
    done.reserve(objects.size());
    for (auto& [id, value] : objects) {
        if (auto ok = encryption::encrypt_object(state, id.number, id.generation, value); !ok) {
            // Decrypting our own output gives back exactly what was there.
            for (const ObjectId& back : done) {
                (void)encryption::decrypt_object(state, back.number, back.generation, objects.at(back));
            }
            return std::unexpected(Error(ok.error()));
        }
        done.push_back(id);
    }

    // An encrypted file must carry a file identifier. Revisions 5 and 6 do
    // not derive anything from it, so a missing or unusable one is replaced
    // by a fresh random identifier.
    if (!encryption::detail::file_id(*this)) trailer.set("ID", encryption::random_file_identifier());
    const ObjectId encrypt_id = add_object(std::move(encrypt_dict));
    trailer.set("Encrypt", encrypt_id);
    encryption_state.reset();
    return {};
}

std::expected<void, Error> Document::decrypt(std::string_view password) {
    if (!encryption::detail::encrypt_dictionary(*this)) return std::unexpected(error::NotEncrypted{});
    auto params = PasswordAlgorithm::try_from(*this);
    if (!params) return std::unexpected(params.error());
    auto prepared = params->prepare_password(password);
    if (!prepared) return std::unexpected(Error(prepared.error()));
    if (auto ok = check_password(*this, *params, *prepared); !ok) return ok;
    auto state = EncryptionState::decode(*this, prepared->span());
    if (!state) return std::unexpected(state.error());
    return decrypt_under(*this, std::move(*state));
}

std::expected<void, Error> Document::decrypt_with(const EncryptionState& known) {
    auto dict = encryption::detail::encrypt_dictionary(*this);
    if (!dict) return std::unexpected(error::NotEncrypted{});
    if (!is_dictionary_of(**dict, known)) return std::unexpected(error::InvalidPassword{});
    EncryptionState state = known.clone();
    state.encrypt_object_id.reset();
    return decrypt_under(*this, std::move(state));
}

}  // namespace folivane_objkit::document
