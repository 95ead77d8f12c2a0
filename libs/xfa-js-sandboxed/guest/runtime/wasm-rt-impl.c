/*
 * Copyright 2018 WebAssembly Community Group participants
 *
 * Licensed under the Apache License, Version 2.0 (the "License");
 * you may not use this file except in compliance with the License.
 * You may obtain a copy of the License at
 *
 *     http://www.apache.org/licenses/LICENSE-2.0
 *
 * Unless required by applicable law or agreed to in writing, software
 * distributed under the License is distributed on an "AS IS" BASIS,
 * WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
 * See the License for the specific language governing permissions and
 * limitations under the License.
 */

#include "wasm-rt-impl.h"

#include <assert.h>
#include <math.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY && \
    !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#if _MSC_VER
#include <malloc.h>
#define alloca _alloca
#endif

// This is the WebAssembly page unit used for linear memory sizes, not the host's page size; one
// page gives 65536 bytes.
#define PAGE_SIZE 65536
#define MAX_EXCEPTION_SIZE PAGE_SIZE

// A temporary instance points at stack arrays during lookup. Once stored in `g_func_types`, it
// owns two heap arrays that `wasm_rt_free` releases.
typedef struct FuncType {
  wasm_rt_type_t* params;
  wasm_rt_type_t* results;
  uint32_t param_count;
  uint32_t result_count;
} FuncType;

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY
static bool g_signal_handler_installed = false;
#ifdef _WIN32
static void* g_sig_handler_handle = 0;
#else
// Must stay allocated while the handlers are installed, because the kernel runs them on this
// block.
static char* g_alt_stack = 0;
#endif
#endif

#if WASM_RT_USE_STACK_DEPTH_COUNT
uint32_t wasm_rt_call_stack_depth;
// Written by `wasm_rt_impl_try` through `WASM_RT_SAVE_STACK_DEPTH` and copied back by
// `wasm_rt_trap`.
uint32_t wasm_rt_saved_call_stack_depth;
#endif

// Grown by `realloc`, so entries can move. Callers hold one-based indices instead of pointers.
static FuncType* g_func_types;
static uint32_t g_func_type_count;

jmp_buf wasm_rt_jmp_buf;

static uint32_t g_active_exception_tag;
// A single shared buffer: loading another exception overwrites the previous contents.
static uint8_t g_active_exception[MAX_EXCEPTION_SIZE];
static uint32_t g_active_exception_size;

// Where `wasm_rt_throw` jumps. `wasm_rt_impl_try` points it at `wasm_rt_jmp_buf`, so an exception
// with no nearer target surfaces there as a trap code.
static jmp_buf* g_unwind_target;

void wasm_rt_trap(wasm_rt_trap_t code) {
  // Zero is what setjmp returns on its first pass, and longjmp turns a 0 into 1, which would be
  // read as `WASM_RT_TRAP_OOB`.
  assert(code != WASM_RT_TRAP_NONE);
#if WASM_RT_USE_STACK_DEPTH_COUNT
  // The jump discards the active frames without running the rest of their code, so the depth must
  // be put back to its value at `wasm_rt_impl_try`.
  wasm_rt_call_stack_depth = wasm_rt_saved_call_stack_depth;
#endif

#ifdef WASM_RT_TRAP_HANDLER
  WASM_RT_TRAP_HANDLER(code);
  // The handler must not return: this function is declared noreturn, and `wasm_rt_unreachable` may
  // be a compiler hint that generates no stop.
  wasm_rt_unreachable();
#else
  // The frame that called `wasm_rt_impl_try` must still be active, since the buffer is only valid
  // for that long.
  WASM_RT_LONGJMP(wasm_rt_jmp_buf, code);
#endif
}

static bool func_types_are_equal(FuncType* a, FuncType* b) {
  // The counts must match first, because the loops below use the counts of `a` to index the arrays
  // of `b`.
  if (a->param_count != b->param_count || a->result_count != b->result_count)
    return 0;
  uint32_t i;
  for (i = 0; i < a->param_count; ++i)
    if (a->params[i] != b->params[i])
      return 0;
  for (i = 0; i < a->result_count; ++i)
    if (a->results[i] != b->results[i])
      return 0;
  return 1;
}

