/*
 * Checks that an invoke ends in exactly one outcome, whether the dispatcher declines the message,
 * answers twice, drops it, answers from another thread or throws. The message carries a resolver,
 * and what becomes of it reaches the sink that a Capture hands out. Tests assert the count first,
 * since the outcome is empty until the sink has run.
 */
#include "folivane_platform/invoke.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace invoke_test {

using namespace folivane_platform;

namespace {

struct Capture {
    int count = 0;
    std::optional<Outcome> outcome;
    // The sink points back at this object, which must stay in place until the answer has come.
    // Nothing is locked, so a test with a worker joins it before reading.
    AnswerSlot::Sink sink() {
        return [this](Outcome o) {
            ++count;
            outcome = std::move(o);
        };
    }
};

}  // namespace

TEST(Invoke, UnknownNameIsNotFoundExactlyOnce) {
    Capture c;
    invoke([](InvokeMessage) { return false; }, "nope", JsonText{"{}"}, "main", c.sink());
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.outcome->kind, Outcome::Kind::NotFound);
    EXPECT_EQ(command_not_found("nope"), "Command nope not found");
}

TEST(Invoke, FirstAnswerWinsAndLaterOnesAreIgnored) {
    Capture c;
    invoke(
        [](InvokeMessage m) {
            Resolver r = std::move(m.resolver);
            r.resolve(1);
            r.resolve(2);  // the resolver is spent
            r.reject("late");
            return true;
        },
        "x", JsonText{"null"}, "main", c.sink());
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.outcome->answer.json, "1");
}

TEST(Invoke, HandledButDroppedRejectsInsteadOfHanging) {
    Capture now;
    invoke([](InvokeMessage) { return true; }, "x", JsonText{"null"}, "main", now.sink());
    ASSERT_EQ(now.count, 1);
    EXPECT_EQ(now.outcome->answer.kind, Answer::Kind::Reject);

    // A task that drops its message later, on another thread.
    Capture later;
    std::thread worker;
    invoke(
        [&](InvokeMessage m) {
            // Nobody answers here: the message dies with `gone` when the thread ends, and that
            // alone must produce the rejection.
            worker = std::thread([m = std::move(m)]() mutable { InvokeMessage gone = std::move(m); });
            return true;
        },
        "x", JsonText{"null"}, "main", later.sink());
    worker.join();
    ASSERT_EQ(later.count, 1);
    EXPECT_EQ(later.outcome->answer.kind, Answer::Kind::Reject);
}

TEST(Invoke, AnswerFromWorkerAfterDispatchReturned) {
    Capture c;
    std::thread worker;
    invoke(
        [&](InvokeMessage m) {
            // The rest of the message dies when the dispatcher returns; with the resolver moved
            // out, that must not reject the call.
            worker = std::thread([r = std::move(m.resolver)]() mutable { r.resolve_bytes({1, 2, 3}); });
            return true;
        },
        "x", JsonText{"null"}, "main", c.sink());
    worker.join();
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.outcome->answer.kind, Answer::Kind::Bytes);
    EXPECT_EQ(c.outcome->answer.bytes, (Bytes{1, 2, 3}));
}

TEST(Invoke, ThrowingDispatcherRejects) {
    Capture c;
    // The return type is spelled out because a lambda that only throws would be deduced as void.
    invoke([](InvokeMessage) -> bool { throw std::runtime_error("boom"); }, "x", JsonText{"null"}, "main", c.sink());
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.outcome->answer.kind, Answer::Kind::Reject);
    EXPECT_EQ(c.outcome->answer.json, R"("command failed: boom")");
}

}  // namespace invoke_test
