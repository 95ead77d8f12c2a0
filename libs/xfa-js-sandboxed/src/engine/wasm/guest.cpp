/*
 * Hosts one instance of the generated wasm guest per Guest object and serves the functions it
 * imports. A Guest method goes through a trap-catching wrapper: code 0 lets the export's result
 * through, any other code becomes a Trap. A native call takes two steps: host_call runs the native
 * and parks the encoded result in HostState, then host_read copies it to an address the guest
 * names. A host function that fails leaves its message in HostState before it traps, and make_trap
 * picks it up there. Guest::create has to set up the module, the instance and the memory cap
 * before any of this can run.
 */
#include "xfa_js_sandboxed/engine/wasm/guest.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "guest.h"
#include "guest_calls.h"

// The import modules' instances: what the generated code hands to each host
// function. Both lead back to the guest (for its memory) and its host state.
struct Z_host_instance_t {
    // Both pointers are borrowed: they point at members of the Guest::Impl that also holds this
    // struct, so they hold for as long as that Impl exists at its address.
    Z_guest_instance_t* guest = nullptr;
    xfa_js_sandboxed::engine::wasm::HostState* state = nullptr;
};
struct Z_wasi_snapshot_preview1_instance_t {
    Z_guest_instance_t* guest = nullptr;
    xfa_js_sandboxed::engine::wasm::HostState* state = nullptr;
};

