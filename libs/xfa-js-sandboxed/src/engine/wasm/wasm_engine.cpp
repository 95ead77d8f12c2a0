/*
 * Runs scripts in one WebAssembly guest per engine, bounded by fuel, a memory cap, a cancel flag
 * and a deadline. The guest is created on first need, either afresh or from a process-wide memory
 * image left by an earlier boot with the same steps and memory limit. Evaluations and calls go
 * through run(), which refills the fuel, copies the inputs into guest memory, calls one export,
 * frees the inputs and reads the result. A trap in that export leaves the instance spent, and
 * requests after it fail with the stored reason.
 */
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/siphash.hpp"
#include "guest_identity.h"

namespace xfa_js_sandboxed::engine::wasm {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t QJS_STACK = 262144;
// Once eight images are held, a new boot list still boots but its image is not stored; nothing is
// evicted.
constexpr std::size_t SNAPSHOT_MAX = 8;
// The guest's call-depth limit assumes this much native stack below the caller.
constexpr std::size_t STACK_NEEDED = 4u << 20;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }
// The zero test guards the division. With b = 4, any a above U64_MAX / 4 gives U64_MAX instead of
// wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > U64_MAX / b ? U64_MAX : a * b; }

// Fuel is signed on the guest side: a budget saturated at U64_MAX would turn into -1 if it were
// converted without this cut.
std::int64_t as_fuel(std::uint64_t fuel) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(fuel, std::numeric_limits<std::int64_t>::max()));
}

// Whether the calling thread has at least STACK_NEEDED bytes of stack left.
// The thread's stack bounds are read once per thread: for the main thread
// pthread_getattr_np reads /proc/self/maps, tens of microseconds a call.
bool enough_stack() {
    thread_local const std::uintptr_t low = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};  // cannot tell
        void* base = nullptr;
        std::size_t size = 0;
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        return reinterpret_cast<std::uintptr_t>(base);
    }();
    if (low == 0) return true;
    // The address of a local stands for the stack pointer, and the stack grows down towards low.
    // With 1 MiB used of an 8 MiB stack, 7 MiB remain and the test passes; a 2 MiB stack fails it
    // at any depth. Testing sp > low first keeps the unsigned subtraction from wrapping.
    const char here = 0;
    const auto sp = reinterpret_cast<std::uintptr_t>(&here);
    return sp > low && sp - low >= STACK_NEEDED;
}

// Exhausted fuel or call depth is a Limit, any other trap a Threw. The runtime depends on the
// difference: it reports every Limit as a cancelled script, but a Threw may become a script error.
Fail limit_or_trapped(const Trap& trap) {
    const bool limit = trap.kind == Trap::Kind::Fuel || trap.kind == Trap::Kind::CallStack;
    return Fail{limit ? Fail::Kind::Limit : Fail::Kind::Threw, trap_text(trap)};
}

Fail threw(std::string message) { return Fail{Fail::Kind::Threw, std::move(message)}; }

// The process's memory images of booted guests, by boot list. A C++ mutex
// does not poison: a thread that fails while holding it leaves it usable.
struct Snapshots {
    // Held only to look up, count or insert. The images are const behind shared_ptr, so they are
    // read after unlocking.
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<const Bytes>> images;
};

Snapshots& snapshots() {
    static Snapshots s;
    return s;
}

// Hashes what identifies a booted memory: the guest module, the memory limit and the steps in
// order. Of the natives only the names count, because boot() gives each restored guest its own
// functions.
std::uint64_t snapshot_key(const std::vector<Boot>& steps, std::uint64_t memory_limit) {
    folivane_support::SipHasher128 h;
    // Our module's identity (a hash of its bytes, made at build time) in place
    // of its length: two builds of equal length must not share images.
    const std::string_view identity = FOLIVANE_GUEST_IDENTITY;
    const auto bytes = [&](std::string_view s) {
        h.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    // Ends a string with 0xFF, a byte UTF-8 text cannot contain, so that the names "ab", "c" and
    // "a", "bc" hash differently.
    const auto mark = [&] {
        const std::uint8_t ff = 0xFF;
        h.write(std::span<const std::uint8_t>(&ff, 1));
    };
    bytes(identity);
    h.write_u64(memory_limit);
    for (const Boot& step : steps) {
        const auto tag = static_cast<std::uint8_t>(step.index());
        h.write(std::span<const std::uint8_t>(&tag, 1));
        std::visit(folivane_support::Overloaded{
                       [&](const BootNatives& n) {
                           bytes(n.name);
                           mark();
                           for (const auto& [name, fn] : n.natives) {
                               bytes(name);
                               mark();
                           }
                       },
                       [&](const BootEval& e) {
                           bytes(e.code);
                           mark();
                       },
                       [&](const BootEvalKeep& e) {
                           bytes(e.code);
                           mark();
                           bytes(e.name);
                           mark();
                       },
                   },
                   step);
    }
    return h.finish().low;
}

// Fixes the export run() calls and the meaning of its inputs: EVAL has code in a; EVAL_KEEP has
// code in a and a slot in b; CALL_KEPT has a slot in a, a method in b and encoded arguments.
enum Op { EVAL = 0, EVAL_KEEP = 1, CALL_KEPT = 2 };

// Set while this thread runs a guest: fuel and the trap state are per thread,
// so a native callback must not start another guest's script on it.
thread_local bool in_guest = false;

}  // namespace

