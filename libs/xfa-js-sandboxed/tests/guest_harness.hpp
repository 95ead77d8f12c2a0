// A small driver of one guest for the tests: the calling sequence of the
// engine (put the inputs, call the export, free them, read the record) without
// the engine's budgets and states.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xfa_js_sandboxed/engine/wasm/guest.hpp"

namespace xfa_js_sandboxed::engine::wasm::testing {

// Given anew before each eval and call, so a long test does not run dry from earlier work.
inline constexpr std::int64_t PLENTY_OF_FUEL = 40'000'000'000LL;

// Owns one initialised guest. Failures in the constructor are recorded as test expectations, not
// thrown.
struct Harness {
    std::unique_ptr<Guest> guest;

    explicit Harness(std::uint32_t memory_limit = 32u << 20, std::uint32_t stack = 262144) {
        // More room than the engine gives: a 32 MiB limit yields 64 + 12 = 76 MiB.
        auto made = Guest::create(std::uint64_t{memory_limit} * 2 + (12u << 20));
        EXPECT_TRUE(made.has_value());
        guest = std::move(*made);
        guest->set_fuel(PLENTY_OF_FUEL);
        auto init = guest->qjs_init(memory_limit, stack);
        EXPECT_TRUE(init.has_value());
        // -100 replaces the status if qjs_init trapped, so this check fails as well.
        EXPECT_EQ(init.value_or(-100), 0);
    }

    // Evaluates the code; a trap becomes a Fail with the engine's text.
    std::expected<Out, Fail> eval(std::string_view code, std::string_view slot = {}) {
        guest->set_fuel(PLENTY_OF_FUEL);
        auto c = guest->put(code);
        // Address 0 with length 0 tells qjs_eval to keep nothing, the same pair the engine passes
        // for a plain evaluation.
        std::uint32_t s = 0;
        if (!slot.empty()) s = *guest->put(slot);
        auto r =
            guest->qjs_eval(*c, static_cast<std::uint32_t>(code.size()), s, static_cast<std::uint32_t>(slot.size()));
        // After a trap the guest is spent, so the buffers are not freed through it.
        if (!r) return std::unexpected(trap_fail(r.error()));
        (void)guest->qjs_free(*c);
        if (s) (void)guest->qjs_free(s);
        return guest->read_out();
    }

    // Takes arguments already encoded, so a test can supply the exact bytes.
    std::expected<Out, Fail> call(std::string_view slot, std::string_view method, const Bytes& args) {
        guest->set_fuel(PLENTY_OF_FUEL);
        auto s = guest->put(slot);
        auto m = guest->put(method);
        auto a = guest->put(std::span<const std::byte>(args));
        auto r =
            guest->qjs_call(*s, static_cast<std::uint32_t>(slot.size()), *m, static_cast<std::uint32_t>(method.size()),
                            *a, static_cast<std::uint32_t>(args.size()));
        if (!r) return std::unexpected(trap_fail(r.error()));
        return guest->read_out();
    }

    // Installs natives under a global name; their ids continue after earlier ones.
    std::int32_t install(std::string_view name, std::vector<std::pair<std::string, NativeFn>> natives) {
        std::vector<std::pair<std::uint32_t, std::string>> table;
        for (auto& [n, fn] : natives) {
            // The id is the list size before the push: after four earlier natives the next gets 4.
            table.emplace_back(static_cast<std::uint32_t>(guest->host().natives.size()), n);
            guest->host().natives.push_back(std::move(fn));
        }
        Bytes encoded = encode_native_table(table);
        auto p = guest->put(name);
        auto t = guest->put(std::span<const std::byte>(encoded));
        auto r = guest->qjs_install(*p, static_cast<std::uint32_t>(name.size()), *t,
                                    static_cast<std::uint32_t>(encoded.size()));
        // The guest's status, where 0 is success; -100 stands for a trap.
        return r.value_or(-100);
    }

    // Repeats the mapping of limit_or_trapped(), which sits in an unnamed namespace and cannot be
    // called from here. The two must be changed together for tests to see the engine's kinds.
    static Fail trap_fail(const Trap& t) {
        const bool limit = t.kind == Trap::Kind::Fuel || t.kind == Trap::Kind::CallStack;
        return Fail{limit ? Fail::Kind::Limit : Fail::Kind::Threw, trap_text(t)};
    }
};

// Flattens a result to one string for comparison. Strings come back bare, so the text "true" and
// the boolean read alike; numbers carry six decimals, as in "number 3.000000".
inline std::string text_of(const std::expected<Out, Fail>& r) {
    if (!r) return "fail: " + r.error().message;
    if (const auto* s = std::get_if<std::string>(&*r)) return *s;
    if (const auto* d = std::get_if<double>(&*r)) return "number " + std::to_string(*d);
    if (const auto* b = std::get_if<bool>(&*r)) return *b ? "true" : "false";
    if (std::holds_alternative<OutUndefined>(*r)) return "undefined";
    if (std::holds_alternative<OutNull>(*r)) return "null";
    return "other";
}

}  // namespace xfa_js_sandboxed::engine::wasm::testing
