// The course of a load: header, binary mark, the end of the file, the chain
// of cross-reference sections, the size check and the choice of loader.
#include "folivane_objkit/reader.hpp"
#include "reader_common.hpp"

#include <absl/container/flat_hash_set.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "folivane_objkit/document.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/log.hpp"
#include "parser/search.hpp"

namespace folivane_objkit::reader {

using object::Dictionary;
using object::Object;
using xref::Xref;

namespace {

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

struct Header {
    std::string version;
};

// "%PDF-", the version, the rest of the line and one end of line.
std::optional<Header> header_line(std::span<const std::uint8_t> buf, bool strict) {
    const std::string_view text = view(buf);
    if (!text.starts_with("%PDF-") || text.size() == 5) return std::nullopt;
    std::size_t i = 5;
    while (i < text.size() && (is_digit(buf[i]) || buf[i] == '.')) ++i;
    if (i == text.size()) return std::nullopt;
    Header h{std::string(text.substr(5, i - 5))};
    const std::size_t rest = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    if (i == text.size()) return std::nullopt;
    if (strict && i != rest) return std::nullopt;
    return h;
}

// Where the header starts: "%PDF-" at the very start, or after leading
// junk a "%PDF-" followed by a version ("1.7"). A "%PDF-" with no version
// after it, further in, is text inside the file (a damaged stream, a
// string), not its header: cutting the file there would lose every object
// before it.
std::size_t header_position(std::string_view text) {
    if (text.starts_with("%PDF-")) return 0;
    for (std::size_t p = text.find("%PDF-"); p != std::string_view::npos; p = text.find("%PDF-", p + 1)) {
        const std::string_view v = text.substr(p + 5, 3);
        if (v.size() == 3 && is_digit(static_cast<std::uint8_t>(v[0])) && v[1] == '.' &&
            is_digit(static_cast<std::uint8_t>(v[2])))
            return p;
    }
    return std::string_view::npos;
}

// The bytes between "%" and the end of the second line, when all are 0x80
// or above.
std::optional<object::Bytes> binary_mark(std::span<const std::uint8_t> buf) {
    const std::string_view text = view(buf);
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos || lf + 1 >= text.size() || text[lf + 1] != '%') return std::nullopt;
    const std::size_t start = lf + 2;
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end == text.size()) return std::nullopt;
    for (std::size_t k = start; k < end; ++k) {
        if (buf[k] < 0x80) return std::nullopt;
    }
    return object::Bytes(buf.begin() + static_cast<std::ptrdiff_t>(start),
                         buf.begin() + static_cast<std::ptrdiff_t>(end));
}

// Position of the last "%%EOF": first among the last 512 bytes, then over
// the whole buffer.
std::optional<std::size_t> find_eof(std::string_view text) {
    constexpr std::string_view EOF_MARK = "%%EOF";
    const std::size_t tail = text.size() > 512 ? text.size() - 512 : 0;
    const std::size_t p = text.substr(tail).rfind(EOF_MARK);
    if (p != std::string_view::npos) return tail + p;
    const std::size_t q = text.rfind(EOF_MARK);
    if (q != std::string_view::npos) return q;
    return std::nullopt;
}

// The startxref value of the file, or none.
std::optional<std::int64_t> startxref_value(std::span<const std::uint8_t> buf) {
    const std::string_view text = view(buf);
    const auto eof = find_eof(text);
    if (!eof || *eof < 26) return std::nullopt;
    std::optional<std::size_t> keyword;
    for (std::size_t back = 9; back <= 25; ++back) {
        if (text.substr(*eof - back, 9) == "startxref") {
            keyword = *eof - back;
            break;
        }
    }
    if (!keyword) return std::nullopt;
    parser::Input in = buf.subspan(*keyword + 9);
    if (!in.empty() && in[0] == ' ') in = in.subspan(1);
    auto e1 = parser::eol(in);
    if (!e1) return std::nullopt;
    in = e1->second;
    while (!in.empty() && in[0] == ' ') in = in.subspan(1);
    auto number = parser::integer(in);
    if (!number) return std::nullopt;
    in = number->second;
    while (!in.empty() && in[0] == ' ') in = in.subspan(1);
    auto e2 = parser::eol(in);
    if (!e2) return std::nullopt;
    if (!view(e2->second).starts_with("%%EOF")) return std::nullopt;
    if (number->first < 0 || static_cast<std::uint64_t>(number->first) > buf.size()) return std::nullopt;
    return number->first;
}

