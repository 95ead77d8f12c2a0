#include "folivane_sign/later_changes.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/number.hpp"
#include "pdf_syntax/reader.hpp"
#include "pdf_syntax/xref.hpp"

namespace folivane_sign::later_changes {

namespace {

namespace object = pdf_syntax::object;
using object::Dict;
using object::MaybeRef;
using object::Object;
using object::ObjectIdentifier;
using object::ObjRef;
using pdf_syntax::pdf::Pdf;
using pdf_syntax::xref::EntryType;
using pdf_syntax::xref::XRef;

// Past this many later objects the comparison is not worth its cost: the
// signature is then reported as followed by changes.
constexpr std::size_t MAX_LATER_OBJECTS = 20'000;
constexpr int MAX_DEPTH = 32;
// How far up /Parent a widget's field type is looked for.
constexpr int MAX_PARENT_STEPS = 16;

// Past this many objects read for the comparisons of one file, values that
// name different objects count as different, as they did before any were
// read.
constexpr std::size_t MAX_RESOLVED = 20'000;

// Compares a value of the earlier revision with one of the file. Two
// references to one object are the same (a change of that object is counted
// on its own); references to different objects, or a reference where the
// other holds the value itself, are the same when what they hold is, each
// read in its own revision: tools that update a signed file rewrite the form
// or a page with copies of what was there.
class Same {
public:
    Same(const XRef& then, const XRef& now) : then_(then), now_(now) {}

    bool refs(const MaybeRef<Object>& a, const MaybeRef<Object>& b, int depth);
    bool objects(const Object& a, const Object& b, int depth);
    bool dicts(const Dict& a, const Dict& b, int depth, const std::set<std::string_view>& except = {});
    bool arrays(const object::Array& a, const object::Array& b, int depth);

private:
    std::optional<Object> read(const XRef& side, const MaybeRef<Object>& value) {
        if (const auto ref = value.as_ref()) {
            if (budget_ == 0) return std::nullopt;
            --budget_;
            return side.get<Object>(ref->id());
        }
        return *value.as_direct();
    }

