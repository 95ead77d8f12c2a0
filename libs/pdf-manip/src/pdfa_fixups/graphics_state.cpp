// Graphics-state values that PDF/A restricts. Overprint mode, soft-mask
// subtypes and blend-mode spellings can be made valid in place; transfer
// functions, halftone overrides, image interpolation and PostScript form
// entries can only go, and the user is told how many went because some of
// them change printed tones.
#include "pdf_manip/pdfa_fixups/graphics_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "stored.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

// Direct objects nest as deep as the file wrote them; a limit keeps a
// hostile file from exhausting the stack.
constexpr int MAX_NESTING = 128;

using stored::dict_for_change;
using stored::dict_of_object;
using stored::lookup;
using stored::name_is;

// One rewrite applied to a dictionary and to the direct dictionaries in its
// values and in arrays among them (arrays in arrays are not entered).
template <class Visit>
std::uint64_t recurse(Dictionary& dict, Visit& visit, int depth) {
    std::uint64_t count = visit(dict);
    if (depth >= MAX_NESTING) return count;
    dict.for_each_mut([&](std::string_view, Object& value) {
        if (Dictionary* inner = value.if_dict()) {
            count += recurse(*inner, visit, depth + 1);
        } else if (Array* array = value.if_array()) {
            for (Object& item : *array)
                if (Dictionary* inner = item.if_dict()) count += recurse(*inner, visit, depth + 1);
        }
    });
    return count;
}

template <class Test>
bool any_recursive(const Dictionary& dict, Test& test, int depth) {
    if (test(dict)) return true;
    if (depth >= MAX_NESTING) return false;
    for (const auto& entry : dict) {
        if (const Dictionary* inner = entry.value.if_dict()) {
            if (any_recursive(*inner, test, depth + 1)) return true;
        } else if (const Array* array = entry.value.if_array()) {
            for (const Object& item : *array)
                if (const Dictionary* inner = item.if_dict(); inner && any_recursive(*inner, test, depth + 1))
                    return true;
        }
    }
    return false;
}

bool opm_one(const Dictionary& dict) {
    const Object* opm = dict.find("OPM");
    return opm != nullptr && opm->if_integer() != nullptr && *opm->if_integer() == 1;
}

bool bad_smask(const Dictionary& dict) {
    const Object* mask = dict.find("SMask");
    const Dictionary* m = mask ? mask->if_dict() : nullptr;
    if (m == nullptr) return false;
    const Object* s = m->find("S");
    if (s == nullptr) return true;
    const std::string* name = s->if_name();
    return name != nullptr && *name != "Alpha" && *name != "Luminosity";
}

// The blend mode a /BM name is to become, or none when it stays.
std::optional<std::string_view> blend_replacement(const Dictionary& dict, bool part1) {
    const Object* bm = dict.find("BM");
    const std::string* name = bm ? bm->if_name() : nullptr;
    if (name == nullptr) return std::nullopt;
    for (const std::string_view mode : CANONICAL_BLEND_MODES)
        if (*name == mode) return std::nullopt;
    const std::string_view to = find_canonical_blend_mode(*name).value_or("Normal");
    // PDF/A-1 allows Normal and Compatible only: any other name keeps the
    // finding, under whichever spelling.
    if (part1 && to != "Normal" && to != "Compatible") return std::nullopt;
    return to;
}

// ---- the restrictions ---------------------------------------------------

struct Tally {
    std::uint64_t dictionaries = 0;
    std::uint64_t tones = 0;
    std::uint64_t interpolations = 0;
    // Identity transfer functions given to colorants that need one: they
    // change no tone, so no warning counts them.
    std::uint64_t identities = 0;
};

bool halftone_kept(const Dictionary& halftone) {
    const Object* type = halftone.find("HalftoneType");
    const std::int64_t* n = type ? type->if_integer() : nullptr;
    return n != nullptr && (*n == 1 || *n == 5);
}

