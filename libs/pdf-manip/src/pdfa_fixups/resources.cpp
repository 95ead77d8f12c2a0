// Resources that forms, patterns and Type 3 fonts use without declaring
// them. A PDF 1.x reader looks a missing name up in the resources of what
// draws the stream, so that is where the repair takes it from: names such as
// /F1 or /Im0 are reused by every producer, and the first definition met
// anywhere in the file is as often another page's font or picture.
#include "pdf_manip/pdfa_fixups/resources.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "stored.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::array<std::string_view, 5> CATEGORIES = {"Font", "ExtGState", "ColorSpace", "XObject", "Pattern"};
constexpr std::size_t XOBJECT = 3;
constexpr std::size_t PATTERN = 4;

struct ResourceOperator {
    std::string_view name;
    std::size_t category;
    std::size_t back;  // tokens between the operand and the operator
};
constexpr std::array<ResourceOperator, 7> OPERATORS = {{
    {"Tf", 0, 2},
    {"gs", 1, 1},
    {"cs", 2, 1},
    {"CS", 2, 1},
    {"Do", 3, 1},
    {"scn", 4, 1},
    {"SCN", 4, 1},
}};

// How deep the walk from the pages follows forms that draw forms.
constexpr int MAX_DRAW_DEPTH = 64;

using stored::dict_of_object;
using stored::dict_or_ref;
using stored::lookup;

bool key_is_name(const Dictionary& dict, std::string_view key, std::string_view value) {
    return stored::name_is(dict.find(key), value);
}

bool key_is_integer(const Dictionary& dict, std::string_view key, std::int64_t value) {
    const Object* found = dict.find(key);
    const std::int64_t* n = found ? found->if_integer() : nullptr;
    return n != nullptr && *n == value;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ---- what the streams name and lack -------------------------------------

struct Missing {
    std::size_t category;
    std::string name;
};

// Each definition of a name anywhere in the document: the first value, and
// whether every other one is the same.
struct Definition {
    Object first;
    bool unique = true;
};
using DefinitionMap = std::array<std::unordered_map<std::string, Definition>, CATEGORIES.size()>;

DefinitionMap document_definitions(const Document& document) {
    DefinitionMap maps;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = dict_of_object(&object);
        if (dict == nullptr) continue;
        for (std::size_t c = 0; c < CATEGORIES.size(); ++c) {
            const Dictionary* category = get_named_resource_dict_from_resources(*dict, document, CATEGORIES[c]);
            if (category == nullptr) continue;
            for (const auto& entry : *category) {
                auto [it, added] = maps[c].try_emplace(entry.key.str(), Definition{entry.value, true});
                if (!added && !(it->second.first == entry.value)) it->second.unique = false;
            }
        }
    }
    return maps;
}

// The names the stream's content uses through a resource operator that its
// own resources do not define, in the order first met.
std::vector<Missing> missing_names(const Document& document, const Dictionary& stream_dict, std::string_view content) {
    std::array<const Dictionary*, CATEGORIES.size()> defined{};
    for (std::size_t c = 0; c < CATEGORIES.size(); ++c)
        defined[c] = get_named_resource_dict_from_resources(stream_dict, document, CATEGORIES[c]);
    std::array<std::unordered_set<std::string>, CATEGORIES.size()> queued;
    std::vector<Missing> out;
    const std::vector<std::string_view> tokens = resource_tokens(content);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        for (const ResourceOperator& op : OPERATORS) {
            if (!token.starts_with(op.name)) continue;
            if (token.size() > op.name.size() && is_alnum(token[op.name.size()])) continue;
            if (i < op.back) break;
            const std::string_view operand = tokens[i - op.back];
            if (operand.empty() || operand.front() != '/') break;
            std::string name(operand.substr(1));
            if (defined[op.category] && defined[op.category]->has(name)) break;
            if (queued[op.category].insert(name).second) out.push_back({op.category, std::move(name)});
            break;
        }
    }
    return out;
}

