/* Fuel for the translated guest: the build puts FUEL_TICK after every loop
 * label and every function prologue of the generated C. The counter is per
 * thread (each thread runs its own guest); at zero the call traps with code
 * 100, which the host reports as "fuel exhausted".
 *
 * The build also puts FRAME_CHARGE after every prologue and FRAME_REFUND
 * before the one epilogue of every function. */
#ifndef FOLIVANE_GUEST_FUEL_H
#define FOLIVANE_GUEST_FUEL_H
#include <stdint.h>
#include "wasm-rt.h"
extern _Thread_local int64_t folivane_guest_fuel;
/* The call depth at which a guest call traps with "call stack exhausted"
 * (WASM_RT_MAX_CALL_STACK_DEPTH names it); set once for the process. */
extern uint32_t folivane_guest_call_depth_limit;
#define FUEL_TICK                                                                               \
    do {                                                                                        \
        if (__builtin_expect(--folivane_guest_fuel <= 0, 0)) wasm_rt_trap((wasm_rt_trap_t)100); \
    } while (0)
/* Each guest frame takes FOLIVANE_GUEST_FRAME_CHARGE bytes of shadow stack
 * beyond its own (the module's only global, w2c_g0, is the shadow-stack
 * pointer). Many frames take no shadow stack at all, so without the charge a
 * chain of getters or proxies reaches the call-depth trap while QuickJS's
 * stack check still sees room, and the trap leaves the engine unusable. With
 * it, that check fails by depth 262,144 / charge at the latest, and the
 * script ends with QuickJS's "stack overflow" exception. The charge is a
 * multiple of 16, so the pointer keeps the ABI's alignment; every function
 * leaves the pointer as it found it, so charge and refund always pair up. */
#define FRAME_CHARGE (instance->w2c_g0 -= (u32)FOLIVANE_GUEST_FRAME_CHARGE)
#define FRAME_REFUND (instance->w2c_g0 += (u32)FOLIVANE_GUEST_FRAME_CHARGE)
#endif
