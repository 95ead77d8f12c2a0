// The images a document carries by name for its XFA form: the XFAImages
// name tree, and the embedded files, which some producers use instead.
#include <set>
#include <string>
#include <utility>

#include "folivane_support/log.hpp"
#include "pdf_xfa/flatten.hpp"

namespace pdf_xfa::flatten {

namespace {

namespace ok = folivane_objkit::object;
using folivane_objkit::document::Document;

constexpr std::string_view IMAGES_LOG_TARGET = "pdf_xfa::flatten";

// One collector serves both name trees, so the byte total, the one-time warning and the names
// already in the output map carry over from the first tree to the second.
struct ImageCollector {
    const Document& document;
    ImageMap& out;
    std::size_t total = 0;
    bool total_warned = false;
    // Name-tree nodes already walked, by object id: a kid list that points
    // back up ends instead of looping.
    std::set<ok::ObjectId> visited;

    // Gives null when the reference cannot be followed, and writes the id only on success. The id
    // stays empty for a value that has none.
    const ok::Object* resolve(const ok::Object& value, std::optional<ok::ObjectId>* id = nullptr) const {
        auto d = document.dereference(value);
        if (!d) return nullptr;
        if (id) *id = d->first;
        return d->second;
    }

    void take(const std::string& name, const ok::Object& value, bool file_spec) {
        // The first image stored under a name keeps it. An entry that was skipped stores nothing,
        // so a later entry of the same name can still fill the gap.
        if (out.contains(name)) return;
        const ok::Object* target = resolve(value);
        if (target && file_spec) {
            // A file specification: the file's bytes are its /EF /F stream.
            const ok::Dictionary* spec = target->if_dict();
            // Each step may itself be a reference, so each is resolved. A missing step leaves
            // null, which ends in the "not a stream" warning below.
            const ok::Object* ef = nullptr;
            if (spec)
                if (auto e = spec->get("EF")) ef = resolve(**e);
            const ok::Object* f = nullptr;
            if (ef && ef->if_dict())
                if (auto e = ef->if_dict()->get("F")) f = resolve(**e);
            target = f;
        }
        const ok::Stream* stream = target ? target->if_stream() : nullptr;
        if (!stream) {
            folivane_support::log::warn(IMAGES_LOG_TARGET, "embedded image \"{}\" is not a stream; skipped", name);
            return;
        }
        if (total >= MAX_EMBEDDED_IMAGES_TOTAL) {
            if (!total_warned)
                folivane_support::log::warn(IMAGES_LOG_TARGET, "embedded images past {} bytes in all; the rest skipped",
                                            MAX_EMBEDDED_IMAGES_TOTAL);
            total_warned = true;
            return;
        }
        // The check above has returned once the total reaches its cap, so this subtraction cannot
        // wrap. With 10 bytes left under the total cap, an 11-byte image is refused even if the
        // cap for one image is larger.
        const std::size_t room = std::min(MAX_EMBEDDED_IMAGE_BYTES, MAX_EMBEDDED_IMAGES_TOTAL - total);
        // Stored unfiltered, its size is known without copying it.
        if (!stream->dict.has("Filter") && stream->content.size() > room) {
            folivane_support::log::warn(IMAGES_LOG_TARGET, "embedded image \"{}\" skipped: larger than the image cap",
                                        name);
            return;
        }
        // A filtered stream shows its real size only when decoded, so the decoder gets the limit
        // too, and the result is measured again before it is kept.
        auto bytes = document.decode_stream(*stream, room, false);
        if (!bytes || bytes->size() > room) {
            folivane_support::log::warn(IMAGES_LOG_TARGET, "embedded image \"{}\" skipped: {}", name,
                                        bytes ? std::string("larger than the image cap") : bytes.error().message());
            return;
        }
        // Counts decoded bytes of kept images only, and must read the size before the move below
        // empties the vector.
        total += bytes->size();
        out.emplace(name, std::move(*bytes));
    }

    // Depth starts at 1 for the root, so nodes at the limit are still read and the first level
    // past it is dropped with a warning.
    void walk(const ok::Object& node_value, std::size_t depth, bool file_spec) {
        if (depth > MAX_NAME_TREE_DEPTH) {
            folivane_support::log::warn(IMAGES_LOG_TARGET, "name tree deeper than {} levels; the rest skipped",
                                        MAX_NAME_TREE_DEPTH);
            return;
        }
        std::optional<ok::ObjectId> id;
        const ok::Object* node = resolve(node_value, &id);
        if (!node) return;
        // A node without an id cannot be recorded and is walked wherever it appears.
        if (id && !visited.insert(*id).second) return;
        const ok::Dictionary* dict = node->if_dict();
        if (!dict) return;
        if (auto names = dict->get("Names")) {
            if (const ok::Object* list = resolve(**names); list && list->if_array()) {
                const ok::Array& a = *list->if_array();
                // The array alternates key and value. Five elements give the pairs at 0 and 2, and
                // the odd last key is dropped. Adding to i, not subtracting from the size, keeps
                // an empty array from wrapping.
                for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
                    const ok::Object* key = resolve(a[i]);
                    if (!key) continue;
                    std::string name;
                    if (const auto* s = key->if_string())
                        name = s->bytes;
                    else if (const auto* n = key->if_name())
                        name = *n;
                    else
                        continue;
                    take(name, a[i + 1], file_spec);
                }
            }
        }
        // Kids are read even when the node also has Names, whose entries come first and so win a
        // shared name.
        if (auto kids = dict->get("Kids")) {
            if (const ok::Object* list = resolve(**kids); list && list->if_array())
                for (const ok::Object& kid : *list->if_array()) walk(kid, depth + 1, file_spec);
        }
    }
};

}  // namespace

ImageMap extract_embedded_images(const Document& document) {
    ImageMap out;
    auto catalog = document.catalog();
    if (!catalog) return out;
    auto names = document.get_dict_in_dict(**catalog, "Names");
    if (!names) return out;
    ImageCollector collector{document, out, 0, false, {}};
    // The order sets precedence: an XFAImages entry beats an embedded file of the same name. The
    // flag tells whether values are file specifications or the streams themselves.
    for (const auto& [tree, file_spec] : {std::pair{"XFAImages", false}, std::pair{"EmbeddedFiles", true}}) {
        auto root = (*names)->get(tree);
        if (!root) continue;
        // Cleared for each tree, so a node shared by both is read again under the other flag.
        collector.visited.clear();
        collector.walk(**root, 1, file_spec);
    }
    return out;
}

}  // namespace pdf_xfa::flatten