// ---- who draws whom -------------------------------------------------------

// Where a drawer's resources hold the reference to a drawn stream: the
// object, the keys down to the category dictionary, and the entry's name.
struct Location {
    ObjectId object;
    std::vector<std::string> path;
    std::string entry;
};

// One drawing of a stream: where its reference stands, and the values the
// resources around it (the drawer's, then its drawer's, up to the page's)
// give each name the stream lacks.
struct Draw {
    Location where;
    std::vector<std::optional<Object>> values;
};

struct Walker {
    const Document& document;
    // The streams that lack names, and what they lack.
    const std::map<ObjectId, std::vector<Missing>>& lacking;
    std::map<ObjectId, std::vector<Draw>> draws;

    // A resources dictionary seen on the way down: the dictionary, and
    // where it stands (the object and the key path from it).
    struct Frame {
        const Dictionary* resources;
        ObjectId object;
        std::vector<std::string> path;
    };

    std::optional<Object> resolve(const std::vector<Frame>& chain, const Missing& name) const {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Dictionary* category = dict_or_ref(document, it->resources->find(CATEGORIES[name.category]));
            if (category == nullptr) continue;
            if (const Object* value = category->find(name.name)) return *value;
        }
        return std::nullopt;
    }

    // The resources of an object as a frame: a direct dictionary under the
    // object's own path, or the object a reference names.
    std::optional<Frame> frame_of(ObjectId holder, const Dictionary& dict, std::vector<std::string> path) const {
        const Object* resources = dict.find("Resources");
        if (resources == nullptr) return std::nullopt;
        if (const ObjectId* ref = resources->if_reference()) {
            const Dictionary* target = dict_or_ref(document, resources);
            if (target == nullptr) return std::nullopt;
            return Frame{target, *ref, {}};
        }
        const Dictionary* direct = resources->if_dict();
        if (direct == nullptr) return std::nullopt;
        path.push_back("Resources");
        return Frame{direct, holder, std::move(path)};
    }

    void descend(std::vector<Frame>& chain, std::set<ObjectId>& seen, int depth) {
        if (depth > MAX_DRAW_DEPTH) return;
        const Frame frame = chain.back();
        for (const std::size_t c : {XOBJECT, PATTERN}) {
            const Object* value = frame.resources->find(CATEGORIES[c]);
            if (value == nullptr) continue;
            ObjectId at = frame.object;
            std::vector<std::string> path = frame.path;
            if (const ObjectId* ref = value->if_reference()) {
                at = *ref;
                path.clear();
            } else {
                path.emplace_back(CATEGORIES[c]);
            }
            const Dictionary* category = dict_or_ref(document, value);
            if (category == nullptr) continue;
            for (const auto& entry : *category) {
                const ObjectId* target = entry.value.if_reference();
                if (target == nullptr) continue;
                const Object* object = lookup(document, *target);
                const Stream* stream = object ? object->if_stream() : nullptr;
                if (stream == nullptr) continue;
                if (const auto need = lacking.find(*target); need != lacking.end()) {
                    Draw draw{{at, path, entry.key.str()}, {}};
                    for (const Missing& name : need->second) draw.values.push_back(resolve(chain, name));
                    draws[*target].push_back(std::move(draw));
                }
                if (!seen.insert(*target).second) continue;
                if (auto inner = frame_of(*target, stream->dict, {})) {
                    chain.push_back(std::move(*inner));
                    descend(chain, seen, depth + 1);
                    chain.pop_back();
                }
            }
        }
    }

    // A page's resources: its own, else the nearest ancestor's.
    std::optional<Frame> page_frame(ObjectId page) const {
        ObjectId holder = page;
        for (int up = 0; up < 64; ++up) {
            const Dictionary* dict = dict_of_object(lookup(document, holder));
            if (dict == nullptr) return std::nullopt;
            if (dict->has("Resources")) return frame_of(holder, *dict, {});
            const Object* parent = dict->find("Parent");
            const ObjectId* ref = parent ? parent->if_reference() : nullptr;
            if (ref == nullptr) return std::nullopt;
            holder = *ref;
        }
        return std::nullopt;
    }

    void walk_pages() {
        // Pages that share their resources (an object, or the dictionary of
        // the node they inherit from) draw alike: walked once.
        std::set<std::pair<ObjectId, std::vector<std::string>>> shared;
        for (const auto& [number, page] : document.get_pages()) {
            auto frame = page_frame(page);
            if (frame && !shared.insert({frame->object, frame->path}).second) frame.reset();
            if (frame) {
                std::vector<Frame> chain{std::move(*frame)};
                std::set<ObjectId> seen;
                descend(chain, seen, 0);
            }
            // Appearance streams draw with their own resources only.
            const Dictionary* dict = dict_of_object(lookup(document, page));
            const Array* list = dict ? stored::array_or_ref(document, dict->find("Annots")) : nullptr;
            if (list == nullptr) continue;
            for (const Object& item : *list) {
                const Dictionary* annotation = dict_or_ref(document, &item);
                const Dictionary* ap = annotation ? dict_or_ref(document, annotation->find("AP")) : nullptr;
                if (ap == nullptr) continue;
                std::vector<ObjectId> streams;
                for (const auto& entry : *ap) {
                    if (const ObjectId* r = entry.value.if_reference()) streams.push_back(*r);
                    if (const Dictionary* states = entry.value.if_dict())
                        for (const auto& state : *states)
                            if (const ObjectId* r = state.value.if_reference()) streams.push_back(*r);
                }
                for (const ObjectId id : streams) {
                    const Object* object = lookup(document, id);
                    const Stream* stream = object ? object->if_stream() : nullptr;
                    if (stream == nullptr) continue;
                    if (auto inner = frame_of(id, stream->dict, {})) {
                        std::vector<Frame> chain{std::move(*inner)};
                        std::set<ObjectId> seen{id};
                        descend(chain, seen, 1);
                    }
                }
            }
        }
    }
};

