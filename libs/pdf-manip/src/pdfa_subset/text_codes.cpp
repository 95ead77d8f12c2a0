// The codes a whole document can show, and how the Type 0 parents of each
// CIDFont turn codes into CIDs.
//
// The collection is deliberately blunt: it does not follow the current font,
// so every code counts for every font, and one stream it cannot read
// exactly makes the whole usage unknown. A partial answer would let the
// subsetter empty glyphs some unread text still shows.
#include <algorithm>

#include "folivane_support/text.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace pdf_manip::pdfa_subset {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

// Collects the character codes that the document's text operators show and turns them into CIDs
// for each CIDFont. document_text_codes first gathers the ids of the content streams and then
// scans each one once. composite_reach sorts the Type 0 parents of a CIDFont into all Identity, a
// list of CMaps, or unresolved, using a cache that its caller keeps between calls. composite_cids
// applies that result to the collected codes, while form_repertoire_cids asks the CMaps for
// everything they can produce. What cannot be determined is returned as an empty optional or a
// reason text, not as a smaller set.
GlyphSet empty_glyph_set() { return GlyphSet(GLYPH_ID_COUNT, false); }

// Records one shown string in three ways, since the code length of its font is not known here. The
// bytes 01 02 03 set the single codes 1, 2 and 3, the pairs 0x0102 and 0x0203, and the whole
// string. Pairs are taken at every offset, not just the even ones, so the result may hold too many
// codes but not too few.
void TextCodes::insert(std::span<const std::uint8_t> shown) {
    if (shown.empty()) return;
    for (const std::uint8_t b : shown) one_byte.set(b);
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) two_byte[(std::size_t{shown[i]} << 8) | shown[i + 1]] = true;
    strings.emplace(shown.begin(), shown.end());
}

// Gives the Subtype, not the font's name. A missing Subtype, or one that is not written directly
// as a name, gives an empty optional, which compares unequal to any text a caller tests against.
std::optional<std::string> name(const Dictionary& dict) {
    const Object* v = dict.find("Subtype");
    if (v == nullptr) return std::nullopt;
    const std::string* n = v->if_name();
    if (n == nullptr) return std::nullopt;
    return *n;
}

// A value that is not a reference is returned as its own address, so the argument must outlive the
// result. A reference that cannot be followed gives null.
const Object* resolved(const Document& document, const Object& value) {
    if (!value.is_reference()) return &value;
    auto r = document.dereference(value);
    if (!r) return nullptr;
    return r->second;
}

namespace {

// Both names map a two-byte code to the CID of the same number and differ only in writing
// direction. A null encoding is not Identity.
bool subset_is_identity_name(const Object* encoding) {
    const std::string* n = encoding != nullptr ? encoding->if_name() : nullptr;
    return n != nullptr && (*n == "Identity-H" || *n == "Identity-V");
}

std::span<const std::uint8_t> subset_bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads the text operators of one content stream into `codes`; false when an
// operand is missing or of the wrong kind.
bool subset_scan_operations(std::span<const folivane_objkit::content::Operation> operations, TextCodes& codes) {
    for (const auto& op : operations) {
        const std::string& o = op.operator_;
        std::size_t index = 0;
        if (o == "Tj" || o == "'") {
            index = 0;
        } else if (o == "\"") {
            // This operator takes word spacing and character spacing ahead of its string, which is
            // therefore the third operand.
            index = 2;
        } else if (o == "TJ") {
            if (op.operands.size() < 1) return false;
            const Array* items = op.operands[0].if_array();
            if (items == nullptr) return false;
            for (const Object& item : *items) {
                // Numbers in the array only shift the position between strings and show nothing.
                if (item.is_integer() || item.is_real()) continue;
                const auto* s = item.if_string();
                if (s == nullptr) return false;
                codes.insert(subset_bytes_of(s->bytes));
            }
            continue;
        } else {
            continue;
        }
        // Surplus operands are tolerated, but a missing one means that the text cannot be known.
        if (op.operands.size() <= index) return false;
        const auto* s = op.operands[index].if_string();
        if (s == nullptr) return false;
        codes.insert(subset_bytes_of(s->bytes));
    }
    return true;
}

}  // namespace

