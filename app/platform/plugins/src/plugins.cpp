/*
 * Answers a page's plug-in call by asking the capability authority first, then parsing the JSON
 * arguments and matching the command name in one chain of branches. A branch reads its arguments
 * through a Reader, looks for a fault once and only then touches the host's services. Dialogs and
 * the update check are handed to the spawner and reply from there; the other branches reply on the
 * calling thread. Work that is handed over carries its own copies of the request, the settings and
 * the services pointer, so it does not depend on the call that started it.
 */
#include "folivane_plugins/plugins.hpp"

#include <folivane_context/updater.hpp>

#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

namespace folivane_platform::plugins {
namespace {

using nlohmann::json;

// Arguments are read by key with their types checked; a fault names the key
// the way the application's own commands do.
class Reader {
public:
    // Keeps references only, so both arguments must outlive the reader. In `route` it stays on the
    // stack and is not captured by the spawned work.
    Reader(const std::string& command, const json& args) : command_(command), args_(args) {}

    // The first fault met, if there is one. After it the reads give empty values, so a caller may
    // read all its keys in a row and ask once, but must ask before using what it read.
    std::optional<std::string> fault() const { return fault_; }

    std::string string(const char* key, bool required = false) {
        const json* v = find(key, required);
        if (!v) return {};
        // The comma records the fault, then gives the empty value to return.
        if (!v->is_string()) return wrong(key, "a string"), std::string();
        return v->get<std::string>();
    }
    bool boolean(const char* key) {
        const json* v = find(key, false);
        if (!v) return false;
        if (!v->is_boolean()) return wrong(key, "a boolean"), false;
        return v->get<bool>();
    }
    int integer(const char* key) {
        const json* v = find(key, false);
        if (!v) return 0;
        // Compared as long long before the cast, so 3000000000 is refused instead of being
        // narrowed. A number written 1.0 is a float to the parser and is refused too.
        if (!v->is_number_integer() || v->get<long long>() < INT32_MIN || v->get<long long>() > INT32_MAX)
            return wrong(key, "i32"), 0;
        return static_cast<int>(v->get<long long>());
    }
    // An absent key gives an empty list. On a bad entry the filters gathered so far come back
    // together with the fault, so the list means nothing until `fault` has been asked.
    std::vector<FileFilter> filters(const char* key) {
        const json* v = find(key, false);
        std::vector<FileFilter> out;
        if (!v) return out;
        if (!v->is_array()) return wrong(key, "a sequence"), out;
        for (const auto& f : *v) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return wrong(key, "a list of {name, extensions}"), out;
            FileFilter filter{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return wrong(key, "a list of {name, extensions}"), out;
                filter.extensions.push_back(e.get<std::string>());
            }
            out.push_back(std::move(filter));
        }
        return out;
    }

private:
    const json* find(const char* key, bool required) {
        // Stops at the first fault, so that a later key cannot replace its message.
        if (fault_) return nullptr;
        auto it = args_.find(key);
        // A null counts as an absent key: an optional one takes its default, a required one is
        // reported as missing.
        if (it == args_.end() || it->is_null()) {
            if (required) fault_ = refusal(key, "command " + command_ + " missing required key " + key);
            return nullptr;
        }
        return &*it;
    }
    void wrong(const char* key, const char* expected) {
        fault_ = refusal(key, std::string("invalid type: expected ") + expected);
    }
    // With the number 1 for `multiple` of the open dialog the text reads: invalid args `multiple`
    // for command `plugin:dialog|open`: invalid type: expected a boolean.
    std::string refusal(const char* key, const std::string& detail) const {
        return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail;
    }

    const std::string& command_;
    const json& args_;
    std::optional<std::string> fault_;
};

// The shape follows what was asked for, not how many paths came back: one chosen path is a list of
// one with `multiple` and a bare string without it. Cancelled and empty both become null.
json paths_answer(const std::optional<std::vector<std::string>>& paths, bool multiple) {
    if (!paths || paths->empty()) return nullptr;
    if (multiple) return *paths;
    return paths->front();
}

}  // namespace

