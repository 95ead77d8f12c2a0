/*
 * Hides or removes searched text in the places of a PDF other than its drawn page text: strings
 * under text keys, destinations, name trees, rich text, scripts, marked-content properties and
 * metadata. Control enters through scrub_removed_texts, which joins many texts into one Finder, or
 * through scrub_sidecar_text with a ready Finder. Strings pass through decode, mask and encode and
 * so keep their encoding, while matching tree entries and rich text are removed and metadata
 * packets replaced whole. The passes share the document and run in a fixed order, from a check
 * that may refuse to the dropping of unreachable objects. Those that scan the object map gather
 * their changes first and write afterwards.
 */
#include "pdf_redact/sidecar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "folivane_objkit/content.hpp"
#include "folivane_support/bidi.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_redact/area_filter.hpp"

namespace pdf_redact::sidecar {

namespace {

namespace pde = folivane_support::pdf_doc_encoding;
using folivane_objkit::object::StringFormat;

// Turns big-endian UTF-16 without its byte order mark into UTF-8. A surrogate without its partner
// gives nullopt, which decode passes on as "not text".
std::optional<std::string> utf16be(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs two more bytes after its own two; without them the pair is
            // cut off.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low =
                static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // For the bytes D8 3D DE 00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half; the loop's own step then passes the high half.
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        folivane_support::text::append_utf8(out, unit);
    }
    return out;
}

// Writes the high byte first. The unit must be below 0x10000, so encode splits larger characters
// into surrogates before it calls this.
void put_unit(std::string& out, char32_t unit) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
}

}  // namespace

bool is_text_key(std::string_view key) { return std::find(TEXT_KEYS.begin(), TEXT_KEYS.end(), key) != TEXT_KEYS.end(); }

// Reads string bytes as UTF-8 text and also returns the encoding they were in, which encode needs
// to write a masked text back the same way. The order of the tests matters: the UTF-16 mark comes
// first, because the zero bytes of UTF-16 text would fail the control code test below.
std::optional<std::pair<std::string, TextEncoding>> decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        auto text = utf16be(bytes.substr(2));
        if (!text) return std::nullopt;
        return std::pair{std::move(*text), TextEncoding(Utf16Be{})};
    }
    // Control codes other than tab, line feed and carriage return make raw
    // data, not text; 0x18 to 0x1F are PDFDocEncoding's accents.
    for (char ch : bytes) {
        const auto code = static_cast<unsigned char>(ch);
        if (code < 0x18 && code != 0x09 && code != 0x0A && code != 0x0D) return std::nullopt;
    }
    // Plain ASCII is valid UTF-8 and is taken here, so PDFDocEncoding is left for bytes that do
    // not form UTF-8. The mark is cut off the text but remembered in the encoding.
    if (folivane_support::text::is_valid_utf8(bytes)) {
        if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF"))
            return std::pair{std::string(bytes.substr(3)), TextEncoding(Utf8{true})};
        return std::pair{std::string(bytes), TextEncoding(Utf8{false})};
    }
    return std::pair{pde::decode(bytes, pde::same_code), TextEncoding(PdfDoc{})};
}

// The way back from decode: takes UTF-8 text and writes the bytes of the given encoding, with the
// byte order mark if the string had one.
std::string encode(std::string_view text, const TextEncoding& encoding) {
    std::string out;
    if (std::holds_alternative<Utf16Be>(encoding)) {
        out = "\xFE\xFF";
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto c = folivane_support::text::next_utf8(rest);
            // next_utf8 moves rest forward as it reads, which ends the loop; a sequence it cannot
            // read ends the output there.
            if (!c) break;
            if (*c >= 0x10000) {
                // For 0x1F600, v is 0xF600: v >> 10 is 0x3D and gives D83D, and v & 0x3FF is 0x200
                // and gives DE00.
                const char32_t v = *c - 0x10000;
                put_unit(out, 0xD800 + (v >> 10));
                put_unit(out, 0xDC00 + (v & 0x3FF));
            } else {
                put_unit(out, *c);
            }
        }
    } else if (const auto* utf8 = std::get_if<Utf8>(&encoding)) {
        if (utf8->bom) out = "\xEF\xBB\xBF";
        out += text;
    } else {
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto c = folivane_support::text::next_utf8(rest);
            if (!c) break;
            // A text read from these bytes holds only what they can write.
            out.push_back(static_cast<char>(pde::encode_char(*c, pde::same_code).value_or('?')));
        }
    }
    return out;
}

