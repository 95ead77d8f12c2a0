/*
 * Pins down the parts of the runtime that need no script engine: the texts of its errors, the gate
 * on activities, the runtime that refuses every script, and the counters. Refusals flow from
 * execute_script into a RuntimeMetadata, which take_metadata hands over and clears. Each check of
 * a count therefore depends on the takes and resets made before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pdf_xfa/js_runtime/metadata.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "pdf_xfa/js_runtime/runtime.hpp"

namespace {

using namespace pdf_xfa::js_runtime;
namespace se = sandbox_error;

// display() is the sentence and debug() the variant name with its payload. PhaseDenied escapes its
// payload in both forms: a quote and a line feed come out as \" and \n, so the text stays on one
// line.
TEST(SandboxError, DisplayAndDebugForms) {
    struct Case {
        SandboxError error;
        std::string display;
        std::string debug;
    };
    const Case cases[] = {
        {se::NotCompiledIn{}, "sandboxed runtime not compiled in", "NotCompiledIn"},
        {se::BodyTooLarge{}, "script body exceeds size cap", "BodyTooLarge"},
        {se::Timeout{}, "script time budget exceeded", "Timeout"},
        {se::OutOfMemory{}, "document memory budget exceeded", "OutOfMemory"},
        {se::StackOverflow{}, "call stack overflow", "StackOverflow"},
        {se::PhaseDenied{"cli\"ck\n"}, "activity \"cli\\\"ck\\n\" denied for sandbox dispatch",
         "PhaseDenied(\"cli\\\"ck\\n\")"},
        {se::NoBindings{}, "no host bindings registered (Phase B skeleton)", "NoBindings"},
        {se::PanicCaptured{"boom"}, "sandbox panic captured: boom", "PanicCaptured(\"boom\")"},
        {se::ScriptError{"x is not defined"}, "script error: x is not defined", "ScriptError(\"x is not defined\")"},
        {se::RegexRejected{"nested quantifier"}, "regex rejected by ReDoS guard: nested quantifier",
         "RegexRejected(\"nested quantifier\")"},
        {se::WallTimeExceeded{"120ms"}, "wall-time fallback fired: elapsed 120ms", "WallTimeExceeded(\"120ms\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

// The names match exactly, so "Calculate" and "initialize " are refused. The gate opens preSave
// alone: click stays refused with it on, as does a missing activity.
TEST(ActivityGate, NonInteractiveActivitiesAndThePreSaveGate) {
    struct Case {
        std::optional<std::string_view> activity;
        bool gate;
        bool allowed;
    };
    const Case cases[] = {
        {"validate", false, true},   {"docReady", false, true},    {"calculate", false, true},
        {"initialize", false, true}, {"layoutReady", false, true}, {"preSave", false, false},
        {"preSave", true, true},     {"click", true, false},       {"Calculate", false, false},
        {"", false, false},          {std::nullopt, true, false},  {"initialize ", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(activity_allowed_for_sandbox_with_gate(c.activity, c.gate), c.allowed)
            << (c.activity ? *c.activity : "<none>") << " gate " << c.gate;
}

TEST(NullRuntime, RefusesEveryScriptAndCountsIt) {
    null::NullRuntime runtime;
    EXPECT_TRUE(runtime.init());
    for (int i = 0; i < 3; ++i) {
        const auto outcome = runtime.execute_script("calculate", "1 + 1");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display(), "sandboxed runtime not compiled in");
    }
    // Taking moves the three counted refusals out, so the next take must equal a fresh record.
    const RuntimeMetadata first = runtime.take_metadata();
    RuntimeMetadata expected;
    expected.js_runtime_errors = 3;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(runtime.take_metadata(), RuntimeMetadata{});
    EXPECT_TRUE(runtime.take_occur_mutations().empty());
    EXPECT_EQ(runtime.take_diag_logs(), RuntimeDiagLogs{});

    (void)runtime.execute_script(std::nullopt, "x");
    // The refusal just before this would leave js_runtime_errors at 1; the reset has to drop it
    // without a take.
    EXPECT_TRUE(runtime.reset_for_new_document());
    EXPECT_EQ(runtime.take_metadata(), RuntimeMetadata{});
}

// The positions of the names are part of the contract, so a counter inserted in the middle fails
// here even when the sums are right.
TEST(RuntimeMetadata, ThirtyEightCountersInOrderAddingWithSaturation) {
    const auto& names = RuntimeMetadata::names();
    ASSERT_EQ(names.size(), 38u);
    EXPECT_EQ(names.front(), "js_executed");
    EXPECT_EQ(names[4], "js_host_calls");
    EXPECT_EQ(names[35], "occur_application_targets");
    EXPECT_EQ(names.back(), "som_items_path_hits");

    // One side is already at the 64-bit maximum: adding 1 must stay there and not wrap to 0, while
    // 5 + 7 gives 12 as usual.
    RuntimeMetadata a, b;
    a.js_host_calls = 1;
    b.js_host_calls = UINT64_MAX;
    a.som_items_path_hits = 5;
    b.som_items_path_hits = 7;
    b.js_executed = 2;
    a.accumulate(b);
    EXPECT_EQ(a.js_host_calls, UINT64_MAX);
    EXPECT_EQ(a.som_items_path_hits, 12u);
    EXPECT_EQ(a.js_executed, 2u);
    // Every counter takes part: a metadata with all ones added to itself is all twos.
    RuntimeMetadata ones;
    const auto zero = ones.values();
    for (auto v : zero) EXPECT_EQ(v, 0u);
// Expanding the counter list itself sets a newly added counter too, without a change to this test.
#define PDF_XFA_TEST_ONE(name) ones.name = 1;
    PDF_XFA_RUNTIME_COUNTERS(PDF_XFA_TEST_ONE)
#undef PDF_XFA_TEST_ONE
    RuntimeMetadata twos = ones;
    twos.accumulate(ones);
    for (auto v : twos.values()) EXPECT_EQ(v, 2u);

    const RuntimeMetadata taken = twos.take();
    EXPECT_EQ(taken.js_oom, 2u);
    EXPECT_EQ(twos, RuntimeMetadata{});

    // Starts one below the maximum: the first bump reaches it and the second must leave it there.
    std::uint64_t counter = UINT64_MAX - 1;
    bump(counter);
    bump(counter);
    EXPECT_EQ(counter, UINT64_MAX);
}

}  // namespace
