/*
 * Pins the rules for versions, the app configuration, the security policy and window permissions.
 * Most tests run tables of accepted and refused input, so a new rule usually means a new row. The
 * configuration tests build a whole config with or without a report origin and look at what
 * reaches the policy. The capability tests take the release list, sometimes alter it, and ask an
 * authority built from it about command and window label pairs.
 */
#include "folivane_context/app_config.hpp"
#include "folivane_context/capabilities.hpp"
#include "folivane_context/semver.hpp"

#include <gtest/gtest.h>

namespace config_test {

using namespace folivane_context;

// The refusals cover the edges of the grammar: "1.2.3-" and "1.2.3-a..b" contain an empty
// identifier, "1.2.3-01" a leading zero, and 18446744073709551616 is one more than 64 bits can
// hold. "10.20.30-alpha-beta" passes because only the first dash separates; the second belongs to
// the identifier.
TEST(SemVer, ParsesAndRefuses) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1.1.2", true},
        {"0.0.0", true},
        {"1.2.3-rc.1+build.5", true},
        {"10.20.30-alpha-beta", true},
        {"1.2", false},
        {"1.2.3.4", false},
        {"01.2.3", false},
        {"1.2.3-01", false},
        {"1.2.3-", false},
        {"1.2.3+", false},
        {"1.2.3-a..b", false},
        {"v1.2.3", false},
        {"1.2.x", false},
        {" 1.2.3", false},
        {"18446744073709551616.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
    auto v = parse_semver("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v);
    // Writing the parsed version back must give the same text, which shows that the pre-release
    // and build parts are both kept.
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.5");
}

// Only neighbours are compared. The list has beta.2 below beta.11, so numbers are not ordered as
// text, and alpha.1 below alpha.beta, because a numeric identifier ranks below a textual one.
TEST(SemVer, OrdersByPrecedence) {
    // Each version is below the next.
    const char* order[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.1.2",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_TRUE(*parse_semver(order[i]) < *parse_semver(order[i + 1])) << order[i] << " < " << order[i + 1];
    // Build metadata takes no part in precedence, so versions that differ only there compare as
    // equal.
    EXPECT_EQ(compare(*parse_semver("1.1.2+a"), *parse_semver("1.1.2+b")), std::strong_ordering::equal);
}

// These values are written out, not derived, so raising the version or changing the window means
// changing this test too.
TEST(AppConfig, IdentityWindowAndPlugins) {
    auto config = build_app_config(nullptr);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->product_name, "Folivane");
    EXPECT_EQ(config->identifier, "com.folivane.app");
    EXPECT_EQ(config->package.version.to_string(), "1.1.2");
    EXPECT_EQ(config->package.crate_name, "folivane-desktop");
    ASSERT_EQ(config->windows.size(), 1u);
    const auto* main = config->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title, "Folivane");
    EXPECT_EQ(main->url, "index.html");
    // Compares width, height, minimum width and minimum height in one go, in that order.
    EXPECT_EQ(std::tie(main->width, main->height, main->min_width, main->min_height),
              std::make_tuple(1200, 800, 800, 600));
    EXPECT_TRUE(main->center && main->resizable && main->drag_drop_enabled && main->create && main->visible);
    EXPECT_FALSE(main->zoom_hotkeys_enabled);

    ASSERT_EQ(config->plugins.size(), 2u);
    EXPECT_TRUE(config->plugins["dialog"].is_null());
    const auto& updater = config->plugins["updater"];
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    std::string endpoint = updater["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://") && endpoint.ends_with("/releases/latest.json")) << endpoint;
    // Only the length of the key text is checked here; it is neither decoded nor parsed.
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

// The policy is compared as one string, so the order of directives and of their sources counts as
// well. A report origin is added to connect-src only after its trailing slash has been removed.
TEST(SecurityPolicy, ReleasePolicyNamesOnlyTheAppAndTheReportOrigin) {
    auto without = build_app_config(nullptr);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->security_policy.to_string(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
              "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; frame-src 'self' blob: data:; "
              "object-src 'none'; base-uri 'self'; frame-ancestors 'none'; form-action 'none';");

    auto with = build_app_config("https://reports.example.org/");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->report_origin, "https://reports.example.org");
    EXPECT_EQ(with->security_policy.find("connect-src")->sources,
              (std::vector<std::string>{"'self'", "https://reports.example.org"}));
}

