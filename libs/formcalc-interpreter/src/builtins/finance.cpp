// Annuities, loans, rates, periods and the net present value, in 64-bit
// floating point. Overflow is no error: infinities and NaN are answers.
#include <algorithm>
#include <cmath>
#include <folivane_support/num.hpp>
#include <limits>

#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// The positive tests fail on values at or below zero; NaN passes them.
bool not_positive(double x) { return x <= 0; }

std::unexpected<FormCalcError> refuse(std::string_view message) {
    return std::unexpected(FormCalcError::runtime(std::string(message)));
}

// Negative values and NaN are 0, values at or above 2^64 the largest.
std::uint64_t unsigned_truncating(const Value& v) {
    const double x = std::trunc(value::to_number(v));
    if (std::isnan(x) || x <= 0) return 0;
    return folivane_support::num::saturating_cast<std::uint64_t>(x);
}

struct MonthRange {
    double principal;
    double monthly;
    double payment;
    std::uint64_t first;
    std::uint64_t last;  // first + months - 1, saturated
};

std::expected<MonthRange, FormCalcError> month_range(Args args, std::string_view amounts_message,
                                                     std::string_view months_message) {
    MonthRange r{};
    r.principal = value::to_number(args[0]);
    r.monthly = value::to_number(args[1]) / 12;
    r.payment = value::to_number(args[2]);
    if (not_positive(r.principal) || not_positive(r.monthly) || not_positive(r.payment)) return refuse(amounts_message);
    r.first = unsigned_truncating(args[3]);
    const std::uint64_t months = unsigned_truncating(args[4]);
    if (r.first == 0 || months == 0) return refuse(months_message);
    r.last = folivane_support::num::saturating_add(r.first, months - 1);
    return r;
}

}  // namespace

Result builtin_fv(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double payment = value::to_number(args[0]);
    const double rate = value::to_number(args[1]);
    const double periods = value::to_number(args[2]);
    if (rate < 0 || not_positive(payment) || not_positive(periods))
        return refuse("FV requires positive payment and periods, and a non-negative rate");
    if (rate == 0) return Value::number(payment * periods);
    return Value::number(payment * (std::pow(1 + rate, periods) - 1) / rate);
}

Result builtin_pv(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double payment = value::to_number(args[0]);
    const double rate = value::to_number(args[1]);
    const double periods = value::to_number(args[2]);
    if (not_positive(payment) || not_positive(rate) || not_positive(periods))
        return refuse("PV requires positive payment, rate, and periods");
    return Value::number(payment * (1 - std::pow(1 + rate, -periods)) / rate);
}

Result builtin_pmt(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double principal = value::to_number(args[0]);
    const double rate = value::to_number(args[1]);
    const double periods = value::to_number(args[2]);
    if (not_positive(principal) || not_positive(rate) || not_positive(periods))
        return refuse("Pmt requires positive principal, rate, and periods");
    return Value::number(principal * rate / (1 - std::pow(1 + rate, -periods)));
}

Result builtin_rate(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double future = value::to_number(args[0]);
    const double present = value::to_number(args[1]);
    const double periods = value::to_number(args[2]);
    if (not_positive(future) || not_positive(present) || not_positive(periods))
        return refuse("Rate requires positive future value, present value, and periods");
    return Value::number(std::pow(future / present, 1 / periods) - 1);
}

Result builtin_term(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double payment = value::to_number(args[0]);
    const double rate = value::to_number(args[1]);
    const double future = value::to_number(args[2]);
    if (not_positive(payment) || not_positive(rate) || not_positive(future))
        return refuse("Term requires positive payment, rate, and future value");
    return Value::number(std::log(future * rate / payment + 1) / std::log(1 + rate));
}

Result builtin_cterm(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double rate = value::to_number(args[0]);
    const double future = value::to_number(args[1]);
    const double present = value::to_number(args[2]);
    if (not_positive(rate) || not_positive(future) || not_positive(present))
        return refuse("CTerm requires positive rate, future value, and present value");
    return Value::number(std::log(future / present) / std::log(1 + rate));
}

