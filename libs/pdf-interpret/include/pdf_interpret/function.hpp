// PDF functions: m input numbers to n output numbers. A `Function` is built
// once from a function dictionary or stream and then evaluated any number of
// times (often once per pixel), from any thread.
//
// `Function::create` and `Function::new_with_sink` build one. Construction
// never fails loudly: anything that is not a usable function gives none.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "pdf_interpret/function/clamper.hpp"
#include "pdf_interpret/function/type0.hpp"
#include "pdf_interpret/function/type2.hpp"
#include "pdf_interpret/function/type3.hpp"
#include "pdf_interpret/function/type4.hpp"
#include "pdf_interpret/interpret/settings.hpp"

namespace pdf_syntax::object {
class Object;
}

namespace pdf_interpret::function {

// Stitching functions nested deeper than this are refused.
inline constexpr std::size_t MAX_FUNCTION_DEPTH = 64;
// The most functions one construction builds, sub-functions included.
inline constexpr std::size_t MAX_FUNCTION_COUNT = 65536;

// One variant per FunctionType that PDF defines: 0, 2, 3 and 4.
using FunctionType = std::variant<type0::Type0, type2::Type2, type3::Type3, type4::Type4>;

class Function {
public:
    explicit Function(FunctionType kind) : inner_(std::make_shared<const FunctionType>(std::move(kind))) {}

    // `new_with_sink` with a sink that ignores every warning.
    static std::optional<Function> create(const pdf_syntax::object::Object& object);
    // The object must be a function dictionary or stream (FunctionType 0 and 4
    // need a stream); warnings about its stream go to the sink.
    static std::optional<Function> new_with_sink(const pdf_syntax::object::Object& object,
                                                 const interpret::WarningSink& sink);

    // The outputs for these inputs, or none when the function cannot be
    // evaluated for them.
    std::optional<Values> eval(Values input) const;

    const FunctionType& kind() const { return *inner_; }
    bool same_as(const Function& other) const { return inner_ == other.inner_; }

private:
    std::shared_ptr<const FunctionType> inner_;
};

}  // namespace pdf_interpret::function
