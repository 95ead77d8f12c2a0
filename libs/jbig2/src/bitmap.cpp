#include "folivane_jbig2/bitmap.hpp"

#include <algorithm>
#include <new>

namespace folivane_jbig2::bitmap {

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this == &other) return *this;
    give_back();
    data_ = std::move(other.data_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    x = std::exchange(other.x, 0);
    y = std::exchange(other.y, 0);
    budget_ = std::exchange(other.budget_, nullptr);
    charged_ = std::exchange(other.charged_, 0);
    other.data_.clear();
    return *this;
}

void Bitmap::give_back() {
    if (budget_ && charged_) budget_->release(charged_);
    budget_ = nullptr;
    charged_ = 0;
}

std::expected<Bitmap, DecodeError> Bitmap::create(std::uint32_t width, std::uint32_t height, Budget* budget,
                                                  std::uint32_t fill) {
    if (width > MAX_SIDE || height > MAX_SIDE) return std::unexpected(OverflowError::ImageTooLarge);
    Bitmap b;
    b.width_ = width;
    b.height_ = height;
    b.stride_ = (width + 31) / 32;
    const std::uint64_t words = std::uint64_t{b.stride_} * height;
    if (budget) {
        if (!budget->charge(words * 4)) return std::unexpected(OverflowError::ImageTooLarge);
        b.budget_ = budget;
        b.charged_ = words * 4;
    }
    if (words) b.data_.assign(static_cast<std::size_t>(words), fill);
    return b;
}

std::vector<std::uint32_t> Bitmap::take_words() {
    width_ = height_ = stride_ = 0;
    return std::move(data_);
}

namespace {

inline std::uint32_t apply(CombinationOperator op, std::uint32_t src, std::uint32_t dst) {
    switch (op) {
        case CombinationOperator::Or: return src | dst;
        case CombinationOperator::And: return src & dst;
        case CombinationOperator::Xor: return src ^ dst;
        case CombinationOperator::Xnor: return ~(src ^ dst);
        case CombinationOperator::Replace: return src;
    }
    return dst;
}

// 32 source bits starting at source column `sc` (which may be negative, for
// the first target word of a source placed right of a word boundary).
inline std::uint32_t source_bits(const std::uint32_t* row, std::uint32_t stride, std::int64_t sc) {
    if (sc < 0) {
        const std::int64_t shift = -sc;
        if (shift >= 32 || stride == 0) return 0;
        return row[0] >> shift;
    }
    const auto index = static_cast<std::uint64_t>(sc) >> 5;
    const unsigned shift = static_cast<unsigned>(sc & 31);
    const std::uint32_t w0 = index < stride ? row[index] : 0;
    if (shift == 0) return w0;
    const std::uint32_t w1 = index + 1 < stride ? row[index + 1] : 0;
    return (w0 << shift) | (w1 >> (32 - shift));
}

}  // namespace

void Bitmap::combine(Bitmap& target, const Bitmap& source, std::int32_t x, std::int32_t y, CombinationOperator op) {
    const std::int64_t col_start = std::max<std::int64_t>(x, 0);
    const std::int64_t col_end = std::min<std::int64_t>(target.width_, std::int64_t{x} + source.width_);
    if (col_start >= col_end || source.height_ == 0) return;
    const auto first_word = static_cast<std::uint32_t>(col_start >> 5);
    const auto last_word = static_cast<std::uint32_t>((col_end - 1) >> 5);
    for (std::uint32_t i = 0; i < source.height_; ++i) {
        const std::int64_t ty = std::int64_t{y} + i;
        if (ty < 0) continue;
        if (ty >= target.height_) break;
        const std::uint32_t* src = source.row(i);
        std::uint32_t* dst = target.row(static_cast<std::uint32_t>(ty));
        for (std::uint32_t w = first_word; w <= last_word; ++w) {
            const std::int64_t tc = std::int64_t{w} * 32;
            const auto lo = static_cast<unsigned>(std::max(col_start, tc) - tc);
            const auto hi = static_cast<unsigned>(std::min(col_end, tc + 32) - tc);
            const std::uint32_t mask = (0xFFFFFFFFu >> lo) & (hi == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> hi));
            const std::uint32_t bits = source_bits(src, source.stride_, tc - x);
            const std::uint32_t old = dst[w];
            dst[w] = ((apply(op, bits, old) ^ old) & mask) ^ old;
        }
    }
}

}  // namespace folivane_jbig2::bitmap
