/* The export layer of the JavaScript guest: what the host may call in the
 * WebAssembly module, and the three host functions the module calls back.
 *
 * Everything that crosses the boundary is bytes in the guest's linear memory,
 * little-endian, in the layouts the host's record codecs read and write.
 * Errors found here never trap: they come back as error records (tag 10) or
 * negative codes, and the guest stays usable.
 */
#include <malloc.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quickjs.h"

/* The strings given here are the names the host links against, so a C function can be renamed
   freely but its string cannot. */
#define GUEST_IMPORT(mod, fn) __attribute__((import_module(mod), import_name(fn)))
#define GUEST_EXPORT(fn) __attribute__((export_name(fn)))

GUEST_IMPORT("host", "interrupt") int32_t host_interrupt(void);
/* Returns the byte length of the host's answer, or a negative number on failure. The answer is
   then fetched with host_read, whose destination must have room for that length. */
GUEST_IMPORT("host", "call") int32_t host_call(int32_t id, const uint8_t* args, uint32_t len);
GUEST_IMPORT("host", "read") void host_read(uint8_t* dest);

/* Constructors of the module; a reactor's _initialize would run them, but the
 * host never calls _initialize, so qjs_init does, once. */
extern void __wasm_call_ctors(void);

/* These tags serve only the records in out_buf. Native results and call arguments have numberings
   of their own: a string is 4 here, 3 in decode_native_result and 0 in qjs_call. */
enum { TAG_UNDEFINED = 0, TAG_NULL = 1, TAG_BOOL = 2, TAG_NUMBER = 3, TAG_STRING = 4, TAG_OTHER = 5, TAG_ERROR = 10 };
/* METHOD_NAME_MAX is exclusive, so a name of 96 bytes is refused; the other limits are inclusive,
   and the two name buffers add one byte for the terminator. */
enum { SLOT_COUNT = 8, SLOT_NAME_MAX = 23, METHOD_NAME_MAX = 96, CALL_ARGS_MAX = 16, INSTALL_NAME_MAX = 127 };

/* One runtime and one context serve the whole module. qjs_install, qjs_eval and qjs_call use them
   without a check, so qjs_init must have returned 0 first. */
static JSRuntime* rt;
static JSContext* ctx;
static int ctors_done;

/* The runtime's allocation count: the out-of-memory rule of the error record
 * needs the bytes in use, which QuickJS keeps in its malloc state. */
static JSMallocState* malloc_state;
static size_t memory_limit; /* 0: none */

/* Keeps an object from qjs_eval alive for later qjs_call calls. The slot owns one reference in
   value, which means something only while used is set. No code clears used, so eight different
   names fill the table for good. */
typedef struct {
    char name[SLOT_NAME_MAX + 1];
    size_t name_len;
    int used;
    JSValue value;
} Slot;
static Slot slots[SLOT_COUNT];

/* Holds the latest record only: each new one starts again at out_len 0. The host must copy a
   record before its next qjs_eval or qjs_call, and ask for the pointer again, since growing may
   move the buffer. */
static uint8_t* out_buf;
static size_t out_cap;
static size_t out_len;

/* QuickJS writes a lone surrogate as its three-byte form (ED A0..BF xx),
 * which is not UTF-8; the host would read three replacement characters. Each
 * becomes one U+FFFD (EF BF BD), as every UTF-8 encoder of a JavaScript
 * string writes it; same length, in place. Surrogate pairs arrive already
 * combined into four-byte sequences. */
static void replace_lone_surrogates(char* text, size_t len) {
    /* Read as unsigned, because a signed char would never equal 0xED. */
    unsigned char* p = (unsigned char*)text;
    for (size_t i = 0; i + 2 < len; i++) {
        /* The range of the second byte matters: ED 80..9F begins ordinary characters up to U+D7FF,
           which must stay as they are. */
        if (p[i] == 0xED && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && (p[i + 2] & 0xC0) == 0x80) {
            p[i] = 0xEF;
            p[i + 1] = 0xBF;
            p[i + 2] = 0xBD;
            i += 2;
        }
    }
}

/* ---- the runtime's allocator: QuickJS's own rule, with the state kept ---- */

static size_t usable(const void* p) { return p ? malloc_usable_size((void*)p) : 0; }

