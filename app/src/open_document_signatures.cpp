// Verification of the open document's signatures for the front end.
#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_sign/string_util.hpp"
#include "folivane_sign/validate_signatures.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/string.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::size_t MAX_SIGNATURE_FIELD_DEPTH = 100;

// The value, or the object it refers to; none for a reference that does not resolve.
const Object* resolve_object(const Document& document, const Object* value) {
    if (!value) return nullptr;
    auto target = document.dereference(*value);
    return target ? target->second : nullptr;
}

void collect(const Document& document, const Array& fields, const std::optional<std::string>& parent,
             std::vector<SignatureFieldEntry>& out, std::set<ObjectId>& visited, std::size_t depth) {
    if (depth >= MAX_SIGNATURE_FIELD_DEPTH) return;
    for (const Object& element : fields) {
        if (const ObjectId* id = element.if_reference(); id && !visited.insert(*id).second) continue;
        const Object* target = resolve_object(document, &element);
        const Dictionary* field = target ? target->if_dict() : nullptr;
        if (!field) continue;
        std::string name = parent.value_or("");
        if (const Object* t = field->find("T"); t && t->if_string()) {
            const std::string partial = folivane_sign::string_util::pdf_string_to_string(t->if_string()->bytes);
            name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
        }
        const Object* ft = field->find("FT");
        const Object* v = field->find("V");
        if (ft && ft->if_name() && *ft->if_name() == "Sig" && v && v->if_reference())
            out.emplace_back(name, *v->if_reference());
        const Object* kids = resolve_object(document, field->find("Kids"));
        if (kids && kids->if_array()) collect(document, *kids->if_array(), name, out, visited, depth + 1);
    }
}

// The same walk over the read-side model, for a file checked without the
// editing model: (name, id of /V) for each field whose own /FT is /Sig.
void collect_read_side(const pdf_syntax::object::array::Array& fields, const std::optional<std::string>& parent,
                       std::vector<std::pair<std::string, pdf_syntax::object::ObjectIdentifier>>& out,
                       std::set<pdf_syntax::object::ObjectIdentifier>& visited, std::size_t depth) {
    namespace object = pdf_syntax::object;
    if (depth >= MAX_SIGNATURE_FIELD_DEPTH) return;
    const auto& xref = fields.ctx().xref();
    auto it = fields.raw_iter();
    while (auto item = it.next()) {
        std::optional<object::dict::Dict> field;
        if (const auto reference = item->as_ref()) {
            if (!visited.insert(reference->id()).second) continue;
            if (const auto target = xref.get<object::Object>(reference->id()))
                if (const object::dict::Dict* d = target->as_dict()) field = *d;
        } else if (const object::Object* direct = item->as_direct()) {
            if (const object::dict::Dict* d = direct->as_dict()) field = *d;
        }
        if (!field) continue;
        std::string name = parent.value_or("");
        if (const auto t = field->get<object::string::String>("T")) {
            const std::string partial = folivane_sign::string_util::pdf_string_to_string(t->view());
            name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
        }
        const auto ft = field->get<object::name::Name>("FT");
        if (ft && ft->view() == "Sig")
            if (const auto v = field->get_ref("V")) out.emplace_back(name, v->id());
        if (const auto kids = field->get<object::array::Array>("Kids"))
            collect_read_side(*kids, name, out, visited, depth + 1);
    }
}

