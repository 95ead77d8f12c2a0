// An application handle whose dialogs and print panel answer from a script
// and record what they were asked, and a helper that dispatches a command and
// waits for its one answer (task commands answer from a worker).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answer_text.hpp"
#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/invocation.hpp"

namespace bodies_test {

using namespace folivane_lib;
using namespace folivane_lib::commands;

class ScriptedHandle : public AppHandle {
public:
    struct Asked {
        std::string kind;  // "open" or "save"
        FileDialogRequest request;
    };

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload);
        return {};
    }
    void exit(int) override {}
    void request_exit(int) override {}
    void run_on_main_thread(std::function<void()> task) override { task(); }

    std::optional<std::string> open_file_dialog(const FileDialogRequest& request) override {
        return answer("open", request);
    }
    std::optional<std::string> save_file_dialog(const FileDialogRequest& request) override {
        return answer("save", request);
    }
    std::expected<bool, std::string> print_pdf(const std::string& path,
                                               std::optional<std::size_t> current_page) override {
        std::lock_guard lock(mutex_);
        printed_paths_.push_back(path);
        printed_current_pages_.push_back(current_page);
        if (print_seen_) print_seen_(path);
        return print_answer_;
    }
    // Its panel answers from the script, so printing is offered.
    bool can_print() override { return true; }
    // Its dialogs answer from the script too, unless a test says nobody
    // answers them (the loopback bridge as a user starts it).
    bool has_file_dialogs() override { return dialogs_answered; }
    std::atomic<bool> dialogs_answered{true};
    std::optional<std::filesystem::path> cache_dir() const override { return cache_; }
    std::optional<std::filesystem::path> resource_dir() const override { return resources_; }

    // Each dialog takes the next answer; none (or an empty script) cancels.
    void script(std::vector<std::optional<std::string>> answers) {
        std::lock_guard lock(mutex_);
        for (auto& a : answers) answers_.push_back(std::move(a));
    }
    std::vector<Asked> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<std::pair<std::string, std::string>> take_events() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    std::vector<std::optional<std::size_t>> printed_current_pages() {
        std::lock_guard lock(mutex_);
        return printed_current_pages_;
    }
    std::vector<std::string> printed_paths() {
        std::lock_guard lock(mutex_);
        return printed_paths_;
    }
    void set_print(std::expected<bool, std::string> answer, std::function<void(const std::string&)> seen = {}) {
        std::lock_guard lock(mutex_);
        print_answer_ = std::move(answer);
        print_seen_ = std::move(seen);
    }
    void set_cache(std::optional<std::filesystem::path> dir) { cache_ = std::move(dir); }
    void set_resource_dir(std::optional<std::filesystem::path> dir) { resources_ = std::move(dir); }

private:
    std::optional<std::string> answer(std::string kind, const FileDialogRequest& request) {
        std::lock_guard lock(mutex_);
        asked_.push_back({std::move(kind), request});
        if (answers_.empty()) return std::nullopt;
        auto a = std::move(answers_.front());
        answers_.pop_front();
        return a;
    }

    std::mutex mutex_;
    std::deque<std::optional<std::string>> answers_;
    std::vector<Asked> asked_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<std::string> printed_paths_;
    std::vector<std::optional<std::size_t>> printed_current_pages_;
    std::expected<bool, std::string> print_answer_ = false;
    std::function<void(const std::string&)> print_seen_;
    std::optional<std::filesystem::path> cache_;
    std::optional<std::filesystem::path> resources_;
};

using app_test::show;

// Dispatches and waits (at most a minute) for the answer.
inline std::string call_and_wait(Dispatcher& dispatcher, std::shared_ptr<AppHandle> handle, std::string name,
                                 std::string json = "{}") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", std::move(handle),
                                        [promise](Answer a) { promise->set_value(std::move(a)); }));
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return "<no answer>";
    return show(future.get());
}

}  // namespace bodies_test
