// folivane-tool invoke: drives the command core from the shell with one
// in-process application state, the way the desktop program's pages do.
//
//   folivane-tool invoke [--open FILE [--password P]]... [--save OUT | --save-unsigned OUT] [--keep-going]
//   [--write-recovery] [--whole-open] COMMAND JSON [COMMAND JSON ...] folivane-tool invoke --list
//
// Every answer is one line: {"command":…,"ok":…}, {"command":…,"error":…} or
// {"command":…,"bytes":N,"sha256":…}; every event one line
// {"event":…,"payload":…}. The calling thread is the main thread.
//
// One add_comment_annotation on a signed file saved with --save is written
// from the file's newest revision without opening the whole document, where
// the file allows it (the same bytes and lines); --whole-open opens it whole
// all the same, for comparing the two.
//
// The recovery store is the user's ($XDG_STATE_HOME/com.folivane.app/recovery);
// --write-recovery writes the recovery copies after the commands and prints
// {"recovery":…} or {"recoveryError":…}. The crash log and session log are
// the user's too; web pages open with xdg-open, not waited for.
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/close_guard.hpp"
#include "folivane_lib/commands/args.hpp"
#include "folivane_lib/commands/command_table.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_lib/event_loop.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_lib/read_aloud.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_lib/telemetry.hpp"
#include "folivane_support/huge_pages.hpp"
#include "head_update.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using namespace folivane_lib;
using namespace folivane_lib::commands;

std::string quote(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Prints events and runs main-thread work when the main thread pumps.
class ToolHandle : public AppHandle {
public:
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(print_mutex_);
        fmt::print("{{\"event\":{},\"payload\":{}}}\n", quote(event), payload);
        std::fflush(stdout);
        return {};
    }
    void exit(int code) override { request_exit(code); }
    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
        ready_.notify_all();
    }
    void run_on_main_thread(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        ready_.notify_all();
    }

    void print(const std::string& line) {
        std::lock_guard lock(print_mutex_);
        fmt::print("{}\n", line);
        std::fflush(stdout);
    }

    // Runs queued main-thread work until `done` holds.
    template <class Done>
    void pump_until(Done done) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!queue_.empty()) {
                auto task = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                task();
                lock.lock();
            }
            if (done()) return;
            ready_.wait(lock);
        }
    }
    void wake() {
        std::lock_guard lock(mutex_);
        ready_.notify_all();
    }
    std::optional<int> exit_code() {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }

private:
    std::mutex mutex_;
    std::mutex print_mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> exit_code_;
};

int invoke_usage() {
    fmt::print(
        stderr,
        "usage: folivane-tool invoke [--open FILE [--password P]]... [--save OUT | --save-unsigned OUT] [--keep-going] "
        "[--write-recovery] [--whole-open] COMMAND JSON "
        "[COMMAND JSON ...]\n"
        "       folivane-tool invoke --list\n");
    return 2;
}

int list_commands() {
    Dispatcher dispatcher(1, 1);
    register_all(dispatcher);
    for (const CommandSpec& spec : command_table())
        fmt::print("{} {} {}\n", spec.name, spec.runs == Runs::Main ? "main" : "task",
                   dispatcher.is_registered(spec.name) ? "registered" : "unregistered");
    return 0;
}

struct OpenRequest {
    std::string path;
    std::optional<std::string> password;
};

// The calls are done and the process ends with this verb: its documents are
// kept to the end instead of being taken apart object by object, which for a
// document of a quarter of a million objects is a tenth of the whole run.
// They own no threads and nothing outside them refers to them, so nothing is
// left half done. A pointer that is never freed keeps them reachable (a leak
// checker does not count them).
void keep_documents_until_exit(AppState& state) {
    static auto* const kept = new std::vector<pdf_session::OpenDocument>();
    (void)state.with_sessions([](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot&) {
        if (doc) kept->push_back(std::move(*std::exchange(doc, std::nullopt)));
        for (auto& parked : book.parked_mut()) kept->push_back(std::move(parked.document));
    });
}

