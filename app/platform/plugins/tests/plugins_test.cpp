/*
 * Drives a PluginRouter through its text interface and compares exact answer strings and exact
 * host calls. Each test builds its own Harness, whose call() routes one command on behalf of a
 * named window and folds the result into a single string. The router is given FakeServices as its
 * host, which logs a short text per request and answers from fields the test sets beforehand. The
 * log grows over a whole test, so the comparison at the end checks the order of the host calls and
 * also that commands refused for their arguments added nothing.
 */
#include "folivane_plugins/plugins.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

namespace plugins_test {

using namespace folivane_platform::plugins;
using nlohmann::json;

namespace {

// Records what the plug-ins asked of the host and answers from a script.
struct FakeServices : PluginServices {
    // One entry is used up per open() call, front first. An inner nullopt scripts a cancelled
    // dialog, and a queue that has run dry gives the same answer.
    std::deque<std::optional<std::vector<std::string>>> open_answers;
    std::optional<std::string> save_answer;
    bool ask_answer = false;
    std::vector<std::string> log;
    OpenRequest last_open;
    MessageRequest last_message;

    std::optional<std::vector<std::string>> open(const OpenRequest& r) override {
        last_open = r;
        log.push_back("open");
        // The entry is copied before it is popped, and the empty test comes first because front()
        // on an empty deque is undefined.
        auto a = open_answers.empty() ? std::nullopt : open_answers.front();
        if (!open_answers.empty()) open_answers.pop_front();
        return a;
    }
    std::optional<std::string> save(const SaveRequest& r) override {
        log.push_back("save:" + r.default_path);
        return save_answer;
    }
    // One host call serves two kinds of dialog: a yes/no question returns the scripted ask_answer,
    // while a plain message has nothing to decide and returns true.
    bool message(const MessageRequest& r) override {
        last_message = r;
        log.push_back(r.yes_no ? "ask" : "message");
        return r.yes_no ? ask_answer : true;
    }
    bool set_window_title(const std::string& label, const std::string& title) override {
        log.push_back("title:" + label + ":" + title);
        // These two labels stand for the windows that exist; another label is still logged but
        // gets false.
        return label == "main" || label == "main-recovery";
    }
    bool close_window(const std::string& label) override {
        log.push_back("close:" + label);
        return true;
    }
    bool set_menu_item_checked(const std::string& id, bool checked) override {
        log.push_back("tick:" + id + ":" + (checked ? "on" : "off"));
        // The call is logged before the id is judged, so a refused tick still shows in the log. An
        // id without the view_ prefix gets false, which MenuTicks sees come back as a "not found"
        // error.
        return id.starts_with("view_");
    }
    bool set_menu_texts(const std::map<std::string, std::string>& texts, bool right_to_left) override {
        std::string line = std::string("texts:") + (right_to_left ? "rtl" : "ltr");
        // std::map iterates in key order, so the logged line does not depend on the order of the
        // keys in the request.
        for (const auto& [key, text] : texts) line += ":" + key + "=" + text;
        log.push_back(line);
        return true;
    }
    void set_theme(std::optional<bool> dark) override {
        // One optional carries three states: empty is system, true is dark, false is light.
        // Emptiness must be tested before the value is read.
        log.push_back(std::string("theme:") + (!dark ? "system" : *dark ? "dark" : "light"));
    }
    void request_exit(int code) override { log.push_back("exit:" + std::to_string(code)); }
    void restart() override { log.push_back("restart"); }
};

// Members are built in declaration order, so services exists when router takes it. The router's
// settings hold a lambda that captures this, so a Harness must stay where it was built: the router
// of a copy would go on reading the feed of the first object.
struct Harness {
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    // Read through the lambda when the router asks for it, so a test can set or clear the feed
    // after construction.
    std::optional<std::string> feed;
    // The last argument runs work on the spot rather than on another thread, which lets call()
    // read the answer as soon as route() returns.
    PluginRouter router{folivane_context::CapabilityAuthority(folivane_context::release_capabilities()), services,
                        PluginSettings{"", *folivane_context::parse_semver("1.1.2"), [this] { return feed; }},
                        [](std::function<void()> work) { work(); }};

