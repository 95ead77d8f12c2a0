// The password arithmetic of the standard security handler (/Filter
// /Standard), revisions 2 to 6: password checks, the file encryption key, and
// the /O, /U, /OE, /UE and /Perms values of a newly protected document.
//
// Every operation takes the password as bytes prepared for the revision
// (prepare_password): PDFDocEncoding for revisions 2 to 4, SASLprep for 5
// and 6. No operation changes its record, the document or its arguments, so
// a refused password leaves nothing behind.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/encryption/decryption_error.hpp"
#include "folivane_objkit/encryption/secret_bytes.hpp"
#include "folivane_objkit/error.hpp"

namespace folivane_objkit::document {
class Document;
}

namespace folivane_objkit::encryption {
struct EncryptionState;
}

namespace folivane_objkit::encryption::algorithms {

using Bytes = std::vector<std::uint8_t>;
using Password = std::span<const std::uint8_t>;

// The 32-byte string that pads passwords of revisions 2 to 4.
inline constexpr std::array<std::uint8_t, 32> PAD_BYTES{
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The parameters of the standard security handler, read from an /Encrypt
// dictionary or copied from a state.
struct PasswordAlgorithm {
    bool encrypt_metadata = true;
    std::optional<std::uint64_t> length;  // /Length in bits
    std::int64_t version = 0;             // /V
    std::int64_t revision = 0;            // /R
    Bytes owner_value;                    // /O (48 bytes kept from revision 5 on)
    Bytes owner_encrypted;                // /OE, possibly empty
    Bytes user_value;                     // /U
    Bytes user_encrypted;                 // /UE, possibly empty
    std::int64_t permissions = 0;         // /P
    Bytes permission_encrypted;           // /Perms, possibly empty

    // Reads and checks the parameters of the document's /Encrypt dictionary
    // (given in place or as a reference; its entries are taken as stored).
    static std::expected<PasswordAlgorithm, Error> try_from(const document::Document& document);
    // The parameters a state was made with.
    static PasswordAlgorithm from(const EncryptionState& state);

    // SASLprep (RFC 4013) of a revision 5 or 6 password; a text of printable
    // ASCII comes back unchanged.
    static std::expected<SecretBytes, DecryptionError> sanitize_password_r6(std::string_view password);
    // The password bytes this record's revision works on: PDFDocEncoding for
    // revisions 2 to 4 (characters without a code are dropped), SASLprep for
    // 5 and 6, UnsupportedRevision otherwise.
    std::expected<SecretBytes, DecryptionError> prepare_password(std::string_view password) const;

    // The file encryption key from the owner or the user password (5 to 16
    // bytes for revisions 2 to 4, 32 bytes for 5 and 6).
    std::expected<SecretBytes, DecryptionError> compute_file_encryption_key(const document::Document& document,
                                                                            Password password) const;
    // The key of revisions 2 to 4 for a user password.
    std::expected<SecretBytes, DecryptionError> compute_file_encryption_key_r4(const document::Document& document,
                                                                               Password password) const;

    std::expected<void, DecryptionError> authenticate_user_password(const document::Document& document,
                                                                    Password password) const;
    std::expected<void, DecryptionError> authenticate_user_password_r4(const document::Document& document,
                                                                       Password password) const;
    std::expected<void, DecryptionError> authenticate_owner_password(const document::Document& document,
                                                                     Password password) const;

    // The 32-byte /O of revisions 2 to 4 (the record's R and Length are used).
    std::expected<Bytes, DecryptionError> compute_hashed_owner_password_r4(Password owner_password,
                                                                           Password user_password) const;
    // The 32-byte /U of revisions 3 and 4: 16 computed and 16 random bytes.
    std::expected<Bytes, DecryptionError> compute_hashed_user_password_r3_r4(const document::Document& document,
                                                                             Password user_password) const;
    // (U of 48 bytes, UE of 32 bytes) with fresh random salts.
    static std::expected<std::pair<Bytes, Bytes>, DecryptionError> compute_hashed_user_password_r6(
        std::int64_t revision, std::span<const std::uint8_t> file_key, Password user_password);
    // (O of 48 bytes, OE of 32 bytes); the record must already hold the new U.
    std::expected<std::pair<Bytes, Bytes>, DecryptionError> compute_hashed_owner_password_r6(
        std::span<const std::uint8_t> file_key, Password owner_password) const;
    // The 16-byte /Perms value.
    static std::expected<Bytes, DecryptionError> compute_permissions(std::int64_t permissions, bool encrypt_metadata,
                                                                     std::span<const std::uint8_t> file_key);
    // Checks /Perms against /P and EncryptMetadata under a 32-byte file key.
    std::expected<void, DecryptionError> validate_permissions(std::span<const std::uint8_t> file_key) const;

    // The password hash of revisions 5 (one SHA-256) and 6 (the iterated
    // hash); `extra` is empty or the 48-byte /U.
    static std::array<std::uint8_t, 32> compute_hash(std::int64_t revision, Password password,
                                                     std::span<const std::uint8_t, 8> salt,
                                                     std::span<const std::uint8_t> extra);
};

}  // namespace folivane_objkit::encryption::algorithms
