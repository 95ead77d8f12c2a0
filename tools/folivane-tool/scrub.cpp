// "folivane-tool scrub IN OUT --search TEXT [--regex] [--ignore-case]
// [--password P]": the side places of a document (destinations and name
// trees, rich text, marked-content properties, scripts, every text string of
// its dictionaries, metadata packets) with every match of the searched text
// masked or removed, the page content left alone. OUT is written whole, with
// no earlier revision and no unreferenced object left; a refusal (an
// embedded file holding the text, a name tree too deep) writes nothing.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "open_document.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/sidecar.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_scrub(std::span<char*> args) {
    std::vector<std::string> positional;
    std::string password;
    std::optional<std::string> search;
    bool regex = false;
    bool ignore_case = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--regex") {
            regex = true;
        } else if (a == "--ignore-case") {
            ignore_case = true;
        } else if (a == "--password" || a == "--search") {
            if (!has_value) return report_failure(OpenFailure{"usage", fmt::format("{} needs a value", a)});
            (a == "--password" ? password : search.emplace()) = args[++i];
        } else if (!a.starts_with("--") && positional.size() < 2) {
            positional.emplace_back(a);
        } else {
            return report_failure(OpenFailure{"usage", fmt::format("unexpected argument '{}'", a)});
        }
    }
    if (positional.size() != 2 || !search)
        return report_failure(OpenFailure{"usage", "scrub needs IN, OUT and --search TEXT"});
    // An empty text matches nothing: the run would rewrite OUT and mask nothing.
    if (search->empty()) return report_failure(OpenFailure{"usage", "--search needs a text to look for, not ''"});
    auto matcher = pdf_redact::search_redact::build_matcher(*search, !ignore_case, regex);
    if (!matcher) return report_failure(OpenFailure{"usage", matcher.error().to_string()});
    auto doc = open_writable(positional[0], std::move(password));
    if (!doc) return report_failure(doc.error());
    const pdf_redact::sidecar::Finder finder = [&](std::string_view text) { return matcher->find_all(text); };
    if (auto done = pdf_redact::sidecar::scrub_sidecar_text(*doc, finder, pdf_redact::redact::metadata_packet({}));
        !done)
        return report_failure(OpenFailure{"refused", done.error().to_string()});
    if (auto saved = save_edited(*doc, positional[1]); !saved) return report_failure(saved.error());
    return 0;
}

}  // namespace folivane_tool