namespace document_text_codes_detail {

// Gathers the ids of the streams reachable through arrays, dictionaries and references. True means
// that everything on the way was understood, not that a stream was found. The caller must give up
// on the first false, because ids already marked as followed are not examined again.
bool walk(const Document& document, const Object& value, std::set<ObjectId>& followed,
          std::set<ObjectId>& content_streams, int depth) {
    if (depth > MAX_WALK_DEPTH) return false;
    if (value.is_null()) return true;
    if (const Array* a = value.if_array()) {
        for (const Object& item : *a) {
            if (!walk(document, item, followed, content_streams, depth + 1)) return false;
        }
        return true;
    }
    if (const Dictionary* d = value.if_dict()) {
        for (const auto& entry : *d) {
            if (!walk(document, entry.value, followed, content_streams, depth + 1)) return false;
        }
        return true;
    }
    if (const ObjectId* id = value.if_reference()) {
        if (followed.contains(*id)) return true;
        // The id is marked before its target is read, so a cycle ends at the second visit, and a
        // subtree shared by several pages is walked once.
        followed.insert(*id);
        if (document.objects.find(*id) == document.objects.end()) return false;
        const Object* target = resolved(document, value);
        if (target == nullptr) return false;
        if (target->is_stream()) {
            // Streams are collected but not entered. Their dictionaries need no walk here, because
            // document_text_codes looks at every stream object in its own loop.
            content_streams.insert(*id);
            return true;
        }
        // The depth keeps counting across references, so a long chain of objects meets the same
        // bound as deep nesting inside one object.
        return walk(document, *target, followed, content_streams, depth + 1);
    }
    // A number, a string or a stream written in place cannot be content here, so the whole usage
    // counts as unknown.
    return false;
}

}  // namespace document_text_codes_detail

std::optional<TextCodes> document_text_codes(const Document& document) {
    using document_text_codes_detail::walk;
    std::set<ObjectId> followed;
    std::set<ObjectId> streams;
    for (const auto& [id, object] : document.objects) {
        if (const Stream* s = object.if_stream()) {
            const Object* subtype = s->dict.find("Subtype");
            const bool form = subtype != nullptr && subtype->if_name() != nullptr && *subtype->if_name() == "Form";
            // Forms and patterns are recognised by their own keys instead of being traced from a
            // page. One that nothing draws is scanned too, which can only add codes.
            if (form || s->dict.has("PatternType") || s->dict.has("Resources")) streams.insert(id);
            continue;
        }
        const Dictionary* d = object.if_dict();
        if (d == nullptr) continue;
        if (d->has_type("Page")) {
            if (const Object* contents = d->find("Contents")) {
                if (!walk(document, *contents, followed, streams, 0)) return std::nullopt;
            }
        }
        // AP holds the appearance streams of annotations and CharProcs the glyph procedures of
        // Type 3 fonts. Both can show text that no page's Contents mentions.
        for (const char* key : {"AP", "CharProcs"}) {
            if (const Object* v = d->find(key)) {
                if (!walk(document, *v, followed, streams, 0)) return std::nullopt;
            }
        }
    }

    TextCodes codes;
    // Each stream is parsed on its own, even when a page splits its content over several. A Tj
    // whose string ended up in the previous part has no operand here, so the scan fails and the
    // usage becomes unknown. Because the ids form a set, a stream found by more than one route is
    // scanned once.
    for (const ObjectId& id : streams) {
        const auto found = document.objects.find(id);
        if (found == document.objects.end()) return std::nullopt;
        const Object* target = resolved(document, found->second);
        const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
        if (stream == nullptr) return std::nullopt;
        const auto content = stream->get_plain_content();
        if (!content) return std::nullopt;
        const auto operations = inline_image::decode_impl(*content, true);
        if (!operations) return std::nullopt;
        if (!subset_scan_operations(*operations, codes)) return std::nullopt;
    }
    return codes;
}

