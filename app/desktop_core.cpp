/*
 * Joins the desktop host to the command core in both directions. Host messages become invocations
 * for the dispatcher, and answers travel back through the message's resolver by way of a small
 * shared relay. In the other direction, core tasks reach windows, dialogs and the event loop
 * through one shared handle, whose link to the host is attached by wire and cut by unwire. The
 * constructor registers the state and commands, so a core can be dispatched to only after wire has
 * given the handle its host.
 */
#include "desktop_core.hpp"

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/text_reads.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/invocation.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_lib/event_loop.hpp"
#include "folivane_lib/telemetry.hpp"
#include "folivane_platform/print.hpp"
#include "folivane_platform/uri_launcher.hpp"

#include "folivane_platform/host_link.hpp"
#include "folivane_platform/main_thread.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>

namespace folivane_desktop {

namespace fp = folivane_platform;
namespace cmd = folivane_lib::commands;

namespace {

std::vector<fp::FileFilter> filters_of(const std::vector<folivane_lib::DialogFilter>& in) {
    std::vector<fp::FileFilter> out;
    for (const auto& f : in) out.push_back({f.name, f.extensions});
    return out;
}

// The host as the core sees it. The core's tasks run on their own threads
// and may outlive the host's loop: they reach it only through the link.
class HostHandle final : public folivane_lib::AppHandle {
public:
    // Attached in wire, cut in unwire. Each call below must cope with an absent host: run then
    // reports false and with answers the fallback passed as its last argument.
    fp::HostLink host;
    std::optional<std::filesystem::path> resources;

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        if (!host.run([&](fp::Host& h) { h.emit(event, payload_json); })) return std::unexpected("no host");
        return {};
    }
    void exit(int code) override {
        host.run([code](fp::Host& h) { h.exit(code); });
    }
    void request_exit(int code) override {
        host.run([code](fp::Host& h) { h.request_exit(code); });
    }
    void run_on_main_thread(std::function<void()> task) override {
        // The task is moved out of the parameter only if the closure runs. Without a host it is
        // dropped, and the caller gets no sign of it.
        host.run([&](fp::Host& h) { h.run_on_main(std::move(task)); });
    }
    std::optional<std::string> open_file_dialog(const folivane_lib::FileDialogRequest& request) override {
        auto chosen = host.with(
            [&](fp::Host& h) {
                return h.dialogs().open_file({"", filters_of(request.filters), false});
            },
            std::optional<std::vector<std::string>>());
        // No host, a cancelled dialog and an empty selection all come back as none; otherwise only
        // the first path is passed on.
        if (!chosen || chosen->empty()) return std::nullopt;
        return chosen->front();
    }
    std::optional<std::string> save_file_dialog(const folivane_lib::FileDialogRequest& request) override {
        return host.with(
            [&](fp::Host& h) {
                return h.dialogs().save_file({"", request.default_name, filters_of(request.filters)});
            },
            std::optional<std::string>());
    }
    bool has_file_dialogs() override {
        return host.with([](fp::Host& h) { return h.dialogs().available(); }, false);
    }
    bool on_main_thread() const override { return fp::main_thread::is_main(); }
    bool has_window(std::string_view label) override {
        return host.with([&](fp::Host& h) { return h.has_window(std::string(label)); }, false);
    }
    std::expected<void, std::string> unminimize_window(std::string_view label) override {
        return window_call(label, &fp::Host::unminimize_window);
    }
    std::expected<void, std::string> show_window(std::string_view label) override {
        return window_call(label, &fp::Host::show_window);
    }
    std::expected<void, std::string> focus_window(std::string_view label) override {
        return window_call(label, &fp::Host::focus_window);
    }
    std::expected<bool, std::string> print_pdf(const std::string& path,
                                               std::optional<std::size_t> current_page) override {
        // The link is asked only whether a host is attached. The panel itself is opened directly
        // on the calling thread, which the interface requires to be the main one.
        if (!host.attached()) return std::unexpected(std::string("the print dialog is not available"));
        return fp::print::imp::print_pdf(path, current_page);
    }
    bool can_print() override { return host.attached() && fp::print::gtk_print_panel_available(); }
    std::optional<std::filesystem::path> resource_dir() const override { return resources; }
    std::optional<std::filesystem::path> config_dir() const override { return folivane_lib::app_dirs::config_dir(); }
    std::optional<std::filesystem::path> cache_dir() const override { return folivane_lib::app_dirs::cache_dir(); }
    std::optional<std::filesystem::path> log_dir() const override { return folivane_lib::app_dirs::state_dir(); }

private:
    // Shared by the three window calls, which differ only in the member function they pass. A
    // missing host and a host call that returns false give the same error: for the label "main",
    // the window "main" is gone.
    std::expected<void, std::string> window_call(std::string_view label, bool (fp::Host::*call)(const std::string&)) {
        if (!host.with([&](fp::Host& h) { return (h.*call)(std::string(label)); }, false))
            return std::unexpected(fmt::format("the window \"{}\" is gone", label));
        return {};
    }
};

// Web pages open through the desktop's default browser, never waited for.
class DesktopUrlOpener final : public folivane_lib::telemetry::UrlOpener {
public:
    std::expected<void, std::string> open(const std::string& url) override { return fp::launch_default_for_uri(url); }
};

// One message on its way through the core. The core rejects a name it does
// not know before `dispatch` returns false; that early answer is held back so
// the transport answers "not found" in its own way.
struct Relay {
    // Guards returned and early, which the answering thread and the dispatching thread may touch
    // at the same time. The resolver is not covered: it is set before dispatch begins.
    std::mutex mutex;
    bool returned = false;
    std::optional<cmd::Answer> early;
    fp::Resolver resolver;