static void* guest_malloc(JSMallocState* s, size_t size) {
    /* Stored on each call, not just the first: JS_NewRuntime2 makes its first allocation with a
       temporary state and then copies that into the runtime, so only later calls bring the lasting
       address. */
    malloc_state = s;
    /* The check uses the size asked for, while the charge below is the block's real size plus 8,
       so the total can end slightly above the limit. */
    if (s->malloc_size + size > s->malloc_limit) return NULL;
    void* p = malloc(size);
    if (!p) return NULL;
    s->malloc_count++;
    s->malloc_size += usable(p) + 8;
    return p;
}

static void guest_free(JSMallocState* s, void* p) {
    malloc_state = s;
    if (!p) return;
    s->malloc_count--;
    /* Must come before free, as the size of a released block can no longer be asked. The 8 mirrors
       the charge in guest_malloc. */
    s->malloc_size -= usable(p) + 8;
    free(p);
}

static void* guest_realloc(JSMallocState* s, void* p, size_t size) {
    malloc_state = s;
    if (!p) return size ? guest_malloc(s, size) : NULL;
    size_t old = usable(p);
    if (size == 0) {
        guest_free(s, p);
        return NULL;
    }
    /* When a block shrinks, size - old wraps, but the unsigned sum still comes out right: with
       1000 in use, old 104 and size 40, it is 936. */
    if (s->malloc_size + size - old > s->malloc_limit) return NULL;
    void* q = realloc(p, size);
    if (!q) return NULL;
    /* Only the difference is charged; the block count and the 8 bytes of overhead stay, since it
       is still one block. If realloc fails, the old block stays valid and counted. */
    s->malloc_size += usable(q) - old;
    return q;
}

static const JSMallocFunctions guest_malloc_functions = {guest_malloc, guest_free, guest_realloc, usable};

/* ---- the output buffer and its records ---- */

static int reserve(size_t extra) {
    /* Capacity doubles from 256, so a record of 305 bytes gets 512. The buffer comes from plain
       realloc and does not count against the script's memory limit. */
    if (out_len + extra <= out_cap) return 1;
    size_t cap = out_cap ? out_cap : 256;
    while (cap < out_len + extra) cap *= 2;
    uint8_t* grown = realloc(out_buf, cap);
    if (!grown) return 0;
    out_buf = grown;
    out_cap = cap;
    return 1;
}

/* Does no bounds check; the caller must have reserved n bytes. */
static void put_bytes(const void* p, size_t n) {
    memcpy(out_buf + out_len, p, n);
    out_len += n;
}

static void put_u32(uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    put_bytes(b, 4);
}

/* A record of one tag and an optional text; the buffer is at least 256 bytes,
 * so when it cannot grow the out-of-memory record still fits. */
static void record_text(uint8_t tag, const char* text, size_t len) {
    out_len = 0;
    /* One tag byte, four length bytes and the text: a text of 3 bytes makes a record of 8. */
    if (!reserve(1 + 4 + len)) {
        static const char oom[] = "out of memory";
        out_len = 0;
        if (!reserve(1 + 4 + sizeof oom - 1)) return;
        tag = TAG_ERROR;
        text = oom;
        len = sizeof oom - 1;
    }
    put_bytes(&tag, 1);
    put_u32((uint32_t)len);
    put_bytes(text, len);
}

static void record_tag(uint8_t tag) {
    out_len = 0;
    if (!reserve(1)) return;
    put_bytes(&tag, 1);
}

/* Returns 10, the value of TAG_ERROR, which qjs_eval and qjs_call pass on as their result; 0 means
   that a value was recorded. */
static int record_error_text(const char* text) {
    record_text(TAG_ERROR, text, strlen(text));
    return 10;
}

/* The pending exception as an error record. */
static int record_exception(void) {
    /* Taking the exception also clears it from the context, so the next call starts without one
       pending. The value is owned here and freed at the end. */
    JSValue ex = JS_GetException(ctx);
    int done = 0;
    if (JS_IsError(ctx, ex)) {
        JSValue message = JS_GetPropertyStr(ctx, ex, "message");
        if (JS_IsString(message)) {
            size_t len;
            const char* text = JS_ToCStringLen(ctx, &len, message);
            if (text) {
                replace_lone_surrogates((char*)text, len);
                record_text(TAG_ERROR, text, len);
                JS_FreeCString(ctx, text);
                done = 1;
            }
        }
        /* Reading message may run a getter that throws; that second exception has to be cleared as
           well. */
        if (JS_IsException(message)) JS_FreeValue(ctx, JS_GetException(ctx));
        JS_FreeValue(ctx, message);
    }
    if (!done) {
        /* A thrown value that is no object counts as out of memory when less than about a
           sixteenth of the limit is left. With a limit of 1,600,000 bytes, that begins at
           1,500,000 in use. Other values, such as a thrown number, get the general text. */
        if (!JS_IsObject(ex) && memory_limit && malloc_state &&
            malloc_state->malloc_size + memory_limit / 16 >= memory_limit)
            record_error_text("out of memory");
        else
            record_error_text("Exception generated by QuickJS");
    }
    JS_FreeValue(ctx, ex);
    return 10;
}

