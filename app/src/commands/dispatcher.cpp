#include "folivane_lib/commands/dispatcher.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <new>
#include <utility>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/telemetry.hpp"
#include "folivane_support/hop_trace.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_render/renderer.hpp"

namespace folivane_lib::commands {

namespace hop_trace = folivane_support::hop_trace;

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::optional<Args> Call::args() {
    auto decoded = decode_args(*spec_, inv_.payload);
    if (!decoded) {
        reject(decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

// What a trim gives back beside the heaps' free memory: the glyph images
// and text scratch each pool thread keeps for its next page. A pool has a
// thread a core, and over a long document every one of them draws and reads
// pages, so the threads together held tens of megabytes for good (the three
// thread heaps had 70 MiB in use after 1,000 pages and back, the main heap
// 39). After a burst of commands (a run of page turns or a search that
// kept the commands busy past a busy trim) has come to rest, the outline
// tiles the threads share and the span answers of pages no longer on screen
// go too: the program held 20 MiB less after 1,000 pages and back, mostly
// tiles and text of pages the reader has left. A reader turning a page now and then keeps
// them: the first page after a rest without the shared tiles draws in
// 20-22 ms instead of 6-10 (pgfmanual at scale 2, three cores).
namespace {
void release_thread_caches() {
    pdf_render::renderer::release_thread_glyph_images();
    pdf_engine::text::TextExtractionDevice::release_thread_spares();
}
}  // namespace

Dispatcher::Dispatcher(std::size_t workers, std::size_t blocking)
    : idle_trim_(std::chrono::milliseconds(1500),
                 [this](bool rested) {
                     {
                         std::lock_guard lock(trim_guard_);
                         if (stopping_) return;
                         runtime_->on_each_thread(release_thread_caches, std::chrono::milliseconds(100));
                         if (!rested) {
                             burst_ = true;
                         } else if (std::exchange(burst_, false)) {
                             pdf_render::renderer::release_shared_glyph_tiles();
                             if (auto* state = managed<AppState>()) state->shrink_resting_caches();
                         }
                     }
                     malloc_trim(0);
                 }),
      runtime_(std::make_unique<task_runtime::TaskRuntime>(workers, blocking)) {}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(trim_guard_);
        stopping_ = true;
    }
    // Tasks still running reach back into the handlers and states: stop
    // the runtime while those are still here.
    runtime_.reset();
}

bool Dispatcher::register_handler(std::string_view name, Handler handler) {
    const CommandSpec* spec = find_command(name);
    if (!spec || !handler) return false;
    return handlers_.emplace(spec->name, std::move(handler)).second;
}

bool Dispatcher::is_registered(std::string_view name) const { return handlers_.contains(name); }

void Dispatcher::set_plugin_router(PluginRouter router) { plugin_router_ = std::move(router); }

void Dispatcher::set_crash_hook(CrashHook hook) { crash_hook_ = std::move(hook); }

void Dispatcher::run_handler(const Handler& handler, Call& call) {
    idle_trim_.begin();
    struct Ended {
        IdleTrim& trim;
        ~Ended() { trim.end(); }
    } ended{idle_trim_};
    try {
        handler(call);
    } catch (const std::bad_alloc&) {
        // Not a fault of the program: the command fails, its document and
        // the application stay as they were.
        const std::string text = fmt::format("out of memory while running command `{}`", call.name());
        applog(text);
        if (!call.answered()) call.reject(text);
    } catch (...) {
        const std::string what = task_runtime::current_exception_text();
        const std::string text = fmt::format("internal error in command `{}`: {}", call.name(), what);
        applog(text);
        telemetry::record_exception(fmt::format("command {}", call.name()), what);
        if (crash_hook_) {
            try {
                crash_hook_(call.name(), what);
            } catch (...) {
            }
        }
        if (!call.answered()) call.reject(text);
    }
}

bool Dispatcher::dispatch(Invocation invocation) {
    if (invocation.command.starts_with("plugin:")) {
        if (!plugin_router_) {
            invocation.resolver.reject(not_found_text(invocation.command));
            return false;
        }
        try {
            plugin_router_(std::move(invocation));
        } catch (...) {
            applog(fmt::format("internal error in the plug-in router: {}", task_runtime::current_exception_text()));
        }
        return true;
    }
    const CommandSpec* spec = find_command(invocation.command);
    auto it = spec ? handlers_.find(spec->name) : handlers_.end();
    if (it == handlers_.end()) {
        invocation.resolver.reject(not_found_text(invocation.command));
        return false;
    }
    const Handler& handler = it->second;
    if (spec->runs == Runs::Main) {
        Call call(*this, *spec, std::move(invocation));
        run_handler(handler, call);
        return true;
    }
    // A task: moved whole onto a runtime worker; the answer comes from
    // there, through the body's resolver. An exception escaping the body is
    // caught at this edge (run_handler) and answered.
    auto call = std::make_shared<Call>(*this, *spec, std::move(invocation));
    hop_trace::hop("task-queued", spec->name);
    runtime_->post([this, handler, call]() mutable {
        hop_trace::hop("task-start", call->name());
        run_handler(handler, *call);
    });
    return true;
}

}  // namespace folivane_lib::commands
