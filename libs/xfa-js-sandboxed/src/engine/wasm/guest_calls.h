/* The trap-catching call wrappers of guest_calls.c. */
#ifndef FOLIVANE_GUEST_CALLS_H
#define FOLIVANE_GUEST_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Z_guest_instance_t;

/* The fuel of the calls on this thread; FUEL_TICK in the generated code counts it down. */
void folivane_guest_set_fuel(int64_t fuel);
int64_t folivane_guest_fuel_left(void);

int folivane_guest_try_alloc(struct Z_guest_instance_t* g, uint32_t size, uint32_t* out);
int folivane_guest_try_free(struct Z_guest_instance_t* g, uint32_t ptr);
int folivane_guest_try_out_ptr(struct Z_guest_instance_t* g, uint32_t* out);
int folivane_guest_try_out_len(struct Z_guest_instance_t* g, uint32_t* out);
int folivane_guest_try_init(struct Z_guest_instance_t* g, uint32_t limit, uint32_t stack, uint32_t* out);
int folivane_guest_try_set_memory_limit(struct Z_guest_instance_t* g, uint32_t bytes);
int folivane_guest_try_install(struct Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                               uint32_t* out);
int folivane_guest_try_eval(struct Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t* out);
int folivane_guest_try_call(struct Z_guest_instance_t* g, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                            uint32_t f, uint32_t* out);
int folivane_guest_try_initialize(struct Z_guest_instance_t* g);

/* The call depth at which guest calls trap; for measurements and tests. */
void folivane_guest_set_call_depth_limit(uint32_t depth);

/* Ends the guest's current call with the code; used by host functions that fail. */
void folivane_guest_trap(int code);

#ifdef __cplusplus
}
#endif

#endif