    const XRef& then_;
    const XRef& now_;
    std::size_t budget_ = MAX_RESOLVED;
    // The pairs of objects being compared: met again inside themselves (a
    // /Parent, a /P), they are taken as the same while the outer comparison
    // decides.
    std::set<std::pair<ObjectIdentifier, ObjectIdentifier>> open_;
};

bool Same::refs(const MaybeRef<Object>& a, const MaybeRef<Object>& b, int depth) {
    const auto ra = a.as_ref();
    const auto rb = b.as_ref();
    if (ra && rb && ra->id() == rb->id()) return true;
    if (depth > MAX_DEPTH) return false;
    std::optional<std::pair<ObjectIdentifier, ObjectIdentifier>> pair;
    if (ra && rb) {
        pair.emplace(ra->id(), rb->id());
        if (open_.contains(*pair)) return true;
    }
    const auto left = read(then_, a);
    const auto right = read(now_, b);
    if (!left || !right) return false;
    if (pair) open_.insert(*pair);
    const bool equal = objects(*left, *right, depth + 1);
    if (pair) open_.erase(*pair);
    return equal;
}

bool Same::dicts(const Dict& a, const Dict& b, int depth, const std::set<std::string_view>& except) {
    std::vector<std::pair<std::string, MaybeRef<Object>>> left;
    auto entries = a.entries();
    while (auto e = entries.next()) {
        if (except.contains(e->first.view())) continue;
        left.emplace_back(std::string(e->first.view()), std::move(e->second));
    }
    std::size_t right_count = 0;
    auto others = b.entries();
    while (auto e = others.next()) {
        if (except.contains(e->first.view())) continue;
        ++right_count;
    }
    if (left.size() != right_count) return false;
    for (const auto& [key, value] : left) {
        const auto theirs = b.get_raw<Object>(key);
        if (!theirs || !refs(value, *theirs, depth + 1)) return false;
    }
    return true;
}

bool Same::arrays(const object::Array& a, const object::Array& b, int depth) {
    auto left = a.raw_iter();
    auto right = b.raw_iter();
    for (;;) {
        auto x = left.next();
        auto y = right.next();
        if (!x || !y) return !x && !y;
        if (!refs(*x, *y, depth + 1)) return false;
    }
}

bool Same::objects(const Object& a, const Object& b, int depth) {
    if (depth > MAX_DEPTH || a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Object::Kind::Null:
            return true;
        case Object::Kind::Boolean:
            return a.as_bool() == b.as_bool();
        case Object::Kind::Number:
            return a.as_number()->as_f64() == b.as_number()->as_f64();
        case Object::Kind::String:
            return a.as_string()->view() == b.as_string()->view();
        case Object::Kind::Name:
            return a.as_name()->view() == b.as_name()->view();
        case Object::Kind::Dict:
            return dicts(*a.as_dict(), *b.as_dict(), depth);
        case Object::Kind::Array:
            return arrays(*a.as_array(), *b.as_array(), depth);
        case Object::Kind::Stream: {
            const auto& sa = *a.as_stream();
            const auto& sb = *b.as_stream();
            const auto da = sa.data().bytes();
            const auto db = sb.data().bytes();
            return dicts(sa.dict(), sb.dict(), depth, {"Length"}) &&
                   std::string_view(reinterpret_cast<const char*>(da.data()), da.size()) ==
                       std::string_view(reinterpret_cast<const char*>(db.data()), db.size());
        }
    }
    return false;
}

const Dict* dict_of(const Object& o) {
    if (const Dict* d = o.as_dict()) return d;
    if (const auto* s = o.as_stream()) return &s->dict();
    return nullptr;
}

std::optional<std::string_view> name_of(const Dict& d, std::string_view key, std::string& keep) {
    const auto n = d.get<object::Name>(key);
    if (!n) return std::nullopt;
    keep = std::string(n->view());
    return keep;
}

// What an object is to the comparison.
enum class Part : std::uint8_t {
    None,        // nothing this knows: a change of it is some other change
    Signature,   // a signature value, a signature field or its widget
    TimeStamp,   // the same for a document time stamp
    Field,       // a field other than a signature field, or its widget
    Annotation,  // an annotation other than a widget
};

bool time_stamp_value(const Dict& value) {
    std::string keep;
    const auto type = name_of(value, "Type", keep);
    if (type && *type == "DocTimeStamp") return true;
    const auto sub_filter = name_of(value, "SubFilter", keep);
    return sub_filter && *sub_filter == "ETSI.RFC3161";
}

Part part_of(const Dict& d) {
    std::string keep;
    if (d.contains_key("ByteRange")) return time_stamp_value(d) ? Part::TimeStamp : Part::Signature;
    if (const auto type = name_of(d, "Type", keep); type && (*type == "Sig" || *type == "DocTimeStamp"))
        return time_stamp_value(d) ? Part::TimeStamp : Part::Signature;
    // A widget's field type may be inherited from its field; the signature
    // value sits on the field that holds /V.
    std::optional<Dict> value;
    std::optional<Dict> at = d;
    for (int step = 0; at && step < MAX_PARENT_STEPS; ++step) {
        if (!value) value = at->get<Dict>("V");
        if (const auto ft = name_of(*at, "FT", keep)) {
            if (*ft != "Sig") return Part::Field;
            return value && time_stamp_value(*value) ? Part::TimeStamp : Part::Signature;
        }
        at = at->get<Dict>("Parent");
    }
    const auto subtype = name_of(d, "Subtype", keep);
    if (subtype && *subtype == "Widget") return Part::Field;
    if (subtype && (d.contains_key("Rect") || name_of(d, "Type", keep) == "Annot")) return Part::Annotation;
    return Part::None;
}

Part part_of(const XRef& xref, const MaybeRef<Object>& entry) {
    std::optional<Object> value;
    if (const auto ref = entry.as_ref()) {
        value = xref.get<Object>(ref->id());
    } else if (const Object* direct = entry.as_direct()) {
        value = *direct;
    }
    const Dict* d = value && value->as_dict() ? value->as_dict() : nullptr;
    return d ? part_of(*d) : Part::None;
}

// Records what a signature part, added or changed, stands for.
void count_signature(Part part, LaterChanges& changes) {
    if (part == Part::TimeStamp) {
        changes.validation = true;
    } else {
        changes.signing = true;
    }
}

bool is_signature(Part part) { return part == Part::Signature || part == Part::TimeStamp; }

std::optional<object::Array> array_of(const Dict& d, std::string_view key) { return d.get<object::Array>(key); }

// A listing (a page's /Annots, the form's /Fields) from `before` to
// `after`: kept elements count for nothing; an added or dropped one by what
// it is. Elements only `annotations_may_come_and_go` lets annotations be
// added or dropped; signatures may only be added. An element listed once
// more, or once less, where it stays listed, adds or drops nothing: tools
// that rewrite the listing list a widget again.
void compare_listing(Same& same, const XRef& now, const XRef& then, const object::Array& before,
                     const object::Array& after, bool annotations_may_come_and_go, LaterChanges& changes) {
    std::vector<MaybeRef<Object>> kept;
    auto old_items = before.raw_iter();
    while (auto item = old_items.next()) kept.push_back(std::move(*item));
    std::vector<bool> matched(kept.size(), false);
    std::vector<MaybeRef<Object>> listed;
    auto new_items = after.raw_iter();
    while (auto item = new_items.next()) listed.push_back(std::move(*item));
    std::vector<bool> unmatched;
    for (const auto& item : listed) {
        bool found = false;
        for (std::size_t i = 0; i < kept.size() && !found; ++i) {
            if (!matched[i] && same.refs(kept[i], item, 0)) matched[i] = found = true;
        }
        unmatched.push_back(!found);
    }
    const auto in_both = [&](const MaybeRef<Object>& old_item, const MaybeRef<Object>& new_item) {
        const auto a = old_item.as_ref();
        const auto b = new_item.as_ref();
        return a && b && a->id() == b->id();
    };
    for (std::size_t n = 0; n < listed.size(); ++n) {
        if (!unmatched[n]) continue;
        const auto& item = listed[n];
        bool again = false;
        for (std::size_t i = 0; i < kept.size() && !again; ++i) again = matched[i] && in_both(kept[i], item);
        if (again) continue;
        const Part part = part_of(now, item);
        if (is_signature(part)) {
            count_signature(part, changes);
        } else if (part == Part::Annotation && annotations_may_come_and_go) {
            changes.annotating = true;
        } else {
            changes.other = true;
        }
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (matched[i]) continue;
        bool still = false;
        for (std::size_t n = 0; n < listed.size() && !still; ++n) still = !unmatched[n] && in_both(kept[i], listed[n]);
        if (still) continue;
        if (annotations_may_come_and_go && part_of(then, kept[i]) == Part::Annotation) {
            changes.annotating = true;
        } else {
            changes.other = true;
        }
    }
}

// The two versions of a dictionary differ only in `listing` and the keys of
// `free`; the listing's changes are counted.
bool differs_by_listing(Same& same, const XRef& now, const XRef& then, const Dict& before, const Dict& after,
                        std::string_view listing, bool annotations_may_come_and_go, LaterChanges& changes,
                        const std::set<std::string_view>& free = {}) {
    std::set<std::string_view> except = free;
    except.insert(listing);
    if (!same.dicts(before, after, 0, except)) return false;
    const auto old_list = array_of(before, listing);
    const auto new_list = array_of(after, listing);
    if (!old_list && !new_list) return true;
    compare_listing(same, now, then, old_list.value_or(object::Array{}), new_list.value_or(object::Array{}),
                    annotations_may_come_and_go, changes);
    return true;
}

// The entries filling in a field changes: its value, a widget's state and
// appearance (and the selected items of a list, the widget's modification
// date).
const std::set<std::string_view> FILL_KEYS = {"V", "AS", "AP", "I", "M"};

// Where the object's current definition starts in the file; none for one the
// table does not place.
std::optional<std::uint64_t> place_of(const XRef& xref, const EntryType& entry) {
    if (const auto* normal = std::get_if<EntryType::Normal>(&entry.value)) return normal->offset;
    const auto& in_stream = std::get<EntryType::ObjStream>(entry.value);
    const auto container = xref.entry(ObjectIdentifier{static_cast<std::int32_t>(in_stream.obj_stream), 0});
    if (!container) return std::nullopt;
    if (const auto* normal = std::get_if<EntryType::Normal>(&container->value)) return normal->offset;
    return std::nullopt;
}

// The appearance streams (and appearance dictionaries written as objects) of
// the earlier revision's annotations, each with what its annotation is: an
// appearance rewritten in place counts as a change of its annotation.
class AppearanceOwners {
public:
    explicit AppearanceOwners(const XRef& then) : then_(then) {}

