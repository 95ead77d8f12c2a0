/*
 * Lists, extracts, adds and removes the files embedded in a PDF, which hang from the catalog's
 * /Names /EmbeddedFiles name tree. Reading flattens the tree into key and value pairs in document
 * order, and the public functions then search that list by name. Adding stores the compressed
 * stream and its filespec as new objects, gives /Names and the tree objects of their own where
 * they lack them, and then places the pair in a leaf. Removing takes the pair out of the root
 * node's array and afterwards erases the objects that nothing reaches any more. The Document is
 * the sole state: helpers return pointers into it, so code that adds an object looks its
 * dictionary up again before writing.
 */
#include "pdf_manip/attachments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "folivane_objkit/filters.hpp"
#include "folivane_support/text.hpp"

namespace pdf_manip::attachments {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;
using folivane_objkit::object::StringFormat;

namespace {

// Bounds both walks of the tree. Reading ignores nodes deeper than this, while insertion stops
// descending here and hangs a new leaf on the node it has reached.
constexpr int MAX_TREE_DEPTH = 64;
// Reported for a file whose embedded stream is absent or has no /Subtype that is a name or string.
constexpr std::string_view OCTET_STREAM = "application/octet-stream";

// Strings and names are both read as text; null and every other object type give an empty string,
// so callers can pass the result of a failed find directly.
std::string text_of(const Object* value) {
    if (!value) return {};
    if (const auto* s = value->if_string()) return lossy_utf8(s->bytes);
    if (const auto* n = value->if_name()) return lossy_utf8(*n);
    return {};
}

// Depth-first walk that appends the pairs of each leaf in array order. The values in `out` point
// into the document's own arrays, so they hold only until the document is changed.
void collect(const Document& document, const Dictionary& node, int depth, std::set<const Dictionary*>& seen,
             std::vector<std::pair<std::string, const Object*>>& out) {
    // Nodes are remembered by address, which ends loops in /Kids and also means that a node
    // reachable through two parents contributes its pairs once.
    if (depth > MAX_TREE_DEPTH || !seen.insert(&node).second) return;
    // A node with a /Names array is treated as a leaf and its /Kids are not looked at. Pairs whose
    // key is not a string are skipped, and a last key without a value is ignored: an array of 5
    // elements yields at most 2 pairs.
    if (const Object* names = node.find("Names"); names && names->is_array()) {
        const Array& arr = *names->if_array();
        for (std::size_t i = 0; i + 1 < arr.size(); i += 2) {
            if (const auto* key = arr[i].if_string()) out.emplace_back(lossy_utf8(key->bytes), &arr[i + 1]);
        }
        return;
    }
    const Object* kids = node.find("Kids");
    if (!kids || !kids->is_array()) return;
    for (const Object& kid : *kids->if_array()) {
        const Dictionary* dict = kid.if_dict();
        // A kid may be a dictionary held directly or a reference to one. References to absent
        // objects, and kids that turn out not to be dictionaries, are passed over so that the rest
        // of the tree is still read.
        if (const ObjectId* ref = kid.if_reference()) {
            if (!document.objects.contains(*ref)) continue;
            auto target = document.dereference(kid);
            if (!target) continue;
            dict = target->second->if_dict();
        }
        if (dict) collect(document, *dict, depth + 1, seen, out);
    }
}

// A text string for /UF: the bytes themselves when they are ASCII (which
// PDFDocEncoding reads alike), otherwise UTF-16BE with its byte order mark.
std::string text_string(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(name);
    // The loop below takes each sequence's length from its lead byte and checks nothing beyond the
    // end of the text, so it depends on lossy_utf8 handing over well-formed UTF-8.
    const std::string text = lossy_utf8(name);
    std::string out = "\xFE\xFF";
    auto put = [&](char16_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    };
    // Each turn decodes one character and writes it as one or two 16-bit units, high byte first.
    // For the bytes C3 A9 the lead gives 3 and a length of 2, then (3 << 6) | 0x29 = 0xE9, written
    // as 00 E9.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            c = b & 0x07;
            len = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            len = 2;
        }
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        // Characters beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The catalog has to be an indirect object: a /Root held directly in the trailer is refused like a
// missing one. The returned pointer leads into the document. register_attachment relies on this
// check when it dereferences /Root unconditionally.
std::expected<const Dictionary*, std::string> catalog_of(const Document& document) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->is_reference()) return std::unexpected("No /Root in trailer");
    auto obj = document.get_object(*root->if_reference());
    if (!obj) return std::unexpected(obj.error().message());
    const Dictionary* dict = (*obj)->if_dict();
    if (!dict) return std::unexpected("catalog not a dict");
    return dict;
}

