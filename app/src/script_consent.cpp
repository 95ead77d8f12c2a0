/*
 * Counts the scripts a PDF form carries and applies the user's decision to allow or refuse them.
 * Counting reads XFA packets as text and walks the AcroForm field tree for JavaScript actions,
 * without running anything. A grant sets the document's flag first, then takes one of two ways: an
 * XFA form is opened once without scripts and once with them, and the differences are written
 * back; another form has its calculations run again. The XFA way needs its session object called
 * in order: plain fields, scripted open, write.
 */
#include "folivane_lib/script_consent.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/open_document_forms.hpp"
#include "folivane_lib/open_document_xfa.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::script_consent {
namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// The entries of /Fields are depth 0, so levels 0 to 64 are read and a field at 65 is not. The
// limit bounds the recursion for kids nested as direct objects, which the visited set does not
// see.
constexpr std::uint32_t FIELD_DEPTH_MAX = 64;
// The field triggers of a PDF /AA dictionary: calculate, format, validate and keystroke, in this
// order.
constexpr std::string_view TRIGGERS[] = {"C", "F", "V", "K"};

// The object, a reference followed once; none when unreadable.
const Object* follow(const Document& document, const Object* value) {
    // Null comes back as null, so the result of a find() that met nothing can be passed straight
    // in and lookups can be chained without a test at each step.
    if (!value) return nullptr;
    if (!value->if_reference()) return value;
    auto target = document.dereference(*value);
    return target ? target->second : nullptr;
}

// A dictionary, or a stream's dictionary.
const Dictionary* dict_of(const Object* object) {
    if (!object) return nullptr;
    if (const Dictionary* d = object->if_dict()) return d;
    if (const Stream* s = object->if_stream()) return &s->dict;
    return nullptr;
}

const Dictionary* acroform(const Document& document) {
    const Dictionary* root = dict_of(follow(document, document.trailer.find("Root")));
    return root ? dict_of(follow(document, root->find("AcroForm"))) : nullptr;
}

