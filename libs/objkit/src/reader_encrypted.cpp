// Loading a document whose trailer names /Encrypt.
//
// The objects are read as stored, with object streams left packed (their
// data cannot be parsed before it is decrypted). The password is then
// checked against the /Encrypt dictionary, the whole document is decrypted
// and the object streams are expanded. This is where a loader that
// authenticates first and decrypts each object as it is parsed belongs;
// get_object already decrypts what it fetches once `encryption_state` is set.
#include <algorithm>
#include <string_view>

#include "folivane_objkit/reader.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::reader {

using object::Object;
using object::ObjectId;
using object::Stream;
using object_stream::ObjectStream;
using xref::XrefEntry;

namespace {
constexpr std::string_view LOG_TARGET = "folivane_objkit::reader";
}  // namespace

std::expected<void, Error> Reader::load_encrypted_document(const LoadOptions::ObjectFilter& filter) {
    const bool defer = options.defer_object_streams;
    options.defer_object_streams = true;
    load_objects_raw(filter);
    options.defer_object_streams = defer;
    std::vector<ObjectId> packed = std::move(document.unexpanded_object_streams);
    document.unexpanded_object_streams.clear();

    std::string used;
    if (document.authenticate_password("")) {
        used.clear();
    } else if (!password) {
        folivane_support::log::warn(LOG_TARGET, "PDF is encrypted and requires a password");
        // Nothing can be read without the key: keep only the /Encrypt object.
        std::optional<std::pair<ObjectId, Object>> encrypt;
        if (const Object* e = document.trailer.find("Encrypt"); e && e->is_reference()) {
            if (auto it = document.objects.find(*e->if_reference()); it != document.objects.end()) {
                encrypt.emplace(it->first, std::move(it->second));
            }
        }
        document.objects.clear();
        if (encrypt) document.objects.insert(std::move(*encrypt));
        return {};
    } else if (document.authenticate_password(*password)) {
        used = *password;
    } else {
        folivane_support::log::warn(LOG_TARGET, "Invalid password provided for encrypted PDF");
        return std::unexpected(error::InvalidPassword{});
    }
    if (auto ok = document.decrypt(used); !ok) return ok;

    if (defer) {
        document.unexpanded_object_streams = std::move(packed);
        return {};
    }
    // The decrypted object streams give the objects packed inside them,
    // where no object read at its own offset holds the number; between two
    // object streams, the later one in the file (the newer revision) wins.
    auto offset_of = [&](const ObjectId& id) -> std::uint64_t {
        const XrefEntry* e = document.reference_table.get(id.number);
        return e && e->kind == XrefEntry::Kind::InUse ? e->offset() : 0;
    };
    std::stable_sort(packed.begin(), packed.end(),
                     [&](const ObjectId& a, const ObjectId& b) { return offset_of(a) > offset_of(b); });
    std::vector<std::pair<ObjectId, Object>> unpacked;
    for (const ObjectId& container : packed) {
        auto it = document.objects.find(container);
        if (it == document.objects.end()) continue;
        Stream* s = it->second.if_stream();
        if (!s) continue;
        Stream copy = *s;
        auto os = ObjectStream::new_with_limit(copy, options.max_decompressed_size);
        if (!os) {
            folivane_support::log::warn(LOG_TARGET, "object stream {} {} R cannot be read: {}", container.number,
                                        container.generation, os.error().message());
            continue;
        }
        for (auto& [member, obj] : os->objects) {
            const XrefEntry* listed = document.reference_table.get(member.number);
            if (listed && listed->kind == XrefEntry::Kind::Compressed && listed->container() != container.number) {
                continue;
            }
            if (filter) {
                auto replaced = filter(member, obj);
                if (replaced) unpacked.push_back(std::move(*replaced));
            } else {
                unpacked.emplace_back(member, std::move(obj));
            }
        }
        document.objects.erase(it);
    }
    for (auto& [id, obj] : unpacked) document.objects.try_emplace(id, std::move(obj));
    return {};
}

}  // namespace folivane_objkit::reader
