// The start-up watchdog on a clock the test drives: the limits from the
// environment, the decisions for ready, beating, silent and stalled front
// ends, and the recovery's hand-over to the main thread.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "folivane_lib/liveness.hpp"
#include "folivane_lib/startup_watchdog.hpp"

namespace startup_watchdog_test {

namespace {

namespace wd = folivane_lib::startup_watchdog;
using namespace std::chrono_literals;
using folivane_lib::FRONTEND_READY;
using folivane_lib::LAST_SIGN_MS;
using folivane_lib::NO_SIGN_YET;
using folivane_lib::RECOVERY_ACTIVE;
using folivane_lib::RECOVERY_ATTEMPTS;

// These values are process-wide, so whatever one test stores would reach the next. Storing
// NO_SIGN_YET rather than an old stamp matters because a watch that finds a stamp judges the page
// as stalled, not as never heard from.
void reset_liveness() {
    LAST_SIGN_MS.store(NO_SIGN_YET);
    FRONTEND_READY.store(false);
    RECOVERY_ATTEMPTS.store(0);
    RECOVERY_ACTIVE.store(false);
}

// Time that moves only when the watchdog sleeps. `tick` runs after every
// sleep with the seconds since the watch began: the test's front end acts
// there (beats, reports ready).
struct FakeWorld {
    wd::Clock::time_point origin{wd::Clock::duration(1'000'000'000)};
    // Starting late leaves room for a sign older than the watch: a stamp of 1000 ms lies before a
    // start of 5000 ms.
    wd::Clock::time_point now = origin + 5s;  // the watch starts 5 s into the process
    // Names absent from this map read as unset, so the real process environment has no influence
    // on a test.
    std::map<std::string, std::string> env;
    std::function<void(double seconds)> tick;
    // Atomic because a watchdog started by a recovery reads the variable on its own thread while
    // the test polls the count.
    std::atomic<int> switch_reads{0};
    // A watch on another thread that must not outlive the test: its next
    // sleep never ends.
    std::atomic<bool> park{false};

    // Stamps are milliseconds since the origin, not since the watch began: a beat right at the
    // start stores 5000.
    std::uint64_t ms_since_origin() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - origin).count());
    }
    void beat() { LAST_SIGN_MS.store(ms_since_origin()); }
};

// Each function holds its own share of the world, so a watch still running on another thread keeps
// it alive after the test's pointer is gone. The start time is taken here, so build the
// environment just before the watch that uses it, or the seconds given to `tick` will be off.
wd::Environment environment_of(const std::shared_ptr<FakeWorld>& world) {
    const auto began = world->now;
    wd::Environment env;
    env.now = [world] { return world->now; };
    env.sleep = [world, began](wd::Clock::duration d) {
        while (world->park.load()) std::this_thread::sleep_for(std::chrono::hours(1));
        // The clock moves before `tick` runs, so a beat made in `tick` carries the time at which
        // the sleep ended. No real time passes, and a watch of 300 s finishes at once.
        world->now += d;
        if (world->tick) world->tick(std::chrono::duration<double>(world->now - began).count());
    };
    env.read_env = [world](const char* name) -> std::optional<std::string> {
        // The string_view compares the characters, not the pointers. The count tells a test that a
        // watch has really started reading its settings.
        if (std::string_view(name) == wd::IGNORE_READY_VARIABLE) ++world->switch_reads;
        auto it = world->env.find(name);
        if (it == world->env.end()) return std::nullopt;
        return it->second;
    };
    env.clock_origin = [world] { return world->origin; };
    return env;
}

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { reset_liveness(); }
    void TearDown() override { reset_liveness(); }

    // Runs the watch and answers the outcome and the watched seconds.
    std::pair<std::optional<wd::Outcome>, double> run(const std::shared_ptr<FakeWorld>& world) {
        const auto began = world->now;
        auto outcome = wd::watch(environment_of(world));
        return {outcome, std::chrono::duration<double>(world->now - began).count()};
    }
};

