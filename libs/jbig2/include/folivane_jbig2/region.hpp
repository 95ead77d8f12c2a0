// The region segment information field that opens every region segment, and
// the reusable context array of one decode.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/error.hpp"
#include "folivane_jbig2/reader.hpp"

namespace folivane_jbig2 {

struct RegionSegmentInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bitmap::CombinationOperator combination_operator = bitmap::CombinationOperator::Or;
    bool colour_extension = false;
};

std::expected<RegionSegmentInfo, DecodeError> parse_region_segment_info(Reader& reader);

// One byte vector reused as the arithmetic context array of each region:
// emptied and zero-filled to the size a region needs, so only its capacity
// carries over. Growth is charged to the budget.
class ContextBuffer {
public:
    explicit ContextBuffer(Budget* budget = nullptr) : budget_(budget) {}
    ContextBuffer(const ContextBuffer&) = delete;
    ContextBuffer& operator=(const ContextBuffer&) = delete;
    ~ContextBuffer() {
        if (budget_) budget_->release(charged_);
    }

    std::expected<std::span<std::uint8_t>, DecodeError> reset(std::size_t size) {
        if (size > charged_) {
            if (budget_ && !budget_->charge(size - charged_)) return std::unexpected(OverflowError::ImageTooLarge);
            charged_ = size;
        }
        bytes_.assign(size, 0);
        return std::span<std::uint8_t>(bytes_);
    }

    // The bytes charged for the largest size asked for so far.
    std::uint64_t charged() const { return charged_; }

private:
    std::vector<std::uint8_t> bytes_;
    Budget* budget_;
    std::uint64_t charged_ = 0;
};

}  // namespace folivane_jbig2