// The object's dictionary under `path`, for change; null when the path no
// longer leads to a direct dictionary.
Dictionary* dict_at(Document& document, const Location& where) {
    const auto found = document.objects.find(where.object);
    if (found == document.objects.end()) return nullptr;
    Dictionary* dict = found->second.if_dict();
    if (Stream* stream = found->second.if_stream()) dict = &stream->dict;
    for (const std::string& key : where.path) {
        if (dict == nullptr) return nullptr;
        Object* next = dict->find_mut(key);
        dict = next ? next->if_dict() : nullptr;
    }
    return dict;
}

// Adds the values to the stream's own resources, as far as they can be
// added: a /Resources or category given by reference is shared with other
// streams and is not extended. Whether anything was added.
bool add_resources(Document& document, ObjectId id, const std::vector<Missing>& names,
                   const std::vector<std::optional<Object>>& values) {
    const auto found = document.objects.find(id);
    Stream* stream = found == document.objects.end() ? nullptr : found->second.if_stream();
    if (stream == nullptr) return false;
    bool any_value = false;
    for (const auto& value : values) any_value = any_value || value.has_value();
    if (!any_value) return false;
    if (!stream->dict.has("Resources")) stream->dict.set("Resources", Object(Dictionary()));
    Dictionary* resources = stream->dict.find_mut("Resources")->if_dict();
    if (resources == nullptr) return false;
    bool added = false;
    for (std::size_t c = 0; c < CATEGORIES.size(); ++c) {
        bool wanted = false;
        for (std::size_t i = 0; i < names.size(); ++i) wanted = wanted || (names[i].category == c && values[i]);
        if (!wanted) continue;
        if (!resources->has(CATEGORIES[c])) resources->set(CATEGORIES[c], Object(Dictionary()));
        Dictionary* category = resources->find_mut(CATEGORIES[c])->if_dict();
        if (category == nullptr) continue;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].category != c || !values[i] || category->has(names[i].name)) continue;
            category->set(names[i].name, *values[i]);
            added = true;
        }
    }
    return added;
}

}  // namespace

