/* Directed rounding for QuickJS's number formatting under WASI.
 *
 * JavaScript rounds toFixed/toPrecision/toExponential ties away from zero.
 * QuickJS gets there by printing with printf under FE_DOWNWARD and FE_UPWARD
 * and comparing; WASI's fenv has only FE_TONEAREST, so without this header
 * (0.5).toFixed(0) gives "0" and (2.5).toFixed(0) "2".
 *
 * fesetround here only records the wanted direction, and snprintf, while a
 * direction other than nearest is recorded, prints the value's exact decimal
 * expansion (musl's printf is exact at any precision), cuts it at the asked
 * precision and steps the last kept digit away from zero when the direction
 * and the sign ask for it and anything non-zero was cut. Only the two formats
 * QuickJS uses under a directed mode are handled: "%+.*e" and "%.*f".
 */
#ifndef FOLIVANE_WASI_FENV_SHIM_H
#define FOLIVANE_WASI_FENV_SHIM_H

#include <fenv.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef FE_DOWNWARD
#define FE_DOWNWARD 0x400
#endif
#ifndef FE_UPWARD
#define FE_UPWARD 0x800
#endif

static int qjs_shim_round = FE_TONEAREST;

static inline int qjs_shim_fesetround(int mode) {
    qjs_shim_round = mode;
    return 0;
}

/* Adds one unit in the last digit of the digits in buf[0..n), skipping a
 * '.', and returns 1 when the carry ran out of the first digit. */
static int qjs_shim_increment(char* buf, int n) {
    for (int i = n - 1; i >= 0; i--) {
        if (buf[i] == '.') continue;
        if (buf[i] == '9') {
            buf[i] = '0';
            continue;
        }
        buf[i]++;
        return 0;
    }
    return 1;
}

/* Whether the direction moves a value of this sign away from zero. */
static inline int qjs_shim_away(int negative) {
    return (qjs_shim_round == FE_UPWARD && !negative) || (qjs_shim_round == FE_DOWNWARD && negative);
}

/* "%.*f": fixed notation with prec digits after the point. */
static int qjs_shim_fixed(char* out, size_t size, int prec, double d) {
    static char exact[1600];
    int negative = d < 0 || (d == 0 && 1 / d < 0);
    int n = snprintf(exact, sizeof exact, "%.*f", 1100, negative ? -d : d);
    char* dot = strchr(exact, '.');
    int int_len = dot ? (int)(dot - exact) : n;
    int keep = prec > 0 ? int_len + 1 + prec : int_len;
    int cut_nonzero = 0;
    for (int i = keep; i < n; i++)
        if (exact[i] >= '1' && exact[i] <= '9') cut_nonzero = 1;
    char digits[1600];
    memcpy(digits + 1, exact, (size_t)keep);
    digits[0] = '0';
    digits[keep + 1] = '\0';
    if (cut_nonzero && qjs_shim_away(negative)) qjs_shim_increment(digits + 1, keep) && (digits[0] = '1');
    const char* start = digits[0] == '1' ? digits : digits + 1;
    return snprintf(out, size, "%s%s", negative ? "-" : "", start);
}

/* "%+.*e": exponent notation with prec digits after the first one. */
static int qjs_shim_exponent(char* out, size_t size, int prec, double d) {
    static char exact[1200];
    int negative = d < 0 || (d == 0 && 1 / d < 0);
    snprintf(exact, sizeof exact, "%.*e", 800, negative ? -d : d);
    char* e = strchr(exact, 'e');
    int exponent = atoi(e + 1);
    /* exact: "d.dddd…e±x"; mantissa digits without the point */
    char mant[900];
    int m = 0;
    for (char* p = exact; p < e; p++)
        if (*p != '.') mant[m++] = *p;
    int keep = prec + 1;
    int cut_nonzero = 0;
    for (int i = keep; i < m; i++)
        if (mant[i] >= '1' && mant[i] <= '9') cut_nonzero = 1;
    if (cut_nonzero && qjs_shim_away(negative) && qjs_shim_increment(mant, keep)) {
        /* 9.99… became 10.0…: one digit more in front, one exponent up */
        memmove(mant + 1, mant, (size_t)keep - 1);
        mant[0] = '1';
        exponent++;
    }
    char body[900];
    int b = 0;
    body[b++] = mant[0];
    if (prec > 0) {
        body[b++] = '.';
        memcpy(body + b, mant + 1, (size_t)prec);
        b += prec;
    }
    body[b] = '\0';
    return snprintf(out, size, "%c%se%c%02d", negative ? '-' : '+', body, exponent < 0 ? '-' : '+',
                    exponent < 0 ? -exponent : exponent);
}

static int qjs_shim_snprintf(char* out, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (qjs_shim_round != FE_TONEAREST && strcmp(fmt, "%.*f") == 0) {
        int prec = va_arg(ap, int);
        double d = va_arg(ap, double);
        n = qjs_shim_fixed(out, size, prec, d);
    } else if (qjs_shim_round != FE_TONEAREST && strcmp(fmt, "%+.*e") == 0) {
        int prec = va_arg(ap, int);
        double d = va_arg(ap, double);
        n = qjs_shim_exponent(out, size, prec, d);
    } else {
        n = vsnprintf(out, size, fmt, ap);
    }
    va_end(ap);
    return n;
}

#define fesetround qjs_shim_fesetround
#define snprintf qjs_shim_snprintf

#endif
