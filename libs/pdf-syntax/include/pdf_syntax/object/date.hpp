// PDF dates ("D:YYYYMMDDHHmmSSOHH'mm") parsed from the bytes of a string.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::object::date {

struct DateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::int8_t utc_offset_hour = 0;
    std::uint8_t utc_offset_minute = 0;
    bool has_utc_offset = false;
    // The offset's sign byte was "-". utc_offset_hour alone cannot say so
    // when the hours are 00: "-00'30'" lies thirty minutes west of UTC.
    bool utc_offset_negative = false;

    friend bool operator==(const DateTime&, const DateTime&) = default;

    // None without the "D:" prefix or a valid four-digit year; any other bad
    // field takes its default.
    static std::optional<DateTime> from_bytes(Bytes bytes);
};

}  // namespace pdf_syntax::object::date