bool is_type5(const Dictionary& halftone) {
    const Object* type = halftone.find("HalftoneType");
    return type && type->if_integer() && *type->if_integer() == 5;
}

constexpr std::array<std::string_view, 4> PROCESS_COLORANTS = {"Cyan", "Magenta", "Yellow", "Black"};

bool is_process_colorant(std::string_view key) {
    return std::ranges::find(PROCESS_COLORANTS, key) != PROCESS_COLORANTS.end();
}

// The entries of a type 5 halftone that are no colorants.
bool is_halftone_key(std::string_view key) {
    return key == "Type" || key == "Default" || key == "HalftoneType" || key == "HalftoneName";
}

// The dictionary of a colorant's halftone held in place: a dictionary or a
// stream's.
Dictionary* direct_component(Object& entry) {
    if (Dictionary* dict = entry.if_dict()) return dict;
    if (Stream* stream = entry.if_stream()) return &stream->dict;
    return nullptr;
}

// Whether a colorant halftone has a transfer function: a reference to
// nothing gives none.
bool has_transfer(const Document& document, const Dictionary& component) {
    const Object* transfer = component.find("TransferFunction");
    if (transfer == nullptr) return false;
    const ObjectId* ref = transfer->if_reference();
    return ref == nullptr || lookup(document, *ref) != nullptr;
}

struct ColorantRefs {
    std::set<ObjectId> process;
    std::set<ObjectId> others;
};

// A colorant halftone of a type 5 halftone: a process colorant keeps no
// transfer function, any other needs one, and the identity leaves its tones
// as they were. The number of entries changed.
std::uint64_t mend_component(const Document& document, Dictionary& component, bool process) {
    if (process) return component.remove("TransferFunction") ? 1 : 0;
    if (has_transfer(document, component)) return 0;
    component.set("TransferFunction", Object("Identity"));
    return 1;
}

// A type 5 halftone's colorants, held here; the process ones held by
// reference are listed for their own change. Another colorant held by
// reference becomes a copy held here when its object lacks a transfer
// function or also serves a process colorant (writers share one screen for
// Red and Cyan): the shared object then loses its transfer function for the
// process colorant, and the copy keeps or gets one. A shared stream cannot be
// copied in place and is listed instead. The transfer functions removed and
// added.
std::pair<std::uint64_t, std::uint64_t> mend_colorant_transfers(const Document& document, Dictionary& halftone,
                                                                ColorantRefs& referenced) {
    std::vector<std::string> keys;
    std::set<ObjectId> process_targets;
    for (const auto& entry : halftone) {
        if (is_halftone_key(entry.key)) continue;
        keys.push_back(entry.key.str());
        if (const ObjectId* ref = entry.value.if_reference(); ref && is_process_colorant(entry.key))
            process_targets.insert(*ref);
    }
    std::uint64_t removed = 0, added = 0;
    for (const std::string& key : keys) {
        Object* entry = halftone.find_mut(key);
        const bool process = is_process_colorant(key);
        if (const ObjectId* ref = entry->if_reference()) {
            if (process) {
                referenced.process.insert(*ref);
                continue;
            }
            const Object* target = lookup(document, *ref);
            const Dictionary* component = target ? target->if_dict() : nullptr;
            if (component == nullptr || (has_transfer(document, *component) && !process_targets.contains(*ref))) {
                if (target && target->if_stream()) referenced.others.insert(*ref);
                continue;
            }
            Dictionary copy = *component;
            added += mend_component(document, copy, false);
            *entry = Object(std::move(copy));
            // The copy changed the halftone even when it kept a transfer.
            if (!has_transfer(document, *component)) continue;
            ++added;
        } else if (Dictionary* component = direct_component(*entry)) {
            (process ? removed : added) += mend_component(document, *component, process);
        }
    }
    return {removed, added};
}

