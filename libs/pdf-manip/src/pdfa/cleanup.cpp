// The "cleanup" step: what no PDF/A file may carry anywhere, taken out
// before the other repairs look at the document. Scripts go at every level;
// attachments go or stay by level (none at part 1, PDF/A files at part 2,
// any file at part 3, which asks for its relationship and type instead);
// strings longer than the level allows are cut, and binary inline images
// that could end early are written in hexadecimal.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "folivane_objkit/common_data_structures.hpp"
#include "output_steps.hpp"
#include "pdf_manip/attachments.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_claim.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_manip/pdfa_xmp.hpp"

namespace pdf_manip::pdfa {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// Direct values nest; a hostile file can nest them deep.
constexpr int MAX_NESTING = 64;

const Dictionary* resolved_dict(const Document& document, const Object& value, std::optional<ObjectId>* id = nullptr) {
    const auto target = document.dereference(value);
    if (!target) return nullptr;
    if (id) *id = target->first;
    return target->second->if_dict();
}

bool is_name(const Dictionary& dict, std::string_view key, std::string_view name) {
    const Object* value = dict.find(key);
    const std::string* text = value ? value->if_name() : nullptr;
    return text && *text == name;
}

bool is_javascript(const Dictionary& action) { return is_name(action, "S", "JavaScript"); }

// ---- JavaScript ------------------------------------------------------------

class ScriptRemover {
public:
    explicit ScriptRemover(Document& document) : document_(document) {}

    void run() {
        remove_name_tree();
        for (auto& [id, object] : document_.objects) visit(object, 0);
    }
    std::uint64_t removed() const { return removed_; }

private:
    // Counts an action dictionary once, however many places name it.
    void count(const Object& value) {
        std::optional<ObjectId> id;
        if (!resolved_dict(document_, value, &id)) return;
        if (id && !counted_.insert(*id).second) return;
        ++removed_;
    }

    // The JavaScript actions among an /AA dictionary's entries.
    void count_in_additional_actions(const Object& value) {
        const Dictionary* aa = resolved_dict(document_, value);
        if (!aa) return;
        for (const auto& entry : *aa) {
            const Dictionary* action = resolved_dict(document_, entry.value);
            if (action && is_javascript(*action)) count(entry.value);
        }
    }

    void remove_name_tree() {
        auto catalog = document_.catalog();
        if (!catalog) return;
        const Object* names_value = (*catalog)->find("Names");
        if (!names_value) return;
        std::optional<ObjectId> names_id;
        const Dictionary* names = resolved_dict(document_, *names_value, &names_id);
        if (!names || !names->has("JavaScript")) return;
        if (const Dictionary* tree = resolved_dict(document_, *names->find("JavaScript"))) {
            for (const auto& [key, action] : attachments::collect_name_tree_values(document_, *tree)) count(*action);
        }
        Dictionary* target = nullptr;
        if (names_id) {
            if (auto d = document_.get_dictionary_mut(*names_id)) target = *d;
        } else if (auto c = document_.catalog_mut()) {
            if (Object* direct = (*c)->find_mut("Names")) target = direct->if_dict();
        }
        if (target) target->remove("JavaScript");
    }

    void visit(Object& object, int depth) {
        if (depth > MAX_NESTING) return;
        if (auto* dict = object.if_dict()) {
            visit_dict(*dict, depth);
        } else if (auto* stream = object.if_stream()) {
            visit_dict(stream->dict, depth);
        } else if (auto* array = object.if_array()) {
            for (Object& element : *array) visit(element, depth + 1);
        }
    }

    void visit_dict(Dictionary& dict, int depth) {
        if (const Object* aa = dict.find("AA")) {
            count_in_additional_actions(*aa);
            dict.remove("AA");
        }
        for (const std::string_view key : {"A", "OpenAction"}) {
            const Object* value = dict.find(key);
            const Dictionary* action = value ? resolved_dict(document_, *value) : nullptr;
            if (action && is_javascript(*action)) {
                count(*value);
                dict.remove(key);
            }
        }
        // A chain of actions: the scripts leave it, the rest stays.
        if (dict.has("S")) {
            if (Object* next = dict.find_mut("Next")) {
                if (auto* chain = next->if_array()) {
                    std::erase_if(*chain, [&](const Object& element) {
                        const Dictionary* action = resolved_dict(document_, element);
                        if (!action || !is_javascript(*action)) return false;
                        count(element);
                        return true;
                    });
                } else if (const Dictionary* action = resolved_dict(document_, *next);
                           action && is_javascript(*action)) {
                    count(*next);
                    dict.remove("Next");
                }
            }
        }
        dict.for_each_mut([&](std::string_view, Object& value) { visit(value, depth + 1); });
    }

