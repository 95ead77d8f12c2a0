// How deep the guest's frame chains go and how much native stack they take.
// For each script that builds a deep chain (recursion, JSON.parse of deep
// nesting, a deeply nested parse, ...) it finds the guest call depth the
// script reaches before QuickJS's own stack limit (262,144 bytes) stops it,
// and the native stack that depth used, on a thread whose stack is painted
// beforehand. The guest's call-depth limit must lie above every such depth,
// with depth x bytes per frame under 3 MiB: the frame charge of the guest's
// build keeps every depth below three quarters of that limit, chains of
// getters, setters, proxies and conversions included.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guest_calls.h"
#include "xfa_js_sandboxed/engine/wasm/guest.hpp"

using namespace xfa_js_sandboxed::engine::wasm;

namespace {

constexpr std::size_t STACK = 256u << 20;
constexpr unsigned char PAINT = 0xA5;

struct Job {
    std::string script;
    bool trapped = false;
    std::string message;
};

void* run(void* p) {
    auto* job = static_cast<Job*>(p);
    auto guest = std::move(*Guest::create(512u << 20));
    guest->set_fuel(1LL << 60);
    (void)guest->qjs_init(256u << 20, 262144);
    auto c = guest->put(job->script);
    auto r = guest->qjs_eval(*c, static_cast<std::uint32_t>(job->script.size()), 0, 0);
    job->trapped = !r.has_value();
    if (r) {
        auto out = guest->read_out();
        job->message = out ? "completed" : out.error().message;
    } else {
        job->message = trap_text(r.error());
    }
    return nullptr;
}

// Runs the script on a painted stack; the bytes of stack it touched.
std::size_t touched(Job& job, std::vector<unsigned char>& stack) {
    std::memset(stack.data(), PAINT, stack.size());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t t;
    pthread_create(&t, &attr, run, &job);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    std::size_t low = 0;
    while (low < stack.size() && stack[low] == PAINT) ++low;
    return stack.size() - low;
}

}  // namespace

int main() {
    const std::vector<std::string> all = {
        "function f(n) { return f(n + 1) + 1; } f(0)",
        "JSON.parse('['.repeat(100000) + ']'.repeat(100000))",
        "eval('('.repeat(50000) + '1' + ')'.repeat(50000))",
        "eval('['.repeat(50000) + ']'.repeat(50000))",
        "let o = {}; for (let i = 0; i < 100000; i++) o = {o}; JSON.stringify(o)",
        "new RegExp('(?:'.repeat(20000) + 'a' + ')'.repeat(20000))",
        "var o = { get deep() { return this.deep + 1; } }; o.deep",
        "var o = { set deep(v) { this.deep = v + 1; } }; o.deep = 0",
        "var p = new Proxy({}, { get(t, k, r) { return r[k]; } }); p.x",
        "var p = {}; for (var i = 0; i < 100000; i++) p = new Proxy(p, {}); p.x",
        "var o = { toString() { return String(this); } }; String(o)",
        "var o = { valueOf() { return +this; } }; +o",
        "function f() { return f.call(null) + 1; } f()",
        "function f() { return [0].map(f)[0]; } f()",
    };
    std::vector<unsigned char> stack(STACK);
    std::printf("%-72s %8s %10s %9s  %s\n", "script", "depth", "stack", "per frame", "ends with");
    for (const std::string& script : all) {
        // The smallest limit under which the script no longer traps is the depth it reaches.
        std::uint32_t lo = 16, hi = 1'000'000;
        Job job{script, false, {}};
        folivane_guest_set_call_depth_limit(hi);
        touched(job, stack);
        if (job.trapped) {
            std::printf("%-72.72s traps even at depth %u: %s\n", script.c_str(), hi, job.message.c_str());
            continue;
        }
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            folivane_guest_set_call_depth_limit(mid);
            Job probe{script, false, {}};
            touched(probe, stack);
            if (probe.trapped) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        folivane_guest_set_call_depth_limit(lo);
        Job at{script, false, {}};
        const std::size_t used = touched(at, stack);
        std::printf("%-72.72s %8u %9zuK %9zu  %s\n", script.c_str(), lo, used / 1024, used / lo, at.message.c_str());
    }
    return 0;
}
