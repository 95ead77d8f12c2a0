/*
 * Makes, checks, reads and writes the state of the standard security handler. try_from passes a
 * request to the from_request overload of its revision: revisions 2 to 4 meet in rc4_era_state,
 * which derives the file key from a password, while the AES-256 ones take a finished key and wrap
 * it with the passwords. decode builds the same kind of state from an existing document, and
 * encode turns a state back into a dictionary. The filter names in a state become filters through
 * resolve_filter, for the checks here and for the code that encrypts objects.
 */
#include <utility>

#include "encryption/lookup.hpp"
#include "encryption/primitives.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"
#include "folivane_objkit/encryption/rc4.hpp"

namespace folivane_objkit::encryption {

namespace {

using algorithms::PasswordAlgorithm;
using Kind = DecryptionError::Kind;

// Every permission bit the caller does not control: PDF bits 7, 8 and 13 up.
constexpr std::int64_t FORCED_PERMISSION_BITS = -3904;
constexpr std::string_view DEFAULT_FILTER_NAME = "StdCF";
constexpr std::string_view IDENTITY_NAME = "Identity";

// Lifts a decryption error into the wider Error type that the functions making a state return.
std::unexpected<Error> wrapped(DecryptionError e) { return std::unexpected(Error(std::move(e))); }

// One shared instance, made at first use, serves every lookup.
const SharedCryptFilter& identity_filter() {
    static const SharedCryptFilter filter = std::make_shared<const crypt_filters::IdentityCryptFilter>();
    return filter;
}

const SharedCryptFilter& rc4_filter() {
    static const SharedCryptFilter filter = std::make_shared<const crypt_filters::Rc4CryptFilter>();
    return filter;
}

std::expected<SharedCryptFilter, DecryptionError> resolve_filter(const EncryptionState& state,
                                                                 const std::string& name) {
    // Versions 1 and 2 have no crypt filters: everything is RC4.
    if (state.version < 4) return rc4_filter();
    // The map is searched before the built-in name, so an entry called Identity wins over the
    // identity filter. A name found in neither place, such as an empty one, is an error.
    if (auto it = state.crypt_filters.find(name); it != state.crypt_filters.end()) return it->second;
    if (name == IDENTITY_NAME) return identity_filter();
    return std::unexpected(Kind::UnsupportedEncryption);
}

// Whether a filter can work under a file key of `size` bytes.
bool fits_key(const crypt_filters::CryptFilter& filter, std::size_t size) {
    // Filters are told apart by their method name. V2 is RC4 with 40 to 128 bits; a method not
    // listed here, as for identity, puts no condition on the key.
    const std::string_view method = filter.method();
    if (method == "AESV2") return size == 16;
    if (method == "AESV3") return size == 32;
    if (method == "V2") return size >= 5 && size <= 16;
    return true;
}

// Needs version, filter names, map and the size of file_key to be set; the bytes of the key do not
// matter. For versions below 4 the names are ignored and both rounds test the RC4 filter.
std::expected<void, DecryptionError> check_filters(const EncryptionState& state) {
    for (const std::string* name : {&state.stream_filter, &state.string_filter}) {
        auto filter = resolve_filter(state, *name);
        if (!filter) return std::unexpected(filter.error());
        if (!fits_key(**filter, state.file_key.size())) return std::unexpected(Kind::InvalidKeyLength);
    }
    return {};
}

// An empty filter name of a request means the default "StdCF", declared
// with `method` when the caller's map has no filter of that name.
void default_filter_names(CryptFilterMap& filters, std::string& stream_filter, std::string& string_filter,
                          const SharedCryptFilter& method) {
    bool defaulted = false;
    for (std::string* name : {&stream_filter, &string_filter}) {
        if (name->empty()) {
            *name = DEFAULT_FILTER_NAME;
            defaulted = true;
        }
    }
    // With an empty stream filter and "Identity" for strings, only the stream filter becomes
    // StdCF, and one entry is added. An entry the caller already made under StdCF is kept,
    // whatever its method.
    if (defaulted && !filters.contains(std::string(DEFAULT_FILTER_NAME))) {
        filters.emplace(std::string(DEFAULT_FILTER_NAME), method);
    }
}

object::Object literal(const Bytes& bytes) {
    return object::Object::string(std::string(bytes.begin(), bytes.end()), object::StringFormat::Literal);
}

// Revisions 2 to 4: /O, /U and the key from PDFDocEncoded passwords.
std::expected<EncryptionState, Error> rc4_era_state(const document::Document& document, PasswordAlgorithm params,
                                                    std::string_view owner_password, std::string_view user_password) {
    // A new encryption of these revisions is tied to the file's identifier:
    // without one other readers could not tell the key was meant so.
    if (auto id = detail::file_id(document); !id) return wrapped(id.error());
    // Both passwords are converted before anything is computed, so a password that cannot be
    // encoded fails early.
    auto owner = params.prepare_password(owner_password);
    auto user = params.prepare_password(user_password);
    if (!owner) return wrapped(owner.error());
    if (!user) return wrapped(user.error());

    auto o = params.compute_hashed_owner_password_r4(owner->span(), user->span());
    if (!o) return wrapped(o.error());
    // Must be set before the key and /U are computed: the file key is a hash that takes in /O
    // along with the user password, /P and the identifier.
    params.owner_value = std::move(*o);

    EncryptionState state;
    // In revision 2, /U is just the padding string encrypted with the file key. The later
    // revisions hash the padding with the identifier first, which the else branch leaves to the
    // password algorithm.
    if (params.revision == 2) {
        auto key = params.compute_file_encryption_key_r4(document, user->span());
        if (!key) return wrapped(key.error());
        auto cipher = rc4::Rc4::create(key->span());
        if (!cipher) return wrapped(cipher.error());
        // RC4 encrypts and decrypts alike, so decrypt does the encryption here.
        state.u_value = cipher->decrypt(algorithms::PAD_BYTES);
        // Moved only now, because the cipher above was set up from this key.
        state.file_key = std::move(*key);
    } else {
        auto u = params.compute_hashed_user_password_r3_r4(document, user->span());
        if (!u) return wrapped(u.error());
        params.user_value = std::move(*u);
        auto key = params.compute_file_encryption_key_r4(document, user->span());
        if (!key) return wrapped(key.error());
        state.u_value = params.user_value;
        state.file_key = std::move(*key);
    }
    // The state must carry the very values the key was derived from. A reader computes the key
    // again from the written dictionary, and a different /P or /O would give it another key.
    state.version = params.version;
    state.revision = params.revision;
    state.key_length = params.length;
    state.encrypt_metadata = params.encrypt_metadata;
    // params gives up its /O only here, after the last computation that reads it.
    state.o_value = std::move(params.owner_value);
    state.p_value = params.permissions;
    return state;
}

std::expected<EncryptionState, Error> from_request(EncryptionVersion::Revision2 r) {
    PasswordAlgorithm params;
    params.version = 1;
    params.revision = 2;
    // ORing forces the reserved bits on and leaves the caller's other bits alone: permissions of 4
    // become -3900.
    params.permissions = r.permissions | FORCED_PERMISSION_BITS;
    return rc4_era_state(r.document, std::move(params), r.owner_password, r.user_password);
}

// The length is in bits. 64 passes and means 8 bytes; 60 is refused because it is no whole number
// of bytes, and 136 because it is over the limit.
std::expected<EncryptionState, Error> from_request(EncryptionVersion::Revision3 r) {
    // Only lengths that a reader accepts again for version 2.
    if (r.key_length % 8 != 0 || r.key_length < 40 || r.key_length > 128) return wrapped(Kind::InvalidKeyLength);
    PasswordAlgorithm params;
    params.version = 2;
    params.revision = 3;
    params.length = r.key_length;
    params.permissions = r.permissions | FORCED_PERMISSION_BITS;
    return rc4_era_state(r.document, std::move(params), r.owner_password, r.user_password);
}

std::expected<EncryptionState, Error> from_request(EncryptionVersion::Revision4 r) {
    // A stand-alone state used to test the filters before any password is processed. Only its map
    // and the two names go into the result.
    EncryptionState shape;
    // resolve_filter looks at the map only from version 4 on, so the version must be set before
    // the check.
    shape.version = 4;
    shape.revision = 4;
    // Only the size counts here: 16 bytes match the 128-bit length set below. The real key comes
    // from rc4_era_state.
    shape.file_key = SecretBytes(std::size_t{16});
    shape.crypt_filters = std::move(r.crypt_filters);
    shape.stream_filter = std::move(r.stream_filter);
    shape.string_filter = std::move(r.string_filter);
    // Must run before the check, which would refuse an empty name.
    default_filter_names(shape.crypt_filters, shape.stream_filter, shape.string_filter,
                         std::make_shared<const crypt_filters::Aes128CryptFilter>());
    if (auto ok = check_filters(shape); !ok) return wrapped(ok.error());

    PasswordAlgorithm params;
    params.version = 4;
    params.revision = 4;
    params.length = 128;
    // Has to be set before the key is derived, since in revision 4 the flag takes part in the
    // hash.
    params.encrypt_metadata = r.encrypt_metadata;
    params.permissions = r.permissions | FORCED_PERMISSION_BITS;
    auto state = rc4_era_state(r.document, std::move(params), r.owner_password, r.user_password);
    if (!state) return state;
    // rc4_era_state knows nothing of crypt filters, so the checked ones are added afterwards.
    state->crypt_filters = std::move(shape.crypt_filters);
    state->stream_filter = std::move(shape.stream_filter);
    state->string_filter = std::move(shape.string_filter);
    return state;
}

// Serves the AES-256 revisions, with R taken from the type of the request. The file key is the
// caller's and does not depend on the passwords; they only protect the copies of it in /UE and
// /OE. No document is needed, as the identifier plays no part in these revisions.
template <int R>
std::expected<EncryptionState, Error> from_request(EncryptionVersion::Aes256Revision<R> r) {
    // AES-256 takes exactly 32 bytes. A shorter key is refused, not padded.
    if (r.file_key.size() != 32) return wrapped(Kind::InvalidKeyLength);
    EncryptionState state;
    state.version = 5;
    state.revision = R;
    // Optional from version 5 on, but some readers take the key length from
    // /Length alone and cannot open the file without it.
    state.key_length = 256;
    state.encrypt_metadata = r.encrypt_metadata;
    state.file_key = SecretBytes(r.file_key);
    state.crypt_filters = std::move(r.crypt_filters);
    state.stream_filter = std::move(r.stream_filter);
    state.string_filter = std::move(r.string_filter);
    default_filter_names(state.crypt_filters, state.stream_filter, state.string_filter,
                         std::make_shared<const crypt_filters::Aes256CryptFilter>());
    // Filters that do not resolve or do not fit a 32-byte key are refused before the costly
    // password hashes. An AESV2 filter fails here, as it needs 16 bytes.
    if (auto ok = check_filters(state); !ok) return wrapped(ok.error());

    auto owner = PasswordAlgorithm::sanitize_password_r6(r.owner_password);
    if (!owner) return wrapped(owner.error());
    auto user = PasswordAlgorithm::sanitize_password_r6(r.user_password);
    if (!user) return wrapped(user.error());

    PasswordAlgorithm params;
    params.version = 5;
    params.revision = R;
    params.permissions = r.permissions | FORCED_PERMISSION_BITS;
    params.encrypt_metadata = r.encrypt_metadata;
    // Gives a pair: first the value for /U, second the file key encrypted for /UE.
    auto u = PasswordAlgorithm::compute_hashed_user_password_r6(R, state.file_key.span(), user->span());
    if (!u) return wrapped(u.error());
    // Copied, not moved: the owner hash below takes in the user value, and the state still needs
    // it afterwards. Computing the owner part first would hash without it.
    params.user_value = u->first;
    auto o = params.compute_hashed_owner_password_r6(state.file_key.span(), owner->span());
    if (!o) return wrapped(o.error());
    // /Perms holds the permissions and the metadata flag encrypted with the file key, so that a
    // reader can compare them with the plain entries. The same two values must therefore go into
    // the state.
    auto perms =
        PasswordAlgorithm::compute_permissions(params.permissions, params.encrypt_metadata, state.file_key.span());
    if (!perms) return wrapped(perms.error());

    state.u_value = std::move(u->first);
    state.ue_value = std::move(u->second);
    state.o_value = std::move(o->first);
    state.oe_value = std::move(o->second);
    state.perms_value = std::move(*perms);
    // The value with the forced bits, not the one from the request, because /Perms was made from
    // it.
    state.p_value = params.permissions;
    return state;
}

}  // namespace

std::expected<SharedCryptFilter, DecryptionError> EncryptionState::get_stream_filter() const {
    return resolve_filter(*this, stream_filter);
}

std::expected<SharedCryptFilter, DecryptionError> EncryptionState::get_string_filter() const {
    return resolve_filter(*this, string_filter);
}

std::expected<void, DecryptionError> EncryptionState::check() const {
    // Tested first, because the key sizes below are chosen by revision.
    if (revision < 2 || revision > 6) return std::unexpected(Kind::UnsupportedRevision);
    const std::size_t size = file_key.size();
    // Revision 2 has a fixed key of 5 bytes, revisions 3 and 4 allow 5 to 16, and 5 and 6 need 32.
    // A 16-byte key thus passes for revision 3 but not for 2.
    const bool key_fits = revision == 2 ? size == 5 : revision <= 4 ? size >= 5 && size <= 16 : size == 32;
    if (!key_fits) return std::unexpected(Kind::InvalidKeyLength);
    return check_filters(*this);
}

std::expected<EncryptionState, Error> EncryptionState::decode(const document::Document& document,
                                                              std::span<const std::uint8_t> password) {
    auto found = detail::encrypt_dictionary(document);
    // Whatever the lookup reports, the caller sees NotEncrypted.
    if (!found) return std::unexpected(error::NotEncrypted{});
    const object::Dictionary& dict = **found;
    const object::Object* filter = dict.find("Filter");
    if (filter == nullptr || !filter->is_name()) return std::unexpected(error::dict_key("Filter"));
    // Only the password-based standard handler is known here. The name found is put into the error
    // so that the caller can report it.
    if (*filter->if_name() != "Standard") {
        return std::unexpected(error::UnsupportedSecurityHandler{*filter->if_name()});
    }
    auto params = PasswordAlgorithm::try_from(document);
    if (!params) return std::unexpected(params.error());
    // Computed while params is still whole; its members are moved into the state further down.
    auto key = params->compute_file_encryption_key(document, password);
    if (!key) return wrapped(key.error());

    EncryptionState state;
    state.version = params->version;
    state.revision = params->revision;
    state.key_length = params->length;
    state.encrypt_metadata = params->encrypt_metadata;
    // Must be filled before the filter names are resolved below. Earlier versions keep an empty
    // map, since resolve_filter gives them RC4 without looking at it.
    if (params->version >= 4) state.crypt_filters = document.get_crypt_filters();
    state.file_key = std::move(*key);
    state.o_value = std::move(params->owner_value);
    state.u_value = std::move(params->user_value);
    state.oe_value = std::move(params->owner_encrypted);
    state.ue_value = std::move(params->user_encrypted);
    state.perms_value = std::move(params->permission_encrypted);
    state.p_value = params->permissions;

    if (params->version >= 4) {
        // An absent /StmF or /StrF means Identity: that part is stored in the clear.
        for (auto [key_name, field] :
             {std::pair{"StmF", &state.stream_filter}, std::pair{"StrF", &state.string_filter}}) {
            // Anything other than a name counts as absent and ends as Identity too.
            const object::Object* name = dict.find(key_name);
            *field = name != nullptr && name->is_name() ? *name->if_name() : std::string(IDENTITY_NAME);
            // A filter we cannot apply would turn every object into garbage.
            if (!resolve_filter(state, *field)) return wrapped(Kind::UnsupportedEncryption);
        }
    }
    return state;
}

// Writes the entries by version and revision, without checking the state. The file key itself is
// never written, only the values from which a password can recover it.
object::Dictionary EncryptionState::encode() const {
    object::Dictionary dict;
    dict.set("Filter", object::Object::name("Standard"));
    dict.set("V", version);
    dict.set("R", revision);
    if (key_length) {
        // The length is unsigned while PDF integers here are signed 64-bit, so a larger value is
        // capped instead of turning negative.
        dict.set("Length", static_cast<std::int64_t>(std::min<std::uint64_t>(*key_length, INT64_MAX)));
    }
    // Written even when true, which is also the default a reader assumes.
    if (version > 3) dict.set("EncryptMetadata", encrypt_metadata);
    dict.set("O", literal(o_value));
    dict.set("U", literal(u_value));
    dict.set("P", p_value);
    if (revision >= 4) {
        object::Dictionary cf;
        // Each filter is described by its method name alone; get_crypt_filters turns that name
        // back into a filter when the file is read.
        for (const auto& [name, filter] : crypt_filters) {
            cf.set(name, object::Dictionary{{"Type", "CryptFilter"},
                                            {"CFM", object::Object::name(std::string(filter->method()))}});
        }
        dict.set("CF", std::move(cf));
        // An empty name names no filter; such a state is refused by check().
        if (!stream_filter.empty()) dict.set("StmF", object::Object::name(stream_filter));
        if (!string_filter.empty()) dict.set("StrF", object::Object::name(string_filter));
    }
    // Only the AES-256 revisions have these three values: the file key encrypted for the owner,
    // the same for the user, and the encrypted permissions.
    if (revision >= 5) {
        dict.set("OE", literal(oe_value));
        dict.set("UE", literal(ue_value));
        dict.set("Perms", literal(perms_value));
    }
    return dict;
}

std::expected<EncryptionState, Error> EncryptionState::try_from(EncryptionVersion request) {
    // Overload resolution on the type held by the request picks the from_request to run. A new
    // kind of request without an overload does not compile.
    return std::visit([](auto&& r) { return from_request(std::move(r)); }, std::move(request.value));
}

// A shortcut for revision 6 with a fresh random key and AES-256 for both strings and streams.
// Metadata is encrypted as well.
std::expected<EncryptionState, Error> aes256_encryption_state(std::string_view owner_password,
                                                              std::string_view user_password,
                                                              std::int64_t permissions) {
    // The local key lives until try_from has returned and is wiped when this function ends; the
    // state keeps its own copy.
    SecretBytes key(std::size_t{32});
    detail::random_bytes(key.mutable_span());
    CryptFilterMap filters;
    // Both filter names in the request below refer to this single entry.
    filters.emplace(std::string(DEFAULT_FILTER_NAME), std::make_shared<const crypt_filters::Aes256CryptFilter>());
    return EncryptionState::try_from(EncryptionVersion::Revision6{
        .encrypt_metadata = true,
        .crypt_filters = std::move(filters),
        .file_key = key.span(),
        .stream_filter = std::string(DEFAULT_FILTER_NAME),
        .string_filter = std::string(DEFAULT_FILTER_NAME),
        .owner_password = owner_password,
        .user_password = user_password,
        .permissions = permissions,
    });
}

// Both elements get the same 16 random bytes, as is usual for a new file; the second one is meant
// to change when the file is updated later. The hexadecimal form keeps arbitrary bytes readable in
// the file.
object::Array random_file_identifier() {
    std::string id(16, '\0');
    detail::random_bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(id.data()), id.size()));
    return object::Array{object::Object::string(id, object::StringFormat::Hexadecimal),
                         object::Object::string(id, object::StringFormat::Hexadecimal)};
}

}  // namespace folivane_objkit::encryption