// A negative budget counts as 0 ms, and zero yields exactly FUEL_FLOOR.
std::uint64_t fuel_for(std::chrono::milliseconds budget) {
    const auto ms = budget.count() < 0 ? 0 : static_cast<std::uint64_t>(budget.count());
    return std::max(saturating_mul(ms, FUEL_PER_MS), FUEL_FLOOR);
}

// A quarter on top of the script limit, plus 12 MiB: a limit of 32 MiB gives 32 + 8 + 12 = 52 MiB.
std::uint64_t store_memory_cap(std::uint64_t memory_limit) {
    return saturating_add(saturating_add(memory_limit, memory_limit / 4), 12u << 20);
}

std::size_t snapshot_count() {
    std::scoped_lock lock(snapshots().mutex);
    return snapshots().images.size();
}

WasmEngine::WasmEngine(std::uint64_t memory_limit, std::chrono::milliseconds budget)
    : memory_limit_(memory_limit), budget_(budget) {}

WasmEngine::~WasmEngine() {
    if (!guest_ || !guest_->host().stats_enabled) return;
    const HostState& h = guest_->host();
    std::fprintf(stderr,
                 "XFA_WASM_STATS guest_calls=%llu guest_ms=%.1f (of which host_ms=%.1f) host_calls=%llu fuel=%llu "
                 "memory_mib=%.1f\n",
                 static_cast<unsigned long long>(guest_calls_), static_cast<double>(guest_ns_) / 1e6,
                 static_cast<double>(h.host_ns) / 1e6, static_cast<unsigned long long>(h.host_calls),
                 static_cast<unsigned long long>(fuel_total_), static_cast<double>(memory_bytes()) / 1048576.0);
}

std::size_t WasmEngine::memory_bytes() const { return guest_ ? guest_->memory().size() : 0; }

// The guard may be set before a guest exists, so the engine keeps its own copy and hands it over
// again when a guest appears and before each run.
void WasmEngine::copy_guard() {
    if (!guest_) return;
    guest_->host().cancel = guard_.cancel;
    guest_->host().deadline = guard_.deadline;
}

void WasmEngine::set_guard(Guard guard) {
    guard_ = std::move(guard);
    copy_guard();
}

// Without a guest the number is only stored, for use at creation. With one, both the page cap and
// the limit inside the guest change, and the guest call for the latter needs fresh fuel.
void WasmEngine::set_memory_limit(std::uint64_t bytes) {
    memory_limit_ = bytes;
    if (!guest_) return;
    // The cap only moves up from the memory in use: it can never shrink a live memory.
    const std::uint64_t pages = std::min<std::uint64_t>(store_memory_cap(bytes) / 65536, 65535);
    (void)guest_->set_max_pages(static_cast<std::uint32_t>(pages));
    guest_->set_fuel(as_fuel(fuel_for(budget_)));
    (void)guest_->qjs_set_memory_limit(static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu)));
}

// Gives the live guest, creating it on first need. The stored failure is tested first because
// after a trap guest_ still points at the spent instance, which must not be entered again.
std::expected<Guest*, Fail> WasmEngine::guest() {
    if (unavailable_) return std::unexpected(threw("script sandbox unavailable: " + *unavailable_));
    if (guest_) return guest_.get();
    auto made = Guest::create(store_memory_cap(memory_limit_));
    if (!made) {
        unavailable_ = made.error();
        return std::unexpected(threw(*unavailable_));
    }
    guest_ = std::move(*made);
    // run() refills the fuel before its own call, but install_natives() does not: natives
    // installed as the first boot step use what qjs_init leaves of this larger allowance.
    guest_->set_fuel(as_fuel(saturating_mul(fuel_for(budget_), CREATION_FUEL_FACTOR)));
    auto init =
        guest_->qjs_init(static_cast<std::uint32_t>(std::min<std::uint64_t>(memory_limit_, 0xFFFFFFFFu)), QJS_STACK);
    if (!init) {
        unavailable_ = "qjs_init: " + trap_text(init.error());
    } else if (*init != 0) {
        unavailable_ = "qjs_init failed: " + std::to_string(*init);
    }
    // A guest that failed to initialise is dropped while the reason stays, so the next request
    // fails at once instead of trying again.
    if (unavailable_) {
        guest_.reset();
        return std::unexpected(threw(*unavailable_));
    }
    copy_guard();
    return guest_.get();
}

