/* Fuel for the translated guest: the build puts FUEL_TICK after every loop
 * label and every function prologue of the generated C. The counter is per
 * thread (each thread runs its own guest); at zero the call traps with code
 * 100, which the host reports as "fuel exhausted". */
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
#endif
