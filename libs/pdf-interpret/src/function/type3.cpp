/*
 * Joins functions of one input into a single function by splitting the domain into intervals.
 * Creation builds each subfunction through the shared Build, which carries the nesting depth and
 * the results known by object id, then stores the interval edges with slightly widened domain
 * ends. Evaluation clamps the input, finds its interval by binary search, maps it into that
 * interval's Encode pair and runs the matching subfunction. The result then passes through this
 * function's own clamper.
 */
#include "pdf_interpret/function/type3.hpp"

#include <folivane_support/log.hpp>

#include "function/build.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type3 {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;

namespace {

// The Functions array: each element built without warnings. The list ends at
// the first element that cannot be read or resolved; an element that is not a
// usable function refuses the whole list.
std::optional<std::vector<Function>> sub_functions(const Array& array, detail::Build& build) {
    const interpret::WarningSink silent;
    std::vector<Function> out;
    auto it = array.raw_iter();
    while (auto element = it.next()) {
        std::optional<Function> f;
        if (auto reference = element->as_ref()) {
            const auto id = reference->id();
            if (auto found = build.by_object.find(id); found != build.by_object.end()) {
                f = found->second;
            } else {
                auto object = std::move(*element).resolve(array.ctx());
                if (!object) break;
                f = detail::build_function(*object, silent, build);
                // A failed build is stored too, so a later reference to the same object is refused
                // without building it again.
                build.by_object.insert_or_assign(id, f);
            }
        } else {
            f = detail::build_function(*element->as_direct(), silent, build);
        }
        if (!f) return std::nullopt;
        out.push_back(std::move(*f));
    }
    return out;
}

}  // namespace

std::optional<Type3> Type3::create(const Dict& dict) {
    detail::Build build;
    return create(dict, build);
}

std::optional<Type3> Type3::create(const Dict& dict, detail::Build& build) {
    auto domain = dict.get<Pairs>("Domain");
    if (!domain) return std::nullopt;
    auto range = dict.get<Pairs>("Range");
    auto functions_array = dict.get<Array>("Functions");
    if (!functions_array) return std::nullopt;

    // sub_functions stores an object only after its build ends, so a cycle of references finds no
    // entry there and is ended by this depth limit.
    if (build.depth >= MAX_FUNCTION_DEPTH) {
        folivane_support::log::warn(detail::TARGET, "stitching functions nested deeper than {}; refusing function",
                                    MAX_FUNCTION_DEPTH);
        build.refused = true;
        return std::nullopt;
    }
    ++build.depth;
    auto functions = sub_functions(*functions_array, build);
    --build.depth;
    if (!functions) return std::nullopt;

    if (domain->empty()) return std::nullopt;
    const auto [d0, d1] = (*domain)[0];
    Values bounds;
    // eval rejects x at or above the last bound, so without the margin an input equal to d1 would
    // fail. Domain 0 to 1 with Bounds 0.5 gives −0.0001, 0.5, 1.0001.
    bounds.push_back(d0 - 0.0001f);
    if (auto inner = dict.get<Values>("Bounds")) bounds.insert(bounds.end(), inner->begin(), inner->end());
    bounds.push_back(d1 + 0.0001f);

    auto encode = dict.get<Pairs>("Encode");
    if (!encode) return std::nullopt;

    Type3 f;
    f.functions = std::move(*functions);
    f.bounds = std::move(bounds);
    f.encode = std::move(*encode);
    f.clamper = Clamper(std::move(*domain), std::move(range));
    return f;
}

std::optional<Values> Type3::eval(const Values& input) const {
    if (input.empty()) return std::nullopt;
    if (clamper.domain.size() != 1) clamper.warn_domain_mismatch();
    const float x = clamp_to(input[0], clamper.domain[0]);

    const Values& b = bounds;
    const std::size_t len = b.size();
    // NaN fails the first test.
    if (!(x >= b[0]) || x >= b[len - 1]) return std::nullopt;

    // The number of bounds not above x, for ascending bounds.
    std::size_t base = 0;
    std::size_t size = len;
    while (size > 1) {
        const std::size_t half = size / 2;
        if (!(x < b[base + half])) base += half;
        size -= half;
    }
    // For x 0.75 in the bounds −0.0001, 0.5, 1.0001, base ends at 1, i is 2 and k is 1, the second
    // interval.
    const std::size_t i = x >= b[base] ? base + 1 : base;
    if (i == 0 || i >= len) return std::nullopt;
    const std::size_t k = i - 1;
    if (k >= encode.size() || k >= functions.size()) return std::nullopt;

    const auto [e0, e1] = encode[k];
    // With ascending bounds x is at least b[k] and below b[k + 1], so the divisor is above zero.
    const float t = ((e1 - e0) * (x - b[k])) / (b[k + 1] - b[k]) + e0;
    auto out = functions[k].eval(Values{t});
    if (!out) return std::nullopt;
    clamper.clamp_output(*out);
    return out;
}

}  // namespace pdf_interpret::function::type3
