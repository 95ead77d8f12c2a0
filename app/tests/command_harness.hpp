// A dispatcher with the managed AppState and a handle that records events,
// for the command tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "answer_text.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/history_commands.hpp"

namespace command_test {

using namespace folivane_lib;
using namespace folivane_lib::commands;

// Keeps each emitted event in memory so that tests can compare names and payloads. The mutex is
// there because handlers may also run on worker threads.
class RecordingHandle : public AppHandle {
public:
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        // The check comes before the recording, so a failed emit leaves no event behind.
        if (fail_) return std::unexpected(std::string("the window is gone"));
        events_.emplace_back(event, payload);
        return {};
    }
    void exit(int) override {}
    void request_exit(int) override {}
    // Runs the task at once on the calling thread; there is no event loop in these tests.
    void run_on_main_thread(std::function<void()> task) override { task(); }

    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        // Hands over what was collected and leaves the list empty, so a take() reports only the
        // events since the one before.
        return std::exchange(events_, {});
    }
    void set_failing(bool fail) {
        std::lock_guard lock(mutex_);
        fail_ = fail;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
    bool fail_ = false;
};

using app_test::show;

struct Harness {
    Harness() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<RecordingHandle>();
        // The state gets its handle here for announcing history changes; a test that builds a bare
        // AppState skips this and announces nothing.
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
    }

    // Dispatches on this thread and answers what the resolver received
    // (main-thread commands answer before dispatch returns).
    std::string call(std::string name, std::string json = "{}") {
        return call_payload(std::move(name), JsonPayload{std::move(json)});
    }
    std::string call_payload(std::string name, Payload payload) {
        // Shared with the callback, because a task command may answer after this function has
        // returned. In that case the caller sees the "<no answer yet>" text.
        auto answer = std::make_shared<std::optional<Answer>>();
        dispatcher.dispatch(make_invocation(std::move(name), std::move(payload), "main", handle,
                                            [answer](Answer a) { *answer = std::move(a); }));
        return *answer ? show(**answer) : std::string("<no answer yet>");
    }

    // Installs a document as the open session.
    sessions::SessionId open(OpenDocument doc, std::optional<std::string> path = std::nullopt) {
        // Needs healthy locks: with a poisoned one with_sessions gives an error, and there would
        // be no id to dereference.
        auto id = state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(doc), std::move(path));
        });
        return *id;
    }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<RecordingHandle> handle;
};

}  // namespace command_test
