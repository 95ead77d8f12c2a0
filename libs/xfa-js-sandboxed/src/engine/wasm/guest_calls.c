/* Calls into the guest under a trap handler. A trap unwinds the generated C
 * frames with longjmp back to here; these wrappers are C so that no C++ frame
 * with destructors ever lies between the jump and its target. Each returns 0
 * and the export's result, or the trap code. */
#include "guest.h"
#include "guest_calls.h"
#include "wasm-rt-impl.h"

_Thread_local int64_t folivane_guest_fuel;
uint32_t folivane_guest_call_depth_limit = FOLIVANE_GUEST_CALL_DEPTH;

void folivane_guest_set_fuel(int64_t fuel) { folivane_guest_fuel = fuel; }
int64_t folivane_guest_fuel_left(void) { return folivane_guest_fuel; }

/* A trap skips the epilogues of the frames it unwinds, so their frame
 * charges and shadow frames are never given back: the pointer is put back
 * where the call found it. */
#define TRY(expr)                                  \
    do {                                           \
        const u32 shadow_sp = g->w2c_g0;           \
        int trap_code = wasm_rt_impl_try();        \
        if (trap_code != 0) {                      \
            g->w2c_g0 = shadow_sp;                 \
            return trap_code;                      \
        }                                          \
        expr;                                      \
        return 0;                                  \
    } while (0)

int folivane_guest_try_alloc(Z_guest_instance_t* g, uint32_t size, uint32_t* out) {
    TRY(*out = Z_guestZ_qjs_alloc(g, size));
}
int folivane_guest_try_free(Z_guest_instance_t* g, uint32_t ptr) { TRY(Z_guestZ_qjs_free(g, ptr)); }
int folivane_guest_try_out_ptr(Z_guest_instance_t* g, uint32_t* out) { TRY(*out = Z_guestZ_qjs_out_ptr(g)); }
int folivane_guest_try_out_len(Z_guest_instance_t* g, uint32_t* out) { TRY(*out = Z_guestZ_qjs_out_len(g)); }
int folivane_guest_try_init(Z_guest_instance_t* g, uint32_t limit, uint32_t stack, uint32_t* out) {
    TRY(*out = Z_guestZ_qjs_init(g, limit, stack));
}
int folivane_guest_try_set_memory_limit(Z_guest_instance_t* g, uint32_t bytes) {
    TRY(Z_guestZ_qjs_set_memory_limit(g, bytes));
}
int folivane_guest_try_install(Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                               uint32_t* out) {
    TRY(*out = Z_guestZ_qjs_install(g, a, b, c, d));
}
int folivane_guest_try_eval(Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t* out) {
    TRY(*out = Z_guestZ_qjs_eval(g, a, b, c, d));
}
int folivane_guest_try_call(Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                            uint32_t f, uint32_t* out) {
    TRY(*out = Z_guestZ_qjs_call(g, a, b, c, d, e, f));
}
int folivane_guest_try_initialize(Z_guest_instance_t* g) { TRY(Z_guestZ__initialize(g)); }

void folivane_guest_set_call_depth_limit(uint32_t depth) { folivane_guest_call_depth_limit = depth; }

void folivane_guest_trap(int code) { wasm_rt_trap((wasm_rt_trap_t)code); }