// at must be below text.size(), since the byte is read before any length test. A multi-byte space
// is matched from its first byte, so at must also be the start of a character.
bool is_space(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    if (c < 0x80) return false;
    // The Unicode white space above ASCII, read from its UTF-8 bytes.
    const std::string_view rest = text.substr(at);
    for (const std::string_view s : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                     "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (rest.starts_with(s)) return true;
    // U+2000 to U+200A.
    return rest.size() >= 3 && static_cast<unsigned char>(rest[0]) == 0xE2 &&
           static_cast<unsigned char>(rest[1]) == 0x80 && static_cast<unsigned char>(rest[2]) >= 0x80 &&
           static_cast<unsigned char>(rest[2]) <= 0x8A;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Looks at start tags and does not parse the XML. A script tag with contentType
// "application/x-javascript" counts as JavaScript, one without a contentType as FormCalc, and one
// that closes itself as neither.
XfaScriptCounts count_xfa_scripts(std::string_view text) {
    constexpr std::string_view OPEN = "<script";
    XfaScriptCounts counts;
    std::size_t at = 0;
    while ((at = text.find(OPEN, at)) != std::string_view::npos) {
        const std::size_t after = at + OPEN.size();
        const std::size_t close = text.find('>', after);
        // A tag cut off by the end of the text is not counted, and no complete tag can follow it,
        // so the scan ends.
        if (close == std::string_view::npos) break;
        // The character after the name decides, so a longer name such as "scripts" is passed over.
        const bool element = after < text.size() && (text[after] == '>' || text[after] == '/' || is_space(text, after));
        if (element) {
            std::string_view tag = text.substr(after, close - after);
            std::string_view trimmed = tag;
            // White space after the slash is dropped for this test, so a self-closing tag is still
            // known as one; it holds no script text.
            while (!trimmed.empty() && (trimmed.back() == ' ' || (trimmed.back() >= '\t' && trimmed.back() <= '\r')))
                trimmed.remove_suffix(1);
            if (!trimmed.ends_with('/')) {
                const std::string lower = ascii_lower(tag);
                const std::size_t type = lower.find("contenttype");
                // The search for formcalc begins at the contentType attribute, so the same word in
                // an attribute before it does not decide. No contentType means FormCalc, the XFA
                // default.
                if (type == std::string::npos || lower.find("formcalc", type) != std::string::npos) {
                    counts.formcalc += 1;
                } else {
                    counts.javascript += 1;
                }
            }
        }
        at = close + 1;
    }
    return counts;
}

void append_stream(const Document& document, const Stream& stream, std::string& out) {
    // A stream that does not decode strictly is scanned twice: what a
    // lenient decode recovers (a truncated packet) and the bytes as stored
    // (a packet whose filter is named wrongly), so its scripts still count.
    if (auto decoded = document.decode_stream(stream, std::nullopt, true)) {
        out.append(decoded->begin(), decoded->end());
    } else {
        if (auto recovered = document.decode_stream(stream, std::nullopt, false)) {
            out.append(recovered->begin(), recovered->end());
            out.push_back('\n');
        }
        out.append(stream.content.begin(), stream.content.end());
    }
    // The newline keeps the end of one packet and the start of the next from joining into a tag
    // that neither holds.
    out.push_back('\n');
}

// Adds one to counters.acroform for each JavaScript action found on this field and, by recursion,
// on its kids: a field with both a keystroke and a format script adds 2. The caller hands the same
// visited set to all top-level fields.
void count_field_actions(const Document& document, const Object& object, commands::FormScriptsStatus& counters,
                         std::set<ObjectId>& visited, std::uint32_t depth) {
    if (depth > FIELD_DEPTH_MAX) return;
    const Object* target = &object;
    if (const ObjectId* id = object.if_reference()) {
        // A reference seen before is skipped, which ends loops in /Kids and keeps a field reached
        // by two paths from counting twice. Direct objects have no id, so only the depth limit
        // holds for them.
        if (!visited.insert(*id).second) return;
        target = follow(document, &object);
    }
    const Dictionary* dict = dict_of(target);
    if (!dict) return;
    const Object* aa_object = follow(document, dict->find("AA"));
    if (const Dictionary* aa = aa_object ? aa_object->if_dict() : nullptr) {
        for (const std::string_view trigger : TRIGGERS) {
            const Object* action_object = follow(document, aa->find(trigger));
            const Dictionary* action = action_object ? action_object->if_dict() : nullptr;
            if (!action) continue;
            const Object* s = follow(document, action->find("S"));
            // Another action type, such as opening a URI or submitting the form, is not a script
            // and is left out.
            if (s && s->if_name() && *s->if_name() == "JavaScript") counters.acroform += 1;
        }
    }
    const Object* kids = follow(document, dict->find("Kids"));
    if (const Array* array = kids ? kids->if_array() : nullptr)
        for (const Object& kid : *array) count_field_actions(document, kid, counters, visited, depth + 1);
}

// Gives no scripts for a document without an AcroForm. XFA and field actions are counted
// independently, so a form that carries both can fill all three numbers.
pdf_session::FormScriptCounts count_form_scripts(const Document& document) {
    commands::FormScriptsStatus status;
    if (const Dictionary* form = acroform(document)) {
        if (form->has("XFA")) {
            std::string bytes;
            const Object* xfa = follow(document, form->find("XFA"));
            if (xfa && xfa->if_stream()) {
                append_stream(document, *xfa->if_stream(), bytes);
            } else if (const Array* packets = xfa ? xfa->if_array() : nullptr) {
                // The array alternates packet names and streams; the names are strings and are
                // skipped by the test below.
                for (const Object& element : *packets) {
                    const Object* packet =
                        element.if_reference() || element.if_stream() ? follow(document, &element) : nullptr;
                    if (packet && packet->if_stream()) append_stream(document, *packet->if_stream(), bytes);
                }
            }
            const XfaScriptCounts xfa_counts = count_xfa_scripts(folivane_support::text::lossy_utf8(bytes));
            status.javascript = xfa_counts.javascript;
            status.formcalc = xfa_counts.formcalc;
        }
        const Object* fields = follow(document, form->find("Fields"));
        if (const Array* array = fields ? fields->if_array() : nullptr) {
            std::set<ObjectId> visited;
            for (const Object& field : *array) count_field_actions(document, field, status, visited, 0);
        }
    }
    return {status.javascript, status.formcalc, status.acroform};
}

commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc) {
    commands::FormScriptsStatus status;
    const pdf_session::FormScriptCounts counts = doc.form_script_counts();
    status.javascript = counts.javascript;
    status.formcalc = counts.formcalc;
    status.acroform = counts.acroform;
    status.total = status.javascript + status.formcalc + status.acroform;
    status.allowed = doc.scripts_allowed();
    status.content_hash = doc.content_hash();
    return status;
}

FieldValuePairs field_value_pairs(const std::vector<commands::XfaFieldDto>& fields) {
    FieldValuePairs pairs;
    pairs.reserve(fields.size());
    for (const auto& field : fields) pairs.emplace_back(field.name, field.value);
    return pairs;
}

// Compares by position up to the shorter list, so fields added or lost at the end are not counted.
// Before (a,1),(b,2) and after (a,1),(b,3),(c,4) gives 1. A different name at the same position
// counts as a change too.
std::uint32_t count_changed_pairs(const FieldValuePairs& before, const FieldValuePairs& after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::uint32_t changed = 0;
    for (std::size_t i = 0; i < shorter; ++i) changed += before[i] != after[i] ? 1u : 0u;
    return changed;
}

// Expects scripts to be allowed on doc already, as the scripted session is opened with that flag.
// Each call on sessions prepares the next, so their order is fixed. A script that fails does not
// fail the run: its error goes into the report's failed list.
std::expected<commands::FormScriptsRunReport, std::string> run_granted_xfa_scripts(OpenDocument& doc,
                                                                                   XfaGrantSessions& sessions) {
    auto bytes = doc.serialize_full();
    if (!bytes)
        return std::unexpected(fmt::format("Could not serialize the XFA document: {}", bytes.error().message()));
    auto plain = sessions.fields_without_scripts(*bytes);
    if (!plain) return std::unexpected(fmt::format("The XFA form could not be opened: {}", plain.error()));
    const FieldValuePairs before = field_value_pairs(*plain);
    auto scripted = sessions.open_scripted(doc);
    if (!scripted) return std::unexpected(scripted.error());
    const FieldValuePairs after = field_value_pairs(scripted->fields);

    commands::FormScriptsRunReport report;
    report.ran = true;
    // A script cut off at its deadline may have left any part of its work
    // done: none of the run is kept.
    const bool timed_out = std::ranges::any_of(
        scripted->script_errors, [](const commands::XfaScriptErrorDto& e) { return e.kind == "timeout"; });
    // Zero also skips the write below, so after a timeout no script result reaches the document,
    // while the report still has ran set and lists the errors.
    report.fields_changed = timed_out ? 0 : count_changed_pairs(before, after);
    if (report.fields_changed > 0) {
        if (auto written = sessions.write_scripted(doc); !written)
            return std::unexpected(fmt::format("Could not write the XFA value: {}", written.error()));
        if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    }
    for (const auto& error : scripted->script_errors) report.failed.push_back({error.script_id, error.kind});
    return report;
}

namespace {

// Holds the state the three calls share: the serialised bytes and the plain values from the first,
// the scripted session from the second. One object serves one run.
class DocumentXfaGrantSessions final : public XfaGrantSessions {
public:
    std::expected<std::vector<commands::XfaFieldDto>, std::string> fields_without_scripts(
        const pdf_session::Bytes& bytes) override {
        auto session = pdf_session::xfa_session_on(std::span<const std::uint8_t>(bytes.data(), bytes.size()), false);
        if (!session) return std::unexpected(session.error().display());
        // The scripted session reads the same serialisation: the document
        // is not written out a second time.
        bytes_ = bytes;
        std::vector<commands::XfaFieldDto> fields;
        fields.reserve(session->fields().size());
        plain_values_.clear();
        for (const auto& field : session->fields()) {
            fields.push_back(commands::XfaFieldDto::from(field));
            plain_values_.emplace(field.name, field.value);
        }
        return fields;
    }
    // Works on the bytes that fields_without_scripts kept, so that call must have succeeded first.
    // They are cleared here, so a second open needs the plain read again.
    std::expected<XfaScriptedSession, std::string> open_scripted(OpenDocument& doc) override {
        auto session = pdf_session::xfa_session_on(std::span<const std::uint8_t>(bytes_.data(), bytes_.size()),
                                                   doc.scripts_allowed());
        bytes_.clear();
        if (!session) return std::unexpected(pdf_session::xfa_open_error(session.error()));
        XfaScriptedSession scripted;
        scripted.fields.reserve(session->fields().size());
        for (const auto& field : session->fields()) scripted.fields.push_back(commands::XfaFieldDto::from(field));
        scripted.script_errors = pdf_session::xfa_script_errors(session->script_report().errors);
        // Moved only after the fields and errors have been read, since the local session is spent
        // afterwards. write_scripted needs this kept one.
        scripted_.emplace(std::move(*session));
        return scripted;
    }
    std::expected<void, std::string> write_scripted(OpenDocument& doc) override {
        if (!scripted_) return std::unexpected(std::string("no XFA session was opened with scripts"));
        // The scripts ran while the session opened, so its own record of
        // what changed starts after them: what they changed is what differs
        // from the values the form shows without scripts.
        const auto& fields = scripted_->fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto plain = plain_values_.find(fields[i].name);
            // A field whose value matches the plain one is skipped; a name the plain session did
            // not have is written.
            if (plain != plain_values_.end() && plain->second == fields[i].value) continue;
            const std::string value = fields[i].value;
            if (auto persisted = scripted_->persist_value(i, value); !persisted) {
                // This failure comes before write_into_document, so none of the values has been
                // written there. The session is dropped on failure and success alike, and another
                // write needs a new scripted open.
                scripted_.reset();
                return std::unexpected(persisted.error().display());
            }
        }
        auto written = scripted_->write_into_document(doc.document_mut());
        scripted_.reset();
        if (!written) return std::unexpected(written.error().display());
        return {};
    }

private:
    std::optional<pdf_xfa::session::XfaSession> scripted_;
    std::map<std::string, std::string, std::less<>> plain_values_;
    pdf_session::Bytes bytes_;
};

}  // namespace

std::unique_ptr<XfaGrantSessions> document_xfa_sessions() { return std::make_unique<DocumentXfaGrantSessions>(); }

std::expected<commands::FormScriptsRunReport, std::string> FormScriptOperations::set_scripts_allowed(OpenDocument& doc,
                                                                                                     bool allowed) {
    // A session per decision: nothing of one run is kept for the next.
    const auto sessions = document_xfa_sessions();
    return decide_scripts(doc, allowed, sessions.get());
}

// Handles four cases in turn: a refusal, a grant already given, an XFA form, and other forms. The
// first two return an untouched report without starting a run, so granting twice in a row runs the
// scripts once.
std::expected<commands::FormScriptsRunReport, std::string> decide_scripts(OpenDocument& doc, bool allowed,
                                                                          XfaGrantSessions* xfa_sessions) {
    commands::FormScriptsRunReport report;
    if (!allowed) {
        doc.set_scripts_allowed(false);
        return report;
    }
    if (doc.scripts_allowed()) return report;
    // The flag stays set whatever the run gives: a second grant never
    // retries a run that failed half-way. A new grant is the user asking for
    // every calculation again, the ones stopped for running too long too.
    doc.set_scripts_allowed(true);
    doc.stopped_calculations().clear();
    // Without an engine the document is treated as having no XFA and goes on to the calculations
    // below.
    if (doc.engine() && pdf_engine::xfa::has_xfa(*doc.engine())) {
        if (xfa_sessions) return run_granted_xfa_scripts(doc, *xfa_sessions);
        // A caller without XFA sessions runs no XFA script (FormCalc or
        // JavaScript), before or after a grant: the run report says so
        // ("ran" false), and the form bar tells the user that the form's
        // scripts are not supported here.
        return report;
    }
    commands::FormCalcReport calc = pdf_session::recalculate_forms(doc);
    for (const auto& failure : calc.failed)
        applog(fmt::format("form calculation failed for '{}': {}", failure.name, failure.message));
    report.ran = true;
    report.fields_changed = static_cast<std::uint32_t>(calc.updated.size());
    if (report.fields_changed > 0) {
        if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    }
    // A failed calculation is reported, not returned as an error, so the fields that did update
    // are kept.
    for (const auto& failure : calc.failed) report.failed.push_back({failure.name, failure.message});
    report.stopped = calc.stopped;
    report.warnings = std::move(calc.warnings);
    return report;
}

void register_commands(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("set_form_scripts_allowed", [](commands::Call& call) {
        static FormScriptOperations operations;
        bodies::set_form_scripts_allowed(call, operations);
    });
}

}  // namespace folivane_lib::script_consent
