#include "folivane_lib/commands/environment_command.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "scripted_handle.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace environment_command_test {

using namespace folivane_lib::commands;

TEST(EnvironmentCommand, AnswersVersionSystemAndArchitecture) {
    Dispatcher dispatcher(1, 1);
    register_all(dispatcher);
    for (Payload payload : {Payload(JsonPayload{"{}"}), Payload(JsonPayload{"[1]"}), Payload(RawBytes{1, 2})}) {
        std::optional<Answer> answer;
        EXPECT_TRUE(dispatcher.dispatch(
            make_invocation("get_environment", payload, "main", nullptr, [&](Answer a) { answer = std::move(a); })));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->kind, AnswerKind::Json);
#if defined(__x86_64__)
        EXPECT_EQ(answer->json, R"({"app_version":"1.1.2","os":"Linux","os_version":null,"arch":"x86_64"})");
#endif
    }
}

std::vector<std::string> listed(Dispatcher& dispatcher, std::shared_ptr<folivane_lib::AppHandle> app = nullptr) {
    std::optional<Answer> answer;
    EXPECT_TRUE(dispatcher.dispatch(make_invocation("list_registered_commands", JsonPayload{"{}"}, "main",
                                                    std::move(app), [&](Answer a) { answer = std::move(a); })));
    if (!answer || answer->kind != AnswerKind::Json) return {};
    return nlohmann::json::parse(answer->json).get<std::vector<std::string>>();
}

// The answer is taken when asked: a handler bound after the listing command
// is in it, a table name without a handler is not.
TEST(ListRegisteredCommands, AnswersTheBoundNamesInTableOrder) {
    Dispatcher dispatcher(1, 1);
    register_environment_command(dispatcher);
    EXPECT_EQ(listed(dispatcher),
              (std::vector<std::string>{"get_environment", "list_registered_commands", "read_open_source_notices"}));
    ASSERT_TRUE(dispatcher.register_handler("open_pdf", [](Call& call) { call.resolve_json("null"); }));
    EXPECT_EQ(listed(dispatcher), (std::vector<std::string>{"open_pdf", "get_environment", "list_registered_commands",
                                                            "read_open_source_notices"}));
}

TEST(ListRegisteredCommands, MatchesTheDispatcherOverTheWholeTable) {
    Dispatcher dispatcher(1, 1);
    register_all(dispatcher);
    const auto names = listed(dispatcher, std::make_shared<bodies_test::ScriptedHandle>());
    std::size_t bound = 0;
    for (const auto& spec : command_table()) bound += dispatcher.is_registered(spec.name) ? 1 : 0;
    EXPECT_EQ(names.size(), bound);
    for (const auto& name : names) EXPECT_TRUE(dispatcher.is_registered(name)) << name;
}

// Print is listed only where the host can show its panel: the loopback
// bridge's page has no display, and the shell shows Print as not available
// there instead of failing with "the print dialog is not available".
TEST(ListRegisteredCommands, PrintOnlyWhereTheHostCanPrint) {
    struct NoPanel : bodies_test::ScriptedHandle {
        bool can_print() override { return false; }
    };
    Dispatcher dispatcher(1, 1);
    register_all(dispatcher);
    auto has_print = [](const std::vector<std::string>& names) {
        return std::ranges::find(names, "print_document") != names.end();
    };
    EXPECT_TRUE(has_print(listed(dispatcher, std::make_shared<bodies_test::ScriptedHandle>())));
    EXPECT_FALSE(has_print(listed(dispatcher, std::make_shared<NoPanel>())));
    EXPECT_FALSE(has_print(listed(dispatcher)));
    // The command itself stays bound: a caller that asks anyway gets the
    // host's refusal in words.
    EXPECT_TRUE(dispatcher.is_registered("print_document"));
}

// The file-dialog commands are listed only where someone answers the
// dialogs: on the loopback bridge's page each would answer a cancel nobody
// chose, and the shell shows those entries as not available instead.
TEST(ListRegisteredCommands, FileDialogCommandsOnlyWhereTheHostHasDialogs) {
    Dispatcher dispatcher(1, 1);
    register_all(dispatcher);
    const std::vector<std::string> dialog_commands = {"pick_pdf_dialog",       "pick_image_dialog",
                                                      "save_pdf_as_dialog",    "save_attachment_dialog",
                                                      "add_attachment_dialog", "save_unsigned_copy_as_dialog"};
    auto with_dialogs = std::make_shared<bodies_test::ScriptedHandle>();
    auto without = std::make_shared<bodies_test::ScriptedHandle>();
    without->dialogs_answered = false;
    const auto all = listed(dispatcher, with_dialogs);
    const auto fewer = listed(dispatcher, without);
    for (const auto& name : dialog_commands) {
        EXPECT_NE(std::ranges::find(all, name), all.end()) << name;
        EXPECT_EQ(std::ranges::find(fewer, name), fewer.end()) << name;
        EXPECT_TRUE(shows_file_dialog(name)) << name;
        EXPECT_TRUE(dispatcher.is_registered(name)) << name;
    }
    // Only those: everything else stays listed.
    EXPECT_EQ(fewer.size() + dialog_commands.size(), all.size());
    EXPECT_FALSE(shows_file_dialog("open_pdf"));
    EXPECT_FALSE(shows_file_dialog("no_such_command"));
}

// The notices shown by Help → Open Source Notices: the file, else its
// fallback, else a refusal in words.
TEST(OpenSourceNotices, TheFileOrItsFallback) {
    const auto root = std::filesystem::temp_directory_path() / ("folivane-notices-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "legal");
    EXPECT_EQ(open_source_notices(root).error(),
              "The open source notices are not installed with this copy of Folivane.");
    std::ofstream(root / "legal/THIRD_PARTY_ATTRIBUTIONS.md") << "fallback";
    EXPECT_EQ(open_source_notices(root).value_or(""), "fallback");
    std::ofstream(root / "legal/THIRD_PARTY.md") << "# Notices\n";
    EXPECT_EQ(open_source_notices(root).value_or(""), "# Notices\n");
    std::filesystem::remove_all(root);
}

}  // namespace environment_command_test
