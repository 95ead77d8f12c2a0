#include "pdf_syntax/crypto/decryptor.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "crypto/object_key.hpp"
#include "crypto/openssl_support.hpp"
#include "crypto/rc4_stream.hpp"
#include "pdf_syntax/crypto/aes.hpp"
#include "pdf_syntax/crypto/md5.hpp"
#include "pdf_syntax/crypto/rc4.hpp"
#include "pdf_syntax/crypto/sha256.hpp"
#include "pdf_syntax/crypto/sha512.hpp"

namespace pdf_syntax::crypto {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 32-byte string that pads passwords of revisions 2 to 4.
constexpr std::array<std::uint8_t, 32> PASSWORD_PADDING{
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr std::size_t MAX_PASSWORD_REV56 = 127;

// Wipes a buffer that held a password, or a key derived from one, when the
// scope that filled it ends: on every return path, the failed checks too.
template <class Buffer>
class WipeOnExit {
public:
    explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
    ~WipeOnExit() { wipe(std::span<std::uint8_t>(buffer_.data(), buffer_.size())); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Buffer& buffer_;
};

std::array<std::uint8_t, 32> pad_password(std::span<const std::uint8_t> password) {
    std::array<std::uint8_t, 32> out;
    const std::size_t n = std::min<std::size_t>(password.size(), 32);
    std::copy_n(password.begin(), n, out.begin());
    std::copy_n(PASSWORD_PADDING.begin(), 32 - n, out.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

void rc4_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    detail::Rc4Stream(key).apply(data);
}

// RC4 with the key XOR-ed byte by byte with `i`.
void rc4_xored_in_place(std::span<const std::uint8_t> key, std::uint8_t i, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 16> k{};
    const std::size_t n = std::min<std::size_t>(key.size(), k.size());
    for (std::size_t j = 0; j < n; ++j) k[j] = static_cast<std::uint8_t>(key[j] ^ i);
    rc4_in_place(std::span<const std::uint8_t>(k.data(), n), data);
}

std::optional<CryptMethod> method_from_cfm(std::string_view cfm) {
    if (cfm == "V2") return CryptMethod::Rc4;
    if (cfm == "AESV2") return CryptMethod::Aes128;
    if (cfm == "AESV3") return CryptMethod::Aes256;
    if (cfm == "None" || cfm == "Identity") return CryptMethod::None;
    return std::nullopt;
}

// The crypt filter registered under `name`: only entries with a known "CFM"
// are registered, and a later one replaces an earlier one of the same name.
std::optional<CryptDictionary> registered_filter(const EncryptionDict& dict, std::string_view name) {
    for (auto it = dict.cf.rbegin(); it != dict.cf.rend(); ++it) {
        if (it->name != name || !it->cfm) continue;
        if (auto method = method_from_cfm(*it->cfm)) return CryptDictionary{*method};
    }
    return std::nullopt;
}

// A name that "CF" does not declare ("Identity" among them) means no decryption.
CryptMethod method_named(const EncryptionDict& dict, std::string_view name) {
    const auto filter = registered_filter(dict, name);
    return filter ? filter->method : CryptMethod::None;
}

Bytes copy_of(std::span<const std::uint8_t> data) { return Bytes(data.begin(), data.end()); }

std::optional<Bytes> decrypt_aes128(std::span<const std::uint8_t> file_key, std::uint32_t obj_number,
                                    std::uint32_t gen_number, std::span<const std::uint8_t> data) {
    // AES-128 always takes the whole 16-byte digest, also under a file key
    // shorter than 11 bytes (V 4 with a Length below 88).
    const auto key = detail::object_key(file_key, obj_number, gen_number, true);
    if (data.size() < 16) return std::nullopt;
    const aes::AESCipher<16> cipher(std::span<const std::uint8_t, 16>(key.digest.data(), 16));
    return cipher.decrypt_cbc(data.subspan(16), data.first<16>(), true);
}

std::optional<Bytes> decrypt_aes256(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> data) {
    if (file_key.size() != 32 || data.size() < 16) return std::nullopt;
    const aes::AESCipher<32> cipher(std::span<const std::uint8_t, 32>(file_key.data(), 32));
    return cipher.decrypt_cbc(data.subspan(16), data.first<16>(), true);
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& text) noexcept {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

namespace {

std::vector<std::uint8_t>* key_of(Decryptor::Variant& state) {
    if (auto* rc4 = std::get_if<Decryptor::Rc4>(&state)) return &rc4->key;
    if (auto* filters = std::get_if<Decryptor::CryptFilters>(&state)) return &filters->key;
    return nullptr;
}

}  // namespace

Decryptor::~Decryptor() {
    if (auto* key = key_of(state_)) wipe(*key);
}

Decryptor& Decryptor::operator=(const Decryptor& other) {
    if (this != &other) {
        if (auto* key = key_of(state_)) wipe(*key);
        state_ = other.state_;
    }
    return *this;
}

Decryptor& Decryptor::operator=(Decryptor&& other) noexcept {
    if (this != &other) {
        if (auto* key = key_of(state_)) wipe(*key);
        state_ = std::move(other.state_);
    }
    return *this;
}

std::string_view to_string(DecryptionError error) noexcept {
    switch (error) {
        case DecryptionError::MissingIDEntry:
            return "MissingIDEntry";
        case DecryptionError::PasswordProtected:
            return "PasswordProtected";
        case DecryptionError::InvalidEncryption:
            return "InvalidEncryption";
        case DecryptionError::UnsupportedAlgorithm:
            return "UnsupportedAlgorithm";
    }
    return "UnsupportedAlgorithm";
}

std::optional<DecryptorData> DecryptorData::from_dict(const EncryptionDict& dict) {
    if (!dict.stm_f || !dict.str_f) return std::nullopt;
    return DecryptorData{method_named(dict, *dict.stm_f), method_named(dict, *dict.str_f)};
}

std::optional<std::vector<std::uint8_t>> Decryptor::decrypt(std::uint32_t obj_number, std::uint32_t gen_number,
                                                            std::span<const std::uint8_t> data, bool is_stream) const {
    if (const auto* rc4 = std::get_if<Rc4>(&state_)) return decrypt_rc4(rc4->key, data, obj_number, gen_number);
    const auto* filters = std::get_if<CryptFilters>(&state_);
    if (filters == nullptr) return copy_of(data);
    switch (is_stream ? filters->data.stream_method : filters->data.string_method) {
        case CryptMethod::None:
            return copy_of(data);
        case CryptMethod::Rc4:
            return decrypt_rc4(filters->key, data, obj_number, gen_number);
        case CryptMethod::Aes128:
            return decrypt_aes128(filters->key, obj_number, gen_number, data);
        case CryptMethod::Aes256:
            return decrypt_aes256(filters->key, data);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> decryption_key_rev1234(std::span<const std::uint8_t> password, bool encrypt_metadata,
                                                 std::uint8_t revision, std::size_t key_length,
                                                 std::span<const std::uint8_t> o, std::int64_t p,
                                                 std::span<const std::uint8_t> id) {
    const std::size_t n = std::min<std::size_t>(key_length, 16);
    // The padded password, O, P as four little-endian bytes, the identifier,
    // and four 0xFF bytes when metadata is left in the clear.
    const bool clear_metadata = revision >= 4 && !encrypt_metadata;
    Bytes input(32 + o.size() + 4 + id.size() + (clear_metadata ? 4 : 0), 0xFF);
    const WipeOnExit wipe_input(input);
    auto padded = pad_password(password);
    auto at = std::copy(padded.begin(), padded.end(), input.begin());
    wipe(padded);
    at = std::copy(o.begin(), o.end(), at);
    const auto p32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p));
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(p32 >> shift);
    std::copy(id.begin(), id.end(), at);

    auto h = md5::calculate(input);
    const WipeOnExit wipe_h(h);
    if (revision >= 3) {
        for (int round = 0; round < 50; ++round) h = md5::calculate(std::span<const std::uint8_t>(h.data(), n));
    }
    return Bytes(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n));
}

std::expected<void, DecryptionError> authenticate_user_password_rev234(std::uint8_t revision,
                                                                       std::span<const std::uint8_t> key,
                                                                       std::span<const std::uint8_t> id,
                                                                       std::span<const std::uint8_t> u) {
    if (revision == 2) {
        auto x = PASSWORD_PADDING;
        rc4_in_place(key, x);
        if (u.size() == 32 && std::equal(x.begin(), x.end(), u.begin())) return {};
        return std::unexpected(DecryptionError::PasswordProtected);
    }
    if (revision == 3 || revision == 4) {
        Bytes input(PASSWORD_PADDING.begin(), PASSWORD_PADDING.end());
        input.insert(input.end(), id.begin(), id.end());
        auto x = md5::calculate(input);
        rc4_in_place(key, x);
        for (std::uint8_t i = 1; i <= 19; ++i) rc4_xored_in_place(key, i, x);
        if (u.size() >= 16 && std::equal(x.begin(), x.end(), u.begin())) return {};
        return std::unexpected(DecryptionError::PasswordProtected);
    }
    return std::unexpected(DecryptionError::InvalidEncryption);
}

std::optional<std::array<std::uint8_t, 32>> recover_user_password_rev234(std::span<const std::uint8_t> password,
                                                                         std::uint8_t revision, std::size_t key_length,
                                                                         std::span<const std::uint8_t> o) {
    if (o.size() < 32) return std::nullopt;
    // The RC4 key that encrypted the user password into "O" comes from the
    // owner password alone: MD5 of the padded password, re-hashed whole 50
    // times from revision 3 on; revision 2 always keys with 5 bytes.
    auto padded = pad_password(password);
    auto h = md5::calculate(padded);
    wipe(padded);
    const WipeOnExit wipe_h(h);
    if (revision >= 3) {
        for (int round = 0; round < 50; ++round) h = md5::calculate(h);
    }
    const std::size_t n = revision == 2 ? 5 : std::min<std::size_t>(key_length, 16);
    const std::span<const std::uint8_t> key(h.data(), n);

    std::array<std::uint8_t, 32> x;
    std::copy_n(o.begin(), 32, x.begin());
    if (revision == 2) {
        rc4_in_place(key, x);
    } else {
        for (int i = 19; i >= 0; --i) rc4_xored_in_place(key, static_cast<std::uint8_t>(i), x);
    }
    return x;
}

std::array<std::uint8_t, 32> compute_hash_rev56(std::span<const std::uint8_t> password,
                                                std::span<const std::uint8_t, 8> salt,
                                                std::span<const std::uint8_t> extra, std::uint8_t revision) {
    password = password.first(std::min(password.size(), MAX_PASSWORD_REV56));

    // K holds up to a SHA-512 digest; klen says how much of it is current.
    std::array<std::uint8_t, 64> k{};
    const WipeOnExit wipe_k(k);
    std::size_t klen = 32;
    {
        Bytes input;
        const WipeOnExit wipe_input(input);
        input.reserve(password.size() + 8 + extra.size());
        input.insert(input.end(), password.begin(), password.end());
        input.insert(input.end(), salt.begin(), salt.end());
        input.insert(input.end(), extra.begin(), extra.end());
        const auto first = sha256::calculate(input);
        std::copy(first.begin(), first.end(), k.begin());
    }
    std::array<std::uint8_t, 32> result;
    if (revision == 5) {
        std::copy_n(k.begin(), 32, result.begin());
        return result;
    }

    // Both buffers are sized once for the longest K, so the rounds allocate
    // nothing. The encrypted length, 64 copies of a unit, is always a whole
    // number of AES blocks: the padding block encryption would add is never
    // needed.
    const std::size_t max_unit = password.size() + 64 + extra.size();
    Bytes k1(64 * max_unit);
    Bytes e(64 * max_unit);
    const WipeOnExit wipe_k1(k1);
    const WipeOnExit wipe_e(e);
    for (unsigned rounds = 1;; ++rounds) {
        const std::size_t unit = password.size() + klen + extra.size();
        std::uint8_t* dst = k1.data();
        if (!password.empty()) std::memcpy(dst, password.data(), password.size());
        std::memcpy(dst + password.size(), k.data(), klen);
        if (!extra.empty()) std::memcpy(dst + password.size() + klen, extra.data(), extra.size());
        for (std::size_t copies = 1; copies < 64; copies *= 2) std::memcpy(dst + copies * unit, dst, copies * unit);
        const std::size_t len = 64 * unit;

        detail::cbc_encrypt_blocks(std::span<const std::uint8_t>(k.data(), 16),
                                   std::span<const std::uint8_t, 16>(k.data() + 16, 16),
                                   std::span<const std::uint8_t>(k1.data(), len), e.data());

        // The first 16 bytes as a big-endian number modulo 3: 256 is 1 modulo
        // 3, so the sum of the bytes has the same remainder.
        unsigned sum = 0;
        for (int j = 0; j < 16; ++j) sum += e[static_cast<std::size_t>(j)];
        const std::span<const std::uint8_t> encrypted(e.data(), len);
        switch (sum % 3) {
            case 0: {
                const auto d = sha256::calculate(encrypted);
                std::copy(d.begin(), d.end(), k.begin());
                klen = 32;
                break;
            }
            case 1:
            case 2: {
                const bool is384 = sum % 3 == 1;
                const auto words = sha512::calculate_with_initial_values(
                    encrypted, is384 ? sha512::SHA384_INITIAL_VALUES : sha512::SHA512_INITIAL_VALUES);
                klen = is384 ? 48 : 64;
                for (std::size_t w = 0; w < klen / 8; ++w) {
                    for (std::size_t b = 0; b < 8; ++b)
                        k[8 * w + b] = static_cast<std::uint8_t>(words[w] >> (56 - 8 * b));
                }
                break;
            }
        }
        // Stops after round 287 at the latest, where rounds - 32 reaches 255.
        if (rounds >= 64 && e[len - 1] <= rounds - 32) break;
    }
    std::copy_n(k.begin(), 32, result.begin());
    return result;
}

std::expected<std::vector<std::uint8_t>, DecryptionError> decryption_key_rev56(const EncryptionDict& dict,
                                                                               std::uint8_t revision,
                                                                               std::span<const std::uint8_t> password,
                                                                               std::span<const std::uint8_t> o,
                                                                               std::span<const std::uint8_t> u) {
    if (o.size() < 48 || u.size() < 48) return std::unexpected(DecryptionError::InvalidEncryption);
    password = password.first(std::min(password.size(), MAX_PASSWORD_REV56));
    const auto u48 = u.first<48>();

    std::array<std::uint8_t, 32> intermediate;
    const WipeOnExit wipe_intermediate(intermediate);
    const std::vector<std::uint8_t>* encrypted_key = nullptr;
    const auto matches = [](const std::array<std::uint8_t, 32>& hash, std::span<const std::uint8_t> stored) {
        return std::equal(hash.begin(), hash.end(), stored.begin());
    };
    if (matches(compute_hash_rev56(password, o.subspan<32, 8>(), u48, revision), o.first(32))) {
        intermediate = compute_hash_rev56(password, o.subspan<40, 8>(), u48, revision);
        if (!dict.oe || dict.oe->size() != 32) return std::unexpected(DecryptionError::InvalidEncryption);
        encrypted_key = &*dict.oe;
    } else if (matches(compute_hash_rev56(password, u.subspan<32, 8>(), {}, revision), u.first(32))) {
        intermediate = compute_hash_rev56(password, u.subspan<40, 8>(), {}, revision);
        if (!dict.ue || dict.ue->size() != 32) return std::unexpected(DecryptionError::InvalidEncryption);
        encrypted_key = &*dict.ue;
    } else {
        return std::unexpected(DecryptionError::PasswordProtected);
    }

    const aes::AESCipher<32> cipher(intermediate);
    const std::array<std::uint8_t, 16> zero_iv{};
    return cipher.decrypt_cbc(*encrypted_key, zero_iv, false);
}

std::expected<Decryptor, DecryptionError> get(const EncryptionDict& dict, std::span<const std::uint8_t> id,
                                              std::span<const std::uint8_t> password) {
    if (!dict.filter) return std::unexpected(DecryptionError::InvalidEncryption);
    if (*dict.filter != "Standard") return std::unexpected(DecryptionError::UnsupportedAlgorithm);
    if (!dict.v) return std::unexpected(DecryptionError::InvalidEncryption);
    const bool encrypt_metadata = dict.encrypt_metadata.value_or(true);
    if (!dict.r) return std::unexpected(DecryptionError::InvalidEncryption);
    const std::uint8_t v = *dict.v;
    const std::uint8_t r = *dict.r;

    std::size_t key_length = 0;
    std::optional<DecryptorData> filters;
    switch (v) {
        case 1:
            key_length = 5;
            break;
        case 2:
            key_length = dict.length.value_or(40) / 8;
            if (key_length == 0) return std::unexpected(DecryptionError::InvalidEncryption);
            break;
        case 4: {
            const std::uint16_t length = dict.length.value_or(128);
            filters = DecryptorData::from_dict(dict);
            if (!filters) return std::unexpected(DecryptionError::InvalidEncryption);
            key_length = length / 8;
            if (key_length == 0) return std::unexpected(DecryptionError::InvalidEncryption);
            break;
        }
        case 5:
            filters = DecryptorData::from_dict(dict);
            if (!filters) return std::unexpected(DecryptionError::InvalidEncryption);
            key_length = 32;
            break;
        default:
            return std::unexpected(DecryptionError::UnsupportedAlgorithm);
    }

    if (!dict.o || !dict.u || !dict.p) return std::unexpected(DecryptionError::InvalidEncryption);
    const auto& o = *dict.o;
    const auto& u = *dict.u;

    Bytes key;
    if (r >= 5) {
        auto derived = decryption_key_rev56(dict, r, password, o, u);
        if (!derived) return std::unexpected(derived.error());
        key = std::move(*derived);
    } else {
        key = decryption_key_rev1234(password, encrypt_metadata, r, key_length, o, *dict.p, id);
        auto auth = authenticate_user_password_rev234(r, key, id, u);
        if (!auth && auth.error() == DecryptionError::PasswordProtected) {
            // Not the user password: it may be the owner password, which
            // unlocks the user password stored in "O".
            if (auto user = recover_user_password_rev234(password, r, key_length, o)) {
                auto owner_key = decryption_key_rev1234(*user, encrypt_metadata, r, key_length, o, *dict.p, id);
                wipe(*user);
                if (authenticate_user_password_rev234(r, owner_key, id, u)) {
                    wipe(key);
                    key = std::move(owner_key);
                    auth = std::expected<void, DecryptionError>{};
                } else {
                    wipe(owner_key);
                }
            }
        }
        if (!auth) {
            wipe(key);
            return std::unexpected(auth.error());
        }
    }

    // The key keeps its declared length: object keys hash exactly these bytes.
    if (filters) return Decryptor(Decryptor::CryptFilters{std::move(key), *filters});
    return Decryptor(Decryptor::Rc4{std::move(key)});
}

}  // namespace pdf_syntax::crypto
