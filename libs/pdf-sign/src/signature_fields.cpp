#include "folivane_sign/signature_fields.hpp"

#include <fmt/format.h>

#include "folivane_sign/string_util.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/reader.hpp"

namespace folivane_sign {

using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::array::Array;
using pdf_syntax::object::dict::Dict;
using pdf_syntax::object::name::Name;
using pdf_syntax::object::string::String;

void collect_sig_fields(const Array& fields, std::vector<SignatureInfo>& out, const std::optional<std::string>& prefix,
                        std::set<ObjectIdentifier>& visited, std::size_t depth) {
    if (depth >= MAX_FIELD_DEPTH) return;
    const auto& xref = fields.ctx().xref();
    auto it = fields.raw_iter();
    while (auto item = it.next()) {
        std::optional<Dict> dict;
        if (const auto reference = item->as_ref()) {
            const auto object = xref.get<Object>(reference->id());
            if (!object) return;  // a reference that does not resolve ends the walk
            if (!visited.insert(reference->id()).second) continue;
            if (const Dict* d = object->as_dict()) dict = *d;
        } else if (const Object* direct = item->as_direct()) {
            if (const Dict* d = direct->as_dict()) dict = *d;
        }
        if (!dict) continue;

        // An empty parent name adds nothing, so "S" under a nameless node is "S".
        std::string name = prefix.value_or("");
        if (const auto t = dict->get<String>("T")) {
            const std::string partial = string_util::pdf_string_to_string(t->view());
            name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
        }
        const auto ft = dict->get<Name>("FT");
        if (ft && ft->view() == "Sig") {
            if (auto value = dict->get<Dict>("V")) out.push_back({name, SigDict(std::move(*value))});
        }
        if (const auto kids = dict->get<Array>("Kids")) collect_sig_fields(*kids, out, name, visited, depth + 1);
    }
}

std::vector<SignatureInfo> signature_fields(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<SignatureInfo> out;
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    const auto catalog = root ? xref.get<Dict>(*root) : std::nullopt;
    const auto form = catalog ? catalog->get<Dict>("AcroForm") : std::nullopt;
    const auto fields = form ? form->get<Array>("Fields") : std::nullopt;
    if (!fields) return out;
    std::set<ObjectIdentifier> visited;
    collect_sig_fields(*fields, out, std::nullopt, visited);
    if (!out.empty()) return out;

    auto walk = xref.objects();
    while (auto object = walk.next()) {
        const Dict* dict = object->as_dict();
        if (!dict || !dict->get<Array>("ByteRange") || !dict->contains_key("Contents") || !dict->get<Name>("SubFilter"))
            continue;
        out.push_back({"Signature1", SigDict(*dict)});
    }
    return out;
}

}  // namespace folivane_sign