// The graphics-state rules on one dictionary; the number of entries removed
// or reset. Halftones held by reference are judged by their object; the
// type 5 ones among them are listed for the colorant rule.
std::uint64_t restrict_graphics_state(const Document& document, Dictionary& state, std::set<ObjectId>& type5,
                                      ColorantRefs& colorants, std::uint64_t& identities) {
    std::uint64_t changed = 0;
    if (state.remove("TR")) ++changed;
    if (const Object* tr2 = state.find("TR2"); tr2 && !name_is(tr2, "Default")) {
        state.set("TR2", Object("Default"));
        ++changed;
    }
    // /HTP is the PDF 1.x name of /HTO: PDF/A-1 forbids it by that name,
    // PDF/A-2 and -3 as the halftone origin it is.
    if (state.remove("HTO")) ++changed;
    if (state.remove("HTP")) ++changed;
    if (Object* ht = state.find_mut("HT")) {
        bool drop = false;
        if (const std::string* name = ht->if_name()) {
            drop = *name != "Default";
        } else if (const ObjectId* ref = ht->if_reference()) {
            const Dictionary* halftone = dict_of_object(lookup(document, *ref));
            // A reference to nothing names no halftone: the default applies.
            drop = halftone == nullptr || !halftone_kept(*halftone);
            if (!drop && is_type5(*halftone)) type5.insert(*ref);
        } else if (Dictionary* direct = ht->if_dict()) {
            drop = !halftone_kept(*direct);
            if (!drop && is_type5(*direct)) {
                const auto [removed, added] = mend_colorant_transfers(document, *direct, colorants);
                changed += removed + added;
                identities += added;
            }
        } else if (Stream* stream = ht->if_stream()) {
            drop = !halftone_kept(stream->dict);
        } else {
            drop = true;
        }
        if (drop) {
            state.remove("HT");
            ++changed;
        }
    }
    return changed;
}

}  // namespace

std::optional<std::string_view> find_canonical_blend_mode(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string_view mode : CANONICAL_BLEND_MODES) {
        if (mode.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(mode[i]) == lower(name[i]);
        if (same) return mode;
    }
    return std::nullopt;
}

std::uint64_t fix_opm_in_dict_recursive(Dictionary& dict) {
    auto visit = [](Dictionary& d) -> std::uint64_t {
        if (!opm_one(d)) return 0;
        d.set("OPM", Object(0));
        return 1;
    };
    return recurse(dict, visit, 0);
}

bool dict_has_bad_smask(const Dictionary& dict) {
    auto test = [](const Dictionary& d) { return bad_smask(d); };
    return any_recursive(dict, test, 0);
}

std::uint64_t fix_bad_smask_recursive(Dictionary& dict) {
    auto visit = [](Dictionary& d) -> std::uint64_t {
        if (!bad_smask(d)) return 0;
        d.find_mut("SMask")->if_dict()->set("S", Object("Alpha"));
        return 1;
    };
    return recurse(dict, visit, 0);
}

std::uint64_t fix_blend_recursive(Dictionary& dict, bool part1) {
    auto visit = [part1](Dictionary& d) -> std::uint64_t {
        const auto to = blend_replacement(d, part1);
        if (!to) return 0;
        d.set("BM", Object(*to));
        return 1;
    };
    return recurse(dict, visit, 0);
}

std::uint64_t fix_opm_in_dict_recursive(FixupContext& context) {
    std::uint64_t count = 0;
    auto test = [](const Dictionary& d) { return opm_one(d); };
    for (const ObjectId id : stored::all_ids(context.document)) {
        const Dictionary* dict = dict_of_object(lookup(context.document, id));
        if (dict == nullptr || !any_recursive(*dict, test, 0)) continue;
        count += fix_opm_in_dict_recursive(*dict_for_change(context.document, id));
    }
    return count;
}

std::uint64_t fix_bad_smask_recursive(FixupContext& context) {
    // A soft mask is transparency, which PDF/A-1 forbids whatever its
    // subtype: naming it Alpha would only hide the finding.
    if (context.part() == 1) return 0;
    std::uint64_t count = 0;
    for (const ObjectId id : stored::all_ids(context.document)) {
        const Dictionary* dict = dict_of_object(lookup(context.document, id));
        if (dict == nullptr || !dict_has_bad_smask(*dict)) continue;
        count += fix_bad_smask_recursive(*dict_for_change(context.document, id));
    }
    return count;
}

