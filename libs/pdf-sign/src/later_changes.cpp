#include "folivane_sign/later_changes.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/object.hpp"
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

bool same(const Object& a, const Object& b, int depth);

bool same_ref(const MaybeRef<Object>& a, const MaybeRef<Object>& b, int depth) {
    const auto ra = a.as_ref();
    const auto rb = b.as_ref();
    if (ra || rb) return ra && rb && ra->id() == rb->id();
    return same(*a.as_direct(), *b.as_direct(), depth);
}

bool same_dict(const Dict& a, const Dict& b, int depth, const std::set<std::string_view>& except = {}) {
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
        if (!theirs || !same_ref(value, *theirs, depth + 1)) return false;
    }
    return true;
}

bool same_array(const object::Array& a, const object::Array& b, int depth) {
    auto left = a.raw_iter();
    auto right = b.raw_iter();
    for (;;) {
        auto x = left.next();
        auto y = right.next();
        if (!x || !y) return !x && !y;
        if (!same_ref(*x, *y, depth + 1)) return false;
    }
}

bool same(const Object& a, const Object& b, int depth) {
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
            return same_dict(*a.as_dict(), *b.as_dict(), depth);
        case Object::Kind::Array:
            return same_array(*a.as_array(), *b.as_array(), depth);
        case Object::Kind::Stream: {
            const auto& sa = *a.as_stream();
            const auto& sb = *b.as_stream();
            const auto da = sa.data().bytes();
            const auto db = sb.data().bytes();
            return same_dict(sa.dict(), sb.dict(), depth, {"Length"}) &&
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
// added or dropped; signatures may only be added.
void compare_listing(const XRef& now, const XRef& then, const object::Array& before, const object::Array& after,
                     bool annotations_may_come_and_go, LaterChanges& changes) {
    std::vector<MaybeRef<Object>> kept;
    auto old_items = before.raw_iter();
    while (auto item = old_items.next()) kept.push_back(std::move(*item));
    std::vector<bool> matched(kept.size(), false);
    auto new_items = after.raw_iter();
    while (auto item = new_items.next()) {
        bool found = false;
        for (std::size_t i = 0; i < kept.size() && !found; ++i) {
            if (!matched[i] && same_ref(kept[i], *item, 0)) matched[i] = found = true;
        }
        if (found) continue;
        const Part part = part_of(now, *item);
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
        if (annotations_may_come_and_go && part_of(then, kept[i]) == Part::Annotation) {
            changes.annotating = true;
        } else {
            changes.other = true;
        }
    }
}

// The two versions of a dictionary differ only in `listing` and the keys of
// `free`; the listing's changes are counted.
bool differs_by_listing(const XRef& now, const XRef& then, const Dict& before, const Dict& after,
                        std::string_view listing, bool annotations_may_come_and_go, LaterChanges& changes,
                        const std::set<std::string_view>& free = {}) {
    std::set<std::string_view> except = free;
    except.insert(listing);
    if (!same_dict(before, after, 0, except)) return false;
    const auto old_list = array_of(before, listing);
    const auto new_list = array_of(after, listing);
    if (!old_list && !new_list) return true;
    compare_listing(now, then, old_list.value_or(object::Array{}), new_list.value_or(object::Array{}),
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
};

// Counts a change of the earlier `then` into `now` (both of object `id`);
// false when it is none of the kinds a certification can permit.
bool count_change(const XRef& xref, const XRef& before, ObjectIdentifier id, const Object& then, const Object& now,
                  const std::optional<ObjectIdentifier>& root, const std::optional<ObjRef>& form_ref,
                  const std::optional<ObjRef>& dss_ref, AppearanceOwners& appearances, LaterChanges& changes) {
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
    const std::set<std::string_view> form_free = {"SigFlags", "DR", "DA", "NeedAppearances"};
    if (root && id == *root && then_dict && now_dict) {
        // The form entry may appear or be rewritten in place (its own rules
        // then apply to the form written inside the catalog); validation data
        // may be added or replaced.
        if (!same_dict(*then_dict, *now_dict, 0, {"AcroForm", "DSS"})) return false;
        const auto old_dss = then_dict->get_raw<Object>("DSS");
        const auto new_dss = now_dict->get_raw<Object>("DSS");
        if (old_dss.has_value() != new_dss.has_value() || (old_dss && !same_ref(*old_dss, *new_dss, 0)))
            changes.validation = true;
        const auto old_form_entry = then_dict->get_raw<Object>("AcroForm");
        const auto new_form_entry = now_dict->get_raw<Object>("AcroForm");
        if (old_form_entry && new_form_entry && same_ref(*old_form_entry, *new_form_entry, 0)) return true;
        const auto old_form = then_dict->get<Dict>("AcroForm");
        const auto new_form = now_dict->get<Dict>("AcroForm");
        if (now_dict->get_ref("AcroForm") || !new_form) return true;
        return differs_by_listing(xref, before, old_form.value_or(Dict::empty()), *new_form, "Fields", false, changes,
                                  form_free);
    }
    if (form_ref && id == form_ref->id() && then_dict && now_dict)
        return differs_by_listing(xref, before, *then_dict, *now_dict, "Fields", false, changes, form_free);
    if (dss_ref && id == dss_ref->id()) {
        changes.validation = true;
        return true;
    }
    if (then_dict && now_dict && !now.as_stream() && !then.as_stream()) {
        const auto type = name_of(*now_dict, "Type", keep);
        if (type && *type == "Page")
            return differs_by_listing(xref, before, *then_dict, *now_dict, "Annots", true, changes);
        const Part was = part_of(*then_dict);
        if (was == Part::Annotation && part_of(*now_dict) == Part::Annotation) {
            changes.annotating = true;
            return true;
        }
        if (was == Part::Field && part_of(*now_dict) == Part::Field && same_dict(*then_dict, *now_dict, 0, FILL_KEYS)) {
            changes.form_fill = true;
            return true;
        }
    }
    // An array of its own: a page's /Annots or the form's /Fields written as
    // an object. Which it is shows in what it lists.
    if (then.as_array() && now.as_array()) {
        LaterChanges listed;
        compare_listing(xref, before, *then.as_array(), *now.as_array(), true, listed);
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

}  // namespace

std::vector<std::string> LaterChanges::kinds() const {
    std::vector<std::string> out;
    if (signing) out.emplace_back("signing");
    if (validation) out.emplace_back("validation");
    if (form_fill) out.emplace_back("form_fill");
    if (annotating) out.emplace_back("annotating");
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
    const auto form_ref = old_catalog ? old_catalog->get_ref("AcroForm") : std::nullopt;
    const auto dss_ref = old_catalog ? old_catalog->get_ref("DSS") : std::nullopt;
    AppearanceOwners appearances(before);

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
        if (same(*then, *now, 0)) continue;
        if (!count_change(xref, before, id, *then, *now, root, form_ref, dss_ref, appearances, changes)) {
            changes.other = true;
            return changes;
        }
    }
    return changes;
}

}  // namespace folivane_sign::later_changes