// Replaces each matched character by one star and copies the others. The ranges are half-open byte
// offsets, so 2 to 4 in "abcdef" gives "ab**ef". A result of nullopt means that nothing matched,
// and the callers then leave their object untouched.
std::optional<std::string> mask(std::string_view text, const Finder& finder) {
    std::vector<MatchRange> kept;
    // An empty range covers no byte, yet keeping it would make an unchanged text look like a
    // masked one.
    for (const MatchRange& m : finder(text))
        if (m.start < m.end) kept.push_back(m);
    if (kept.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Takes in the UTF-8 continuation bytes, so that a character is masked or copied whole:
        // the two bytes C3 A9 become a single star, not two.
        std::size_t len = 1;
        while (pos + len < text.size() && (static_cast<unsigned char>(text[pos + len]) & 0xC0) == 0x80) ++len;
        // The first byte of a character decides for all of it. Testing against every range lets
        // the ranges overlap or come in any order.
        const bool masked =
            std::any_of(kept.begin(), kept.end(), [&](const MatchRange& m) { return m.start <= pos && pos < m.end; });
        if (masked)
            out.push_back('*');
        else
            out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

// Masks a PDF name, which has no encoding of its own to go by. Its bytes are widened to the
// characters U+0000 to U+00FF for the finder and narrowed again afterwards: byte E9 is searched as
// the character E9 and, if unmatched, comes back as byte E9.
void mask_name(std::string& name, const Finder& finder) {
    std::string text;
    for (char ch : name) folivane_support::text::append_utf8(text, static_cast<unsigned char>(ch));
    auto masked = mask(text, finder);
    if (!masked) return;
    std::string out;
    std::string_view rest = *masked;
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) break;
        // Nothing is lost by the cut to one byte, since a character here is either a widened byte
        // or a star.
        out.push_back(static_cast<char>(*c & 0xFF));
    }
    name = std::move(out);
}

// Searches a raw string without changing it. Bytes that decode does not take for text count as no
// match.
bool matches_bytes(std::string_view bytes, const Finder& finder) {
    auto text = decode(bytes);
    if (!text) return false;
    for (const MatchRange& m : finder(text->first))
        if (m.start < m.end) return true;
    return false;
}

namespace {

// Masks one string in place. Without a match the object is not assigned, so a comparison with an
// earlier copy shows no change.
void scrub_string(Object& object, const Finder& finder) {
    const auto* str = object.if_string();
    if (!str) return;
    auto text = decode(str->bytes);
    if (!text) return;
    auto masked = mask(text->first, finder);
    if (!masked) return;
    // The text and its encoding are copies held in locals, so they outlive str, which points into
    // the object replaced here.
    object = Object::string(encode(*masked, text->second), StringFormat::Literal);
}

}  // namespace

// Walks a value down through arrays, dictionaries and stream dictionaries. Strings are masked only
// under a text key; an array hands that state on to its items, while a dictionary decides anew by
// its own keys. References are not followed: scrub_sidecar_text reaches their targets as objects
// of their own, with the help of indirect_text_targets.
void scrub_object(Object& object, const Finder& finder, bool under_text_key) {
    if (object.if_string()) {
        if (under_text_key) scrub_string(object, finder);
    } else if (auto* items = object.if_array()) {
        for (Object& item : *items) scrub_object(item, finder, under_text_key);
    } else if (auto* dict = object.if_dict()) {
        scrub_dict(*dict, finder);
    } else if (auto* stream = object.if_stream()) {
        scrub_dict(stream->dict, finder);
    }
}

void scrub_dict(Dictionary& dict, const Finder& finder) {
    // A dictionary with a ByteRange is treated as a signature, whose Contents holds signature data
    // and not text; masking bytes in it would break the signature value.
    const bool signature = dict.find("ByteRange") != nullptr;
    // The keys are copied first because the values are changed during the loop, and get_mut looks
    // each one up afresh.
    std::vector<std::string> keys;
    for (const auto& entry : dict) keys.push_back(entry.key.str());
    for (const std::string& key : keys) {
        if (signature && key == "Contents") continue;
        auto value = dict.get_mut(key);
        if (!value) continue;
        Object& object = **value;
        // A destination may be named by a string or by a name object, and both are searched
        // whether or not the key is a text key. Other values, such as an array or a dictionary, go
        // on to the general call below.
        if (key == "D" || key == "Dest") {
            if (object.if_string()) {
                scrub_object(object, finder, true);
                continue;
            }
            if (const std::string* name = object.if_name()) {
                std::string bytes = *name;
                const std::string before = bytes;
                mask_name(bytes, finder);
                // Replaced only on a real difference, so that an untouched name does not count as
                // a change.
                if (bytes != before) object = Object::name(std::move(bytes));
                continue;
            }
        }
        scrub_object(object, finder, is_text_key(key));
    }
}

}  // namespace pdf_redact::sidecar

