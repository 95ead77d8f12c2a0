/*
 * Encrypts or decrypts the strings and stream contents inside one object. A walk over the object's
 * tree computes the new bytes and records them as pending changes; a second step writes them back,
 * so an error on the way leaves the object as it was. The file key comes from the encryption
 * state, and the object's number and generation go into the key of each filter. Both public
 * operations run the same walk and differ only in the direction they pass.
 */
#include "encryption/object_crypt.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace folivane_objkit::encryption {

namespace detail {

namespace {

using object::Dictionary;
using object::Object;
using object::ObjectKind;

// A signature (or document time-stamp) dictionary. Its /Contents holds the
// signature bytes, which are never encrypted. /Type is optional in a
// signature dictionary, so an untyped one is known by /ByteRange and a
// string /Contents.
bool is_signature_dictionary(const Dictionary& dict) {
    // A /Type that is present settles the question. A dictionary typed as something else is not a
    // signature even if it has /ByteRange and a string /Contents.
    if (const Object* type = dict.find("Type")) {
        const std::string* name = type->if_name();
        return name != nullptr && (*name == "Sig" || *name == "DocTimeStamp");
    }
    const Object* range = dict.find("ByteRange");
    const Object* contents = dict.find("Contents");
    return range != nullptr && range->is_array() && contents != nullptr && contents->is_string();
}

// The crypt filter a stream names itself through /Filter [/Crypt] and
// /DecodeParms << /Name ... >>, or none.
std::optional<SharedCryptFilter> own_stream_filter(const EncryptionState& state, const object::Stream& stream) {
    auto names = stream.filters();
    // No own filter is reported when the filter names cannot be read; stream_content then uses the
    // stream filter of the state.
    if (!names) return std::nullopt;
    bool crypt = false;
    for (const auto& name : *names) crypt = crypt || name == "Crypt";
    if (!crypt) return std::nullopt;
    const Object* parms = stream.dict.find("DecodeParms");
    if (parms == nullptr || !parms->is_dict()) return std::nullopt;
    const Object* name = parms->if_dict()->find("Name");
    if (name != nullptr && name->is_name()) {
        if (auto it = state.crypt_filters.find(*name->if_name()); it != state.crypt_filters.end()) return it->second;
    }
    // The name Identity needs no entry in crypt_filters: when the map has none, the lookup above
    // finds nothing and the identity filter is made here.
    return std::static_pointer_cast<const crypt_filters::CryptFilter>(
        std::make_shared<const crypt_filters::IdentityCryptFilter>());
}

// One pending replacement. The target points into the object being walked, so the tree must keep
// its shape between run and apply; run itself adds and removes nothing.
struct Change {
    Object* target;
    Bytes bytes;
};

class Walk {
public:
    Walk(const EncryptionState& state, std::uint32_t number, std::uint16_t generation, Direction direction)
        : state_(state), number_(number), generation_(generation), direction_(direction) {}