    Document& document_;
    std::set<ObjectId> counted_;
    std::uint64_t removed_ = 0;
};

// ---- attachments -----------------------------------------------------------

// The catalog's /Names dictionary, for changing.
Dictionary* names_dict_mut(Document& document) {
    auto catalog = document.catalog_mut();
    if (!catalog) return nullptr;
    Object* names = (*catalog)->find_mut("Names");
    if (!names) return nullptr;
    if (auto* direct = names->if_dict()) return direct;
    if (const ObjectId* ref = names->if_reference()) {
        if (auto d = document.get_dictionary_mut(*ref)) return *d;
    }
    return nullptr;
}

const Dictionary* embedded_files_tree(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return nullptr;
    const Object* names = (*catalog)->find("Names");
    const Dictionary* names_dict = names ? resolved_dict(document, *names) : nullptr;
    const Object* tree = names_dict ? names_dict->find("EmbeddedFiles") : nullptr;
    return tree ? resolved_dict(document, *tree) : nullptr;
}

bool is_file_specification(const Dictionary& dict) { return dict.has("EF") || dict.has_type("Filespec"); }

// The pages' /Annots arrays, for changing: each array once.
template <class F>
void for_each_annots_array(Document& document, F&& f) {
    std::set<ObjectId> seen_arrays;
    for (const auto& [number, page_id] : document.get_pages()) {
        auto page = document.get_dictionary_mut(page_id);
        if (!page) continue;
        Object* annots = (*page)->find_mut("Annots");
        if (!annots) continue;
        if (auto* direct = annots->if_array()) {
            f(*direct);
        } else if (const ObjectId* ref = annots->if_reference()) {
            if (!seen_arrays.insert(*ref).second) continue;
            const ObjectId id = *ref;
            if (auto target = document.get_object_mut(id); target && (*target)->if_array()) f(*(*target)->if_array());
        }
    }
}

// Unlinks the FileAttachment annotations; their file specifications'
// ids go into `specs`.
std::uint64_t remove_file_attachment_annotations(Document& document, std::set<ObjectId>& specs) {
    std::uint64_t removed = 0;
    for_each_annots_array(document, [&](Array& annots) {
        removed += std::erase_if(annots, [&](const Object& element) {
            const Dictionary* annot = resolved_dict(document, element);
            if (!annot || !is_name(*annot, "Subtype", "FileAttachment")) return false;
            if (const Object* fs = annot->find("FS"); fs && fs->if_reference()) specs.insert(*fs->if_reference());
            return true;
        });
    });
    return removed;
}

// Calls f on every file specification dictionary with /EF (direct ones
// included); f gets the dictionary and its id when it is an object itself.
template <class F>
void for_each_embedding_spec(Document& document, F&& f) {
    const auto walk = [&](auto&& self, Object& value, std::optional<ObjectId> id, int depth) -> void {
        if (depth > MAX_NESTING) return;
        if (auto* dict = value.if_dict()) {
            if (dict->has("EF") && is_file_specification(*dict)) f(*dict, id);
            dict->for_each_mut([&](std::string_view, Object& v) { self(self, v, std::nullopt, depth + 1); });
        } else if (auto* array = value.if_array()) {
            for (Object& element : *array) self(self, element, std::nullopt, depth + 1);
        }
    };
    for (auto& [id, object] : document.objects) walk(walk, object, id, 0);
}

// The decoded bytes of a file specification's embedded file (/EF /F, else
// /EF /UF).
std::optional<folivane_objkit::object::Bytes> embedded_bytes(const Document& document, const Dictionary& spec) {
    const Object* ef = spec.find("EF");
    const Dictionary* files = ef ? resolved_dict(document, *ef) : nullptr;
    if (!files) return std::nullopt;
    for (const std::string_view key : {"F", "UF"}) {
        const Object* file = files->find(key);
        if (!file) continue;
        const auto target = document.dereference(*file);
        const auto* stream = target ? target->second->if_stream() : nullptr;
        if (!stream) continue;
        auto bytes = document.decode_stream(*stream, std::nullopt, false);
        if (bytes) return std::move(*bytes);
    }
    return std::nullopt;
}

// A PDF/A-1 or PDF/A-2 file: a "%PDF-" header and a packet claiming part 1
// or 2. PDF/A-2 allows only such attachments.
bool is_pdfa1_or_2(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view HEADER = "%PDF-";
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
    if (head.find(HEADER) == std::string_view::npos) return false;
    auto inner = Document::load_mem(bytes);
    if (!inner) return false;
    const auto claimed = claimed_pdfa_part(*inner);
    return claimed && (*claimed == 1 || *claimed == 2);
}

// A file specification whose file is taken out keeps only the file's
// name, as the fix-ups leave one at part 1: no /EF, no /RF (whose related
// files are embedded ones too) and no /Type /Filespec, which validators of
// part 2 read as a claim that the file is embedded.
void drop_embedded_file(Dictionary& spec) {
    (void)pdfa_fixups::fix_file_spec_ef_extra::fix_filespec_dict(spec);
    spec.remove("RF");
}

// Associated files (/AF of the catalog, pages, structure elements,
// annotations, forms and property lists) that embed nothing would name
// files outside the document, which neither part 1 nor part 2 allows: such
// entries go, and an /AF left empty goes with them.
void drop_associations_without_files(Document& document) {
    const auto keeps_file = [&](const Object& element) {
        const Dictionary* spec = resolved_dict(document, element);
        return spec != nullptr && spec->has("EF");
    };
    std::set<ObjectId> shared_arrays;
    const auto prune = [&](Dictionary& dict) {
        Object* af = dict.find_mut("AF");
        if (af == nullptr) return;
        if (const ObjectId* ref = af->if_reference()) {
            shared_arrays.insert(*ref);
            return;
        }
        Array* array = af->if_array();
        if (array == nullptr) return;
        std::erase_if(*array, [&](const Object& element) { return !keeps_file(element); });
        if (array->empty()) dict.remove("AF");
    };
    const auto walk = [&](auto&& self, Object& value, int depth) -> void {
        if (depth > MAX_NESTING) return;
        Dictionary* dict = value.if_dict();
        if (dict == nullptr && value.if_stream()) dict = &value.if_stream()->dict;
        if (dict != nullptr) {
            prune(*dict);
            dict->for_each_mut([&](std::string_view, Object& v) { self(self, v, depth + 1); });
        } else if (auto* array = value.if_array()) {
            for (Object& element : *array) self(self, element, depth + 1);
        }
    };
    for (auto& [id, object] : document.objects) walk(walk, object, 0);
    // An /AF array that is an object of its own is pruned in place; an
    // emptied one stays as an empty array, harmless to whatever names it.
    for (const ObjectId& id : shared_arrays) {
        auto target = document.get_object_mut(id);
        if (!target || !(*target)->if_array()) continue;
        Array& array = *(*target)->if_array();
        std::vector<bool> keep;
        keep.reserve(array.size());
        for (const Object& element : array) keep.push_back(keeps_file(element));
        std::size_t index = 0;
        std::erase_if(array, [&](const Object&) { return !keep[index++]; });
    }
}

// The attachments' name tree keeps only entries that still embed their
// file: what the entry-by-entry removal could not reach (a tree in the
// catalog's own /Names, entries under /Kids) loses its file above and its
// entry here. A tree left with none goes.
void unlist_files_taken_out(Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return;
    const Object* names = (*catalog)->find("Names");
    const Dictionary* names_dict = names ? resolved_dict(document, *names) : nullptr;
    const Object* root = names_dict ? names_dict->find("EmbeddedFiles") : nullptr;
    if (root == nullptr) return;
    const auto embeds = [&](const Object& value) {
        const Dictionary* spec = resolved_dict(document, value);
        return spec != nullptr && spec->has("EF");
    };
    // The nodes, each once: direct ones are changed where they stand.
    std::set<ObjectId> seen;
    bool any_left = false;
    const auto prune = [&](auto&& self, Object& node_value, int depth) -> void {
        if (depth > MAX_NESTING) return;
        Dictionary* node = node_value.if_dict();
        if (const ObjectId* ref = node_value.if_reference()) {
            if (!seen.insert(*ref).second) return;
            auto target = document.get_dictionary_mut(*ref);
            node = target ? *target : nullptr;
        }
        if (node == nullptr) return;
        if (Object* pairs = node->find_mut("Names"); pairs && pairs->if_array()) {
            Array& array = *pairs->if_array();
            Array kept;
            for (std::size_t i = 0; i + 1 < array.size(); i += 2) {
                if (!embeds(array[i + 1])) continue;
                kept.push_back(std::move(array[i]));
                kept.push_back(std::move(array[i + 1]));
            }
            any_left = any_left || !kept.empty();
            array = std::move(kept);
        }
        if (Object* kids = node->find_mut("Kids")) {
            Array* list = kids->if_array();
            if (const ObjectId* ref = kids->if_reference()) {
                auto target = document.get_object_mut(*ref);
                list = target ? (*target)->if_array() : nullptr;
            }
            if (list == nullptr) return;
            // The kids are other objects (or direct nodes of this one): a
            // copy of the list keeps the walk off the array it changes.
            Array copy = *list;
            for (Object& kid : copy) {
                if (kid.if_reference()) {
                    self(self, kid, depth + 1);
                }
            }
            for (Object& kid : *list)
                if (kid.if_dict()) self(self, kid, depth + 1);
        }
    };
    Object root_copy = *root;
    if (root_copy.if_reference()) {
        prune(prune, root_copy, 0);
    } else if (Dictionary* direct = names_dict_mut(document)) {
        prune(prune, *direct->find_mut("EmbeddedFiles"), 0);
    }
    if (!any_left)
        if (Dictionary* direct = names_dict_mut(document)) direct->remove("EmbeddedFiles");
}

void remove_all_attachments(PdfAConversion& c) {
    Document& document = c.document;
    std::set<ObjectId> tree_specs;
    if (const Dictionary* tree = embedded_files_tree(document)) {
        const auto values = attachments::collect_name_tree_values(document, *tree);
        c.report.embedded_files_removed += values.size();
        for (const auto& [key, value] : values)
            if (const ObjectId* ref = value->if_reference()) tree_specs.insert(*ref);
        if (Dictionary* names = names_dict_mut(document)) names->remove("EmbeddedFiles");
    }
    c.report.file_attachment_annotations_removed += remove_file_attachment_annotations(document, tree_specs);
    // What else embeds a file (a link's target, say) loses the file; the
    // specification stays as a reference by name. The specifications of
    // what was removed above are not counted again.
    bool dropped = !tree_specs.empty();
    for_each_embedding_spec(document, [&](Dictionary& spec, std::optional<ObjectId> id) {
        drop_embedded_file(spec);
        dropped = true;
        if (!id || !tree_specs.contains(*id)) ++c.report.embedded_files_removed;
    });
    // A document that embedded nothing is not walked again.
    if (dropped) drop_associations_without_files(document);
}

void keep_pdfa_attachments(PdfAConversion& c) {
    Document& document = c.document;
    std::set<ObjectId> counted;
    if (const Dictionary* tree = embedded_files_tree(document)) {
        std::vector<std::pair<std::string, std::optional<ObjectId>>> doomed;
        for (const auto& [name, value] : attachments::collect_name_tree_values(document, *tree)) {
            std::optional<ObjectId> id;
            const Dictionary* spec = resolved_dict(document, *value, &id);
            const auto bytes = spec ? embedded_bytes(document, *spec) : std::nullopt;
            if (!bytes || !is_pdfa1_or_2(*bytes)) doomed.emplace_back(name, id);
        }
        for (const auto& [name, id] : doomed) {
            if (!attachments::remove_attachment(document, name)) continue;
            ++c.report.embedded_files_removed;
            if (id) counted.insert(*id);
        }
    }
    // Whatever could not be unlinked from the tree, and every other
    // specification embedding a file that is not PDF/A (an annotation's, a
    // link's), loses the file; one already counted above is not counted again.
    bool dropped = !counted.empty();
    std::vector<std::pair<Dictionary*, std::optional<ObjectId>>> specs;
    for_each_embedding_spec(document,
                            [&](Dictionary& spec, std::optional<ObjectId> id) { specs.emplace_back(&spec, id); });
    for (auto& [spec, id] : specs) {
        const auto bytes = embedded_bytes(document, *spec);
        if (bytes && is_pdfa1_or_2(*bytes)) continue;
        drop_embedded_file(*spec);
        dropped = true;
        if (!id || !counted.contains(*id)) ++c.report.embedded_files_removed;
    }
    if (!dropped) return;
    drop_associations_without_files(document);
    unlist_files_taken_out(document);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

std::string mime_type_for(std::string_view file_name) {
    const std::string name = lower(std::string(file_name));
    if (name.ends_with(".xml")) return "text/xml";
    if (name.ends_with(".pdf")) return "application/pdf";
    return "application/octet-stream";
}

std::string spec_file_name(const Dictionary& spec) {
    for (const std::string_view key : {"UF", "F"}) {
        const Object* value = spec.find(key);
        if (value && value->is_string()) {
            if (auto text = folivane_objkit::common_data_structures::decode_text_string(*value)) return *text;
        }
    }
    return {};
}

// A file specification embedding a file has a name in both /F and /UF, as
// PDF/A-3 asks: the one it has in the other, "attachment" without either.
void name_both_ways(Dictionary& spec) {
    const Object* f = spec.find("F");
    const Object* uf = spec.find("UF");
    if (f == nullptr && uf == nullptr) {
        spec.set("F", Object::string("attachment"));
        spec.set("UF", Object::string("attachment"));
    } else if (f == nullptr) {
        spec.set("F", Object(*uf));
    } else if (uf == nullptr) {
        spec.set("UF", Object(*f));
    }
}

// PDF/A-3 wants every embedded file listed among the document's
// attachments. Files embedded only for an annotation, a structure element
// or a page (associated files, a player's media) are listed under their
// own name, made unique with a number; the file specification dictionary is the same
// object, so what pointed at it still does.
void register_unlisted_specs(Document& document, const std::vector<ObjectId>& specs) {
    std::set<ObjectId> listed;
    std::set<std::string> names;
    if (const Dictionary* tree = embedded_files_tree(document)) {
        for (const auto& [name, value] : attachments::collect_name_tree_values(document, *tree)) {
            names.insert(name);
            if (const ObjectId* ref = value->if_reference()) listed.insert(*ref);
        }
    }
    for (const ObjectId& id : specs) {
        auto spec = document.get_dictionary_mut(id);
        if (!spec) continue;
        name_both_ways(**spec);
        if (listed.contains(id)) continue;
        std::string base = spec_file_name(**spec);
        if (base.empty()) base = "attachment";
        std::string name = base;
        for (int n = 2; names.contains(name); ++n) name = fmt::format("{} ({})", base, n);
        if (attachments::register_attachment(document, name, id)) {
            names.insert(name);
            listed.insert(id);
        }
    }
}

// PDF/A-3 keeps every attachment and asks each to say what it is: the
// specification's relationship to the document and its place in the
// catalog's /AF, the stream's MIME type and modification date.
void make_attachments_conform(PdfAConversion& c) {
    Document& document = c.document;
    const std::string mod_date = pdfa_xmp::pdf_date(pdfa_xmp::utc_instant(c.time));
    // Direct specifications cannot be listed in /AF by reference: they
    // become objects of their own first, where they stand.
    std::vector<ObjectId> ids;
    const auto walk = [&](auto&& self, Object& value, int depth) -> void {
        if (depth > MAX_NESTING) return;
        if (auto* dict = value.if_dict()) {
            if (depth > 0 && dict->has("EF") && is_file_specification(*dict)) {
                const ObjectId id = document.add_object(Object(std::move(*dict)));
                value = Object(id);
                ids.push_back(id);
                return;
            }
            dict->for_each_mut([&](std::string_view, Object& v) { self(self, v, depth + 1); });
        } else if (auto* array = value.if_array()) {
            for (Object& element : *array) self(self, element, depth + 1);
        }
    };
    // The map keeps its nodes in place while objects are added.
    std::vector<ObjectId> holders;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (!object.is_stream()) holders.push_back(id);
    for (const ObjectId& holder : holders) {
        Object& object = document.objects.at(holder);
        if (const Dictionary* dict = object.if_dict(); dict && dict->has("EF") && is_file_specification(*dict)) {
            ids.push_back(holder);
            continue;
        }
        walk(walk, object, 0);
    }

    std::vector<ObjectId> streams;
    for (const ObjectId& id : ids) {
        auto spec = document.get_dictionary_mut(id);
        if (!spec) continue;
        Dictionary& dict = **spec;
        if (!dict.has("AFRelationship")) dict.set("AFRelationship", Object("Unspecified"));
        if (!dict.has("Type")) dict.set("Type", Object("Filespec"));
        const std::string mime = mime_type_for(spec_file_name(dict));
        const Object* ef = dict.find("EF");
        const Dictionary* files = ef ? resolved_dict(document, *ef) : nullptr;
        if (!files) continue;
        for (const auto& entry : *files) {
            const auto target = document.dereference(entry.value);
            if (target && target->first && target->second->is_stream()) streams.push_back(*target->first);
        }
        for (const ObjectId& stream_id : streams) {
            auto object = document.get_object_mut(stream_id);
            Stream* stream = object ? (*object)->if_stream() : nullptr;
            if (!stream) continue;
            // The stream says what it is, as validators of every part want.
            if (const Object* type = stream->dict.find("Type");
                type == nullptr || !type->is_name() || *type->if_name() != "EmbeddedFile")
                stream->dict.set("Type", Object::name("EmbeddedFile"));
            if (!stream->dict.has("Subtype")) stream->dict.set("Subtype", Object::name(mime));
            Object* params = stream->dict.find_mut("Params");
            if (!params || !params->is_dict()) {
                stream->dict.set("Params", Object(Dictionary{}));
                params = stream->dict.find_mut("Params");
            }
            if (!params->if_dict()->has("ModDate")) params->if_dict()->set("ModDate", Object::string(mod_date));
        }
        streams.clear();
    }

    register_unlisted_specs(document, ids);

    auto catalog = document.catalog_mut();
    if (!catalog || ids.empty()) return;
    Object* af = (*catalog)->find_mut("AF");
    if (!af || !af->is_array()) {
        (*catalog)->set("AF", Object(Array{}));
        af = (*catalog)->find_mut("AF");
    }
    Array& listed = *af->if_array();
    for (const ObjectId& id : ids) {
        const bool present = std::any_of(listed.begin(), listed.end(), [&](const Object& element) {
            return element.if_reference() && *element.if_reference() == id;
        });
        if (!present) listed.push_back(Object(id));
    }
}

// ---- long strings ------------------------------------------------------------

std::uint64_t shorten_long_strings(PdfAConversion& c) {
    const std::size_t limit = part(c.level) == 1 ? 65535 : 32767;
    Document& document = c.document;
    std::set<ObjectId> targets;
    for (const auto& [number, page] : document.get_pages())
        for (const ObjectId& id : document.get_page_contents(page)) targets.insert(id);
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const auto* stream = object.if_stream();
        if (stream && stream->dict.has_type("XObject") && is_name(stream->dict, "Subtype", "Form")) targets.insert(id);
    }
    std::uint64_t changed = 0;
    for (const ObjectId& id : targets) {
        const auto found = std::as_const(document.objects).find(id);
        if (found == document.objects.end() || !found->second.is_stream()) continue;
        const Stream& stream = *found->second.if_stream();
        // No string can be longer than the whole content.
        if (!stream.dict.has("Filter") && stream.content.size() <= limit) continue;
        const auto plain = pdfa_rules::decode_for_step(document, stream);
        if (!plain.decoded || !plain.complete || plain.bytes.size() <= limit) continue;
        auto cut = inline_image::truncate_image_stream_strings(plain.bytes, limit);
        if (cut == plain.bytes) continue;
        // Stored compressed again, as the inline-image repairs store theirs;
        // plainly when the encoder fails.
        Stream& target = *document.objects.at(id).if_stream();
        auto packed = pdfa_fixups::inline_flate_compress(cut);
        target.set_plain_content(std::move(cut));
        if (packed) {
            target.dict.set("Filter", Object::name("FlateDecode"));
            target.set_content(std::move(*packed));
        }
        ++changed;
    }
    return changed;
}

}  // namespace

StepResult clean_up_document(PdfAConversion& c) {
    ScriptRemover scripts(c.document);
    scripts.run();
    c.report.js_actions_removed += scripts.removed();

    switch (part(c.level)) {
        case 1:
            remove_all_attachments(c);
            break;
        case 2:
            keep_pdfa_attachments(c);
            break;
        default:
            make_attachments_conform(c);
            break;
    }
    // Binary inline images whose data could hold a false end are written in
    // hexadecimal before any later step reads the content (the fix-up pass
    // does it again for what the steps in between add); not counted.
    (void)pdfa_fixups::fix_binary_inline_image_ei(c.document);
    c.report.long_string_fixes += shorten_long_strings(c);
    return {};
}

}  // namespace pdf_manip::pdfa