std::uint64_t fix_blend_recursive(FixupContext& context) {
    const bool part1 = context.part() == 1;
    std::uint64_t count = 0;
    auto test = [part1](const Dictionary& d) { return blend_replacement(d, part1).has_value(); };
    for (const ObjectId id : stored::all_ids(context.document)) {
        const Dictionary* dict = dict_of_object(lookup(context.document, id));
        if (dict == nullptr || !any_recursive(*dict, test, 0)) continue;
        count += fix_blend_recursive(*dict_for_change(context.document, id), part1);
    }
    return count;
}

namespace {

// A graphics state resource that is null, or names an object that is gone
// or no dictionary, sets nothing when `gs` selects it; validators stop at
// the entry (Preflight ends the whole check there). An empty state says the
// same. The entries replaced.
//
// A resource of another kind that is null or names no object (a reference
// to a missing object is null) is the same as no entry at all; Preflight
// takes a shading of that kind for a missing element of the page (8.1). The
// entries that no content names are removed; one that content names stays,
// since without it the content would name a resource that is not defined
// at all (a font the text is set in, say, which no entry can stand for).
constexpr std::array<std::string_view, 7> RESOURCE_KINDS = {"ExtGState", "Shading",    "Pattern",   "XObject",
                                                            "Font",      "ColorSpace", "Properties"};

// Every name the content streams write (a conservative reading: any name
// token, whatever operator follows it), with #xx escapes decoded.
std::set<std::string> names_in_content(FixupContext& context) {
    std::set<std::string> names;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const auto ends_name = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0' || c == '(' || c == ')' ||
               c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
    };
    for (const ObjectId id : context.content_streams()) {
        const Object* object = lookup(context.document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr) continue;
        const pdfa_rules::StepBytes& bytes = context.decoded(id, *stream);
        const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
        for (std::size_t i = text.find('/'); i != std::string_view::npos; i = text.find('/', i)) {
            std::string name;
            for (++i; i < text.size() && !ends_name(text[i]); ++i) {
                if (text[i] == '#' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
                    name.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
                    i += 2;
                } else {
                    name.push_back(text[i]);
                }
            }
            names.insert(std::move(name));
        }
    }
    return names;
}

std::uint64_t mend_dangling_resources(FixupContext& context, std::span<const ObjectId> ids) {
    Document& document = context.document;
    const auto names_nothing = [&](std::string_view kind, const Object& value) {
        if (value.is_null()) return true;
        const ObjectId* ref = value.if_reference();
        if (ref == nullptr) return false;
        const Object* target = lookup(document, *ref);
        if (kind == "ExtGState") return dict_of_object(target) == nullptr;
        return target == nullptr || target->is_null();
    };
    // Read only when an entry of another kind names nothing, which few
    // files have.
    std::optional<std::set<std::string>> used;
    const auto dangling = [&](std::string_view kind, const Object& value, std::string_view key) {
        if (!names_nothing(kind, value)) return false;
        if (kind == "ExtGState") return true;
        if (!used) used = names_in_content(context);
        return !used->contains(std::string(key));
    };
    std::uint64_t count = 0;
    const auto mend = [&](std::string_view kind, Dictionary& category) {
        std::vector<std::string> keys;
        for (const auto& entry : category)
            if (dangling(kind, entry.value, entry.key)) keys.emplace_back(entry.key);
        for (const std::string& key : keys) {
            if (kind == "ExtGState")
                category.set(key, Object(Dictionary{{"Type", Object::name("ExtGState")}}));
            else
                category.remove(key);
        }
        count += keys.size();
    };
    const auto has_dangling = [&](std::string_view kind, const Dictionary* category) {
        return category != nullptr && std::any_of(category->begin(), category->end(),
                                                  [&](const auto& e) { return dangling(kind, e.value, e.key); });
    };
    // A category that is an object of its own is mended once, by the kind
    // it was first met as.
    std::map<ObjectId, std::string_view> categories;
    for (const ObjectId id : ids) {
        const Dictionary* dict = dict_of_object(lookup(document, id));
        if (dict == nullptr) continue;
        for (const bool in_resources : {false, true}) {
            const Dictionary* holder = dict;
            if (in_resources) {
                const Object* resources = dict->find("Resources");
                holder = resources ? resources->if_dict() : nullptr;
            }
            if (holder == nullptr) continue;
            for (const std::string_view kind : RESOURCE_KINDS) {
                const Object* value = holder->find(kind);
                if (value == nullptr) continue;
                if (const ObjectId* ref = value->if_reference()) {
                    if (has_dangling(kind, dict_of_object(lookup(document, *ref)))) categories.emplace(*ref, kind);
                    continue;
                }
                if (!has_dangling(kind, value->if_dict())) continue;
                Dictionary* change = dict_for_change(document, id);
                if (in_resources) change = change->find_mut("Resources")->if_dict();
                mend(kind, *change->find_mut(kind)->if_dict());
                // The change may have moved the holder's entries.
                dict = dict_of_object(lookup(document, id));
                holder = dict;
                if (in_resources) holder = dict->find("Resources")->if_dict();
            }
        }
    }
    for (const auto& [id, kind] : categories) mend(kind, *dict_for_change(document, id));
    return count;
}

}  // namespace

