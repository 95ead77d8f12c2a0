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
        if (auto update = incremental_update(*base_bytes_, document_)) {
            if (auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(*update))) {
                results = folivane_sign::validate_signatures(*pdf, options);
                judged = true;
            }
        }
    }
    if (!judged) results = folivane_sign::validate_signatures(engine_->pdf(), options);

    const std::set<ObjectId> usage_ids = usage_rights_signature_ids();
    std::vector<SignatureFieldEntry> fields;
    if (const Dictionary* root = catalog()) {
        const Object* form = resolve_object(document_, root->find("AcroForm"));
        const Object* list =
            form && form->if_dict() ? resolve_object(document_, form->if_dict()->find("Fields")) : nullptr;
        if (list && list->if_array()) collect_signature_fields(document_, *list->if_array(), std::nullopt, fields);
    }
    std::set<std::string> usage_names;
    std::set<std::string> document_names;
    for (const auto& [name, id] : fields) (usage_ids.contains(id) ? usage_names : document_names).insert(name);
    const bool fallback = document_names.empty() && !usage_ids.empty();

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

}  // namespace folivane_lib::pdf_session
