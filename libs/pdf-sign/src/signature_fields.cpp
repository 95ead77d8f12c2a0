#include "folivane_sign/signature_fields.hpp"

#include <fmt/format.h>

#include <cstring>

#include "folivane_sign/string_util.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/reader.hpp"

namespace folivane_sign {

using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::array::Array;
using pdf_syntax::object::dict::Dict;
using pdf_syntax::object::name::Name;
using pdf_syntax::object::string::String;

namespace {

// The walk of one /Fields or /Kids array; `listed` (when given) takes the
// numbers of each listed field and of its /V, by which the page walk knows
// what it has already.
void collect(const Array& fields, std::vector<SignatureInfo>& out, const std::optional<std::string>& prefix,
             std::set<ObjectIdentifier>& visited, std::size_t depth, std::set<ObjectIdentifier>* listed) {
    if (depth >= MAX_FIELD_DEPTH) return;
    const auto& xref = fields.ctx().xref();
    auto it = fields.raw_iter();
    while (auto item = it.next()) {
        std::optional<Dict> dict;
        const auto reference = item->as_ref();
        if (reference) {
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
            if (auto value = dict->get<Dict>("V")) {
                const auto v = dict->get_ref("V");
                out.push_back({name, SigDict(std::move(*value)), v ? std::optional(v->id()) : std::nullopt});
                if (listed) {
                    if (reference) listed->insert(reference->id());
                    if (v) listed->insert(v->id());
                }
            }
        }
        if (const auto kids = dict->get<Array>("Kids")) collect(*kids, out, name, visited, depth + 1, listed);
    }
}

// Signatures whose field the form does not list: some signers put the
// signature field only on the page, as its widget, and leave /Fields (or
// the whole form) without it. Each widget of a page's /Annots is followed
// up its /Parent chain for the field type and the value, which a widget
// inherits from its field; a field met again (listed by the form, or with
// a widget already seen) adds nothing.
void collect_page_widgets(const pdf_syntax::pdf::Pdf& pdf, std::vector<SignatureInfo>& out,
                          std::set<ObjectIdentifier>& listed) {
    const auto& xref = pdf.xref();
    for (const auto& page : pdf.pages().pages()) {
        const auto annots = page.raw().get<Array>("Annots");
        if (!annots) continue;
        auto items = annots->raw_iter();
        while (auto item = items.next()) {
            std::optional<ObjectIdentifier> at_id;
            std::optional<Dict> at;
            if (const auto reference = item->as_ref()) {
                at_id = reference->id();
                at = xref.get<Dict>(reference->id());
            } else if (const Object* direct = item->as_direct(); direct && direct->as_dict()) {
                at = *direct->as_dict();
            }
            const auto subtype = at ? at->get<Name>("Subtype") : std::nullopt;
            if (!subtype || subtype->view() != "Widget") continue;
            // The widget and its ancestors, nearest first; the field is the
            // nearest that holds /V.
            std::vector<Dict> chain;
            std::optional<std::string> field_type;
            std::optional<std::size_t> field_at;
            std::optional<ObjectIdentifier> field_id;
            std::set<ObjectIdentifier> seen;
            if (at_id) seen.insert(*at_id);
            while (at && chain.size() < MAX_FIELD_DEPTH) {
                chain.push_back(*at);
                if (!field_type)
                    if (const auto ft = at->get<Name>("FT")) field_type = std::string(ft->view());
                if (!field_at && at->contains_key("V")) {
                    field_at = chain.size() - 1;
                    field_id = at_id;
                }
                const auto parent = at->get_ref("Parent");
                if (!parent || !seen.insert(parent->id()).second) break;
                at_id = parent->id();
                at = xref.get<Dict>(parent->id());
            }
            if (field_type != "Sig" || !field_at) continue;
            const Dict& field = chain[*field_at];
            auto value = field.get<Dict>("V");
            if (!value) continue;
            const auto value_ref = field.get_ref("V");
            if ((field_id && listed.contains(*field_id)) || (value_ref && listed.contains(value_ref->id()))) continue;
            if (field_id) listed.insert(*field_id);
            if (value_ref) listed.insert(value_ref->id());
            // The fully qualified name: the partial names from the top of
            // the chain down to the field.
            std::string name;
            for (std::size_t i = chain.size(); i-- > *field_at;) {
                const auto t = chain[i].get<String>("T");
                if (!t) continue;
                const std::string partial = string_util::pdf_string_to_string(t->view());
                name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
            }
            out.push_back({std::move(name), SigDict(std::move(*value)),
                           value_ref ? std::optional(value_ref->id()) : std::nullopt});
        }
    }
}

// How many times the file's bytes name a /ByteRange. A signature's
// /Contents must lie in the file's own bytes, where its byte range leaves
// it out, so its dictionary is never in a compressed object stream: a file
// that names no more byte ranges than the form lists signatures has no
// other signature to look for on its pages, and a long document with
// thousands of links is not walked for it.
std::size_t byte_range_names(const pdf_syntax::pdf::Pdf& pdf) {
    constexpr std::string_view KEY = "/ByteRange";
    const auto bytes = pdf.data().bytes();
    std::size_t count = 0;
    const auto* at = bytes.data();
    const auto* end = bytes.data() + bytes.size();
    while (at < end) {
        const void* found = memmem(at, static_cast<std::size_t>(end - at), KEY.data(), KEY.size());
        if (!found) break;
        ++count;
        at = static_cast<const std::uint8_t*>(found) + KEY.size();
    }
    return count;
}

}  // namespace

void collect_sig_fields(const Array& fields, std::vector<SignatureInfo>& out, const std::optional<std::string>& prefix,
                        std::set<ObjectIdentifier>& visited, std::size_t depth) {
    collect(fields, out, prefix, visited, depth, nullptr);
}

std::vector<SignatureInfo> signature_fields(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<SignatureInfo> out;
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    const auto catalog = root ? xref.get<Dict>(*root) : std::nullopt;
    const auto form = catalog ? catalog->get<Dict>("AcroForm") : std::nullopt;
    const auto fields = form ? form->get<Array>("Fields") : std::nullopt;
    std::set<ObjectIdentifier> listed;
    if (fields) {
        std::set<ObjectIdentifier> visited;
        collect(*fields, out, std::nullopt, visited, 0, &listed);
    }
    if (byte_range_names(pdf) > out.size()) collect_page_widgets(pdf, out, listed);
    if (!out.empty() || !fields) return out;

    auto walk = xref.objects();
    while (auto object = walk.next()) {
        const Dict* dict = object->as_dict();
        if (!dict || !dict->get<Array>("ByteRange") || !dict->contains_key("Contents") || !dict->get<Name>("SubFilter"))
            continue;
        out.push_back({"Signature1", SigDict(*dict), std::nullopt});
    }
    return out;
}

}  // namespace folivane_sign