TEST(SecurityPolicy, ReportOriginsFromTheEnvironment) {
    struct Case {
        const char* text;
        const char* origin;  // nullptr: refused
    } cases[] = {
        {"https://reports.folivane.app", "https://reports.folivane.app"},
        {"https://reports.folivane.app:8443/", "https://reports.folivane.app:8443"},
        {"http://127.0.0.1:40123", "http://127.0.0.1:40123"},
        {"http://127.0.0.1:0", nullptr},
        {"http://127.0.0.1:99999", nullptr},
        {"http://reports.folivane.app", nullptr},
        {"http://localhost:4000", nullptr},
        {"https://a.test/path", nullptr},
        {"https://a.test; script-src *", nullptr},
        {"https://a.test 'unsafe-eval'", nullptr},
        {"https://", nullptr},
        {"https://.test", nullptr},
        {"ftp://a.test", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = parse_report_origin(c.text);
        if (c.origin)
            EXPECT_EQ(got, std::optional<std::string>(c.origin)) << c.text;
        else
            EXPECT_FALSE(got) << c.text;
    }
    // A refused value leaves reports off rather than failing the start.
    auto config = build_app_config("javascript:alert(1)");
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->report_origin);
    EXPECT_EQ(config->security_policy.find("connect-src")->sources, std::vector<std::string>{"'self'"});
}

// The header gets 'self' in script-src even when the policy does not list it, then the policy's
// own sources, then the framework hashes and last the page hashes. If the policy has no
// script-src, one is appended at the end.
TEST(SecurityPolicy, HtmlHeaderAppendsHashesToScriptSrc) {
    SecurityPolicy policy{{{"default-src", {"'self'"}}, {"script-src", {"https://cdn.test"}}}};
    std::vector<std::string> framework{"'sha256-AAA='"}, page{"'sha256-BBB='"};
    EXPECT_EQ(html_policy_header(policy, framework, page),
              "default-src 'self'; script-src 'self' https://cdn.test 'sha256-AAA=' 'sha256-BBB=';");
    EXPECT_EQ(html_policy_header(SecurityPolicy{{{"default-src", {"'none'"}}}}, {}, {}),
              "default-src 'none'; script-src 'self';");
    // Both hash lists are expected to be empty, which fits the release policy, where script-src is
    // 'self' alone.
    EXPECT_TRUE(inline_script_hashes("/index.html").empty());
    EXPECT_TRUE(framework_script_hashes().empty());
}

// Permission depends on the exact command and the exact window label together. Both release
// windows get the same set of commands.
TEST(Capabilities, AllowListByWindowLabel) {
    CapabilityAuthority authority(release_capabilities());
    const char* allowed[] = {"plugin:dialog|open",      "plugin:dialog|save",     "plugin:dialog|message",
                             "plugin:window|set_title", "plugin:window|close",    "plugin:process|exit",
                             "plugin:process|restart",  "plugin:updater|source",  "plugin:updater|check",
                             "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
                             "plugin:menu|set_checked", "plugin:menu|set_texts",  "plugin:window|set_theme"};
    // Some of these are near misses of allowed names: a trailing space, a capital letter or an
    // extra "|x" is enough for refusal. Others, such as window|set_size, show that permission for
    // one command of a plugin does not extend to the rest.
    const char* refused[] = {"plugin:fs|read_file",
                             "plugin:fs|write_file",
                             "plugin:fs|remove",
                             "plugin:shell|execute",
                             "plugin:shell|open",
                             "plugin:window|set_size",
                             "plugin:window|show",
                             "plugin:window|hide",
                             "plugin:webview|create_webview",
                             "plugin:dialog|ask",
                             "plugin:dialog|open ",
                             "plugin:Dialog|open",
                             "plugin:event|listen",
                             "plugin:",
                             "plugin:updater|check|x"};
    for (const char* label : {"main", "main-recovery"}) {
        for (const char* name : allowed) EXPECT_TRUE(authority.check(name, label)) << name << " from " << label;
        for (const char* name : refused) {
            auto r = authority.check(name, label);
            ASSERT_FALSE(r) << name;
            // The message is compared in full, with the command name exactly as it was sent.
            EXPECT_EQ(r.error(), std::string("Command ") + name + " not allowed by ACL");
        }
    }
    // Labels are matched whole and with their case: "main2" does not pass as "main", and "*" sent
    // as a label is no wildcard.
    for (const char* label : {"other", "", "main2", "Main", "main-recovery-2", "*"})
        for (const char* name : allowed) EXPECT_FALSE(authority.check(name, label)) << name << " from " << label;
}

TEST(Capabilities, BuildWithoutTheUpdaterKeepsMainAlone) {
    auto caps = release_capabilities();
    // Relies on the order of the release list: the entry at index 1 grants the updater and process
    // commands. Without it, main keeps its dialogs and main-recovery loses its restart permission.
    caps.erase(caps.begin() + 1);
    CapabilityAuthority authority(caps);
    EXPECT_TRUE(authority.check("plugin:dialog|open", "main"));
    EXPECT_FALSE(authority.check("plugin:updater|check", "main"));
    EXPECT_FALSE(authority.check("plugin:process|restart", "main-recovery"));
}

// The grants themselves stay unchanged and only the local flag is cleared, so the refusal can come
// from that flag alone.
TEST(Capabilities, RemoteCapabilitiesDoNotCoverTheLocalFrontEnd) {
    auto caps = release_capabilities();
    for (auto& c : caps) c.local = false;
    EXPECT_FALSE(CapabilityAuthority(caps).check("plugin:dialog|open", "main"));
}

}  // namespace config_test