// Inserts (key, ref) into a /Names array before the first larger key.
void insert_sorted(Array& names, std::string_view key, ObjectId ref) {
    // The default position is the end, rounded down to a whole pair, so that keys stay on even
    // indexes even when the array has a stray last element: with 5 elements the pair goes in at 4.
    std::size_t at = names.size() - names.size() % 2;
    for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
        const auto* k = names[i].if_string();
        // Keys compare byte by byte, as raw bytes and not as decoded text. In [a, 1, c, 2] the key
        // b stops at index 2 and lands before c. Because the test is strictly greater, a key equal
        // to an existing one goes after it.
        if (k && std::string_view(k->bytes) > key) {
            at = i;
            break;
        }
    }
    Array pair;
    pair.push_back(Object::string(std::string(key)));
    pair.push_back(Object(ref));
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(pair.begin()),
                 std::make_move_iterator(pair.end()));
}

// Widens a node's /Limits to cover the key, when it has limits.
void widen_limits(Dictionary& node, std::string_view key) {
    // Limits are the smallest and largest key below a node, and readers may use them to skip whole
    // branches, so a key outside them might not be found. With [c, f], adding a gives [a, f],
    // adding k gives [c, k] and adding d changes nothing. A node without a two-element /Limits is
    // left as it is.
    Object* limits = node.find_mut("Limits");
    if (!limits || !limits->is_array() || limits->if_array()->size() != 2) return;
    Array& arr = *limits->if_array();
    const auto* lo = arr[0].if_string();
    const auto* hi = arr[1].if_string();
    if (lo && std::string_view(lo->bytes) > key) arr[0] = Object::string(std::string(key));
    if (hi && std::string_view(hi->bytes) < key) arr[1] = Object::string(std::string(key));
}

// Adds the pair to the tree under the indirect node `root_id`: into the
// leaf whose range the key falls in (or the last one), keeping it sorted.
std::expected<void, std::string> add_to_tree(Document& document, ObjectId root_id, std::string_view key,
                                             ObjectId filespec) {
    // Walks down one kid at a time until a node takes the pair. `path` keeps the nodes passed, for
    // widening their limits afterwards; `seen` keeps a /Kids loop from being followed.
    ObjectId node_id = root_id;
    std::set<ObjectId> seen;
    std::vector<ObjectId> path;
    for (int depth = 0;; ++depth) {
        seen.insert(node_id);
        auto node = document.get_dictionary_mut(node_id);
        if (!node) return std::unexpected(node.error().message());
        path.push_back(node_id);
        Object* names = (*node)->find_mut("Names");
        if (names && names->is_array()) {
            insert_sorted(*names->if_array(), key, filespec);
            break;
        }
        const Object* kids = (*node)->find("Kids");
        // A node with neither a /Names array nor any kids is an empty leaf, so the pair becomes
        // its whole /Names array.
        if (!kids || !kids->is_array() || kids->if_array()->empty()) {
            Array fresh;
            fresh.push_back(Object::string(std::string(key)));
            fresh.push_back(Object(filespec));
            (*node)->set("Names", Object(std::move(fresh)));
            break;
        }
        // The first kid whose range reaches the key, else the last; kids
        // already on the way down (a loop) are not taken.
        std::optional<ObjectId> chosen;
        std::optional<ObjectId> last;
        // At the depth bound no kid is examined, so `chosen` stays empty and the pair gets a new
        // leaf under the current node.
        if (depth < MAX_TREE_DEPTH) {
            for (const Object& kid : *kids->if_array()) {
                const ObjectId* ref = kid.if_reference();
                if (!ref || seen.contains(*ref)) continue;
                auto dict = document.get_dictionary(*ref);
                if (!dict) continue;
                // Every kid that can be read counts as a fallback, including one without /Limits,
                // which is not matched by range.
                last = *ref;
                const Object* limits = (*dict)->find("Limits");
                if (limits && limits->is_array() && limits->if_array()->size() == 2) {
                    const auto* hi = (*limits->if_array())[1].if_string();
                    // Only the upper limit is compared, since kids are expected in key order. With
                    // kids ending at f and m, the key h goes to the second, a goes to the first
                    // although it may lie below its lower limit, and z falls back to the last.
                    if (hi && key <= std::string_view(hi->bytes)) {
                        chosen = *ref;
                        break;
                    }
                }
            }
        }
        if (!chosen) chosen = last;
        if (!chosen) {
            // No kid can take the pair: it gets a leaf of its own. A /Names
            // array on this node would hide the kids from every reader.
            Dictionary leaf;
            Array pair;
            pair.push_back(Object::string(std::string(key)));
            pair.push_back(Object(filespec));
            leaf.set("Names", Object(std::move(pair)));
            // The leaf holds a single key, so its lower and upper limits are both that key. It is
            // not added to `path` because these limits are already exact.
            Array limits;
            limits.push_back(Object::string(std::string(key)));
            limits.push_back(Object::string(std::string(key)));
            leaf.set("Limits", Object(std::move(limits)));
            const ObjectId leaf_id = document.add_object(Object(std::move(leaf)));
            // The node is fetched again after add_object has changed the object table, so no
            // pointer obtained before that is used for the write.
            auto again = document.get_dictionary_mut(node_id);
            if (!again) return std::unexpected(again.error().message());
            (*again)->find_mut("Kids")->if_array()->push_back(Object(leaf_id));
            break;
        }
        node_id = *chosen;
    }
    // Widening waits until the pair is in place, so an error return on the way down leaves the
    // limits untouched. It runs for all nodes on the path because each ancestor's range has to
    // cover the new key too.
    for (ObjectId id : path) {
        if (auto dict = document.get_dictionary_mut(id)) widen_limits(**dict, key);
    }
    return {};
}

}  // namespace

