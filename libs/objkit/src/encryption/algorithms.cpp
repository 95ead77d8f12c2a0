/*
 * Implements the password side of PDF's standard security handler: reading the encryption
 * dictionary, checking passwords, deriving the file key and computing the entries a writer stores.
 * A PasswordAlgorithm carries the dictionary's values, filled by try_from or from, and its methods
 * branch on the revision. Revisions 2 to 4 derive the file key from the password with MD5 and RC4;
 * revisions 5 and 6 draw a random-looking file key out of /OE or /UE, sealed under a salted
 * password hash. When writing, the owner entry must exist before the revision 2 to 4 file key, but
 * the user entry before the revision 5 and 6 owner entry.
 */
#include "folivane_objkit/encryption/algorithms.hpp"

#include <algorithm>
#include <pdf_syntax/crypto/decryptor.hpp>

#include "encryption/lookup.hpp"
#include "encryption/primitives.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encodings.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/encryption/rc4.hpp"

namespace folivane_objkit::encryption::algorithms {

namespace {

using Kind = DecryptionError::Kind;
using Block16 = std::array<std::uint8_t, 16>;
using Hash32 = std::array<std::uint8_t, 32>;

// Counted in bytes of the prepared password, not in characters.
constexpr std::size_t MAX_PASSWORD_R6 = 127;

std::unexpected<DecryptionError> fail(Kind kind) { return std::unexpected(DecryptionError(kind)); }
// try_from reports the library's general Error, while the password methods report a plain
// DecryptionError; hence the two helpers.
std::unexpected<Error> fail_wrapped(Kind kind) { return std::unexpected(Error(DecryptionError(kind))); }

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first 32 bytes of the password, filled up from the padding string.
std::array<std::uint8_t, 32> padded(Password password) {
    // A 5-byte password is followed by the first 27 padding bytes, an empty one becomes the whole
    // padding string, and anything after byte 32 has no effect.
    std::array<std::uint8_t, 32> out{};
    const std::size_t n = std::min<std::size_t>(password.size(), 32);
    std::copy_n(password.begin(), n, out.begin());
    std::copy_n(PAD_BYTES.begin(), 32 - n, out.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

// The same cut is applied when hashes are made and when they are checked, so a longer password
// still matches itself.
Password cut_r6(Password password) { return password.first(std::min(password.size(), MAX_PASSWORD_R6)); }

// The key length of revisions 2 to 4 in bytes. A revision 4 dictionary
// without /Length has the 128-bit key its crypt filters are defined for.
std::expected<std::size_t, DecryptionError> key_length_bytes(const PasswordAlgorithm& a) {
    // The result is 5 bytes for revision 2, whatever /Length says, and for revision 3 without
    // /Length. A /Length of 128 bits gives 16 from revision 3 on.
    std::uint64_t n = 5;
    if (a.revision >= 3 && a.length) {
        n = *a.length / 8;
    } else if (a.revision == 4) {
        n = 16;
    }
    // The upper bound is the size of an MD5 digest, from which the callers take this many bytes. A
    // /Length below 8 bits divides down to 0 and is refused too.
    if (n == 0 || n > 16) return fail(Kind::InvalidKeyLength);
    return static_cast<std::size_t>(n);
}

// RC4 of `data` under `key`, or under key XOR i when i is not 0.
void rc4_pass(std::span<const std::uint8_t> key, std::uint8_t i, std::span<std::uint8_t> data) {
    // Works in place, and the same call both encrypts and decrypts, since RC4 XORs a keystream
    // onto the data. Each call starts a fresh cipher. The altered key lives in a local copy, so
    // the caller's key stays as it was for the next pass.
    std::array<std::uint8_t, 16> k{};
    const std::size_t n = std::min<std::size_t>(key.size(), 16);
    for (std::size_t j = 0; j < n; ++j) k[j] = static_cast<std::uint8_t>(key[j] ^ i);
    auto cipher = rc4::Rc4::create(std::span<const std::uint8_t>(k.data(), n));
    detail::cleanse(k);
    // Keys here are 5 to 16 bytes, which RC4 always takes.
    if (cipher) cipher->apply(data);
}

// Steps a to d of the owner key of revisions 2 to 4. From revision 3 the
// 50 extra rounds hash the key-length prefix of the digest, as for the file
// key: that is what other readers compute, and the two readings differ for
// keys shorter than 128 bits.
std::expected<SecretBytes, DecryptionError> owner_key(const PasswordAlgorithm& a, Password owner) {
    // The result depends on the owner password, the revision and the key length, but not on the
    // document's ID or permissions. The writer of /O and its reader therefore arrive at the same
    // key.
    auto pad = padded(owner);
    Block16 digest = detail::md5(pad);
    detail::cleanse(pad);
    std::size_t n = 5;
    if (a.revision >= 3) {
        auto length = key_length_bytes(a);
        if (!length) {
            detail::cleanse(digest);
            return std::unexpected(length.error());
        }
        n = *length;
        // With a 128-bit key each round hashes the whole digest; with a 40-bit key it hashes the
        // first 5 bytes only.
        for (int round = 0; round < 50; ++round) digest = detail::md5(std::span<const std::uint8_t>(digest.data(), n));
    }
    SecretBytes key(std::span<const std::uint8_t>(digest.data(), n));
    detail::cleanse(digest);
    return key;
}

// The user password padded to 32 bytes that /O hides when `owner` is the
// owner password (revisions 2 to 4).
std::expected<std::array<std::uint8_t, 32>, DecryptionError> recover_user_password(const PasswordAlgorithm& a,
                                                                                   Password owner) {
    // Success here does not mean that the password was right: a wrong one yields 32 meaningless
    // bytes. The callers find out by trying the result as the user password.
    auto key = owner_key(a, owner);
    if (!key) return std::unexpected(key.error());
    if (a.owner_value.size() < 32) return fail(Kind::InvalidHashLength);
    std::array<std::uint8_t, 32> data{};
    std::copy_n(a.owner_value.begin(), 32, data.begin());
    if (a.revision == 2) {
        rc4_pass(key->span(), 0, data);
    } else {
        // Undoes the twenty passes of compute_hashed_owner_password_r4, last one first. Revision 2
        // made just the pass with the unaltered key.
        for (int i = 19; i >= 0; --i) rc4_pass(key->span(), static_cast<std::uint8_t>(i), data);
    }
    return data;
}

// The 16 computed bytes of a revision 3 or 4 /U.
Block16 user_check_value_r34(std::span<const std::uint8_t> key, std::span<const std::uint8_t> id) {
    // Starts from MD5 of the padding string and the file ID, so the value is tied to this
    // document. The password enters only through `key`, which is the file key.
    std::vector<std::uint8_t> input(PAD_BYTES.begin(), PAD_BYTES.end());
    input.insert(input.end(), id.begin(), id.end());
    Block16 value = detail::md5(input);
    for (int i = 0; i < 20; ++i) rc4_pass(key, static_cast<std::uint8_t>(i), value);
    return value;
}

// The lengths revisions 5 and 6 rely on: /O and /U of 48 bytes or more.
std::expected<void, DecryptionError> check_r6_hashes(const PasswordAlgorithm& a) {
    // Must run before the hashes are sliced: the code below takes spans at fixed offsets from
    // data() without further checks. Each hash holds 32 bytes of digest, then 8 bytes of
    // validation salt at offset 32 and 8 bytes of key salt at offset 40.
    if (a.owner_value.size() < 48 || a.user_value.size() < 48) return fail(Kind::InvalidHashLength);
    return {};
}

// The owner hash also covers the first 48 bytes of /U, so replacing /U makes the stored /O stop
// matching. Both values must have passed check_r6_hashes.
bool owner_matches_r6(const PasswordAlgorithm& a, Password password) {
    Hash32 hash = PasswordAlgorithm::compute_hash(a.revision, password,
                                                  std::span<const std::uint8_t, 8>(a.owner_value.data() + 32, 8),
                                                  std::span<const std::uint8_t>(a.user_value.data(), 48));
    const bool ok = detail::equal_ct(hash, std::span<const std::uint8_t>(a.owner_value.data(), 32));
    detail::cleanse(hash);
    return ok;
}

// Like the owner check, but over /U's own salt and with no extra input.
bool user_matches_r6(const PasswordAlgorithm& a, Password password) {
    Hash32 hash = PasswordAlgorithm::compute_hash(a.revision, password,
                                                  std::span<const std::uint8_t, 8>(a.user_value.data() + 32, 8), {});
    const bool ok = detail::equal_ct(hash, std::span<const std::uint8_t>(a.user_value.data(), 32));
    detail::cleanse(hash);
    return ok;
}

// The 32-byte file key sealed in /OE or /UE under an intermediate key.
SecretBytes unseal_key(Hash32& intermediate, const Bytes& sealed) {
    // The zero IV is shared with seal_key, and the two must agree for a sealed key to open again.
    // The intermediate key is wiped here, so a caller cannot use it a second time.
    const Block16 zero_iv{};
    Bytes plain = detail::aes_cbc_decrypt(intermediate, zero_iv, sealed);
    detail::cleanse(intermediate);
    SecretBytes key(plain);
    detail::cleanse(plain);
    return key;
}

// The counterpart of unseal_key. It wipes the intermediate key but leaves the file key to its
// owner.
Bytes seal_key(Hash32& intermediate, std::span<const std::uint8_t> file_key) {
    const Block16 zero_iv{};
    Bytes sealed = detail::aes_cbc_encrypt(intermediate, zero_iv, file_key);
    detail::cleanse(intermediate);
    return sealed;
}

// Reads a string entry that revisions 5 and 6 need at an exact length.
Bytes optional_string(const object::Dictionary& dict, std::string_view key) {
    const object::Object* value = dict.find(key);
    // A missing entry and one of another type both come back empty; read_sealed then rejects that
    // by its length from revision 5 on and accepts it for earlier revisions.
    if (value == nullptr) return {};
    const object::StringValue* s = value->if_string();
    if (s == nullptr) return {};
    return Bytes(s->bytes.begin(), s->bytes.end());
}

}  // namespace

// Reads and checks the dictionary entry by entry, stopping at the first problem, so the order of
// the steps decides which error a document with several faults reports. No password is involved
// yet.
std::expected<PasswordAlgorithm, Error> PasswordAlgorithm::try_from(const document::Document& document) {
    auto found = detail::encrypt_dictionary(document);
    if (!found) return fail_wrapped(Kind::MissingEncryptDictionary);
    const object::Dictionary& dict = **found;
    PasswordAlgorithm a;

    // Without the entry, the member's initial value stands.
    if (const object::Object* value = dict.find("EncryptMetadata")) {
        const bool* b = value->if_bool();
        if (b == nullptr) return fail_wrapped(Kind::InvalidType);
        a.encrypt_metadata = *b;
    }
    if (const object::Object* value = dict.find("Length")) {
        const std::int64_t* i = value->if_integer();
        if (i == nullptr) return std::unexpected(error::object_type("Integer", value->type_name()));
        // Refused before the cast, which would turn a negative number into a huge length.
        if (*i < 0) return std::unexpected(Error(error::TryFromIntError{true}));
        a.length = static_cast<std::uint64_t>(*i);
    }

    const object::Object* v = dict.find("V");
    if (v == nullptr) return fail_wrapped(Kind::MissingVersion);
    if (!v->is_integer()) return fail_wrapped(Kind::InvalidType);
    a.version = *v->if_integer();
    // Numbers outside 0 to 5 are reported as unsupported, while 0 and 3 lie within the range but
    // are refused as invalid. Versions 1, 2, 4 and 5 go on.
    if (a.version > 5 || a.version < 0) return fail_wrapped(Kind::UnsupportedVersion);
    if (a.version == 0 || a.version == 3) return fail_wrapped(Kind::InvalidVersion);
    // /Length counts bits. It may be absent for any version, but when present it must suit the
    // version: version 2 takes 40, 48 and so on up to 128, the others one value each.
    if (a.length) {
        const std::uint64_t bits = *a.length;
        bool fits = false;
        switch (a.version) {
            case 1:
                fits = bits == 40;
                break;
            case 2:
                fits = bits % 8 == 0 && bits >= 40 && bits <= 128;
                break;
            case 4:
                fits = bits == 128;
                break;
            case 5:
                fits = bits == 256;
                break;
            default:
                break;
        }
        if (!fits) return fail_wrapped(Kind::InvalidKeyLength);
    }

    const object::Object* r = dict.find("R");
    if (r == nullptr) return fail_wrapped(Kind::MissingRevision);
    if (!r->is_integer()) return fail_wrapped(Kind::InvalidType);
    // Must be set before the two readers below run, as both branch on it. Its range is not checked
    // here; the methods that work with a password refuse revisions they do not know.
    a.revision = *r->if_integer();

    // /O and /U: 32 bytes up to revision 4, at least 48 (of which 48 are
    // kept) from revision 5 on.
    const auto read_hash = [&](std::string_view key, Kind missing, Bytes& out) -> std::expected<void, Error> {
        const object::Object* value = dict.find(key);
        if (value == nullptr) return fail_wrapped(missing);
        const object::StringValue* s = value->if_string();
        if (s == nullptr) return fail_wrapped(Kind::InvalidType);
        if (a.revision <= 4) {
            if (s->bytes.size() != 32) return fail_wrapped(Kind::InvalidHashLength);
            out.assign(s->bytes.begin(), s->bytes.end());
        } else {
            if (s->bytes.size() < 48) return fail_wrapped(Kind::InvalidHashLength);
            out.assign(s->bytes.begin(), s->bytes.begin() + 48);
        }
        return {};
    };
    // The value is stored for any revision, but its size matters only from revision 5 on, where a
    // sealed entry of the wrong size could not be decrypted into a key or a permission block.
    const auto read_sealed = [&](std::string_view key, std::size_t size, Bytes& out) -> std::expected<void, Error> {
        out = optional_string(dict, key);
        if (a.revision >= 5 && out.size() != size) return fail_wrapped(Kind::InvalidCipherTextLength);
        return {};
    };

    if (auto ok = read_hash("O", Kind::MissingOwnerPassword, a.owner_value); !ok) return std::unexpected(ok.error());
    if (auto ok = read_sealed("OE", 32, a.owner_encrypted); !ok) return std::unexpected(ok.error());
    if (auto ok = read_hash("U", Kind::MissingUserPassword, a.user_value); !ok) return std::unexpected(ok.error());
    if (auto ok = read_sealed("UE", 32, a.user_encrypted); !ok) return std::unexpected(ok.error());

    const object::Object* p = dict.find("P");
    if (p == nullptr) return fail_wrapped(Kind::MissingPermissions);
    if (!p->is_integer()) return fail_wrapped(Kind::InvalidType);
    // Kept as the signed number from the file; the code that hashes or compares it picks out the
    // bytes it needs.
    a.permissions = *p->if_integer();

    if (auto ok = read_sealed("Perms", 16, a.permission_encrypted); !ok) return std::unexpected(ok.error());
    return a;
}

// Copies the state as it is, without the checks of try_from. This is one reason why the methods
// below test the lengths of the hashes and sealed values themselves.
PasswordAlgorithm PasswordAlgorithm::from(const EncryptionState& state) {
    PasswordAlgorithm a;
    a.encrypt_metadata = state.encrypt_metadata;
    a.length = state.key_length;
    a.version = state.version;
    a.revision = state.revision;
    a.owner_value = state.o_value;
    a.owner_encrypted = state.oe_value;
    a.user_value = state.u_value;
    a.user_encrypted = state.ue_value;
    a.permissions = state.p_value;
    a.permission_encrypted = state.perms_value;
    return a;
}

// Turns a UTF-8 password into the bytes the other methods expect. Call it once, before them, since
// they take their password as already prepared.
std::expected<SecretBytes, DecryptionError> PasswordAlgorithm::prepare_password(std::string_view password) const {
    if (revision >= 2 && revision <= 4) {
        std::string encoded;
        // Each input byte gives at most one output byte, so the string never grows past this and
        // leaves no unwiped copy of the password behind.
        encoded.reserve(password.size());
        // Characters without a PDFDocEncoding code are dropped, so passwords that differ only in
        // such characters are the same password here.
        encodings::write_to_bytes(encodings::PDF_DOC_ENCODING, password, encoded);
        SecretBytes out(bytes_of(encoded));
        detail::cleanse(encoded);
        return out;
    }
    if (revision == 5 || revision == 6) return sanitize_password_r6(password);
    return fail(Kind::UnsupportedRevision);
}

// Derives the key for whatever password it is given and does not judge whether that password is
// right; authenticate_user_password_r4 does so by comparing the outcome with /U.
std::expected<SecretBytes, DecryptionError> PasswordAlgorithm::compute_file_encryption_key_r4(
    const document::Document& document, Password password) const {
    auto id = detail::key_file_id(document);
    if (!id) return std::unexpected(id.error());
    const bool no_metadata_encryption = revision >= 4 && !encrypt_metadata;

    std::vector<std::uint8_t> input;
    // Room for every part below, so that the buffer is not moved while it holds the password and
    // the final wipe reaches its only copy.
    input.reserve(32 + owner_value.size() + 4 + id->size() + 4);
    auto pad = padded(password);
    input.insert(input.end(), pad.begin(), pad.end());
    input.insert(input.end(), owner_value.begin(), owner_value.end());
    // The low 32 bits are hashed, lowest byte first. Permissions of -4 become FC FF FF FF, whether
    // the file wrote them as -4 or as 4294967292.
    const auto p = static_cast<std::uint32_t>(static_cast<std::uint64_t>(permissions));
    for (int shift = 0; shift < 32; shift += 8) input.push_back(static_cast<std::uint8_t>(p >> shift));
    input.insert(input.end(), id->begin(), id->end());
    // Four FF bytes mark unencrypted metadata, from revision 4 on. Adding them in any other case
    // would change the key.
    if (no_metadata_encryption) input.insert(input.end(), 4, 0xFF);
    Block16 digest = detail::md5(input);
    detail::cleanse(input);
    detail::cleanse(pad);

    auto n = key_length_bytes(*this);
    if (!n) {
        detail::cleanse(digest);
        return std::unexpected(n.error());
    }
    if (revision >= 3) {
        // Each round hashes only as many bytes as the key will have, so a different key length
        // gives a different key and not just a shorter one.
        for (int round = 0; round < 50; ++round) digest = detail::md5(std::span<const std::uint8_t>(digest.data(), *n));
    }
    SecretBytes key(std::span<const std::uint8_t>(digest.data(), *n));
    detail::cleanse(digest);
    return key;
}

// Accepts either the owner or the user password and tries the owner reading first in both families
// of revisions.
std::expected<SecretBytes, DecryptionError> PasswordAlgorithm::compute_file_encryption_key(
    const document::Document& document, Password password) const {
    if (revision >= 2 && revision <= 4) {
        // The owner reading first, so that the owner password gives the same
        // key as the user password.
        if (auto candidate = recover_user_password(*this, password)) {
            // The result is held here so that the recovered password can be wiped before
            // returning, whether or not a key was made from it.
            std::optional<std::expected<SecretBytes, DecryptionError>> key;
            if (authenticate_user_password_r4(document, *candidate)) {
                key = compute_file_encryption_key_r4(document, *candidate);
            }
            detail::cleanse(*candidate);
            if (key) return std::move(*key);
        }
        // No check against /U takes place on this path, so a key comes back for a wrong password
        // too; the authenticate methods tell whether it was right.
        return compute_file_encryption_key_r4(document, password);
    }
    if (revision == 5 || revision == 6) {
        if (auto ok = check_r6_hashes(*this); !ok) return std::unexpected(ok.error());
        // Exactly two AES blocks, which open to the 32-byte file key.
        if (owner_encrypted.size() != 32 || user_encrypted.size() != 32) return fail(Kind::InvalidCipherTextLength);
        const Password pw = cut_r6(password);
        const std::span<const std::uint8_t> u48(user_value.data(), 48);
        if (owner_matches_r6(*this, pw)) {
            // The validation salt at offset 32 has proved the password; the key salt at offset 40
            // now gives a different hash of it, which opens /OE. The stored validation hash
            // therefore does not reveal the opening key.
            Hash32 intermediate =
                compute_hash(revision, pw, std::span<const std::uint8_t, 8>(owner_value.data() + 40, 8), u48);
            return unseal_key(intermediate, owner_encrypted);
        }
        if (user_matches_r6(*this, pw)) {
            Hash32 intermediate =
                compute_hash(revision, pw, std::span<const std::uint8_t, 8>(user_value.data() + 40, 8), {});
            SecretBytes key = unseal_key(intermediate, user_encrypted);
            // A wrongly opened key would show here, because /Perms would not decrypt to its
            // expected markers.
            if (auto ok = validate_permissions(key.span()); !ok) return std::unexpected(ok.error());
            return key;
        }
        return fail(Kind::IncorrectPassword);
    }
    return fail(Kind::UnsupportedRevision);
}

std::expected<void, DecryptionError> PasswordAlgorithm::authenticate_user_password_r4(
    const document::Document& document, Password password) const {
    if (revision < 2 || revision > 4) return fail(Kind::InvalidRevision);
    auto key = compute_file_encryption_key_r4(document, password);
    if (!key) return std::unexpected(key.error());
    if (revision == 2) {
        // For revision 2, /U is the padding string encrypted under the file key, so all 32 bytes
        // can be computed again and compared.
        std::array<std::uint8_t, 32> candidate = PAD_BYTES;
        rc4_pass(key->span(), 0, candidate);
        if (user_value.size() < 32) return fail(Kind::InvalidHashLength);
        if (!detail::equal_ct(candidate, std::span<const std::uint8_t>(user_value.data(), 32))) {
            return fail(Kind::IncorrectPassword);
        }
        return {};
    }
    auto id = detail::key_file_id(document);
    if (!id) return std::unexpected(id.error());
    // Revisions 3 and 4 define 16 bytes of /U; the other 16 are filler, random when written by
    // this code, and must stay out of the comparison.
    const Block16 candidate = user_check_value_r34(key->span(), *id);
    if (user_value.size() < 16) return fail(Kind::InvalidHashLength);
    if (!detail::equal_ct(candidate, std::span<const std::uint8_t>(user_value.data(), 16))) {
        return fail(Kind::IncorrectPassword);
    }
    return {};
}

// Checks the user password alone; an owner password that differs from it is reported as incorrect.
std::expected<void, DecryptionError> PasswordAlgorithm::authenticate_user_password(const document::Document& document,
                                                                                   Password password) const {
    if (revision >= 2 && revision <= 4) return authenticate_user_password_r4(document, password);
    if (revision == 5 || revision == 6) {
        if (auto ok = check_r6_hashes(*this); !ok) return ok;
        if (!user_matches_r6(*this, cut_r6(password))) return fail(Kind::IncorrectPassword);
        return {};
    }
    return fail(Kind::UnsupportedRevision);
}

std::expected<void, DecryptionError> PasswordAlgorithm::authenticate_owner_password(const document::Document& document,
                                                                                    Password password) const {
    if (revision >= 2 && revision <= 4) {
        // Revisions 2 to 4 store no hash of the owner password. It counts as right when the user
        // password it uncovers from /O passes the user check.
        auto candidate = recover_user_password(*this, password);
        if (!candidate) return std::unexpected(candidate.error());
        auto result = authenticate_user_password_r4(document, *candidate);
        detail::cleanse(*candidate);
        return result;
    }
    if (revision == 5 || revision == 6) {
        if (auto ok = check_r6_hashes(*this); !ok) return ok;
        if (!owner_matches_r6(*this, cut_r6(password))) return fail(Kind::IncorrectPassword);
        return {};
    }
    return fail(Kind::UnsupportedRevision);
}

// Produces /O for revisions 2 to 4: the padded user password, encrypted under a key made from the
// owner password. That is why the owner password can later give back the user password.
std::expected<Bytes, DecryptionError> PasswordAlgorithm::compute_hashed_owner_password_r4(
    Password owner_password, Password user_password) const {
    // An empty owner password is replaced by the user password.
    auto key = owner_key(*this, owner_password.empty() ? user_password : owner_password);
    if (!key) return std::unexpected(key.error());
    auto pad = padded(user_password);
    Bytes value(pad.begin(), pad.end());
    detail::cleanse(pad);
    rc4_pass(key->span(), 0, value);
    if (revision >= 3) {
        // With the pass above this makes twenty, keyed with the XOR values 0 to 19, which
        // recover_user_password takes off again from 19 down to 0.
        for (int i = 1; i <= 19; ++i) rc4_pass(key->span(), static_cast<std::uint8_t>(i), value);
    }
    return value;
}

// Needs owner_value, permissions, length and encrypt_metadata in their final state, because the
// file key hashes or depends on them. Changing one afterwards makes the stored /U fail.
std::expected<Bytes, DecryptionError> PasswordAlgorithm::compute_hashed_user_password_r3_r4(
    const document::Document& document, Password user_password) const {
    auto key = compute_file_encryption_key_r4(document, user_password);
    if (!key) return std::unexpected(key.error());
    auto id = detail::key_file_id(document);
    if (!id) return std::unexpected(id.error());
    const Block16 check = user_check_value_r34(key->span(), *id);
    Bytes value(check.begin(), check.end());
    value.resize(32);
    // Fills the last 16 bytes, so two calls with the same input agree only in the first 16, the
    // part that is compared.
    detail::random_bytes(std::span<std::uint8_t>(value).subspan(16));
    return value;
}

// Returns /U and /UE as a pair that belongs together: both depend on salts drawn here, and the
// file key itself is supplied by the caller.
std::expected<std::pair<Bytes, Bytes>, DecryptionError> PasswordAlgorithm::compute_hashed_user_password_r6(
    std::int64_t revision, std::span<const std::uint8_t> file_key, Password user_password) {
    if (file_key.size() != 32) return fail(Kind::InvalidKeyLength);
    std::array<std::uint8_t, 16> salts{};
    detail::random_bytes(salts);
    const Password pw = cut_r6(user_password);
    const std::span<const std::uint8_t, 8> validation(salts.data(), 8);
    const std::span<const std::uint8_t, 8> key_salt(salts.data() + 8, 8);

    const Hash32 hash = compute_hash(revision, pw, validation, {});
    Bytes u(hash.begin(), hash.end());
    // The 32-byte hash is followed by both salts, which makes 48 bytes: validation salt at 32, key
    // salt at 40, where the reading code looks for them.
    u.insert(u.end(), salts.begin(), salts.end());
    Hash32 intermediate = compute_hash(revision, pw, key_salt, {});
    Bytes ue = seal_key(intermediate, file_key);
    return std::pair{std::move(u), std::move(ue)};
}

// Returns /O and /OE. Store the final /U in user_value first, since both hashes take in its first
// 48 bytes; a new /U needs a new pair.
std::expected<std::pair<Bytes, Bytes>, DecryptionError> PasswordAlgorithm::compute_hashed_owner_password_r6(
    std::span<const std::uint8_t> file_key, Password owner_password) const {
    if (file_key.size() != 32) return fail(Kind::InvalidKeyLength);
    if (user_value.size() < 48) return fail(Kind::InvalidHashLength);
    std::array<std::uint8_t, 16> salts{};
    detail::random_bytes(salts);
    const Password pw = cut_r6(owner_password);
    const std::span<const std::uint8_t> u48(user_value.data(), 48);

    const Hash32 hash = compute_hash(revision, pw, std::span<const std::uint8_t, 8>(salts.data(), 8), u48);
    Bytes o(hash.begin(), hash.end());
    o.insert(o.end(), salts.begin(), salts.end());
    Hash32 intermediate = compute_hash(revision, pw, std::span<const std::uint8_t, 8>(salts.data() + 8, 8), u48);
    Bytes oe = seal_key(intermediate, file_key);
    return std::pair{std::move(o), std::move(oe)};
}

// Builds the 16-byte /Perms block and encrypts it with the file key. The permissions fill bytes 0
// to 7, lowest first, so -4 gives FC and then seven FF bytes.
std::expected<Bytes, DecryptionError> PasswordAlgorithm::compute_permissions(std::int64_t permissions,
                                                                             bool encrypt_metadata,
                                                                             std::span<const std::uint8_t> file_key) {
    if (file_key.size() != 32) return fail(Kind::InvalidKeyLength);
    Block16 block{};
    const auto p = static_cast<std::uint64_t>(permissions);
    for (int i = 0; i < 8; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
    block[8] = encrypt_metadata ? 'T' : 'F';
    block[9] = 'a';
    block[10] = 'd';
    block[11] = 'b';
    // The last four bytes are random filler, so equal permissions do not give equal blocks.
    detail::random_bytes(std::span<std::uint8_t>(block).subspan(12));
    const Block16 sealed = detail::aes256_ecb_encrypt_block(file_key, block);
    return Bytes(sealed.begin(), sealed.end());
}

std::expected<void, DecryptionError> PasswordAlgorithm::validate_permissions(
    std::span<const std::uint8_t> file_key) const {
    if (file_key.size() != 32) return fail(Kind::InvalidKeyLength);
    if (permission_encrypted.size() != 16) return fail(Kind::InvalidCipherTextLength);
    // The fixed letters at 9 to 11 show that the key fits; the permission bytes and the metadata
    // flag are then held against the unencrypted /P and /EncryptMetadata. A mismatch in either is
    // reported as an incorrect password.
    Block16 block =
        detail::aes256_ecb_decrypt_block(file_key, std::span<const std::uint8_t, 16>(permission_encrypted.data(), 16));
    const auto p = static_cast<std::uint64_t>(permissions);
    bool ok = block[9] == 'a' && block[10] == 'd' && block[11] == 'b';
    for (int i = 0; i < 3; ++i)
        ok = ok && block[static_cast<std::size_t>(i)] == static_cast<std::uint8_t>(p >> (8 * i));
    ok = ok && block[8] == (encrypt_metadata ? 'T' : 'F');
    detail::cleanse(block);
    if (!ok) return fail(Kind::IncorrectPassword);
    return {};
}

// The one hash behind both checking and key opening. The salt decides which of the two it serves,
// and `extra` is the first 48 bytes of /U for the owner and empty for the user.
std::array<std::uint8_t, 32> PasswordAlgorithm::compute_hash(std::int64_t revision, Password password,
                                                             std::span<const std::uint8_t, 8> salt,
                                                             std::span<const std::uint8_t> extra) {
    // Revision 5 hashes once with SHA-256; every other revision iterates.
    return pdf_syntax::crypto::compute_hash_rev56(password, salt, extra, revision == 5 ? 5 : 6);
}

}  // namespace folivane_objkit::encryption::algorithms