// Interns a signature: the varargs are gathered on the stack, compared with each registered type,
// and copied to the heap only if no match is found. Repeated registration therefore allocates
// nothing and yields the same index.
uint32_t wasm_rt_register_func_type(uint32_t param_count,
                                    uint32_t result_count,
                                    ...) {
  size_t param_size = param_count * sizeof(wasm_rt_type_t);
  size_t result_size = result_count * sizeof(wasm_rt_type_t);
  FuncType func_type;
  func_type.param_count = param_count;
  func_type.params = alloca(param_size);
  func_type.result_count = result_count;
  func_type.results = alloca(result_size);

  va_list args;
  va_start(args, result_count);

  uint32_t i;
  // Parameters must be read before results, as both share one argument list. For counts 2 and 1,
  // the first two values are parameters and the third is the result.
  for (i = 0; i < param_count; ++i)
    func_type.params[i] = va_arg(args, wasm_rt_type_t);
  for (i = 0; i < result_count; ++i)
    func_type.results[i] = va_arg(args, wasm_rt_type_t);
  va_end(args);

  // Indices are one-based, so a match in slot 0 returns 1. No registered type gets 0, the
  // `func_type` of a null funcref.
  for (i = 0; i < g_func_type_count; ++i)
    if (func_types_are_equal(&g_func_types[i], &func_type))
      return i + 1;

  // This is a new/unseed type.  Copy our stack allocated params/results into
  // permanent heap allocated space.
  wasm_rt_type_t* params = malloc(param_size);
  wasm_rt_type_t* results = malloc(result_size);
  memcpy(params, func_type.params, param_size);
  memcpy(results, func_type.results, result_size);
  // The stack arrays vanish on return, so the stored entry has to refer to the heap copies.
  func_type.params = params;
  func_type.results = results;

  uint32_t idx = g_func_type_count++;
  g_func_types = realloc(g_func_types, g_func_type_count * sizeof(FuncType));
  g_func_types[idx] = func_type;
  return idx + 1;
}

// Tags count up from 0 and are not deduplicated: registering the same size twice gives two
// different tags.
uint32_t wasm_rt_register_tag(uint32_t size) {
  static uint32_t s_tag_count = 0;

  // Rejecting large sizes here keeps payloads of registered tags within `g_active_exception`.
  // Exactly 65536 bytes is still accepted.
  if (size > MAX_EXCEPTION_SIZE) {
    wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  }
  return s_tag_count++;
}

// Call this before `wasm_rt_throw`, which carries no payload itself; the catching side reads the
// tag, size and contents through the accessors below.
void wasm_rt_load_exception(uint32_t tag, uint32_t size, const void* values) {
  assert(size <= MAX_EXCEPTION_SIZE);

  g_active_exception_tag = tag;
  g_active_exception_size = size;

  // With a size of 0, `values` is not read and the old buffer bytes remain, so readers must go by
  // the size.
  if (size) {
    memcpy(g_active_exception, values, size);
  }
}

WASM_RT_NO_RETURN void wasm_rt_throw(void) {
  WASM_RT_LONGJMP(*g_unwind_target, WASM_RT_TRAP_UNCAUGHT_EXCEPTION);
}

// Code that installs its own target can save this pointer first and put it back afterwards.
WASM_RT_UNWIND_TARGET* wasm_rt_get_unwind_target(void) {
  return g_unwind_target;
}

// Only the pointer is kept, so the buffer must outlive its use as target and be filled by
// `wasm_rt_try` before anything is thrown.
void wasm_rt_set_unwind_target(WASM_RT_UNWIND_TARGET* target) {
  g_unwind_target = target;
}

uint32_t wasm_rt_exception_tag(void) {
  return g_active_exception_tag;
}

uint32_t wasm_rt_exception_size(void) {
  return g_active_exception_size;
}

// Returns the shared buffer itself, not a copy. Copy the contents out before another exception is
// loaded.
void* wasm_rt_exception(void) {
  return g_active_exception;
}

#ifdef _WIN32
static void* os_mmap(size_t size) {
  // Reserves address space without committing storage; touching it raises an access violation
  // until `os_mprotect` commits the range.
  void* ret = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS);
  return ret;
}

