// folivane-tool xfa-fill: fills XFA fields through a session as the
// application's form commands do, and saves the document with the data in
// its datasets and form packets.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/session.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

// Each kind pairs one switch with one write type: --set with WriteText, --checkbox with
// WriteCheckbox, --radio with WriteRadio. A new kind needs a branch in the argument loop and one
// in the request loop, which otherwise sends its value as text.
enum class FillKind { Text, Checkbox, Radio };

// One parsed switch, held until the form is open. The value is still text here; for a checkbox the
// argument loop has already narrowed it to "true" or "false".
struct FillRequest {
    FillKind kind = FillKind::Text;
    std::string name;
    std::string value;
};

// The session's refusal as its own text, which names the field and the
// reason exactly; nothing is written.
int fill_refused(const pdf_xfa::error::XfaError& error) {
    fmt::print(stderr, "{}\n", error.display());
    return EXIT_DOCUMENT_ERROR;
}

}  // namespace

// Works in three stages: read all arguments, put each value into the open session, then load the
// same bytes again as a plain document, merge the session's data into it and save. The save comes
// after the last request, so a refused value ends the run with OUT untouched.
int run_xfa_fill(std::span<char*> args) {
    std::string path, password, out;
    bool have_path = false, scripts = false;
    std::vector<FillRequest> requests;
    // Captures by reference, so it wipes whatever password has been read by the time a later
    // argument turns out wrong.
    auto fail_usage = [&](std::string message) {
        pdf_syntax::crypto::wipe(password);
        return report_failure({"usage", std::move(message)});
    };
    // Switches and the file may come in any order. Requests keep the order given and are applied
    // in it, so a field named twice is written twice; a repeated --out or --password replaces the
    // earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--set" || arg == "--checkbox" || arg == "--radio" || arg == "--out") {
            if (i + 1 >= args.size()) return fail_usage(fmt::format("{} needs a value", arg));
            const std::string_view value = args[++i];
            if (arg == "--password") {
                password = take_secret(args[i]);
                continue;
            }
            if (arg == "--out") {
                out = value;
                continue;
            }
            // Only the first '=' splits, so "--set a=b=c" gives the name "a" and the value "b=c".
            // An empty name is refused, while "--set a=" passes and stands for an empty text.
            const auto eq = value.find('=');
            if (eq == std::string_view::npos || eq == 0)
                return fail_usage(fmt::format("{} takes NAME=VALUE, got '{}'", arg, value));
            FillRequest r{FillKind::Text, std::string(value.substr(0, eq)), std::string(value.substr(eq + 1))};
            if (arg == "--checkbox") {
                if (r.value != "true" && r.value != "false")
                    return fail_usage(fmt::format("--checkbox takes NAME=true or NAME=false, got '{}'", value));
                r.kind = FillKind::Checkbox;
            } else if (arg == "--radio") {
                r.kind = FillKind::Radio;
            }
            requests.push_back(std::move(r));
        } else if (arg == "--scripts") {
            scripts = true;
        } else if (!have_path && !arg.starts_with("--")) {
            // The separate flag, not path.empty(), marks the file as given, so a second bare
            // argument is an error even when the first was an empty string.
            path = arg;
            have_path = true;
        } else {
            return fail_usage(fmt::format("unexpected argument '{}'", arg));
        }
    }
    if (!have_path) return fail_usage("no file given");
    if (out.empty()) return fail_usage("--out OUT.pdf is required");
    if (requests.empty()) return fail_usage("nothing to fill: give --set, --checkbox or --radio");

    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return report_failure(bytes.error());
    }
    // A view into bytes, used by the session and again by the document load further down, so bytes
    // has to live until both are done.
    const std::span<const std::uint8_t> data(bytes->data(), bytes->size());
    pdf_xfa::session::OpenOptions options;
    options.password = password;
    options.run_scripts = scripts;
    auto session = pdf_xfa::session::XfaSession::open(data, options);
    if (!session) {
        // A document that does not open is said as every verb says it; a
        // form that refuses the values, in its own words.
        const bool unopened = session.error().kind_name() == "LoadFailed";
        // Built before the wipes because xfa_failure may open the file again with this password to
        // find the exact cause.
        auto failure = xfa_failure(session.error(), *bytes, options.password, path);
        pdf_syntax::crypto::wipe(options.password);
        pdf_syntax::crypto::wipe(password);
        return unopened ? report_failure(failure) : fill_refused(session.error());
    }
    pdf_syntax::crypto::wipe(options.password);
    // The form's JavaScript runs in the sandboxed engine the tool installs
    // at start; without --scripts no runtime is ever made.
    if (scripts) (void)session->ensure_interactive();

    nlohmann::ordered_json result;
    // A reference into result. ordered_json keeps an object's members in a vector, so adding
    // another key to result can move them and leave this reference dangling; the remaining keys
    // are added after the loop, once filled is no longer used.
    auto& filled = result["fields"] = nlohmann::ordered_json::array();
    for (const auto& r : requests) {
        // Named in full: the command layer has write records of the same
        // names, which a file of the same batch brings into scope.
        namespace session_edit = pdf_xfa::session;
        session_edit::XfaWriteValue value = session_edit::WriteText{r.value};
        if (r.kind == FillKind::Checkbox) value = session_edit::WriteCheckbox{r.value == "true"};
        if (r.kind == FillKind::Radio) value = session_edit::WriteRadio{r.value};
        nlohmann::ordered_json entry;
        entry["name"] = r.name;
        // With scripts a value is committed, which also reports the scripts run, the page counts
        // and the presence changes; without them it is only set, and the entry has just the name,
        // value and persisted keys.
        if (scripts) {
            auto committed = session->commit_value(r.name, value);
            if (!committed) {
                pdf_syntax::crypto::wipe(password);
                return fill_refused(committed.error());
            }
            // Taken from the session's answer, not from the request, so the output shows what the
            // session reports for the field.
            entry["value"] = committed->value;
            entry["persisted"] = committed->persisted_to_datasets;
            entry["scriptsExecuted"] = committed->scripts_executed;
            entry["pagesBefore"] = committed->page_count_before;
            entry["pagesAfter"] = committed->page_count_after;
            // Another reference into an ordered object: entry must gain no further key while
            // changes is being filled.
            auto& changes = entry["presenceChanges"] = nlohmann::ordered_json::array();
            for (const auto& c : committed->presence_changes)
                changes.push_back({{"name", c.name},
                                   {"node", c.node},
                                   {"before", static_cast<int>(c.before)},
                                   {"after", static_cast<int>(c.after)}});
        } else {
            auto stored = session->set_value(r.name, value);
            if (!stored) {
                pdf_syntax::crypto::wipe(password);
                return fill_refused(stored.error());
            }
            entry["value"] = stored->value;
            entry["persisted"] = stored->persisted_to_datasets;
        }
        filled.push_back(std::move(entry));
    }

    folivane_objkit::load_options::LoadOptions load;
    // An empty password means none was given, and the load option is then left unset.
    if (!password.empty()) load.password = password;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(data, std::move(load));
    pdf_syntax::crypto::wipe(password);
    if (!doc) return report_failure({"document", std::string(doc.error().message())});
    // Joins the two halves: the values live in the session until this call puts them into doc, so
    // it has to come before the save.
    auto written = session->write_into_document(*doc);
    if (!written) return fill_refused(written.error());
    // The save goes to a temporary file beside OUT that then replaces it.
    if (const auto saved = doc->save(out); !saved)
        return report_failure({"io", fmt::format("cannot write {}: {}", out, saved.error().message)});
    // Asked of the session and not copied from the --scripts switch, so the output tells the state
    // the session really reached.
    result["interactive"] = session->interactive();
    result["formEdits"] = written->form_edits_applied;
    result["datasets"] = written->datasets_patched ? "patched" : "regenerated";
    result["out"] = out;
    // One line of JSON, printed only once the save has succeeded. The replace handler turns
    // invalid UTF-8 in a name or value into U+FFFD, where the default handler would throw.
    fmt::print("{}\n", result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}

}  // namespace folivane_tool
