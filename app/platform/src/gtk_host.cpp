#include "folivane_platform/gtk_host.hpp"

#include "folivane_platform/bridge_router.hpp"
#include "folivane_platform/feed_stream.hpp"
#include "folivane_platform/gtk_menu.hpp"
#include "folivane_platform/main_thread.hpp"
#include "folivane_platform/raw_encoding.hpp"
#include "folivane_platform/web_sandbox.hpp"
#include "folivane_support/hop_trace.hpp"

#include <dirent.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace folivane_platform {

namespace {

using folivane_support::hop_trace::hop;

constexpr std::string_view SCHEME = "folivane";
// The web process's memory limit (MB) that its memory-pressure handling works
// against: it collects garbage and drops caches above half and three quarters
// of it. Never a kill threshold: the page is the user's work.
constexpr unsigned WEB_PROCESS_MEMORY_LIMIT_MB = 400;
constexpr std::string_view PAGE_ORIGIN = "folivane://app";

void log_line(const std::string& message) { std::fprintf(stderr, "host: %s\n", message.c_str()); }

// Every C callback runs its body through this: nothing may unwind into GTK.
template <typename F>
void guarded(const char* where, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log_line(std::string(where) + " failed: " + e.what());
    } catch (...) {
        log_line(std::string(where) + " failed");
    }
}

bool navigation_allowed(std::string_view uri) {
    if (!uri.starts_with(PAGE_ORIGIN)) return false;
    std::string_view rest = uri.substr(PAGE_ORIGIN.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool has_render_node() {
    DIR* dir = ::opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name).starts_with("renderD")) found = true;
    }
    ::closedir(dir);
    return found;
}

// Our own children (the web processes) by /proc.
std::vector<pid_t> child_pids() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self && state != 'Z') {
            out.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(dir);
    return out;
}

}  // namespace

struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;  // the menu bar (when there is a menu) above the web view
    GtkWidget* menu_bar = nullptr;
    GtkAccelGroup* accel = nullptr;
    WebKitWebView* view = nullptr;
    bool hovering = false;
    bool dropped = false;  // this drag ended in a drop (no "leave" for it)
};

struct GtkHost::Impl {
    GtkHost& host;
    GtkHostOptions options;
    Dispatch dispatch;
    const AssetProvider* assets;
    std::unique_ptr<BridgeRouter> router;

    GtkApplication* app = nullptr;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<Window>> windows;
    bool activated = false;
    std::optional<MenuBar> menu;
    // The menu as the application described it, in its own texts: the
    // interface language's texts replace these, and an empty set of texts
    // brings them back.
    std::optional<MenuBar> built_menu;
    // The desktop's own preference for dark widgets, read before the page
    // first chose a theme: the page's "system" theme gives it back, so that
    // what the page reads as the system's choice stays the system's.
    std::optional<gboolean> desktop_prefers_dark;
    std::function<void(const std::string&)> on_menu_item;
    std::atomic<bool> exiting{false};
    std::atomic<int> exit_code{0};
    int subscription = 0;

    Impl(GtkHost& h, GtkHostOptions o, Dispatch d, const AssetProvider* a)
        : host(h), options(std::move(o)), dispatch(std::move(d)), assets(a) {
        router = std::make_unique<BridgeRouter>(
            BridgeConfig{Transport::Scheme, 0, {}, false},
            [this](std::string command, Payload payload, AnswerSlot::Sink sink) {
                // Scheme requests arrive on the main thread already.
                invoke(dispatch, std::move(command), std::move(payload), current_label, std::move(sink));
            },
            assets);
    }

    std::string current_label = "main";