// ---- the side places of a document -------------------------------------------

namespace pdf_redact::sidecar {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

// Like matches_bytes, for text that is already decoded. Empty ranges do not count here either.
bool has_match(std::string_view text, const Finder& finder) {
    for (const MatchRange& m : finder(text))
        if (m.start < m.end) return true;
    return false;
}

// Widens bytes the same way as mask_name, so that a destination's key and a name that refers to it
// are searched as the same text.
std::string latin1(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) folivane_support::text::append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Falls back to the bytes as stored when the filters cannot be undone, so a caller has something
// to search in either case.
Bytes plain_or_stored(const Stream& stream) {
    auto plain = stream.get_plain_content();
    return plain ? std::move(*plain) : stream.content;
}

// Gives null when the reference cannot be resolved. The result points into the document and is not
// a copy.
const Object* followed(const Document& document, const Object& value) {
    auto target = document.dereference(value);
    return target ? target->second : nullptr;
}

// The new bytes are unfiltered. With the old Filter left in place, a reader would try to
// decompress plain data.
void store_plain(Stream& stream, Bytes bytes) {
    stream.dict.remove("Filter");
    stream.dict.remove("DecodeParms");
    stream.set_content(std::move(bytes));
}

// Names compare byte by byte; a proper prefix sorts first.
void add_limit(std::optional<NameLimits>& limits, const std::string& name) {
    // The first name is both ends of the range; later ones widen it. The names "b", "a", "c" in
    // turn give b to b, a to b, then a to c.
    if (!limits) {
        limits = NameLimits{name, name};
        return;
    }
    if (name < limits->low) limits->low = name;
    if (limits->high < name) limits->high = name;
}

// Widens the range of a parent by that of a kid. A kid without names has no range and changes
// nothing.
void add_limits(std::optional<NameLimits>& limits, const std::optional<NameLimits>& more) {
    if (!more) return;
    add_limit(limits, more->low);
    add_limit(limits, more->high);
}

// Stores a changed dictionary where the old one was: in the object that slot refers to, which
// keeps the reference valid, or directly under the key in the catalog.
void write_back(Document& document, ObjectId catalog, std::string_view key, const Object& slot, Dictionary value) {
    if (const ObjectId* id = slot.if_reference()) {
        if (auto target = document.get_object_mut(*id)) **target = Object(std::move(value));
    } else if (auto target = document.get_object_mut(catalog)) {
        if (Dictionary* d = (*target)->if_dict()) d->set(key, Object(std::move(value)));
    }
}

// Gathers references from a value and from nested arrays. Dictionaries are not entered, since
// their own keys decide what is text.
void collect_refs(const Object& value, std::vector<ObjectId>& out) {
    if (const ObjectId* id = value.if_reference()) {
        out.push_back(*id);
    } else if (const Array* items = value.if_array()) {
        for (const Object& item : *items) collect_refs(item, out);
    }
}

// Gathers the references under a JS key at every depth of one object. References are not followed,
// which keeps the walk finite; the caller passes in every object of the document instead.
void collect_js(const Object& value, std::vector<ObjectId>& out) {
    auto in_dict = [&](const Dictionary& dict) {
        for (const auto& entry : dict) {
            if (entry.key == "JS" && entry.value.if_reference()) out.push_back(*entry.value.if_reference());
            collect_js(entry.value, out);
        }
    };
    if (const Dictionary* d = value.if_dict()) {
        in_dict(*d);
    } else if (const Stream* s = value.if_stream()) {
        in_dict(s->dict);
    } else if (const Array* items = value.if_array()) {
        for (const Object& item : *items) collect_js(item, out);
    }
}

// Declared ahead because visit_dict and visit call each other.
void visit(const Object& value, std::vector<ObjectId>& text, std::vector<ObjectId>& dest);

// Sorts the references in a dictionary into two lists, with the same exception for signatures as
// scrub_dict. A target of D or Dest goes into both: it may turn out to be a string, which is
// masked as text, or a name, which needs mask_name.
void visit_dict(const Dictionary& dict, std::vector<ObjectId>& text, std::vector<ObjectId>& dest) {
    const bool signature = dict.find("ByteRange") != nullptr;
    for (const auto& entry : dict) {
        if (signature && entry.key == "Contents") continue;
        const bool is_dest = entry.key == "D" || entry.key == "Dest";
        if (is_dest) collect_refs(entry.value, dest);
        if (is_dest || is_text_key(entry.key)) collect_refs(entry.value, text);
        visit(entry.value, text, dest);
    }
}

// Leads nested containers back to visit_dict. An array adds no references itself; those are
// gathered under the key that holds it.
void visit(const Object& value, std::vector<ObjectId>& text, std::vector<ObjectId>& dest) {
    if (const Dictionary* d = value.if_dict()) {
        visit_dict(*d, text, dest);
    } else if (const Stream* s = value.if_stream()) {
        visit_dict(s->dict, text, dest);
    } else if (const Array* items = value.if_array()) {
        for (const Object& item : *items) visit(item, text, dest);
    }
}

// Searches bytes of unknown encoding in three readings: as UTF-8 with errors tolerated, as a PDF
// string through decode, and as big-endian UTF-16 even without a mark. One match in any of them is
// enough.
bool packet_matches(const Bytes& bytes, const Finder& finder) {
    const std::string text = as_string(bytes);
    if (has_match(folivane_support::text::lossy_utf8(text), finder)) return true;
    if (matches_bytes(text, finder)) return true;
    std::string units;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < text.size()) {
            const char32_t low = static_cast<unsigned char>(text[i + 2]) << 8 | static_cast<unsigned char>(text[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Unlike utf16be, this reading does not give up at a lone surrogate but puts U+FFFD in its
        // place, so that the text after it is still searched.
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        folivane_support::text::append_utf8(units, unit);
    }
    return has_match(units, finder);
}

// Takes the tags out and puts nothing in their place, so text split by markup joins up again:
// "An<b>na</b>" becomes "Anna".
std::string strip_markup(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i);
            // A "<" that is never closed is kept with all that follows it, so that this text is
            // searched too.
            if (close == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            i = close + 1;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace

// Returns a copy of a dictionary held directly or by reference. The callers may then change the
// document while they read the copy.
std::optional<Dictionary> resolve_dict_slot(const Document& document, const Object& value) {
    if (const Dictionary* d = value.if_dict()) return *d;
    if (const ObjectId* id = value.if_reference()) {
        if (auto d = document.get_dictionary(*id)) return **d;
    }
    return std::nullopt;
}

// Rebuilds one node of a name tree without the matching names and returns it with the lowest and
// highest name left below it, or nullopt if none was found. The node is passed by value, and it is
// for the caller to store the result. The recursion adds to visited and sets too_deep for the
// whole walk.
std::pair<Object, std::optional<NameLimits>> scrub_name_tree_node(Document& document, Object node, const Finder& finder,
                                                                  bool root, absl::flat_hash_set<ObjectId>& visited,
                                                                  int depth, bool& too_deep) {
    Dictionary* dict = node.if_dict();
    if (!dict) return {std::move(node), std::nullopt};
    std::optional<NameLimits> limits;
    if (const Object* names = dict->find("Names"); names && names->if_array()) {
        const Array old = *names->if_array();
        Array kept;
        // Names is a flat list in which each name is followed by its value, hence the step of two.
        // An entry without a string name, or without a value, is kept as it is and does not count
        // for the limits.
        for (std::size_t i = 0; i < old.size(); i += 2) {
            const auto* name = old[i].if_string();
            if (i + 1 >= old.size() || !name) {
                kept.push_back(old[i]);
                if (i + 1 < old.size()) kept.push_back(old[i + 1]);
                continue;
            }
            // Skips the name and its value together, which keeps the remaining pairs aligned.
            if (matches_bytes(name->bytes, finder)) continue;
            kept.push_back(Object::string(name->bytes));
            kept.push_back(old[i + 1]);
            add_limit(limits, name->bytes);
        }
        dict->set("Names", Object(std::move(kept)));
    }
    if (const Object* kids = dict->find("Kids"); kids && kids->if_array()) {
        // The root has depth 0. A node at depth NAME_TREE_DEPTH may still hold names, but if it
        // has kids they are not looked into, and too_deep makes the caller refuse the document.
        if (depth > NAME_TREE_DEPTH - 1) {
            if (!kids->if_array()->empty()) too_deep = true;
            return {std::move(node), limits};
        }
        const Array old = *kids->if_array();
        Array rebuilt;
        for (const Object& kid : old) {
            if (kid.if_dict()) {
                auto [scrubbed, kid_limits] =
                    scrub_name_tree_node(document, kid, finder, false, visited, depth + 1, too_deep);
                rebuilt.push_back(std::move(scrubbed));
                add_limits(limits, kid_limits);
            } else if (const ObjectId* id = kid.if_reference()) {
                rebuilt.push_back(kid);
                // The reference stays among the kids, but a node that was reached before is not
                // walked again, which also ends a cycle in the tree.
                if (!visited.insert(*id).second) continue;
                const Object* target = followed(document, kid);
                if (!target) continue;
                auto [scrubbed, kid_limits] =
                    scrub_name_tree_node(document, *target, finder, false, visited, depth + 1, too_deep);
                // The kid is stored in its own object, and the parent keeps the reference to it.
                if (auto slot = document.get_object_mut(*id)) **slot = std::move(scrubbed);
                add_limits(limits, kid_limits);
            } else {
                rebuilt.push_back(kid);
            }
        }
        dict = node.if_dict();
        dict->set("Kids", Object(std::move(rebuilt)));
    }
    // Readers search a tree by these limits, and a dropped name may have been one of them: if "c"
    // goes from "a", "b", "c", the range becomes a to b. A node left without names has no range,
    // and a root does not carry one.
    if (!root) {
        if (limits)
            dict->set("Limits", Object(Array{Object::string(limits->low), Object::string(limits->high)}));
        else
            dict->remove("Limits");
    }
    return {std::move(node), limits};
}

// Handles both homes of named destinations: the Dests dictionary of the catalog, keyed by name,
// and the trees under Names. Matching entries are removed, not masked. A document without a
// readable catalog or without Names is not an error.
std::expected<void, RedactError> scrub_destinations_and_name_trees(Document& document, const Finder& finder) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->if_reference()) return {};
    const ObjectId catalog_id = *root->if_reference();
    auto catalog_read = document.get_dictionary(catalog_id);
    if (!catalog_read) return {};
    // A copy, because the slots taken from it are still needed after the document has been written
    // to.
    const Dictionary catalog = **catalog_read;
    if (const Object* dests = catalog.find("Dests")) {
        if (auto copy = resolve_dict_slot(document, *dests)) {
            Dictionary kept;
            bool dropped = false;
            for (const auto& entry : *copy) {
                if (has_match(latin1(entry.key), finder))
                    dropped = true;
                else
                    kept.set(entry.key, entry.value);
            }
            if (dropped) write_back(document, catalog_id, "Dests", *dests, std::move(kept));
        }
    }
    const Object* names = catalog.find("Names");
    if (!names) return {};
    auto copy = resolve_dict_slot(document, *names);
    if (!copy) return {};
    absl::flat_hash_set<ObjectId> visited;
    bool too_deep = false;
    // Trees held directly are replaced in this copy, which is written back at the end. Trees held
    // by reference are stored in their own objects, so their entries here stay the same.
    Dictionary out = *copy;
    for (const auto& entry : *copy) {
        if (entry.value.if_dict()) {
            out.set(entry.key, scrub_name_tree_node(document, entry.value, finder, true, visited, 0, too_deep).first);
        } else if (const ObjectId* id = entry.value.if_reference()) {
            if (!visited.insert(*id).second) continue;
            const Object* target = followed(document, entry.value);
            if (!target) continue;
            auto scrubbed = scrub_name_tree_node(document, *target, finder, true, visited, 0, too_deep).first;
            if (auto slot = document.get_object_mut(*id)) **slot = std::move(scrubbed);
        }
    }
    if (too_deep)
        return std::unexpected(RedactError::other(
            fmt::format("a name tree is nested deeper than {} levels and cannot be inspected for the searched text; "
                        "redaction refused instead of leaving the uninspected names in the file",
                        NAME_TREE_DEPTH)));
    write_back(document, catalog_id, "Names", *names, std::move(out));
    return {};
}

// Masks scripts that are kept in streams, which the walk over strings does not reach. The ids are
// gathered before the first write, because the object map must not change while it is iterated.
void scrub_script_streams(Document& document, const Finder& finder) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(document.objects)) collect_js(object, ids);
    std::sort(ids.begin(), ids.end());
    // Several actions may share one script; sorted and without duplicates, it is handled once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const ObjectId id : ids) {
        auto target = document.get_object_mut(id);
        if (!target) continue;
        Stream* stream = (*target)->if_stream();
        if (!stream) continue;
        auto text = decode(as_string(plain_or_stored(*stream)));
        if (!text) continue;
        auto masked = mask(text->first, finder);
        if (!masked) continue;
        const std::string bytes = encode(*masked, text->second);
        store_plain(*stream, Bytes(bytes.begin(), bytes.end()));
    }
}

