#include "pdf_manip/signatures.hpp"

#include <set>

namespace pdf_manip::signatures {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

namespace {

bool names_sig(const Object* type) { return type && type->if_name() && *type->if_name() == "Sig"; }

// The field tree from `fields` down (at most 32 deep), /FT inherited; each
// field once.
std::size_t unsign_fields(Document& document, const Object& fields, bool signature, std::set<ObjectId>& seen,
                          int depth) {
    const Object* list = &fields;
    if (const ObjectId* ref = fields.if_reference()) {
        const auto it = document.objects.find(*ref);
        list = it == document.objects.end() ? nullptr : &it->second;
    }
    const auto* array = list ? list->if_array() : nullptr;
    if (array == nullptr || depth > 32) return 0;
    std::size_t count = 0;
    for (const Object& element : *array) {
        const ObjectId* ref = element.if_reference();
        if (ref == nullptr || !seen.insert(*ref).second) continue;
        auto field = document.get_dictionary_mut(*ref);
        if (!field) continue;
        bool sig = signature;
        if (const Object* type = (*field)->find("FT"); type && type->if_name()) sig = names_sig(type);
        if (sig && (*field)->remove("V")) ++count;
        if (const Object* kids = (*field)->find("Kids")) {
            // A copy: the walk changes objects the array may stand among.
            const Object copy = *kids;
            count += unsign_fields(document, copy, sig, seen, depth + 1);
        }
    }
    return count;
}

}  // namespace

std::size_t strip_signature_values(Document& document, Permissions permissions) {
    std::size_t count = 0;
    // The form's tree first, for the fields that inherit /FT /Sig.
    if (const auto catalog = document.catalog())
        if (const Object* form_ref = (*catalog)->find("AcroForm")) {
            const Dictionary* form = form_ref->if_dict();
            if (const ObjectId* ref = form_ref->if_reference()) {
                const auto it = document.objects.find(*ref);
                form = it == document.objects.end() ? nullptr : it->second.if_dict();
            }
            if (form != nullptr)
                if (const Object* fields = form->find("Fields")) {
                    std::set<ObjectId> seen;
                    const Object copy = *fields;
                    count += unsign_fields(document, copy, false, seen, 0);
                }
        }
    // Then every signature dictionary the tree does not reach.
    for (auto& [id, object] : document.objects)
        if (Dictionary* dict = object.if_dict(); dict && names_sig(dict->find("FT")) && dict->remove("V")) ++count;
    if (count == 0 && permissions == Permissions::WhenValuesRemoved) return 0;
    // The flags and permissions that speak of signatures.
    for (auto& [id, object] : document.objects) {
        Dictionary* dict = object.if_dict();
        if (!dict) continue;
        if (dict->has("Fields")) dict->remove("SigFlags");
        if (dict->has_type("Catalog")) {
            dict->remove("Perms");
            // A form written inside the catalog is no indirect object of its own.
            if (Object* form = dict->find_mut("AcroForm"); form && form->if_dict()) form->if_dict()->remove("SigFlags");
        }
    }
    return count;
}

}  // namespace pdf_manip::signatures
