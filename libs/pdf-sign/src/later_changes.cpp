#include "folivane_sign/later_changes.hpp"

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

// A signature value, a signature field or a widget of one.
bool signature_part(const Dict& d) {
    if (d.contains_key("ByteRange")) return true;
    std::string keep;
    if (const auto type = name_of(d, "Type", keep); type && (*type == "Sig" || *type == "DocTimeStamp")) return true;
    std::optional<Dict> at = d;
    for (int step = 0; at && step < MAX_PARENT_STEPS; ++step) {
        if (const auto ft = name_of(*at, "FT", keep)) return *ft == "Sig";
        at = at->get<Dict>("Parent");
    }
    return false;
}

bool signature_part(const XRef& xref, const MaybeRef<Object>& entry) {
    std::optional<Object> value;
    if (const auto ref = entry.as_ref()) {
        value = xref.get<Object>(ref->id());
    } else if (const Object* direct = entry.as_direct()) {
        value = *direct;
    }
    const Dict* d = value ? dict_of(*value) : nullptr;
    return d && signature_part(*d);
}

// The elements of an array, resolved from a dictionary entry or given.
std::optional<object::Array> array_of(const Dict& d, std::string_view key) { return d.get<object::Array>(key); }

// `after` keeps every element of `before` and adds only signature parts.
bool grown_by_signatures(const XRef& xref, const object::Array& before, const object::Array& after) {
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
        if (!found && !signature_part(xref, *item)) return false;
    }
    for (const bool m : matched)
        if (!m) return false;
    return true;
}

// The two versions of a dictionary differ only in `listing` (an array that
// grew by signature parts, or appeared holding only them) and the keys of
// `free`.
bool differs_by_listing(const XRef& xref, const Dict& before, const Dict& after, std::string_view listing,
                        const std::set<std::string_view>& free = {}) {
    std::set<std::string_view> except = free;
    except.insert(listing);
    if (!same_dict(before, after, 0, except)) return false;
    const auto old_list = array_of(before, listing);
    const auto new_list = array_of(after, listing);
    if (!new_list) return !old_list;
    return grown_by_signatures(xref, old_list.value_or(object::Array{}), *new_list);
}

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

}  // namespace

bool only_signatures_after(const Pdf& pdf, std::uint64_t signed_end) {
    const auto file = pdf.data();
    if (signed_end >= file.size()) return true;
    if (pdf.xref_rebuilt()) return false;
    const XRef& xref = pdf.xref();
    if (!xref.inner()) return false;

    std::vector<ObjectIdentifier> later;
    {
        std::shared_lock lock(xref.inner()->map_lock);
        if (xref.inner()->map.repaired) return false;
        for (const auto& [id, entry] : xref.inner()->map.map) {
            const auto place = place_of(xref, entry);
            if (!place) return false;
            if (*place < signed_end) continue;
            if (later.size() == MAX_LATER_OBJECTS) return false;
            later.push_back(id);
        }
    }

    // An encrypted file's earlier revision is read with the file's own
    // decryptor: the same key covers every revision.
    auto earlier = pdf.is_encrypted() ? Pdf::open_with_decryptor(file.subview(0, static_cast<std::size_t>(signed_end)),
                                                                 xref.decryptor(), xref.inner()->encrypt_metadata,
                                                                 xref.inner()->limits)
                                      : Pdf::open(file.subview(0, static_cast<std::size_t>(signed_end)));
    if (!earlier || earlier->xref_rebuilt() || earlier->xref().inner()->map.repaired) return false;
    const XRef& before = earlier->xref();
    if (before.root_ref() != xref.root_ref()) return false;
    const auto root = xref.root_ref();
    const auto old_catalog = root ? before.get<Dict>(*root) : std::nullopt;
    const auto form_ref = old_catalog ? old_catalog->get_ref("AcroForm") : std::nullopt;

    for (const ObjectIdentifier& id : later) {
        const auto now = xref.get<Object>(id);
        if (!now) return false;
        const Dict* now_dict = dict_of(*now);
        std::string keep;
        if (now->as_stream()) {
            const auto type = name_of(*now_dict, "Type", keep);
            if (type && (*type == "XRef" || *type == "ObjStm")) continue;
        }
        if (!before.entry(id)) continue;  // new: it counts only through what refers to it
        const auto then = before.get<Object>(id);
        if (!then) return false;
        if (same(*then, *now, 0)) continue;
        const Dict* then_dict = dict_of(*then);
        if (now_dict && signature_part(*now_dict)) continue;
        if (root && id == *root && then_dict && now_dict) {
            // The form entry may appear or be rewritten in place (its own rules
            // then apply to the form written inside the catalog).
            if (!same_dict(*then_dict, *now_dict, 0, {"AcroForm"})) return false;
            const auto old_form = then_dict->get<Dict>("AcroForm");
            const auto new_form = now_dict->get<Dict>("AcroForm");
            if (now_dict->get_ref("AcroForm") || !new_form) continue;
            if (!differs_by_listing(xref, old_form.value_or(Dict::empty()), *new_form, "Fields",
                                    {"SigFlags", "DR", "DA", "NeedAppearances"}))
                return false;
            continue;
        }
        if (form_ref && id == form_ref->id() && then_dict && now_dict) {
            if (!differs_by_listing(xref, *then_dict, *now_dict, "Fields", {"SigFlags", "DR", "DA", "NeedAppearances"}))
                return false;
            continue;
        }
        if (then_dict && now_dict) {
            const auto type = name_of(*now_dict, "Type", keep);
            if (type && *type == "Page" && differs_by_listing(xref, *then_dict, *now_dict, "Annots")) continue;
            return false;
        }
        // An array of its own: a page's /Annots or the form's /Fields written
        // as an object.
        if (then->as_array() && now->as_array() && grown_by_signatures(xref, *then->as_array(), *now->as_array()))
            continue;
        return false;
    }
    return true;
}

}  // namespace folivane_sign::later_changes