    // "ok:<json>" or "err:<text>"; exactly one answer is expected.
    std::string call(const std::string& name, std::optional<std::string> args = "{}", std::string label = "main") {
        int answers = 0;
        std::string out;
        // The callback refers to locals of call(), so it must have run before call() returns.
        // Counting the answers catches a missing reply as well as a doubled one.
        router.route(name, args, label, [&](PluginResult r) {
            ++answers;
            out = r ? "ok:" + r->dump() : "err:" + r.error();
        });
        EXPECT_EQ(answers, 1) << name;
        return out;
    }
};

}  // namespace

// Covers both halves of the access rule: commands that even main may not use, such as
// plugin:shell|execute, and commands that main may use but that are refused for the label of the
// calling window, an empty label included.
TEST(Plugins, RefusedBeforeAnythingRuns) {
    Harness h;
    struct Case {
        const char* name;
        const char* label;
    } cases[] = {
        {"plugin:fs|read_file", "main"},     {"plugin:shell|execute", "main"}, {"plugin:window|set_size", "main"},
        {"plugin:dialog|open", "other"},     {"plugin:window|set_title", ""},  {"plugin:process|exit", "devtools"},
        {"plugin:updater|check", "preview"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.call(c.name, "{}", c.label), std::string("err:Command ") + c.name + " not allowed by ACL");
    EXPECT_TRUE(h.services->log.empty());
}

TEST(Plugins, Dialogs) {
    Harness h;
    // Three scripted answers for the three open calls below: one path, two paths, then a cancelled
    // dialog.
    h.services->open_answers = {std::vector<std::string>{"/home/u/a.pdf"},
                                std::vector<std::string>{"/home/u/a.pdf", "/home/u/b.pdf"}, std::nullopt};
    // The shape of the answer follows the request: a bare JSON string when multiple is false, a
    // list when it is true.
    EXPECT_EQ(
        h.call(
            "plugin:dialog|open",
            R"({"title":"Open PDF","multiple":false,"directory":false,"filters":[{"name":"PDF","extensions":["pdf"]}]})"),
        R"(ok:"/home/u/a.pdf")");
    EXPECT_EQ(h.services->last_open.title, "Open PDF");
    // ASSERT rather than EXPECT, because the next line indexes the first filter and must not run
    // on an empty list.
    ASSERT_EQ(h.services->last_open.filters.size(), 1u);
    EXPECT_EQ(h.services->last_open.filters[0].extensions, std::vector<std::string>{"pdf"});
    EXPECT_EQ(h.call("plugin:dialog|open", R"({"multiple":true})", "main-recovery"),
              R"(ok:["/home/u/a.pdf","/home/u/b.pdf"])");
    // A null title passes as if it were left out, while a title of the wrong type is refused in
    // the next test.
    EXPECT_EQ(h.call("plugin:dialog|open", R"({"directory":true,"title":null})"), "ok:null");
    EXPECT_TRUE(h.services->last_open.directory);

    h.services->save_answer = "/home/u/out.pdf";
    EXPECT_EQ(h.call("plugin:dialog|save", R"({"defaultPath":"report.pdf"})"), R"(ok:"/home/u/out.pdf")");
    h.services->save_answer.reset();
    // Empty argument text counts as no arguments, so the host sees an empty default path and the
    // log holds "save:" with nothing after it.
    EXPECT_EQ(h.call("plugin:dialog|save", ""), "ok:null");

    h.services->ask_answer = true;
    EXPECT_EQ(h.call("plugin:dialog|message", R"({"message":"Discard?","buttons":"YesNo","kind":"warning"})"),
              "ok:true");
    EXPECT_EQ(h.services->last_message.kind, "warning");
    h.services->ask_answer = false;
    EXPECT_EQ(h.call("plugin:dialog|message", R"({"message":"Discard?","buttons":"YesNo"})"), "ok:false");
    // Without a buttons key this is a plain message, so ask_answer, still false here, plays no
    // part and the result is true.
    EXPECT_EQ(h.call("plugin:dialog|message", R"({"message":"Saved"})"), "ok:true");
    EXPECT_EQ(h.services->log,
              (std::vector<std::string>{"open", "open", "open", "save:report.pdf", "save:", "ask", "ask", "message"}));
}

// Each error names the command and, where one is to blame, the key. The exit code 4294967296 is
// 2^32, one more than 32 bits can hold; cut down to 32 bits it would become 0, a successful exit,
// so it has to be refused. A missing args value stands for a call that carried bytes instead of
// text.
TEST(Plugins, BadArgumentsAreRefusedWithTheKey) {
    Harness h;
    struct Case {
        const char* name;
        std::optional<std::string> args;
        const char* error;
    } cases[] = {
        {"plugin:dialog|open", R"({"title":5})",
         "invalid args `title` for command `plugin:dialog|open`: invalid type: expected a string"},
        {"plugin:dialog|open", R"({"multiple":"yes"})",
         "invalid args `multiple` for command `plugin:dialog|open`: invalid type: expected a boolean"},
        {"plugin:dialog|open", R"({"filters":[{"name":"PDF"}]})",
         "invalid args `filters` for command `plugin:dialog|open`: invalid type: expected a list of {name, "
         "extensions}"},
        {"plugin:dialog|message", R"({"title":"x"})",
         "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required "
         "key message"},
        {"plugin:window|set_title", "{}",
         "invalid args `value` for command `plugin:window|set_title`: command plugin:window|set_title missing "
         "required key value"},
        {"plugin:process|exit", R"({"code":4294967296})",
         "invalid args `code` for command `plugin:process|exit`: invalid type: expected i32"},
        {"plugin:dialog|open", std::nullopt,
         "invalid args for command `plugin:dialog|open`: the IPC call used a bytes payload"},
        {"plugin:dialog|open", "{nope", "invalid args for command `plugin:dialog|open`: not JSON"},
    };
    for (const auto& c : cases) EXPECT_EQ(h.call(c.name, c.args), std::string("err:") + c.error) << c.name;
    EXPECT_TRUE(h.services->log.empty());
}

// The arguments of the window commands name no window: the label logged is that of the caller,
// main for the title and main-recovery for the close.
TEST(Plugins, WindowAndProcess) {
    Harness h;
    EXPECT_EQ(h.call("plugin:window|set_title", R"({"value":"report.pdf — Folivane"})"), "ok:null");
    EXPECT_EQ(h.call("plugin:window|close", "{}", "main-recovery"), "ok:null");
    EXPECT_EQ(h.call("plugin:process|exit", R"({"code":3})"), "ok:null");
    EXPECT_EQ(h.call("plugin:process|restart"), "ok:null");
    EXPECT_EQ(h.services->log, (std::vector<std::string>{"title:main:report.pdf — Folivane", "close:main-recovery",
                                                         "exit:3", "restart"}));
}

TEST(Plugins, MenuTicks) {
    Harness h;
    EXPECT_EQ(h.call("plugin:menu|set_checked", R"({"id":"view_two_page","checked":true})"), "ok:null");
    EXPECT_EQ(h.call("plugin:menu|set_checked", R"({"id":"nope","checked":true})"), "err:menu item nope not found");
    EXPECT_EQ(h.call("plugin:menu|set_checked", R"({"checked":true})"),
              "err:invalid args `id` for command `plugin:menu|set_checked`: command plugin:menu|set_checked missing "
              "required key id");
    EXPECT_EQ(h.call("plugin:menu|set_checked", R"({"id":"view_two_page","checked":"yes"})"),
              "err:invalid args `checked` for command `plugin:menu|set_checked`: invalid type: expected a boolean");
    // The unknown id reached the host and was turned down there, while the two calls with bad
    // arguments never got that far and left no entry.
    EXPECT_EQ(h.services->log, (std::vector<std::string>{"tick:view_two_page:on", "tick:nope:on"}));
}

TEST(Plugins, MenuTexts) {
    Harness h;
    EXPECT_EQ(h.call("plugin:menu|set_texts",
                     R"({"texts":{"menuBar.file":"Datei","common.save":"Speichern"},"direction":"ltr"})"),
              "ok:null");
    // An empty map of texts is valid and still reaches the host, which here learns only the
    // direction.
    EXPECT_EQ(h.call("plugin:menu|set_texts", R"({"texts":{},"direction":"rtl"})"), "ok:null");
    // Refused whole: a menu is never left half in one language.
    EXPECT_EQ(
        h.call("plugin:menu|set_texts", R"({"texts":{"menuBar.file":"Datei","common.save":3},"direction":"ltr"})"),
        "err:invalid args `texts` for command `plugin:menu|set_texts`: the text of common.save is not a string");
    EXPECT_EQ(h.call("plugin:menu|set_texts", R"({"texts":["Datei"],"direction":"ltr"})"),
              "err:invalid args `texts` for command `plugin:menu|set_texts`: invalid type: expected a map");
    EXPECT_EQ(h.call("plugin:menu|set_texts", R"({"texts":{},"direction":"up"})"),
              "err:invalid args `direction` for command `plugin:menu|set_texts`: expected \"ltr\" or \"rtl\"");
    EXPECT_EQ(h.call("plugin:menu|set_texts", R"({"texts":{}})"),
              "err:invalid args `direction` for command `plugin:menu|set_texts`: command plugin:menu|set_texts missing "
              "required key direction");
    // Two entries for six calls: the refused ones sent nothing, not even the valid menuBar.file
    // text that stood beside the bad one.
    EXPECT_EQ(h.services->log,
              (std::vector<std::string>{"texts:ltr:common.save=Speichern:menuBar.file=Datei", "texts:rtl"}));
}

// The word "system" reaches the host as an empty optional, and an unknown word is refused before
// set_theme is called.
TEST(Plugins, WindowTheme) {
    Harness h;
    EXPECT_EQ(h.call("plugin:window|set_theme", R"({"theme":"dark"})"), "ok:null");
    EXPECT_EQ(h.call("plugin:window|set_theme", R"({"theme":"light"})"), "ok:null");
    EXPECT_EQ(h.call("plugin:window|set_theme", R"({"theme":"system"})"), "ok:null");
    EXPECT_EQ(h.call("plugin:window|set_theme", R"({"theme":"night"})"),
              "err:invalid args `theme` for command `plugin:window|set_theme`: expected \"light\", \"dark\" or "
              "\"system\"");
    EXPECT_EQ(h.services->log, (std::vector<std::string>{"theme:dark", "theme:light", "theme:system"}));
}

TEST(Plugins, UpdaterGoesThroughThePackageManager) {
    Harness h;
    const std::string text = "err:updates are installed with the system package manager";
    EXPECT_EQ(h.call("plugin:updater|source"), "ok:\"package-manager\"");
    EXPECT_EQ(h.call("plugin:updater|check"), text);
    // Each command is tried without a feed and then with one, and the feed is cleared again so
    // that the next command starts from the same state.
    for (const char* name :
         {"plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install"}) {
        EXPECT_EQ(h.call(name), text);
        h.feed = "file:///nonexistent/latest.json";
        EXPECT_EQ(h.call(name), text) << "a feed changes nothing for " << name;
        h.feed.reset();
    }
    // source reports "feed" even for a URL that check then refuses because its scheme is plain
    // http.
    h.feed = "http://127.0.0.1:9/latest.json";
    EXPECT_EQ(h.call("plugin:updater|source"), "ok:\"feed\"");
    EXPECT_EQ(h.call("plugin:updater|check"), "err:FOLIVANE_UPDATE_FEED must be an https or file URL");
}

}  // namespace plugins_test
