// File specifications and the document's embedded files by level: PDF/A-1
// allows no embedded file, and the steps remove them. PDF/A-2 allows
// embedded PDF/A files and PDF/A-3 any file: there the conversion's clean-up
// has already removed what the level forbids and kept the rest (a PDF/A
// attachment, an e-invoice's XML), which these steps must not undo.
#include <vector>

#include "pdf_manip/pdfa_fixups/streams.hpp"
#include "stream_steps.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Object;
namespace steps = stream_steps;

namespace {

bool is_filespec_type(const Object* type) {
    const std::string* name = type ? type->if_name() : nullptr;
    if (name == nullptr || name->size() != 8) return false;
    constexpr std::string_view WANT = "filespec";
    for (std::size_t i = 0; i < 8; ++i) {
        char c = (*name)[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != WANT[i]) return false;
    }
    return true;
}

bool keeps_embedded_files(const FixupContext& context) { return context.part() >= 2; }

std::uint64_t fix_dictionary_and_fs(Dictionary& dict) {
    std::uint64_t count = fix_file_spec_ef_extra::fix_filespec_dict(dict) ? 1 : 0;
    if (Object* fs = dict.find_mut("FS"))
        if (Dictionary* inner = fs->if_dict()) count += fix_file_spec_ef_extra::fix_filespec_dict(*inner) ? 1 : 0;
    return count;
}

}  // namespace

namespace fix_file_spec_ef_extra {

bool fix_filespec_dict(Dictionary& dict) {
    if (!dict.remove("EF")) return false;
    if (is_filespec_type(dict.find("Type"))) dict.remove("Type");
    const Object* f = dict.find("F");
    const Object* uf = dict.find("UF");
    if (f == nullptr && uf == nullptr) {
        dict.set("F", Object::string("attachment"));
        dict.set("UF", Object::string("attachment"));
    } else if (f == nullptr) {
        dict.set("F", Object(*uf));
    } else if (uf == nullptr) {
        dict.set("UF", Object(*f));
    }
    return true;
}

std::uint64_t run(FixupContext& context) {
    if (keeps_embedded_files(context)) return 0;
    Document& document = context.document;
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(document.objects)) ids.push_back(id);
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        auto found = std::as_const(document.objects).find(id);
        if (found == document.objects.end()) continue;
        const Dictionary* seen = found->second.if_dict();
        if (seen == nullptr && found->second.if_stream()) seen = &found->second.if_stream()->dict;
        // Only an object that holds /EF at its top or in a direct /FS is
        // touched (and so marked changed).
        if (seen == nullptr) continue;
        const Object* fs = seen->find("FS");
        if (!seen->has("EF") && !(fs && fs->if_dict() && fs->if_dict()->has("EF"))) continue;
        Object& object = document.objects.at(id);
        Dictionary* dict = object.if_dict();
        if (dict == nullptr && object.if_stream()) dict = &object.if_stream()->dict;
        count += fix_dictionary_and_fs(*dict);
    }
    return count;
}

}  // namespace fix_file_spec_ef_extra

std::uint64_t fix_embedded_files(FixupContext& context) {
    if (keeps_embedded_files(context)) return 0;
    Document& document = context.document;
    const Object* root = document.trailer.find("Root");
    const ObjectId* root_id = root ? root->if_reference() : nullptr;
    if (root_id == nullptr) return 0;
    auto catalog = std::as_const(document.objects).find(*root_id);
    if (catalog == document.objects.end() || !catalog->second.if_dict()) return 0;
    // PDF 1.4 knows no associated files: the catalog's /AF names the
    // attachments that go here (a PDF/A-3 file converted down keeps it).
    if (catalog->second.if_dict()->has("AF")) document.objects.at(*root_id).if_dict()->remove("AF");
    const Object* names = catalog->second.if_dict()->find("Names");
    if (names == nullptr) return 0;
    if (const ObjectId* names_id = names->if_reference()) {
        auto target = std::as_const(document.objects).find(*names_id);
        if (target == document.objects.end() || !target->second.if_dict() ||
            !target->second.if_dict()->has("EmbeddedFiles"))
            return 0;
        document.objects.at(*names_id).if_dict()->remove("EmbeddedFiles");
        return 0;
    }
    if (!names->if_dict() || !names->if_dict()->has("EmbeddedFiles")) return 0;
    document.objects.at(*root_id).if_dict()->find_mut("Names")->if_dict()->remove("EmbeddedFiles");
    return 0;
}

}  // namespace pdf_manip::pdfa_fixups