std::vector<std::string_view> resource_tokens(std::string_view content) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= content.size(); ++i) {
        const bool end = i == content.size();
        if (!end && content[i] != ' ' && content[i] != '\t' && content[i] != '\n' && content[i] != '\r') continue;
        if (i > start) tokens.push_back(content.substr(start, i - start));
        start = i + 1;
    }
    return tokens;
}

const Dictionary* get_named_resource_dict_from_resources(const Dictionary& dict, const Document& document,
                                                         std::string_view category) {
    const Dictionary* resources = dict_or_ref(document, dict.find("Resources"));
    return resources ? dict_or_ref(document, resources->find(category)) : nullptr;
}

const Dictionary* get_named_resource_dict_from_stream_resources(const Dictionary& stream_dict, const Document& document,
                                                                std::string_view category) {
    return get_named_resource_dict_from_resources(stream_dict, document, category);
}

std::uint64_t propagate_missing_font_resources(FixupContext& context) {
    Document& document = context.document;
    const DefinitionMap definitions = document_definitions(document);
    bool any = false;
    for (const auto& map : definitions) any = any || !map.empty();
    if (!any) return 0;

    // What each form and tiling pattern lacks.
    std::map<ObjectId, std::vector<Missing>> lacking;
    for (const ObjectId id : stored::all_ids(document)) {
        const Object* object = lookup(document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr) continue;
        if (!key_is_name(stream->dict, "Subtype", "Form") && !key_is_integer(stream->dict, "PatternType", 1)) continue;
        const pdfa_rules::StepBytes& bytes = context.decoded(id, *stream);
        // What does not decode cannot be read for names; it stays as it is.
        if (!bytes.decoded) continue;
        const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
        auto names = missing_names(document, stream->dict, text);
        if (!names.empty()) lacking.emplace(id, std::move(names));
    }
    if (lacking.empty()) return 0;

    Walker walker{document, lacking, {}};
    walker.walk_pages();

    // A name no drawer defines comes from the document only when it is
    // defined one way throughout; otherwise it would be a guess.
    const auto fallback = [&](const Missing& name) -> std::optional<Object> {
        const auto& map = definitions[name.category];
        const auto found = map.find(name.name);
        if (found == map.end() || !found->second.unique) return std::nullopt;
        return found->second.first;
    };

    std::uint64_t count = 0;
    for (const auto& [id, names] : lacking) {
        const auto drawn = walker.draws.find(id);
        std::vector<Draw> draws = drawn == walker.draws.end() ? std::vector<Draw>{} : drawn->second;
        if (draws.empty()) draws.push_back({{}, std::vector<std::optional<Object>>(names.size())});
        for (Draw& draw : draws)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (!draw.values[i]) draw.values[i] = fallback(names[i]);

        // The distinct sets of values, in the order the pages meet them.
        std::vector<std::vector<std::optional<Object>>> bindings;
        std::vector<std::size_t> binding_of;
        for (const Draw& draw : draws) {
            std::size_t b = 0;
            while (b < bindings.size() && !(bindings[b] == draw.values)) ++b;
            if (b == bindings.size()) bindings.push_back(draw.values);
            binding_of.push_back(b);
        }
        // A copy for each further binding is drawn through its own entry;
        // an entry shared by drawers that differ cannot be split, and the
        // names they differ on stay missing.
        bool splittable = true;
        std::map<std::tuple<ObjectId, std::vector<std::string>, std::string>, std::size_t> entry_binding;
        for (std::size_t d = 0; d < draws.size() && splittable; ++d) {
            const Location& at = draws[d].where;
            const auto [it, added] = entry_binding.try_emplace({at.object, at.path, at.entry}, binding_of[d]);
            splittable = added || it->second == binding_of[d];
        }
        if (!splittable) {
            std::vector<std::optional<Object>> common = bindings[0];
            for (std::size_t i = 0; i < names.size(); ++i) {
                for (const auto& binding : bindings)
                    if (!(binding[i] == common[i])) common[i].reset();
                if (!common[i])
                    context.warn(folivane_support::text::coded(
                        "form-resource-ambiguous",
                        "form {} uses the resource /{}, which its drawers define differently; it was left missing",
                        folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation)),
                        folivane_support::text::param("name", names[i].name)));
            }
            bindings.assign(1, std::move(common));
        } else {
            for (std::size_t i = 0; i < names.size(); ++i)
                for (const auto& binding : bindings)
                    if (!binding[i]) {
                        context.warn(folivane_support::text::coded(
                            "form-resource-undefined",
                            "form {} uses the resource /{} which no drawer defines; it was left missing",
                            folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation)),
                            folivane_support::text::param("name", names[i].name)));
                        break;
                    }
        }

        const Object* original = lookup(document, id);
        if (original == nullptr || original->if_stream() == nullptr) continue;
        // Copies are made from the stream as it was, before its own entries.
        const Object pristine = *original;
        if (add_resources(document, id, names, bindings[0])) ++count;
        for (std::size_t b = 1; b < bindings.size(); ++b) {
            const ObjectId copy = document.add_object(pristine);
            if (add_resources(document, copy, names, bindings[b])) ++count;
            for (std::size_t d = 0; d < draws.size(); ++d) {
                if (binding_of[d] != b) continue;
                if (Dictionary* category = dict_at(document, draws[d].where))
                    category->set(draws[d].where.entry, Object(copy));
            }
        }
    }
    return count;
}

