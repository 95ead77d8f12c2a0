// Transparency groups, blending in the output intent's colour space. A
// group is written only where PDF/A asks for one: on a page that paints
// with transparency in a document without a PDF/A output intent (the
// page's group then names the blending space). A form never gets a new
// one: a group changes how a form composites (readers draw it in a buffer
// of its own), and no part of PDF/A asks for it. Existing groups are given
// a sound blending space. PDF/A-1 allows no transparency at all: a group
// written there would only add a second finding to the first, so at that
// level the step says what uses it, and takes away only the page groups
// that have nothing transparent to group.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "folivane_support/coded_text.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/resources.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "stored.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

using stored::dict_or_ref;
using stored::lookup;
using stored::name_is;
using stored::stream_ref;

// What a chain of references ends at (null when it ends nowhere).
const Object* resolved(const Document& document, const Object& value) {
    auto found = document.dereference(value);
    return found ? found->second : nullptr;
}

// /CA or /ca below 1: a real under 1.0, or an integer of 0 or less.
bool alpha_below_one(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value == nullptr) return false;
    if (const double* real = value->if_real()) return *real < 1.0;
    if (const std::int64_t* integer = value->if_integer()) return *integer <= 0;
    return false;
}

bool blends(const Dictionary& dict) {
    const std::string* bm = dict.find("BM") ? dict.find("BM")->if_name() : nullptr;
    return bm != nullptr && *bm != "Normal" && *bm != "Compatible";
}

bool has_soft_mask(const Dictionary& dict) {
    const Object* mask = dict.find("SMask");
    return mask != nullptr && !name_is(mask, "None");
}

bool direct_transparency_group(const Dictionary& dict) {
    const Object* group = dict.find("Group");
    const Dictionary* g = group ? group->if_dict() : nullptr;
    return g != nullptr && name_is(g->find("S"), "Transparency");
}

// The stream test of the page check: a stream that masks, is a group, or
// sets transparent graphics states.
bool stream_uses_transparency(const Document& document, const Dictionary& dict) {
    if (has_soft_mask(dict) || direct_transparency_group(dict)) return true;
    const Dictionary* states = get_named_resource_dict_from_stream_resources(dict, document, "ExtGState");
    return states != nullptr && extgstate_dict_has_transparency(*states, document);
}

bool page_uses_transparency(const Document& document, const Dictionary& page) {
    if (const Dictionary* states = get_named_resource_dict_from_resources(page, document, "ExtGState"))
        if (extgstate_dict_has_transparency(*states, document)) return true;
    if (const Array* list = stored::array_or_ref(document, page.find("Annots"))) {
        for (const Object& item : *list) {
            const Dictionary* annotation = dict_or_ref(document, &item);
            if (annotation == nullptr) continue;
            if (blends(*annotation) || alpha_below_one(*annotation, "CA") || alpha_below_one(*annotation, "ca"))
                return true;
            const Dictionary* ap = dict_or_ref(document, annotation->find("AP"));
            const Object* normal = ap ? ap->find("N") : nullptr;
            if (normal == nullptr) continue;
            std::vector<const Object*> refs;
            if (normal->if_reference()) refs.push_back(normal);
            if (const Dictionary* states = normal->if_dict())
                for (const auto& entry : *states)
                    if (entry.value.if_reference()) refs.push_back(&entry.value);
            for (const Object* ref : refs)
                if (const Stream* s = stream_ref(document, *ref); s && stream_uses_transparency(document, s->dict))
                    return true;
        }
    }
    if (const Dictionary* xobjects = get_named_resource_dict_from_resources(page, document, "XObject"))
        for (const auto& entry : *xobjects)
            if (const Stream* s = stream_ref(document, entry.value); s && stream_uses_transparency(document, s->dict))
                return true;
    return false;
}

