// "folivane-tool acroform-calc [--field NAME=VALUE ...] [--new-text T]
// SCRIPT|-": runs one AcroForm event (the script between __af_begin and
// __af_end) in a fresh AcroForm runtime and prints its result on the first
// line ("text: T", "nothing" when the script declined the value, or
// "error: " and the error's display text), then every field value
// afterwards as NAME=VALUE, sorted by name. Status 0, 1 for an error.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "open_document.hpp"
#include "verbs.hpp"
#include "xfa_js_sandboxed/runtime.hpp"

namespace folivane_tool {

int run_acroform_calc(std::span<char*> args) {
    namespace rt = xfa_js_sandboxed::runtime;
    rt::FieldValues values;
    std::optional<std::string> new_text;
    std::optional<std::string> script_arg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a(args[i]);
        if (a == "--field") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--field needs NAME=VALUE"});
            const std::string_view pair(args[++i]);
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos) return report_failure({"usage", "--field needs NAME=VALUE"});
            values.insert(pair.substr(0, eq), pair.substr(eq + 1));
        } else if (a == "--new-text") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--new-text needs a text"});
            new_text = std::string(args[++i]);
        } else if (a.starts_with("--")) {
            return report_failure({"usage", fmt::format("unknown option {}", a)});
        } else if (script_arg) {
            return report_failure({"usage", "more than one script given"});
        } else {
            script_arg = std::string(a);
        }
    }
    if (!script_arg) return report_failure({"usage", "no script given (a file, or - for standard input)"});
    std::string script;
    if (*script_arg == "-") {
        script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // A folder or an unreadable file is refused; an empty script is
        // a script that does nothing.
        auto loaded = load_file(*script_arg);
        if (!loaded && loaded.error().kind != "empty") return report_failure(loaded.error());
        if (loaded) script.assign(reinterpret_cast<const char*>(loaded->data()), loaded->size());
    }

    auto runtime = rt::XfaJsRuntime::create();
    if (!runtime) {
        fmt::print("error: {}\n", runtime.error().display());
        return 1;
    }
    rt::AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), new_text};
    const auto result = runtime->execute_acroform_event(script, event);
    if (!result) {
        fmt::print("error: {}\n", result.error().display());
    } else if (!*result) {
        fmt::print("nothing\n");
    } else {
        fmt::print("text: {}\n", **result);
    }
    std::vector<std::pair<std::string, std::string>> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [name, text] : sorted) fmt::print("{}={}\n", name, text);
    return result ? 0 : 1;
}

}  // namespace folivane_tool