std::uint64_t fix_graphics_state_restrictions(FixupContext& context) {
    Document& document = context.document;
    const std::vector<ObjectId> ids = stored::all_ids(document);
    const std::uint64_t blanked = mend_dangling_resources(context, ids);

    // Graphics states are known by their /Type or by standing in an
    // /ExtGState resource dictionary: the objects referenced there, and the
    // category dictionaries that are objects of their own.
    std::set<ObjectId> states;
    std::set<ObjectId> categories;
    const auto note_category = [&](const Object* value) {
        if (value == nullptr) return;
        const Dictionary* category = value->if_dict();
        if (const ObjectId* ref = value->if_reference()) {
            categories.insert(*ref);
            category = dict_of_object(lookup(document, *ref));
        }
        if (category == nullptr) return;
        for (const auto& entry : *category)
            if (const ObjectId* ref = entry.value.if_reference()) states.insert(*ref);
    };
    for (const ObjectId id : ids) {
        const Dictionary* dict = dict_of_object(lookup(document, id));
        if (dict == nullptr) continue;
        note_category(dict->find("ExtGState"));
        if (const Object* resources = dict->find("Resources"); resources && resources->if_dict())
            note_category(resources->if_dict()->find("ExtGState"));
    }

    Tally tally;
    std::set<ObjectId> type5;
    ColorantRefs colorants;
    // The rules run on a copy of each state, which replaces the state only
    // when they changed it: reading marks nothing as changed.
    const auto restricted = [&](const Dictionary& state) -> std::optional<Dictionary> {
        Dictionary copy = state;
        std::uint64_t identities = 0;
        const std::uint64_t changed = restrict_graphics_state(document, copy, type5, colorants, identities);
        if (changed == 0) return std::nullopt;
        tally.tones += changed - identities;
        tally.identities += identities;
        ++tally.dictionaries;
        return copy;
    };
    // The direct states of a category dictionary held directly at `path`.
    const auto restrict_direct_states = [&](ObjectId id, std::initializer_list<std::string_view> path) {
        const Dictionary* at = dict_of_object(lookup(document, id));
        for (const std::string_view key : path) {
            const Object* next = at ? at->find(key) : nullptr;
            at = next ? next->if_dict() : nullptr;
        }
        if (at == nullptr) return;
        std::vector<std::pair<std::string, Dictionary>> changed;
        for (const auto& entry : *at)
            if (const Dictionary* state = entry.value.if_dict())
                if (auto copy = restricted(*state)) changed.emplace_back(entry.key, std::move(*copy));
        if (changed.empty()) return;
        Dictionary* change = dict_for_change(document, id);
        for (const std::string_view key : path) change = change->find_mut(key)->if_dict();
        for (auto& [key, state] : changed) change->set(key, Object(std::move(state)));
    };

    for (const ObjectId id : ids) {
        const Dictionary* dict = dict_of_object(lookup(document, id));
        if (dict == nullptr) continue;
        if (dict->has_type("ExtGState") || states.contains(id))
            if (auto copy = restricted(*dict)) *dict_for_change(document, id) = std::move(*copy);
        if (categories.contains(id)) restrict_direct_states(id, {});
        dict = dict_of_object(lookup(document, id));
        if (const Object* value = dict->find("ExtGState"); value && value->if_dict())
            restrict_direct_states(id, {"ExtGState"});
        dict = dict_of_object(lookup(document, id));
        if (const Object* resources = dict->find("Resources"); resources && resources->if_dict())
            if (const Object* value = resources->if_dict()->find("ExtGState"); value && value->if_dict())
                restrict_direct_states(id, {"Resources", "ExtGState"});

        const Object* object = lookup(document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr) continue;
        const Object* subtype = stream->dict.find("Subtype");
        if (name_is(subtype, "Image")) {
            const Object* interpolate = stream->dict.find("Interpolate");
            const bool on = interpolate && interpolate->if_bool() && *interpolate->if_bool();
            const bool alternates = stream->dict.has("Alternates");
            if (!on && !alternates) continue;
            Dictionary& change = document.objects.at(id).if_stream()->dict;
            if (on) {
                change.set("Interpolate", Object(false));
                ++tally.interpolations;
            }
            if (alternates) change.remove("Alternates");
            ++tally.dictionaries;
        } else if (name_is(subtype, "Form")) {
            const bool ps2 = name_is(stream->dict.find("Subtype2"), "PS");
            const bool ps = stream->dict.has("PS");
            if (!ps2 && !ps) continue;
            Dictionary& change = document.objects.at(id).if_stream()->dict;
            if (ps2) change.remove("Subtype2");
            if (ps) change.remove("PS");
            ++tally.dictionaries;
        }
    }

    // Type 5 halftones held by reference, then colorant halftones held by
    // reference: their process colorants keep no transfer function, and the
    // others get the identity when they have none.
    for (const ObjectId id : type5) {
        const Dictionary* halftone = dict_of_object(lookup(document, id));
        if (halftone == nullptr) continue;
        Dictionary copy = *halftone;
        ColorantRefs referenced;
        if (const auto [removed, added] = mend_colorant_transfers(document, copy, referenced); removed + added > 0) {
            *dict_for_change(document, id) = std::move(copy);
            ++tally.dictionaries;
            tally.tones += removed;
            tally.identities += added;
        }
        colorants.process.insert(referenced.process.begin(), referenced.process.end());
        colorants.others.insert(referenced.others.begin(), referenced.others.end());
    }
    for (const bool process : {true, false}) {
        for (const ObjectId id : process ? colorants.process : colorants.others) {
            const Dictionary* component = dict_of_object(lookup(document, id));
            if (component == nullptr) continue;
            Dictionary copy = *component;
            if (mend_component(document, copy, process) == 0) continue;
            *dict_for_change(document, id) = std::move(copy);
            ++tally.dictionaries;
            ++(process ? tally.tones : tally.identities);
        }
    }

    if (tally.tones > 0)
        context.warn(folivane_support::text::coded("transfer-functions-removed",
                                                   "{} transfer functions and halftones removed from graphics states",
                                                   folivane_support::text::param("count", tally.tones)));
    if (tally.interpolations > 0)
        context.warn(folivane_support::text::coded("interpolations-switched-off",
                                                   "{} image interpolations switched off",
                                                   folivane_support::text::param("count", tally.interpolations)));
    return tally.dictionaries + blanked;
}

}  // namespace pdf_manip::pdfa_fixups
