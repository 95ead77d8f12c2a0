/*
 * Builds the content security policy, renders it as a header value and checks the one source that
 * comes from outside the code. release_policy puts the report origin into connect-src as it stands
 * and to_string escapes nothing, so parse_report_origin is what keeps blanks and semicolons out of
 * the header. html_policy_header adds the script hashes for each page on top.
 */
#include "folivane_context/security_policy.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace folivane_context {

// Two directives give "default-src 'self'; object-src 'none';". A policy without directives gives
// a lone ";".
std::string SecurityPolicy::to_string() const {
    std::string out;
    for (std::size_t i = 0; i < directives.size(); ++i) {
        if (i > 0) out += "; ";
        out += directives[i].name;
        for (const auto& s : directives[i].sources) out += ' ' + s;
    }
    out += ';';
    return out;
}

const Directive* SecurityPolicy::find(std::string_view name) const {
    for (const auto& d : directives)
        if (d.name == name) return &d;
    return nullptr;
}

SecurityPolicy release_policy(const std::optional<std::string>& report_origin) {
    std::vector<std::string> connect{"'self'"};
    if (report_origin) connect.push_back(*report_origin);
    return SecurityPolicy{{
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"font-src", {"'self'", "data:"}},
        {"connect-src", std::move(connect)},
        {"worker-src", {"'self'", "blob:"}},
        {"frame-src", {"'self'", "blob:", "data:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
        {"form-action", {"'none'"}},
    }};
}

std::string html_policy_header(const SecurityPolicy& policy, std::span<const std::string> framework_script_hashes,
                               std::span<const std::string> page_inline_script_hashes) {
    // Works on a copy, so the hashes of one page do not pile up in the shared policy or reach
    // another page.
    SecurityPolicy served = policy;
    auto script = std::find_if(served.directives.begin(), served.directives.end(),
                               [](const Directive& d) { return d.name == "script-src"; });
    if (script == served.directives.end()) {
        served.directives.push_back({"script-src", {}});
        // push_back may move the elements, so the iterator is taken afresh.
        script = std::prev(served.directives.end());
    }
    if (std::find(script->sources.begin(), script->sources.end(), "'self'") == script->sources.end())
        script->sources.insert(script->sources.begin(), "'self'");
    script->sources.insert(script->sources.end(), framework_script_hashes.begin(), framework_script_hashes.end());
    script->sources.insert(script->sources.end(), page_inline_script_hashes.begin(), page_inline_script_hashes.end());
    return served.to_string();
}

std::span<const std::string> inline_script_hashes(std::string_view key) {
    // The map is static because the returned span points into it. std::less<> allows the lookup by
    // string_view without building a string. A page that is not listed gets no hashes.
    static const std::map<std::string, std::vector<std::string>, std::less<>> by_page{
        {"/index.html", {}},
    };
    auto it = by_page.find(key);
    if (it == by_page.end()) return {};
    return it->second;
}

std::span<const std::string> framework_script_hashes() { return {}; }

std::optional<std::string> parse_report_origin(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    constexpr std::string_view loopback = "http://127.0.0.1:";
    // At most five digits, so that std::stoul cannot overflow and throw; "65536" passes here and
    // is refused by the range test.
    auto all_digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 5 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (text.starts_with(loopback)) {
        std::string_view port = text.substr(loopback.size());
        if (!all_digits(port) || std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535)
            return std::nullopt;
        return std::string(text);
    }
    constexpr std::string_view https = "https://";
    if (!text.starts_with(https)) return std::nullopt;
    std::string_view authority = text.substr(https.size());
    std::string_view host = authority, port;
    // Splits at the first colon: "a.example:8443" gives the host "a.example" and the port "8443".
    // In "a:1:2" the port would be "1:2", which is not all digits and is refused.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!all_digits(port) || std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535)
            return std::nullopt;
    }
    // A host name of letters, digits, dots and hyphens: nothing that could
    // close the header value or add a source of its own.
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.') return std::nullopt;
    // The character list also rules out "/", "@" and "*", so a path, user information or a
    // wildcard makes the whole value count as absent.
    bool ok = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!ok) return std::nullopt;
    return std::string(text);
}

}  // namespace folivane_context
