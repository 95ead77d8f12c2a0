/*
 * Stores one-bit images as rows of 32-bit words, leftmost pixel in the top bit, and copies or
 * merges them a word at a time. Bitmap::create charges the words to an optional Budget, and the
 * charge moves with the bitmap until give_back releases it. Bitmap::combine clips a source against
 * a target and works out masks and a shift, which combine_rows applies to each row.
 * extract_columns uses the same shifting to cut a range of columns into another bitmap.
 */
#include "folivane_jbig2/bitmap.hpp"

#include <algorithm>
#include <new>

namespace folivane_jbig2::bitmap {

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    // Without this test a self-move would release the charge and then empty the bitmap.
    if (this == &other) return *this;
    // Must run before budget_ and charged_ are overwritten, or the charge for the old words would
    // never be returned.
    give_back();
    data_ = std::move(other.data_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    x = std::exchange(other.x, 0);
    y = std::exchange(other.y, 0);
    budget_ = std::exchange(other.budget_, nullptr);
    charged_ = std::exchange(other.charged_, 0);
    // A moved-from vector need not be empty after assignment; clearing it matches the zero sizes
    // set above.
    other.data_.clear();
    return *this;
}

// Forgets the charge after releasing it, so a second call does nothing.
void Bitmap::give_back() {
    if (budget_ && charged_) budget_->release(charged_);
    budget_ = nullptr;
    charged_ = 0;
}

// `fill` is a whole word, not a pixel value: 0xFFFFFFFF sets every pixel, while 1 sets just the
// last column of each word. It also fills the padding bits past the width.
std::expected<Bitmap, DecodeError> Bitmap::create(std::uint32_t width, std::uint32_t height, Budget* budget,
                                                  std::uint32_t fill) {
    if (width > MAX_SIDE || height > MAX_SIDE) return std::unexpected(OverflowError::ImageTooLarge);
    Bitmap b;
    b.width_ = width;
    b.height_ = height;
    // Rounded up to whole words: width 33 takes 2.
    b.stride_ = (width + 31) / 32;
    const std::uint64_t words = std::uint64_t{b.stride_} * height;
    if (budget) {
        // Charged before allocating, and recorded in the bitmap only on success, so a refused
        // charge is never released.
        if (!budget->charge(words * 4)) return std::unexpected(OverflowError::ImageTooLarge);
        b.budget_ = budget;
        b.charged_ = words * 4;
    }
    if (words) b.data_.assign(static_cast<std::size_t>(words), fill);
    return b;
}

// Leaves an empty bitmap behind. budget_ and charged_ are not touched, so the charge stays with
// this object and not with the returned words.
std::vector<std::uint32_t> Bitmap::take_words() {
    width_ = height_ = stride_ = 0;
    return std::move(data_);
}

namespace {

inline std::uint32_t apply(CombinationOperator op, std::uint32_t src, std::uint32_t dst) {
    switch (op) {
        case CombinationOperator::Or:
            return src | dst;
        case CombinationOperator::And:
            return src & dst;
        case CombinationOperator::Xor:
            return src ^ dst;
        case CombinationOperator::Xnor:
            return ~(src ^ dst);
        case CombinationOperator::Replace:
            return src;
    }
    return dst;
}

}  // namespace

namespace {

// The rows of one combination with the operator fixed, so the inner loop
// is one shift-or and one operation per word. Target word w takes the 32
// source bits from column 32 w - x, which sit in source words `index` and
// `index` + 1 shifted by the same amount for every word.
template <CombinationOperator OP>
void combine_rows(std::uint32_t* dst_row, std::size_t dst_stride, const std::uint32_t* src_row,
                  std::uint32_t src_stride, std::uint32_t rows, std::uint32_t first_word, std::uint32_t words,
                  std::int64_t first_index, unsigned shift, std::uint32_t first_mask, std::uint32_t last_mask) {
    for (std::uint32_t r = 0; r < rows; ++r, dst_row += dst_stride, src_row += src_stride) {
        std::uint32_t* dst = dst_row + first_word;
        for (std::uint32_t k = 0; k < words; ++k) {
            const std::int64_t index = first_index + k;
            // The index is -1 when the source begins inside the first target word, and can run
            // past the row at the right; both read as 0.
            const std::uint32_t w0 = index >= 0 && index < src_stride ? src_row[index] : 0;
            std::uint32_t bits = w0;
            // Shift 0 needs its own path, because shifting a 32-bit word right by 32 is undefined.
            if (shift) {
                const std::uint32_t w1 = index + 1 >= 0 && index + 1 < src_stride ? src_row[index + 1] : 0;
                bits = w0 << shift | w1 >> (32 - shift);
            }
            // Both masks apply when the row touches a single word.
            const std::uint32_t mask = (k == 0 ? first_mask : 0xFFFFFFFFu) & (k + 1 == words ? last_mask : 0xFFFFFFFFu);
            const std::uint32_t old = dst[k];
            // Takes the result where the mask is 1 and keeps the old bit elsewhere: old 1100,
            // result 1010 and mask 0011 give 1110.
            dst[k] = ((apply(OP, bits, old) ^ old) & mask) ^ old;
        }
    }
}

}  // namespace

// Only the overlap of the two bitmaps changes. With x = 5, a source 40 wide and a target 100 wide,
// columns 5 to 44 are written: words 0 and 1, with lo = 5 and hi = 13. The sums are 64-bit because
// x plus a width may not fit in 32 bits.
void Bitmap::combine(Bitmap& target, const Bitmap& source, std::int32_t x, std::int32_t y, CombinationOperator op) {
    const std::int64_t col_start = std::max<std::int64_t>(x, 0);
    const std::int64_t col_end = std::min<std::int64_t>(target.width_, std::int64_t{x} + source.width_);
    const std::int64_t row_start = std::max<std::int64_t>(y, 0);
    const std::int64_t row_end = std::min<std::int64_t>(target.height_, std::int64_t{y} + source.height_);
    // The word count and masks below need at least one column.
    if (col_start >= col_end || row_start >= row_end) return;
    const auto first_word = static_cast<std::uint32_t>(col_start >> 5);
    const auto last_word = static_cast<std::uint32_t>((col_end - 1) >> 5);
    const std::uint32_t words = last_word - first_word + 1;
    const auto lo = static_cast<unsigned>(col_start & 31);
    const auto hi = static_cast<unsigned>(((col_end - 1) & 31) + 1);
    const std::uint32_t first_mask = 0xFFFFFFFFu >> lo;
    // Ends at the last source column at the latest, so source padding never reaches the target.
    const std::uint32_t last_mask = hi == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> hi);
    const std::int64_t sc = std::int64_t{first_word} * 32 - x;  // source column of the first word's bit 31
    // Division by 32 rounded down, also for negative columns, which keeps the shift in 0 to 31.
    // For x = 5, sc is -5, the index -1 and the shift 27, so word 0 gets source word 0 moved right
    // by 5.
    const std::int64_t first_index = sc >= 0 ? sc >> 5 : -((-sc + 31) >> 5);
    const auto shift = static_cast<unsigned>(sc - first_index * 32);
    const auto rows = static_cast<std::uint32_t>(row_end - row_start);
    std::uint32_t* dst = target.row(static_cast<std::uint32_t>(row_start));
    const std::uint32_t* src = source.row(static_cast<std::uint32_t>(row_start - y));
    switch (op) {
        case CombinationOperator::Or:
            combine_rows<CombinationOperator::Or>(dst, target.stride_, src, source.stride_, rows, first_word, words,
                                                  first_index, shift, first_mask, last_mask);
            break;
        case CombinationOperator::And:
            combine_rows<CombinationOperator::And>(dst, target.stride_, src, source.stride_, rows, first_word, words,
                                                   first_index, shift, first_mask, last_mask);
            break;
        case CombinationOperator::Xor:
            combine_rows<CombinationOperator::Xor>(dst, target.stride_, src, source.stride_, rows, first_word, words,
                                                   first_index, shift, first_mask, last_mask);
            break;
        case CombinationOperator::Xnor:
            combine_rows<CombinationOperator::Xnor>(dst, target.stride_, src, source.stride_, rows, first_word, words,
                                                    first_index, shift, first_mask, last_mask);
            break;
        case CombinationOperator::Replace:
            combine_rows<CombinationOperator::Replace>(dst, target.stride_, src, source.stride_, rows, first_word,
                                                       words, first_index, shift, first_mask, last_mask);
            break;
    }
}