    Part owner(ObjectIdentifier id) {
        if (!built_) build();
        const auto it = owners_.find(id);
        return it == owners_.end() ? Part::None : it->second;
    }

    // Whether the earlier revision draws the stream: an appearance or a
    // page's content.
    bool drawn(ObjectIdentifier id) {
        if (!built_) build();
        return owners_.contains(id) || contents_.contains(id);
    }

private:
    static constexpr std::size_t MAX_PAGES = 100'000;
    static constexpr int MAX_TREE_DEPTH = 64;

    void note(const MaybeRef<Object>& entry, Part part) {
        if (const auto ref = entry.as_ref()) owners_.emplace(ref->id(), part);
    }

    void add_annotation(const MaybeRef<Object>& entry) {
        const Part part = part_of(then_, entry);
        if (part == Part::None) return;
        std::optional<Dict> annot;
        if (const auto ref = entry.as_ref()) {
            annot = then_.get<Dict>(ref->id());
        } else if (const Object* direct = entry.as_direct(); direct && direct->as_dict()) {
            annot = *direct->as_dict();
        }
        const auto ap = annot ? annot->get_raw<Object>("AP") : std::nullopt;
        if (!ap) return;
        note(*ap, part);
        const auto ap_dict = annot->get<Dict>("AP");
        if (!ap_dict) return;
        for (const char* key : {"N", "R", "D"}) {
            const auto face = ap_dict->get_raw<Object>(key);
            if (!face) continue;
            note(*face, part);
            // A face by state: a dictionary of streams.
            if (const auto states = ap_dict->get<Dict>(key)) {
                auto entries = states->entries();
                while (auto e = entries.next()) note(e->second, part);
            }
        }
    }

