// The standard security handler of the read side.
//
// `get` checks a password against the values of a document's encryption
// dictionary and derives the file key; the resulting `Decryptor` then turns the
// stored bytes of a string or stream of one indirect object into plain bytes.
// Only the "Standard" handler with password authentication is supported
// (V 1, 2, 4 and 5; R 2 to 6). The handler only decrypts and does not enforce
// permission flags.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdf_syntax::crypto {

// Why decryption of an encrypted document cannot be set up. The order of the
// variants is part of the interface; the debug text is the variant's name.
enum class DecryptionError : std::uint8_t {
    // Kept for the callers' sake; the handler gives an empty identifier instead.
    MissingIDEntry,
    // The password opens the document neither as user nor as owner password.
    PasswordProtected,
    // A required entry is missing or holds an unusable value.
    InvalidEncryption,
    // Another security handler, or an algorithm version not implemented here.
    UnsupportedAlgorithm,
};

std::string_view to_string(DecryptionError error) noexcept;

// Overwrites a buffer that held a password or key material in a way the
// compiler may not drop as a dead store.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;

// How the strings or the streams of a document are encrypted.
enum class CryptMethod : std::uint8_t {
    None,    // "None" or "Identity": stored in the clear
    Rc4,     // "V2"
    Aes128,  // "AESV2"
    Aes256,  // "AESV3"
};

// The values of an encryption dictionary that the handler reads, as typed
// input. The reader of the dictionary fills a field only when the entry is
// present and readable as the stated type (references followed; an integer
// entry accepts a real with its fraction dropped; a value outside the type's
// range counts as absent). Nothing is validated here beyond that: `get`
// decides what a missing or odd value means.
struct EncryptionDict {
    // One entry of "CF" whose value is a dictionary (other values are left
    // out), in the dictionary's own order.
    struct CryptFilterEntry {
        // The key's text ("{non-ascii key}" when its bytes are not UTF-8).
        std::string name;
        // Its "CFM" name, when present and a name.
        std::optional<std::string> cfm;
    };

    std::optional<std::string> filter;            // "Filter" (name)
    std::optional<std::uint8_t> v;                // "V"
    std::optional<std::uint8_t> r;                // "R"
    std::optional<std::uint16_t> length;          // "Length", in bits
    std::optional<bool> encrypt_metadata;         // "EncryptMetadata"
    std::optional<std::vector<std::uint8_t>> o;   // "O" (string)
    std::optional<std::vector<std::uint8_t>> u;   // "U" (string)
    std::optional<std::vector<std::uint8_t>> oe;  // "OE" (string)
    std::optional<std::vector<std::uint8_t>> ue;  // "UE" (string)
    std::optional<std::int64_t> p;                // "P"
    std::vector<CryptFilterEntry> cf;             // "CF"
    std::optional<std::string> stm_f;             // "StmF" (name)
    std::optional<std::string> str_f;             // "StrF" (name)
};

// One crypt filter declared in "CF", registered under its name.
struct CryptDictionary {
    CryptMethod method = CryptMethod::None;
};

// The crypt methods of a V 4 or V 5 document.
struct DecryptorData {
    CryptMethod stream_method = CryptMethod::None;  // named by "StmF"
    CryptMethod string_method = CryptMethod::None;  // named by "StrF"

    // Resolves "StmF" and "StrF" against the filters declared in "CF"; a name
    // that "CF" does not declare (such as "Identity") means no decryption.
    // None when "StmF" or "StrF" is missing.
    static std::optional<DecryptorData> from_dict(const EncryptionDict& dict);

    friend bool operator==(const DecryptorData&, const DecryptorData&) = default;
};