// Object numbers above this are dropped on loading: with /Size one more,
// a saved file's largest number still fits the signed 32 bits that readers
// (ours included) number objects with.
constexpr std::uint32_t MAX_OBJECT_NUMBER = 2'147'483'646;

// Takes the entries numbered above MAX_OBJECT_NUMBER out of the table.
void drop_entries_beyond_limit(Xref& table) {
    const std::size_t dropped =
        absl::erase_if(table.entries, [](const auto& e) { return e.first > MAX_OBJECT_NUMBER; });
    if (dropped == 0) return;
    folivane_support::log::warn(TARGET, "{} numbered above {} dropped: no document can number {}",
                                folivane_support::text::counted(dropped, "object", "objects"), MAX_OBJECT_NUMBER,
                                dropped == 1 ? "it" : "them");
}

// Keys of a trailer that describe sections of the file as it was: they
// must not survive into a document whose table was rebuilt.
void drop_section_keys(Dictionary& trailer) {
    trailer.remove("Prev");
    trailer.remove("XRefStm");
    if (trailer.has_type("XRef")) {
        for (const char* key : {"Type", "W", "Index", "Length", "Filter", "DecodeParms"}) trailer.remove(key);
    }
}

// Points every reference to `from` inside the value at `to`.
void rename_reference(Object& value, object::ObjectId from, object::ObjectId to) {
    if (const object::ObjectId* id = value.if_reference()) {
        if (*id == from) value = Object(to);
    } else if (object::Array* array = value.if_array()) {
        for (Object& element : *array) rename_reference(element, from, to);
    } else if (Dictionary* dict = value.if_dict()) {
        dict->for_each_mut([&](std::string_view, Object& v) { rename_reference(v, from, to); });
    } else if (object::Stream* stream = value.if_stream()) {
        stream->dict.for_each_mut([&](std::string_view, Object& v) { rename_reference(v, from, to); });
    }
}

}  // namespace

void Reader::renumber_object_zero() {
    while (true) {
        auto it = document.objects.lower_bound(object::ObjectId{0, 0});
        if (it == document.objects.end() || it->first.number != 0) return;
        const object::ObjectId from = it->first;
        Object value = std::move(it->second);
        document.objects.erase(it);
        const object::ObjectId to = document.add_object(std::move(value));
        for (auto& [id, object] : document.objects) rename_reference(object, from, to);
        document.trailer.for_each_mut([&](std::string_view, Object& v) { rename_reference(v, from, to); });
        structure_repaired_ = true;
        folivane_support::log::warn(TARGET, "object 0 {} R renumbered as {} {} R", from.generation, to.number,
                                    to.generation);
    }
}