    void walk(const Dict& node, int depth, std::set<ObjectIdentifier>& seen, std::size_t& pages) {
        if (depth > MAX_TREE_DEPTH || pages > MAX_PAGES) return;
        if (const auto kids = node.get<object::Array>("Kids")) {
            auto items = kids->raw_iter();
            while (auto item = items.next()) {
                const auto ref = item->as_ref();
                if (!ref || !seen.insert(ref->id()).second) continue;
                if (const auto kid = then_.get<Dict>(ref->id())) walk(*kid, depth + 1, seen, pages);
            }
            return;
        }
        ++pages;
        if (const auto contents = node.get_raw<Object>("Contents")) {
            if (const auto ref = contents->as_ref()) contents_.insert(ref->id());
        }
        if (const auto contents = node.get<object::Array>("Contents")) {
            auto parts = contents->raw_iter();
            while (auto part = parts.next()) {
                if (const auto ref = part->as_ref()) contents_.insert(ref->id());
            }
        }
        const auto annots = node.get<object::Array>("Annots");
        if (!annots) return;
        auto items = annots->raw_iter();
        while (auto item = items.next()) add_annotation(*item);
    }

    void build() {
        built_ = true;
        const auto root = then_.root_ref();
        const auto catalog = root ? then_.get<Dict>(*root) : std::nullopt;
        const auto tree = catalog ? catalog->get<Dict>("Pages") : std::nullopt;
        std::set<ObjectIdentifier> seen;
        std::size_t pages = 0;
        if (tree) walk(*tree, 0, seen, pages);
    }

