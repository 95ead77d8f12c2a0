// The 1-bit image of every JBIG2 stage: rows of 32-bit words, the leftmost
// pixel of a word in its most significant bit, a set bit black.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/error.hpp"

namespace folivane_jbig2::bitmap {

inline constexpr std::uint32_t MAX_SIDE = 65535;

enum class CombinationOperator : std::uint8_t { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() { give_back(); }

    // An all-zero bitmap (every word `fill`) at (0, 0); ImageTooLarge when a
    // side is over 65535 or its words do not fit the budget (when given).
    static std::expected<Bitmap, DecodeError> create(std::uint32_t width, std::uint32_t height, Budget* budget,
                                                     std::uint32_t fill = 0);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t stride() const { return stride_; }
    std::int32_t x = 0;
    std::int32_t y = 0;

    std::uint32_t* row(std::uint32_t y_) { return data_.data() + std::size_t{y_} * stride_; }
    const std::uint32_t* row(std::uint32_t y_) const { return data_.data() + std::size_t{y_} * stride_; }
    std::vector<std::uint32_t>& words() { return data_; }
    const std::vector<std::uint32_t>& words() const { return data_; }

    // The pixel at (px, py); 0 outside the bitmap (negative values included,
    // as they wrap to large unsigned ones).
    unsigned pixel(std::int64_t px, std::int64_t py) const {
        if (static_cast<std::uint64_t>(px) >= width_ || static_cast<std::uint64_t>(py) >= height_) return 0;
        const auto ux = static_cast<std::uint32_t>(px);
        return (data_[static_cast<std::size_t>(py) * stride_ + (ux >> 5)] >> (31 - (ux & 31))) & 1;
    }
    void set_pixel(std::uint32_t px, std::uint32_t py) {
        data_[std::size_t{py} * stride_ + (px >> 5)] |= 0x80000000u >> (px & 31);
    }

    // Gives the charge back and leaves the budget, for a bitmap that
    // outlives the decode whose budget it was charged to.
    void detach_budget() { give_back(); }

    // Hands the words over (the budget charge goes with the bitmap's end).
    std::vector<std::uint32_t> take_words();

    // Draws `source` into `target` with its top left corner at (x, y) with
    // `op`; pixels outside the target are dropped, target pixels outside the
    // source keep their values.
    static void combine(Bitmap& target, const Bitmap& source, std::int32_t x, std::int32_t y, CombinationOperator op);

private:
    void give_back();

    std::vector<std::uint32_t> data_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t stride_ = 0;
    Budget* budget_ = nullptr;
    std::uint64_t charged_ = 0;
};

// Fills `out` with columns offset .. offset + out.width() - 1 of the rows
// of `source` (as many rows as `out` has), a word at a time; bits past
// out's width are 0, columns past the source's width read 0.
void extract_columns(const Bitmap& source, std::uint32_t offset, Bitmap& out);

// A region decoder's result: the bitmap at the region's location and the
// operator it is combined with.
struct RegionBitmap {
    Bitmap bitmap;
    CombinationOperator op = CombinationOperator::Or;
};

}  // namespace folivane_jbig2::bitmap
