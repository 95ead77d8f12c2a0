// Sampled functions (FunctionType 0): a grid of samples from the function's
// stream, interpolated linearly along each input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf_interpret/function/clamper.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type0 {

using Sizes = absl::InlinedVector<std::uint32_t, 4>;

// The samples of the grid, kept as decoded from the stream. Grid point p
// (first input varying fastest) holds samples p·n to p·n + n − 1; a point past
// `sample_count` has no entry, which is how a short stream shows.
class SampleTable {
public:
    SampleTable() = default;
    SampleTable(std::vector<std::uint8_t> data, std::uint8_t bits_per_sample, std::uint64_t sample_count);

    std::uint64_t sample_count() const { return sample_count_; }
    // Sample k; k must be below `sample_count`.
    std::uint32_t sample(std::uint64_t k) const;

private:
    std::vector<std::uint8_t> data_;
    std::uint8_t bits_ = 8;
    std::uint64_t sample_count_ = 0;
};

class Type0 {
public:
    // Reads BitsPerSample, Domain, Range, Size, Encode and Decode from the
    // stream's dictionary and the samples from its data; none when the
    // function cannot be used. A stream stopped at the document's size limit
    // is reported to the sink.
    static std::optional<Type0> create(const pdf_syntax::object::Stream& stream, const interpret::WarningSink& sink);

    // One output per Decode pair (at most one per Range pair); none for a
    // wrong number of inputs or a grid point the samples do not reach.
    std::optional<Values> eval(Values input) const;

    const Sizes& size() const { return size_; }
    const Clamper& clamper() const { return clamper_; }
    const Pairs& encode() const { return encode_; }
    const Pairs& decode() const { return decode_; }
    std::uint8_t bits_per_sample() const { return bits_per_sample_; }
    // The number of outputs: the number of Range pairs.
    std::size_t num_outputs() const { return range_.size(); }

private:
    Sizes size_;
    // Grid points before the one at coordinate 1 of each input.
    absl::InlinedVector<std::uint64_t, 4> strides_;
    Clamper clamper_;
    Pairs range_;
    Pairs encode_;
    Pairs decode_;
    std::shared_ptr<const SampleTable> table_;
    std::uint8_t bits_per_sample_ = 8;
    WarnOnce arguments_warning_;
};

}  // namespace pdf_interpret::function::type0