// Finds the Type 0 fonts above a CIDFont by searching all objects, since the CIDFont has no link
// upwards. An empty optional covers both no parent and a parent with more than one descendant, so
// a returned list has at least one entry.
std::optional<std::vector<ObjectId>> composite_parents(const Document& document, ObjectId cid_font) {
    std::vector<ObjectId> parents;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* d = object.if_dict();
        if (d == nullptr) continue;
        const Object* descendants = d->find("DescendantFonts");
        if (descendants == nullptr) continue;
        const Object* value = resolved(document, *descendants);
        const Array* list = value != nullptr ? value->if_array() : nullptr;
        if (list == nullptr) continue;
        const bool refers = std::ranges::any_of(*list, [&](const Object& item) {
            const ObjectId* ref = item.if_reference();
            return ref != nullptr && *ref == cid_font;
        });
        if (!refers) continue;
        // A Type 0 font has exactly one descendant; more is not a font the
        // reach can be read for.
        if (list->size() > 1) return std::nullopt;
        parents.push_back(id);
    }
    if (parents.empty()) return std::nullopt;
    return parents;
}

// Returns the identity, the raw map bytes or a reason for refusal. An absent entry means the
// identity. In the raw form each CID owns two bytes, so CID 5 is found at offsets 10 and 11, and
// an odd length cannot be a whole map.
CidToGidMap cid_to_gid_map(const Document& document, const Dictionary& cid_font) {
    const Object* value = cid_font.find("CIDToGIDMap");
    if (value == nullptr) return CidToGidIdentity{};
    if (const std::string* n = value->if_name()) {
        if (*n == "Identity") return CidToGidIdentity{};
        return CidToGidInvalid{"unsupported CIDToGIDMap"};
    }
    const Object* target = resolved(document, *value);
    const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
    if (stream == nullptr) return CidToGidInvalid{"unsupported CIDToGIDMap"};
    auto content = stream->get_plain_content();
    if (!content) return CidToGidInvalid{"undecodable CIDToGIDMap"};
    if (content->size() % 2 != 0) return CidToGidInvalid{"odd CIDToGIDMap"};
    return std::move(*content);
}

// An empty optional means that the CIDFont cannot be judged, and its program is then blocked by
// subset_fonts.
std::optional<CompositeReach> composite_reach(const Document& document, ObjectId cid_font, CMapCache& cache) {
    const auto parents = composite_parents(document, cid_font);
    if (!parents) return std::nullopt;

    std::size_t first = 0;
    // Stops at the first parent that is not Identity or cannot be read. Reaching the end proves
    // that all of them are Identity, so no map has to be built.
    for (; first < parents->size(); ++first) {
        const auto parent = document.get_dictionary((*parents)[first]);
        if (!parent || !subset_is_identity_name((*parent)->find("Encoding"))) break;
    }
    if (first == parents->size()) return CompositeReach{CompositeReach::Identity{}};

    // Without a parent's map the CIDs stay unknown; only a map stream of the
    // CIDFont's own still says which glyphs exist.
    const auto settle_by_map = [&]() -> std::optional<CompositeReach> {
        const auto font = document.get_dictionary(cid_font);
        if (!font) return std::nullopt;
        const auto map = cid_to_gid_map(document, **font);
        if (std::holds_alternative<Bytes>(map)) return CompositeReach{CompositeReach::Unresolved{}};
        return std::nullopt;
    };

    // The Identity parents passed over above reach CIDs as much as the
    // later ones do: without the flag their codes would be lost and the
    // glyphs they show emptied.
    CompositeReach::Maps maps;
    // For the parents Identity-H and a named CMap, first is 1, so the flag starts as true and the
    // loop begins at the CMap. An Identity parent that comes later sets the flag inside the loop.
    maps.identity = first > 0;
    for (std::size_t i = first; i < parents->size(); ++i) {
        const auto parent = document.get_dictionary((*parents)[i]);
        if (!parent) return std::nullopt;
        const Object* encoding = (*parent)->find("Encoding");
        if (subset_is_identity_name(encoding)) {
            maps.identity = true;
            continue;
        }
        std::optional<cmap_codes::CodeCidMap> map;
        if (encoding != nullptr && encoding->if_name() != nullptr) {
            const std::string key = folivane_support::text::lossy_utf8(*encoding->if_name());
            auto it = cache.find(key);
            if (it == cache.end()) {
                std::optional<cmap_codes::CodeCidMap> parsed;
                if (const auto source = cmap_codes::bundled(key)) {
                    parsed = cmap_codes::CodeCidMap::from_source(*source, cmap_codes::bundled, 0);
                }
                // A name that has no bundled CMap, or one that does not parse, is stored as an
                // empty entry, so later fonts that use it do not repeat the attempt.
                it = cache.emplace(key, std::move(parsed)).first;
            }
            // This has to be a copy, since the map is moved into the result below and the cache
            // entry must stay intact for other fonts.
            map = it->second;
        } else if (encoding != nullptr) {
            const Object* target = resolved(document, *encoding);
            const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
            if (stream != nullptr) {
                if (const auto text = stream->get_plain_content()) {
                    // An embedded CMap gets a resolver that finds nothing, so no other map is
                    // brought in by name.
                    const cmap_codes::Resolver none = [](std::string_view) {
                        return std::optional<cmap_codes::CMapSource>{};
                    };
                    map = cmap_codes::CodeCidMap::parse_at_depth(*text, none, 0);
                }
            }
        }
        // One parent without a usable map settles the whole CIDFont, and the maps gathered so far
        // are dropped. Going on with the rest would leave out the glyphs that only this parent
        // shows.
        if (!map) return settle_by_map();
        maps.maps.push_back(std::move(*map));
    }
    return CompositeReach{std::move(maps)};
}

