// The content security policy of every HTML page served from the front end.
//
// One policy, release only: scripts from the application's own origin, inline
// styles allowed, connections to the application itself and to the configured
// report origin. Development goes through the Vite dev server, whose proxy
// forwards the core's paths, so no development origin is ever named here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_context {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

struct SecurityPolicy {
    std::vector<Directive> directives;

    // One line: each directive as its name and sources joined by blanks,
    // directives joined by "; ", ending with ";".
    std::string to_string() const;
    const Directive* find(std::string_view name) const;
};

// The release policy; the report origin, when there is one, is the only source
// beyond 'self' in "connect-src".
SecurityPolicy release_policy(const std::optional<std::string>& report_origin);

// The header value for one HTML answer: "script-src" is made sure to hold
// 'self' and gets the framework's script hashes and the page's own inline-script
// hashes appended.
std::string html_policy_header(const SecurityPolicy& policy, std::span<const std::string> framework_script_hashes,
                               std::span<const std::string> page_inline_script_hashes);

// The hashes ('sha256-...') of the inline scripts of one HTML asset, by key.
// This host injects no initialisation script, so the framework list is empty,
// and the entry page has no inline script: a page that gains one must have its
// hash added here, or the policy refuses it.
std::span<const std::string> inline_script_hashes(std::string_view key);
std::span<const std::string> framework_script_hashes();

// A report origin from the environment: "https://host[:port]" or, for tests,
// "http://127.0.0.1:PORT"; one trailing "/" is dropped. None for anything else.
std::optional<std::string> parse_report_origin(std::string_view text);

}  // namespace folivane_context