// Carries out one operation and returns the guest's output. The stack and nesting checks come
// before guest(), so a refused call neither creates a guest nor marks the engine unavailable.
std::expected<Out, CallFailure> WasmEngine::run(int op, std::string_view a, std::string_view b, const Bytes& args) {
    if (!enough_stack()) return std::unexpected(threw("script sandbox needs a larger thread stack"));
    if (in_guest) return std::unexpected(threw("a native callback may not run a script on its own thread"));
    auto g = guest();
    if (!g) return std::unexpected(g.error());
    Guest& guest = **g;
    copy_guard();
    const std::uint64_t fuel = fuel_for(budget_);
    guest.set_fuel(as_fuel(fuel));
    const bool stats = guest.host().stats_enabled;
    const auto start = stats ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};

    std::vector<std::uint32_t> buffers;
    // Copies bytes into the guest and notes the address for freeing. Address 0 means the guest had
    // no memory left, and is reported as Memory rather than Threw.
    const auto put = [&](std::span<const std::byte> bytes) -> std::expected<std::uint32_t, Fail> {
        auto p = guest.put(bytes);
        if (!p) return std::unexpected(threw("alloc: " + p.error().message));
        if (*p == 0) return std::unexpected(Fail{Fail::Kind::Memory, "out of memory"});
        buffers.push_back(*p);
        return *p;
    };
    const auto text = [](std::string_view s) {
        return std::span<const std::byte>(reinterpret_cast<const std::byte*>(s.data()), s.size());
    };
    // Starts as a success, so when a put fails and no export is called, the trap branch is skipped
    // and put_failed is returned after the buffers are freed.
    std::expected<std::int32_t, Trap> called = 0;
    std::optional<Fail> put_failed;
    in_guest = true;
    {
        auto pa = put(text(a));
        if (!pa) {
            put_failed = pa.error();
        } else if (op == EVAL) {
            called = guest.qjs_eval(*pa, static_cast<std::uint32_t>(a.size()), 0, 0);
        } else {
            auto pb = put(text(b));
            if (!pb) {
                put_failed = pb.error();
            } else if (op == EVAL_KEEP) {
                called = guest.qjs_eval(*pa, static_cast<std::uint32_t>(a.size()), *pb,
                                        static_cast<std::uint32_t>(b.size()));
            } else {
                auto pc = put(std::span<const std::byte>(args));
                if (!pc) {
                    put_failed = pc.error();
                } else {
                    called = guest.qjs_call(*pa, static_cast<std::uint32_t>(a.size()), *pb,
                                            static_cast<std::uint32_t>(b.size()), *pc,
                                            static_cast<std::uint32_t>(args.size()));
                }
            }
        }
    }
    in_guest = false;
    // Read before the buffers are freed, so freeing is not counted. With 1000 given and 300 left,
    // 700 were used; a negative rest counts as all used and a rest above the start as none, which
    // keeps the subtraction from wrapping.
    const std::int64_t left = guest.fuel_left();
    last_fuel_used_ =
        left < 0 ? fuel : (static_cast<std::uint64_t>(left) > fuel ? 0 : fuel - static_cast<std::uint64_t>(left));
    if (stats) {
        guest_calls_ += 1;
        guest_ns_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        fuel_total_ += last_fuel_used_;
    }
    if (!called) {
        // A trap: the instance is spent.
        if (guest.host().panic_payload) {
            auto payload = std::exchange(guest.host().panic_payload, nullptr);
            unavailable_ = "a host function panicked";
            return std::unexpected(PanicCaptured{payload});
        }
        Fail fail = limit_or_trapped(called.error());
        unavailable_ = fail.message;
        return std::unexpected(fail);
    }
    for (std::uint32_t p : buffers) (void)guest.qjs_free(p);
    if (put_failed) return std::unexpected(*put_failed);
    auto out = guest.read_out();
    if (!out) return std::unexpected(out.error());
    return *out;
}

std::expected<Out, CallFailure> WasmEngine::eval(std::string_view code) { return run(EVAL, code, {}, {}); }