/* Borrows v, so the caller still frees it. Tag and payload are written in that order because
   record_tag resets the buffer. Objects, functions and symbols yield only TAG_OTHER, with no
   content. */
static int record_value(JSValueConst v) {
    if (JS_IsUndefined(v)) {
        record_tag(TAG_UNDEFINED);
    } else if (JS_IsNull(v)) {
        record_tag(TAG_NULL);
    } else if (JS_IsBool(v)) {
        uint8_t b = (uint8_t)JS_ToBool(ctx, v);
        record_tag(TAG_BOOL);
        if (reserve(1)) put_bytes(&b, 1);
    } else if (JS_IsNumber(v)) {
        double d;
        /* Integers take this path too, so the host receives every number as an 8-byte double. */
        JS_ToFloat64(ctx, &d, v);
        record_tag(TAG_NUMBER);
        if (reserve(8)) put_bytes(&d, 8);
    } else if (JS_IsString(v)) {
        size_t len;
        const char* text = JS_ToCStringLen(ctx, &len, v);
        if (!text) return record_exception();
        replace_lone_surrogates((char*)text, len);
        record_text(TAG_STRING, text, len);
        JS_FreeCString(ctx, text);
    } else {
        record_tag(TAG_OTHER);
    }
    return 0;
}

/* Reads byte by byte, so the offset needs no alignment; fields after a name or text can start
   anywhere. */
static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Leaves the error pending and returns the exception marker, which the caller must return to
   QuickJS. The message is defined, not assigned, so no setter in a prototype runs. */