bool Reader::settle_catalog() {
    if (!document.get_pages().empty()) return true;
    // Catalogs by their place in the file, the last first: a later revision
    // of the document's catalog wins.
    std::vector<std::pair<std::uint64_t, object::ObjectId>> catalogs;
    for (const auto& [id, value] : document.objects) {
        const Dictionary* dict = value.if_dict();
        if (!dict || !dict->has_type("Catalog") || !dict->has("Pages")) continue;
        const xref::XrefEntry* entry = document.reference_table.get(id.number);
        const std::uint64_t place =
            entry && entry->kind == xref::XrefEntry::Kind::InUse ? entry->offset() : std::uint64_t{0};
        catalogs.emplace_back(place, id);
    }
    std::stable_sort(catalogs.begin(), catalogs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::optional<Object> kept =
        document.trailer.has("Root") ? std::optional<Object>(*document.trailer.find("Root")) : std::nullopt;
    for (const auto& [place, id] : catalogs) {
        document.trailer.set("Root", id);
        if (document.get_pages().empty()) continue;
        structure_repaired_ = true;
        folivane_support::log::warn(TARGET, "the trailer's /Root leads to no page; catalog {} {} R used instead",
                                    id.number, id.generation);
        return true;
    }
    if (kept) {
        document.trailer.set("Root", *kept);
    } else {
        document.trailer.remove("Root");
    }
    return false;
}

Reader::Reader(std::span<const std::uint8_t> buffer, LoadOptions options)
    : buffer(buffer), password(options.password), options(std::move(options)) {}

Reader::~Reader() {
    for (std::optional<std::string>* p : {&password, &options.password}) {
        if (*p && !(*p)->empty()) OPENSSL_cleanse((*p)->data(), (*p)->size());
    }
}

void Reader::relocate_missing_objects(const LoadOptions::ObjectFilter& filter) {
    // An expanded object stream is not kept itself: it counts as found
    // when the objects the table places in it are.
    absl::flat_hash_set<std::uint32_t> containers;
    absl::flat_hash_set<std::uint32_t> incomplete_containers;
    for (const auto& [number, entry] : document.reference_table.entries) {
        if (entry.kind != xref::XrefEntry::Kind::Compressed) continue;
        containers.insert(entry.container());
        if (!document.objects.contains(object::ObjectId{number, 0})) incomplete_containers.insert(entry.container());
    }
    std::vector<std::uint32_t> missing;
    for (const auto& [number, entry] : document.reference_table.entries) {
        if (entry.kind != xref::XrefEntry::Kind::InUse) continue;
        const object::ObjectId id{number, entry.generation()};
        if (document.objects.contains(id)) continue;
        if (!containers.contains(number) || incomplete_containers.contains(number)) missing.push_back(number);
    }
    if (missing.empty()) return;
    // The scan works on the document's table; the file's table is kept and
    // only the entries that led nowhere take the scan's locations.
    Xref table = document.reference_table;
    auto rebuilt = rebuild_xref();
    std::size_t moved = 0;
    if (rebuilt) {
        for (const std::uint32_t number : missing) {
            const xref::XrefEntry* found = rebuilt->first.get(number);
            const xref::XrefEntry* listed = table.get(number);
            if (found && found->kind == xref::XrefEntry::Kind::InUse &&
                (listed == nullptr || found->offset() != listed->offset())) {
                table.entries.insert_or_assign(number, *found);
                ++moved;
            }
        }
    }
    document.reference_table = std::move(table);
    {
        std::lock_guard lock(containers_mutex_);
        containers_.clear();
    }
    if (moved == 0) return;
    structure_repaired_ = true;
    folivane_support::log::warn(
        TARGET, "{}; {} found by scanning the file",
        missing.size() == 1 ? std::string("1 object was not at its cross-reference offset")
                            : fmt::format("{} objects were not at their cross-reference offsets", missing.size()),
        moved);
    document.objects.clear();
    load_objects_raw(filter);
}

bool Reader::restore_page_tree() {
    // A tree that leads to a kid list is kept as it is, even an empty one.
    std::optional<object::ObjectId> root_id;
    if (const Object* root = document.trailer.find("Root"); root && root->is_reference()) {
        if (document.get_dictionary(*root->if_reference())) root_id = *root->if_reference();
    }
    if (root_id) {
        const Dictionary* catalog = *document.get_dictionary(*root_id);
        const Object* pages = catalog->find("Pages");
        if (pages && pages->is_reference() && document::PageTreeIter::kids(document, *pages->if_reference())) {
            return true;
        }
    }
    // The pages the read side finds when it rebuilds its page list: a
    // dictionary that says it is a page; or, saying neither a /Type nor a
    // /Subtype (annotations, signatures, fonts and the like carry one), one
    // with /Contents and another mark of a page: /MediaBox, /Resources, a
    // place in some node's /Kids or a /Parent that is a node. Whatever both
    // readers show survives an edit and a save.
    const auto is_node = [](const Dictionary& dict) {
        if (dict.has_type("Pages")) return true;
        return dict.has("Kids") && !dict.has_type("Page");
    };
    absl::flat_hash_set<object::ObjectId> listed;
    for (const auto& [id, value] : document.objects) {
        const Dictionary* dict = value.if_dict();
        if (!dict || !is_node(*dict)) continue;
        if (const Object* kids = dict->find("Kids"); kids && kids->if_array())
            for (const Object& kid : *kids->if_array())
                if (const object::ObjectId* ref = kid.if_reference()) listed.insert(*ref);
    }
    std::vector<object::ObjectId> pages;
    for (const auto& [id, value] : document.objects) {
        const Dictionary* dict = value.if_dict();
        if (!dict) continue;
        // Without its trailer an encrypted file cannot be decrypted: its
        // objects are not made into a document in the clear.
        if (!root_id && dict->has("O") && dict->has("U")) {
            if (const Object* filter = dict->find("Filter");
                filter && filter->if_name() && *filter->if_name() == "Standard") {
                folivane_support::log::warn(TARGET, "encryption dictionary found without a trailer; not loaded");
                return false;
            }
        }
        if (is_node(*dict)) continue;
        if (dict->has_type("Page")) {
            pages.push_back(id);
            continue;
        }
        if (dict->has("Type") || dict->has("Subtype") || !dict->has("Contents")) continue;
        bool plausible = listed.contains(id) || dict->has("MediaBox") || dict->has("Resources");
        if (!plausible) {
            if (const Object* parent = dict->find("Parent"); parent && parent->if_reference()) {
                auto parent_dict = document.get_dictionary(*parent->if_reference());
                plausible = parent_dict && is_node(**parent_dict);
            }
        }
        if (plausible) pages.push_back(id);
    }
    if (pages.empty()) return root_id.has_value();

    object::Array kids;
    for (const object::ObjectId& id : pages) kids.emplace_back(id);
    Dictionary tree;
    tree.set("Type", Object::name("Pages"));
    tree.set("Kids", std::move(kids));
    tree.set("Count", static_cast<std::int64_t>(pages.size()));
    const object::ObjectId tree_id = document.add_object(std::move(tree));
    for (const object::ObjectId& id : pages) (*document.get_dictionary_mut(id))->set("Parent", tree_id);
    if (root_id) {
        (*document.get_dictionary_mut(*root_id))->set("Pages", tree_id);
    } else {
        Dictionary catalog;
        catalog.set("Type", Object::name("Catalog"));
        catalog.set("Pages", tree_id);
        document.trailer.set("Root", document.add_object(std::move(catalog)));
    }
    folivane_support::log::warn(TARGET, "page tree lost; made a new one over the {} page objects found", pages.size());
    return true;
}

std::expected<Reader::SectionsRead, Error> Reader::read_sections(bool rebuild) {
    // 1-2. Header: everything counts from the first "%PDF-". A file without
    // one is read as version 1.0, as the read side and other readers do,
    // unless the header is held strict; bytes that then give no table and no
    // object at all are no PDF, and are refused for their header.
    std::optional<Header> header;
    bool headerless = false;
    if (const std::size_t p = header_position(view(buffer)); p != std::string_view::npos) {
        buffer = buffer.subspan(p);
        header = header_line(buffer, options.strict_header);
    } else if (!options.strict_header) {
        folivane_support::log::warn(TARGET, "no %PDF- header; the file is read as version 1.0");
        header = Header{"1.0"};
        headerless = true;
    }
    if (!header) return std::unexpected(error::ParseError::InvalidFileHeader);
    // 3. Binary mark.
    if (auto mark = binary_mark(buffer)) document.binary_mark = std::move(*mark);

    // 4-6. The last section, through "%%EOF" and "startxref".
    std::optional<Error> first_error;
    std::optional<std::pair<Xref, Dictionary>> first_section;
    if (auto start = startxref_value(buffer)) {
        auto section =
            parser::xref_and_trailer(buffer.subspan(static_cast<std::size_t>(*start)), this, xref::FreeEntries::Record);
        if (section) {
            first_section = std::move(*section);
            document.xref_start = static_cast<std::size_t>(*start);
        } else {
            first_error = section.error();
        }
    } else {
        first_error = Error(error::XrefError::Start);
    }

    Xref table;
    Dictionary trailer;
    if (first_section) {
        table = std::move(first_section->first);
        trailer = std::move(first_section->second);
        // 8. Earlier sections. Each revision's table comes first, then its
        // cross-reference stream (hybrid files), then the older revisions:
        // an entry of a newer revision always wins, a free one included (the
        // object was deleted there, so older revisions' copies are dead).
        // Inside one revision a hybrid table's free entry only hides the
        // object from readers that know no streams: its stream entry stands.
        constexpr auto record = xref::FreeEntries::Record;
        absl::flat_hash_set<std::int64_t> visited;
        absl::flat_hash_set<std::int64_t> visited_streams;
        auto merge_stream = [&](Xref& revision, std::optional<Object> x) -> std::expected<void, Error> {
            if (!x || !x->is_integer()) return {};
            const std::int64_t at = *x->if_integer();
            if (at < 0 || static_cast<std::uint64_t>(at) > buffer.size()) {
                return std::unexpected(error::XrefError::StreamStart);
            }
            if (!visited_streams.insert(at).second) return {};
            auto section = parser::xref_and_trailer(buffer.subspan(static_cast<std::size_t>(at)), this, record);
            if (!section) return std::unexpected(section.error());
            for (const auto& [number, entry] : section->first.entries) {
                auto [it, added] = revision.entries.try_emplace(number, entry);
                if (!added && it->second.kind == xref::XrefEntry::Kind::Free) it->second = entry;
            }
            return {};
        };
        auto follow_chain = [&]() -> std::expected<void, Error> {
            std::optional<Object> prev = trailer.remove("Prev");
            if (auto r = merge_stream(table, trailer.remove("XRefStm")); !r) return std::unexpected(r.error());
            while (prev && prev->is_integer()) {
                const std::int64_t at = *prev->if_integer();
                if (!visited.insert(at).second) break;
                if (at < 0 || static_cast<std::uint64_t>(at) > buffer.size()) {
                    return std::unexpected(error::XrefError::PrevStart);
                }
                auto section = parser::xref_and_trailer(buffer.subspan(static_cast<std::size_t>(at)), this, record);
                if (!section) return std::unexpected(section.error());
                Xref revision = std::move(section->first);
                Dictionary older = std::move(section->second);
                if (auto r = merge_stream(revision, older.remove("XRefStm")); !r) return std::unexpected(r.error());
                table.merge(std::move(revision));
                prev = older.remove("Prev");
                for (const auto& entry : older) {
                    if (!trailer.has(entry.key)) trailer.set(entry.key, entry.value);
                }
            }
            return {};
        };
        // A broken chain of earlier sections leaves the objects that only
        // they list unknown: the file is scanned instead, as the read side
        // does, rather than refused or loaded without them.
        if (auto chain = follow_chain(); !chain) {
            folivane_support::log::warn(TARGET, "earlier cross-reference sections cannot be read: {}",
                                        chain.error().message());
            first_error = chain.error();
            first_section.reset();
            document.xref_start = 0;
            freed_numbers_.clear();
        }
    }
    if (first_section) {
        // A free number has no object: it is absent from the finished table.
        absl::erase_if(table.entries, [this](const auto& e) {
            if (e.second.kind != xref::XrefEntry::Kind::Free) return false;
            freed_numbers_.insert(e.first);
            return true;
        });
    } else {
        if (!rebuild) return std::unexpected(*first_error);
        // 7. Rebuild.
        auto rebuilt = rebuild_xref();
        if (!rebuilt) {
            if (headerless) return std::unexpected(error::ParseError::InvalidFileHeader);
            return std::unexpected(*first_error);
        }
        table = std::move(rebuilt->first);
        trailer = std::move(rebuilt->second);
        drop_section_keys(trailer);
    }

    drop_entries_beyond_limit(table);
    // 9. Size.
    const std::uint32_t largest = table.max_id();
    if (largest == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(error::ParseError::InvalidXref);
    const std::uint32_t n = largest + 1;
    if (table.size != n) {
        folivane_support::log::warn(TARGET, "Size entry of trailer dictionary is {}, correct value is {}.", table.size,
                                    n);
        table.size = n;
    }

    // 10. Document fields.
    document.version = std::move(header->version);
    document.max_id = n - 1;
    document.trailer = std::move(trailer);
    document.reference_table = std::move(table);

    return SectionsRead{first_section.has_value(), std::move(first_error)};
}

std::expected<document::Document, Error> Reader::read(const LoadOptions::ObjectFilter& filter) {
    auto sections = read_sections(true);
    if (!sections) return std::unexpected(sections.error());
    // Whether the table is the file's own (none: it was rebuilt), and what
    // reading it failed with when it was not.
    bool first_section = sections->from_file;
    std::optional<Error> first_error = std::move(sections->failure);

    // 11. Objects.
    const bool encrypted = document.trailer.has("Encrypt");
    if (encrypted) {
        if (auto r = load_encrypted_document(filter); !r) return std::unexpected(r.error());
    } else {
        load_objects_raw(filter);
        if (first_section) relocate_missing_objects(filter);
    }
    renumber_object_zero();
    // The file's own cross-reference data may list a table that loads but
    // leads to no page (a catalog that does not parse, objects at offsets
    // other revisions use): the scan finds what the read side shows.
    if (first_section && !encrypted && !settle_catalog()) {
        // Kept to go back to when the scan reaches no page either (a
        // document that has none): such a file loads as it always did.
        Dictionary kept_trailer = document.trailer;
        Xref kept_table = document.reference_table;
        std::map<object::ObjectId, Object> kept_objects = document.objects;
        const std::size_t kept_start = document.xref_start;
        const std::uint32_t kept_max_id = document.max_id;
        if (auto rebuilt = rebuild_xref()) {
            Dictionary older = std::move(document.trailer);
            document.trailer = std::move(rebuilt->second);
            drop_section_keys(document.trailer);
            for (const auto& entry : older) {
                if (!document.trailer.has(entry.key)) document.trailer.set(entry.key, entry.value);
            }
            drop_entries_beyond_limit(rebuilt->first);
            rebuilt->first.size = rebuilt->first.max_id() + 1;
            document.reference_table = std::move(rebuilt->first);
            document.max_id = document.reference_table.size - 1;
            document.xref_start = 0;
            document.objects.clear();
            auto kept_freed = std::move(freed_numbers_);
            freed_numbers_.clear();
            {
                std::lock_guard lock(containers_mutex_);
                containers_.clear();
            }
            load_objects_raw(filter);
            renumber_object_zero();
            settle_catalog();
            if (restore_page_tree() && !document.get_pages().empty()) {
                folivane_support::log::warn(TARGET, "no page is reachable from the cross-reference data; rebuilt");
                first_section = false;
                first_error = Error(error::XrefError::Start);
            } else {
                document.trailer = std::move(kept_trailer);
                document.reference_table = std::move(kept_table);
                document.objects = std::move(kept_objects);
                document.xref_start = kept_start;
                document.max_id = kept_max_id;
                freed_numbers_ = std::move(kept_freed);
            }
        } else {
            document.reference_table = std::move(kept_table);
        }
    }
    if (!first_section) {
        settle_catalog();
        if (!restore_page_tree()) return std::unexpected(*first_error);
    }
    // Object streams may hold numbers the table did not list.
    if (const std::size_t dropped =
            std::erase_if(document.objects, [](const auto& e) { return e.first.number > MAX_OBJECT_NUMBER; });
        dropped != 0) {
        folivane_support::log::warn(TARGET, "{} numbered above {} dropped: no document can number {}",
                                    folivane_support::text::counted(dropped, "object", "objects"), MAX_OBJECT_NUMBER,
                                    dropped == 1 ? "it" : "them");
    }
    // New objects must get numbers above every object present, and none
    // below: the largest number actually loaded, not what the table claimed.
    document.max_id = document.objects.empty() ? 0 : document.objects.rbegin()->first.number;
    // The /Encrypt dictionary left the map on decryption; its number stays taken.
    if (document.encryption_state && document.encryption_state->encrypt_object_id)
        document.max_id = std::max(document.max_id, document.encryption_state->encrypt_object_id->number);
    if (const std::size_t made = document.make_page_objects_indirect(); made != 0) {
        folivane_support::log::warn(
            TARGET, "{}",
            made == 1 ? std::string("1 page, page-tree node or content stream given inside another object made an "
                                    "object of its own")
                      : fmt::format("{} pages, page-tree nodes or content streams given inside another object made "
                                    "objects of their own",
                                    made));
        structure_repaired_ = true;
    }
    // Writers that move pages between nodes without updating them leave
    // /Parent naming another node (or none); every lookup of an inherited
    // attribute climbs /Parent, and must find what the tree gives the page.
    if (const std::size_t mended = document.mend_page_parents(); mended != 0)
        folivane_support::log::warn(
            TARGET, "{} page-tree entries had a /Parent other than the node listing them; mended", mended);
    document.repaired.structure = structure_repaired_ || !first_section;
    document.repaired.streams = streams_repaired_.load(std::memory_order_relaxed);
    return std::move(document);
}

std::expected<void, Error> Reader::read_head() {
    auto sections = read_sections(false);
    if (!sections) return std::unexpected(sections.error());
    if (document.trailer.has("Encrypt"))
        return std::unexpected(error::Unimplemented{"reading an encrypted file object by object"});
    return {};
}

std::expected<RevisionHead, Error> RevisionHead::read(std::span<const std::uint8_t> bytes, LoadOptions options) {
    if (options.max_document_size && bytes.size() > *options.max_document_size)
        return std::unexpected(error::DocumentTooLarge{bytes.size(), *options.max_document_size});
    auto reader = std::make_unique<Reader>(bytes, std::move(options));
    if (auto head = reader->read_head(); !head) return std::unexpected(head.error());
    return RevisionHead(std::move(reader));
}

std::expected<Object*, Error> RevisionHead::fetch(object::ObjectId id) {
    auto& objects = reader_->document.objects;
    if (auto it = objects.find(id); it != objects.end()) return &it->second;
    parser::ResolvingIds resolving;
    auto value = reader_->get_object(id, resolving);
    if (!value) return std::unexpected(value.error());
    return &objects.emplace(id, std::move(*value)).first->second;
}

Dictionary* RevisionHead::fetch_dictionary(const Object* value) {
    if (!value) return nullptr;
    if (const auto* id = value->if_reference()) {
        auto target = fetch(*id);
        return target ? (*target)->if_dict() : nullptr;
    }
    return nullptr;
}

bool RevisionHead::leads_to_a_page() {
    Dictionary* node = fetch_dictionary(reader_->document.trailer.find("Root"));
    if (!node) return false;
    node = fetch_dictionary(node->find("Pages"));
    // Deeper trees than this are no page tree a writer made.
    for (int depth = 0; node && depth < 64; ++depth) {
        if (node->has_type("Page")) return true;
        const Object* kids = node->find("Kids");
        const auto* list = kids ? kids->if_array() : nullptr;
        if (!list || list->empty()) return false;
        node = fetch_dictionary(&list->front());
    }
    return false;
}

namespace {

bool pdf_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The "number generation" of the "number generation obj" that `bytes`
// start with after white space; none when they start with no such header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> object_header_at(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    const auto skip_space = [&] {
        const std::size_t from = at;
        while (at < bytes.size() && pdf_space(bytes[at])) ++at;
        return at > from;
    };
    const auto integer = [&](std::uint64_t& value) {
        const std::size_t from = at;
        value = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - from < 12)
            value = value * 10 + (bytes[at++] - '0');
        return at > from;
    };
    std::uint64_t n = 0;
    std::uint64_t g = 0;
    skip_space();
    if (!integer(n) || !skip_space() || !integer(g)) return std::nullopt;
    skip_space();
    constexpr std::string_view OBJ = "obj";
    if (bytes.size() - at < OBJ.size() ||
        !std::equal(OBJ.begin(), OBJ.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
        return std::nullopt;
    return std::pair{n, g};
}

}  // namespace

std::optional<object::Bytes> RevisionHead::update_tail(const std::function<bool(document::Document&)>& edit) {
    document::Document& current = reader_->document;
    document::Document before;
    before.version = current.version;
    before.trailer = current.trailer;
    before.xref_start = current.xref_start;
    before.max_id = current.max_id;
    before.reference_table = Xref(0, current.reference_table.format);

    current.objects.start_journal();
    const bool edited = edit(current);
    const auto journal = current.objects.take_journal();
    if (!edited || !journal) return std::nullopt;
    std::vector<std::pair<object::ObjectId, Object>> changed;
    std::vector<object::ObjectId> added;
    for (const auto& [id, old] : journal->before) {
        if (old) {
            changed.emplace_back(id, *old);
        } else {
            added.push_back(id);
        }
    }
    auto tail = document::Document::incremental_changes_tail(reader_->buffer, before, changed, added, current);
    if (!tail) return std::nullopt;
    return std::move(*tail);
}

bool RevisionHead::needs_no_repair(const BytesAt& read_at) {
    using xref::XrefEntry;
    const auto& table = reader_->document.reference_table;
    const auto bytes = reader_->buffer;
    // Headers are a few dozen bytes: one that does not fit the window (a
    // long run of white space) or a read that came back short before the
    // file's end is looked for in the bytes themselves.
    std::array<std::uint8_t, 64> window{};
    const auto header_at = [&](std::uint64_t offset) {
        if (read_at) {
            const std::size_t n = std::min(read_at(offset, window), window.size());
            if (object_header_at(std::span<const std::uint8_t>(window).first(n))) return true;
            if (n < window.size() && offset + n >= bytes.size()) return false;
        }
        return object_header_at(bytes.subspan(offset)).has_value();
    };
    for (const auto& [number, entry] : table.entries) {
        if (entry.kind == XrefEntry::Kind::Compressed) {
            const XrefEntry* container = table.get(entry.container());
            if (!container || container->kind != XrefEntry::Kind::InUse) return false;
            continue;
        }
        if (entry.kind != XrefEntry::Kind::InUse) continue;
        if (number == 0 || entry.offset() >= bytes.size()) return false;
        // An entry at offset 0 or on another object's header is a number the
        // writer listed without an object (a full load reads the object
        // there as itself and finds none for the number); one on no header
        // at all is a table off its objects, which the load would mend by a
        // scan.
        if (entry.offset() != 0 && !header_at(entry.offset())) return false;
    }
    return true;
}

}  // namespace folivane_objkit::reader