// The rows expect three rules: a value that doesn't parse falls back to 120, the grace follows the
// timeout but stays between 1 and 25, and the ceiling is the larger of 300 and the timeout. So
// "10" gives 10, 10, 300 and "400" gives 400, 25, 400.
TEST(WatchdogLimits, FromTheEnvironmentValue) {
    struct Case {
        std::optional<std::string> value;
        std::uint64_t timeout, grace, ceiling;
    };
    // The largest 64-bit value is still accepted as a timeout, while the row one above it must
    // fall back to the default instead of wrapping to 0.
    const std::string max = "18446744073709551615";
    const Case cases[] = {
        {std::nullopt, 120, 25, 300},
        {"10", 10, 10, 300},
        {"0", 0, 1, 300},
        {"400", 400, 25, 400},
        {"+45", 45, 25, 300},
        {"45a", 120, 25, 300},
        {"-5", 120, 25, 300},
        {" 45", 120, 25, 300},
        {"123456789012345678901", 120, 25, 300},  // 21 digits: beyond 64 bits
        {"18446744073709551616", 120, 25, 300},   // one past the largest value
        {max, 18446744073709551615ull, 25, 18446744073709551615ull},
        {"", 120, 25, 300},
        {"+", 120, 25, 300},
        {"-", 120, 25, 300},
        {"++4", 120, 25, 300},
    };
    for (const auto& c : cases) {
        // The view points into the string held by `cases`, which outlives the call.
        const auto limits =
            wd::limits_for(wd::parse_timeout(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt));
        EXPECT_EQ(limits, (wd::Limits{c.timeout, c.grace, c.ceiling})) << (c.value ? *c.value : "<unset>");
    }
}

// The second argument is the number of recoveries already tried. "1" holds for any count shown
// here, "once" only while the count is 0, and other text leaves the switch off.
TEST(WatchdogLimits, TestSwitch) {
    EXPECT_FALSE(wd::ignores_ready(std::nullopt, 0));
    EXPECT_TRUE(wd::ignores_ready("1", 0));
    EXPECT_TRUE(wd::ignores_ready("1", 3));
    EXPECT_TRUE(wd::ignores_ready("once", 0));
    EXPECT_FALSE(wd::ignores_ready("once", 1));
    EXPECT_FALSE(wd::ignores_ready("yes", 0));
    EXPECT_FALSE(wd::ignores_ready("", 0));
}

// The result is 1 second and not 0 because the watch sleeps before it first decides.
TEST_F(WatchdogTest, ZeroTimeoutRecoversAtTheFirstCheck) {
    auto world = std::make_shared<FakeWorld>();
    world->env[wd::TIMEOUT_VARIABLE] = "0";
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::NoSignOfLife);
    EXPECT_EQ(outcome->timeout, 0u);
    EXPECT_DOUBLE_EQ(seconds, 1.0);
}

TEST_F(WatchdogTest, SilentFrontEndRecoversAfterTheTimeout) {
    auto world = std::make_shared<FakeWorld>();
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::NoSignOfLife);
    EXPECT_DOUBLE_EQ(seconds, 120.0);
}

// With a timeout of 400 the ceiling is also 400, so the silent page reaches both limits at the
// same check. The expected reason fixes which one wins.
TEST_F(WatchdogTest, AbsoluteLimitIsTestedFirst) {
    auto world = std::make_shared<FakeWorld>();
    world->env[wd::TIMEOUT_VARIABLE] = "400";
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::Ceiling);
    EXPECT_DOUBLE_EQ(seconds, 400.0);
}

// Ready at 200 s lies past the 120 s timeout but under the 300 s ceiling. Beats every two seconds
// keep the silence below the 25 s grace, so neither limit may fire earlier.
TEST_F(WatchdogTest, BeatingFrontEndThatBecomesReadyLate) {
    auto world = std::make_shared<FakeWorld>();
    world->beat();
    // The raw pointer avoids a cycle: the world owns `tick`, and a shared pointer captured there
    // would keep the world alive for good.
    world->tick = [w = world.get()](double s) {
        if (static_cast<int>(s) % 2 == 0) w->beat();
        if (s >= 200) FRONTEND_READY.store(true);
    };
    auto [outcome, seconds] = run(world);
    EXPECT_FALSE(outcome);
    EXPECT_DOUBLE_EQ(seconds, 200.0);
}

// Beats hold off the timeout and the grace but not the ceiling, which ends the watch at 300 s.
TEST_F(WatchdogTest, BeatingFrontEndThatNeverBecomesReady) {
    auto world = std::make_shared<FakeWorld>();
    world->tick = [w = world.get()](double s) {
        if (static_cast<int>(s) % 2 == 0) w->beat();
    };
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::Ceiling);
    EXPECT_DOUBLE_EQ(seconds, 300.0);
}

// The last beat comes at 30 s, and 25 s of grace after it gives 55 s.
TEST_F(WatchdogTest, HeartbeatsThatStopRecoverAfterTheGrace) {
    auto world = std::make_shared<FakeWorld>();
    world->tick = [w = world.get()](double s) {
        if (s <= 30 && static_cast<int>(s) % 2 == 0) w->beat();
    };
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::Stalled);
    EXPECT_DOUBLE_EQ(seconds, 55.0);
}

