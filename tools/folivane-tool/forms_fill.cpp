// folivane-tool forms-fill: write field values into a copy of a document.
//
//   folivane-tool forms-fill IN.pdf --out OUT.pdf [--password P] [--recalculate] NAME=VALUE ...
//
// VALUE is a text or choice value as given; "+" or "-" checks or clears a
// check box, "@STATE" chooses a radio button, "[a,b]" sets the values of a
// multi-select list box. With --recalculate the form's calculation scripts
// run once after the writes, in the sandboxed AcroForm runtime, and a second
// line counts what they did: the path of a fill with scripts allowed, without
// the application around it (the calculation benchmarks time it).
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "folivane_forms/calculate.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/replace_file.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using namespace folivane_forms::writeback;

std::vector<std::string> split_list(std::string_view body) {
    std::vector<std::string> out;
    if (body.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = body.find(',', start);
        out.emplace_back(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

int run_forms_fill(std::span<char*> args) {
    std::optional<std::string> in, out, password;
    std::vector<std::pair<std::string, std::string>> assignments;
    bool recalculate = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--recalculate") {
            recalculate = true;
        } else if (a == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == "--password" && i + 1 < args.size()) {
            password = take_secret(args[++i]);
        } else if (!in) {
            in = std::string(a);
        } else if (const auto eq = a.find('='); eq != std::string_view::npos && eq > 0) {
            assignments.emplace_back(std::string(a.substr(0, eq)), std::string(a.substr(eq + 1)));
        } else {
            return report_failure(OpenFailure{"usage", fmt::format("expected NAME=VALUE, got '{}'", a)});
        }
    }
    if (!in || !out) return report_failure(OpenFailure{"usage", "forms-fill IN.pdf --out OUT.pdf NAME=VALUE ..."});
    const auto bytes = load_file(*in);
    if (!bytes) return report_failure(bytes.error());
    auto doc = Document::load_mem_with_options(
        std::span(bytes->data(), bytes->size()),
        folivane_objkit::load_options::LoadOptions::with_password(password.value_or("")));
    if (password) std::fill(password->begin(), password->end(), '\0');
    if (!doc) return report_failure(OpenFailure{"document", std::string(doc.error().message())});

    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const auto& [name, value] : assignments) {
        std::expected<WritebackOutcome, WritebackError> r;
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
            r = apply_choice_multi(*doc, name, split_list(std::string_view(value).substr(1, value.size() - 2)));
        } else if (value == "+" || value == "-") {
            r = apply_field_value(*doc, name, FieldWriteValue::checkbox(value == "+"));
        } else if (value.starts_with('@')) {
            r = apply_field_value(*doc, name, FieldWriteValue::radio(std::string_view(value).substr(1)));
        } else {
            // A choice field takes the text as an option, any other as text:
            // by the first field of the name that is not read-only, which the
            // fill reaches wherever it stands among its namesakes.
            ensure_indirect_acroform(*doc);
            const auto fields = collect_fields(*doc);
            bool choice = false;
            for (const Located* located : fields ? find_all_located(*fields, name) : std::vector<const Located*>{}) {
                const auto dict = field_dict(*doc, located->id);
                if (!dict) continue;
                const auto ff = inherited(*doc, **dict, "Ff");
                if (ff && ff->if_integer() && (*ff->if_integer() & 1) != 0) continue;
                choice = effective_field_type(*doc, **dict) == "Ch";
                break;
            }
            r = apply_field_value(*doc, name,
                                  choice ? FieldWriteValue::choice(value) : FieldWriteValue::text_value(value));
        }
        if (!r) {
            fmt::print(stderr, "{}\n",
                       nlohmann::json({{"error", "form"}, {"field", name}, {"message", r.error().message()}}).dump());
            return EXIT_DOCUMENT_ERROR;
        }
        results.push_back({{"field", name},
                           {"appearances_generated", r->appearances_generated},
                           {"states_set", r->states_set},
                           {"need_appearances", r->need_appearances}});
    }
    std::optional<nlohmann::ordered_json> calculated;
    if (recalculate) {
        const auto outcome = folivane_forms::calculate::recalculate(*doc);
        if (!outcome) {
            fmt::print(stderr, "{}\n",
                       nlohmann::json({{"error", "form"}, {"message", outcome.error().message()}}).dump());
            return EXIT_DOCUMENT_ERROR;
        }
        calculated = nlohmann::ordered_json{{"scripts_run", outcome->scripts_run},
                                            {"updated", outcome->updates.size()},
                                            {"failed", outcome->failures.size()}};
    }
    std::vector<std::uint8_t> written;
    folivane_objkit::writer::VecSink sink(written);
    if (!doc->save_internal(sink)) return report_failure(OpenFailure{"io", "the document could not be written"});
    if (const auto saved = folivane_support::files::replace_file(*out, written); !saved)
        return report_failure(
            OpenFailure{"io", fmt::format("cannot write {}: {}", *out, std::strerror(saved.error()))});
    fmt::print("{}\n", results.dump());
    if (calculated) fmt::print("{}\n", calculated->dump());
    return 0;
}

}  // namespace folivane_tool