static int os_munmap(void* addr, size_t size) {
  // Windows can only unmap the whole mapping
  (void)size; /* unused */
  // `MEM_RELEASE` requires a size of 0 and the base address of the reservation. The nonzero
  // success value is mapped to 0, as `munmap` reports it.
  BOOL succeeded = VirtualFree(addr, 0, MEM_RELEASE);
  return succeeded ? 0 : -1;
}

static int os_mprotect(void* addr, size_t size) {
  // `VirtualAlloc` rejects a zero size, so without this check a memory with no initial pages would
  // count as a failure.
  if (size == 0) {
    return 0;
  }
  void* ret = VirtualAlloc(addr, size, MEM_COMMIT, PAGE_READWRITE);
  if (ret == addr) {
    return 0;
  }
  VirtualFree(addr, 0, MEM_RELEASE);
  return -1;
}

static void os_print_last_error(const char* msg) {
  // Read the error code first, before another API call can replace it.
  DWORD errorMessageID = GetLastError();
  if (errorMessageID != 0) {
    LPSTR messageBuffer = 0;
    // The api creates the buffer that holds the message
    size_t size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        NULL, errorMessageID, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        (LPSTR)&messageBuffer, 0, NULL);
    (void)size;
    printf("%s. %s\n", msg, messageBuffer);
    // `FORMAT_MESSAGE_ALLOCATE_BUFFER` allocates with the local heap, so the text is released with
    // `LocalFree`.
    LocalFree(messageBuffer);
  } else {
    printf("%s. No error code.\n", msg);
  }
}

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY

static LONG os_signal_handler(PEXCEPTION_POINTERS info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    wasm_rt_trap(WASM_RT_TRAP_OOB);
  } else if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  }
  // Reached only for other exception codes, since `wasm_rt_trap` does not return. They are passed
  // on to the next handler.
  return EXCEPTION_CONTINUE_SEARCH;
}

static void os_install_signal_handler(void) {
  g_sig_handler_handle =
      AddVectoredExceptionHandler(1 /* CALL_FIRST */, os_signal_handler);
}

static void os_cleanup_signal_handler(void) {
  RemoveVectoredExceptionHandler(g_sig_handler_handle);
}

#endif

#else
static void* os_mmap(size_t size) {
  // `PROT_NONE` makes every access fault until `os_mprotect` opens part of the range.
  int map_prot = PROT_NONE;
  int map_flags = MAP_ANONYMOUS | MAP_PRIVATE;
  uint8_t* addr = mmap(NULL, size, map_prot, map_flags, -1, 0);
  // `mmap` signals failure with `MAP_FAILED`, not null, so it is converted for the caller's null
  // check.
  if (addr == MAP_FAILED)
    return NULL;
  return addr;
}

static int os_munmap(void* addr, size_t size) {
  return munmap(addr, size);
}

static int os_mprotect(void* addr, size_t size) {
  return mprotect(addr, size, PROT_READ | PROT_WRITE);
}

static void os_print_last_error(const char* msg) {
  perror(msg);
}

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY
static void os_signal_handler(int sig, siginfo_t* si, void* unused) {
  // `SEGV_ACCERR` means the address is mapped but access is denied, as in the reserved part of a
  // linear memory. Other codes are reported as stack exhaustion. On Apple platforms both traps
  // share one value.
  if (si->si_code == SEGV_ACCERR) {
    wasm_rt_trap(WASM_RT_TRAP_OOB);
  } else {
    wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  }
}

static void os_install_signal_handler(void) {
  /* Use alt stack to handle SIGSEGV from stack overflow */
  g_alt_stack = malloc(SIGSTKSZ);
  if (g_alt_stack == NULL) {
    perror("malloc failed");
    abort();
  }

  stack_t ss;
  ss.ss_sp = g_alt_stack;
  ss.ss_flags = 0;
  ss.ss_size = SIGSTKSZ;
  if (sigaltstack(&ss, NULL) != 0) {
    perror("sigaltstack failed");
    abort();
  }

  struct sigaction sa;
  // `SA_ONSTACK` is needed because an overflowed stack has no room for a handler frame;
  // `SA_SIGINFO` supplies the `siginfo_t` that the handler inspects.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = os_signal_handler;

  /* Install SIGSEGV and SIGBUS handlers, since macOS seems to use SIGBUS. */
  if (sigaction(SIGSEGV, &sa, NULL) != 0 || sigaction(SIGBUS, &sa, NULL) != 0) {
    perror("sigaction failed");
    abort();
  }
}

