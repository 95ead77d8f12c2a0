// What the office writers' fuzz targets share: a reader of the input as
// bytes, 16-bit words and quarter-point values, and the check that a written
// part parses as XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <limits>
#include <span>
#include <string>

#include "folivane_support/xml.hpp"

namespace fuzz_support {

// Reads past the end as zero bytes, so every input decodes to something.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    // A signed word in quarter points; 0x7FFF stands for NaN and 0x7FFE for
    // infinity, the values a page's geometry must survive.
    double value() {
        const auto raw = static_cast<std::int16_t>(word());
        if (raw == 0x7FFF) return std::numeric_limits<double>::quiet_NaN();
        if (raw == 0x7FFE) return std::numeric_limits<double>::infinity();
        return raw / 4.0;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// Aborts unless the part was written and parses as XML.
template <typename E>
void well_formed(const std::expected<std::string, E>& part) {
    if (!part || !folivane_support::xml::parse(*part)) std::abort();
}

}  // namespace fuzz_support
