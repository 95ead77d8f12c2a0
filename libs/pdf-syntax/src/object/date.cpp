/*
 * Parses a PDF date such as "D:20230415103000+01'30" from left to right. The prefix and the year
 * must be there; a later field that is absent or out of range takes its lowest value, so a partial
 * date still gives a result.
 */
#include "pdf_syntax/object/date.hpp"

namespace pdf_syntax::object::date {

namespace {

// A cursor over the bytes after "D:". The fields have no separators, so each call must leave the
// position where the next field starts.
class FieldReader {
public:
    explicit FieldReader(Bytes bytes) : bytes_(bytes) {}
    bool at_end() const { return pos_ >= bytes_.size(); }
    std::optional<std::uint8_t> next() { return at_end() ? std::nullopt : std::optional(bytes_[pos_++]); }
    bool skip_if(std::uint8_t b) {
        if (at_end() || bytes_[pos_] != b) return false;
        ++pos_;
        return true;
    }
    // A field of `width` digits within [lo, hi]. A sign or "Z" ends the date
    // early without being consumed; a field that consumed bad bytes stays consumed.
    std::optional<unsigned> field(std::size_t width, unsigned lo, unsigned hi) {
        if (at_end()) return std::nullopt;
        const std::uint8_t b = bytes_[pos_];
        if (b == '+' || b == '-' || b == 'Z') return std::nullopt;
        if (bytes_.size() - pos_ < width) return std::nullopt;
        unsigned value = 0;
        bool digits = true;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t d = bytes_[pos_ + i];
            if (d < '0' || d > '9')
                digits = false;
            else
                value = value * 10 + (d - '0');
        }
        // Moved on before the value is judged, to keep later fields aligned: in "D:20231305" month
        // 13 is refused and becomes 1, while the day is still read as 5.
        pos_ += width;
        if (!digits || value < lo || value > hi) return std::nullopt;
        return value;
    }

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<DateTime> DateTime::from_bytes(Bytes bytes) {
    if (bytes.size() < 2 || bytes[0] != 'D' || bytes[1] != ':') return std::nullopt;
    FieldReader r(bytes.subspan(2));
    DateTime dt;
    auto year = r.field(4, 0, 9999);
    if (!year) return std::nullopt;
    dt.year = static_cast<std::uint16_t>(*year);
    dt.month = static_cast<std::uint8_t>(r.field(2, 1, 12).value_or(1));
    dt.day = static_cast<std::uint8_t>(r.field(2, 1, 31).value_or(1));
    dt.hour = static_cast<std::uint8_t>(r.field(2, 0, 23).value_or(0));
    dt.minute = static_cast<std::uint8_t>(r.field(2, 0, 59).value_or(0));
    dt.second = static_cast<std::uint8_t>(r.field(2, 0, 59).value_or(0));
    // In "D:2023Z" the fields from month to second leave the "Z" alone, so it is taken here, and
    // the offset is zero.
    if (auto sign = r.next()) {
        dt.has_utc_offset = true;
        const unsigned hours = r.field(2, 0, 23).value_or(0);
        // The apostrophe is optional: "+01'30" and "+0130" give the same offset.
        r.skip_if('\'');
        dt.utc_offset_minute = static_cast<std::uint8_t>(r.field(2, 0, 59).value_or(0));
        const int h = static_cast<int>(hours);
        dt.utc_offset_hour = static_cast<std::int8_t>(*sign == '-' ? -h : h);
        // Kept apart from the hour, which cannot carry the sign when it is zero: "-00'30" gives
        // hour 0 and minute 30.
        dt.utc_offset_negative = *sign == '-';
    }
    return dt;
}

}  // namespace pdf_syntax::object::date
