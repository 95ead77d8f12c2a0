// The JavaScript engine over the WebAssembly guest: one guest instance per
// engine, budgets (memory, fuel, deadline, cancellation), the unavailable
// state after a trap, and boot through the process's snapshot cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "xfa_js_sandboxed/engine/engine.hpp"
#include "xfa_js_sandboxed/engine/wasm/guest.hpp"

namespace xfa_js_sandboxed::engine::wasm {

// Guest fuel per millisecond of budget. Our fuel is one tick per loop header
// and function entry of the translated guest; a tight script loop runs about
// 250,000 ticks per millisecond here (for(;;){} with 50,000,000 ticks: about
// 200 ms on an idle core, 520 ms at a load of 70 on 15 cores). Four times that
// per millisecond ends a loop that never reaches an interrupt check at three to
// five times its budget.
inline constexpr std::uint64_t FUEL_PER_MS = 1'000'000;
// The floor of a call's fuel (2.5 ms of budget) and the factor for creation,
// in the proportions of the original rule.
inline constexpr std::uint64_t FUEL_FLOOR = FUEL_PER_MS * 5 / 2;
inline constexpr std::uint64_t CREATION_FUEL_FACTOR = 8;

// The fuel of one call for a budget, saturating.
std::uint64_t fuel_for(std::chrono::milliseconds budget);

// The largest linear memory for a JavaScript heap limit: limit + limit/4 + 12 MiB, saturating.
std::uint64_t store_memory_cap(std::uint64_t memory_limit);

class WasmEngine {
public:
    WasmEngine(std::uint64_t memory_limit, std::chrono::milliseconds budget);
    ~WasmEngine();
    WasmEngine(const WasmEngine&) = delete;
    WasmEngine& operator=(const WasmEngine&) = delete;

    std::expected<void, std::string> boot(std::vector<Boot> steps);
    std::expected<Out, CallFailure> eval(std::string_view code);
    std::expected<void, CallFailure> eval_keep(std::string_view code, std::string_view slot);
    std::expected<Out, CallFailure> call_kept(std::string_view slot, std::string_view method,
                                              const std::vector<In>& args);
    std::expected<void, std::string> install_natives(std::string_view name,
                                                     std::vector<std::pair<std::string, NativeFn>> natives);
    void set_memory_limit(std::uint64_t bytes);
    void set_guard(Guard guard);

    // Why the engine can no longer run scripts, once it cannot.
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    std::uint64_t last_fuel_used() const { return last_fuel_used_; }
    bool has_guest() const { return guest_ != nullptr; }
    // The linear memory's size (0 without a guest).
    std::size_t memory_bytes() const;
    // Whether the last boot restored a memory image.
    bool restored_from_snapshot() const { return restored_; }

private:
    std::expected<Guest*, Fail> guest();
    std::expected<Out, CallFailure> run(int op, std::string_view a, std::string_view b, const Bytes& args);
    std::expected<void, std::string> boot_steps(std::vector<Boot>& steps);
    void copy_guard();

    std::unique_ptr<Guest> guest_;
    std::optional<std::string> unavailable_;
    std::uint64_t memory_limit_;
    std::chrono::milliseconds budget_;
    Guard guard_;
    std::uint64_t last_fuel_used_ = 0;
    std::uint64_t guest_calls_ = 0;
    std::uint64_t guest_ns_ = 0;
    std::uint64_t fuel_total_ = 0;
    bool restored_ = false;
};

static_assert(JsEngine<WasmEngine>);

// How many images the process's snapshot cache holds.
std::size_t snapshot_count();

}  // namespace xfa_js_sandboxed::engine::wasm
