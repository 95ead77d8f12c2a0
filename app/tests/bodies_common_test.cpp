// The shared shape of the asynchronous bodies: where they run, how a failure
// anywhere in them still gives the one answer, and the log forms of
// optional values.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "command_harness.hpp"
#include "folivane_lib/bodies/common.hpp"

namespace bodies_common_test {

using namespace command_test;
namespace bodies = folivane_lib::bodies;

namespace {

// Dispatches a command and blocks until it answers, with no time limit, so a command that never
// answers hangs the test. The promise is shared because the callback must be copyable and a
// promise is not.
std::string wait_answer(Harness& h, std::string name, std::string json = "{}") {
    auto done = std::make_shared<std::promise<std::string>>();
    h.dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", h.handle,
                                          [done](Answer a) { done->set_value(show(a)); }));
    return done->get_future().get();
}

}  // namespace

TEST(Bodies, EveryFailureOfABodyGivesExactlyOneAnswer) {
    struct Case {
        const char* what;
        std::function<void(Call&)> body;
        const char* answer;
    };
    // The same exception gives different texts depending on where it is thrown. On the worker,
    // bad_alloc becomes the out-of-memory answer with the command's name; inside the blocking pool
    // it becomes an error value, and the body adds its own prefix to the exception's text.
    const std::vector<Case> cases = {
        {"throw on the worker, outside the pool", [](Call&) { throw std::runtime_error("index out of range"); },
         "err:\"internal error in command `list_system_fonts`: index out of range\""},
        {"run out of memory on the worker", [](Call&) { throw std::bad_alloc(); },
         "err:\"out of memory while running command `list_system_fonts`\""},
        {"throw inside the blocking pool",
         [](Call& c) {
             auto r =
                 bodies::off_thread(c, []() -> std::expected<bodies::Json, std::string> { throw std::bad_alloc(); });
             bodies::answer(c, bodies::joined(std::move(r), "font scan failed: "));
         },
         "err:\"font scan failed: std::bad_alloc\""},
        {"a record that is not UTF-8", [](Call& c) { bodies::answer_json(c, bodies::Json("\xff\xfe")); },
         "err:\"[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF\""},
        {"returns without answering", [](Call&) {},
         "err:\"internal error: command `list_system_fonts` gave no answer\""},
    };
    // A fresh harness for each case, since all of them register their body under the same command
    // name, which the expected texts quote.
    for (const auto& c : cases) {
        Harness h;
        h.dispatcher.register_handler("list_system_fonts", c.body);
        EXPECT_EQ(wait_answer(h, "list_system_fonts"), c.answer) << c.what;
    }
}

TEST(Bodies, StartDecodesBeforeAnythingElseRuns) {
    Harness h;
    // Atomic because the handler runs on a thread of the dispatcher while the test reads the flag.
    std::atomic<bool> ran{false};
    h.dispatcher.register_handler("render_page_raw", [&](Call& c) {
        // When decoding fails, start has already given the answer, so the handler must return
        // without giving another.
        if (!bodies::start(c)) return;
        ran = true;
        c.resolve_json("null");
    });
    // The scale is valid but the required key is missing, so the error names pageIndex and the
    // body goes no further.
    EXPECT_EQ(wait_answer(h, "render_page_raw", "{\"scale\":2}"),
              "err:\"invalid args `pageIndex` for command `render_page_raw`: command render_page_raw missing required "
              "key pageIndex\"");
    EXPECT_FALSE(ran);
    EXPECT_EQ(wait_answer(h, "render_page_raw", "{\"pageIndex\":0}"), "ok:null");
}

TEST(TaskRuntime, BlockingPoolIsSeparateAndNestedUseRunsInline) {
    // One worker and one blocking thread, the smallest runtime in which waiting on oneself would
    // hang.
    task_runtime::TaskRuntime rt(1, 1);
    // The only worker waits on the only blocking thread, which itself asks
    // the pool again: neither deadlocks.
    auto answer = rt.spawn([&rt] {
        return rt
            .run_blocking([&rt] {
                EXPECT_TRUE(task_runtime::TaskRuntime::on_blocking_thread());
                // Called from the blocking thread, this must run on the spot: queued, it would
                // wait for the very thread it occupies. It gives 5, and the outer call makes it 6.
                return rt.run_blocking([] { return 5; }).value() + 1;
            })
            .value();
    });
    EXPECT_EQ(answer.get().value(), 6);
    EXPECT_FALSE(task_runtime::TaskRuntime::on_blocking_thread());
}

TEST(TaskRuntime, QueuedWorkDroppedAtShutdownStillAnswers) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::future<task_runtime::JoinResult<int>> queued;
    {
        // Declared before the runtime and therefore destroyed after it. The runtime's shutdown
        // thus begins while the gate may still be closed, and the releaser opens it about 20 ms
        // later. In the other order, its join would open the gate before the shutdown started.
        std::jthread releaser;
        task_runtime::TaskRuntime rt(1, 1);
        // Occupies the only worker, so the next task has to stay in the queue.
        rt.post([gate] { gate.wait(); });
        queued = rt.spawn([] { return 1; });
        releaser = std::jthread([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.set_value();
        });
    }
    // Either it ran before the stop or it was dropped; never a hang.
    auto r = task_runtime::detail::join(queued);
    // Timing decides which of the two happens, so a value is accepted too; only the error's text
    // is fixed.
    if (!r) {
        EXPECT_EQ(r.error().message, task_runtime::DROPPED_TEXT);
    }
}

TEST(Bodies, OptionalValuesInLogLines) {
    // Zero and false are values and show as Some; only an absent value shows as None. Strings are
    // quoted, with inner quotes escaped.
    EXPECT_EQ(bodies::debug_opt(std::optional<std::uint64_t>(0)), "Some(0)");
    EXPECT_EQ(bodies::debug_opt(std::optional<std::uint64_t>()), "None");
    EXPECT_EQ(bodies::debug_opt(std::optional<std::string>("Helvetica")), "Some(\"Helvetica\")");
    EXPECT_EQ(bodies::debug_opt(std::optional<std::string>("a\"b")), "Some(\"a\\\"b\")");
    EXPECT_EQ(bodies::debug_opt(std::optional<bool>(false)), "Some(false)");
}

}  // namespace bodies_common_test