Result builtin_npv(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    // The rate is read strictly: a text that is no number fails instead of
    // counting as 0 (which would fail too, with the same message).
    const double rate = value::to_number(args[0]);
    if (not_positive(rate)) return refuse("NPV requires a positive discount rate");
    double sum = 0;
    for (std::size_t i = 1; i < args.size(); ++i)
        sum += value::to_number(args[i]) / std::pow(1 + rate, static_cast<double>(i));
    return Value::number(sum);
}

double annual_rate_of_loan(double principal, double payment, double periods) {
    // Newton's method on payment * (1 - (1 + r)^-periods) / r = principal
    // from r = 0.1. Plain steps overshoot below zero on long loans (a
    // 30-year mortgage ends on nonsense); when the loan can be paid off the
    // root lies in (0, payment / principal), where the annuity value falls
    // as r grows, so the bracket shrinks with every evaluation and a step
    // that leaves it is replaced by its midpoint. Where plain Newton stays
    // inside, the steps are the same.
    const bool bracketed = payment * periods > principal;
    double lo = 0;
    double hi = payment / principal;
    double r = 0.1;
    double next = r;
    for (int step = 0; step < 100; ++step) {
        const double u = std::pow(1 + r, -periods);
        const double d = payment * (periods * u / ((1 + r) * r) - (1 - u) / (r * r));
        if (std::fabs(d) < 1e-15) return 12 * r;
        const double f = payment * (1 - u) / r - principal;
        next = r - f / d;
        if (bracketed) {
            if (f > 0)
                lo = std::max(lo, r);
            else if (f < 0)
                hi = std::min(hi, r);
            if (!(next > lo && next < hi)) next = lo + (hi - lo) / 2;
        }
        if (std::fabs(next - r) < 1e-10) return 12 * next;
        r = next;
    }
    return 12 * next;
}

Result builtin_apr(Args args, budget::Budget&) {
    if (any_null(args)) return Value::null();
    const double principal = value::to_number(args[0]);
    const double payment = value::to_number(args[1]);
    const double periods = value::to_number(args[2]);
    if (not_positive(principal) || not_positive(payment) || not_positive(periods))
        return refuse("Apr requires positive principal, payment, and period count");
    return Value::number(annual_rate_of_loan(principal, payment, periods));
}

Result builtin_ipmt(Args args, budget::Budget& budget) {
    if (any_null(args)) return Value::null();
    const auto range = month_range(args, "IPmt requires positive principal, annual rate, and payment",
                                   "IPmt requires positive month indexes");
    if (!range) return std::unexpected(range.error());
    if (range->principal * range->monthly >= range->payment) return Value::number(0);
    double balance = range->principal;
    double total = 0;
    // Every month is a step: month counts reach 2^64, and the step budget
    // ends such a call instead of letting it spin.
    for (std::uint64_t m = 1; m <= range->last; ++m) {
        if (auto refused = budget.tick()) return std::unexpected(*refused);
        const double interest = balance * range->monthly;
        if (m >= range->first) total += interest;
        balance = balance + interest - range->payment;
        if (m == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return Value::number(total);
}

Result builtin_ppmt(Args args, budget::Budget& budget) {
    if (any_null(args)) return Value::null();
    const auto range = month_range(args, "PPmt requires positive principal, annual rate, and payment",
                                   "PPmt requires positive month indexes");
    if (!range) return std::unexpected(range.error());
    double balance = range->principal;
    double total = 0;
    for (std::uint64_t m = 1; m <= range->last; ++m) {
        if (auto refused = budget.tick()) return std::unexpected(*refused);
        const double part = range->payment - range->monthly * balance;
        if (part <= 0) return refuse("PPmt payment must exceed the monthly interest load");
        if (m >= range->first) total += part;
        balance -= part;
        if (m == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return Value::number(total);
}

}  // namespace formcalc_interpreter::builtins
