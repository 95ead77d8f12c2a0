// "folivane-tool pdfa FILE --level L [--password P]": the PDF/A report of
// the document at level L ("1a" ... "4e"), for comparison with other
// validators. The file is opened as the application opens it (the engine's
// default limits). One line per issue, tab-separated: the clause, the
// severity, the location ("-" when none) and the message; then
// "compliant: yes" or "compliant: no". Both verdicts exit 0. With --trace,
// standard error gets the run's steps in order, each with the time it took
// ("step N<TAB>T ms"), then the total. With --json the report is instead
// one JSON line, the answer "validate_pdfa" gives the front end (codes,
// values and location parts included), for checks of what the interface
// words.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/pdfa_results.hpp"
#include "open_document.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_pdfa(std::span<char*> args) {
    std::string path;
    std::string password;
    std::optional<pdf_compliance::PdfALevel> level;
    bool trace = false;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--trace") {
            trace = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--level" || arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            if (arg == "--password") {
                password = take_secret(args[i]);
                continue;
            }
            level = pdf_compliance::PdfALevel::from_name(value);
            if (!level) {
                return report_failure(
                    {"usage", fmt::format("unknown level '{}' (1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e)", value)});
            }
        } else if (path.empty() && !arg.starts_with("--")) {
            path = arg;
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (path.empty()) return report_failure({"usage", "no file given"});
    if (!level) return report_failure({"usage", "--level is required"});

    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return report_failure(bytes.error());
    }
    pdf_engine::document::OpenOptions options;
    options.password = password;
    auto document = pdf_engine::document::PdfDocument::open_with(*bytes, options);
    if (!document) {
        // The read side says why in the words the other verbs use.
        auto refused = reader_refusal(path, password);
        pdf_syntax::crypto::wipe(options.password);
        pdf_syntax::crypto::wipe(password);
        if (refused) return report_failure(*refused);
        return report_failure({"document", fmt::format("the document could not be opened: {}", document.error())});
    }
    pdf_syntax::crypto::wipe(options.password);
    pdf_syntax::crypto::wipe(password);
    if (json) {
        const std::string line = folivane_lib::pdfa_validation_result(*document, *level)
                                     .to_json()
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                 "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        return 0;
    }
    std::vector<pdf_compliance::pdfa::StepTime> times;
    const auto report = trace ? pdf_compliance::pdfa::validate_timed(document->pdf(), *level, times)
                              : pdf_compliance::pdfa::validate(document->pdf(), *level);
    if (trace) {
        std::string lines;
        double total = 0;
        for (const auto& t : times) {
            lines += fmt::format("step {}\t{:.3f} ms\n", t.step, t.milliseconds);
            total += t.milliseconds;
        }
        lines += fmt::format("total\t{:.3f} ms\n", total);
        std::fwrite(lines.data(), 1, lines.size(), stderr);
    }
    std::string out;
    for (const auto& issue : report.issues) {
        out += fmt::format("{}\t{}\t{}\t{}\n", issue.rule, pdf_compliance::to_string(issue.severity),
                           issue.location ? *issue.location : "-", issue.message);
    }
    out += report.compliant ? "compliant: yes\n" : "compliant: no\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace folivane_tool