// One comment added to a signed file and saved: the update is built from
// the file's newest revision and appended to a copy the kernel makes (see
// comment_tail_from_head), with the lines the whole path prints. None when
// the call is another, or the file needs the whole open; the arguments are
// decoded as the command's own, so a refused call takes the whole path and
// its refusal.
std::optional<int> comment_from_head(const std::vector<OpenRequest>& opens, const std::string& save,
                                     const std::vector<std::pair<std::string, std::string>>& calls) {
    if (opens.size() != 1 || opens.front().password || calls.size() != 1 ||
        calls.front().first != "add_comment_annotation" || !std::filesystem::path(save).is_absolute())
        return std::nullopt;
    const CommandSpec* spec = find_command(calls.front().first);
    if (!spec) return std::nullopt;
    auto decoded = decode_args(*spec, Payload{JsonPayload{calls.front().second}});
    if (!decoded) return std::nullopt;
    const auto page_index = decoded->get<std::uint32_t>("pageIndex");
    const std::string text = decoded->get<std::string>("text");
    const float x = decoded->get<float>("x");
    const float y = decoded->get<float>("y");
    HeadUpdate update;
    update.tail = [&](std::span<const std::uint8_t> base, const HeadUpdate::BytesAt& read_at) {
        return pdf_session::comment_tail_from_head(base, page_index, text, x, y, read_at);
    };
    update.reads_back = [&](std::span<const std::uint8_t> written) {
        return pdf_session::comment_reads_back(written, page_index, text);
    };
    update.as_the_application_saves = true;
    std::size_t appended = 0;
    auto done = append_from_head(opens.front().path, save, update, appended);
    if (!done || *done != 0) return done;
    fmt::print(
        "{{\"event\":\"document-history\",\"payload\":{{\"canUndo\":true,\"canRedo\":false,\"undoLabel\":"
        "\"add-comment\",\"redoLabel\":null,\"modified\":true}}}}\n"
        "{{\"command\":\"add_comment_annotation\",\"ok\":null}}\n");
    return 0;
}

}  // namespace

