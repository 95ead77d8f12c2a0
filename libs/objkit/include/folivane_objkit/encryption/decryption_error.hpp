// The security handler's error type: everything that concerns passwords,
// keys and crypt filters fails with one of these values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folivane_objkit::encryption {

// Why a password failed the SASLprep profile.
struct StringPrepError {
    enum class Kind : std::uint8_t {
        ProhibitedCharacter,
        ProhibitedBidirectionalText,
        StartsWithCombiningCharacter,
        EmptyString,
    };
    Kind kind = Kind::EmptyString;
    char32_t character = 0;  // ProhibitedCharacter only

    std::string message() const;
    std::string debug() const;
    // Compares `character` as well as `kind`, so two errors of one kind are equal only if
    // `character` agrees; leave it 0 where it has no meaning.
    friend bool operator==(const StringPrepError&, const StringPrepError&) = default;
};

struct DecryptionError {
    enum class Kind : std::uint8_t {
        MissingEncryptDictionary,
        MissingVersion,
        MissingRevision,
        MissingOwnerPassword,
        MissingUserPassword,
        MissingPermissions,
        MissingFileID,
        InvalidHashLength,
        InvalidKeyLength,
        InvalidCipherTextLength,
        InvalidPermissionLength,
        InvalidVersion,
        InvalidRevision,
        InvalidType,
        NotDecryptable,
        IncorrectPassword,
        UnsupportedEncryption,
        UnsupportedVersion,
        UnsupportedRevision,
        StringPrep,
        Padding,
    };
    // No value stands for success: a default-constructed error already reads as
    // MissingEncryptDictionary, so success has to be told apart outside this type, as the
    // std::expected of Rc4::create does.
    Kind kind = Kind::MissingEncryptDictionary;
    // Stays at its default for the other kinds, so that equality, which compares it too, then
    // depends on `kind` alone.
    StringPrepError string_prep;  // StringPrep only

    DecryptionError() = default;
    // Implicit, so a bare Kind converts to an error. Kind::StringPrep passed here leaves
    // `string_prep` reading EmptyString; from_string_prep() carries the actual reason.
    DecryptionError(Kind k) : kind(k) {}  // NOLINT(google-explicit-constructor)
    static DecryptionError from_string_prep(StringPrepError e) {
        DecryptionError d(Kind::StringPrep);
        d.string_prep = e;
        return d;
    }

    std::string message() const;
    std::string debug() const;
    friend bool operator==(const DecryptionError&, const DecryptionError&) = default;
};

}  // namespace folivane_objkit::encryption
