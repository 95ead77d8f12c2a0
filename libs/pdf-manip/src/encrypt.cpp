/*
 * Encrypts a document in memory under a chosen method and, if asked, writes it out. Both entry
 * points run through encrypt_document_keeping_state, which checks the passwords, makes sure of a
 * file identifier where the key needs one, builds the encryption state and applies it. The state
 * must reach the writer as well, which is why the saving path keeps it while encrypt_document
 * drops it.
 */
#include "pdf_manip/encrypt.hpp"

#include <string_view>
#include <utility>

#include "folivane_objkit/encryption.hpp"
#include "folivane_support/text.hpp"

namespace pdf_manip::encrypt {

namespace {

using folivane_objkit::encryption::CryptFilterMap;
using folivane_objkit::encryption::EncryptionState;
using folivane_objkit::encryption::EncryptionVersion;

// The low twelve bits are clear and those above them set, which leaves room for the grants that
// permission_value adds.
constexpr std::int64_t NO_PERMISSIONS = -4096;
// One name joins the three places that must agree in the AES-128 case: the key in the filter map,
// the stream filter and the string filter.
constexpr std::string_view FILTER_NAME = "StdCF";

std::unexpected<ManipError> refused(std::string text) {
    return std::unexpected(ManipError(error::Encryption{std::move(text)}));
}

// Maps the method to the parameters of its revision. The document goes to the revisions 2 to 4 and
// must carry its identifier by then; the AES-256 state is made from the passwords and permissions
// alone.
std::expected<EncryptionState, folivane_objkit::Error> new_state(const Document& document, EncryptMethod method,
                                                                 std::string_view owner, std::string_view user,
                                                                 std::int64_t permissions) {
    switch (method) {
        case EncryptMethod::Rc4Key40:
            return EncryptionState::try_from(EncryptionVersion::Revision2{
                .document = document, .owner_password = owner, .user_password = user, .permissions = permissions});
        case EncryptMethod::Rc4Key128:
            return EncryptionState::try_from(EncryptionVersion::Revision3{.document = document,
                                                                          .owner_password = owner,
                                                                          .user_password = user,
                                                                          .key_length = 128,
                                                                          .permissions = permissions});
        case EncryptMethod::AesKey128: {
            CryptFilterMap filters;
            filters.emplace(std::string(FILTER_NAME),
                            std::make_shared<const folivane_objkit::encryption::crypt_filters::Aes128CryptFilter>());
            return EncryptionState::try_from(EncryptionVersion::Revision4{.document = document,
                                                                          .encrypt_metadata = true,
                                                                          .crypt_filters = std::move(filters),
                                                                          .stream_filter = std::string(FILTER_NAME),
                                                                          .string_filter = std::string(FILTER_NAME),
                                                                          .owner_password = owner,
                                                                          .user_password = user,
                                                                          .permissions = permissions});
        }
        case EncryptMethod::AesKey256:
            return folivane_objkit::encryption::aes256_encryption_state(owner, user, permissions);
    }
    using folivane_objkit::encryption::DecryptionError;
    // Reached when the method holds a value that no case above names.
    return std::unexpected(folivane_objkit::Error(DecryptionError(DecryptionError::Kind::UnsupportedEncryption)));
}

}  // namespace

void EncryptConfig::allow_all() {
    allow_print = allow_modify = allow_copy = allow_annotate = true;
    allow_fill_forms = allow_accessibility = allow_assemble = allow_print_high_quality = true;
}

std::int64_t permission_value(const EncryptConfig& config) {
    std::int64_t p = NO_PERMISSIONS;
    const std::pair<bool, std::int64_t> bits[] = {
        {config.allow_print, 4},        {config.allow_modify, 8},
        {config.allow_copy, 16},        {config.allow_annotate, 32},
        {config.allow_fill_forms, 256}, {config.allow_accessibility, 512},
        {config.allow_assemble, 1024},  {config.allow_print_high_quality, 2048},
    };
    // Each value is a distinct bit that is clear in the base, so adding works like setting it.
    // Print and copy give -4096 + 4 + 16 = -4076; all eight grants give -4096 + 3900 = -196.
    for (const auto& [granted, value] : bits)
        if (granted) p += value;
    return p;
}

void ensure_document_id(Document& document) {
    // An identifier that is present is kept, as keys may already have been derived from it.
    if (document.trailer.has("ID")) return;
    document.trailer.set("ID", folivane_objkit::encryption::random_file_identifier());
}

std::expected<void, ManipError> encrypt_document(Document& document, const EncryptConfig& config) {
    auto state = encrypt_document_keeping_state(document, config);
    if (!state) return std::unexpected(state.error());
    return {};
}

std::expected<EncryptionState, ManipError> encrypt_document_keeping_state(Document& document,
                                                                          const EncryptConfig& config) {
    // Both passwords are checked before the document is touched, so these refusals need no
    // undoing.
    if (!folivane_support::text::is_valid_utf8(config.user_password))
        return refused("user_password is not valid UTF-8");
    if (!folivane_support::text::is_valid_utf8(config.owner_password))
        return refused("owner_password is not valid UTF-8");
    const std::string_view user = config.user_password;
    // An empty owner password falls back to the user password, so one password then serves both
    // roles. Both views point into config, which has to outlive their use here.
    const std::string_view owner = config.owner_password.empty() ? user : std::string_view(config.owner_password);

    // Revisions 2 to 4 derive the file key from the identifier; revisions 5
    // and 6 get one from the model's encryption.
    const bool adds_id = config.method != EncryptMethod::AesKey256 && !document.trailer.has("ID");
    // This has to come before new_state, which reads the identifier from the document for these
    // methods.
    if (adds_id) ensure_document_id(document);
    // A refusal takes the identifier back, so the caller's document is as it was.
    auto give_back_id = [&] {
        // An identifier that the document brought along stays; one added above is removed.
        if (adds_id) document.trailer.remove("ID");
    };

    auto state = new_state(document, config.method, owner, user, permission_value(config));
    if (!state) {
        give_back_id();
        return refused(state.error().message());
    }
    // On success the document's objects are changed in place, and the caller gets the state that
    // belongs to them.
    if (auto encrypted = document.encrypt(*state); !encrypted) {
        give_back_id();
        return refused(encrypted.error().message());
    }
    return std::move(*state);
}

std::expected<void, ManipError> encrypt_and_save(Document& document, const EncryptConfig& config,
                                                 folivane_objkit::writer::ByteSink& sink) {
    auto state = encrypt_document_keeping_state(document, config);
    // A failure up to here is an encryption error, one from the save below an IO error. If saving
    // fails, the document in memory stays encrypted.
    if (!state) return std::unexpected(state.error());
    // A document read from object streams is written with them again, the
    // packed objects inside encrypted object streams.
    if (auto saved = document.save_keeping_object_streams(sink, &*state); !saved)
        return std::unexpected(ManipError::io(saved.error().message));
    return {};
}

}  // namespace pdf_manip::encrypt