TEST_F(WatchdogTest, SignsFromBeforeTheWatchCountFromItsStart) {
    // A beat stamped before this watchdog began (the previous window's)
    // counts as a beat at the start, not as an old one.
    auto world = std::make_shared<FakeWorld>();
    LAST_SIGN_MS.store(1000);  // 4 s before the watch started
    auto [outcome, seconds] = run(world);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, wd::Recover::Stalled);
    // Counted from the old stamp itself, the 25 s would already have run out at 21 s.
    EXPECT_DOUBLE_EQ(seconds, 25.0);
}

TEST_F(WatchdogTest, ReadyEndsTheWatchQuietly) {
    auto world = std::make_shared<FakeWorld>();
    world->tick = [](double s) {
        if (s >= 3) FRONTEND_READY.store(true);
    };
    auto [outcome, seconds] = run(world);
    EXPECT_FALSE(outcome);
    EXPECT_DOUBLE_EQ(seconds, 3.0);
}

// The page is ready and beating from the first sleep on, yet an active switch must still report
// NoSignOfLife after the 2 s timeout. With "once" and one earlier attempt the switch is off, so
// the ready flag ends the watch without an outcome.
TEST_F(WatchdogTest, TestSwitchIgnoresReadyAndBeats) {
    struct Case {
        const char* value;
        std::uint8_t attempts;
        bool recovers;
    };
    for (const Case c : {Case{"1", 0, true}, Case{"1", 1, true}, Case{"once", 0, true}, Case{"once", 1, false}}) {
        // SetUp runs once per test, not per case, so the flags left by the previous case are
        // cleared here, before the attempt count is set.
        reset_liveness();
        RECOVERY_ATTEMPTS.store(c.attempts);
        auto world = std::make_shared<FakeWorld>();
        world->env[wd::TIMEOUT_VARIABLE] = "2";
        world->env[wd::IGNORE_READY_VARIABLE] = c.value;
        world->tick = [w = world.get()](double) {
            w->beat();
            FRONTEND_READY.store(true);
        };
        auto [outcome, seconds] = run(world);
        EXPECT_EQ(outcome.has_value(), c.recovers) << c.value << " " << int(c.attempts);
        if (outcome) {
            EXPECT_EQ(outcome->reason, wd::Recover::NoSignOfLife);
            EXPECT_DOUBLE_EQ(seconds, 2.0);
        }
    }
}

// ---- recovery -------------------------------------------------------------------

class FakeHost final : public wd::RecoveryHost {
public:
    bool main_thread_open = true;
    bool can_create = true;
    bool has_description = true;
    std::deque<std::function<void()>> queued;
    std::vector<std::string> calls;
    // Empty means no exit was asked for, which differs from an exit with code 0.
    std::optional<int> exit_code;

    bool run_on_main(std::function<void()> task) override {
        // A refused task is dropped without running, and the false result is the caller's only
        // notice.
        if (!main_thread_open) return false;
        queued.push_back(std::move(task));
        return true;
    }
    std::expected<void, wd::RebuildError> create_from_first_window(const std::string& label) override {
        calls.push_back("create " + label);
        // Tested before `can_create`, so with both false the error carries no text.
        if (!has_description) return std::unexpected(wd::RebuildError{});
        if (!can_create) return std::unexpected(wd::RebuildError{"no display"});
        windows.push_back(label);
        return {};
    }
    void show_and_focus(const std::string& label) override { calls.push_back("show " + label); }
    // Queries are not recorded, so expected call lists hold only actions.
    bool has_window(const std::string& label) override {
        return std::find(windows.begin(), windows.end(), label) != windows.end();
    }
    void close_window(const std::string& label) override {
        calls.push_back("close " + label);
        std::erase(windows, label);
    }
    void blocking_message(const std::string& title, const std::string& text) override {
        calls.push_back("message " + title + ": " + text);
    }
    // Unlike a real exit this returns, so code after the call still runs in the test.
    void exit(int code) override { exit_code = code; }

    void run_queued() {
        while (!queued.empty()) {
            // The task leaves the queue before it runs, so it may queue further work, which the
            // same loop then picks up.
            auto task = std::move(queued.front());
            queued.pop_front();
            task();
        }
    }

    std::vector<std::string> windows{"main"};
};