// Accepts a dictionary held directly or through a reference. An absent target, a failed lookup or
// an object of another type gives null, so callers handle "missing" and "wrong type" in one test.
const Dictionary* resolve_dict(const Document& document, const Object& value) {
    if (const Dictionary* d = value.if_dict()) return d;
    if (const ObjectId* ref = value.if_reference()) {
        if (!document.objects.contains(*ref)) return nullptr;
        auto target = document.dereference(value);
        if (!target) return nullptr;
        return target->second->if_dict();
    }
    return nullptr;
}

std::vector<std::pair<std::string, const Object*>> collect_name_tree_values(const Document& document,
                                                                            const Dictionary& node) {
    std::vector<std::pair<std::string, const Object*>> out;
    std::set<const Dictionary*> seen;
    collect(document, node, 0, seen, out);
    return out;
}

// Keeps the pairs whose value is a reference. Listing, extraction and the duplicate check all work
// on this result, so a filespec written directly into the tree does not appear in any of them.
std::vector<std::pair<std::string, ObjectId>> collect_embedded_file_entries(const Document& document,
                                                                            const Dictionary& node) {
    std::vector<std::pair<std::string, ObjectId>> out;
    for (auto& [key, value] : collect_name_tree_values(document, node)) {
        if (const ObjectId* ref = value->if_reference()) out.emplace_back(std::move(key), *ref);
    }
    return out;
}

namespace {

// Null stands for every way the tree can be missing, from an unreadable catalog to a value that is
// no dictionary. Callers that need to say which step failed repeat the walk themselves, as
// extract_attachment does.
const Dictionary* embedded_files_root(const Document& document) {
    auto catalog = catalog_of(document);
    if (!catalog) return nullptr;
    const Object* names = (*catalog)->find("Names");
    const Dictionary* names_dict = names ? resolve_dict(document, *names) : nullptr;
    if (!names_dict) return nullptr;
    const Object* files = names_dict->find("EmbeddedFiles");
    return files ? resolve_dict(document, *files) : nullptr;
}

}  // namespace

