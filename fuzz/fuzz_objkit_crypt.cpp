// Runs the writable model's security handler over arbitrary bytes.
//
// Mode 0 reads an /Encrypt dictionary (object syntax), a trailer /ID and a
// password from the input and runs every password operation, the state
// decoding and the document decryption on a small document. Mode 1
// decrypts input bytes as strings and stream contents under states of every
// revision we write. Invariants: a failed decryption leaves the document or
// object unchanged; what decrypts encrypts and decrypts back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"
#include "folivane_objkit/parser.hpp"

namespace {

using namespace folivane_objkit;
using encryption::EncryptionState;
using encryption::EncryptionVersion;
using object::Array;
using object::Dictionary;
using object::Object;
using object::ObjectId;

// Aborts in every build, whereas assert does nothing when NDEBUG is defined.
void check(bool ok) {
    if (!ok) std::abort();
}

// Consumes a length-prefixed piece of the input.
std::string_view take(std::string_view& in, std::size_t max) {
    if (in.empty()) return {};
    // The first byte modulo max + 1 is the length, cut to what is left. With max = 40 a first byte
    // of 50 asks for 9 bytes; if only 6 follow, the piece has 6. The piece is a view into the
    // input, and the length byte is consumed with it.
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in.front()) % (max + 1), in.size() - 1);
    const std::string_view piece = in.substr(1, n);
    in.remove_prefix(1 + n);
    return piece;
}

// Four objects of different shape: strings at the top and nested in an array, a stream with a
// string in its dictionary, a stream that names its own crypt filter, and a signature dictionary
// with /Contents. A handler can treat each of these differently.
document::Document sample(std::string_view a, std::string_view b) {
    document::Document doc;
    doc.add_object(Dictionary{{"Title", Object::string(std::string(a))},
                              {"Nested", Array{Dictionary{{"S", Object::string(std::string(b))}}}}});
    doc.add_object(
        object::Stream(Dictionary{{"Note", Object::string(std::string(b))}}, object::Bytes(a.begin(), a.end())));
    doc.add_object(
        object::Stream(Dictionary{{"Filter", Array{"Crypt"}}, {"DecodeParms", Dictionary{{"Name", "StdCF"}}}},
                       object::Bytes(b.begin(), b.end())));
    doc.add_object(Dictionary{{"Type", "Sig"}, {"Contents", Object::string(std::string(a))}});
    return doc;
}

// Takes password, ID and text in that order and parses whatever remains as the /Encrypt object;
// anything but a dictionary ends the run.
void dictionary_mode(std::string_view in) {
    const std::string_view password = take(in, 40);
    const std::string_view id = take(in, 32);
    const std::string_view text = take(in, 255);
    auto encrypt = parser::direct_object(parser::as_input(in));
    if (!encrypt || !encrypt->is_dict()) return;

    document::Document doc = sample(text, id);
    doc.trailer.set("ID", Array{Object::string(std::string(id)), Object::string(std::string(id))});
    // An odd first byte of the text puts the dictionary straight into the trailer; an even one, or
    // an empty text, adds it as an object of its own and refers to that.
    if (!text.empty() && (text.front() & 1)) {
        doc.trailer.set("Encrypt", *encrypt);
    } else {
        doc.trailer.set("Encrypt", doc.add_object(*encrypt));
    }

    (void)doc.get_crypt_filters();
    (void)encryption::algorithms::PasswordAlgorithm::sanitize_password_r6(password);
    (void)doc.authenticate_password(password);
    (void)doc.authenticate_owner_password(password);
    // Each step needs the result of the one before it. The prepared password has to stay alive
    // while decode reads it through the span.
    if (auto params = encryption::algorithms::PasswordAlgorithm::try_from(doc)) {
        if (auto prepared = params->prepare_password(password)) {
            if (auto state = EncryptionState::decode(doc, prepared->span())) (void)state->encode();
        }
    }
    // Copied just before decrypt, which changes the document in place, so a failure halfway
    // through would show as a difference in objects or trailer.
    const document::Document before = doc.clone();
    if (!doc.decrypt(password)) {
        check(doc.objects == before.objects);
        check(doc.trailer == before.trailer);
        return;
    }
    // Success must take /Encrypt out of the trailer and leave the state behind, which the
    // encryption below needs.
    check(!doc.trailer.has("Encrypt"));
    check(doc.encryption_state.has_value());
    // What decrypted encrypts again and decrypts back to the same values.
    const document::Document plain = doc.clone();
    // Encrypts with the state of the copy, which is not part of the document being changed. The
    // document may refuse, but once it has encrypted, the same password has to open it again.
    if (doc.encrypt(*plain.encryption_state)) {
        check(doc.decrypt(password).has_value());
        // Goes through the objects of the plain copy, so each must still be there with its old
        // value, while additional objects are not an error.
        for (const auto& [oid, value] : plain.objects) check(doc.objects.at(oid) == value);
    }
}

// Built on first use and kept for the whole process, so the keys are not derived again for each
// input and the returned reference stays valid.
const std::vector<EncryptionState>& states() {
    static const std::vector<EncryptionState> all = [] {
        document::Document doc;
        // Key derivation in revisions 2 to 4 takes in the first /ID string, so the trailer gets
        // one before the states are made. The AES-256 state is made without a document.
        doc.trailer.set("ID", Array{Object::string("0123456789abcdef"), Object::string("0123456789abcdef")});
        std::vector<EncryptionState> out;
        out.push_back(*EncryptionState::try_from(EncryptionVersion::Revision2{.document = doc, .user_password = "u"}));
        out.push_back(*EncryptionState::try_from(
            EncryptionVersion::Revision3{.document = doc, .user_password = "u", .key_length = 40}));
        out.push_back(*EncryptionState::try_from(EncryptionVersion::Revision4{.document = doc, .user_password = "u"}));
        out.push_back(*encryption::aes256_encryption_state("o", "u", 0));
        return out;
    }();
    return all;
}

void object_mode(std::string_view in) {
    if (in.empty()) return;
    // The first byte chooses the state: 6 % 4 = 2 picks the revision 4 one.
    const EncryptionState& state = states()[static_cast<unsigned char>(in.front()) % states().size()];
    in.remove_prefix(1);
    const std::string_view a = take(in, 255);
    const std::string_view b = in;
    document::Document doc = sample(a, b);
    // The sample's strings and streams hold raw input, which is treated here as if it were already
    // encrypted under the chosen state.
    for (auto& [id, value] : doc.objects) {
        const Object before = value;
        if (!encryption::decrypt_object(state, id.number, id.generation, value)) {
            check(value == before);
            continue;
        }
        const Object plain = value;
        // Encrypts and decrypts under the same object number and generation, since the key may
        // depend on both. Only the plain values are compared: AES encryption begins with an
        // initialization vector, so the encrypted bytes need not match the input.
        check(encryption::encrypt_object(state, id.number, id.generation, value).has_value());
        check(encryption::decrypt_object(state, id.number, id.generation, value).has_value());
        check(value == plain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Has to come first: with size 0 there is no mode byte to read, and size - 1 would wrap round
    // to a huge length.
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        dictionary_mode(in);
    } else {
        object_mode(in);
    }
    return 0;
}
