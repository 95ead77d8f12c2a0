/*
 * Turns a PDF function object into an evaluable one and runs it. Both creation entry points start
 * a fresh Build and hand over to build_function, which picks the concrete kind by FunctionType; a
 * stitching function gets the same Build, so nested functions count against one limit. Evaluation
 * dispatches on the kind held in inner_. The Clamper methods, used around evaluation, clamp values
 * in place and tolerate lists of unequal length.
 */
#include "pdf_interpret/function.hpp"

#include <folivane_support/log.hpp>

#include "function/build.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// Without a range the outputs pass unchanged. With 3 range pairs and 4 outputs, the first three
// are clamped and the fourth keeps its value.
void Clamper::clamp_output(Values& outputs) const {
    if (!range) return;
    if (range->size() != outputs.size() && range_warning_.first()) {
        folivane_support::log::warn(detail::TARGET, "the range of the function didn't match the output arguments");
    }
    const std::size_t n = std::min(range->size(), outputs.size());
    for (std::size_t j = 0; j < n; ++j) outputs[j] = clamp_to(outputs[j], (*range)[j]);
}

void Clamper::warn_domain_mismatch() const {
    if (domain_warning_.first()) {
        folivane_support::log::warn(detail::TARGET, "the domain of the function didn't match the input arguments");
    }
}

// Inputs beyond the last domain pair stay unclamped; the mismatch is not reported here but through
// warn_domain_mismatch.
void Clamper::clamp_input(Values& inputs) const {
    const std::size_t n = std::min(domain.size(), inputs.size());
    for (std::size_t i = 0; i < n; ++i) inputs[i] = clamp_to(inputs[i], domain[i]);
}

namespace detail {

std::optional<Function> build_function(const Object& object, const interpret::WarningSink& sink, Build& build) {
    if (build.refused) return std::nullopt;
    const Stream* stream = object.as_stream();
    const Dict* dict = stream ? &stream->dict() : object.as_dict();
    if (!dict) return std::nullopt;

    // Counted before the type is known, so a dictionary that then fails to build uses up the limit
    // too. Once refused is set, later calls with this Build return at the top.
    if (++build.count > MAX_FUNCTION_COUNT) {
        folivane_support::log::warn(TARGET, "function has more than {} sub-functions; refusing it", MAX_FUNCTION_COUNT);
        build.refused = true;
        return std::nullopt;
    }

    const auto function_type = dict->get<std::uint8_t>("FunctionType");
    if (!function_type) return std::nullopt;
    // Types 0 and 4 need stream data and give none for a bare dictionary; types 2 and 3 work from
    // the dictionary alone.
    switch (*function_type) {
        case 0: {
            if (!stream) return std::nullopt;
            auto f = type0::Type0::create(*stream, sink);
            if (!f) return std::nullopt;
            return Function(std::move(*f));
        }
        case 2: {
            auto f = type2::Type2::create(*dict);
            if (!f) return std::nullopt;
            return Function(std::move(*f));
        }
        case 3: {
            auto f = type3::Type3::create(*dict, build);
            if (!f) return std::nullopt;
            return Function(std::move(*f));
        }
        case 4: {
            if (!stream) return std::nullopt;
            auto f = type4::Type4::create(*stream, sink);
            if (!f) return std::nullopt;
            return Function(std::move(*f));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace detail

std::optional<Function> Function::create(const Object& object) { return new_with_sink(object, {}); }

std::optional<Function> Function::new_with_sink(const Object& object, const interpret::WarningSink& sink) {
    detail::Build build;
    return detail::build_function(object, sink, build);
}

std::optional<Values> Function::eval(Values input) const {
    return std::visit(
        [&](const auto& f) -> std::optional<Values> {
            using T = std::decay_t<decltype(f)>;
            // These two kinds take the values over as their own; the others only read them.
            if constexpr (std::is_same_v<T, type0::Type0> || std::is_same_v<T, type4::Type4>) {
                return f.eval(std::move(input));
            } else {
                return f.eval(input);
            }
        },
        *inner_);
}

}  // namespace pdf_interpret::function