static void os_cleanup_signal_handler(void) {
  /* Undo what was done in os_install_signal_handler */
  struct sigaction sa;
  sa.sa_handler = SIG_DFL;
  if (sigaction(SIGSEGV, &sa, NULL) != 0 || sigaction(SIGBUS, &sa, NULL)) {
    perror("sigaction failed");
    abort();
  }

  if (sigaltstack(NULL, NULL) != 0) {
    perror("sigaltstack failed");
    abort();
  }

  free(g_alt_stack);
}
#endif

#endif

void wasm_rt_init(void) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY
  // Makes repeated calls harmless; a second installation would allocate another alternate stack
  // and lose the pointer to the first.
  if (!g_signal_handler_installed) {
    g_signal_handler_installed = true;
    os_install_signal_handler();
  }
#endif
}

bool wasm_rt_is_initialized(void) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY
  return g_signal_handler_installed;
#else
  // Without signal recovery `wasm_rt_init` has nothing to set up, so the runtime counts as ready
  // from the start.
  return true;
#endif
}

void wasm_rt_free(void) {
  for (uint32_t i = 0; i < g_func_type_count; ++i) {
    free(g_func_types[i].params);
    free(g_func_types[i].results);
  }

  // Clearing the count and pointer lets registration start over from index 1. Indices handed out
  // earlier no longer refer to anything.
  g_func_type_count = 0;
  free(g_func_types);
  g_func_types = NULL;

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER && !WASM_RT_SKIP_SIGNAL_RECOVERY
  os_cleanup_signal_handler();
#endif
}

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory,
                             uint32_t initial_pages,
                             uint32_t max_pages) {
  uint32_t byte_length = initial_pages * PAGE_SIZE;
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
  /* Reserve 8GiB. */
  void* addr = os_mmap(0x200000000ul);

  if (!addr) {
    os_print_last_error("os_mmap failed.");
    abort();
  }
  // Only the first `byte_length` bytes become accessible. With one page, offset 65535 works while
  // offset 65536 faults and is turned into an out-of-bounds trap, so no explicit check is needed.
  int ret = os_mprotect(addr, byte_length);
  if (ret != 0) {
    os_print_last_error("os_mprotect failed.");
    abort();
  }
  memory->data = addr;
#else
  memory->data = calloc(byte_length, 1);
#endif
  memory->size = byte_length;
  memory->pages = initial_pages;
  memory->max_pages = max_pages;
}

// Fields are updated only after the storage has been obtained. From 1 page with a maximum of 2, a
// delta of 1 returns 1 and sets the size to 131072; a delta of 2 returns 0xffffffff.
uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta) {
  uint32_t old_pages = memory->pages;
  uint32_t new_pages = memory->pages + delta;
  if (new_pages == 0) {
    return 0;
  }
  // The first comparison catches a 32-bit page sum that wrapped around to a smaller number.
  if (new_pages < old_pages || new_pages > memory->max_pages) {
    return (uint32_t)-1;
  }
  uint32_t old_size = old_pages * PAGE_SIZE;
  uint32_t new_size = new_pages * PAGE_SIZE;
  uint32_t delta_size = delta * PAGE_SIZE;
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
  // The reservation already covers the larger size, so the data stays at the same address. Newly
  // opened pages read as zero, which is why this branch has no `memset`.
  uint8_t* new_data = memory->data;
  int ret = os_mprotect(new_data + old_size, delta_size);
  if (ret != 0) {
    return (uint32_t)-1;
  }
#else
  // The block may move, so pointers derived from the old `memory->data` must be reloaded after a
  // successful grow. On failure the old block stays valid.
  uint8_t* new_data = realloc(memory->data, new_size);
  if (new_data == NULL) {
    return (uint32_t)-1;
  }
#if !WABT_BIG_ENDIAN
  memset(new_data + old_size, 0, delta_size);
#endif
#endif
#if WABT_BIG_ENDIAN
  // Big-endian hosts keep existing data flush with the end of the buffer, so new zeroed space goes
  // at the front. Growing from 1 to 2 pages moves the data to offset 65536. `memmove` is required
  // because the ranges can overlap.
  memmove(new_data + new_size - old_size, new_data, old_size);
  memset(new_data, 0, delta_size);
#endif
  memory->pages = new_pages;
  memory->size = new_size;
  memory->data = new_data;
  return old_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
  os_munmap(memory->data, memory->size);  // ignore error?
#else
  free(memory->data);
#endif
}

