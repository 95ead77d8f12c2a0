// One instance of the JavaScript guest: QuickJS compiled to WebAssembly and
// translated to C, so document scripts never run as native code. The guest
// reaches the process only through the eight host functions defined here; its
// memory is its own linear memory, bounds-checked on every access, and its
// running time is bounded by fuel and the interrupt import.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xfa_js_sandboxed/engine/values.hpp"
#include "xfa_js_sandboxed/engine/wasm/records.hpp"

namespace xfa_js_sandboxed::engine::wasm {

// What every host function of a guest can reach.
struct HostState {
    std::vector<NativeFn> natives;
    std::optional<Bytes> pending_result;
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::exception_ptr panic_payload;
    std::uint64_t host_calls = 0;
    std::uint64_t host_ns = 0;
    bool stats_enabled = false;
    // The message of the host function that ended the guest's call.
    std::string host_error;
};

// Why a call into the guest did not return.
struct Trap {
    enum class Kind { Fuel, CallStack, Host, Other };
    Kind kind = Kind::Other;
    int code = 0;
    std::string message;
};

// Trap codes of our own beside the runtime's: fuel ran out, a host function failed.
inline constexpr int TRAP_FUEL = 100;
inline constexpr int TRAP_HOST = 101;

class Guest {
public:
    // A fresh instance whose linear memory may grow to at most `max_memory_bytes`
    // (growth beyond is refused, never a trap).
    static std::expected<std::unique_ptr<Guest>, std::string> create(std::uint64_t max_memory_bytes);
    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    HostState& host();

    // Fuel for the calls that follow on this thread: one unit per function entry
    // and per loop iteration of the guest's code.
    void set_fuel(std::int64_t fuel);
    std::int64_t fuel_left() const;

    // The exports, each with its trap reported.
    std::expected<std::uint32_t, Trap> qjs_alloc(std::uint32_t size);
    std::expected<void, Trap> qjs_free(std::uint32_t ptr);
    std::expected<std::uint32_t, Trap> qjs_out_ptr();
    std::expected<std::uint32_t, Trap> qjs_out_len();
    std::expected<std::int32_t, Trap> qjs_init(std::uint32_t memory_limit, std::uint32_t stack_size);
    std::expected<void, Trap> qjs_set_memory_limit(std::uint32_t bytes);
    std::expected<std::int32_t, Trap> qjs_install(std::uint32_t name, std::uint32_t len, std::uint32_t table,
                                                  std::uint32_t tlen);
    std::expected<std::int32_t, Trap> qjs_eval(std::uint32_t code, std::uint32_t len, std::uint32_t slot,
                                               std::uint32_t slen);
    std::expected<std::int32_t, Trap> qjs_call(std::uint32_t slot, std::uint32_t slen, std::uint32_t method,
                                               std::uint32_t mlen, std::uint32_t args, std::uint32_t alen);
    // The reactor's initialiser; the host has no need of it (qjs_init runs the
    // constructors), it is here for the test that calls it does not matter.
    std::expected<void, Trap> initialize();

    // The linear memory as it is now (it moves when it grows).
    std::span<std::byte> memory();
    // Copies bytes into the guest, with a zero byte after them, in a block from
    // qjs_alloc; 0 when the guest's heap is exhausted.
    std::expected<std::uint32_t, Trap> put(std::span<const std::byte> bytes);
    std::expected<std::uint32_t, Trap> put(std::string_view text);
    // Bytes of the linear memory, or none when the range is outside it.
    std::optional<Bytes> read(std::uint32_t ptr, std::uint32_t len);
    // The cap of the linear memory in pages (never below the pages in use).
    std::uint32_t set_max_pages(std::uint32_t pages);
    // Grows the linear memory by pages of 64 KiB; false when the cap refuses.
    bool grow(std::uint32_t pages);
    // Copies bytes to an offset of the linear memory; false when they do not fit.
    bool write(std::uint32_t offset, std::span<const std::byte> bytes);
    // The last result record, decoded.
    std::expected<Out, Fail> read_out();

private:
    Guest();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of a trap, as the engine reports it.
std::string trap_text(const Trap& trap);

}  // namespace xfa_js_sandboxed::engine::wasm