namespace {

// Under Identity the pair is the CID itself, so the bytes 00 41 give index 0x0041 and thus CID 65.
void subset_add_two_byte_codes(const TextCodes& codes, cmap_codes::CidSet& cids) {
    for (std::size_t c = 0; c < codes.two_byte.size(); ++c) {
        if (codes.two_byte[c]) cids.insert(static_cast<std::uint32_t>(c));
    }
}

}  // namespace

// Turns the collected codes into the CIDs that this CIDFont may be asked for, merged over all its
// parents. An unresolved reach gives a reason instead, because an empty set would read as no CID
// being needed.
CidsOrReason composite_cids(const CompositeReach& reach, const TextCodes& codes) {
    cmap_codes::CidSet cids;
    if (std::holds_alternative<CompositeReach::Identity>(reach.kind)) {
        subset_add_two_byte_codes(codes, cids);
        return cids;
    }
    if (std::holds_alternative<CompositeReach::Unresolved>(reach.kind)) return std::string_view("CID usage unresolved");
    const auto& maps = std::get<CompositeReach::Maps>(reach.kind);
    if (maps.identity) subset_add_two_byte_codes(codes, cids);
    for (const auto& map : maps.maps) {
        cmap_codes::CodeSet selected;
        // The CMap receives whole strings, not the stored pairs, because its own code ranges
        // decide how many bytes each code takes.
        for (const std::string& s : codes.strings) map.codes_or_superset(subset_bytes_of(s), selected);
        map.cids_of(selected, cids);
    }
    return cids;
}

// Takes no text codes, since a form may later show text that is not in the document yet. The
// answer is every CID that the parents' CMaps can produce. Identity sets no such limit, so it is
// refused with a reason.
CidsOrReason form_repertoire_cids(const CompositeReach& reach) {
    if (std::holds_alternative<CompositeReach::Identity>(reach.kind)) {
        return std::string_view("an Identity parent reaches every CID of a form font");
    }
    if (std::holds_alternative<CompositeReach::Unresolved>(reach.kind)) return std::string_view("CID usage unresolved");
    const auto& maps = std::get<CompositeReach::Maps>(reach.kind);
    if (maps.identity) return std::string_view("an Identity parent reaches every CID of a form font");
    cmap_codes::CidSet cids;
    for (const auto& map : maps.maps) map.produced_cids(cids);
    return cids;
}

}  // namespace pdf_manip::pdfa_subset