// The records of the answer; a signature is a usage-rights one when its
// field's /V is named by /Perms, and when no field names a document
// signature, any /Perms entry makes the unnamed ones so.
std::vector<SignatureVerifyResult> to_records(const std::vector<folivane_sign::ValidationResult>& results,
                                              const std::set<std::string>& usage_names,
                                              const std::set<std::string>& document_names, bool any_usage_id) {
    const bool fallback = document_names.empty() && any_usage_id;
    std::vector<SignatureVerifyResult> out;
    out.reserve(results.size());
    for (const auto& result : results) {
        SignatureVerifyResult record;
        record.field_name = result.field_name;
        record.signer = result.signer;
        record.timestamp = result.signing_time;
        record.status = result.status.to_string();
        record.valid = result.status.kind() == folivane_sign::ValidationStatus::Kind::Valid;
        record.usage_rights = usage_names.contains(result.field_name)      ? true
                              : document_names.contains(result.field_name) ? false
                                                                           : fallback;
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace

void collect_signature_fields(const Document& document, const Array& fields, const std::optional<std::string>& parent,
                              std::vector<SignatureFieldEntry>& out) {
    std::set<ObjectId> visited;
    collect(document, fields, parent, out, visited, 0);
}

std::string SignatureVerifyResult::to_json() const {
    nlohmann::ordered_json j;
    j["field_name"] = field_name;
    j["signer"] = signer ? nlohmann::ordered_json(*signer) : nlohmann::ordered_json(nullptr);
    j["timestamp"] = timestamp ? nlohmann::ordered_json(*timestamp) : nlohmann::ordered_json(nullptr);
    j["status"] = status;
    j["valid"] = valid;
    j["usage_rights"] = usage_rights;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string signature_results_json(const std::vector<SignatureVerifyResult>& results) {
    std::string out = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out += ',';
        out += results[i].to_json();
    }
    return out + "]";
}

folivane_sign::ValidationOptions application_trust_options() {
    folivane_sign::ValidationOptions options;
    if (const char* bundle = std::getenv("FOLIVANE_TRUST_BUNDLE"); bundle && *bundle) {
        options.trust_anchor_files.emplace_back(bundle);
    } else if (const auto config = app_dirs::config_dir()) {
        options.trust_anchor_files.push_back(*config / "trust-anchors.pem");
    }
    return options;
}

std::vector<SignatureVerifyResult> OpenDocument::verify_signatures() const {
    return verify_signatures(application_trust_options());
}

std::vector<SignatureVerifyResult> OpenDocument::verify_signatures(
    const folivane_sign::ValidationOptions& options) const {
    // A signed document saves by appending its changes, so those bytes are
    // what its signatures will face; the engine view of an edited document
    // is a full rewrite, in which every earlier signature looks broken.
    std::vector<folivane_sign::ValidationResult> results;
    bool judged = false;
    if (base_bytes_ && modified_ && !needs_full_rewrite_) {
        if (auto update = incremental_update(*base_bytes_, model())) {
            if (auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(std::move(*update)))) {
                results = folivane_sign::validate_signatures(*pdf, options);
                judged = true;
            }
        }
    }
    if (!judged) results = folivane_sign::validate_signatures(engine_->pdf(), options);

    const std::set<ObjectId> usage_ids = usage_rights_signature_ids();
    std::vector<SignatureFieldEntry> fields;
    if (const Dictionary* root = catalog()) {
        const Object* form = resolve_object(model(), root->find("AcroForm"));
        const Object* list =
            form && form->if_dict() ? resolve_object(model(), form->if_dict()->find("Fields")) : nullptr;
        if (list && list->if_array()) collect_signature_fields(model(), *list->if_array(), std::nullopt, fields);
    }
    std::set<std::string> usage_names;
    std::set<std::string> document_names;
    for (const auto& [name, id] : fields) (usage_ids.contains(id) ? usage_names : document_names).insert(name);
    return to_records(results, usage_names, document_names, !usage_ids.empty());
}

std::vector<SignatureVerifyResult> verify_pdf_signatures(const pdf_syntax::pdf::Pdf& pdf,
                                                         const folivane_sign::ValidationOptions& options) {
    namespace object = pdf_syntax::object;
    const auto results = folivane_sign::validate_signatures(pdf, options);
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    const auto catalog = root ? xref.get<object::dict::Dict>(*root) : std::nullopt;
    std::set<object::ObjectIdentifier> usage_ids;
    if (const auto perms = catalog ? catalog->get<object::dict::Dict>("Perms") : std::nullopt)
        for (std::string_view key : {"UR3", "UR"})
            if (const auto value = perms->get_ref(key)) usage_ids.insert(value->id());
    std::vector<std::pair<std::string, object::ObjectIdentifier>> fields;
    const auto form = catalog ? catalog->get<object::dict::Dict>("AcroForm") : std::nullopt;
    if (const auto list = form ? form->get<object::array::Array>("Fields") : std::nullopt) {
        std::set<object::ObjectIdentifier> visited;
        collect_read_side(*list, std::nullopt, fields, visited, 0);
    }
    std::set<std::string> usage_names;
    std::set<std::string> document_names;
    for (const auto& [name, id] : fields) (usage_ids.contains(id) ? usage_names : document_names).insert(name);
    return to_records(results, usage_names, document_names, !usage_ids.empty());
}

}  // namespace folivane_lib::pdf_session