namespace xfa_js_sandboxed::engine::wasm {
namespace {

// The size of a WebAssembly page in bytes; create divides a byte limit by it.
constexpr std::uint32_t PAGE = 65536;
// The WASI errno for a bad file descriptor, the answer of the four fd_ imports below.
constexpr std::uint32_t WASI_EBADF = 8;

std::once_flag module_once;

// Process-wide setup that has to be finished before the first instantiation. call_once makes a
// second thread in Guest::create wait until the first one is through, and later calls cost next to
// nothing.
void init_module() {
    std::call_once(module_once, [] {
        wasm_rt_init();
        Z_guest_init_module();
    });
}

// Whether [ptr, ptr + len) lies inside the guest's memory.
bool in_memory(const Z_guest_instance_t* g, std::uint64_t ptr, std::uint64_t len) {
    // Subtracting from the size instead of adding ptr and len keeps the test free of overflow.
    // With a size of 65536, ptr 65530 and len 8 fail because only 6 bytes are left; an empty range
    // at the very end passes.
    return ptr <= g->w2c_memory.size && len <= g->w2c_memory.size - ptr;
}

// The work of host.call, with every failure caught: the length of the encoded
// result, or -1 with the message in the host state. Runs on a C++ frame that
// returns before any trap, so no destructor is ever skipped.
std::int64_t host_call(Z_host_instance_t& h, std::uint32_t id, std::uint32_t ptr, std::uint32_t len) noexcept {
    HostState& state = *h.state;
    try {
        if (!in_memory(h.guest, ptr, len)) {
            state.host_error = "native call arguments out of range";
            return -1;
        }
        // The record opens with a four-byte argument count, so anything shorter cannot even say
        // how many arguments it holds.
        if (len < 4) {
            state.host_error = "malformed native arguments";
            return -1;
        }
        // The decoded arguments own their strings, so the native holds nothing that points into
        // guest memory.
        auto args = decode_native_args(
            std::span<const std::byte>(reinterpret_cast<const std::byte*>(h.guest->w2c_memory.data + ptr), len));
        if (!args) {
            state.host_error = args.error();
            return -1;
        }
        // Counted after decoding but before the id is checked: a malformed call is not counted, a
        // call with an unknown id is.
        state.host_calls += 1;
        const auto start =
            state.stats_enabled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        // The id is unsigned here; a negative id from the guest arrives as a large one.
        if (id >= state.natives.size()) {
            state.host_error = "unknown native";
            return -1;
        }
        Ret ret;
        try {
            ret = state.natives[id](*args);
        } catch (...) {
            // An exception must not travel through the generated C frames, so it is kept here as a
            // pointer while the guest's call ends as an ordinary host failure.
            state.panic_payload = std::current_exception();
            state.host_error = "host function panicked";
            return -1;
        }
        Bytes encoded = encode_native_result(ret);
        const auto n = static_cast<std::int64_t>(encoded.size());
        // The guest learns only the length from this call and fetches the bytes with host.read. A
        // native that returns true, for example, leaves two bytes here, the tag and the value, and
        // the call returns 2. A result nobody fetched is replaced.
        state.pending_result = std::move(encoded);
        if (state.stats_enabled) {
            // The time covers the native and the encoding of its result; decoding the arguments
            // came before the clock was read.
            state.host_ns += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        }
        return n;
    } catch (...) {
        // Only an allocation can fail here; the guest's call ends like any host failure.
        state.host_error = "host function panicked";
        state.panic_payload = std::current_exception();
        return -1;
    }
}

// Copies the waiting result to ptr. The guest passes no length, so its buffer must be as large as
// the number host_call returned; the check here only proves that the range lies in guest memory,
// not that the buffer is that big.
bool host_read(Z_host_instance_t& h, std::uint32_t ptr) noexcept {
    HostState& state = *h.state;
    if (!state.pending_result) return true;  // nothing waiting: a second read copies nothing
    const Bytes& bytes = *state.pending_result;
    if (!in_memory(h.guest, ptr, bytes.size())) {
        state.host_error = "result buffer out of range";
        return false;
    }
    if (!bytes.empty()) std::memcpy(h.guest->w2c_memory.data + ptr, bytes.data(), bytes.size());
    // Dropped only after the copy, so a result is delivered once, and an out-of-range address
    // leaves it waiting.
    state.pending_result.reset();
    return true;
}

// True once the cancel flag is up or the deadline is reached. Relaxed order is enough because the
// flag guards no other data. Without a deadline the clock is not read, and only the flag can stop
// the script.
bool host_interrupt(const HostState& state) noexcept {
    if (state.cancel && state.cancel->load(std::memory_order_relaxed)) return true;
    return state.deadline && std::chrono::steady_clock::now() >= *state.deadline;
}

// Gives a non-zero code its kind and message. Fuel and CallStack have kinds of their own because
// read_out and trap_text report these two as limits, not as faults of the sandbox.
Trap make_trap(int code, HostState& state) {
    Trap trap;
    trap.code = code;
    if (code == TRAP_FUEL) {
        trap.kind = Trap::Kind::Fuel;
        trap.message = "fuel exhausted";
    } else if (code == WASM_RT_TRAP_EXHAUSTION) {
        trap.kind = Trap::Kind::CallStack;
        trap.message = "call stack exhausted";
    } else if (code == TRAP_HOST) {
        trap.kind = Trap::Kind::Host;
        // Taking the message out leaves the field empty, so a later host trap cannot show the text
        // of this one.
        trap.message = std::exchange(state.host_error, {});
    } else {
        trap.kind = Trap::Kind::Other;
        switch (code) {
            case WASM_RT_TRAP_OOB:
                trap.message = "out of bounds memory access";
                break;
            case WASM_RT_TRAP_INT_OVERFLOW:
                trap.message = "integer overflow";
                break;
            case WASM_RT_TRAP_DIV_BY_ZERO:
                trap.message = "integer divide by zero";
                break;
            case WASM_RT_TRAP_INVALID_CONVERSION:
                trap.message = "invalid conversion to integer";
                break;
            case WASM_RT_TRAP_UNREACHABLE:
                trap.message = "unreachable";
                break;
            case WASM_RT_TRAP_CALL_INDIRECT:
                trap.message = "indirect call type mismatch";
                break;
            default:
                // A code without a text of its own still shows its number.
                trap.message = "trap " + std::to_string(code);
                break;
        }
    }
    return trap;
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm

using xfa_js_sandboxed::engine::wasm::TRAP_HOST;

// The eight imports. Each does its work in a function that has returned
// (all its objects destroyed) before a failure traps the guest's call.
extern "C" {

// Only answers the question: 1 means the script should stop, and no trap is raised here.
u32 Z_hostZ_interrupt(Z_host_instance_t* h) {
    return xfa_js_sandboxed::engine::wasm::host_interrupt(*h->state) ? 1 : 0;
}

u32 Z_hostZ_call(Z_host_instance_t* h, u32 id, u32 ptr, u32 len) {
    const std::int64_t n = xfa_js_sandboxed::engine::wasm::host_call(*h, id, ptr, len);
    if (n < 0) folivane_guest_trap(TRAP_HOST);
    return static_cast<u32>(n);
}

void Z_hostZ_read(Z_host_instance_t* h, u32 ptr) {
    if (!xfa_js_sandboxed::engine::wasm::host_read(*h, ptr)) folivane_guest_trap(TRAP_HOST);
}

// The clock id and the precision are ignored: whichever clock the guest asks for, it gets the
// system clock in nanoseconds since the Unix epoch.
u32 Z_wasi_snapshot_preview1Z_clock_time_get(Z_wasi_snapshot_preview1_instance_t* w, u32, u64, u32 ptr) {
    if (!xfa_js_sandboxed::engine::wasm::in_memory(w->guest, ptr, 8)) {
        w->state->host_error = "clock out of range";
        folivane_guest_trap(TRAP_HOST);
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A host clock set before the epoch gives a negative count, which would turn into a huge
    // unsigned time; it reads as 0 instead.
    const std::uint64_t value = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
    // Lowest byte first, one byte at a time, so neither the alignment of ptr nor the host's byte
    // order matters.
    for (int i = 0; i < 8; ++i) w->guest->w2c_memory.data[ptr + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return 0;
}

// The guest has no files and no output stream: whatever it tries to print is lost.
u32 Z_wasi_snapshot_preview1Z_fd_close(Z_wasi_snapshot_preview1_instance_t*, u32) {
    return xfa_js_sandboxed::engine::wasm::WASI_EBADF;
}
u32 Z_wasi_snapshot_preview1Z_fd_fdstat_get(Z_wasi_snapshot_preview1_instance_t*, u32, u32) {
    return xfa_js_sandboxed::engine::wasm::WASI_EBADF;
}
u32 Z_wasi_snapshot_preview1Z_fd_seek(Z_wasi_snapshot_preview1_instance_t*, u32, u64, u32, u32) {
    return xfa_js_sandboxed::engine::wasm::WASI_EBADF;
}
u32 Z_wasi_snapshot_preview1Z_fd_write(Z_wasi_snapshot_preview1_instance_t*, u32, u32, u32, u32) {
    return xfa_js_sandboxed::engine::wasm::WASI_EBADF;
}

}  // extern "C"

namespace xfa_js_sandboxed::engine::wasm {

// Everything one guest owns. The two import instances point at their sibling members, so an Impl
// must stay at its address; Guest holds it behind a unique_ptr for that.
struct Guest::Impl {
    Z_guest_instance_t instance{};
    Z_host_instance_t host_instance{};
    Z_wasi_snapshot_preview1_instance_t wasi_instance{};
    HostState state;
    // Set once Z_guest_instantiate has returned, so the destructor frees only an instance that was
    // set up.
    bool instantiated = false;

    // The body runs before the members are destroyed, so the host state and import instances still
    // exist while the guest is freed.
    ~Impl() {
        if (instantiated) Z_guest_free(&instance);
    }

    // Callers store the code in a statement of its own before they pass out here. Written as one
    // call, the arguments would have no fixed order of evaluation, and out could be copied before
    // the wrapper had filled it.
    template <typename T>
    std::expected<T, Trap> result(int code, T value) {
        if (code != 0) return std::unexpected(make_trap(code, state));
        return value;
    }
    std::expected<void, Trap> result(int code) {
        if (code != 0) return std::unexpected(make_trap(code, state));
        return {};
    }
};

Guest::Guest() : impl_(std::make_unique<Impl>()) {}
Guest::~Guest() = default;

std::expected<std::unique_ptr<Guest>, std::string> Guest::create(std::uint64_t max_memory_bytes) {
    init_module();
    std::unique_ptr<Guest> guest(new Guest());
    Impl& impl = *guest->impl_;
    // The variable only has to exist; even an empty value turns the statistics on.
    impl.state.stats_enabled = std::getenv("XFA_WASM_STATS") != nullptr;
    impl.host_instance = {&impl.instance, &impl.state};
    impl.wasi_instance = {&impl.instance, &impl.state};
    Z_guest_instantiate(&impl.instance, &impl.host_instance, &impl.wasi_instance);
    impl.instantiated = true;
    // The runtime turns 65,536 pages into a byte size of 0 (32-bit arithmetic),
    // so the cap stays below that whatever the limit asks.
    const std::uint64_t pages = std::min<std::uint64_t>(max_memory_bytes / PAGE, 65535);
    // The cap never falls below the pages the instance already has. A limit of 33,554,432 bytes
    // gives 512 pages; a limit of 0 leaves the memory at its starting size, unable to grow.
    impl.instance.w2c_memory.max_pages =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(pages, impl.instance.w2c_memory.pages));
    return guest;
}

HostState& Guest::host() { return impl_->state; }

// The counter belongs to the thread, not to this guest: set it on the thread that makes the next
// call. Another guest run on the same thread draws on the same fuel.
void Guest::set_fuel(std::int64_t fuel) { folivane_guest_set_fuel(fuel); }
std::int64_t Guest::fuel_left() const { return folivane_guest_fuel_left(); }

// The result is an offset into guest memory, not a host pointer. An offset of 0 comes back as a
// plain value, not as an error, so callers test for it as put does.
std::expected<std::uint32_t, Trap> Guest::qjs_alloc(std::uint32_t size) {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_alloc(&impl_->instance, size, &out);
    return impl_->result(code, out);
}

std::expected<void, Trap> Guest::qjs_free(std::uint32_t ptr) {
    return impl_->result(folivane_guest_try_free(&impl_->instance, ptr));
}

std::expected<std::uint32_t, Trap> Guest::qjs_out_ptr() {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_out_ptr(&impl_->instance, &out);
    return impl_->result(code, out);
}

std::expected<std::uint32_t, Trap> Guest::qjs_out_len() {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_out_len(&impl_->instance, &out);
    return impl_->result(code, out);
}

// The export returns its status as unsigned; the cast gives back the sign, so 0xFFFFFFFF reads as
// -1. qjs_install, qjs_eval and qjs_call do the same.
std::expected<std::int32_t, Trap> Guest::qjs_init(std::uint32_t memory_limit, std::uint32_t stack_size) {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_init(&impl_->instance, memory_limit, stack_size, &out);
    return impl_->result(code, static_cast<std::int32_t>(out));
}

std::expected<void, Trap> Guest::qjs_set_memory_limit(std::uint32_t bytes) {
    return impl_->result(folivane_guest_try_set_memory_limit(&impl_->instance, bytes));
}

// Name and table are guest offsets with their lengths, so the bytes have to be in guest memory
// before the call, for instance through put.
std::expected<std::int32_t, Trap> Guest::qjs_install(std::uint32_t name, std::uint32_t len, std::uint32_t table,
                                                     std::uint32_t tlen) {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_install(&impl_->instance, name, len, table, tlen, &out);
    return impl_->result(code, static_cast<std::int32_t>(out));
}

std::expected<std::int32_t, Trap> Guest::qjs_eval(std::uint32_t code_ptr, std::uint32_t len, std::uint32_t slot,
                                                  std::uint32_t slen) {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_eval(&impl_->instance, code_ptr, len, slot, slen, &out);
    return impl_->result(code, static_cast<std::int32_t>(out));
}

std::expected<std::int32_t, Trap> Guest::qjs_call(std::uint32_t slot, std::uint32_t slen, std::uint32_t method,
                                                  std::uint32_t mlen, std::uint32_t args, std::uint32_t alen) {
    std::uint32_t out = 0;
    const int code = folivane_guest_try_call(&impl_->instance, slot, slen, method, mlen, args, alen, &out);
    return impl_->result(code, static_cast<std::int32_t>(out));
}

std::expected<void, Trap> Guest::initialize() { return impl_->result(folivane_guest_try_initialize(&impl_->instance)); }

// The address and size hold only for this moment. Any call that grows the memory can change them,
// so ask again afterwards instead of keeping the span.
std::span<std::byte> Guest::memory() {
    auto& mem = impl_->instance.w2c_memory;
    return {reinterpret_cast<std::byte*>(mem.data), mem.size};
}

// Copies bytes into a new guest block and adds a zero byte: three bytes take a block of four, and
// an empty input still asks for one. The caller has to check for a trap and for an offset of 0.
// The block is not freed here.
std::expected<std::uint32_t, Trap> Guest::put(std::span<const std::byte> bytes) {
    auto ptr = qjs_alloc(static_cast<std::uint32_t>(bytes.size() + 1));
    if (!ptr || *ptr == 0) return ptr;
    // Fetched after the allocation, which may itself have grown the memory.
    auto mem = memory();
    // The offset comes from the guest, so it is checked like any other before the host writes
    // through it.
    if (*ptr > mem.size() || bytes.size() + 1 > mem.size() - *ptr) {
        return std::unexpected(Trap{Trap::Kind::Other, 0, "out of bounds memory access"});
    }
    if (!bytes.empty()) std::memcpy(mem.data() + *ptr, bytes.data(), bytes.size());
    mem[*ptr + bytes.size()] = std::byte{0};
    return ptr;
}

std::expected<std::uint32_t, Trap> Guest::put(std::string_view text) {
    return put(std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

// Sets the cap and returns the one in force. The current size wins over the request: asking for 10
// pages while 40 are in use gives 40.
std::uint32_t Guest::set_max_pages(std::uint32_t pages) {
    auto& mem = impl_->instance.w2c_memory;
    mem.max_pages = std::max(std::min<std::uint32_t>(pages, 65535), mem.pages);
    return mem.max_pages;
}

// Grows by this many pages, not to this many. The runtime returns the old page count, or -1 when
// it could not grow.
bool Guest::grow(std::uint32_t pages) {
    return wasm_rt_grow_memory(&impl_->instance.w2c_memory, pages) != static_cast<std::uint32_t>(-1);
}

// Writes all the bytes or, when the range does not fit, none.
bool Guest::write(std::uint32_t offset, std::span<const std::byte> bytes) {
    if (!in_memory(&impl_->instance, offset, bytes.size())) return false;
    if (!bytes.empty()) std::memcpy(impl_->instance.w2c_memory.data + offset, bytes.data(), bytes.size());
    return true;
}

// Returns a copy, so the bytes outlive later guest calls that reuse or move the memory.
std::optional<Bytes> Guest::read(std::uint32_t ptr, std::uint32_t len) {
    if (!in_memory(&impl_->instance, ptr, len)) return std::nullopt;
    const auto* p = reinterpret_cast<const std::byte*>(impl_->instance.w2c_memory.data + ptr);
    return Bytes(p, p + len);
}

// Fetches the record the guest left after an evaluation and decodes it. A script error arrives as
// a well-formed record and becomes a Fail in decode_result_record; a trap on the way is turned
// into a Fail here.
std::expected<Out, Fail> Guest::read_out() {
    auto ptr = qjs_out_ptr();
    // After a trap in the first call the guest is not entered again; its error is carried over
    // instead.
    auto len = ptr ? qjs_out_len() : std::expected<std::uint32_t, Trap>(std::unexpected(ptr.error()));
    if (!ptr || !len) {
        const Trap& t = ptr ? len.error() : ptr.error();
        const bool limit = t.kind == Trap::Kind::Fuel || t.kind == Trap::Kind::CallStack;
        return std::unexpected(Fail{limit ? Fail::Kind::Limit : Fail::Kind::Threw,
                                    limit ? t.message : "script sandbox trapped: " + t.message});
    }
    auto bytes = read(*ptr, *len);
    if (!bytes) return std::unexpected(Fail{Fail::Kind::Threw, "read: out of bounds memory access"});
    return decode_result_record(*bytes);
}

// Limits keep their bare message, such as "fuel exhausted"; other traps get the prefix, as in
// "script sandbox trapped: unreachable". read_out words its failures the same way.
std::string trap_text(const Trap& trap) {
    if (trap.kind == Trap::Kind::Fuel || trap.kind == Trap::Kind::CallStack) return trap.message;
    return "script sandbox trapped: " + trap.message;
}

}  // namespace xfa_js_sandboxed::engine::wasm