// Returns the objects that must be treated as if they stood under a text key, and those that a D
// or Dest refers to. scrub_object does not follow references, so without these sets an indirect
// string would look like one under no key at all.
std::pair<absl::flat_hash_set<ObjectId>, absl::flat_hash_set<ObjectId>> indirect_text_targets(
    const Document& document) {
    std::vector<ObjectId> text, dest;
    for (const auto& [id, object] : document.objects) {
        if (const Dictionary* d = object.if_dict())
            visit_dict(*d, text, dest);
        else if (const Stream* s = object.if_stream())
            visit_dict(s->dict, text, dest);
        else if (object.if_array())
            visit(object, text, dest);
    }
    absl::flat_hash_set<ObjectId> recorded;
    // The list grows while it is worked through, as an indirect array adds the references it
    // holds; hence the index instead of an iterator. The set of recorded ids stops arrays that
    // refer to each other from looping.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const ObjectId id = text[i];
        if (!recorded.insert(id).second) continue;
        if (!document.objects.contains(id)) continue;
        const Object* target = followed(document, Object(id));
        if (target && target->if_array()) collect_refs(*target, text);
    }
    return {std::move(recorded), absl::flat_hash_set<ObjectId>(dest.begin(), dest.end())};
}

// Replaces the whole content of a matching metadata stream by the given packet instead of masking
// inside it. Both the decoded and the stored bytes are searched.
void replace_metadata_packets(Document& document, const Finder& finder, std::string_view packet) {
    std::vector<ObjectId> found;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Stream* stream = object.if_stream();
        if (!stream) continue;
        const Object* type = stream->dict.find("Type");
        if (!type || !type->if_name() || *type->if_name() != "Metadata") continue;
        if (packet_matches(plain_or_stored(*stream), finder) || packet_matches(stream->content, finder))
            found.push_back(id);
    }
    for (const ObjectId id : found)
        if (auto target = document.get_object_mut(id); target && (*target)->if_stream())
            store_plain(*(*target)->if_stream(), Bytes(packet.begin(), packet.end()));
}