int run_invoke(std::span<char*> args) {
    std::vector<OpenRequest> opens;
    std::optional<std::string> save;
    // The copy without signature values (the application's "save unsigned
    // copy"), written instead of the save.
    bool save_unsigned = false;
    bool keep_going = false;
    bool write_recovery = false;
    bool whole_open = false;
    std::vector<std::pair<std::string, std::string>> calls;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--list") return list_commands();
        if (a == "--open" && i + 1 < args.size()) {
            opens.push_back({args[++i], std::nullopt});
        } else if (a == "--password" && i + 1 < args.size() && !opens.empty()) {
            opens.back().password = args[++i];
        } else if ((a == "--save" || a == "--save-unsigned") && i + 1 < args.size()) {
            save_unsigned = a == "--save-unsigned";
            // The application saves to absolute paths only; a relative OUT
            // is the working folder's, as every other verb takes it.
            save = std::filesystem::absolute(args[++i]).string();
        } else if (a == "--keep-going") {
            keep_going = true;
        } else if (a == "--write-recovery") {
            write_recovery = true;
        } else if (a == "--whole-open") {
            whole_open = true;
        } else if (a.starts_with("--")) {
            return invoke_usage();
        } else if (i + 1 < args.size()) {
            calls.emplace_back(args[i], args[i + 1]);
            ++i;
        } else {
            return invoke_usage();
        }
    }

    // Nothing to open and nothing to run is a command line left unfinished.
    if (opens.empty() && calls.empty()) return invoke_usage();

    if (save && !save_unsigned && !write_recovery && !whole_open) {
        if (auto done = comment_from_head(opens, *save, calls)) return *done;
    }

    auto handle = std::make_shared<ToolHandle>();
    auto state = std::make_shared<AppState>();
    state->set_app_handle(handle);
    // A sentence started by native_tts_speak is spoken to its end before the
    // tool exits, whichever way it exits.
    struct SpeechWait {
        AppState& state;
        ~SpeechWait() { read_aloud::wait_for_speech(state); }
    } speech_wait{*state};
    Dispatcher dispatcher;
    dispatcher.manage(state);
    auto recovery_state = std::make_shared<recovery::RecoveryState>(recovery::default_root());
    dispatcher.manage(recovery_state);
    // The user's crash log and session log, as the desktop program has them.
    auto session_log_path = session_log::default_path();
    dispatcher.manage(std::make_shared<telemetry::TelemetryState>(
        telemetry::default_crash_log_path(),
        session_log_path ? *session_log_path : telemetry::default_crash_log_path().parent_path() / "sessions.log"));
    // The close protocol's states, so its commands answer as in the program.
    dispatcher.manage(std::make_shared<close_guard::CloseGuard>());
    dispatcher.manage(std::make_shared<PendingOpen>());
    register_all(dispatcher);

    // The open reads every object of each document into a model of small
    // blocks, and the commands parse page content into more that are freed
    // and made again page by page: a heap grown in huge pages takes a page
    // fault per 2 MiB instead of per 4 KiB (a tenth of a large document's
    // open went to them) and keeps what is freed for the next page.
    std::uintmax_t opened_bytes = 0;
    for (const OpenRequest& req : opens) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(req.path, ec);
        if (!ec) opened_bytes += size;
    }
    folivane_support::prefer_huge_page_heap(static_cast<std::size_t>(
        std::clamp<std::uintmax_t>(opened_bytes * 16, std::uintmax_t{64} << 20, std::uintmax_t{1} << 30)));
    for (const OpenRequest& req : opens) {
        // The tool runs its commands and exits: the model the open reads is
        // kept for them rather than let go and read again.
        auto opened = pdf_session::OpenDocument::open_checked(req.path, req.password, {.keep_model = true});
        if (!opened) {
            fmt::print(stderr, "folivane-tool invoke: cannot open {}: {}\n", req.path, opened.error().to_json().dump());
            return 1;
        }
        auto installed =
            state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
                return book.open(doc, path, std::move(*opened), req.path);
            });
        if (!installed) {
            fmt::print(stderr, "folivane-tool invoke: {}\n", installed.error());
            return 1;
        }
    }

    int status = 0;
    for (const auto& [name, json] : calls) {
        std::mutex m;
        std::optional<Answer> answer;
        dispatcher.dispatch(make_invocation(name, JsonPayload{json}, "main", handle, [&, h = handle](Answer a) {
            {
                std::lock_guard lock(m);
                answer = std::move(a);
            }
            h->wake();
        }));
        handle->pump_until([&] {
            std::lock_guard lock(m);
            return answer.has_value();
        });
        const std::string command = quote(name);
        switch (answer->kind) {
            case AnswerKind::Json:
                handle->print(fmt::format("{{\"command\":{},\"ok\":{}}}", command, answer->json));
                break;
            case AnswerKind::Reject:
                handle->print(fmt::format("{{\"command\":{},\"error\":{}}}", command, answer->json));
                status = 1;
                break;
            case AnswerKind::Bytes: {
                const auto bytes = joined_bytes(*answer);
                handle->print(fmt::format("{{\"command\":{},\"bytes\":{},\"sha256\":\"{}\"}}", command, bytes.size(),
                                          pdf_session::sha256_hex(bytes)));
                break;
            }
        }
        if (auto code = handle->exit_code()) return *code;
        if (status != 0 && !keep_going) return status;
    }

    if (write_recovery) {
        auto copied = recovery::write_recovery_copies(*state, recovery_state.get());
        if (copied) {
            handle->print(fmt::format("{{\"recovery\":{}}}", *copied ? "true" : "false"));
        } else {
            handle->print(fmt::format("{{\"recoveryError\":{}}}", quote(copied.error())));
            status = 1;
        }
    }

    if (save) {
        auto saved = state->with_document_mut([&](pdf_session::OpenDocument& doc) {
            return save_error::as_text(save_unsigned ? doc.save_unsigned_copy(*save) : doc.save_to(*save));
        });
        if (!saved) {
            fmt::print(stderr, "folivane-tool invoke: save failed: {}\n", saved.error());
            return 1;
        }
    }
    keep_documents_until_exit(*state);
    return status;
}

}  // namespace folivane_tool
