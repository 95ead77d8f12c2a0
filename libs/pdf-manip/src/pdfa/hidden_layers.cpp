// What the hidden layers of a document draw, left out before PDF/A-1 takes
// the layers away. Readers show a document in its default configuration;
// without the layers everything would show, and a converted file would
// then show marks (a "view only" caption, a draft note) its readers never
// saw. What is looked at: the pages, the forms they draw, the cells of
// their tiling patterns, the glyphs of their Type 3 fonts and their
// annotations, each of which may itself belong to a hidden layer.
// Visibility is judged as our renderer judges it: the default
// configuration's /BaseState, /ON and /OFF, a membership dictionary by its
// /P policy over its /OCGs, nothing else.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "object_lookup.hpp"
#include "output_steps.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa {

namespace {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using object_lookup::array_of;
using object_lookup::dict_of;
using object_lookup::name_of;

// The forms of a page are walked this deep at most: a form that draws
// itself must not run the walk away.
constexpr int MAX_FORM_DEPTH = 32;

std::vector<ObjectId> references_in(const Document& document, const Object* value) {
    std::vector<ObjectId> ids;
    if (value == nullptr) return ids;
    if (const ObjectId* one = value->if_reference()) {
        // One group may stand for the array, as some producers write it.
        const auto found = document.objects.find(*one);
        if (found == document.objects.end() || !found->second.if_array()) return {*one};
    }
    if (const Array* array = array_of(document, value))
        for (const Object& item : *array)
            if (const ObjectId* ref = item.if_reference()) ids.push_back(*ref);
    return ids;
}

class Visibility {
public:
    explicit Visibility(std::set<ObjectId> hidden) : hidden_(std::move(hidden)) {}

    // A group is seen unless the configuration turned it off; a membership
    // dictionary by its policy (AnyOn when none is given).
    bool seen(const Document& document, ObjectId id) const {
        const Dictionary* dict = dict_of(document, &document.objects.find(id)->second);
        if (dict == nullptr) return true;
        const std::string* type = name_of(document, dict->find("Type"));
        if (type == nullptr || *type != "OCMD") return !hidden_.contains(id);
        const std::vector<ObjectId> groups = references_in(document, dict->find("OCGs"));
        if (groups.empty()) return true;
        const std::string* p = name_of(document, dict->find("P"));
        const std::string_view policy = p ? std::string_view(*p) : "AnyOn";
        std::size_t off = 0;
        for (const ObjectId& g : groups) off += hidden_.contains(g) ? 1 : 0;
        if (policy == "AllOn") return off == 0;
        if (policy == "AnyOff") return off > 0;
        if (policy == "AllOff") return off == groups.size();
        return off < groups.size();
    }

    // Whether an /OC entry (of an XObject) names content that is not seen.
    bool hides(const Document& document, const Object* oc) const {
        if (oc == nullptr || !oc->if_reference() || !document.objects.contains(*oc->if_reference())) return false;
        return !seen(document, *oc->if_reference());
    }

