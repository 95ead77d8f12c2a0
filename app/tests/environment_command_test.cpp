#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"

#include <gtest/gtest.h>

#include <optional>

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

}  // namespace environment_command_test