static JSValue throw_message(JSContext* c, const char* message) {
    JSValue error = JS_NewError(c);
    if (JS_IsException(error)) return error;
    JS_DefinePropertyValueStr(c, error, "message", JS_NewString(c, message),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    return JS_Throw(c, error);
}

/* ---- natives: script calls the host ---- */

typedef struct {
    uint8_t* data;
    size_t len, cap;
} Buffer;

/* The capacity must not be zero, or the doubling would never end; trampoline starts with 256. On
   failure the old data stays valid, and the caller frees it. */
static int buffer_put(Buffer* b, const void* p, size_t n) {
    if (b->len + n > b->cap) {
        size_t cap = b->cap;
        while (cap < b->len + n) cap *= 2;
        uint8_t* grown = realloc(b->data, cap);
        if (!grown) return 0;
        b->data = grown;
        b->cap = cap;
    }
    memcpy(b->data + b->len, p, n);
    b->len += n;
    return 1;
}

static int buffer_u32(Buffer* b, uint32_t v) {
    uint8_t x[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return buffer_put(b, x, 4);
}

/* The first byte is the kind: 1 bool, 2 64-bit integer, 3 string, 4 list of 32-bit integers, 5
   list of strings. An empty answer or an unknown kind becomes undefined, and a payload that is cut
   short falls back to a default instead of throwing. */
static JSValue decode_native_result(JSContext* c, const uint8_t* r, size_t n) {
    if (n == 0) return JS_UNDEFINED;
    switch (r[0]) {
    case 1:
        return JS_NewBool(c, n >= 2 && r[1] != 0);
    case 2: {
        if (n < 9) return JS_NewInt32(c, 0);
        uint64_t u = (uint64_t)read_u32(r + 1) | ((uint64_t)read_u32(r + 5) << 32);
        int64_t v = (int64_t)u;
        /* Values that fit 32 bits become QuickJS integers; 3,000,000,000 becomes a double, and
           beyond 2^53 low digits may be rounded away. */
        if (v >= INT32_MIN && v <= INT32_MAX) return JS_NewInt32(c, (int32_t)v);
        return JS_NewFloat64(c, (double)v);
    }
    case 3: {
        if (n < 5) return JS_UNDEFINED;
        uint32_t len = read_u32(r + 1);
        /* Compared with what is left, not as len + 5, which could wrap around for a huge length. */
        if (len > n - 5) return JS_UNDEFINED;
        return JS_NewStringLen(c, (const char*)r + 5, len);
    }
    case 4:
    case 5: {
        JSValue array = JS_NewArray(c);
        if (JS_IsException(array) || n < 5) return array;
        uint32_t count = read_u32(r + 1);
        size_t at = 5;
        for (uint32_t i = 0; i < count; i++) {
            JSValue item;
            int last = 0;
            if (r[0] == 4) {
                /* An integer list that is cut short ends with one 0 in place of the first missing
                   entry: a count of 5 with 8 payload bytes gives two integers and a 0. A string
                   list just stops. */
                if (n - at < 4) {
                    item = JS_NewInt32(c, 0);
                    last = 1;
                } else {
                    item = JS_NewInt32(c, (int32_t)read_u32(r + at));
                    at += 4;
                }
            } else {
                if (n - at < 4) break;
                uint32_t len = read_u32(r + at);
                if (len > n - at - 4) break;
                item = JS_NewStringLen(c, (const char*)r + at + 4, len);
                at += 4 + (size_t)len;
            }
            /* Defined, not assigned: a setter a script put on an index of
               Object.prototype or Array.prototype must not swallow the
               entries the host answered. */
            if (JS_DefinePropertyValueUint32(c, array, i, item, JS_PROP_C_W_E | JS_PROP_THROW) < 0) {
                JS_FreeValue(c, array);
                return JS_EXCEPTION;
            }
            if (last) break;
        }
        return array;
    }
    default:
        return JS_UNDEFINED;
    }
}

/* Sends the count, then for each argument its value as a double, a text length and the text, so
   the host can pick the form it needs. One argument "ab" takes 4 + 8 + 4 + 2 = 18 bytes. The id
   comes from the function data that qjs_install attached. */
static JSValue trampoline(JSContext* c, JSValueConst this_val, int argc, JSValueConst* argv, int magic,
                          JSValue* data) {
    (void)this_val;
    (void)magic;
    int32_t id = JS_VALUE_GET_INT(data[0]);
    Buffer b = {malloc(256), 0, 256};
    if (!b.data) return throw_message(c, "out of memory");
    int ok = buffer_u32(&b, (uint32_t)argc);
    for (int i = 0; ok && i < argc; i++) {
        double number;
        /* Converting an object can run script through valueOf or toString, which may call another
           native. That is over before host_call, and the buffer is local, so nested calls do not
           mix their data. */
        if (JS_ToFloat64(c, &number, argv[i]) < 0) {
            /* A value that cannot be converted, such as a symbol, is sent as NaN with an empty
               text. The exception is dropped so that the native call can go on. */
            JS_FreeValue(c, JS_GetException(c));
            number = NAN;
        }
        size_t len = 0;
        const char* text = JS_ToCStringLen(c, &len, argv[i]);
        if (!text) {
            JS_FreeValue(c, JS_GetException(c));
            len = 0;
        } else {
            replace_lone_surrogates((char*)text, len);
        }
        ok = buffer_put(&b, &number, 8) && buffer_u32(&b, (uint32_t)len) && (len == 0 || buffer_put(&b, text, len));
        if (text) JS_FreeCString(c, text);
    }
    if (!ok) {
        free(b.data);
        return throw_message(c, "out of memory");
    }
    int32_t n = host_call(id, b.data, (uint32_t)b.len);
    free(b.data);
    if (n < 0) return throw_message(c, "host call failed");
    /* An empty answer still asks for one byte, because malloc(0) may return NULL and would look
       like a lack of memory. */
    uint8_t* result = malloc(n > 0 ? (size_t)n : 1);
    if (!result) return throw_message(c, "out of memory");
    host_read(result);
    JSValue value = decode_native_result(c, result, (size_t)n);
    free(result);
    return value;
}

/* ---- exports ---- */

GUEST_EXPORT("qjs_alloc") void* qjs_alloc(uint32_t size) { return malloc(size ? size : 1); }

/* For blocks from qjs_alloc. The exports do not free the buffers passed to them, so the host
   releases its inputs itself. */
GUEST_EXPORT("qjs_free") void qjs_free(void* p) { free(p); }

GUEST_EXPORT("qjs_out_ptr") uint8_t* qjs_out_ptr(void) { return out_buf; }

GUEST_EXPORT("qjs_out_len") uint32_t qjs_out_len(void) { return (uint32_t)out_len; }

/* QuickJS polls this while script runs; a nonzero answer ends the script with an exception that
   its own catch blocks cannot stop. */
static int interrupt_handler(JSRuntime* r, void* opaque) {
    (void)r;
    (void)opaque;
    return host_interrupt() != 0;
}

/* The memory limit is set before the context is made, so the built-in objects count towards it.
   Returns -1 if the runtime and -2 if the context cannot be created. */
GUEST_EXPORT("qjs_init") int32_t qjs_init(uint32_t limit, uint32_t stack) {
    if (!ctors_done) {
        ctors_done = 1;
        __wasm_call_ctors();
    }
    rt = JS_NewRuntime2(&guest_malloc_functions, NULL);
    if (!rt) return -1;
    if (limit) {
        JS_SetMemoryLimit(rt, limit);
        memory_limit = limit;
    }
    JS_SetMaxStackSize(rt, stack);
    ctx = JS_NewContext(rt);
    if (!ctx) return -2;
    JS_SetInterruptHandler(rt, interrupt_handler, NULL);
    return 0;
}

GUEST_EXPORT("qjs_set_memory_limit") void qjs_set_memory_limit(uint32_t bytes) {
    /* Kept in step with the runtime, as record_exception judges by this copy. */
    memory_limit = bytes;
    if (rt) JS_SetMemoryLimit(rt, bytes);
}

/* Builds an object with one function per table entry and makes it a global. The table is a count,
   then id, name length and name bytes for each entry. Returns -1 for a long global name, -2 for a
   malformed table, -3 if the object or a function cannot be made, -4 if the global cannot be set. */
GUEST_EXPORT("qjs_install")
int32_t qjs_install(const char* name, uint32_t len, const uint8_t* table, uint32_t tlen) {
    if (len > INSTALL_NAME_MAX) return -1;
    char global_name[INSTALL_NAME_MAX + 1];
    memcpy(global_name, name, len);
    global_name[len] = '\0';
    JSValue object = JS_NewObject(ctx);
    if (JS_IsException(object)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return -3;
    }
    if (tlen >= 4 && table) {
        uint32_t count = read_u32(table);
        size_t at = 4;
        for (uint32_t i = 0; i < count; i++) {
            /* The offset never passes tlen, so the subtraction cannot wrap. */
            if (tlen - at < 8) goto malformed;
            uint32_t id = read_u32(table + at);
            uint32_t name_len = read_u32(table + at + 4);
            at += 8;
            if (name_len > tlen - at || name_len >= 128) goto malformed;
            char prop[128];
            memcpy(prop, table + at, name_len);
            prop[name_len] = '\0';
            at += name_len;
            JSValue id_value = JS_NewInt32(ctx, (int32_t)id);
            JSValue fn = JS_NewCFunctionData(ctx, trampoline, 0, 0, 1, &id_value);
            /* JS_SetPropertyStr takes over fn even when it fails, so only the object is left to
               free. */
            if (JS_IsException(fn) || JS_SetPropertyStr(ctx, object, prop, fn) < 0) {
                JS_FreeValue(ctx, JS_GetException(ctx));
                JS_FreeValue(ctx, object);
                return -3;
            }
        }
    }
    JSValue global = JS_GetGlobalObject(ctx);
    /* The object now belongs to this call, whatever its outcome; the malformed path frees it
       because it leaves before this point. */
    int set = JS_SetPropertyStr(ctx, global, global_name, object);
    JS_FreeValue(ctx, global);
    if (set < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return -4;
    }
    return 0;
malformed:
    JS_FreeValue(ctx, object);
    return -2;
}

static Slot* find_slot(const char* name, size_t len) {
    if (len > SLOT_NAME_MAX) return NULL;
    for (int i = 0; i < SLOT_COUNT; i++)
        if (slots[i].used && slots[i].name_len == len && memcmp(slots[i].name, name, len) == 0) return &slots[i];
    return NULL;
}

/* Without a slot the result is recorded for the host; with one, the result must be an object and
   is kept under that name, and the record is just undefined. QuickJS needs a zero byte at
   code[len], which len does not count. */
GUEST_EXPORT("qjs_eval")
int32_t qjs_eval(const char* code, uint32_t len, const char* slot, uint32_t slen) {
    /* The host may enter at a different stack depth each time, and QuickJS measures its stack
       limit from the top noted here. */
    JS_UpdateStackTop(rt);
    JSValue value = JS_Eval(ctx, code, len, "eval_script", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    if (JS_IsException(value)) return record_exception();
    if (!slot) {
        int code_back = record_value(value);
        JS_FreeValue(ctx, value);
        return code_back;
    }
    if (!JS_IsObject(value)) {
        JS_FreeValue(ctx, value);
        return record_error_text("Error converting from js value into type 'object'");
    }
    /* A slot of the same name is reused first, so evaluating again replaces the object. A name
       that is too long finds neither kind and also ends in "no free slot". */
    Slot* s = find_slot(slot, slen);
    if (!s && slen <= SLOT_NAME_MAX) {
        for (int i = 0; i < SLOT_COUNT && !s; i++)
            if (!slots[i].used) s = &slots[i];
    }
    if (!s) {
        JS_FreeValue(ctx, value);
        return record_error_text("no free slot");
    }
    if (s->used) JS_FreeValue(ctx, s->value);
    memcpy(s->name, slot, slen);
    s->name[slen] = '\0';
    s->name_len = slen;
    s->used = 1;
    /* The reference moves into the slot, so value is not freed on this path. */
    s->value = value;
    record_tag(TAG_UNDEFINED);
    return 0;
}

static void free_values(JSValue* values, int n) {
    for (int i = 0; i < n; i++) JS_FreeValue(ctx, values[i]);
}

/* Calls a method of a stored object with that object as this. Arguments are a count, then a tag
   each: 0 string, 1 bool, 2 list of strings. One string "hi" takes 4 + 1 + 4 + 2 = 11 bytes. */
GUEST_EXPORT("qjs_call")
int32_t qjs_call(const char* slot, uint32_t slen, const char* method, uint32_t mlen, const uint8_t* args,
                 uint32_t alen) {
    JS_UpdateStackTop(rt);
    Slot* s = find_slot(slot, slen);
    if (!s) return record_error_text("slot not set");
    if (mlen >= METHOD_NAME_MAX) return record_error_text("method name too long");
    if (alen < 4) return record_error_text("malformed call arguments");
    JSValue argv[CALL_ARGS_MAX];
    int argc = 0;
    uint32_t count = args ? read_u32(args) : 0;
    if (count > CALL_ARGS_MAX) return record_error_text("too many arguments");
    size_t at = 4;
    for (uint32_t i = 0; i < count; i++) {
        if (alen - at < 1) goto malformed;
        uint8_t tag = args[at++];
        JSValue v;
        if (tag == 0) {
            if (alen - at < 4) goto malformed;
            uint32_t len = read_u32(args + at);
            at += 4;
            if (len > alen - at) goto malformed;
            v = JS_NewStringLen(ctx, (const char*)args + at, len);
            at += len;
        } else if (tag == 1) {
            if (alen - at < 1) goto malformed;
            v = JS_NewBool(ctx, args[at++] != 0);
        } else if (tag == 2) {
            if (alen - at < 4) goto malformed;
            uint32_t items = read_u32(args + at);
            at += 4;
            v = JS_NewArray(ctx);
            for (uint32_t k = 0; k < items; k++) {
                if (alen - at < 4) {
                    /* The list under construction is not yet in argv, so free_values would miss
                       it. */
                    JS_FreeValue(ctx, v);
                    goto malformed;
                }
                uint32_t len = read_u32(args + at);
                at += 4;
                if (len > alen - at) {
                    JS_FreeValue(ctx, v);
                    goto malformed;
                }
                JS_DefinePropertyValueUint32(ctx, v, k, JS_NewStringLen(ctx, (const char*)args + at, len),
                                             JS_PROP_C_W_E);
                at += len;
            }
        } else {
            goto malformed;
        }
        /* argc counts finished values only, so the malformed path frees exactly those. */
        argv[argc++] = v;
    }
    JSAtom atom = JS_NewAtomLen(ctx, method, mlen);
    JSValue fn = JS_GetProperty(ctx, s->value, atom);
    JS_FreeAtom(ctx, atom);
    if (JS_IsException(fn)) {
        free_values(argv, argc);
        return record_exception();
    }
    if (!JS_IsFunction(ctx, fn)) {
        JS_FreeValue(ctx, fn);
        free_values(argv, argc);
        return record_error_text("Error converting from js value into type 'function'");
    }
    /* JS_Call only borrows the function, the object and the arguments, so they are released here
       whether or not it throws. */
    JSValue result = JS_Call(ctx, fn, s->value, argc, argv);
    JS_FreeValue(ctx, fn);
    free_values(argv, argc);
    if (JS_IsException(result)) return record_exception();
    int code_back = record_value(result);
    JS_FreeValue(ctx, result);
    return code_back;
malformed:
    free_values(argv, argc);
    return record_error_text("malformed call arguments");
}
