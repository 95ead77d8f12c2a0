/*
 * Evaluates sampled functions: a grid of packed integer samples, interpolated between grid points.
 * Creation validates the dictionary, decodes the stream and fixes the strides and the count of
 * usable samples, on which the unchecked reads of SampleTable rely. Evaluation clamps each input
 * to its domain, encodes it to a grid coordinate, interpolates the raw samples around that
 * position, then scales the result through the decode pairs and clamps it to the range. A table
 * shorter than the grid is accepted, and evaluation gives none when it needs a point past its end.
 */
#include "pdf_interpret/function/type0.hpp"

#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>

#include "pdf_interpret/util.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type0 {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::function::type0";

namespace num = folivane_support::num;

// Zero must be refused here, since the width later divides the data size. The generic branch of
// SampleTable::sample also relies on getting only 1, 2, 4 or 12.
bool supported_bits(std::uint8_t bits) {
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

}  // namespace

SampleTable::SampleTable(std::vector<std::uint8_t> data, std::uint8_t bits_per_sample, std::uint64_t sample_count)
    : data_(std::move(data)), bits_(bits_per_sample), sample_count_(sample_count) {}

// No bounds check: k must be below sample_count. Interpolator::point checks this before it reads.
std::uint32_t SampleTable::sample(std::uint64_t k) const {
    const std::uint8_t* d = data_.data();
    switch (bits_) {
        case 8:
            return d[k];
        case 16:
            return (std::uint32_t{d[2 * k]} << 8) | d[2 * k + 1];
        case 24:
            return (std::uint32_t{d[3 * k]} << 16) | (std::uint32_t{d[3 * k + 1]} << 8) | d[3 * k + 2];
        case 32:
            return (std::uint32_t{d[4 * k]} << 24) | (std::uint32_t{d[4 * k + 1]} << 16) |
                   (std::uint32_t{d[4 * k + 2]} << 8) | d[4 * k + 3];
        default: {
            // 1, 2, 4 and 12 bits: a continuous bit string, most significant
            // bit first. Twelve-bit samples span two bytes.
            const std::uint64_t bit = k * bits_;
            // For 12 bits and k = 1, bit is 12, byte 1 and shift 4: the window holds bytes 1 and
            // 2, is shifted by 0, and the mask keeps the low half of byte 1 followed by byte 2.
            const std::uint64_t byte = bit / 8;
            const unsigned shift = static_cast<unsigned>(bit % 8);
            std::uint32_t window = std::uint32_t{d[byte]} << 8;
            // A 1, 2 or 4 bit sample in the last byte has no byte after it and needs none, as
            // these widths do not cross a byte boundary.
            if (byte + 1 < data_.size()) window |= d[byte + 1];
            return (window >> (16 - shift - bits_)) & ((1u << bits_) - 1);
        }
    }
}

