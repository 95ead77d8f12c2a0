// Named resource limits: what was hit, how much was seen and the bound, and
// the bounds every engine open applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "pdf_syntax/limits.hpp"

namespace pdf_engine::limits {

struct FileTooLarge {
    std::uint64_t actual_bytes = 0;
    std::uint64_t limit_bytes = 0;
    friend bool operator==(const FileTooLarge&, const FileTooLarge&) = default;
};
struct StreamTooLarge {
    std::uint64_t actual_bytes = 0;
    std::uint64_t limit_bytes = 0;
    friend bool operator==(const StreamTooLarge&, const StreamTooLarge&) = default;
};
struct ImageTooLarge {
    std::size_t width = 0;
    std::size_t height = 0;
    std::uint64_t pixels = 0;
    std::uint64_t limit_pixels = 0;
    friend bool operator==(const ImageTooLarge&, const ImageTooLarge&) = default;
};
struct ObjectDepthExceeded {
    std::uint32_t depth = 0;
    std::uint32_t limit = 0;
    friend bool operator==(const ObjectDepthExceeded&, const ObjectDepthExceeded&) = default;
};
struct TooManyOperators {
    std::size_t count = 0;
    std::size_t limit = 0;
    friend bool operator==(const TooManyOperators&, const TooManyOperators&) = default;
};
struct XfaNestingTooDeep {
    std::uint32_t depth = 0;
    std::uint32_t limit = 0;
    friend bool operator==(const XfaNestingTooDeep&, const XfaNestingTooDeep&) = default;
};
struct FormCalcRecursionTooDeep {
    std::uint32_t depth = 0;
    std::uint32_t limit = 0;
    friend bool operator==(const FormCalcRecursionTooDeep&, const FormCalcRecursionTooDeep&) = default;
};

// A limit that was hit. The order of the alternatives is the order the
// library facade's ResourceLimitKind mirrors.
class LimitError {
public:
    using Variant = std::variant<FileTooLarge, StreamTooLarge, ImageTooLarge, ObjectDepthExceeded, TooManyOperators,
                                 XfaNestingTooDeep, FormCalcRecursionTooDeep>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> LimitError(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

    const Variant& value() const { return value_; }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // "Decompressed stream too large: 0 MB (limit: 0 MB)", "Image too large:
    // 5000×4000 (20 MP, limit: 16 MP)": byte amounts in whole mebibytes,
    // pixel amounts in whole megapixels, both rounded down.
    std::string message() const;
    // "StreamTooLarge { actual_bytes: 300, limit_bytes: 200 }".
    std::string debug() const;

    friend bool operator==(const LimitError&, const LimitError&) = default;

private:
    Variant value_;
};

// The bounds of one engine open. Every open applies them: the read side's
// page-tree depth, decoded image size and decoded stream size, and the
// interpreter's per-stream operator budget. A read-side value of all ones
// means no bound there; open_limits() never produces it from a caller's value.
struct EngineLimits {
    std::uint32_t max_object_depth = 256;
    std::uint32_t max_image_pixels = 268'435'456;
    std::uint32_t max_stream_bytes = 268'435'456;
    std::uint64_t max_operators = 50'000'000;

    pdf_syntax::PdfLimits read_limits() const { return {max_object_depth, max_image_pixels, max_stream_bytes}; }
    friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

// The largest bound a 64-bit limit keeps when handed to the read side, whose
// fields are 32-bit and read all ones as "no bound": a larger value becomes
// 4,294,967,294, so a huge limit stays a limit.
inline constexpr std::uint32_t MAX_READ_LIMIT = pdf_syntax::PdfLimits::UNLIMITED - 1;
constexpr std::uint32_t clamp_read_limit(std::uint64_t value) {
    return value > MAX_READ_LIMIT ? MAX_READ_LIMIT : static_cast<std::uint32_t>(value);
}

}  // namespace pdf_engine::limits