// The security state of one document, immutable once built and shared
// read-only between threads (decrypt keeps no state between calls).
class Decryptor {
public:
    // The document is not encrypted.
    struct None {};
    // V 1 and 2: every string and stream is RC4 with its object key.
    struct Rc4 {
        std::vector<std::uint8_t> key;
    };
    // V 4 and 5: strings and streams follow their crypt filters.
    struct CryptFilters {
        std::vector<std::uint8_t> key;
        DecryptorData data;
    };
    using Variant = std::variant<None, Rc4, CryptFilters>;

    Decryptor() = default;
    explicit Decryptor(Variant state) : state_(std::move(state)) {}
    // The file key is wiped when the state goes away.
    ~Decryptor();
    Decryptor(const Decryptor&) = default;
    Decryptor(Decryptor&&) noexcept = default;
    Decryptor& operator=(const Decryptor&);
    Decryptor& operator=(Decryptor&&) noexcept;

    const Variant& state() const noexcept { return state_; }
    bool is_none() const noexcept { return std::holds_alternative<None>(state_); }

    // The plain bytes of a string (is_stream false) or of stream data
    // (is_stream true) of the indirect object obj_number/gen_number. None when
    // AES data is shorter than its 16-byte initialisation vector, or when the
    // file key does not fit AES-256.
    std::optional<std::vector<std::uint8_t>> decrypt(std::uint32_t obj_number, std::uint32_t gen_number,
                                                     std::span<const std::uint8_t> data, bool is_stream) const;

private:
    Variant state_;
};

// Checks `password` (bytes as given, no character-set conversion) against the
// encryption dictionary and builds the decryptor. `id` is the first element of
// the trailer's "ID" array, or empty when there is none.
std::expected<Decryptor, DecryptionError> get(const EncryptionDict& dict, std::span<const std::uint8_t> id,
                                              std::span<const std::uint8_t> password);

// The steps of `get`, exposed for their own tests.

// File key of revisions 2 to 4: min(key_length, 16) bytes.
std::vector<std::uint8_t> decryption_key_rev1234(std::span<const std::uint8_t> password, bool encrypt_metadata,
                                                 std::uint8_t revision, std::size_t key_length,
                                                 std::span<const std::uint8_t> o, std::int64_t p,
                                                 std::span<const std::uint8_t> id);

// Whether `key` is the file key that produced "U" (revisions 2 to 4).
std::expected<void, DecryptionError> authenticate_user_password_rev234(std::uint8_t revision,
                                                                       std::span<const std::uint8_t> key,
                                                                       std::span<const std::uint8_t> id,
                                                                       std::span<const std::uint8_t> u);

// The padded user password that "O" holds when `password` is the owner
// password (revisions 2 to 4); none when "O" is shorter than 32 bytes. Only a
// following user-password check tells whether it was the owner password.
std::optional<std::array<std::uint8_t, 32>> recover_user_password_rev234(std::span<const std::uint8_t> password,
                                                                         std::uint8_t revision, std::size_t key_length,
                                                                         std::span<const std::uint8_t> o);

// File key of revisions 5 and 6 (32 bytes), by the owner password first, then
// by the user password.
std::expected<std::vector<std::uint8_t>, DecryptionError> decryption_key_rev56(const EncryptionDict& dict,
                                                                               std::uint8_t revision,
                                                                               std::span<const std::uint8_t> password,
                                                                               std::span<const std::uint8_t> o,
                                                                               std::span<const std::uint8_t> u);

// The password hash of revisions 5 (one SHA-256) and 6 (the iterated hash).
// `password` is used up to its 127th byte; `extra` is empty or 48 bytes.
std::array<std::uint8_t, 32> compute_hash_rev56(std::span<const std::uint8_t> password,
                                                std::span<const std::uint8_t, 8> salt,
                                                std::span<const std::uint8_t> extra, std::uint8_t revision);

}  // namespace pdf_syntax::crypto

template <>
struct fmt::formatter<pdf_syntax::crypto::DecryptionError> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(pdf_syntax::crypto::DecryptionError error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(pdf_syntax::crypto::to_string(error), ctx);
    }
};