std::optional<Type0> Type0::create(const pdf_syntax::object::Stream& stream, const interpret::WarningSink& sink) {
    const auto& dict = stream.dict();
    auto bits = dict.get<std::uint8_t>("BitsPerSample");
    if (!bits) return std::nullopt;
    if (!supported_bits(*bits)) {
        folivane_support::log::error(TARGET, "invalid bits per sample: {}", *bits);
        return std::nullopt;
    }
    auto domain = dict.get<Pairs>("Domain");
    if (!domain) return std::nullopt;
    auto range = dict.get<Pairs>("Range");
    if (!range) return std::nullopt;
    // An empty range would leave n at 0, and n is a divisor below and in eval.
    if (range->empty()) {
        folivane_support::log::warn(TARGET, "encountered Type0 function with invalid range length 0.");
        return std::nullopt;
    }
    const std::uint64_t n = range->size();

    auto size_array = dict.get<pdf_syntax::object::Array>("Size");
    if (!size_array) return std::nullopt;
    Sizes size;
    {
        auto it = size_array->iter<std::uint32_t>();
        while (auto s = it.next()) size.push_back(*s);
    }

    Pairs encode;
    if (auto e = dict.get<Pairs>("Encode")) {
        encode = std::move(*e);
    } else {
        // By default the domain spans the whole grid: size 5 gives the pair 0 to 4. A size of 0 is
        // caught before the subtraction could wrap around.
        for (std::uint32_t s : size) encode.emplace_back(0.0f, static_cast<float>(s == 0 ? 0 : s - 1));
    }
    // Copies the range when Decode is absent, so this has to come before the range is moved into
    // the function.
    Pairs decode = dict.get<Pairs>("Decode").value_or(*range);

    auto data = util::decode_or_warn(stream, sink);
    if (!data) return std::nullopt;

    const std::uint64_t read_count = static_cast<std::uint64_t>(data->size()) * 8 / *bits;

    // The grid's point count, with the strides that locate a point in it.
    absl::InlinedVector<std::uint64_t, 4> strides;
    std::optional<std::uint64_t> points = 1;
    // The first input varies fastest: sizes 4 and 3 give strides 1 and 4 and 12 points. With n = 3
    // outputs, 36 samples are expected.
    for (std::uint32_t s : size) {
        strides.push_back(*points);
        points = num::checked_mul<std::uint64_t>(*points, s);
        if (!points) break;
    }
    std::optional<std::uint64_t> expected;
    if (points) expected = num::checked_mul<std::uint64_t>(*points, n);
    if (!expected) {
        folivane_support::log::warn(TARGET, "Type0 function /Size product overflows; rejecting function.");
        return std::nullopt;
    }
    if (read_count != *expected) {
        folivane_support::log::warn(TARGET, "Type0 function didn't have the expected number of sample entries.");
    }
    // Only whole grid points count; the samples of a partial last one are unused.
    const std::uint64_t kept = std::min(read_count, *expected) / n * n;

    Type0 f;
    f.size_ = std::move(size);
    f.strides_ = std::move(strides);
    // The clamper takes a copy of the range; the next line moves the original away, so the two
    // must not be swapped.
    f.clamper_ = Clamper(std::move(*domain), *range);
    f.range_ = std::move(*range);
    f.encode_ = std::move(encode);
    f.decode_ = std::move(decode);
    f.table_ = std::make_shared<const SampleTable>(std::move(*data), *bits, kept);
    f.bits_per_sample_ = *bits;
    return f;
}

namespace {

// Multilinear interpolation over the inputs whose encoded value lies between
// two grid lines (`active`); the others sit on a grid line already set in
// `coord`. Dimension order and arithmetic follow the recursive definition:
// the first input is interpolated last.
struct Interpolator {
    const Values& encoded;
    const absl::InlinedVector<std::uint32_t, 4>& lower;
    const absl::InlinedVector<std::uint32_t, 4>& upper;
    const absl::InlinedVector<std::uint64_t, 4>& strides;
    const absl::InlinedVector<std::size_t, 4>& active;
    const SampleTable& table;
    std::uint64_t n;

    // The samples of the grid point at `index`, or none past the table.
    bool point(std::uint64_t index, Values& out) const {
        // Cannot overflow: each coordinate is below its size, so index is below the point count,
        // whose product with n was checked in create.
        const std::uint64_t first = index * n;
        if (first + n > table.sample_count()) return false;
        out.resize(n);
        for (std::uint64_t j = 0; j < n; ++j) out[j] = static_cast<float>(table.sample(first + j));
        return true;
    }

    // Fixes one active input per level, first at its lower and then at its upper grid line, and
    // blends the two results on the way back. A missing corner makes the whole result fail. The
    // values in out are still raw samples, not decoded ones.
    bool interpolate(std::size_t level, std::uint64_t base_index, Values& out) const {
        if (level == active.size()) return point(base_index, out);
        const std::size_t d = active[level];
        Values a;
        if (!interpolate(level + 1, base_index + lower[d] * strides[d], a)) return false;
        Values b;
        if (!interpolate(level + 1, base_index + upper[d] * strides[d], b)) return false;
        const float x = encoded[d];
        const float lo = static_cast<float>(lower[d]);
        const float hi = static_cast<float>(upper[d]);
        out.resize(n);
        for (std::uint64_t j = 0; j < n; ++j) out[j] = ((b[j] - a[j]) * (x - lo)) / (hi - lo) + a[j];
        return true;
    }
};

}  // namespace