namespace folivane_objkit::document {

// Never fails: without a usable /Encrypt or /CF the map is empty, and an entry that cannot be
// understood is left out. The consequence shows in decode, where a /StmF or /StrF naming a
// left-out entry is refused as unsupported.
encryption::CryptFilterMap Document::get_crypt_filters() const {
    encryption::CryptFilterMap filters;
    auto found = encryption::detail::encrypt_dictionary(*this);
    if (!found) return filters;
    // /CF and its entries may be indirect, as the read side accepts them.
    auto direct = [this](const object::Object* value) -> const object::Object* {
        if (value == nullptr) return nullptr;
        auto target = dereference(*value);
        return target ? target->second : nullptr;
    };
    const object::Object* cf = direct((*found)->find("CF"));
    if (cf == nullptr || !cf->is_dict()) return filters;
    for (const auto& entry : *cf->if_dict()) {
        const object::Object* value = direct(&entry.value);
        const object::Dictionary* def = value ? value->if_dict() : nullptr;
        if (def == nullptr) continue;
        // /Type is optional in a crypt filter, so its absence is accepted; a wrong one rules the
        // entry out.
        if (const object::Object* type = def->find("Type"); type != nullptr) {
            if (!type->is_name() || *type->if_name() != "CryptFilter") continue;
        }
        const object::Object* cfm = def->find("CFM");
        encryption::SharedCryptFilter filter;
        // An entry without /CFM asks for no encryption by the reader, so it becomes the identity
        // filter.
        if (cfm == nullptr || !cfm->is_name() || *cfm->if_name() == "Identity") {
            filter = std::make_shared<const encryption::crypt_filters::IdentityCryptFilter>();
        } else if (*cfm->if_name() == "V2") {
            filter = std::make_shared<const encryption::crypt_filters::Rc4CryptFilter>();
        } else if (*cfm->if_name() == "AESV2") {
            filter = std::make_shared<const encryption::crypt_filters::Aes128CryptFilter>();
        } else if (*cfm->if_name() == "AESV3") {
            filter = std::make_shared<const encryption::crypt_filters::Aes256CryptFilter>();
        } else {
            // An unknown method does not spoil the other entries. A file that declares one but
            // uses only StdCF with AESV2 can still be opened.
            continue;
        }
        filters.insert_or_assign(entry.key.str(), std::move(filter));
    }
    return filters;
}

}  // namespace folivane_objkit::document