void mask_forms_at(const Document& document, const Object& value, std::set<ObjectId>& out, int depth) {
    if (depth > 128) return;
    if (const Array* array = value.if_array()) {
        for (const Object& item : *array) mask_forms_at(document, item, out, depth + 1);
        return;
    }
    const Dictionary* dict = value.if_dict();
    if (const Stream* stream = value.if_stream()) dict = &stream->dict;
    if (dict == nullptr) return;
    if (const Object* smask = dict->find("SMask")) {
        const Object* mask = resolved(document, *smask);
        const Dictionary* m = mask ? mask->if_dict() : nullptr;
        if (m != nullptr && (name_is(m->find("S"), "Alpha") || name_is(m->find("S"), "Luminosity")))
            if (const Object* g = m->find("G"); g && g->if_reference()) out.insert(*g->if_reference());
    }
    for (const auto& entry : *dict) mask_forms_at(document, entry.value, out, depth + 1);
}

// A soft mask's group blending in gray or a CIE-based space is what makes
// the mask mean what it does: such groups are left as they are.
bool protected_mask(const Document& document, ObjectId id, std::optional<ObjectId>& group_object) {
    const Object* object = resolved(document, Object(id));
    const Stream* form = object ? object->if_stream() : nullptr;
    const Object* group_value = form ? form->dict.find("Group") : nullptr;
    if (group_value == nullptr) return false;
    const Object* group = resolved(document, *group_value);
    const Dictionary* g = group ? group->if_dict() : nullptr;
    if (g == nullptr || !name_is(g->find("S"), "Transparency")) return false;
    const Object* cs_value = g->find("CS");
    const Object* cs = cs_value ? resolved(document, *cs_value) : nullptr;
    if (cs == nullptr) return false;
    bool kept = name_is(cs, "DeviceGray");
    if (const Array* array = cs->if_array(); array && !array->empty())
        kept = name_is(&(*array)[0], "CalRGB") || name_is(&(*array)[0], "CalGray") || name_is(&(*array)[0], "ICCBased");
    if (kept && group_value->if_reference()) group_object = *group_value->if_reference();
    return kept;
}

bool has_icc_header(const Document& document, const Stream& stream) {
    const pdfa_rules::StepBytes bytes = pdfa_rules::decode_for_step(document, stream);
    const std::string_view acsp = "acsp";
    return bytes.decoded && bytes.bytes.size() >= 40 && std::equal(acsp.begin(), acsp.end(), bytes.bytes.begin() + 36);
}

// The group written for a page or form: /S /Transparency and the target
// blending space. A group it replaces keeps what else it said: /I and /K
// decide how the group composites, and dropping an isolated group's /I
// changes what the page shows.
Object new_group(const std::optional<Object>& target, const Dictionary* replaced) {
    Dictionary group;
    if (replaced != nullptr) group = *replaced;
    group.set("S", Object("Transparency"));
    if (target) {
        group.set("CS", *target);
    } else {
        group.remove("CS");
    }
    return Object(std::move(group));
}

// The profile of the first output intent of a kind in `kinds` whose
// /DestOutputProfile is a stream in the file (a profile that is not there
// would leave every group naming nothing).
std::optional<ObjectId> intent_profile(const Document& document, std::initializer_list<std::string_view> kinds) {
    auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Array* list = stored::array_or_ref(document, (*catalog)->find("OutputIntents"));
    if (list == nullptr) return std::nullopt;
    for (const Object& item : *list) {
        const Dictionary* intent = dict_or_ref(document, &item);
        if (intent == nullptr) continue;
        if (std::ranges::none_of(kinds, [&](std::string_view kind) { return name_is(intent->find("S"), kind); }))
            continue;
        const Object* dest = intent->find("DestOutputProfile");
        if (dest && dest->if_reference() && stream_ref(document, *dest)) return *dest->if_reference();
    }
    return std::nullopt;
}

}  // namespace

bool extgstate_dict_has_transparency(const Dictionary& states, const Document& document) {
    for (const auto& entry : states) {
        const Dictionary* state = dict_or_ref(document, &entry.value);
        if (state == nullptr) continue;
        if (const Object* mask = state->find("SMask")) {
            if (const std::string* name = mask->if_name()) {
                if (*name != "None") return true;
            } else if (mask->if_dict() || mask->if_reference()) {
                return true;
            }
        }
        if (blends(*state) || alpha_below_one(*state, "CA") || alpha_below_one(*state, "ca")) return true;
    }
    return false;
}