std::expected<void, CallFailure> WasmEngine::eval_keep(std::string_view code, std::string_view slot) {
    auto r = run(EVAL_KEEP, code, slot, {});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<Out, CallFailure> WasmEngine::call_kept(std::string_view slot, std::string_view method,
                                                      const std::vector<In>& args) {
    return run(CALL_KEPT, slot, method, encode_call_args(args));
}

// A native's id is its position in the host's list, taken just before it is appended: with four
// present, the next gets id 4. Removing or reordering entries would make the guest's ids reach the
// wrong functions.
std::expected<void, std::string> WasmEngine::install_natives(std::string_view name,
                                                             std::vector<std::pair<std::string, NativeFn>> natives) {
    auto g = guest();
    if (!g) return std::unexpected(g.error().message);
    Guest& guest = **g;
    std::vector<std::pair<std::uint32_t, std::string>> table;
    for (auto& [native_name, fn] : natives) {
        table.emplace_back(static_cast<std::uint32_t>(guest.host().natives.size()), native_name);
        guest.host().natives.push_back(std::move(fn));
    }
    const Bytes encoded = encode_native_table(table);
    auto pn = guest.put(name);
    auto pt = guest.put(std::span<const std::byte>(encoded));
    if (!pn || !pt) return std::unexpected("qjs_install: " + (pn ? pt.error() : pn.error()).message);
    auto r = guest.qjs_install(*pn, static_cast<std::uint32_t>(name.size()), *pt,
                               static_cast<std::uint32_t>(encoded.size()));
    if (!r) return std::unexpected("qjs_install: " + trap_text(r.error()));
    (void)guest.qjs_free(*pn);
    (void)guest.qjs_free(*pt);
    if (*r != 0) return std::unexpected("qjs_install failed: " + std::to_string(*r));
    return {};
}

// Stops at the first failing step; the effects of earlier steps stay in the guest.
std::expected<void, std::string> WasmEngine::boot_steps(std::vector<Boot>& steps) {
    for (Boot& step : steps) {
        std::expected<void, std::string> done;
        if (auto* n = std::get_if<BootNatives>(&step)) {
            done = install_natives(n->name, n->natives);
        } else {
            std::expected<void, CallFailure> r;
            if (auto* e = std::get_if<BootEval>(&step)) {
                auto v = eval(e->code);
                if (!v) r = std::unexpected(v.error());
            } else {
                auto& k = std::get<BootEvalKeep>(step);
                r = eval_keep(k.code, k.name);
            }
            if (!r) {
                const auto& failure = r.error();
                done = std::unexpected(std::holds_alternative<Fail>(failure) ? debug_text(std::get<Fail>(failure))
                                                                             : std::string("a host function panicked"));
            }
        }
        if (!done) return done;
    }
    return {};
}

std::expected<void, std::string> WasmEngine::boot(std::vector<Boot> steps) {
    restored_ = false;
    // An existing guest may hold more than these steps produce, so no image is used or taken for
    // it.
    if (guest_ || unavailable_) return boot_steps(steps);
    const std::uint64_t key = snapshot_key(steps, memory_limit_);
    std::shared_ptr<const Bytes> image;
    {
        // The copied shared_ptr keeps the image alive after unlocking, so the large memory copy
        // below does not hold up other threads.
        std::scoped_lock lock(snapshots().mutex);
        if (auto it = snapshots().images.find(key); it != snapshots().images.end()) image = it->second;
    }
    if (image) {
        auto made = Guest::create(store_memory_cap(memory_limit_));
        if (!made) return std::unexpected(made.error());
        Guest& g = **made;
        const std::size_t have = g.memory().size();
        if (image->size() > have) {
            const auto pages = static_cast<std::uint32_t>((image->size() - have + 65535) / 65536);
            if (!g.grow(pages)) return std::unexpected(std::string("grow for snapshot: memory growth refused"));
        }
        // The image takes the place of qjs_init and of running the steps; memory is written back
        // from address 0.
        if (!g.write(0, *image)) return std::unexpected(std::string("restore snapshot: out of bounds memory access"));
        for (Boot& step : steps) {
            if (auto* n = std::get_if<BootNatives>(&step)) {
                // The image holds the natives' ids but not the host functions. They must be
                // appended in step order, as install_natives() does, so that each id meets its own
                // function again.
                for (auto& [name, fn] : n->natives) g.host().natives.push_back(std::move(fn));
            }
        }
        guest_ = std::move(*made);
        copy_guard();
        restored_ = true;
        return {};
    }
    if (auto done = boot_steps(steps); !done) return done;
    // Answers from host functions could shape the memory and are not part of the key, so an image
    // is kept only if host_calls stayed at 0.
    if (guest_ && guest_->host().host_calls == 0) {
        auto mem = guest_->memory();
        auto taken = std::make_shared<const Bytes>(mem.begin(), mem.end());
        std::scoped_lock lock(snapshots().mutex);
        auto& images = snapshots().images;
        // A full store still accepts a key it has, as when two threads boot the same list at once;
        // the later image then replaces the earlier.
        if (images.size() < SNAPSHOT_MAX || images.contains(key)) images[key] = std::move(taken);
    }
    return {};
}

}  // namespace xfa_js_sandboxed::engine::wasm
