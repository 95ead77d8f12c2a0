// Verification of the open document's signatures for the front end.
#include <fmt/format.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_lib/records/json_or_null.hpp"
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

// Both field walks stop here. The visited sets already end loops made of references, so this bound
// is for long chains of distinct or inline kids, which would otherwise recurse as deep as the file
// asks. The top-level list is depth 0, so lists at depths 0 to 99 are read and one at depth 100 is
// dropped without an error.
constexpr std::size_t MAX_SIGNATURE_FIELD_DEPTH = 100;

// The value, or the object it refers to; none for a reference that does not resolve.
const Object* resolve_object(const Document& document, const Object* value) {
    // Null is let through so that the result of a dictionary lookup can be passed in directly;
    // callers then test one pointer for both an absent key and a dangling reference.
    if (!value) return nullptr;
    auto target = document.dereference(*value);
    return target ? target->second : nullptr;
}

// Walks the form's field tree depth first, building each full name from the names above it, and
// appends to out the filled signature fields. The visited set is shared by the whole walk, not
// kept per branch, so an object reached by two paths counts once.
void collect(const Document& document, const Array& fields, const std::optional<std::string>& parent,
             std::vector<SignatureFieldEntry>& out, std::set<ObjectId>& visited, std::size_t depth) {
    if (depth >= MAX_SIGNATURE_FIELD_DEPTH) return;
    for (const Object& element : fields) {
        // Only references have an id to remember. A repeated one is skipped together with its
        // kids, which keeps a field listed twice from being reported twice and ends a /Kids loop
        // that leads back to an ancestor.
        if (const ObjectId* id = element.if_reference(); id && !visited.insert(*id).second) continue;
        const Object* target = resolve_object(document, &element);
        const Dictionary* field = target ? target->if_dict() : nullptr;
        if (!field) continue;
        std::string name = parent.value_or("");
        // A node without its own /T keeps the name of its parent, as a bare widget under a field
        // does. With parent "Form" and /T "Sig1" the name becomes "Form.Sig1"; at the top level it
        // is just "Sig1", without a leading dot.
        if (const Object* t = field->find("T"); t && t->if_string()) {
            const std::string partial = folivane_sign::string_util::pdf_string_to_string(t->if_string()->bytes);
            name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
        }
        const Object* ft = field->find("FT");
        const Object* v = field->find("V");
        // The entry needs the object id of the value, since callers compare it with the ids of the
        // usage-rights signatures. An unsigned field, which has no /V, and a value written inline
        // are therefore not listed.
        if (ft && ft->if_name() && *ft->if_name() == "Sig" && v && v->if_reference())
            out.emplace_back(name, *v->if_reference());
        const Object* kids = resolve_object(document, field->find("Kids"));
        // Kids are followed whether or not this node was itself listed, because a plain grouping
        // node has no signature of its own but can have signature fields below it.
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
    // The array carries the context it was parsed in, so the walk reaches the cross-reference
    // table through it and needs no document parameter.
    const auto& xref = fields.ctx().xref();
    // The raw iterator hands out references unresolved. Their ids are needed for the visited check
    // below, which resolved elements could no longer supply.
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
        // Still empty for a reference that does not resolve and for an element that is not a
        // dictionary; such an entry is passed over and the rest of the list is still read.
        if (!field) continue;
        std::string name = parent.value_or("");
        if (const auto t = field->get<object::string::String>("T")) {
            const std::string partial = folivane_sign::string_util::pdf_string_to_string(t->view());
            name = name.empty() ? partial : fmt::format("{}.{}", name, partial);
        }
        const auto ft = field->get<object::name::Name>("FT");
        // Only a reference counts as a value here, as in the walk over the editing model, so both
        // walks give matching names and ids to the classification in to_records.
        if (ft && ft->view() == "Sig")
            if (const auto v = field->get_ref("V")) out.emplace_back(name, v->id());
        if (const auto kids = field->get<object::array::Array>("Kids"))
            collect_read_side(*kids, name, out, visited, depth + 1);
    }
}

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ".
std::optional<std::string> utc_text(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The conversion fails when the year does not fit the tm structure; the record then has no
    // time instead of a wrong one.
    if (!gmtime_r(&t, &tm)) return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions: 86400 seconds gives
    // year 70 and month 0, printed as "1970-01-02T00:00:00Z".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// These words go into the JSON answer as later_changes, so changing one changes what the reader of
// that JSON sees. A verdict without a case of its own is reported as "none".
std::string later_changes_text(folivane_sign::LaterChangesVerdict verdict) {
    switch (verdict) {
        case folivane_sign::LaterChangesVerdict::Permitted:
            return "permitted";
        case folivane_sign::LaterChangesVerdict::Forbidden:
            return "forbidden";
        case folivane_sign::LaterChangesVerdict::Unchecked:
            return "unchecked";
        default:
            return "none";
    }
}

// The records of the answer; a signature is a usage-rights one when its
// field's /V is named by /Perms, and when no field names a document
// signature, any /Perms entry makes the unnamed ones so. A signature whose
// field the form does not list (only a page's widget leads to it) is told
// by its own number.
std::vector<SignatureVerifyResult> to_records(const std::vector<folivane_sign::ValidationResult>& results,
                                              const std::set<std::string>& usage_names,
                                              const std::set<std::string>& document_names, bool any_usage_id,
                                              const std::set<std::pair<std::int32_t, std::int32_t>>& usage_ids) {
    // The last resort for a result with neither a listed field name nor a value id: it counts as
    // usage rights only if /Perms named a signature and the form listed no document signature.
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
        record.intact = result.intact;
        record.trusted = result.trusted;
        record.changed_after = result.changed_after;
        record.later_changes = later_changes_text(result.later_changes);
        record.later_change_kinds = result.later_change_kinds;
        record.certification = result.certification_level;
        if (result.signed_at) record.signed_at = utc_text(*result.signed_at);
        record.signer_sha256 = result.signer_sha256;
        // The order of the tests matters. A name in both sets counts as usage rights, a listed
        // name is decided before the value id is looked at, and the fallback is reached only when
        // the result has no id at all.
        record.usage_rights = usage_names.contains(result.field_name)      ? true
                              : document_names.contains(result.field_name) ? false
                              : result.value_id                            ? usage_ids.contains(*result.value_id)
                                                                           : fallback;
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace

// Starts the walk with a fresh visited set at depth 0. Entries are appended to out, which is not
// cleared first.
void collect_signature_fields(const Document& document, const Array& fields, const std::optional<std::string>& parent,
                              std::vector<SignatureFieldEntry>& out) {
    std::set<ObjectId> visited;
    collect(document, fields, parent, out, visited, 0);
}

std::string SignatureVerifyResult::to_json() const {
    // The ordered variant keeps the keys in the order they are assigned below; the plain json type
    // would sort them by name.
    nlohmann::ordered_json j;
    j["field_name"] = field_name;
    j["signer"] = json_or_null(signer);
    j["timestamp"] = json_or_null(timestamp);
    j["status"] = status;
    j["valid"] = valid;
    j["usage_rights"] = usage_rights;
    j["intact"] = intact;
    j["trusted"] = trusted;
    j["changed_after"] = changed_after;
    j["later_changes"] = later_changes;
    j["later_change_kinds"] = later_change_kinds;
    j["certification"] = json_or_null(certification);
    j["signed_at"] = json_or_null(signed_at);
    j["signer_sha256"] = json_or_null(signer_sha256);
    // Indent -1 gives one compact line. The replace handler puts U+FFFD in place of bytes that are
    // not valid UTF-8; with the default handler, one such byte in a signer or field name would
    // make dump throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Joins the finished record texts by hand, so each record keeps its own key order and byte
// replacement. An empty list gives "[]".
std::string signature_results_json(const std::vector<SignatureVerifyResult>& results) {
    std::string out = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out += ',';
        out += results[i].to_json();
    }
    return out + "]";
}

// Both the checks and trust_signer take the path from here, so a certificate added by one is in
// the list the next check is given.
std::optional<std::filesystem::path> user_trust_file() {
    // The variable wins over the configuration folder. Set but empty, it counts as unset.
    if (const char* bundle = std::getenv("FOLIVANE_TRUST_BUNDLE"); bundle && *bundle)
        return std::filesystem::path(bundle);
    if (const auto config = app_dirs::config_dir()) return *config / "trust-anchors.pem";
    return std::nullopt;
}

folivane_sign::ValidationOptions application_trust_options() {
    folivane_sign::ValidationOptions options;
    // Without a path the options keep their defaults, and the check still runs.
    if (auto file = user_trust_file()) options.trust_anchor_files.push_back(std::move(*file));
    return options;
}

std::expected<void, std::string> add_trusted_certificate(const std::filesystem::path& file,
                                                         std::span<const std::uint8_t> der) {
    const auto failed = [&](std::string_view why) {
        return std::unexpected(fmt::format("Could not add the signer to {}: {}", file.string(), why));
    };
    // PEM: the Base64 of the DER in lines of 64 characters.
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, plus a closing NUL that its
    // return value does not count; the extra byte in the buffer is for that NUL. For 100 bytes the
    // buffer holds 137 and 136 is returned.
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der.data(), static_cast<int>(der.size()));
    // Cuts off the NUL, which would otherwise end up in the PEM text. A result that is not
    // positive leaves an empty body.
    b64.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // substr stops at the end of the text, so the last line may be shorter: 136 characters make
    // lines of 64, 64 and 8.
    for (std::size_t at = 0; at < b64.size(); at += 64) pem += b64.substr(at, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";

    std::string existing;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return failed("it cannot be read");
        existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Adding the same certificate twice succeeds and leaves the file untouched. The comparison is
    // on the exact text, line breaks included, so the same certificate wrapped differently in the
    // file is not recognised and is appended again.
    if (existing.find(pem) != std::string::npos) return {};
    // A list whose last line lacks its newline would otherwise have the BEGIN line joined to that
    // line, and PEM readers expect the marker on a line of its own.
    if (!existing.empty() && existing.back() != '\n') existing += '\n';
    existing += pem;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return failed(ec.message());
    // The old entries and the new one are written together as one replacement of the file, which
    // is why the existing text was read in full above.
    if (auto replaced = atomic_file::replace(
            file, std::span(reinterpret_cast<const std::uint8_t*>(existing.data()), existing.size()),
            atomic_file::NewFile::Private);
        !replaced)
        return failed(replaced.error().message);
    return {};
}

std::vector<SignatureVerifyResult> OpenDocument::verify_signatures() const {
    return verify_signatures(application_trust_options());
}

std::expected<std::filesystem::path, std::string> OpenDocument::trust_signer(std::string_view field_name,
                                                                             std::string_view fingerprint) const {
    // The signatures are checked again here instead of taking a certificate from the caller, so
    // what gets stored comes from the document as it stands now. The fingerprint passed in serves
    // only for comparison.
    const auto results = validation_results(application_trust_options());
    const auto found = std::ranges::find_if(results, [&](const auto& r) { return r.field_name == field_name; });
    if (found == results.end()) return std::unexpected(fmt::format("There is no signature named {}.", field_name));
    if (!found->signer_sha256 || found->signer_der.empty())
        return std::unexpected(std::string("This signature carries no readable certificate."));
    std::string wanted(fingerprint);
    // Brings the fingerprint to the form it is compared in, lower case without colons: "AB:CD:12"
    // becomes "abcd12". The lambda takes unsigned char because tolower is undefined for negative
    // values.
    std::ranges::transform(wanted, wanted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::erase(wanted, ':');
    // The document may have changed since the fingerprint was displayed, or the field may now hold
    // another signature. A mismatch stops here, before the trust file is touched.
    if (wanted != *found->signer_sha256)
        return std::unexpected(
            std::string("The signature's certificate is not the one shown: check the signature again."));
    const auto file = user_trust_file();
    if (!file) return std::unexpected(std::string("No folder for the trust list."));
    if (auto added = add_trusted_certificate(*file, found->signer_der); !added) return std::unexpected(added.error());
    return *file;
}

std::vector<SignatureVerifyResult> OpenDocument::verify_signatures(
    const folivane_sign::ValidationOptions& options) const {
    // The results may come from appended or re-parsed bytes, while the field names and ids below
    // come from the editing model. The two are matched by field name first and by object number
    // second.
    const std::vector<folivane_sign::ValidationResult> results = validation_results(options);
    const std::set<ObjectId> usage_ids = usage_rights_signature_ids();
    std::vector<SignatureFieldEntry> fields;
    if (const Dictionary* root = catalog()) {
        // /AcroForm and /Fields may each be a reference or a direct value, so both are resolved.
        // If either is missing, the name sets stay empty and to_records decides by value id or by
        // its fallback.
        const Object* form = resolve_object(model(), root->find("AcroForm"));
        const Object* list =
            form && form->if_dict() ? resolve_object(model(), form->if_dict()->find("Fields")) : nullptr;
        if (list && list->if_array()) collect_signature_fields(model(), *list->if_array(), std::nullopt, fields);
    }
    std::set<std::string> usage_names;
    std::set<std::string> document_names;
    for (const auto& [name, id] : fields) (usage_ids.contains(id) ? usage_names : document_names).insert(name);
    std::set<std::pair<std::int32_t, std::int32_t>> usage_numbers;
    // Converted to signed pairs because that is the form in which a result carries its value id;
    // to_records looks the pair up directly.
    for (const ObjectId& id : usage_ids)
        usage_numbers.emplace(static_cast<std::int32_t>(id.number), static_cast<std::int32_t>(id.generation));
    return to_records(results, usage_names, document_names, !usage_ids.empty(), usage_numbers);
}

namespace {

pdf_syntax::crypto::CryptMethod read_side_method(
    const std::expected<folivane_objkit::encryption::SharedCryptFilter, folivane_objkit::encryption::DecryptionError>&
        filter,
    bool& known) {
    using pdf_syntax::crypto::CryptMethod;
    // Covers both a failed lookup and an empty filter pointer. The caller must look at known,
    // since None is also the proper answer for data that is not encrypted.
    if (!filter || !*filter) {
        known = false;
        return CryptMethod::None;
    }
    const std::string_view method = (*filter)->method();
    if (method == "V2") return CryptMethod::Rc4;
    if (method == "AESV2") return CryptMethod::Aes128;
    if (method == "AESV3") return CryptMethod::Aes256;
    // The flag is only ever cleared, never set to true, so one variable can collect the outcome of
    // the stream and the string lookup.
    if (method != "Identity" && method != "None") known = false;
    return CryptMethod::None;
}

}  // namespace

// Opens the bytes with an already derived file key instead of a password, translating the editing
// side's encryption state into the read side's decryptor. Returns nothing for a version or method
// it cannot map, or when the parse fails.
std::optional<pdf_syntax::pdf::Pdf> read_with_key(pdf_syntax::SharedBytes bytes,
                                                  const folivane_objkit::encryption::EncryptionState& key) {
    namespace crypto = pdf_syntax::crypto;
    const auto file_key = key.file_key.span();
    // The decryptor takes ownership of its key, so it gets a copy and the caller's state stays
    // usable. On the early returns below the copy was not handed over, so it is wiped there.
    std::vector<std::uint8_t> copy(file_key.begin(), file_key.end());
    std::shared_ptr<const crypto::Decryptor> decryptor;
    // Versions 1 and 2 use RC4 throughout. Versions 4 and 5 name crypt filters, and streams and
    // strings may use different ones, so each method is looked up separately.
    if (key.version == 1 || key.version == 2) {
        decryptor = std::make_shared<const crypto::Decryptor>(crypto::Decryptor::Rc4{std::move(copy)});
    } else if (key.version == 4 || key.version == 5) {
        bool known = true;
        crypto::DecryptorData methods;
        methods.stream_method = read_side_method(key.get_stream_filter(), known);
        methods.string_method = read_side_method(key.get_string_filter(), known);
        if (!known) {
            crypto::wipe(copy);
            return std::nullopt;
        }
        decryptor =
            std::make_shared<const crypto::Decryptor>(crypto::Decryptor::CryptFilters{std::move(copy), methods});
    } else {
        crypto::wipe(copy);
        return std::nullopt;
    }
    const pdf_engine::document::OpenOptions defaults;
    auto pdf = pdf_syntax::pdf::Pdf::open_with_decryptor(std::move(bytes), std::move(decryptor), key.encrypt_metadata,
                                                         defaults.limits.read_limits());
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

std::vector<folivane_sign::ValidationResult> OpenDocument::validation_results(
    const folivane_sign::ValidationOptions& options) const {
    // A signed document saves by appending its changes, so those bytes are
    // what its signatures will face; the engine view of an edited document
    // is a full rewrite, in which every earlier signature looks broken.
    // The engine view is no help here: after a full rebuild of the views, or
    // after a save (which leaves the views as they were), it is a rewrite in
    // which each signature's /Contents has moved. Unchanged since it was
    // opened or saved, the kept file bytes are what is on disk.
    std::vector<folivane_sign::ValidationResult> results;
    // An empty result list is a valid answer for a file without signatures, so a separate flag
    // records whether the saved form could be read at all.
    bool judged = false;
    if (base_bytes_ && !needs_full_rewrite_) {
        std::optional<pdf_syntax::SharedBytes> bytes;
        if (!modified_) {
            // Borrowed: the kept bytes outlive the check.
            bytes = pdf_syntax::SharedBytes({}, std::span<const std::uint8_t>(*base_bytes_));
        } else if (auto update = update_on_base()) {
            // The update is a local that ends with this branch, so its buffer is moved into the
            // shared bytes, unlike the borrowed base above.
            bytes = pdf_syntax::SharedBytes::from_vector(std::move(*update));
        }
        if (bytes) {
            // A file that opens only with its user password reads with the
            // key its open decoded.
            auto pdf = pdf_syntax::pdf::Pdf::open(*bytes);
            if (!pdf && base_key_) {
                // The key is tried only after the plain open has failed, so a file that opens
                // without a password never takes this path.
                if (auto keyed = read_with_key(*bytes, *base_key_)) pdf = std::move(*keyed);
            }
            if (pdf) {
                results = folivane_sign::validate_signatures(*pdf, options);
                judged = true;
            }
        }
    }
    // Reached when there is no signed base, when a full rewrite is due, or when the update or its
    // parse failed. The engine's view is then the one readable form left to judge.
    if (!judged) results = folivane_sign::validate_signatures(engine_->pdf(), options);
    return results;
}

// The counterpart of OpenDocument::verify_signatures for a file that is only parsed for reading;
// both end in to_records and so classify usage rights by the same rules.
std::vector<SignatureVerifyResult> verify_pdf_signatures(const pdf_syntax::pdf::Pdf& pdf,
                                                         const folivane_sign::ValidationOptions& options) {
    namespace object = pdf_syntax::object;
    const auto results = folivane_sign::validate_signatures(pdf, options);
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    // A missing root gives an empty catalog, and the lookups below pass that emptiness on. The
    // signatures checked above are still returned, only without names from the form.
    const auto catalog = root ? xref.get<object::dict::Dict>(*root) : std::nullopt;
    std::set<object::ObjectIdentifier> usage_ids;
    // Both usage-rights keys are gathered, and only when they are references, because the ids are
    // what gets compared with each field's /V.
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
    std::set<std::pair<std::int32_t, std::int32_t>> usage_numbers;
    for (const auto& id : usage_ids) usage_numbers.emplace(id.obj_number, id.gen_number);
    return to_records(results, usage_names, document_names, !usage_ids.empty(), usage_numbers);
}

}  // namespace folivane_lib::pdf_session