bool form_xobject_uses_transparency(const Dictionary& form, const Document& document) {
    if (direct_transparency_group(form) || has_soft_mask(form)) return true;
    if (const Dictionary* states = get_named_resource_dict_from_stream_resources(form, document, "ExtGState"))
        if (extgstate_dict_has_transparency(*states, document)) return true;
    if (const Dictionary* xobjects = get_named_resource_dict_from_stream_resources(form, document, "XObject")) {
        for (const auto& entry : *xobjects) {
            const Stream* s = stream_ref(document, entry.value);
            if (s == nullptr) continue;
            if (has_soft_mask(s->dict) || direct_transparency_group(s->dict)) return true;
        }
    }
    return false;
}

bool group_dict_needs_fix(const Dictionary& group, const Object* target) {
    if (!name_is(group.find("S"), "Transparency")) return true;
    const Object* cs = group.find("CS");
    if (cs == nullptr) return true;
    if (name_is(cs, "DeviceCMYK") || name_is(cs, "DeviceGray") || name_is(cs, "DeviceRGB")) return true;
    return target != nullptr && !(*cs == *target);
}

void mask_forms(const Document& document, const Object& value, std::set<ObjectId>& out) {
    mask_forms_at(document, value, out, 0);
}

std::optional<Object> transparency_blending_space(const Document& document) {
    const auto icc = [](ObjectId id) { return Object(Array{Object("ICCBased"), Object(id)}); };
    if (const auto profile = intent_profile(document, {"GTS_PDFA1", "GTS_ISO1"})) return icc(*profile);
    // Otherwise a profile the document has: only a stream used as one, with
    // a profile's header (an object stream or a function also has /N).
    for (const ObjectId id : pdfa_colorspace::icc_profile_stream_ids(document)) {
        const Object* object = lookup(document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        const Object* n = stream ? stream->dict.find("N") : nullptr;
        const std::int64_t* components = n ? n->if_integer() : nullptr;
        if (components == nullptr || (*components != 3 && *components != 4)) continue;
        if (has_icc_header(document, *stream)) return icc(id);
    }
    return std::nullopt;
}

std::uint64_t fix_missing_transparency_groups(FixupContext& context) {
    Document& document = context.document;
    const std::map<std::uint32_t, ObjectId> pages = document.get_pages();

    if (context.part() == 1) {
        // Groups, soft masks, blend modes and alpha all stay; the
        // validation names them, and the user learns where they are.
        bool transparency_elsewhere = false;
        const auto kept = [&](folivane_support::text::CodedText message) {
            transparency_elsewhere = true;
            context.warn(std::move(message));
        };
        for (const auto& [id, object] : document.objects) {
            const Stream* stream = object.if_stream();
            if (stream == nullptr) {
                // A Type 3 glyph paints with its font's resources.
                const Dictionary* font = object.if_dict();
                if (font != nullptr && name_is(font->find("Subtype"), "Type3") &&
                    form_xobject_uses_transparency(*font, document))
                    kept(folivane_support::text::coded(
                        "transparency-kept-type3",
                        "Type 3 font {} uses transparency, which PDF/A-1 does not allow; it was kept",
                        folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation))));
                continue;
            }
            if (!name_is(stream->dict.find("Subtype"), "Form")) {
                // A tiling pattern's cell is content with resources of its
                // own, which no page or form test reaches.
                const Object* type = stream->dict.find("PatternType");
                const std::int64_t* tiling = type ? type->if_integer() : nullptr;
                if (tiling != nullptr && *tiling == 1 && form_xobject_uses_transparency(stream->dict, document))
                    kept(folivane_support::text::coded(
                        "transparency-kept-pattern",
                        "tiling pattern {} uses transparency, which PDF/A-1 does not allow; it was kept",
                        folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation))));
                continue;
            }
            const Dictionary* group = dict_or_ref(document, stream->dict.find("Group"));
            const bool grouped = group != nullptr && name_is(group->find("S"), "Transparency");
            if (grouped || form_xobject_uses_transparency(stream->dict, document))
                kept(folivane_support::text::coded(
                    "transparency-kept-form", "form {} uses transparency, which PDF/A-1 does not allow; it was kept",
                    folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation))));
        }
        // A page group over content that paints nothing transparent changes
        // nothing the page shows, yet alone it fails PDF/A-1: word
        // processors give every page one. Such a group goes; while any
        // form, pattern or glyph of the document is transparent the file
        // cannot conform anyway, and every group stays as it was.
        std::uint64_t removed = 0;
        for (const auto& [number, id] : pages) {
            const Object* object = lookup(document, id);
            const Dictionary* page = object ? object->if_dict() : nullptr;
            if (page == nullptr) continue;
            const Dictionary* group = dict_or_ref(document, page->find("Group"));
            const bool grouped = group != nullptr && name_is(group->find("S"), "Transparency");
            const bool transparent = page_uses_transparency(document, *page);
            if (grouped && !transparent && !transparency_elsewhere) {
                document.objects.at(id).if_dict()->remove("Group");
                ++removed;
                continue;
            }
            if (grouped || transparent)
                context.warn(folivane_support::text::coded(
                    "transparency-kept-page", "page {} uses transparency, which PDF/A-1 does not allow; it was kept",
                    folivane_support::text::param("page", number)));
        }
        // Said once, not page by page: a long letter has a group on each.
        if (removed > 0)
            context.warn(removed == 1 ? folivane_support::text::coded(
                                            "transparency-groups-removed",
                                            "the transparency group of {} page was removed: nothing on it is "
                                            "transparent, and PDF/A-1 allows no group",
                                            folivane_support::text::param("count", removed))
                                      : folivane_support::text::coded(
                                            "transparency-groups-removed",
                                            "the transparency group of {} pages was removed: nothing on them is "
                                            "transparent, and PDF/A-1 allows no group",
                                            folivane_support::text::param("count", removed)));
        // The step's count is of groups written; none is at this level.
        return 0;
    }

    std::set<ObjectId> masks;
    for (const auto& [id, object] : document.objects) mask_forms(document, object, masks);
    std::set<ObjectId> protected_forms;
    std::set<ObjectId> protected_groups;
    for (const ObjectId id : masks) {
        std::optional<ObjectId> group;
        if (!protected_mask(document, id, group)) continue;
        protected_forms.insert(id);
        if (group) protected_groups.insert(*group);
    }
    const std::optional<Object> target = transparency_blending_space(document);
    const Object* target_ptr = target ? &*target : nullptr;
    // With a PDF/A output intent every page has its blending space, and a
    // page without a group needs none.
    const bool pages_have_a_blending_space = intent_profile(document, {"GTS_PDFA1"}).has_value();

    std::uint64_t count = 0;
    std::vector<ObjectId> repair;
    for (const auto& [id, object] : document.objects) {
        if (protected_groups.contains(id)) continue;
        const Dictionary* dict = object.if_dict();
        if (dict && name_is(dict->find("S"), "Transparency") && group_dict_needs_fix(*dict, target_ptr))
            repair.push_back(id);
    }
    for (const ObjectId id : repair) {
        Dictionary* dict = document.objects.at(id).if_dict();
        if (dict == nullptr) continue;
        dict->set("S", Object("Transparency"));
        if (target) dict->set("CS", *target);
        ++count;
    }

    std::vector<ObjectId> forms;
    for (const auto& [id, object] : document.objects) {
        if (protected_forms.contains(id)) continue;
        const Stream* stream = object.if_stream();
        if (stream == nullptr || !name_is(stream->dict.find("Subtype"), "Form")) continue;
        const Dictionary* group = dict_or_ref(document, stream->dict.find("Group"));
        if (group != nullptr && group_dict_needs_fix(*group, target_ptr)) forms.push_back(id);
    }
    for (const ObjectId id : forms) {
        Dictionary& form = document.objects.at(id).if_stream()->dict;
        Object group = new_group(target, dict_or_ref(document, form.find("Group")));
        document.objects.at(id).if_stream()->dict.set("Group", std::move(group));
        ++count;
    }

    for (const auto& [number, id] : pages) {
        const Object* object = lookup(document, id);
        const Dictionary* page = object ? object->if_dict() : nullptr;
        if (page == nullptr) continue;
        const Dictionary* group = dict_or_ref(document, page->find("Group"));
        const bool fix = group ? group_dict_needs_fix(*group, target_ptr)
                               : !pages_have_a_blending_space && page_uses_transparency(document, *page);
        if (!fix) continue;
        Object replacement = new_group(target, group);
        document.objects.at(id).if_dict()->set("Group", std::move(replacement));
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
