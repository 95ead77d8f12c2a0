// Output buffers for the streaming decoders: they grow with the data but never
// reserve much beyond the output limit, and say when an append would pass it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::detail {

class CappedOutput {
public:
    CappedOutput(OutputLimit limit, std::uint64_t reserve_hint) : limit_(limit), bound_(limit.effective()) {
        out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reserve_hint, bound_)));
    }

    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& bytes() { return out_; }

    // Appends `n` bytes. When that would pass the limit it records the length
    // the output would have reached and returns false (the decoder then
    // stops); without a caller limit it first appends the part that fits, so a
    // truncated output ends exactly at the ceiling.
    bool append(const std::uint8_t* p, std::size_t n) {
        if (passes(n)) {
            if (!limit_.caller_set()) out_.insert(out_.end(), p, p + (bound_ - out_.size()));
            return false;
        }
        grow(n);
        out_.insert(out_.end(), p, p + n);
        return true;
    }
    // Four bytes, for the group decoders' inner loops.
    bool append4(const std::uint8_t* p) {
        if (out_.capacity() - out_.size() >= 4 && out_.size() + 4 <= bound_) {
            out_.insert(out_.end(), p, p + 4);
            return true;
        }
        return append(p, 4);
    }
    bool fill(std::uint8_t b, std::size_t n) {
        if (passes(n)) {
            if (!limit_.caller_set()) out_.resize(static_cast<std::size_t>(bound_), b);
            return false;
        }
        grow(n);
        out_.resize(out_.size() + n, b);
        return true;
    }
    bool push(std::uint8_t b) {
        if (passes(1)) return false;
        if (out_.size() == out_.capacity()) grow(1);
        out_.push_back(b);
        return true;
    }

    // What a decoder returns after an append failed: over the caller's limit,
    // the length it would have reached; without one, the output cut at the
    // ceiling, with a warning.
    Decoded<std::vector<std::uint8_t>> finish_over_limit(std::string_view target, std::string_view what) {
        if (limit_.caller_set()) return std::unexpected(DecodeStop::over_limit(wanted_, *limit_.max_bytes));
        folivane_support::log::warn(target, "{} output exceeds {} bytes, truncating", what, bound_);
        return std::move(out_);
    }

private:
    bool passes(std::size_t n) {
        if (static_cast<std::uint64_t>(out_.size()) + n <= bound_) return false;
        wanted_ = static_cast<std::uint64_t>(out_.size()) + n;
        return true;
    }
    void grow(std::size_t n) {
        const std::size_t need = out_.size() + n;
        if (need <= out_.capacity()) return;
        std::size_t cap = std::max(need, out_.capacity() * 2);
        cap = static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::max<std::uint64_t>(need, bound_)));
        out_.reserve(cap);
    }

    OutputLimit limit_;
    std::uint64_t bound_;
    std::uint64_t wanted_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace pdf_syntax::filter::detail