// Gives one entry per filespec dictionary. Unreadable filespecs are skipped, but an entry whose
// embedded stream cannot be found is still listed, with the default type and without a size or
// date from the file.
std::vector<AttachmentInfo> list_attachments(const Document& document) {
    std::vector<AttachmentInfo> out;
    const Dictionary* root = embedded_files_root(document);
    if (!root) return out;
    for (auto& [name, id] : collect_embedded_file_entries(document, *root)) {
        auto spec = document.get_object(id);
        if (!spec || !(*spec)->is_dict()) continue;
        const Dictionary& fs = *(*spec)->if_dict();
        AttachmentInfo info;
        info.name = name;
        if (const Object* desc = fs.find("Desc"); desc && desc->is_string()) info.description = text_of(desc);
        info.mime_type = std::string(OCTET_STREAM);
        const Object* ef_value = fs.find("EF");
        const Dictionary* ef = ef_value ? resolve_dict(document, *ef_value) : nullptr;
        const Object* f = ef ? ef->find("F") : nullptr;
        const Stream* stream = nullptr;
        if (f && f->is_reference()) {
            auto obj = document.get_object(*f->if_reference());
            if (obj) stream = (*obj)->if_stream();
        }
        if (stream) {
            const Object* subtype = stream->dict.find("Subtype");
            if (subtype && (subtype->is_name() || subtype->is_string())) info.mime_type = text_of(subtype);
            const Object* params = stream->dict.find("Params");
            if (const Dictionary* p = params ? resolve_dict(document, *params) : nullptr) {
                // The size is the one the file declares in /Params, not a measured one. A negative
                // value would turn into a huge unsigned number in the cast, so it is ignored.
                if (const Object* size = p->find("Size"); size && size->is_integer() && *size->if_integer() >= 0)
                    info.size_bytes = static_cast<std::uint64_t>(*size->if_integer());
                if (const Object* date = p->find("CreationDate")) info.creation_date = text_of(date);
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Walks the same path as list_attachments but returns a message for the first step that fails.
// `name` is compared with the decoded key, the form list_attachments reports.
std::expected<std::vector<std::uint8_t>, std::string> extract_attachment(const Document& document,
                                                                         std::string_view name) {
    auto catalog = catalog_of(document);
    if (!catalog) return std::unexpected(catalog.error());
    const Object* names = (*catalog)->find("Names");
    const Dictionary* names_dict = nullptr;
    if (names && names->is_reference()) {
        auto obj = document.get_object(*names->if_reference());
        if (obj) names_dict = (*obj)->if_dict();
    } else if (names) {
        names_dict = names->if_dict();
    }
    if (!names_dict) return std::unexpected("No /Names in catalog");
    const Object* files = names_dict->find("EmbeddedFiles");
    const Dictionary* root = files ? resolve_dict(document, *files) : nullptr;
    if (!root) return std::unexpected("No /EmbeddedFiles name tree");
    const auto entries = collect_embedded_file_entries(document, *root);
    // When several entries share the name, the first in tree order is the one extracted.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (it == entries.end()) return std::unexpected(fmt::format("Attachment '{}' not found", name));
    auto spec = document.get_object(it->second);
    if (!spec) return std::unexpected(spec.error().message());
    const Dictionary* fs = (*spec)->if_dict();
    if (!fs) return std::unexpected("filespec not a dict");
    const Object* ef_value = fs->find("EF");
    const Dictionary* ef = ef_value ? resolve_dict(document, *ef_value) : nullptr;
    if (!ef) return std::unexpected("No /EF in filespec");
    const Object* f = ef->find("F");
    if (!f) return std::unexpected("No /F in /EF");
    if (!f->is_reference()) return std::unexpected("/EF/F is not a reference");
    auto obj = document.get_object(*f->if_reference());
    if (!obj) return std::unexpected(obj.error().message());
    const Stream* stream = (*obj)->if_stream();
    if (!stream) return std::unexpected("embedded file object is not a stream");
    // A small file can inflate to any size: the decode stays within the
    // object model's default limit.
    auto bytes = document.decode_stream(*stream, folivane_objkit::object::DEFAULT_DECODE_LIMIT, false);
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
}

namespace {

// What refuses a new entry under the name: a catalog that cannot be read,
// a /Names that is no dictionary, a file of that name already listed.
std::expected<void, std::string> can_register(Document& document, std::string_view name) {
    auto catalog = catalog_of(document);
    if (!catalog) return std::unexpected(catalog.error());
    if (const Object* names = (*catalog)->find("Names"); names && names->is_reference()) {
        auto obj = document.get_object(*names->if_reference());
        if (!obj) return std::unexpected(obj.error().message());
        if (!(*obj)->is_dict()) return std::unexpected("names not a dict");
    }
    // With no tree yet there is nothing to clash with, so the name is accepted.
    if (const Dictionary* root = embedded_files_root(document)) {
        for (const auto& [key, id] : collect_embedded_file_entries(document, *root))
            if (key == name) return std::unexpected(fmt::format("Attachment '{}' already exists", name));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> add_attachment(Document& document, std::string_view name,
                                                std::span<const std::uint8_t> bytes, std::string_view mime_type) {
    // Everything that can refuse is checked before the document changes.
    if (auto refused = can_register(document, name); !refused) return refused;
    // Compression comes before the first add_object, so its failure leaves the document without
    // orphaned objects.
    auto packed = folivane_objkit::filters::deflate(bytes, 6);
    if (!packed) return std::unexpected("compression failed");

    Dictionary params;
    // /Size is the length before compression; list_attachments reads it back as the file's size.
    params.set("Size", Object(static_cast<std::int64_t>(bytes.size())));
    Dictionary stream_dict;
    stream_dict.set("Type", Object("EmbeddedFile"));
    stream_dict.set("Subtype", Object::name(std::string(mime_type)));
    stream_dict.set("Filter", Object("FlateDecode"));
    stream_dict.set("Params", Object(std::move(params)));
    const ObjectId stream_id = document.add_object(Object(Stream(std::move(stream_dict), std::move(*packed))));

    Dictionary ef;
    // Both keys refer to the one stream, so the bytes are stored once. Reading here goes through
    // /F.
    ef.set("F", Object(stream_id));
    ef.set("UF", Object(stream_id));
    Dictionary spec;
    spec.set("Type", Object("Filespec"));
    // /F carries the name's bytes exactly as given, while /UF carries the form from text_string,
    // which is UTF-16BE once the name leaves ASCII.
    spec.set("F", Object::string(std::string(name), StringFormat::Literal));
    spec.set("UF", Object::string(text_string(name), StringFormat::Hexadecimal));
    spec.set("EF", Object(std::move(ef)));
    const ObjectId spec_id = document.add_object(Object(std::move(spec)));
    return register_attachment(document, name, spec_id);
}

// Enters an existing filespec object under the name. On success both /Names and /EmbeddedFiles are
// references, whatever they were before, which is the form remove_attachment requires.
std::expected<void, std::string> register_attachment(Document& document, std::string_view name, ObjectId spec_id) {
    // The check is repeated although add_attachment has made it, because this function can also be
    // called on its own. It also establishes that /Root exists and is a reference, which the next
    // statement takes for granted.
    if (auto refused = can_register(document, name); !refused) return refused;
    // The /Names dictionary as an object of its own.
    const ObjectId root_id = *document.trailer.find("Root")->if_reference();
    ObjectId names_id{};
    {
        auto cat = document.get_dictionary_mut(root_id);
        if (!cat) return std::unexpected(cat.error().message());
        const Object* names = (*cat)->find("Names");
        if (names && names->is_reference()) {
            names_id = *names->if_reference();
        } else {
            // A dictionary held directly is copied with all its entries, so other name trees
            // beside /EmbeddedFiles survive the move into an object of their own.
            Dictionary fresh = names && names->is_dict() ? *names->if_dict() : Dictionary{};
            names_id = document.add_object(Object(std::move(fresh)));
            auto again = document.get_dictionary_mut(root_id);
            if (!again) return std::unexpected(again.error().message());
            (*again)->set("Names", Object(names_id));
        }
    }
    auto names_dict = document.get_dictionary_mut(names_id);
    if (!names_dict) return std::unexpected("names not a dict");
    const Object* files = (*names_dict)->find("EmbeddedFiles");
    ObjectId tree_id{};
    if (files && files->is_reference()) {
        tree_id = *files->if_reference();
        auto node = document.get_dictionary_mut(tree_id);
        if (!node) {
            // Tells two failures apart: the object exists but is not a dictionary, or it could not
            // be fetched at all.
            if (document.get_object(tree_id)) return std::unexpected("EmbeddedFiles node not a dict");
            return std::unexpected(node.error().message());
        }
    } else if (files && files->is_dict()) {
        // A tree held directly becomes an object of its own so that the
        // new pair joins it without losing the pairs it holds.
        Dictionary copy = *files->if_dict();
        tree_id = document.add_object(Object(std::move(copy)));
        auto again = document.get_dictionary_mut(names_id);
        if (!again) return std::unexpected(again.error().message());
        (*again)->set("EmbeddedFiles", Object(tree_id));
    } else {
        // For the first attachment the new root is also the only leaf. It already holds the pair,
        // so add_to_tree is not called, and being the root it gets no /Limits.
        Dictionary fresh;
        Array pair;
        pair.push_back(Object::string(std::string(name)));
        pair.push_back(Object(spec_id));
        fresh.set("Names", Object(std::move(pair)));
        tree_id = document.add_object(Object(std::move(fresh)));
        auto again = document.get_dictionary_mut(names_id);
        if (!again) return std::unexpected(again.error().message());
        (*again)->set("EmbeddedFiles", Object(tree_id));
        return {};
    }
    return add_to_tree(document, tree_id, name, spec_id);
}

// Works on the root node's own /Names array and needs /Names and /EmbeddedFiles to be references;
// each other shape returns its own message, and the document is unchanged on every error return.
std::expected<void, std::string> remove_attachment(Document& document, std::string_view name) {
    auto catalog = catalog_of(document);
    if (!catalog) return std::unexpected(catalog.error());
    const Object* names = (*catalog)->find("Names");
    if (!names || !names->is_reference()) return std::unexpected("No /Names in catalog");
    auto names_obj = document.get_object(*names->if_reference());
    if (!names_obj) return std::unexpected(names_obj.error().message());
    const Dictionary* names_dict = (*names_obj)->if_dict();
    if (!names_dict) return std::unexpected("names not a dict");
    const Object* files = names_dict->find("EmbeddedFiles");
    if (!files || !files->is_reference()) return std::unexpected("No /EmbeddedFiles in names");
    const ObjectId tree_id = *files->if_reference();
    auto tree = document.get_object_mut(tree_id);
    if (!tree) return std::unexpected(tree.error().message());
    Dictionary* node = (*tree)->if_dict();
    if (!node) return std::unexpected("EmbeddedFiles not a dict");
    Object* pairs = node->find_mut("Names");
    if (!pairs || !pairs->is_array()) return std::unexpected("EmbeddedFiles /Names is not an array");
    Array& arr = *pairs->if_array();
    std::optional<std::size_t> found;
    // The bound is i < size, not i + 1 < size, so a last key without a value can be found and
    // removed as well. Keys are decoded before comparison, matching the names that
    // list_attachments returns.
    for (std::size_t i = 0; i < arr.size(); i += 2) {
        const auto* key = arr[i].if_string();
        if (key && lossy_utf8(key->bytes) == name) {
            found = i;
            break;
        }
    }
    if (!found) return std::unexpected(fmt::format("Attachment '{}' not found", name));
    std::optional<ObjectId> spec_id;
    if (*found + 1 < arr.size()) {
        // The id is copied out before the erase, because `ref` points into the array element being
        // removed.
        if (const ObjectId* ref = arr[*found + 1].if_reference()) spec_id = *ref;
        // The value goes first so that the key's index stays valid: for a pair at 2 and 3, element
        // 3 is erased and then element 2.
        arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*found) + 1);
    }
    arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*found));

    // The file's bytes leave the document with its entry, unless something
    // else still refers to them.
    if (spec_id) {
        // Collects what may go: the filespec, each stream its /EF refers to, and the /EF
        // dictionary when it is an object of its own. /F and /UF often name the same stream; a
        // second erase of one id does nothing.
        std::vector<ObjectId> candidates{*spec_id};
        if (auto spec = document.get_object(*spec_id); spec && (*spec)->is_dict()) {
            const Object* ef_value = (*spec)->if_dict()->find("EF");
            if (const Dictionary* ef = ef_value ? resolve_dict(document, *ef_value) : nullptr) {
                for (const auto& e : *ef)
                    if (const ObjectId* r = e.value.if_reference()) candidates.push_back(*r);
            }
            if (ef_value && ef_value->is_reference()) candidates.push_back(*ef_value->if_reference());
        }
        // The callback is empty because just the returned ids matter. The traversal has to run
        // after the pair is erased, or the tree's own reference would keep the filespec alive. A
        // filespec still used elsewhere, for instance by an annotation, is reached and so keeps
        // its stream too.
        const auto reached = document.traverse_objects([](Object&) {});
        const std::set<ObjectId> live(reached.begin(), reached.end());
        for (ObjectId id : candidates)
            if (!live.contains(id)) document.objects.erase(id);
    }
    return {};
}

}  // namespace pdf_manip::attachments
