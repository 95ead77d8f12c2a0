// folivane-tool xfa-flatten: an XFA form (a PDF or a bare XDP) written as a
// static PDF whose pages draw the form as laid out.
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "folivane_support/replace_file.hpp"
#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/flatten_pdf.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

// The first bare argument is IN and the second OUT; a third is an error. The PDF is built in
// memory and OUT is touched only after flattening succeeds, so a form that fails leaves an
// existing OUT as it was.
int run_xfa_flatten(std::span<char*> args) {
    std::string in, out;
    pdf_xfa::flatten::FlattenOptions options;
    bool scripts = false, trace = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            options.password = take_secret(args[++i]);
        } else if (arg == "--scripts") {
            scripts = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (in.empty() && !arg.starts_with("--")) {
            in = arg;
        } else if (out.empty() && !arg.starts_with("--")) {
            out = arg;
        } else {
            pdf_syntax::crypto::wipe(options.password);
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (in.empty() || out.empty()) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure({"usage", "xfa-flatten needs IN and OUT"});
    }
    auto bytes = load_file(in);
    if (!bytes) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure(bytes.error());
    }
    // The run's own trace switch; the environment the tool was started with
    // decides otherwise.
    if (trace) ::setenv("XFA_FLATTEN_TRACE", "1", 1);
    // The environment's script mode is read only under --scripts; without the switch the options
    // keep their default mode.
    if (scripts) options.scripts = pdf_xfa::flatten::script_mode_from_environment();
    auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(bytes->bytes(), options);
    if (!outcome) {
        // The password is still needed here, since xfa_failure may reopen the file with it, so the
        // wipe follows.
        auto failure = xfa_failure(outcome.error(), *bytes, options.password, in);
        pdf_syntax::crypto::wipe(options.password);
        return report_failure(failure);
    }
    pdf_syntax::crypto::wipe(options.password);
    // The error is an errno-style number, which the generic category turns into text: EACCES, for
    // one, reads "Permission denied".
    if (auto written = folivane_support::files::replace_file(out, outcome->pdf); !written)
        return report_failure({"io", fmt::format("cannot write {}: {}", out,
                                                 std::error_code(written.error(), std::generic_category()).message())});
    // The only output on success; without --trace the command prints nothing here.
    if (trace) fmt::print("{}\n", pdf_xfa::flatten::outcome_summary(*outcome));
    return 0;
}

}  // namespace folivane_tool