// Changes nothing: it refuses with an error at the first embedded file that holds the text, and
// names the file so that a user can find the attachment.
std::expected<void, RedactError> check_embedded_files(const Document& document, const Finder& finder) {
    // The file names, by the embedded file streams their specifications hold.
    std::map<ObjectId, std::string> names;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* spec = object.if_dict();
        const Object* ef = spec ? spec->find("EF") : nullptr;
        const Object* ef_value = ef ? followed(document, *ef) : nullptr;
        if (!ef_value || !ef_value->if_dict()) continue;
        std::string name;
        // UF is asked first, and F is used only if that gave no name.
        for (const char* key : {"UF", "F"}) {
            if (const Object* n = spec->find(key); n && n->if_string() && name.empty()) {
                auto text = decode(n->if_string()->bytes);
                name = text ? text->first : folivane_support::text::lossy_utf8(n->if_string()->bytes);
            }
        }
        // One specification may list several streams. If a stream is listed more than once,
        // emplace keeps the name found first.
        for (const auto& entry : *ef_value->if_dict())
            if (const ObjectId* file = entry.value.if_reference()) names.emplace(*file, name);
    }
    for (const auto& [id, object] : document.objects) {
        const Stream* stream = object.if_stream();
        if (!stream) continue;
        // /Type is optional in an embedded file stream (pdfattach writes
        // none): a stream that a file specification's /EF names is one too.
        const Object* type = stream->dict.find("Type");
        const bool typed = type && type->if_name() && *type->if_name() == "EmbeddedFile";
        if (!typed && !names.contains(id)) continue;
        auto plain = document.decode_stream(*stream, EMBEDDED_FILE_LIMIT, false);
        // A file that cannot be decoded within the limit is searched in its stored form.
        const Bytes& bytes = plain ? *plain : stream->content;
        if (!packet_matches(bytes, finder)) continue;
        auto it = names.find(id);
        // Without a file name the message shows the object, such as "12 0 R".
        const std::string name =
            it != names.end() && !it->second.empty() ? it->second : fmt::format("{} {} R", id.number, id.generation);
        return std::unexpected(RedactError::other(
            fmt::format("the searched text is in the embedded file {}; remove the attachment before redacting", name)));
    }
    return {};
}

