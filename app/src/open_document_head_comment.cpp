// A comment on a signed file, appended from the file's newest revision: the
// trailer and the cross-reference chain, the page tree down to the page, the
// page and its /Annots array are all that is read, where opening the
// document reads every object of it for an update of three.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_lib/page_space.hpp"
#include "folivane_objkit/reader.hpp"
#include "folivane_sign/sign.hpp"
#include "pdf_annot/builder.hpp"
#include "pdf_engine/document.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::reader::RevisionHead;

namespace {

// Deeper trees than this are no page tree a writer made.
constexpr int MAX_TREE_DEPTH = 64;
// Fields looked through for a signature before the file is left to the full
// open (a form this large is read whole anyway).
constexpr std::size_t MAX_FIELDS_LOOKED_AT = 4096;

// A kid is a node when it says so, or has /Kids without saying it is a page:
// the walk a full load numbers its pages with.
bool is_tree_node(const Dictionary& dict) {
    if (dict.has_type("Pages")) return true;
    if (dict.has_type("Page")) return false;
    return dict.has("Kids");
}

std::optional<std::uint64_t> count_of(const Dictionary& node) {
    const Object* count = node.find("Count");
    const std::int64_t* value = count ? count->if_integer() : nullptr;
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// The array a value holds or refers to.
const Array* array_of(RevisionHead& head, const Object* value) {
    if (!value) return nullptr;
    if (const auto* id = value->if_reference()) {
        auto target = head.fetch(*id);
        return target ? (*target)->if_array() : nullptr;
    }
    return value->if_array();
}

Dictionary* dictionary_of(RevisionHead& head, const Object* value) {
    if (value && value->if_dict()) return const_cast<Object*>(value)->if_dict();
    return head.fetch_dictionary(value);
}

// The page of that index (from 0), reached through the counts of the nodes
// on the way: only the nodes along it and the kids before it are read (a
// flat tree's root lists every page, and reading them all decodes most of
// the object streams). None unless that part of the tree is as a full load
// takes it: every node typed /Pages with a /Count, every kid a reference read
// once (and every kid of those nodes a reference), the page's and each
// node's /Parent the node that lists it (a full load mends a wrong one into
// the page, which the update would then carry).
// Whether the counts add up is left to the caller, which compares the root's
// with the engine's count of the pages.
std::optional<ObjectId> page_by_counts(RevisionHead& head, std::uint32_t index) {
    Dictionary* catalog = head.fetch_dictionary(head.document().trailer.find("Root"));
    const Object* pages = catalog ? catalog->find("Pages") : nullptr;
    const ObjectId* root = pages ? pages->if_reference() : nullptr;
    if (!root) return std::nullopt;
    std::set<ObjectId> seen{*root};
    ObjectId node = *root;
    std::uint64_t left = index;
    for (int depth = 0; depth < MAX_TREE_DEPTH; ++depth) {
        auto fetched = head.fetch(node);
        Dictionary* dict = fetched ? (*fetched)->if_dict() : nullptr;
        if (!dict || !dict->has_type("Pages")) return std::nullopt;
        const auto count = count_of(*dict);
        const Array* kids = array_of(head, dict->find("Kids"));
        if (!count || !kids || left >= *count) return std::nullopt;
        // Copied: fetching the kids adds objects beside the array.
        const std::vector<Object> listed(kids->begin(), kids->end());
        // A page given inside /Kids is made an object of its own by a full
        // load, which then saves the file whole.
        if (!std::ranges::all_of(listed, [](const Object& kid) { return kid.is_reference(); })) return std::nullopt;
        std::uint64_t sum = 0;
        std::optional<ObjectId> next;
        bool next_is_page = false;
        for (const Object& kid : listed) {
            const ObjectId* ref = kid.if_reference();
            if (!ref || !seen.insert(*ref).second) return std::nullopt;
            Dictionary* kid_dict = head.fetch_dictionary(&kid);
            if (!kid_dict) return std::nullopt;
            std::uint64_t n = 1;
            const bool node_kid = is_tree_node(*kid_dict);
            if (node_kid) {
                const auto kid_count = count_of(*kid_dict);
                if (!kid_dict->has_type("Pages") || !kid_count) return std::nullopt;
                n = *kid_count;
            }
            if (!next && left < sum + n) {
                const Object* parent = kid_dict->find("Parent");
                if (!parent || !parent->if_reference() || *parent->if_reference() != node) return std::nullopt;
                next = *ref;
                next_is_page = !node_kid;
                left -= sum;
                break;
            }
            sum += n;
        }
        if (!next) return std::nullopt;
        if (next_is_page) return *next;
        node = *next;
    }
    return std::nullopt;
}

// Whether a form field holds a signature dictionary of its own (an
// indirect one with /ByteRange and /Contents, not the usage rights /Perms
// names): the file is then saved by an update, as the full open decides
// from its walk of every object. None found here leaves it to that walk.
bool signed_through_fields(RevisionHead& head) {
    Dictionary* catalog = head.fetch_dictionary(head.document().trailer.find("Root"));
    if (!catalog) return false;
    std::set<ObjectId> usage_rights;
    if (Dictionary* perms = dictionary_of(head, catalog->find("Perms")))
        for (std::string_view key : folivane_sign::sign::USAGE_RIGHTS_KEYS)
            if (const Object* value = perms->find(key); value && value->if_reference())
                usage_rights.insert(*value->if_reference());
    Dictionary* form = dictionary_of(head, catalog->find("AcroForm"));
    const Array* fields = form ? array_of(head, form->find("Fields")) : nullptr;
    if (!fields) return false;
    std::vector<Object> pending(fields->begin(), fields->end());
    std::set<ObjectId> seen;
    std::size_t looked_at = 0;
    while (!pending.empty() && looked_at++ < MAX_FIELDS_LOOKED_AT) {
        const Object item = std::move(pending.back());
        pending.pop_back();
        const ObjectId* ref = item.if_reference();
        if (!ref || !seen.insert(*ref).second) continue;
        Dictionary* field = head.fetch_dictionary(&item);
        if (!field) continue;
        if (const Object* value = field->find("V"); value && value->if_reference()) {
            const ObjectId sig = *value->if_reference();
            if (Dictionary* dict = head.fetch_dictionary(value);
                dict && dict->has("ByteRange") && dict->has("Contents") && !usage_rights.contains(sig))
                return true;
        }
        if (const Array* kids = array_of(head, field->find("Kids")))
            pending.insert(pending.end(), kids->begin(), kids->end());
    }
    return false;
}

// The largest number a full load holds an object under: the table's
// entries that place an object (in the file at an offset other than 0, or in
// an object stream). New objects are numbered above it, as there.
std::uint32_t largest_loaded_number(const Document& document) {
    using folivane_objkit::xref::XrefEntry;
    std::uint32_t largest = 0;
    for (const auto& [number, entry] : document.reference_table.entries) {
        const bool placed =
            entry.kind == XrefEntry::Kind::Compressed || (entry.kind == XrefEntry::Kind::InUse && entry.offset() != 0);
        if (placed) largest = std::max(largest, number);
    }
    return largest;
}

std::optional<RevisionHead> head_of(std::span<const std::uint8_t> bytes) {
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    auto head = RevisionHead::read(bytes, std::move(options));
    if (!head) return std::nullopt;
    return std::move(*head);
}

}  // namespace

std::optional<Bytes> comment_tail_from_head(std::span<const std::uint8_t> base, std::uint32_t page_index,
                                            std::string_view text, float x, float y, const FileBytesAt& read_at) {
    auto head = head_of(base);
    // A file whose load would mend its structure is saved whole instead.
    if (!head || !head->leads_to_a_page() || !head->needs_no_repair(read_at) || !signed_through_fields(*head))
        return std::nullopt;
    const auto page = page_by_counts(*head, page_index);
    if (!page) return std::nullopt;
    // The displayed page's space as the engine lays the page out: its view
    // is opened on the bytes as they are (the page list is read only as far
    // as the page), and must count the pages as the tree does.
    auto engine = pdf_engine::document::PdfDocument::open(pdf_syntax::SharedBytes({}, base));
    if (!engine || page_index >= engine->page_count()) return std::nullopt;
    Document& document = head->document();
    const Dictionary* root_pages =
        head->fetch_dictionary(head->fetch_dictionary(document.trailer.find("Root"))->find("Pages"));
    if (!root_pages || count_of(*root_pages) != engine->page_count()) return std::nullopt;
    const auto user = page_space::PageSpace::of(engine->pdf().pages()[page_index]).to_user(static_cast<double>(x), y);

    // What the comment changes, read before the record opens: a read is no
    // change.
    auto fetched_page = head->fetch(*page);
    Dictionary* page_dict = fetched_page ? (*fetched_page)->if_dict() : nullptr;
    if (!page_dict) return std::nullopt;
    (void)array_of(*head, page_dict->find("Annots"));
    return head->update_tail([&](Document& edited) {
        // Numbered above the largest number the whole open holds.
        edited.max_id = largest_loaded_number(edited);
        const auto id =
            build_comment_annotation(edited, text, static_cast<float>(user[0]), static_cast<float>(user[1]));
        return id && pdf_annot::builder::page_attach::add_annotation_to_page_object(edited, *page, *id).has_value();
    });
}

bool comment_reads_back(std::span<const std::uint8_t> updated, std::uint32_t page_index, std::string_view text) {
    // The base's offsets were checked before the update was built, and the
    // update's own are the writer's: the read goes to the page alone.
    auto head = head_of(updated);
    if (!head) return false;
    const auto page = page_by_counts(*head, page_index);
    if (!page) return false;
    auto fetched_page = head->fetch(*page);
    Dictionary* page_dict = fetched_page ? (*fetched_page)->if_dict() : nullptr;
    const Array* annots = page_dict ? array_of(*head, page_dict->find("Annots")) : nullptr;
    if (!annots || annots->empty()) return false;
    const Object last = annots->back();
    const Dictionary* comment = head->fetch_dictionary(&last);
    if (!comment || !comment->has_type("Annot")) return false;
    const Object* subtype = comment->find("Subtype");
    const Object* contents = comment->find("Contents");
    return subtype && subtype->if_name() && *subtype->if_name() == "Text" && contents &&
           *contents == pdf_text_string(text);
}

}  // namespace folivane_lib::pdf_session