TEST_F(WatchdogTest, FirstRecoveryRebuildsTheWindowAndWatchesAgain) {
    auto host = std::make_shared<FakeHost>();
    auto world = std::make_shared<FakeWorld>();
    // Set beforehand so the check below proves that the recovery clears it.
    FRONTEND_READY.store(true);
    testing::internal::CaptureStderr();
    wd::recover(host, wd::Outcome{wd::Recover::NoSignOfLife, 2}, environment_of(world));
    EXPECT_TRUE(RECOVERY_ACTIVE.load());
    EXPECT_FALSE(FRONTEND_READY.load());
    EXPECT_EQ(RECOVERY_ATTEMPTS.load(), 1);
    ASSERT_EQ(host->queued.size(), 1u);
    EXPECT_TRUE(host->calls.empty()) << "window work happens on the main thread only";

    // The new watchdog finds the new page ready at its first check and ends.
    FRONTEND_READY.store(true);
    // A stamp for the queued task to wipe; without it the later comparison with NO_SIGN_YET would
    // hold even if nothing had reset the value.
    LAST_SIGN_MS.store(5);
    host->run_queued();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "startup watchdog: frontend not ready (NoSignOfLife, grace 2s, attempt 0) \u2014 recovering\n"
              "startup watchdog: recovery window 'main-recovery' built and shown\n");
    // The new window is created and shown before the old one closes, so at least one window exists
    // at each step.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"create main-recovery", "show main-recovery", "close main"}));
    EXPECT_EQ(host->windows, (std::vector<std::string>{"main-recovery"}));
    EXPECT_FALSE(RECOVERY_ACTIVE.load());
    EXPECT_FALSE(host->exit_code);
    EXPECT_EQ(LAST_SIGN_MS.load(), NO_SIGN_YET) << "a new watchdog was started";
    // The new watch runs on a real thread, so this waits in real time, at most about one second
    // (500 times 2 ms).
    for (int i = 0; i < 500 && world->switch_reads.load() == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_GE(world->switch_reads.load(), 1);
    // TearDown clears the ready flag, and a watch still running would then see a silent page.
    // Parking holds it at its next sleep.
    world->park.store(true);
}

// With one attempt already counted there is no rebuild: the queued task only shows the message and
// asks for exit code 1. The recovery flag is already down before that task runs.
TEST_F(WatchdogTest, SecondRecoveryShowsTheFinalMessageAndExits) {
    auto host = std::make_shared<FakeHost>();
    RECOVERY_ATTEMPTS.store(1);
    testing::internal::CaptureStderr();
    wd::recover(host, wd::Outcome{wd::Recover::Ceiling, 120}, environment_of(std::make_shared<FakeWorld>()));
    // Read before the queue runs, so this covers only what `recover` itself prints.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "startup watchdog: frontend not ready (Ceiling, grace 120s, attempt 1) \u2014 recovering\n");
    EXPECT_FALSE(RECOVERY_ACTIVE.load());
    host->run_queued();
    EXPECT_EQ(host->calls,
              (std::vector<std::string>{"message Folivane is not responding: Folivane could not start its window.\n\n"
                                        "Quit and open the app again. If that does not help, restart the computer "
                                        "and try once more."}));
    EXPECT_EQ(host->exit_code, 1);
}

// A failed create must leave the old window open and end in the message and exit code 1. An error
// without text adds no line to stderr, while "no display" adds one.
TEST_F(WatchdogTest, FailedRebuildShowsTheMessageAndExits) {
    struct Case {
        bool has_description;
        const char* stderr_tail;
    };
    for (const Case c : {Case{false, ""}, Case{true, "startup watchdog: window rebuild failed: no display\n"}}) {
        reset_liveness();
        auto host = std::make_shared<FakeHost>();
        host->has_description = c.has_description;
        host->can_create = false;
        testing::internal::CaptureStderr();
        wd::recover(host, wd::Outcome{wd::Recover::Stalled, 120}, environment_of(std::make_shared<FakeWorld>()));
        host->run_queued();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.ends_with(std::string("recovering\n") + c.stderr_tail)) << err;
        EXPECT_FALSE(RECOVERY_ACTIVE.load());
        // Stops the test here on a wrong size, because the next check indexes the second call.
        ASSERT_EQ(host->calls.size(), 2u);
        EXPECT_EQ(host->calls[1],
                  "message Folivane is not responding: Folivane could not start its window.\n\nQuit and open the app "
                  "again. If that does not help, restart the computer.");
        EXPECT_EQ(host->windows, (std::vector<std::string>{"main"}));
        EXPECT_EQ(host->exit_code, 1);
    }
}

// The attempt still counts although no rebuild ran, so the count no longer stands at 0 for a later
// recovery.
TEST_F(WatchdogTest, RebuildThatCannotBeHandedOverClearsTheRecoveryFlag) {
    auto host = std::make_shared<FakeHost>();
    host->main_thread_open = false;
    testing::internal::CaptureStderr();
    wd::recover(host, wd::Outcome{wd::Recover::NoSignOfLife, 120}, environment_of(std::make_shared<FakeWorld>()));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_FALSE(RECOVERY_ACTIVE.load()) << "exits and window closes must not stay blocked";
    EXPECT_EQ(RECOVERY_ATTEMPTS.load(), 1);
    EXPECT_TRUE(host->calls.empty());
}

}  // namespace

}  // namespace startup_watchdog_test