    bool any() const { return !hidden_.empty(); }

private:
    std::set<ObjectId> hidden_;
};

bool is_path_painting(std::string_view op) {
    return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
           op == "b*";
}

bool is_text_showing(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// Operators after which the text position no longer depends on how far
// the glyphs shown before them advanced.
bool sets_text_line(std::string_view op) {
    return op == "Td" || op == "TD" || op == "Tm" || op == "T*" || op == "'" || op == "\"" || op == "BT" || op == "ET";
}

struct Filtered {
    std::vector<Operation> operations;
    bool changed = false;
    // A hidden string was followed, in the same text object, by a shown one
    // placed only by the advance of what went before it: without the hidden
    // glyphs it would move, so the content is better left as it is.
    bool unsafe = false;
    std::vector<ObjectId> forms;
};

// The operations with what hidden content paints taken out. Everything
// else stays, state operators inside hidden content too, since what follows
// the content sees the state they set: a hidden path is ended with "n"
// (its clip still applies), a hidden "'" or "\"" keeps its line move and
// spacing.
Filtered filter(const Document& document, const Visibility& visibility, const Dictionary& resources,
                std::vector<Operation> operations) {
    Filtered out;
    const Dictionary* properties = dict_of(document, resources.find("Properties"));
    const Dictionary* xobjects = dict_of(document, resources.find("XObject"));
    std::vector<bool> stack;
    const auto shown = [&] { return stack.empty() || stack.back(); };
    bool advance_lost = false;
    out.operations.reserve(operations.size());
    for (Operation& op : operations) {
        const std::string_view name = op.operator_;
        if (name == "BDC" || name == "BMC") {
            bool seen = true;
            if (name == "BDC" && op.operands.size() == 2) {
                const Object& value = op.operands[1];
                const Object* entry = nullptr;
                if (const std::string* key = value.if_name(); key && properties)
                    entry = properties->find(*key);
                else if (const Dictionary* inline_dict = value.if_dict())
                    entry = inline_dict->find("OC");
                if (entry && entry->if_reference() && document.objects.contains(*entry->if_reference()))
                    seen = visibility.seen(document, *entry->if_reference());
            }
            stack.push_back(seen && shown());
            out.operations.push_back(std::move(op));
            continue;
        }
        if (name == "EMC") {
            if (!stack.empty()) stack.pop_back();
            out.operations.push_back(std::move(op));
            continue;
        }
        const bool hidden = !shown();
        if (name == "Do" && op.operands.size() == 1 && op.operands[0].if_name()) {
            const Object* entry = xobjects ? xobjects->find(*op.operands[0].if_name()) : nullptr;
            const Dictionary* xobject = dict_of(document, entry);
            if (hidden || (xobject && visibility.hides(document, xobject->find("OC")))) {
                out.changed = true;
                continue;
            }
            if (entry && entry->if_reference() && xobject) {
                const std::string* subtype = name_of(document, xobject->find("Subtype"));
                if (subtype && *subtype == "Form") out.forms.push_back(*entry->if_reference());
            }
            out.operations.push_back(std::move(op));
            continue;
        }
        if (is_text_showing(name)) {
            if (!hidden) {
                if (advance_lost && name != "'" && name != "\"") out.unsafe = true;
                advance_lost = false;
                out.operations.push_back(std::move(op));
                continue;
            }
            out.changed = true;
            advance_lost = true;
            if (name == "\"" && op.operands.size() == 3) {
                out.operations.emplace_back("Tw", folivane_objkit::content::Operands{op.operands[0]});
                out.operations.emplace_back("Tc", folivane_objkit::content::Operands{op.operands[1]});
            }
            if (name == "'" || name == "\"") out.operations.emplace_back("T*", folivane_objkit::content::Operands{});
            continue;
        }
        if (sets_text_line(name)) advance_lost = false;
        if (hidden && is_path_painting(name)) {
            out.changed = true;
            out.operations.emplace_back("n", folivane_objkit::content::Operands{});
            continue;
        }
        if (hidden && (name == "sh" || name == "BI")) {
            out.changed = true;
            continue;
        }
        out.operations.push_back(std::move(op));
    }
    return out;
}

struct Walk {
    Document& document;
    const Visibility& visibility;
    std::set<ObjectId> visited;
    HiddenContentResult result;

    // A stream of content of its own: a form, an annotation's appearance, a
    // tiling pattern's cell or a Type 3 glyph. Without resources of its own
    // it draws with those of what uses it.
    void stream(ObjectId id, const Dictionary& outer_resources, int depth) {
        if (depth > MAX_FORM_DEPTH || !visited.insert(id).second) return;
        const auto found = document.objects.find(id);
        if (found == document.objects.end() || !found->second.if_stream()) return;
        const Stream& body = *found->second.if_stream();
        const Dictionary* own = dict_of(document, body.dict.find("Resources"));
        const Dictionary resources = own ? *own : outer_resources;
        // Only content read whole is written back: a damaged stream keeps
        // what could not be read.
        const pdfa_rules::StepBytes plain = pdfa_rules::decode_for_step(document, body);
        std::optional<Content> content;
        if (plain.decoded && plain.complete)
            if (auto read = Content::decode_strict(plain.bytes)) content = std::move(*read);
        if (!content) {
            result.left_shown = result.left_shown || mentions_marked_content(plain.bytes);
            return;
        }
        Filtered filtered = filter(document, visibility, resources, std::move(content->operations));
        if (filtered.changed && filtered.unsafe) {
            result.left_shown = true;
        } else if (filtered.changed) {
            Content changed;
            changed.operations = std::move(filtered.operations);
            if (auto bytes = changed.encode()) {
                document.objects.find(id)->second.if_stream()->set_plain_content(std::move(*bytes));
                ++result.streams_changed;
            } else {
                result.left_shown = true;
            }
        }
        for (const ObjectId& inner : filtered.forms) stream(inner, resources, depth + 1);
        cells_and_glyphs(resources, depth + 1);
    }

    // Tiling patterns and Type 3 fonts draw with content of their own,
    // which a hidden layer marks as it marks a page's. Every one the
    // resources name is looked at: which of them the content paints with
    // is not worth working out, taking hidden marks out of an unused one
    // changes nothing that shows.
    void cells_and_glyphs(const Dictionary& resources, int depth) {
        if (depth > MAX_FORM_DEPTH) return;
        if (const Dictionary* patterns = dict_of(document, resources.find("Pattern"))) {
            std::vector<ObjectId> cells;
            for (const auto& entry : *patterns) {
                const ObjectId* ref = entry.value.if_reference();
                const auto found = ref ? document.objects.find(*ref) : document.objects.end();
                if (found == document.objects.end() || !found->second.if_stream()) continue;
                const Object* type = found->second.if_stream()->dict.find("PatternType");
                if (type && type->if_integer() && *type->if_integer() == 1) cells.push_back(*ref);
            }
            for (const ObjectId& cell : cells) stream(cell, resources, depth);
        }
        if (const Dictionary* fonts = dict_of(document, resources.find("Font"))) {
            std::vector<std::pair<std::vector<ObjectId>, Dictionary>> glyph_sets;
            for (const auto& entry : *fonts) {
                const Dictionary* font = dict_of(document, &entry.value);
                const std::string* subtype = font ? name_of(document, font->find("Subtype")) : nullptr;
                if (subtype == nullptr || *subtype != "Type3") continue;
                const Dictionary* procs = dict_of(document, font->find("CharProcs"));
                if (procs == nullptr) continue;
                std::vector<ObjectId> glyphs;
                for (const auto& proc : *procs)
                    if (const ObjectId* ref = proc.value.if_reference()) glyphs.push_back(*ref);
                const Dictionary* own = dict_of(document, font->find("Resources"));
                glyph_sets.emplace_back(std::move(glyphs), own ? *own : resources);
            }
            for (const auto& [glyphs, glyph_resources] : glyph_sets)
                for (const ObjectId& glyph : glyphs) stream(glyph, glyph_resources, depth);
        }
    }

    // The page's annotations as a list that can be changed: written in the
    // page or an array object of its own.
    Array* annotations_of(ObjectId page) {
        const auto found = document.objects.find(page);
        Dictionary* dict = found != document.objects.end() ? found->second.if_dict() : nullptr;
        Object* entry = dict ? dict->find_mut("Annots") : nullptr;
        if (entry == nullptr) return nullptr;
        if (Array* direct = entry->if_array()) return direct;
        const ObjectId* ref = entry->if_reference();
        const auto list = ref ? document.objects.find(*ref) : document.objects.end();
        return list != document.objects.end() ? list->second.if_array() : nullptr;
    }

    // The appearance a reader draws for the annotation: its /AP /N, or
    // from a dictionary of states the one its /AS names.
    const Stream* shown_appearance(const Dictionary& annot) const {
        const Dictionary* ap = dict_of(document, annot.find("AP"));
        const Object* normal = ap ? object_lookup::resolve(document, ap->find("N")) : nullptr;
        if (normal == nullptr) return nullptr;
        if (const Stream* one = normal->if_stream()) return one;
        const Dictionary* states = normal->if_dict();
        const std::string* state = states ? name_of(document, annot.find("AS")) : nullptr;
        const Object* chosen = state ? object_lookup::resolve(document, states->find(*state)) : nullptr;
        return chosen ? chosen->if_stream() : nullptr;
    }

    // Readers draw nothing for an annotation of a hidden layer, nor for one
    // whose appearance belongs to one (a form's /OC is judged wherever the
    // form is drawn).
    bool hidden_annotation(const Dictionary& annot) const {
        if (visibility.hides(document, annot.find("OC"))) return true;
        const Stream* appearance = shown_appearance(annot);
        return appearance != nullptr && visibility.hides(document, appearance->dict.find("OC"));
    }

    // Readers do not show a hidden annotation; without the layers it would
    // show, so it leaves the page, with the pop-up that shows its text. A
    // form's widget stays, though: the field would lose its place on the
    // page, so it now shows, which the report says.
    void hidden_annotations(ObjectId page) {
        Array* annots = annotations_of(page);
        if (annots == nullptr) return;
        std::set<ObjectId> removed;
        std::erase_if(*annots, [&](const Object& element) {
            const Dictionary* annot = dict_of(document, &element);
            if (annot == nullptr || !hidden_annotation(*annot)) return false;
            const std::string* subtype = name_of(document, annot->find("Subtype"));
            if (subtype && *subtype == "Widget") {
                result.left_shown = true;
                return false;
            }
            if (const ObjectId* ref = element.if_reference()) removed.insert(*ref);
            ++result.annotations_removed;
            return true;
        });
        if (removed.empty()) return;
        std::erase_if(*annots, [&](const Object& element) {
            const Dictionary* annot = dict_of(document, &element);
            const std::string* subtype = annot ? name_of(document, annot->find("Subtype")) : nullptr;
            const Object* parent = annot ? annot->find("Parent") : nullptr;
            return subtype && *subtype == "Popup" && parent && parent->if_reference() &&
                   removed.contains(*parent->if_reference());
        });
    }

    void page(ObjectId id) {
        const Dictionary resources = image_edit::inherited_resources(document, id);
        std::vector<ObjectId> forms;
        if (auto editor = content_editor::editor_for_page(document, id); editor && editor->unparsed_bytes == 0) {
            Filtered filtered = filter(document, visibility, resources, std::move(editor->operations));
            forms = std::move(filtered.forms);
            if (filtered.changed && filtered.unsafe) {
                result.left_shown = true;
            } else if (filtered.changed) {
                const content_editor::ContentEditor changed(std::move(filtered.operations));
                if (content_editor::write_editor_to_page_object(document, id, changed))
                    ++result.streams_changed;
                else
                    result.left_shown = true;
            }
        } else if (auto bytes = content_editor::page_content_bytes(document, id);
                   !bytes || mentions_marked_content(*bytes)) {
            result.left_shown = true;
        }
        for (const ObjectId& f : forms) stream(f, resources, 1);
        cells_and_glyphs(resources, 1);
        hidden_annotations(id);
        // The appearances of the page's annotations are forms drawn with
        // their own resources.
        const Dictionary* page = dict_of(document, &document.objects.find(id)->second);
        const Array* annots = page ? array_of(document, page->find("Annots")) : nullptr;
        if (annots == nullptr) return;
        std::vector<ObjectId> appearances;
        for (const Object& a : *annots) {
            const Dictionary* annot = dict_of(document, &a);
            const Dictionary* ap = annot ? dict_of(document, annot->find("AP")) : nullptr;
            if (ap == nullptr) continue;
            for (const std::string_view key : {"N", "R", "D"}) {
                const Object* entry = ap->find(key);
                if (entry && entry->if_reference()) {
                    const auto target = document.objects.find(*entry->if_reference());
                    if (target != document.objects.end() && target->second.if_stream()) {
                        appearances.push_back(*entry->if_reference());
                        continue;
                    }
                }
                // A dictionary of states, each an appearance.
                if (const Dictionary* states = dict_of(document, entry)) {
                    for (const auto& state : *states)
                        if (const ObjectId* ref = state.value.if_reference()) appearances.push_back(*ref);
                }
            }
        }
        for (const ObjectId& f : appearances) stream(f, Dictionary{}, 1);
    }

    // Content we could not read may still hold hidden marks: then the
    // report says that hidden content may show.
    static bool mentions_marked_content(const Bytes& bytes) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return text.find("BDC") != std::string_view::npos;
    }
};

}  // namespace

std::set<ObjectId> hidden_layers(const Document& document, const Dictionary& catalog) {
    std::set<ObjectId> hidden;
    const Dictionary* properties = dict_of(document, catalog.find("OCProperties"));
    const Dictionary* config = properties ? dict_of(document, properties->find("D")) : nullptr;
    if (config == nullptr) return hidden;
    if (const std::string* base = name_of(document, config->find("BaseState")); base && *base == "OFF")
        for (const ObjectId& id : references_in(document, properties->find("OCGs"))) hidden.insert(id);
    for (const ObjectId& id : references_in(document, config->find("ON"))) hidden.erase(id);
    for (const ObjectId& id : references_in(document, config->find("OFF"))) hidden.insert(id);
    return hidden;
}

HiddenContentResult drop_hidden_content(Document& document, std::set<ObjectId> hidden) {
    const Visibility visibility(std::move(hidden));
    Walk walk{document, visibility, {}, {}};
    if (!visibility.any()) return walk.result;
    for (const auto& [number, id] : document.get_pages()) walk.page(id);
    return walk.result;
}

}  // namespace pdf_manip::pdfa