PluginRouter::PluginRouter(folivane_context::CapabilityAuthority authority, std::shared_ptr<PluginServices> services,
                           PluginSettings settings, Spawn spawn)
    : authority_(std::move(authority)),
      services_(std::move(services)),
      settings_(std::move(settings)),
      spawn_(std::move(spawn)) {
    // The default starts a detached thread for each piece of work. Nothing joins it, so the work
    // must own whatever it uses.
    if (!spawn_) spawn_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    if (!settings_.update_feed)
        settings_.update_feed = []() -> std::optional<std::string> {
            const char* feed = std::getenv("FOLIVANE_UPDATE_FEED");
            // A variable set to the empty text counts as no feed.
            if (!feed || !*feed) return std::nullopt;
            return std::string(feed);
        };
}

void PluginRouter::route(const std::string& command, const std::optional<std::string>& arguments,
                         const std::string& window_label, PluginReply reply) const {
    // Comes before any parsing, so a refused command gets the authority's own error whatever its
    // arguments look like.
    if (auto allowed = authority_.check(command, window_label); !allowed)
        return reply(std::unexpected(allowed.error()));
    if (!arguments)
        return reply(std::unexpected("invalid args for command `" + command + "`: the IPC call used a bytes payload"));
    // The last argument turns exceptions off: bad text yields a discarded value, which the next
    // line answers as "not JSON".
    json args = arguments->empty() ? json::object() : json::parse(*arguments, nullptr, false);
    if (args.is_discarded()) return reply(std::unexpected("invalid args for command `" + command + "`: not JSON"));
    // Valid JSON of another kind, such as [1], is read as {}; a command with a required key then
    // reports that key as missing.
    if (!args.is_object()) args = json::object();
    Reader in(command, args);

    // Work that blocks runs away from the caller; an exception there is a bug
    // that must still answer.
    auto later = [this, reply](std::function<PluginResult()> work) {
        // Captures the work and the reply but not `this`, so the router need not live until a
        // dialog is closed.
        spawn_([work = std::move(work), reply] {
            PluginResult result;
            try {
                result = work();
            } catch (const std::exception& e) {
                result = std::unexpected(std::string("internal error: ") + e.what());
            }
            // Outside the try, so an exception from the reply itself cannot lead to a second
            // answer.
            reply(std::move(result));
        });
    };
    // A shared copy for the lambdas below: it keeps the services alive while their work runs.
    auto services = services_;

    if (command == "plugin:dialog|open") {
        // Braced initialisers are evaluated from left to right, so with several bad keys the first
        // in this order is the one reported.
        OpenRequest r{in.string("title"), in.boolean("multiple"), in.boolean("directory"), in.string("defaultPath"),
                      in.filters("filters")};
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        return later([services, r] { return PluginResult(paths_answer(services->open(r), r.multiple)); });
    }
    if (command == "plugin:dialog|save") {
        SaveRequest r{in.string("title"), in.string("defaultPath"), in.filters("filters")};
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        return later([services, r] {
            auto path = services->save(r);
            return PluginResult(path ? json(*path) : json(nullptr));
        });
    }
    if (command == "plugin:dialog|message") {
        MessageRequest r;
        r.message = in.string("message", true);
        r.title = in.string("title");
        r.kind = in.string("kind");
        std::string buttons = in.string("buttons");
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        // Only the exact text "YesNo" asks a question; anything else, or no `buttons` at all,
        // gives the plain message.
        r.yes_no = buttons == "YesNo";
        return later([services, r] { return PluginResult(json(services->message(r))); });
    }
    if (command == "plugin:window|set_title") {
        std::string title = in.string("value", true);
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        // The label is the calling window's, not an argument, so a page can retitle only its own
        // window.
        if (!services->set_window_title(window_label, title))
            return reply(std::unexpected("window " + window_label + " not found"));
        return reply(json(nullptr));
    }
    if (command == "plugin:window|close") {
        if (!services->close_window(window_label))
            return reply(std::unexpected("window " + window_label + " not found"));
        return reply(json(nullptr));
    }
    // The page keeps the menu's ticks in step with what it shows (the
    // layout of the active tab): {id, checked}.
    if (command == "plugin:menu|set_checked") {
        std::string id = in.string("id", true);
        // Without `checked` the item is cleared.
        bool checked = in.boolean("checked");
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        if (!services->set_menu_item_checked(id, checked))
            return reply(std::unexpected("menu item " + id + " not found"));
        return reply(json(nullptr));
    }
    // The page's interface language for the menu: {texts: {key: text},
    // direction: "ltr" | "rtl"}. Texts that are not strings refuse the call
    // whole, so that a menu is never half in one language.
    if (command == "plugin:menu|set_texts") {
        const std::string direction = in.string("direction", true);
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        if (direction != "ltr" && direction != "rtl")
            return reply(
                std::unexpected("invalid args `direction` for command `plugin:menu|set_texts`: expected "
                                "\"ltr\" or \"rtl\""));
        std::map<std::string, std::string> texts;
        const auto given = args.find("texts");
        // Absent or null `texts` is no fault: the empty map is still handed on with the direction.
        if (given != args.end() && !given->is_null()) {
            if (!given->is_object())
                return reply(std::unexpected(
                    "invalid args `texts` for command `plugin:menu|set_texts`: invalid type: expected a map"));
            for (const auto& [key, value] : given->items()) {
                if (!value.is_string())
                    return reply(
                        std::unexpected("invalid args `texts` for command `plugin:menu|set_texts`: the "
                                        "text of " +
                                        key + " is not a string"));
                texts.emplace(key, value.get<std::string>());
            }
        }
        if (!services->set_menu_texts(texts, direction == "rtl")) return reply(std::unexpected("no menu"));
        return reply(json(nullptr));
    }
    // The page's theme for the host's own widgets: {theme: "light" | "dark"
    // | "system"}.
    if (command == "plugin:window|set_theme") {
        const std::string theme = in.string("theme", true);
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        if (theme != "light" && theme != "dark" && theme != "system")
            return reply(
                std::unexpected("invalid args `theme` for command `plugin:window|set_theme`: expected "
                                "\"light\", \"dark\" or \"system\""));
        // "dark" gives true, "light" false and "system" no value. The explicit optional is needed
        // because nullopt and a plain bool have no common type.
        services->set_theme(theme == "system" ? std::nullopt : std::optional<bool>(theme == "dark"));
        return reply(json(nullptr));
    }
    if (command == "plugin:process|exit") {
        int code = in.integer("code");
        if (in.fault()) return reply(std::unexpected(*in.fault()));
        // Replies before asking for the exit, since the page might get no answer once the host is
        // closing. Without `code` the status is 0.
        reply(json(nullptr));
        return services->request_exit(code);
    }
    if (command == "plugin:process|restart") {
        // The reply goes first here as well, for the restart replaces the running program.
        reply(json(nullptr));
        return services->restart();
    }
    // Where updates come from: a configured release feed, else the system
    // package manager, which the front end then leaves alone at start.
    if (command == "plugin:updater|source") {
        const bool feed = settings_.update_feed().has_value();
        return reply(json(feed ? "feed" : "package-manager"));
    }
    if (command == "plugin:updater|check") {
        // Copied so that the work needs no router. The feed is looked up inside the work, where an
        // exception becomes an "internal error" answer.
        auto settings = settings_;
        return later([settings] {
            auto feed = settings.update_feed();
            // The pointer refers to the local `feed`, which lives until the check has returned.
            return folivane_context::updater::check(feed ? feed->c_str() : nullptr, settings.update_key,
                                                    settings.version);
        });
    }
    // Refused with the same text even when a feed is configured: a feed affects only `source` and
    // `check`.
    if (command == "plugin:updater|download" || command == "plugin:updater|install" ||
        command == "plugin:updater|download_and_install")
        return reply(std::unexpected(std::string(folivane_context::updater::PACKAGE_MANAGER_TEXT)));
    // Allowed by a capability but built by nobody: refuse like any other.
    reply(std::unexpected("Command " + command + " not allowed by ACL"));
}

}  // namespace folivane_platform::plugins
