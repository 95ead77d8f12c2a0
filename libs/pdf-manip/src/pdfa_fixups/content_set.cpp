// The content streams of a document: what every content step of the fix-up
// pass visits.
#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

void add_references(const Array& array, std::set<ObjectId>& out) {
    for (const Object& item : array)
        if (const ObjectId* ref = item.if_reference()) out.insert(*ref);
}

void add_reference_values(const Dictionary& dict, std::set<ObjectId>& out) {
    for (const auto& entry : dict)
        if (const ObjectId* ref = entry.value.if_reference()) out.insert(*ref);
}

bool name_is(const Dictionary& dict, std::string_view key, std::string_view value) {
    const Object* found = dict.find(key);
    const std::string* name = found ? found->if_name() : nullptr;
    return name != nullptr && *name == value;
}

// A page's /Contents: one reference (to a stream, or to an array object of
// stream references), or a direct array of references.
void add_page_contents(const Document& document, const Dictionary& page, std::set<ObjectId>& out) {
    const Object* contents = page.find("Contents");
    if (contents == nullptr) return;
    if (const Array* array = contents->if_array()) {
        add_references(*array, out);
        return;
    }
    const ObjectId* ref = contents->if_reference();
    if (ref == nullptr) return;
    const auto target = document.objects.find(*ref);
    if (target != document.objects.end())
        if (const Array* array = target->second.if_array()) {
            add_references(*array, out);
            return;
        }
    // A missing target, or anything but an array, is named as it stands:
    // every step looks the id up and passes over what is not a stream.
    out.insert(*ref);
}

void add_appearances(const Dictionary& annotation, std::set<ObjectId>& out) {
    const Object* ap = annotation.find("AP");
    const Dictionary* appearances = ap ? ap->if_dict() : nullptr;
    if (appearances == nullptr) return;
    for (const auto& entry : *appearances) {
        if (const ObjectId* ref = entry.value.if_reference()) {
            out.insert(*ref);
        } else if (const Dictionary* states = entry.value.if_dict()) {
            add_reference_values(*states, out);
        }
    }
}

void add_char_procs(const Document& document, const Dictionary& font, std::set<ObjectId>& out) {
    const Object* procs = font.find("CharProcs");
    if (procs == nullptr) return;
    const Dictionary* dict = procs->if_dict();
    if (const ObjectId* ref = procs->if_reference()) {
        const auto target = document.objects.find(*ref);
        dict = target != document.objects.end() ? target->second.if_dict() : nullptr;
    }
    if (dict != nullptr) add_reference_values(*dict, out);
}

}  // namespace

std::set<ObjectId> collect_content_stream_ids(const Document& document) {
    std::set<ObjectId> out;
    for (const auto& [id, object] : document.objects) {
        if (const Dictionary* dict = object.if_dict()) {
            if (name_is(*dict, "Type", "Page")) add_page_contents(document, *dict, out);
            if (name_is(*dict, "Type", "Annot") || name_is(*dict, "Type", "Annotation")) add_appearances(*dict, out);
            if (name_is(*dict, "Subtype", "Type3")) add_char_procs(document, *dict, out);
        } else if (const Stream* stream = object.if_stream()) {
            const Object* pattern = stream->dict.find("PatternType");
            const std::int64_t* pattern_type = pattern ? pattern->if_integer() : nullptr;
            if (name_is(stream->dict, "Subtype", "Form") || (pattern_type != nullptr && *pattern_type == 1))
                out.insert(id);
        }
    }
    return out;
}

}  // namespace pdf_manip::pdfa_fixups