// Overwrites `out` with the source columns from `offset` on. Columns past the source become 0, but
// rows of `out` below the source's last row keep their contents. Offset 40 gives first = 1 and
// shift = 8, so word 0 is source word 1 << 8 joined with source word 2 >> 24.
void extract_columns(const Bitmap& source, std::uint32_t offset, Bitmap& out) {
    const std::uint32_t stride = out.stride();
    if (stride == 0) return;
    const std::uint32_t sstride = source.stride();
    const unsigned shift = offset & 31;
    const std::uint32_t first = offset >> 5;
    const unsigned tail = out.width() & 31;
    const std::uint32_t last_mask = tail ? ~(0xFFFFFFFFu >> tail) : 0xFFFFFFFFu;
    // Padding bits of the source past its width may be set; they are
    // never taken as pixels.
    const unsigned stail = source.width() & 31;
    const std::uint32_t slast_mask = stail ? ~(0xFFFFFFFFu >> stail) : 0xFFFFFFFFu;
    const std::uint32_t rows = std::min(out.height(), source.height());
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t* src = source.row(y);
        std::uint32_t* dst = out.row(y);
        auto word = [&](std::uint64_t i) -> std::uint32_t {
            if (i >= sstride) return 0;
            return i + 1 == sstride ? src[i] & slast_mask : src[i];
        };
        for (std::uint32_t w = 0; w < stride; ++w) {
            // 64-bit, so that neither this sum nor i + 1 can wrap back into the row.
            const std::uint64_t i = std::uint64_t{first} + w;
            std::uint32_t bits = word(i);
            if (shift) bits = bits << shift | word(i + 1) >> (32 - shift);
            dst[w] = bits;
        }
        // Clears the bits past the width of `out`, which the last word may have picked up from
        // further source columns.
        dst[stride - 1] &= last_mask;
    }
}

}  // namespace folivane_jbig2::bitmap