// Works on its own copy of the input, which is overwritten twice: first by the clamped values,
// then by the grid coordinates.
std::optional<Values> Type0::eval(Values input) const {
    const std::size_t m = size_.size();
    const std::size_t k = input.size();
    if (k != m) {
        if (arguments_warning_.first()) {
            folivane_support::log::warn(TARGET, "wrong number of arguments for sampled function");
        }
        return std::nullopt;
    }
    if (clamper_.domain.size() != k) clamper_.warn_domain_mismatch();
    clamper_.clamp_input(input);

    // A domain or encode list shorter than the input is tolerated; inputs past its end skip the
    // encoding and serve as grid coordinates as they are.
    const std::size_t encoded_count = std::min({k, clamper_.domain.size(), encode_.size(), m});
    for (std::size_t i = 0; i < encoded_count; ++i) {
        const auto [d0, d1] = clamper_.domain[i];
        const auto [e0, e1] = encode_[i];
        // Domain 0 to 1 and encode 0 to 4 take 0.3 to 1.2. A domain of zero width, with the input
        // on it, gives 0/0, which is the NaN handled below.
        const float e = ((e1 - e0) * (input[i] - d0)) / (d1 - d0) + e0;
        // fmax drops a NaN in favour of 0.
        input[i] = std::fmin(static_cast<float>(size_[i]) - 1.0f, std::fmax(e, 0.0f));
    }

    absl::InlinedVector<std::uint32_t, 4> lower(m);
    absl::InlinedVector<std::uint32_t, 4> upper(m);
    absl::InlinedVector<std::size_t, 4> active;
    std::uint64_t base_index = 0;
    for (std::size_t i = 0; i < m; ++i) {
        lower[i] = num::saturating_cast<std::uint32_t>(std::floor(input[i]));
        upper[i] = num::saturating_cast<std::uint32_t>(std::ceil(input[i]));
        // A coordinate off the grid has no sample.
        if (upper[i] >= size_[i] || lower[i] >= size_[i]) return std::nullopt;
        if (lower[i] == upper[i]) {
            base_index += lower[i] * strides_[i];
        } else {
            active.push_back(i);
        }
    }
    const std::uint64_t n = range_.size();
    // Every one of the 2^active corners needs a sample; when the table holds
    // fewer points than that, one is missing for sure.
    const std::uint64_t present = table_->sample_count() / n;
    // The size test has to come first, as a shift by 64 or more is undefined. The second test also
    // keeps the recursion from visiting more corners than the table has points.
    if (active.size() >= 64 || (std::uint64_t{1} << active.size()) > present) return std::nullopt;

    Values r;
    // Holds references to locals, so it must not outlive this call. The initialisers follow the
    // field order; lower and upper have the same type, and swapping them would still compile.
    const Interpolator interp{input, lower, upper, strides_, active, *table_, n};
    if (!interp.interpolate(0, base_index, r)) return std::nullopt;

    const float max_sample =
        static_cast<float>(bits_per_sample_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits_per_sample_) - 1);
    Values out;
    // Outputs without a decode pair are dropped, and surplus pairs are ignored.
    const std::size_t count = std::min<std::size_t>(n, decode_.size());
    out.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        const auto [dmin, dmax] = decode_[j];
        // With 8 bits max_sample is 255, so a decode pair of -1 to 1 takes sample 0 to -1 and
        // sample 255 to 1.
        out.push_back(((dmax - dmin) * r[j]) / max_sample + dmin);
    }
    clamper_.clamp_output(out);
    return out;
}

}  // namespace pdf_interpret::function::type0