    // The kind decides which fields of the answer are read: json for Json and Reject, head and
    // bytes for Bytes. Called without the mutex held.
    void forward(cmd::Answer a) {
        switch (a.kind) {
            case cmd::AnswerKind::Json:
                resolver.resolve_json(std::move(a.json));
                break;
            case cmd::AnswerKind::Bytes:
                resolver.resolve_bytes(std::move(a.head), std::move(a.bytes));
                break;
            case cmd::AnswerKind::Reject:
                resolver.reject_json(std::move(a.json));
                break;
        }
    }
};

}  // namespace

// Members are destroyed in reverse order: the dispatcher goes first, while the state and the
// handle still exist.
struct DesktopCore::Impl {
    std::shared_ptr<HostHandle> handle = std::make_shared<HostHandle>();
    std::shared_ptr<folivane_lib::AppState> state = std::make_shared<folivane_lib::AppState>();
    cmd::Dispatcher dispatcher;
};

DesktopCore::DesktopCore() : impl_(std::make_unique<Impl>()) {
    impl_->state->set_app_handle(impl_->handle);
    impl_->dispatcher.manage(impl_->state);
    // The explicit type argument registers the opener under the interface; deduction would have
    // used the concrete class.
    impl_->dispatcher.manage<folivane_lib::telemetry::UrlOpener>(std::make_shared<DesktopUrlOpener>());
    cmd::register_all(impl_->dispatcher);
}

void DesktopCore::warm_up() { folivane_lib::bodies::warm_system_fonts(impl_->dispatcher.runtime()); }

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
DesktopCore::~DesktopCore() = default;

void DesktopCore::wire(fp::Host& host, const fp::LaunchArgs& args) {
    impl_->handle->host.attach(host);
    folivane_lib::CloseAndExitOptions options;
    options.launch_paths = args.files;
    auto hooks = folivane_lib::install_close_and_exit(impl_->dispatcher, impl_->handle, std::move(options));
    // Hooks a test program set before stay in front of ours.
    auto& run = host.run_events();
    // The earlier hook is moved into the closure before the member is overwritten, so the chain
    // does not call itself. A true from the earlier hook settles the answer: if before(0) returns
    // true, ours is not called.
    run.exit_requested = [before = std::move(run.exit_requested), ours = std::move(hooks.exit_requested)](int code) {
        return (before && before(code)) || ours(code);
    };
    // No result to combine here, so both hooks run, the earlier one first.
    run.exit = [before = std::move(run.exit), ours = std::move(hooks.exit)](int code) {
        if (before) before(code);
        ours(code);
    };
    run.opened = [before = std::move(run.opened), ours = std::move(hooks.opened)](std::vector<std::string> uris) {
        // Must come before the move on the next line, which gives the list away.
        if (before) before(uris);
        ours(std::move(uris));
    };
    auto& window = host.window_events();
    window.close_requested = [before = std::move(window.close_requested),
                              ours = std::move(hooks.window_close_requested)](const std::string& label) {
        return (before && before(label)) || ours(label);
    };
    window.quit_requested = [before = std::move(window.quit_requested), ours = std::move(hooks.quit_requested)] {
        return (before && before()) || ours();
    };
}

void DesktopCore::unwire() { impl_->handle->host.cut(); }

cmd::Dispatcher& DesktopCore::dispatcher() { return impl_->dispatcher; }
const std::shared_ptr<folivane_lib::AppState>& DesktopCore::state() const { return impl_->state; }
// The caller shares ownership, so the handle can outlive this object; once unwired it simply finds
// no host.
std::shared_ptr<folivane_lib::AppHandle> DesktopCore::handle() const { return impl_->handle; }
void DesktopCore::set_resource_dir(std::filesystem::path dir) { impl_->handle->resources = std::move(dir); }

bool DesktopCore::dispatch(fp::InvokeMessage m) {
    cmd::Payload payload;
    if (auto* json = std::get_if<fp::JsonText>(&m.payload)) {
        payload = cmd::JsonPayload{std::move(json->text)};
    } else {
        payload = std::move(std::get<fp::Bytes>(m.payload));
    }
    // Shared with the answer closure, since a command may answer long after this function has
    // returned.
    auto relay = std::make_shared<Relay>();
    // Has to be in place before dispatching, because the answer can arrive during that call.
    relay->resolver = std::move(m.resolver);
    bool handled = impl_->dispatcher.dispatch(cmd::make_invocation(
        std::move(m.command), std::move(payload), std::move(m.window_label), impl_->handle, [relay](cmd::Answer a) {
            std::unique_lock lock(relay->mutex);
            if (!relay->returned) {
                relay->early = std::move(a);
                return;
            }
            // Released first so that the resolver runs outside the lock.
            lock.unlock();
            relay->forward(std::move(a));
        }));
    // Three outcomes. A command that answers during dispatch leaves its answer in early, and it is
    // forwarded below. One that answers later finds returned set and forwards it itself. An
    // unknown name leaves a rejection in early, which is dropped because handled is false. Setting
    // returned and taking early under one lock means an answer from another thread falls on one
    // side or the other, neither lost nor sent twice.
    std::unique_lock lock(relay->mutex);
    relay->returned = true;
    auto early = std::move(relay->early);
    lock.unlock();
    if (handled && early) relay->forward(std::move(*early));
    return handled;
}

}  // namespace folivane_desktop