    // Uses an explicit stack instead of recursion, so deep nesting of arrays and dictionaries does
    // not use up the call stack. On failure the changes recorded so far stay unapplied.
    std::expected<void, DecryptionError> run(Object& root) {
        std::vector<Object*> stack{&root};
        while (!stack.empty()) {
            Object* obj = stack.back();
            stack.pop_back();
            // Marks where the children of this node begin. They are pushed first to last and then
            // reversed above this mark, so the first child is popped first: values A, B are
            // stacked as B, A and A is handled next. The changes thus follow the order of the
            // tree, and the error returned is the first one in that order.
            const std::size_t base = stack.size();
            switch (obj->kind()) {
                case ObjectKind::String: {
                    // Filter and key are looked up at the first string and kept, since number and
                    // generation are the same for the whole object. An object without strings
                    // never asks for the string filter and cannot fail because of it.
                    if (!string_filter_) {
                        auto filter = state_.get_string_filter();
                        if (!filter) return std::unexpected(filter.error());
                        auto key = (*filter)->compute_key(state_.file_key.span(), number_, generation_);
                        if (!key) return std::unexpected(key.error());
                        string_filter_ = std::move(*filter);
                        string_key_ = std::move(*key);
                    }
                    const std::string& text = obj->if_string()->bytes;
                    auto out = transform(*string_filter_, string_key_,
                                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
                    if (!out) return std::unexpected(out.error());
                    // The string keeps its old bytes for now; only apply writes the new ones.
                    changes_.push_back({obj, std::move(*out)});
                    break;
                }
                case ObjectKind::Array:
                    for (Object& item : *obj->if_array()) stack.push_back(&item);
                    break;
                case ObjectKind::Dictionary:
                    push_values(*obj->if_dict(), stack);
                    break;
                case ObjectKind::Stream: {
                    object::Stream& stream = *obj->if_stream();
                    // Cross-reference streams are never encrypted, not even their strings.
                    if (stream.dict.has_type("XRef")) break;
                    // The content is recorded before the strings of the stream's dictionary. The
                    // backward pass in apply relies on this order.
                    if (auto ok = stream_content(*obj, stream); !ok) return ok;
                    push_values(stream.dict, stack);
                    break;
                }
                default:
                    // Other kinds hold no bytes to encrypt and are left alone.
                    break;
            }
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
        }
        return {};
    }

    // Replaces the bytes; cannot fail. Backwards, so that the strings of a
    // stream's dictionary are replaced before set_content touches /Length.
    void apply() {
        for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
            Change& change = *it;
            if (object::Stream* stream = change.target->if_stream()) {
                stream->set_content(std::move(change.bytes));
            } else {
                // Read before the assignment below replaces the whole object, so that a
                // hexadecimal string stays hexadecimal.
                const object::StringFormat format = change.target->if_string()->format;
                *change.target = Object::string(std::string(change.bytes.begin(), change.bytes.end()), format);
            }
        }
        changes_.clear();
    }

private:
    std::expected<Bytes, DecryptionError> transform(const crypt_filters::CryptFilter& filter, const SecretBytes& key,
                                                    std::span<const std::uint8_t> data) const {
        return direction_ == Direction::Encrypt ? filter.encrypt(key.span(), data) : filter.decrypt(key.span(), data);
    }

    void push_values(Dictionary& dict, std::vector<Object*>& stack) const {
        const bool signature = is_signature_dictionary(dict);
        dict.for_each_mut([&](std::string_view key, Object& value) {
            // Only the value directly under /Contents is passed over. The other strings of a
            // signature dictionary are changed like those of any dictionary.
            if (signature && key == "Contents" && value.is_string()) return;
            stack.push_back(&value);
        });
    }

    std::expected<void, DecryptionError> stream_content(Object& obj, const object::Stream& stream) {
        // Metadata left in the clear keeps its content bytes only; strings of
        // its dictionary are treated like every other string.
        if (!state_.encrypt_metadata && stream.dict.has_type("Metadata")) return {};
        SharedCryptFilter filter;
        // A filter the stream names for itself goes before the one the state sets for all streams,
        // so the state's filter is not even resolved in that case.
        if (auto own = own_stream_filter(state_, stream)) {
            filter = std::move(*own);
        } else {
            auto shared = state_.get_stream_filter();
            if (!shared) return std::unexpected(shared.error());
            filter = std::move(*shared);
        }
        // Not cached as the string key is: the filter can differ from stream to stream, and the
        // key depends on the filter.
        auto key = filter->compute_key(state_.file_key.span(), number_, generation_);
        if (!key) return std::unexpected(key.error());
        auto out = transform(*filter, *key, stream.content);
        if (!out) return std::unexpected(out.error());
        changes_.push_back({&obj, std::move(*out)});
        return {};
    }

    // Held by reference, so the state must outlive the walk.
    const EncryptionState& state_;
    std::uint32_t number_;
    std::uint16_t generation_;
    Direction direction_;
    SharedCryptFilter string_filter_;
    SecretBytes string_key_;
    std::vector<Change> changes_;
};

}  // namespace

std::expected<void, DecryptionError> crypt_object(const EncryptionState& state, std::uint32_t number,
                                                  std::uint16_t generation, object::Object& object, Direction direction,
                                                  bool apply) {
    Walk walk(state, number, generation, direction);
    if (auto ok = walk.run(object); !ok) return ok;
    // Without this step the computed bytes are dropped together with the walk, which makes the
    // call a trial run at the full cost of the ciphers.
    if (apply) walk.apply();
    return {};
}

}  // namespace detail

std::expected<void, DecryptionError> encrypt_object(const EncryptionState& state, std::uint32_t number,
                                                    std::uint16_t generation, object::Object& object) {
    return detail::crypt_object(state, number, generation, object, detail::Direction::Encrypt, true);
}

std::expected<void, DecryptionError> decrypt_object(const EncryptionState& state, std::uint32_t number,
                                                    std::uint16_t generation, object::Object& object) {
    return detail::crypt_object(state, number, generation, object, detail::Direction::Decrypt, true);
}

}  // namespace folivane_objkit::encryption