// Runs the passes in an order that matters. The embedded files come first, so that their refusal
// leaves the document unchanged. Rich text is removed before the references to text are gathered,
// and unreachable objects are dropped last, once the earlier steps have cut their links.
std::expected<void, RedactError> scrub_sidecar_text(Document& document, const Finder& finder, std::string_view packet,
                                                    Unreachable unreachable) {
    if (auto checked = check_embedded_files(document, finder); !checked) return checked;
    if (auto trees = scrub_destinations_and_name_trees(document, finder); !trees) return trees;

    // Rich text: /RC that holds the text, markup or not, goes.
    // The scans read through the const map, and an object is reached for
    // writing only when it changes: an undo journal then keeps those alone.
    const auto& objects = std::as_const(document.objects);
    std::vector<ObjectId> marked;
    for (const auto& [id, object] : objects) {
        const Dictionary* dict = object.if_dict()     ? object.if_dict()
                                 : object.if_stream() ? &object.if_stream()->dict
                                                      : nullptr;
        const Object* rc = dict ? dict->find("RC") : nullptr;
        if (!rc) continue;
        std::optional<std::string> text;
        // Rich text may be a direct string, an indirect string or a stream; a stream can only be
        // reached by reference.
        const Object* value = rc->if_reference() ? followed(document, *rc) : rc;
        if (value && value->if_string()) {
            if (auto decoded = decode(value->if_string()->bytes)) text = std::move(decoded->first);
        } else if (value && value->if_stream() && rc->if_reference()) {
            text = folivane_support::text::lossy_utf8(as_string(plain_or_stored(*value->if_stream())));
        }
        // Searched with and without tags: the first finds text inside the markup itself, the
        // second finds text that tags split.
        if (text && (has_match(*text, finder) || has_match(strip_markup(*text), finder))) marked.push_back(id);
    }
    for (const ObjectId id : marked) {
        if (auto target = document.get_object_mut(id)) {
            if (Dictionary* d = (*target)->if_dict())
                d->remove("RC");
            else if (Stream* s = (*target)->if_stream())
                s->dict.remove("RC");
        }
    }

    // Marked-content properties written inline in content streams.
    std::vector<ObjectId> streams;
    // Content streams are form objects, patterns and the contents of pages. Pages may share a
    // stream, so the list is made unique below before anything is parsed.
    for (const auto& [id, object] : objects) {
        const Stream* s = object.if_stream();
        if (!s) continue;
        const Object* subtype = s->dict.find("Subtype");
        if ((subtype && subtype->if_name() && *subtype->if_name() == "Form") || s->dict.find("PatternType"))
            streams.push_back(id);
    }
    for (const auto& [number, page] : document.get_pages())
        for (const ObjectId id : document.get_page_contents(page)) streams.push_back(id);
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    for (const ObjectId id : streams) {
        auto target = document.get_object(id);
        if (!target) continue;
        const Stream* stream = (*target)->if_stream();
        if (!stream) continue;
        auto plain = stream->get_plain_content();
        if (!plain) continue;
        const std::string_view view(reinterpret_cast<const char*>(plain->data()), plain->size());
        // A quick test that saves parsing: BDC contains "DC", so a stream with neither pair of
        // letters has no operator of interest.
        if (view.find("DC") == std::string_view::npos && view.find("DP") == std::string_view::npos) continue;
        auto content = folivane_objkit::content::Content::decode(*plain);
        if (!content || content->unparsed_bytes != 0) continue;
        bool changed = false;
        for (auto& op : content->operations) {
            if (op.operator_ != "BDC" && op.operator_ != "DP") continue;
            for (Object& operand : op.operands) {
                if (!operand.if_dict()) continue;
                // scrub_object does not report whether it changed anything, so the operand is
                // compared with a copy.
                const Object before = operand;
                scrub_object(operand, finder, false);
                changed = changed || !(operand == before);
            }
        }
        // An unchanged stream is not written, which also lets it keep its compression.
        if (!changed) continue;
        auto encoded = content->encode();
        if (!encoded) continue;
        if (auto written = document.get_object_mut(id); written && (*written)->if_stream())
            store_plain(*(*written)->if_stream(), std::move(*encoded));
    }

    scrub_script_streams(document, finder);
    const auto [text_targets, dest_targets] = indirect_text_targets(document);
    // Gathered first and stored after the loop, because the map is being iterated. A copied stream
    // takes its content along, so the passes that write content must be done before the copy is
    // made, or finished only after it is stored; otherwise old content would return.
    std::vector<std::pair<ObjectId, Object>> scrubbed;
    for (const auto& [id, object] : objects) {
        // An indirect destination name needs its own branch, since scrub_object leaves name
        // objects alone.
        if (dest_targets.contains(id) && object.if_name()) {
            std::string bytes = *object.if_name();
            const std::string before = bytes;
            mask_name(bytes, finder);
            if (bytes != before) scrubbed.emplace_back(id, Object::name(std::move(bytes)));
            continue;
        }
        // A stream's content is never scrubbed here: its dictionary is
        // scrubbed on its own, without a copy of the content.
        if (const Stream* stream = object.if_stream()) {
            Object dict(stream->dict);
            scrub_object(dict, finder, false);
            if (!(*dict.if_dict() == stream->dict)) {
                // The content is copied only now that the dictionary is known to differ.
                Object copy = object;
                copy.if_stream()->dict = std::move(*dict.if_dict());
                scrubbed.emplace_back(id, std::move(copy));
            }
            continue;
        }
        // Other kinds, such as numbers, hold no strings and need no copy.
        if (!object.if_dict() && !object.if_array() && !object.if_string()) continue;
        Object copy = object;
        scrub_object(copy, finder, text_targets.contains(id));
        if (!(copy == object)) scrubbed.emplace_back(id, std::move(copy));
    }
    for (auto& [id, value] : scrubbed)
        if (auto target = document.get_object_mut(id)) **target = std::move(value);
    replace_metadata_packets(document, finder, packet);
    if (unreachable == Unreachable::Drop) area_filter::drop_unreachable(document);
    return {};
}

