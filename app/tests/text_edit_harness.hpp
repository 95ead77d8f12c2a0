// The command harness of the text-edit tests: the log written to a scratch
// folder, a command asked and waited for (the edits run as tasks), and the
// open document's undo steps.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "command_harness.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "open_document_fixtures.hpp"

namespace command_test {

struct LoggedHarness : Harness {
    LoggedHarness() {
        folivane_lib::applog_detail::set_dir_override([this]() -> std::optional<std::filesystem::path> {
            if (!folivane_lib::app_dirs::ensure_private_dir(dir.path() / "logs")) return std::nullopt;
            return dir.path() / "logs";
        });
        folivane_lib::applog_detail::set_stderr_enabled(false);
    }
    ~LoggedHarness() {
        folivane_lib::applog_detail::set_dir_override(nullptr);
        folivane_lib::applog_detail::set_stderr_enabled(true);
    }
    LoggedHarness(const LoggedHarness&) = delete;
    LoggedHarness& operator=(const LoggedHarness&) = delete;

    std::string ask(std::string name, std::string json) {
        auto done = std::make_shared<std::promise<std::string>>();
        dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", handle,
                                            [done](Answer a) { done->set_value(show(a)); }));
        return done->get_future().get();
    }
    std::size_t undo_steps() {
        return *state->with_document([](const OpenDocument& d) -> std::expected<std::size_t, std::string> {
            return d.history().undo_entries().size();
        });
    }
    std::filesystem::path log_file() const { return dir.path() / "logs" / "Folivane.log"; }

    open_document_test::ScratchDir dir;
};

}  // namespace command_test