    const XRef& then_;
    bool built_ = false;
    std::map<ObjectIdentifier, Part> owners_;
    std::set<ObjectIdentifier> contents_;
};

// What some objects are to the document: its catalog, the form and the
// validation data that catalog names, its XMP metadata stream, and the
// information dictionaries the trailers after the signature name.
struct Roles {
    std::optional<ObjectIdentifier> root;
    std::optional<ObjRef> form_ref;
    std::optional<ObjRef> dss_ref;
    std::optional<ObjRef> xmp_ref;
    std::set<ObjectIdentifier> info;
};

// An information dictionary holds text, dates and names. A dictionary that
// holds more (a page, a field, an annotation) is not taken for one, whatever
// a trailer names.
bool info_like(const Object& o) {
    const Dict* d = o.as_dict();
    if (!d) return false;
    auto entries = d->entries();
    while (auto e = entries.next()) {
        const auto key = e->first.view();
        if (key == "Type" || key == "Subtype" || key == "FT" || key == "Parent" || key == "Kids") return false;
        const Object* value = e->second.as_direct();
        if (!value) return false;
        switch (value->kind()) {
            case Object::Kind::String:
            case Object::Kind::Name:
            case Object::Kind::Number:
            case Object::Kind::Boolean:
            case Object::Kind::Null:
                break;
            default:
                return false;
        }
    }
    return true;
}

// An XMP metadata stream, which nothing draws.
bool xmp_stream(const Object& o) {
    const auto* stream = o.as_stream();
    if (!stream) return false;
    std::string keep;
    const auto type = name_of(stream->dict(), "Type", keep);
    if (!type || *type != "Metadata") return false;
    const auto subtype = name_of(stream->dict(), "Subtype", keep);
    return subtype && *subtype == "XML";
}

// Counts a change of the earlier `then` into `now` (both of object `id`);
// false when it is none of the kinds a certification can permit.
bool count_change(Same& same, const XRef& xref, const XRef& before, ObjectIdentifier id, const Object& then,
                  const Object& now, const Roles& roles, AppearanceOwners& appearances, LaterChanges& changes) {
    const auto& root = roles.root;
    const auto& form_ref = roles.form_ref;
    const auto& dss_ref = roles.dss_ref;
    const Dict* then_dict = dict_of(then);
    const Dict* now_dict = dict_of(now);
    std::string keep;
    if (now_dict && !now.as_stream()) {
        const Part part = part_of(*now_dict);
        if (is_signature(part)) {
            count_signature(part, changes);
            return true;
        }
    }
    // Every save by a filling tool rewrites ModDate and Producer.
    if (roles.info.contains(id) && info_like(then) && info_like(now)) {
        changes.metadata = true;
        return true;
    }
    if (roles.xmp_ref && id == roles.xmp_ref->id() && xmp_stream(then) && xmp_stream(now) && !appearances.drawn(id)) {
        changes.metadata = true;
        return true;
    }
    const std::set<std::string_view> form_free = {"SigFlags", "DR", "DA", "NeedAppearances"};
    if (root && id == *root && then_dict && now_dict) {
        // The form entry may appear or be rewritten in place (its own rules
        // then apply to the form written inside the catalog); validation data
        // may be added or replaced, the XMP metadata rewritten.
        if (!same.dicts(*then_dict, *now_dict, 0, {"AcroForm", "DSS", "Metadata"})) return false;
        const auto old_dss = then_dict->get_raw<Object>("DSS");
        const auto new_dss = now_dict->get_raw<Object>("DSS");
        if (old_dss.has_value() != new_dss.has_value() || (old_dss && !same.refs(*old_dss, *new_dss, 0)))
            changes.validation = true;
        const auto old_xmp = then_dict->get_raw<Object>("Metadata");
        const auto new_xmp = now_dict->get_raw<Object>("Metadata");
        if (old_xmp.has_value() != new_xmp.has_value() || (old_xmp && !same.refs(*old_xmp, *new_xmp, 0))) {
            // A stream the earlier revision draws is no metadata, whatever
            // the catalog now calls it.
            if (new_xmp) {
                const auto ref = new_xmp->as_ref();
                const auto value = ref ? xref.get<Object>(ref->id()) : std::optional<Object>(*new_xmp->as_direct());
                if (!value || !xmp_stream(*value) || (ref && appearances.drawn(ref->id()))) return false;
            }
            changes.metadata = true;
        }
        const auto old_form_entry = then_dict->get_raw<Object>("AcroForm");
        const auto new_form_entry = now_dict->get_raw<Object>("AcroForm");
        if (!old_form_entry && !new_form_entry) return true;
        const auto old_ref = old_form_entry ? old_form_entry->as_ref() : std::nullopt;
        const auto new_ref = new_form_entry ? new_form_entry->as_ref() : std::nullopt;
        // The same form object: its changes are counted on their own.
        if (old_ref && new_ref && old_ref->id() == new_ref->id()) return true;
        // Without a form no signature is listed: nothing is judged.
        const auto new_form = now_dict->get<Dict>("AcroForm");
        if (!new_form) return true;
        // Written anew, in the catalog or as another object: compared with
        // what was there by what it holds.
        const auto old_form = then_dict->get<Dict>("AcroForm");
        return differs_by_listing(same, xref, before, old_form.value_or(Dict::empty()), *new_form, "Fields", false,
                                  changes, form_free);
    }
    if (form_ref && id == form_ref->id() && then_dict && now_dict)
        return differs_by_listing(same, xref, before, *then_dict, *now_dict, "Fields", false, changes, form_free);
    if (dss_ref && id == dss_ref->id()) {
        changes.validation = true;
        return true;
    }
    if (then_dict && now_dict && !now.as_stream() && !then.as_stream()) {
        const auto type = name_of(*now_dict, "Type", keep);
        if (type && *type == "Page")
            return differs_by_listing(same, xref, before, *then_dict, *now_dict, "Annots", true, changes);
        const Part was = part_of(*then_dict);
        if (was == Part::Annotation && part_of(*now_dict) == Part::Annotation) {
            changes.annotating = true;
            return true;
        }
        if (was == Part::Field && part_of(*now_dict) == Part::Field &&
            same.dicts(*then_dict, *now_dict, 0, FILL_KEYS)) {
            changes.form_fill = true;
            return true;
        }
    }
    // An array of its own: a page's /Annots or the form's /Fields written as
    // an object. Which it is shows in what it lists.
    if (then.as_array() && now.as_array()) {
        LaterChanges listed;
        compare_listing(same, xref, before, *then.as_array(), *now.as_array(), true, listed);
        if (listed.other) return false;
        changes.signing |= listed.signing;
        changes.validation |= listed.validation;
        changes.annotating |= listed.annotating;
        return true;
    }
    // An appearance rewritten in place.
    switch (appearances.owner(id)) {
        case Part::Field:
            changes.form_fill = true;
            return true;
        case Part::Annotation:
            changes.annotating = true;
            return true;
        case Part::Signature:
        case Part::TimeStamp:
            count_signature(appearances.owner(id), changes);
            return true;
        case Part::None:
            break;
    }
    return false;
}

// The information dictionaries named by the trailers written at or after
// `signed_end`: those of the cross-reference streams among `later`, and
// those after each "trailer" keyword there.
std::set<ObjectIdentifier> info_after(const Pdf& pdf, const XRef& xref, std::uint64_t signed_end,
                                      const std::vector<ObjectIdentifier>& later) {
    std::set<ObjectIdentifier> out;
    std::string keep;
    for (const ObjectIdentifier& id : later) {
        const auto value = xref.get<Object>(id);
        const auto* stream = value ? value->as_stream() : nullptr;
        if (!stream) continue;
        const auto type = name_of(stream->dict(), "Type", keep);
        if (!type || *type != "XRef") continue;
        if (const auto info = stream->dict().get_ref("Info")) out.insert(info->id());
    }
    const auto file = pdf.data();
    const auto bytes = file.bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const pdf_syntax::reader::ReaderContext ctx(xref);
    constexpr std::string_view KEYWORD = "trailer";
    for (std::size_t at = text.find(KEYWORD, static_cast<std::size_t>(signed_end)); at != std::string_view::npos;
         at = text.find(KEYWORD, at + KEYWORD.size())) {
        pdf_syntax::byte_reader::Reader reader(file);
        reader.jump(at + KEYWORD.size());
        reader.skip_white_spaces_and_comments();
        const auto trailer = Dict::read(reader, ctx);
        if (!trailer) continue;
        if (const auto info = trailer->get_ref("Info")) out.insert(info->id());
    }
    return out;
}

// The /Info entry of a file's newest trailer: the dictionary after the
// "trailer" keyword of a table, or a cross-reference stream's own. `read`
// is false when the newest section cannot be found or read.
struct TrailerInfo {
    bool read = false;
    std::optional<MaybeRef<Object>> info;
};

TrailerInfo trailer_info(const Pdf& pdf) {
    const XRef& xref = pdf.xref();
    if (!xref.inner() || !xref.inner()->chain) return {};
    const auto file = pdf.data();
    const std::uint64_t start = xref.inner()->chain->start;
    if (start >= file.size()) return {};
    const pdf_syntax::reader::ReaderContext ctx(xref);
    pdf_syntax::byte_reader::Reader reader(file);
    reader.jump(static_cast<std::size_t>(start));
    if (reader.forward_tag("xref")) {
        // Table entries are digits and the letters f and n: the first
        // keyword after them is this section's own.
        const auto bytes = file.bytes();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        constexpr std::string_view KEYWORD = "trailer";
        const std::size_t at = text.find(KEYWORD, static_cast<std::size_t>(start));
        if (at == std::string_view::npos) return {};
        reader.jump(at + KEYWORD.size());
    } else {
        // "N G obj" and the stream's dictionary.
        if (!pdf_syntax::object::number::read_u32(reader)) return {};
        reader.skip_white_spaces_and_comments();
        if (!pdf_syntax::object::number::read_u32(reader)) return {};
        reader.skip_white_spaces_and_comments();
        if (!reader.forward_tag("obj")) return {};
    }
    reader.skip_white_spaces_and_comments();
    const auto trailer = Dict::read(reader, ctx);
    if (!trailer) return {};
    return {true, trailer->get_raw<Object>("Info")};
}

// The trailer's /Info named anew: a save that writes the document
// information as a new object (or drops it) leaves the old one as it was,
// so only the trailers tell. An information dictionary is metadata; what is
// no such dictionary is some other change. False for that other change.
bool count_info_swap(Same& same, const XRef& now, const TrailerInfo& then_trailer, const TrailerInfo& now_trailer,
                     LaterChanges& changes) {
    if (!then_trailer.read || !now_trailer.read) return true;
    const auto& old_info = then_trailer.info;
    const auto& new_info = now_trailer.info;
    if (!old_info && !new_info) return true;
    if (old_info && new_info) {
        const auto a = old_info->as_ref();
        const auto b = new_info->as_ref();
        // The same object: its own changes are counted with the others.
        if (a && b && a->id() == b->id()) return true;
        if (same.refs(*old_info, *new_info, 0)) return true;
    }
    if (new_info) {
        std::optional<Object> value;
        if (const auto ref = new_info->as_ref()) {
            value = now.get<Object>(ref->id());
        } else if (const Object* direct = new_info->as_direct()) {
            value = *direct;
        }
        if (!value || !info_like(*value)) return false;
    }
    changes.metadata = true;
    return true;
}

}  // namespace

std::vector<std::string> LaterChanges::kinds() const {
    std::vector<std::string> out;
    if (signing) out.emplace_back("signing");
    if (validation) out.emplace_back("validation");
    if (form_fill) out.emplace_back("form_fill");
    if (annotating) out.emplace_back("annotating");
    if (metadata) out.emplace_back("metadata");
    if (other) out.emplace_back("other");
    if (untold) out.emplace_back("untold");
    return out;
}

LaterChanges changes_after(const Pdf& pdf, std::uint64_t signed_end) {
    LaterChanges changes;
    LaterChanges unknown;
    unknown.untold = true;
    const auto file = pdf.data();
    if (signed_end >= file.size()) return changes;
    if (pdf.xref_rebuilt()) return unknown;
    const XRef& xref = pdf.xref();
    if (!xref.inner()) return unknown;

    std::vector<ObjectIdentifier> later;
    {
        std::shared_lock lock(xref.inner()->map_lock);
        if (xref.inner()->map.repaired) return unknown;
        for (const auto& [id, entry] : xref.inner()->map.map) {
            const auto place = place_of(xref, entry);
            if (!place) return unknown;
            if (*place < signed_end) continue;
            if (later.size() == MAX_LATER_OBJECTS) return unknown;
            later.push_back(id);
        }
    }

    // An encrypted file's earlier revision is read with the file's own
    // decryptor: the same key covers every revision.
    auto earlier = pdf.is_encrypted() ? Pdf::open_with_decryptor(file.subview(0, static_cast<std::size_t>(signed_end)),
                                                                 xref.decryptor(), xref.inner()->encrypt_metadata,
                                                                 xref.inner()->limits)
                                      : Pdf::open(file.subview(0, static_cast<std::size_t>(signed_end)));
    if (!earlier || earlier->xref_rebuilt() || earlier->xref().inner()->map.repaired) return unknown;
    const XRef& before = earlier->xref();
    if (before.root_ref() != xref.root_ref()) return unknown;
    const auto root = xref.root_ref();
    const auto old_catalog = root ? before.get<Dict>(*root) : std::nullopt;
    Roles roles;
    roles.root = root;
    roles.form_ref = old_catalog ? old_catalog->get_ref("AcroForm") : std::nullopt;
    roles.dss_ref = old_catalog ? old_catalog->get_ref("DSS") : std::nullopt;
    roles.xmp_ref = old_catalog ? old_catalog->get_ref("Metadata") : std::nullopt;
    roles.info = info_after(pdf, xref, signed_end, later);
    AppearanceOwners appearances(before);
    Same same(before, xref);
    if (!count_info_swap(same, xref, trailer_info(*earlier), trailer_info(pdf), changes)) {
        changes.other = true;
        return changes;
    }

    for (const ObjectIdentifier& id : later) {
        const auto now = xref.get<Object>(id);
        if (!now) return unknown;
        std::string keep;
        if (now->as_stream()) {
            const auto type = name_of(*dict_of(*now), "Type", keep);
            if (type && (*type == "XRef" || *type == "ObjStm")) continue;
        }
        if (!before.entry(id)) continue;  // new: it counts only through what refers to it
        const auto then = before.get<Object>(id);
        if (!then) return unknown;
        if (same.objects(*then, *now, 0)) continue;
        if (!count_change(same, xref, before, id, *then, *now, roles, appearances, changes)) {
            changes.other = true;
            return changes;
        }
    }
    return changes;
}

}  // namespace folivane_sign::later_changes