// Builds one finder for a list of removed texts and runs the scrub once with it. Texts of fewer
// than four characters after trimming are passed over. If none is left, the document stays as it
// is: no packet is replaced and no unreachable object dropped.
std::expected<void, RedactError> scrub_removed_texts(Document& document, std::span<const std::string> texts,
                                                     std::string_view packet, Unreachable unreachable) {
    // A search redaction removes thousands of texts from a long document
    // and every string of the file is looked through for each: a text
    // removed twice is looked for once, and a string shorter than a text's
    // printable ASCII bytes (which every match of it holds, in either
    // order of its right-to-left runs) is not searched for it at all. Each
    // string still gets every match it would have had.
    struct Removed {
        search_redact::TextMatcher matcher;
        // The shortest string, in bytes, in which the matcher can find anything.
        std::size_t least_bytes;
    };
    const auto printable_ascii = [](std::string_view text) {
        return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            // Leaves out the space as well as control codes and bytes beyond ASCII: "Jan 2024"
            // counts as 7, not 8.
            return b > 0x20 && b < 0x7F;
        }));
    };
    std::vector<Removed> removed;
    // Holds views into texts, which outlives this set, so no text is copied.
    std::set<std::string_view> seen;
    for (const std::string& text : texts) {
        const std::string_view trimmed = folivane_support::text::trim_unicode_ws(text);
        std::size_t characters = 0;
        // Counts characters by leaving out UTF-8 continuation bytes: "Zoë" has four bytes but
        // three characters and is passed over.
        for (char ch : trimmed) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        if (characters < 4 || !seen.insert(trimmed).second) continue;
        auto matcher = search_redact::build_matcher(trimmed, true, false);
        if (!matcher) return std::unexpected(matcher.error());
        std::size_t least = printable_ascii(trimmed);
        // The matcher may also find the text in its visual order, so the smaller of the two counts
        // is the one that holds for both.
        if (const auto visual = folivane_support::bidi::visual_order(trimmed))
            least = std::min(least, printable_ascii(*visual));
        removed.push_back({std::move(*matcher), least});
    }
    if (removed.empty()) return {};
    // Refers to removed by reference, so it must not be kept beyond this call. The ranges come
    // text by text, not by position, and may overlap; mask allows for both.
    const Finder finder = [&](std::string_view text) {
        std::vector<MatchRange> all;
        for (const auto& r : removed) {
            if (text.size() < r.least_bytes) continue;
            auto found = r.matcher.find_all(text);
            all.insert(all.end(), found.begin(), found.end());
        }
        return all;
    };
    return scrub_sidecar_text(document, finder, packet, unreachable);
}

}  // namespace pdf_redact::sidecar