// Generates allocate, free and grow functions for one element type. The new count is computed in
// 64 bits so it cannot wrap before the limit check: size 5 plus delta 6 with a maximum of 10
// returns 0xffffffff. A failed `realloc` leaves the table unchanged, and a successful one may move
// `data`.
#define DEFINE_TABLE_OPS(type)                                          \
  void wasm_rt_allocate_##type##_table(wasm_rt_##type##_table_t* table, \
                                       uint32_t elements,               \
                                       uint32_t max_elements) {         \
    table->size = elements;                                             \
    table->max_size = max_elements;                                     \
    table->data = calloc(table->size, sizeof(wasm_rt_##type##_t));      \
  }                                                                     \
  void wasm_rt_free_##type##_table(wasm_rt_##type##_table_t* table) {   \
    free(table->data);                                                  \
  }                                                                     \
  uint32_t wasm_rt_grow_##type##_table(wasm_rt_##type##_table_t* table, \
                                       uint32_t delta,                  \
                                       wasm_rt_##type##_t init) {       \
    uint32_t old_elems = table->size;                                   \
    uint64_t new_elems = (uint64_t)table->size + delta;                 \
    if (new_elems == 0) {                                               \
      return 0;                                                         \
    }                                                                   \
    if ((new_elems < old_elems) || (new_elems > table->max_size)) {     \
      return (uint32_t)-1;                                              \
    }                                                                   \
    void* new_data =                                                    \
        realloc(table->data, new_elems * sizeof(wasm_rt_##type##_t));   \
    if (!new_data) {                                                    \
      return (uint32_t)-1;                                              \
    }                                                                   \
    table->data = new_data;                                             \
    table->size = new_elems;                                            \
    for (uint32_t i = old_elems; i < new_elems; i++) {                  \
      table->data[i] = init;                                            \
    }                                                                   \
    return old_elems;                                                   \
  }

DEFINE_TABLE_OPS(funcref)
DEFINE_TABLE_OPS(externref)

const char* wasm_rt_strerror(wasm_rt_trap_t trap) {
  // When the two traps are merged they have the same enum value, so a separate exhaustion label
  // would be a duplicate case and fail to compile. The returned strings are literals and must not
  // be freed.
  switch (trap) {
    case WASM_RT_TRAP_NONE:
      return "No error";
    case WASM_RT_TRAP_OOB:
#if WASM_RT_MERGED_OOB_AND_EXHAUSTION_TRAPS
      return "Out-of-bounds access in linear memory or a table, or call stack "
             "exhausted";
#else
      return "Out-of-bounds access in linear memory or a table";
    case WASM_RT_TRAP_EXHAUSTION:
      return "Call stack exhausted";
#endif
    case WASM_RT_TRAP_INT_OVERFLOW:
      return "Integer overflow on divide or truncation";
    case WASM_RT_TRAP_DIV_BY_ZERO:
      return "Integer divide by zero";
    case WASM_RT_TRAP_INVALID_CONVERSION:
      return "Conversion from NaN to integer";
    case WASM_RT_TRAP_UNREACHABLE:
      return "Unreachable instruction executed";
    case WASM_RT_TRAP_CALL_INDIRECT:
      return "Invalid call_indirect";
    case WASM_RT_TRAP_UNCAUGHT_EXCEPTION:
      return "Uncaught exception";
  }
  // Reached for values outside the enum, so callers get a printable string instead of null.
  return "invalid trap code";
}
