// The guest built without the regular-expression interrupt poll: the same
// catastrophic pattern and deadline as in the guest's own tests do not stop
// at the deadline, only when the fuel runs out (here set to well under two seconds
// of work), so the poll is what makes the deadline hold.
#include <gtest/gtest.h>

#include <chrono>

#include "guest_harness.hpp"

namespace xfa_js_sandboxed::engine::wasm {
namespace {

TEST(GuestWithoutRegexpPoll, DeadlineDoesNotStopACatastrophicPattern) {
    testing::Harness h;
    h.guest->host().deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const std::string_view code = "/(a+)+b/.test('a'.repeat(30))";
    auto c = h.guest->put(code);
    h.guest->set_fuel(20'000'000);
    const auto start = std::chrono::steady_clock::now();
    auto r = h.guest->qjs_eval(*c, static_cast<std::uint32_t>(code.size()), 0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value()) << "the search ended by itself";
    EXPECT_EQ(trap_text(r.error()), "fuel exhausted");
    EXPECT_GT(took, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm
