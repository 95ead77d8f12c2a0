// The bookkeeping of one function construction (private to the function code).
#pragma once

#include <absl/hash/hash.h>

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace pdf_interpret::function::detail {

inline constexpr std::string_view TARGET = "pdf_interpret::function";

struct Build {
    // Stitching levels above the function being built.
    std::size_t depth = 0;
    // Functions built so far, this one included.
    std::size_t count = 0;
    // Set once a limit was hit: the whole construction then gives none.
    bool refused = false;
    // Functions already built for an indirect object, failures included, so
    // that a list naming one object many times (or a chain of lists that
    // share their members) costs one build per object.
    // A node map, as in the object-stream cache: relocating a Function
    // through raw slot storage makes g++ 12 warn falsely about its shared
    // program.
    std::unordered_map<pdf_syntax::object::ObjectIdentifier, std::optional<Function>,
                       absl::Hash<pdf_syntax::object::ObjectIdentifier>>
        by_object;
};

// Builds one function within a construction; the sink gets the warnings of
// its stream (sub-functions of a stitching function are built with an empty one).
std::optional<Function> build_function(const pdf_syntax::object::Object& object, const interpret::WarningSink& sink,
                                       Build& build);

}  // namespace pdf_interpret::function::detail
