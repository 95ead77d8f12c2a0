// The workloads the guest is measured on, shared by the guest, the native
// build and node's yardstick (node_yardstick.mjs reads this file).
#pragma once

#include <array>
#include <string_view>

namespace js_guest_bench {

struct Workload {
    std::string_view name;
    std::string_view code;
};

// clang-format off
inline constexpr std::array<Workload, 6> WORKLOADS = {{
    {"int_loop", "let s = 0; for (let i = 0; i < 1e7; i++) s += i; s"},
    {"fmod_loop", "let s = 0; for (let i = 0; i < 1e6; i++) s += i % 7.5; s"},
    {"float_sqrt", "let s = 0; for (let i = 0; i < 1e6; i++) s += Math.sqrt(i * 1.5); s"},
    {"object_json", "let a = []; for (let i = 0; i < 20000; i++) a.push({k: 'v' + i, n: i}); JSON.parse(JSON.stringify(a)).length"},
    {"fib25", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(25)"},
    {"regex_ops", "let c = 0; for (let i = 0; i < 20000; i++) if (/(\\d+)-(\\w+)/.test('abc 123-xyz ' + i)) c++; c"},
}};
// clang-format on

}  // namespace js_guest_bench
