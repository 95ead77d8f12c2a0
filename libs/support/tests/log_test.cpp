/*
 * Proves that log arguments are not formatted without a sink that wants the level, using an
 * argument type that counts its own formatting.
 */
#include "folivane_support/log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace log_test {

namespace flog = folivane_support::log;

namespace {
struct Counting {
    // A pointer, because the formatter gets the argument as const and must still raise the test's
    // counter.
    int* formatted;
};
}  // namespace
}  // namespace log_test

// Has to stand outside log_test and before the first use of Counting in a log call, so the
// namespace closes and opens again around it.
template <>
struct fmt::formatter<log_test::Counting> : fmt::formatter<int> {
    auto format(const log_test::Counting& c, fmt::format_context& ctx) const {
        ++*c.formatted;
        return fmt::formatter<int>::format(0, ctx);
    }
};

namespace log_test {

TEST(Log, FormatsOnlyWhenASinkWantsTheLevel) {
    int formatted = 0;
    flog::warn("t", "{}", Counting{&formatted});
    EXPECT_EQ(formatted, 0) << "no sink installed";
    {
        // The inner scope ends the capture before the last warning.
        flog::ScopedCapture capture(flog::Level::Warn);
        flog::debug("t", "{}", Counting{&formatted});
        EXPECT_EQ(formatted, 0) << "level not wanted";
        flog::warn("pdf_syntax::filter", "unknown filter: {}", "Foo");
        EXPECT_TRUE(capture->contains("unknown filter: Foo"));
        auto records = capture->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].target, "pdf_syntax::filter");
        EXPECT_EQ(records[0].level, flog::Level::Warn);
    }
    flog::warn("t", "{}", Counting{&formatted});
    EXPECT_EQ(formatted, 0) << "sink removed with the guard";
}

}  // namespace log_test
