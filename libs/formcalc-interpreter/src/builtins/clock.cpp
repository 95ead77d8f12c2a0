/*
 * Turns system clock readings into a day number, a millisecond of the day and a 128-bit
 * identifier. The *_at functions do the work on a time point handed to them, and the built-ins
 * call them with the current time. All go through read_clock, whose error for a time before 1970
 * is passed up unchanged. The only state kept between calls is the identifier counter.
 */
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <folivane_support/num.hpp>

#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

// Shared by all threads; relaxed order is enough because the atomic increment alone hands each
// caller a different value.
std::atomic<std::uint64_t> UUID_COUNTER{0};

namespace {

__extension__ using Uint128 = unsigned __int128;

// Any fixed value serves: it only scrambles the clock reading, and the same
// mask is used for every identifier.
constexpr Uint128 UUID_MASK = (Uint128{0x9e3779b97f4a7c15ULL} << 64) | Uint128{0xc2b2ae3d27d4eb4fULL};

constexpr std::uint64_t SECONDS_PER_DAY = 86'400;
constexpr std::uint64_t MS_PER_DAY = 86'400'000;
// The day number of 1 January 1970 less one: day 1 is 1 January 1900.
constexpr std::uint64_t DAYS_BEFORE_1970 = 25'568;

struct Reading {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;
};

std::expected<Reading, FormCalcError> read_clock(std::chrono::system_clock::time_point at) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    if (since < 0)
        return std::unexpected(
            FormCalcError::runtime(fmt::format("system clock error: the clock reads {} ns before 1970", -since)));
    // The negative case has returned, so the cast keeps the value, and the remainder below one
    // billion fits 32 bits.
    const auto ns = static_cast<std::uint64_t>(since);
    return Reading{ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

}  // namespace

std::expected<double, FormCalcError> day_number_at(std::chrono::system_clock::time_point at) {
    auto now = read_clock(at);
    if (!now) return std::unexpected(std::move(now.error()));
    // Whole UTC days: any moment of 1 January 1970 gives 0 + 25568, the number days_from_civil
    // yields for that date.
    return static_cast<double>(now->seconds / SECONDS_PER_DAY + DAYS_BEFORE_1970);
}

std::expected<double, FormCalcError> time_number_at(std::chrono::system_clock::time_point at) {
    auto now = read_clock(at);
    if (!now) return std::unexpected(std::move(now.error()));
    // Counted from 1, so midnight UTC gives 1 and the last millisecond of the day gives 86400000.
    const std::uint64_t ms = now->seconds * 1000 + now->nanos / 1'000'000;
    return static_cast<double>(ms % MS_PER_DAY + 1);
}

std::expected<std::string, FormCalcError> uuid_at(std::chrono::system_clock::time_point at, bool dashed) {
    auto now = read_clock(at);
    if (!now) return std::unexpected(std::move(now.error()));
    const Uint128 n = Uint128{now->seconds} * 1'000'000'000u + now->nanos;
    const std::uint64_t k = UUID_COUNTER.fetch_add(1, std::memory_order_relaxed);
    // The nanosecond reading fits the low 64 bits and the counter enters the high 64, so two
    // identifiers made in the same nanosecond still differ.
    const Uint128 id = n ^ UUID_MASK ^ (Uint128{k} << 64);
    const std::string hex =
        fmt::format("{:016x}{:016x}", static_cast<std::uint64_t>(id >> 64), static_cast<std::uint64_t>(id));
    if (!dashed) return hex;
    // Cuts the 32 hex digits into groups of 8, 4, 4, 4 and 12.
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

Result builtin_date(Args, budget::Budget&) {
    auto day = day_number_at(std::chrono::system_clock::now());
    if (!day) return std::unexpected(std::move(day.error()));
    return Value::number(*day);
}

Result builtin_time(Args, budget::Budget&) {
    auto time = time_number_at(std::chrono::system_clock::now());
    if (!time) return std::unexpected(std::move(time.error()));
    return Value::number(*time);
}

Result builtin_uuid(Args args, budget::Budget&) {
    const bool dashed =
        args.size() == 1 && folivane_support::num::saturating_cast<std::int32_t>(value::to_number(args[0])) == 1;
    auto id = uuid_at(std::chrono::system_clock::now(), dashed);
    if (!id) return std::unexpected(std::move(id.error()));
    return Value::string(std::move(*id));
}

}  // namespace formcalc_interpreter::builtins