std::uint64_t fix_type3_font_resources(FixupContext& context) {
    Document& document = context.document;
    std::set<ObjectId> candidates;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict();
            dict && key_is_name(*dict, "Subtype", "Type3") && !dict->has("Resources"))
            candidates.insert(id);
    if (candidates.empty()) return 0;
    std::map<ObjectId, Object> page_resources;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* page = object.if_dict();
        if (page == nullptr || !key_is_name(*page, "Type", "Page")) continue;
        const Object* resources = page->find("Resources");
        const Dictionary* dict = dict_or_ref(document, resources);
        const Dictionary* fonts = dict ? dict_or_ref(document, dict->find("Font")) : nullptr;
        if (fonts == nullptr) continue;
        for (const auto& entry : *fonts)
            if (const ObjectId* ref = entry.value.if_reference(); ref && candidates.contains(*ref))
                page_resources.insert_or_assign(*ref, *resources);
    }
    std::uint64_t count = 0;
    for (const ObjectId id : candidates) {
        Object value;
        if (const auto found = page_resources.find(id); found != page_resources.end()) {
            value = found->second;
        } else {
            value = Object(Dictionary{{"ProcSet", Object(Array{Object("PDF"), Object("ImageB")})}});
        }
        Dictionary* font = document.objects.at(id).if_dict();
        if (font == nullptr) continue;
        font->set("Resources", std::move(value));
        ++count;
    }
    return count;
}

std::uint64_t fix_content_stream_resources_extra(FixupContext& context) {
    std::uint64_t patterns = 0;
    for (const ObjectId id : stored::all_ids(context.document)) {
        const Object* object = lookup(context.document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr || !key_is_integer(stream->dict, "PatternType", 1) ||
            !key_is_name(stream->dict, "Type", "Pattern") || stream->dict.has("Resources"))
            continue;
        context.document.objects.at(id).if_stream()->dict.set("Resources", Object(Dictionary()));
        ++patterns;
    }
    const std::uint64_t streams = propagate_missing_font_resources(context);
    return patterns + streams + fix_type3_font_resources(context);
}

}  // namespace pdf_manip::pdfa_fixups