    Window* find(const std::string& label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    Window* find_view(WebKitWebView* view) {
        for (auto& [label, w] : windows) {
            if (w->view == view) return w.get();
        }
        return nullptr;
    }

    WebKitWebContext* web_context() {
        if (context) return context;

        // An explicit data manager keeps the page's local storage across runs.
        std::string data = std::string(g_get_user_data_dir()) + "/com.folivane.app/webkit";
        std::string cache = std::string(g_get_user_cache_dir()) + "/com.folivane.app/webkit";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        // Left to itself the web process keeps what the page's script engine
        // and caches have freed for as long as the system has memory to
        // spare (its limit defaults to all of it), so a long document read to
        // its end holds hundreds of MiB of garbage. A limit of its own makes
        // it collect and give memory back once it passes a share of that.
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, WEB_PROCESS_MEMORY_LIMIT_MB);
        // Each threshold is checked against the other's current value (the
        // conservative one must stay below the strict one, 0.5 by default),
        // so the strict one is raised first or the conservative one is refused.
        // The conservative release (a collection, the caches, free memory
        // handed back) starts at 160 MB: the page holds 100-130 MB after a
        // document's first page, and reading on now stays near 170-180 MB
        // since the bitmaps of pages passed go, which a start at 200 MB never
        // reached, so the garbage of 1,000 pages stayed.
        webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
        webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
        webkit_memory_pressure_settings_set_poll_interval(pressure, 2.0);
        context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
        webkit_memory_pressure_settings_free(pressure);
        g_object_unref(manager);
        if (web_sandbox_available()) {
            webkit_web_context_set_sandbox_enabled(context, TRUE);
        } else {
            log_line("web process sandbox off: bubblewrap or user namespaces are not available");
        }
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME.data());
        webkit_web_context_register_uri_scheme(context, SCHEME.data(), &Impl::on_scheme_request, this, nullptr);
        return context;
    }

    // --- the application scheme ---

    struct SchemeCall {
        Impl* impl;
        WebKitURISchemeRequest* request;  // a reference we hold
        std::string label;
        BridgeRequest bridge;
        GInputStream* body = nullptr;
    };

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded("scheme request", [&] {
            auto call = std::make_unique<SchemeCall>();
            call->impl = impl;
            call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
            if (Window* w = impl->find_view(webkit_uri_scheme_request_get_web_view(request))) call->label = w->label;
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            call->bridge.method = method ? method : "GET";
            std::string_view uri = webkit_uri_scheme_request_get_uri(request);
            std::string_view prefix = "folivane://app";
            if (!uri.starts_with(prefix)) {
                finish(std::move(call), BridgeRouter::json_response(404, "not found"));
                return;
            }
            std::string target(uri.substr(prefix.size()));
            call->bridge.target = target.empty() || target.front() != '/' ? "/" + target : target;
            hop("scheme-request", call->bridge.target);
            if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
                soup_message_headers_foreach(
                    headers,
                    [](const char* name, const char* value, gpointer out) {
                        static_cast<BridgeRequest*>(out)->headers.emplace_back(name, value);
                    },
                    &call->bridge);
            }
            call->body = webkit_uri_scheme_request_get_http_body(request);
            if (call->body) {
                read_more(call.release());
            } else {
                dispatch_call(std::move(call));
            }
        });
    }

    static void read_more(SchemeCall* call) {
        g_input_stream_read_bytes_async(call->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr, &Impl::on_body_read, call);
    }

    static void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SchemeCall> call(static_cast<SchemeCall*>(data));
        guarded("reading a request body", [&] {
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (!bytes) {
                std::string message = error ? error->message : "cannot read the request body";
                g_clear_error(&error);
                finish(std::move(call), BridgeRouter::json_response(400, message));
                return;
            }
            gsize size = 0;
            auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
            if (size > 0) call->bridge.body.insert(call->bridge.body.end(), p, p + size);
            g_bytes_unref(bytes);
            if (size > 0) {
                read_more(call.release());
                return;
            }
            g_object_unref(call->body);
            call->body = nullptr;
            dispatch_call(std::move(call));
        });
    }

    static void dispatch_call(std::unique_ptr<SchemeCall> call) {
        Impl* impl = call->impl;
        std::shared_ptr<SchemeCall> shared(std::move(call));
        impl->current_label = shared->label.empty() ? "main" : shared->label;
        hop("scheme-dispatch", shared->bridge.target);
        impl->router->route(shared->bridge, [shared](BridgeResponse response) mutable {
            const bool tracing = folivane_support::hop_trace::enabled();
            if (tracing) hop("answer-at-host", std::to_string(response.size()));
            // A large raw answer is encoded where it is made (on the core's
            // thread for task answers, so the main thread never spends its
            // time on it), and streamed: its headers go to WebKit now and
            // each encoded piece as soon as it is ready, so the page takes in
            // and decodes the first pieces while the last are made.
            if (auto encoding = raw_encoding_for_request(shared->bridge);
                encoding && raw_answer_to_encode(response, RAW_ENCODE_MIN_BYTES)) {
                mark_encoded(response, *encoding);
                auto feed = std::make_shared<AnswerFeed>();
                BridgeResponse headers{response.status, response.content_type, {}, {}, response.headers, false};
                send_to_main(shared, std::move(headers), feed);
                encode_raw_answer_into(response, *encoding, *feed);
                if (tracing) hop("compressed", shared->bridge.target);
                return;
            }
            send_to_main(shared, std::move(response), nullptr);
        });
    }

    // Task answers arrive from workers: the request is finished on the main
    // thread whenever the answer comes.
    static void send_to_main(const std::shared_ptr<SchemeCall>& call, BridgeResponse response,
                             std::shared_ptr<AnswerFeed> feed) {
        if (main_thread::is_main()) {
            finish_shared(call, std::move(response), std::move(feed));
        } else {
            main_thread::post([call, response = std::move(response), feed = std::move(feed)]() mutable {
                finish_shared(call, std::move(response), std::move(feed));
            });
        }
    }

    static void finish(std::unique_ptr<SchemeCall> call, BridgeResponse response) {
        std::shared_ptr<SchemeCall> shared(std::move(call));
        finish_shared(shared, std::move(response), nullptr);
    }

    // A GBytes that reads straight from `bytes`, which it keeps.
    static GBytes* bytes_keeping(Bytes bytes) {
        auto* owned = new Bytes(std::move(bytes));
        return g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
    }

    // Answers the request with `response`, or, given a feed, with the
    // headers of `response` and the feed's bytes as its body (length unknown
    // until the feed ends).
    static void finish_shared(const std::shared_ptr<SchemeCall>& call, BridgeResponse response,
                              std::shared_ptr<AnswerFeed> feed) {
        if (!call->request) return;
        hop("finish-start", call->bridge.target);
        GInputStream* stream = nullptr;
        gint64 size = -1;
        if (feed) {
            stream = feed_input_stream_new(std::move(feed));
        } else {
            // The head and the body are read one after the other, never joined.
            size = static_cast<gint64>(response.size());
            stream = g_memory_input_stream_new();
            for (Bytes* part : {&response.head, &response.body}) {
                if (part->empty()) continue;
                GBytes* bytes = bytes_keeping(std::move(*part));
                g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
                g_bytes_unref(bytes);
            }
        }
        WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
        // Content-Type as a real header: fetch() and module scripts see only headers.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
        for (const auto& [k, v] : response.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(reply, headers);
        webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(call->request, reply);
        hop("finish-returned", call->bridge.target);
        g_object_unref(reply);
        g_object_unref(stream);
        g_object_unref(call->request);
        call->request = nullptr;
    }

    // --- events to the pages ---

    void deliver_event(const std::string& event, const std::string& payload) {
        std::string script = "window.__folivaneEvent && window.__folivaneEvent(" + event_envelope(event, payload) + ")";
        for (auto& [label, w] : windows) {
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }

    // --- windows ---

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        gboolean handled = FALSE;
        guarded("navigation policy", [&] {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                return;
            }
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Links leave the application only through the external-link command.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri)) {
                webkit_policy_decision_use(decision);
            } else if (uri && g_ascii_strncasecmp(uri, "mailto:", 7) == 0) {
                // "Send by email": the desktop's mail handler takes the address;
                // nothing waits for it and the page stays.
                g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            handled = TRUE;
        });
        return handled;
    }

    // Whether an item of the web view's own context menu stays. Only the
    // editing of text and copying stay: Reload and Back replaced the open
    // documents with the start page, unsaved work and all, without a question;
    // the image and link items open or save the interface's own blob: and
    // page addresses, and Select All outside a field takes the whole interface.
    static bool context_action_kept(WebKitContextMenuAction action, bool editable) {
        switch (action) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
                return true;
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                return editable;
            default:
                return false;
        }
    }

    // Leaves the kept items, without separators at the ends or side by side;
    // nothing kept shows no menu.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) {
        gboolean suppressed = TRUE;
        guarded("context menu", [&] {
            const bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
            std::vector<WebKitContextMenuItem*> drop;
            bool after_kept = false;
            WebKitContextMenuItem* pending_separator = nullptr;
            for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
                auto* item = static_cast<WebKitContextMenuItem*>(l->data);
                if (webkit_context_menu_item_is_separator(item)) {
                    if (!after_kept || pending_separator) {
                        drop.push_back(item);
                    } else {
                        pending_separator = item;
                    }
                } else if (context_action_kept(webkit_context_menu_item_get_stock_action(item), editable)) {
                    after_kept = true;
                    pending_separator = nullptr;
                } else {
                    drop.push_back(item);
                }
            }
            if (pending_separator) drop.push_back(pending_separator);
            for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
            suppressed = webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
        });
        return suppressed;
    }

    static void on_zoom(GObject* view, GParamSpec*, gpointer) {
        if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
            webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
        }
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded("load event", [&] {
            Window* w = impl->find_view(view);
            if (!w) return;
            auto& events = impl->host.window_events_;
            if (event == WEBKIT_LOAD_STARTED && events.load_started) events.load_started(w->label);
            if (event == WEBKIT_LOAD_FINISHED && events.load_finished) events.load_finished(w->label);
        });
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        gboolean keep = FALSE;
        guarded("close request", [&] {
            for (auto& [label, w] : impl->windows) {
                if (w->window != widget) continue;
                auto& events = impl->host.window_events_;
                if (events.close_requested && events.close_requested(label)) {
                    keep = TRUE;
                    return;
                }
                // The user closed the last window: the program ends.
                if (impl->windows.size() == 1) {
                    keep = TRUE;
                    impl->host.exit(0);
                }
                return;
            }
        });
        return keep;
    }

    static void on_destroy(GtkWidget* widget, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        for (auto it = impl->windows.begin(); it != impl->windows.end(); ++it) {
            if (it->second->window == widget) {
                if (it->second->accel) g_object_unref(it->second->accel);
                impl->windows.erase(it);
                return;
            }
        }
    }

    // --- drops: the window takes them, the web view never navigates to a file ---

    void emit_drag(const std::string& payload) { host.emit("drag-drop", payload); }

    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        auto* w = static_cast<Window*>(data);
        auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "folivane-impl"));
        guarded("drag motion", [&] {
            if (!w->hovering) {
                w->hovering = true;
                w->dropped = false;
                impl->emit_drag(R"({"type":"over"})");
            }
        });
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->hovering = false;
        // GTK sends "drag-leave" just before "drag-drop": decide once both are in.
        g_idle_add(
            [](gpointer d) -> gboolean {
                auto* win = static_cast<Window*>(d);
                auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(win->window), "folivane-impl"));
                guarded("drag leave", [&] {
                    if (!win->dropped && !win->hovering) impl->emit_drag(R"({"type":"leave"})");
                });
                return G_SOURCE_REMOVE;
            },
            w);
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->dropped = true;
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        if (target == GDK_NONE) {
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }

    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                             guint time, gpointer data) {
        auto* w = static_cast<Window*>(data);
        auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "folivane-impl"));
        bool ok = false;
        guarded("drop", [&] {
            gchar** uris = gtk_selection_data_get_uris(selection);
            nlohmann::json paths = nlohmann::json::array();
            for (gchar** u = uris; u && *u; ++u) {
                GFile* file = g_file_new_for_uri(*u);
                if (char* path = g_file_get_path(file)) {
                    paths.push_back(path);
                    g_free(path);
                }
                g_object_unref(file);
            }
            g_strfreev(uris);
            ok = !paths.empty();
            impl->emit_drag(nlohmann::json{{"type", "drop"}, {"paths", paths}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
        gtk_drag_finish(context, ok, FALSE, time);
    }

    // The first load of a page launches the web processes, which holds the
    // main thread for a good while: it starts once the code that made the
    // window is done with it (at start-up, the program's set-up hook, which
    // gives the window its menu and shows it), after GTK has laid the window
    // out and drawn it.
    struct PendingLoad {
        Impl* impl;
        std::string label;
        WebKitWebView* view;
        std::string url;
    };

    void start_load(const std::string& label, WebKitWebView* view, const std::string& url) {
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE + 30,
            [](gpointer p) -> gboolean {
                auto* load = static_cast<PendingLoad*>(p);
                guarded("page load", [&] {
                    // The window may have gone (or been made again) meanwhile.
                    Window* w = load->impl->find(load->label);
                    if (w && w->view == load->view) webkit_web_view_load_uri(w->view, load->url.c_str());
                });
                return G_SOURCE_REMOVE;
            },
            new PendingLoad{this, label, view, url}, [](gpointer p) { delete static_cast<PendingLoad*>(p); });
    }

    // A window larger than the screen has its edges, and the controls there
    // (the Share button, the page's bottom bar), out of reach: on a small
    // screen the window starts as large as its work area instead.
    static std::pair<int, int> fitted_to_screen(int width, int height) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return {width, height};
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return {width, height};
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width > 0) width = std::min(width, area.width);
        if (area.height > 0) height = std::min(height, area.height);
        return {width, height};
    }

    bool create(const WindowDescription& d) {
        if (find(d.label) || !app) return false;
        auto w = std::make_unique<Window>();
        w->label = d.label;
        w->window = gtk_application_window_new(app);
        GtkWindow* win = GTK_WINDOW(w->window);
        gtk_window_set_title(win, d.title.c_str());
        const auto [width, height] = fitted_to_screen(d.width, d.height);
        gtk_window_set_default_size(win, width, height);
        gtk_window_set_resizable(win, d.resizable);
        if (d.min_width > 0 || d.min_height > 0) {
            GdkGeometry geometry{};
            geometry.min_width = d.min_width;
            geometry.min_height = d.min_height;
            gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        if (d.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);

        w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context()));
        // The window tests read the page's console from standard output: a
        // web view offers its console no other way.
        if (const char* console = std::getenv("FOLIVANE_WEB_CONSOLE_STDOUT"); console && *console == '1') {
            webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(w->view), TRUE);
        }
        if (d.min_width > 0 || d.min_height > 0) {
            gtk_widget_set_size_request(GTK_WIDGET(w->view), d.min_width, d.min_height);
        }
        w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w->window), w->box);
        g_object_set_data(G_OBJECT(w->window), "folivane-impl", this);
        if (menu) attach_menu(*w);

        g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
        g_signal_connect(w->view, "notify::zoom-level", G_CALLBACK(&Impl::on_zoom), this);
        g_signal_connect(w->view, "context-menu", G_CALLBACK(&Impl::on_context_menu), this);
        g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
        g_signal_connect(w->window, "delete-event", G_CALLBACK(&Impl::on_delete), this);
        g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_destroy), this);

        gtk_drag_dest_unset(GTK_WIDGET(w->view));
        static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_dest_set(w->window, static_cast<GtkDestDefaults>(0), &uri_list, 1, GDK_ACTION_COPY);
        g_signal_connect(w->window, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), w.get());
        g_signal_connect(w->window, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), w.get());
        g_signal_connect(w->window, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), w.get());
        g_signal_connect(w->window, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w.get());

        start_load(d.label, w->view, d.url);
        gtk_widget_show_all(w->window);
        windows[d.label] = std::move(w);
        return true;
    }

    // --- the menu bar ---

    // Gives the window its own bar and accelerator group (GTK widgets have
    // one parent), replacing any earlier bar.
    std::expected<void, std::string> attach_menu(Window& w) {
        if (w.menu_bar) {
            gtk_widget_destroy(w.menu_bar);
            w.menu_bar = nullptr;
        }
        if (w.accel) {
            gtk_window_remove_accel_group(GTK_WINDOW(w.window), w.accel);
            g_object_unref(w.accel);
            w.accel = nullptr;
        }
        GtkAccelGroup* accel = gtk_accel_group_new();
        const std::string label = w.label;
        GtkMenuActions actions;
        actions.on_item = [this](const std::string& id) {
            if (on_menu_item) on_menu_item(id);
        };
        actions.on_about = [this, label] {
            Window* win = find(label);
            if (menu) show_about_dialog(win ? GTK_WINDOW(win->window) : nullptr, menu->about);
        };
        actions.on_edit = [this, label](MenuItemKind kind) {
            // The web view's select-all takes the whole interface; what the
            // user means is the page's text, or the field being typed in, which
            // only the page can tell apart: it hears the item as any other.
            if (kind == MenuItemKind::SelectAll) {
                if (on_menu_item) on_menu_item(std::string(SELECT_ALL_ITEM));
                return;
            }
            Window* win = find(label);
            if (!win) return;
            const char* command = kind == MenuItemKind::Cut     ? WEBKIT_EDITING_COMMAND_CUT
                                  : kind == MenuItemKind::Copy  ? WEBKIT_EDITING_COMMAND_COPY
                                  : kind == MenuItemKind::Paste ? WEBKIT_EDITING_COMMAND_PASTE
                                                                : WEBKIT_EDITING_COMMAND_SELECT_ALL;
            // The page hears of the command first (both messages reach it in
            // order): a selection made from the menu comes without a key the
            // page saw, and the search field would take it for the stray
            // whole-field selection it undoes. (The items' shortcuts are keys
            // the page itself receives.)
            static constexpr std::string_view announce = "document.dispatchEvent(new Event('folivane-edit-command'))";
            webkit_web_view_evaluate_javascript(win->view, announce.data(), static_cast<gssize>(announce.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            webkit_web_view_execute_editing_command(win->view, command);
        };
        auto bar = build_gtk_menu_bar(*menu, accel, std::move(actions));
        if (!bar) {
            g_object_unref(accel);
            return std::unexpected(bar.error());
        }
        w.accel = accel;
        gtk_window_add_accel_group(GTK_WINDOW(w.window), accel);
        w.menu_bar = *bar;
        gtk_box_pack_start(GTK_BOX(w.box), w.menu_bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(w.box), w.menu_bar, 0);
        gtk_widget_show_all(w.menu_bar);
        return {};
    }

    // --- the application ---

    static void on_activate(GApplication*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded("activate", [&] {
            if (!impl->activated) {
                impl->activated = true;
                if (impl->host.run_events_.ready) impl->host.run_events_.ready();
                return;
            }
            // A second launch without files: bring the window forward.
            if (Window* w = impl->find("main")) {
                gtk_window_deiconify(GTK_WINDOW(w->window));
                gtk_window_present(GTK_WINDOW(w->window));
            }
        });
    }

    static void on_open(GApplication* application, GFile** files, gint count, gchar*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        guarded("open", [&] {
            if (!impl->activated) on_activate(application, data);
            std::vector<std::string> uris;
            for (gint i = 0; i < count; ++i) {
                char* uri = g_file_get_uri(files[i]);
                uris.emplace_back(uri);
                g_free(uri);
            }
            if (impl->host.run_events_.opened) impl->host.run_events_.opened(std::move(uris));
        });
    }

    static gboolean on_signal(gpointer data) {
        static_cast<Impl*>(data)->host.request_exit(0);
        return G_SOURCE_CONTINUE;
    }
};

GtkHost::GtkHost(GtkHostOptions options, Dispatch dispatch, const AssetProvider* assets)
    : impl_(std::make_unique<Impl>(*this, std::move(options), std::move(dispatch), assets)) {
    dialogs_ = impl_->options.dialogs ? impl_->options.dialogs : make_gtk_dialogs();
    impl_->subscription = events_.subscribe([impl = impl_.get()](const std::string& e, const std::string& p) {
        auto deliver = [impl, e, p] { impl->deliver_event(e, p); };
        if (main_thread::is_main()) {
            deliver();
        } else {
            (void)main_thread::post(deliver);
        }
    });
}

GtkHost::~GtkHost() {
    events_.unsubscribe(impl_->subscription);
    if (impl_->app) g_object_unref(impl_->app);
    if (impl_->context) g_object_unref(impl_->context);
}

int GtkHost::run(const std::vector<std::string>& files) {
    main_thread::adopt_current_thread();
    int flags = G_APPLICATION_HANDLES_OPEN;
    bool unique = !impl_->options.non_unique;
    if (unique) {
        // Without a session bus the program runs alone.
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            unique = false;
            g_clear_error(&error);
        } else {
            g_object_unref(bus);
        }
    }
    if (!unique) flags |= G_APPLICATION_NON_UNIQUE;
    impl_->app = gtk_application_new(impl_->options.application_id.c_str(), static_cast<GApplicationFlags>(flags));
    g_signal_connect(impl_->app, "activate", G_CALLBACK(&Impl::on_activate), impl_.get());
    g_signal_connect(impl_->app, "open", G_CALLBACK(&Impl::on_open), impl_.get());

    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
        log_line(std::string("cannot register the application: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
        return 1;
    }
    std::vector<std::string> args{"folivane-desktop"};
    const bool remote = g_application_get_is_remote(G_APPLICATION(impl_->app));
    if (remote) {
        // Another instance runs: hand it the files (or bring it forward) and leave.
        for (const auto& f : files) args.push_back(f);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    if (remote) {
        int status = g_application_run(G_APPLICATION(impl_->app), static_cast<int>(args.size()), argv.data());
        main_thread::close();
        return status;
    }
    // Without a GPU render node (virtual displays, some remote sessions) the
    // DMA-BUF renderer paints nothing: draw through shared memory instead.
    // Set before any web process starts.
    if (!has_render_node() && !std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) {
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        log_line("no GPU render node: the web view draws through shared memory");
    }
    // The web processes give back the pixel buffers of pages passed
    // (web_sandbox.hpp says why). The speech and OCR programs this process
    // starts get the setting too; it changes how their allocator maps large
    // blocks, nothing they compute.
    {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        ::setenv("GLIBC_TUNABLES", web_process_malloc_tunables(tunables ? tunables : "").c_str(), 1);
    }
    guint term = g_unix_signal_add(SIGTERM, &Impl::on_signal, impl_.get());
    guint intr = g_unix_signal_add(SIGINT, &Impl::on_signal, impl_.get());
    // Held so that the program lives between windows (a window rebuilt).
    g_application_hold(G_APPLICATION(impl_->app));
    g_application_run(G_APPLICATION(impl_->app), static_cast<int>(args.size()), argv.data());
    g_source_remove(term);
    g_source_remove(intr);
    main_thread::close();

    // Let the web processes see their views go, then make sure none outlives us.
    // Taken out of the table first: destroying a window runs its "destroy"
    // handler, which erases it from the table being walked.
    auto windows = std::move(impl_->windows);
    impl_->windows.clear();
    for (auto& [label, w] : windows) {
        gtk_widget_destroy(w->window);
        if (w->accel) g_object_unref(w->accel);
    }
    windows.clear();
    if (impl_->context) {
        g_object_unref(impl_->context);
        impl_->context = nullptr;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!child_pids().empty() && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : child_pids()) ::kill(pid, SIGTERM);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return impl_->exit_code;
}

void GtkHost::request_exit(int code) {
    run_on_main([this, code] {
        guarded("exit request", [&] {
            if (run_events_.exit_requested && run_events_.exit_requested(code)) return;
            exit(code);
        });
    });
}

void GtkHost::exit(int code) {
    if (impl_->exiting.exchange(true)) return;
    impl_->exit_code = code;
    auto finish = [this, code] {
        guarded("exit", [&] {
            if (run_events_.exit) run_events_.exit(code);
        });
        for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->window);
        if (impl_->app) {
            g_application_release(G_APPLICATION(impl_->app));
            g_application_quit(G_APPLICATION(impl_->app));
        }
    };
    if (main_thread::is_main()) {
        finish();
    } else {
        run_on_main(finish);
    }
}

bool GtkHost::has_window(const std::string& label) {
    bool found = false;
    run_on_main_and_wait([&] { found = impl_->find(label) != nullptr; });
    return found;
}

bool GtkHost::create_window(const WindowDescription& description) {
    bool made = false;
    run_on_main_and_wait([&] { guarded("window creation", [&] { made = impl_->create(description); }); });
    return made;
}

bool GtkHost::show_window(const std::string& label) {
    bool ok = false;
    run_on_main_and_wait([&] {
        if (Window* w = impl_->find(label)) {
            gtk_widget_show_all(w->window);
            ok = true;
        }
    });
    return ok;
}

bool GtkHost::focus_window(const std::string& label) {
    bool ok = false;
    run_on_main_and_wait([&] {
        if (Window* w = impl_->find(label)) {
            gtk_window_present(GTK_WINDOW(w->window));
            ok = true;
        }
    });
    return ok;
}

bool GtkHost::unminimize_window(const std::string& label) {
    bool ok = false;
    run_on_main_and_wait([&] {
        if (Window* w = impl_->find(label)) {
            gtk_window_deiconify(GTK_WINDOW(w->window));
            gtk_window_present(GTK_WINDOW(w->window));
            ok = true;
        }
    });
    return ok;
}

bool GtkHost::close_window(const std::string& label) {
    bool ok = false;
    run_on_main_and_wait([&] {
        if (Window* w = impl_->find(label)) {
            gtk_widget_destroy(w->window);
            ok = true;
        }
    });
    return ok;
}

bool GtkHost::set_window_title(const std::string& label, const std::string& title) {
    bool ok = false;
    run_on_main_and_wait([&] {
        if (Window* w = impl_->find(label)) {
            gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
            ok = true;
        }
    });
    return ok;
}

std::expected<void, std::string> GtkHost::set_menu(MenuBar menu, std::function<void(const std::string& id)> on_item) {
    std::expected<void, std::string> result;
    const bool ran = run_on_main_and_wait([&] {
        guarded("menu", [&] {
            result = check_menu(menu);
            if (!result) return;
            std::optional<MenuBar> previous = std::move(impl_->menu);
            impl_->menu = std::move(menu);
            impl_->on_menu_item = std::move(on_item);
            for (auto& [label, w] : impl_->windows) {
                result = impl_->attach_menu(*w);
                if (!result) break;
            }
            if (!result) {
                impl_->menu = std::move(previous);
            } else {
                impl_->built_menu = impl_->menu;
            }
        });
    });
    if (!ran) return std::unexpected(std::string("the main loop has stopped"));
    return result;
}

bool GtkHost::set_menu_item_checked(const std::string& id, bool checked) {
    bool found = false;
    run_on_main_and_wait([&] {
        guarded("menu tick", [&] {
            // The description too, so a window built later (or a bar built
            // again) shows the same tick.
            if (!impl_->menu || !set_item_checked(*impl_->menu, id, checked)) return;
            found = true;
            for (auto& [label, w] : impl_->windows) (void)set_gtk_menu_item_checked(w->menu_bar, id, checked);
        });
    });
    return found;
}

bool GtkHost::set_menu_texts(const MenuTexts& texts) {
    bool done = false;
    run_on_main_and_wait([&] {
        guarded("menu texts", [&] {
            if (!impl_->menu || !impl_->built_menu) return;
            relabel_menu(*impl_->menu, *impl_->built_menu, texts);
            // Menus open and line up their items from the right in a
            // right-to-left language, as the page does; the web view's own
            // layout follows the page's dir attribute, not this.
            gtk_widget_set_default_direction(texts.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
            // Built again rather than relabelled in place: the bar's titles
            // carry mnemonics worked out from all of them together.
            for (auto& [label, w] : impl_->windows) (void)impl_->attach_menu(*w);
            done = true;
        });
    });
    return done;
}

void GtkHost::set_theme(std::optional<bool> dark) {
    run_on_main_and_wait([&] {
        guarded("theme", [&] {
            GtkSettings* settings = gtk_settings_get_default();
            if (!settings) return;
            if (!impl_->desktop_prefers_dark) {
                gboolean own = FALSE;
                g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
                impl_->desktop_prefers_dark = own;
            }
            const gboolean wanted = dark ? (*dark ? TRUE : FALSE) : *impl_->desktop_prefers_dark;
            g_object_set(settings, "gtk-application-prefer-dark-theme", wanted, nullptr);
        });
    });
}

void GtkHost::message_dialog(const std::string& title, const std::string& message) {
    run_on_main_and_wait([&] {
        // Over "main", or over whichever window replaced it.
        Window* w = impl_->find("main");
        if (!w && !impl_->windows.empty()) w = impl_->windows.begin()->second.get();
        // The title leads the message as its bold first line too: a title bar
        // is not always there to show it.
        GtkWidget* dialog = gtk_message_dialog_new(w ? GTK_WINDOW(w->window) : nullptr, GTK_DIALOG_MODAL,
                                                   GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), w ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    });
}

void GtkHost::evaluate_javascript(const std::string& label, const std::string& script,
                                  std::function<void(std::expected<std::string, std::string>)> done) {
    Window* w = impl_->find(label);
    if (!w) return done(std::unexpected("no such window"));
    auto* holder = new std::function<void(std::expected<std::string, std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::expected<std::string, std::string>)>> cb(
                static_cast<std::function<void(std::expected<std::string, std::string>)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!value) {
                std::string message = error ? error->message : "evaluation failed";
                g_clear_error(&error);
                (*cb)(std::unexpected(message));
                return;
            }
            char* json = jsc_value_to_json(value, 0);
            std::string text = json ? json : "null";
            g_free(json);
            g_object_unref(value);
            (*cb)(text);
        },
        holder);
}

unsigned long GtkHost::native_window_id(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return 0;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return gdk_x11_window_get_xid(gdk);
}

}  // namespace folivane_platform
