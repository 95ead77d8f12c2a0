// The security-handler state of the writable model, the /Encrypt dictionary
// it is read from and written as, requests for new protection, and the
// encryption and decryption of single objects.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_objkit/encryption/crypt_filters.hpp"
#include "folivane_objkit/encryption/decryption_error.hpp"
#include "folivane_objkit/encryption/secret_bytes.hpp"
#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::document {
class Document;
}

namespace folivane_objkit::encryption {

using Bytes = std::vector<std::uint8_t>;
using SharedCryptFilter = std::shared_ptr<const crypt_filters::CryptFilter>;
// Crypt filters by name, ordered byte-wise by name.
using CryptFilterMap = std::map<std::string, SharedCryptFilter>;

// A request to protect a document with new passwords. `permissions` is the
// PDF permission bit set shifted by one (bit k is PDF bit k + 1: 2 print,
// 3 modify, 4 copy, 5 annotate, 8 fill forms, 9 extract for accessibility,
// 10 assemble, 11 print at high quality). Texts and the document are only
// read, during EncryptionState::try_from.
struct EncryptionVersion {
    // V 1, R 2: RC4 with a 40-bit key.
    struct Revision2 {
        const document::Document& document;  // its trailer /ID feeds the key
        std::string_view owner_password{};
        std::string_view user_password{};
        std::int64_t permissions = 0;
    };
    // V 2, R 3: RC4 with a key of `key_length` bits (40 to 128, a multiple of 8).
    struct Revision3 {
        const document::Document& document;
        std::string_view owner_password{};
        std::string_view user_password{};
        std::uint64_t key_length = 128;
        std::int64_t permissions = 0;
    };
    // V 4, R 4: 128-bit key with the caller's crypt filters (V2, AESV2 or
    // Identity). An empty filter name means "StdCF", which is added as an
    // AESV2 filter when the map has none of that name.
    struct Revision4 {
        const document::Document& document;
        bool encrypt_metadata = true;
        CryptFilterMap crypt_filters{};
        std::string stream_filter{};
        std::string string_filter{};
        std::string_view owner_password{};
        std::string_view user_password{};
        std::int64_t permissions = 0;
    };
    // V 5, R 5 or 6: AES-256 under the caller's 32-byte file key, with AESV3
    // or Identity filters. An empty filter name means "StdCF", which is added
    // as an AESV3 filter when the map has none of that name.
    template <int R>
    struct Aes256Revision {
        bool encrypt_metadata = true;
        CryptFilterMap crypt_filters{};
        std::span<const std::uint8_t> file_key{};
        std::string stream_filter{};
        std::string string_filter{};
        std::string_view owner_password{};
        std::string_view user_password{};
        std::int64_t permissions = 0;
    };
    using Revision5 = Aes256Revision<5>;
    using Revision6 = Aes256Revision<6>;

    using Variant = std::variant<Revision2, Revision3, Revision4, Revision5, Revision6>;
    Variant value;

    EncryptionVersion(Revision2 r) : value(std::move(r)) {}  // NOLINT(google-explicit-constructor)
    EncryptionVersion(Revision3 r) : value(std::move(r)) {}  // NOLINT
    EncryptionVersion(Revision4 r) : value(std::move(r)) {}  // NOLINT
    EncryptionVersion(Revision5 r) : value(std::move(r)) {}  // NOLINT
    EncryptionVersion(Revision6 r) : value(std::move(r)) {}  // NOLINT
};

// The state a document carries once decrypted, or that Document::encrypt
// applies. Read-only after creation and safe to share between threads; a
// copy shares the filter objects. The file key is wiped with the state.
struct EncryptionState {
    std::int64_t version = 0;                 // /V
    std::int64_t revision = 0;                // /R
    std::optional<std::uint64_t> key_length;  // /Length in bits
    bool encrypt_metadata = true;             // /EncryptMetadata
    CryptFilterMap crypt_filters;             // /CF; empty below version 4
    std::string stream_filter;                // /StmF
    std::string string_filter;                // /StrF
    SecretBytes file_key;
    Bytes o_value;
    Bytes u_value;
    Bytes oe_value;
    Bytes ue_value;
    Bytes perms_value;
    std::int64_t p_value = 0;
    // The /Encrypt object that decryption removed, when it was an indirect object.
    std::optional<object::ObjectId> encrypt_object_id;

    // The state of an encrypted document, opened with password bytes already
    // prepared for its revision.
    static std::expected<EncryptionState, Error> decode(const document::Document& document,
                                                        std::span<const std::uint8_t> password);
    // The /Encrypt dictionary of this state.
    object::Dictionary encode() const;
    // A new protection as requested. Requests that cannot give a file that
    // opens again are refused here.
    static std::expected<EncryptionState, Error> try_from(EncryptionVersion request);

    // The filters for stream contents and for strings. Version 1 and 2 use RC4
    // throughout; from version 4 the name must be declared in crypt_filters
    // or be "Identity" (no encryption), else UnsupportedEncryption.
    std::expected<SharedCryptFilter, DecryptionError> get_stream_filter() const;
    std::expected<SharedCryptFilter, DecryptionError> get_string_filter() const;

    // Whether encrypting with this state gives a file that opens again: a
    // known revision, a file key of the revision's length, and stream and
    // string filters that exist and fit the key.
    std::expected<void, DecryptionError> check() const;

    EncryptionState clone() const { return *this; }
};

// AES-256 protection (V 5, R 6) with a fresh random file key and the
// "StdCF" AESV3 filter for strings and streams.
std::expected<EncryptionState, Error> aes256_encryption_state(std::string_view owner_password,
                                                              std::string_view user_password, std::int64_t permissions);

// A fresh file identifier for a trailer's /ID: two equal hexadecimal
// strings of 16 bytes from the secure random source, so that two files never
// share one (the RC4 and AES-128 file keys of revisions 2 to 4 hang on it).
object::Array random_file_identifier();

// Encrypt or decrypt one indirect object with the key of (number,
// generation): its strings at every depth (those of a stream's dictionary
// included) and its stream content. Cross-reference streams, the content of a
// metadata stream when metadata stays in the clear, and the /Contents of
// signature dictionaries are left alone. On failure the object is unchanged.
std::expected<void, DecryptionError> encrypt_object(const EncryptionState& state, std::uint32_t number,
                                                    std::uint16_t generation, object::Object& object);
std::expected<void, DecryptionError> decrypt_object(const EncryptionState& state, std::uint32_t number,
                                                    std::uint16_t generation, object::Object& object);

}  // namespace folivane_objkit::encryption
