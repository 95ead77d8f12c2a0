// Small helpers shared by the extraction sources.
#pragma once

#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_support/text.hpp"

namespace folivane_extract::detail {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;

using folivane_support::text::lossy_utf8;

// The value with references followed through the document; none when a
// reference cannot be resolved.
inline const Object* resolve(const Document& document, const Object* value) {
    if (!value || !value->is_reference()) return value;
    auto r = document.dereference(*value);
    return r ? r->second : nullptr;
}

// An integer or real as a double.
inline std::optional<double> number(const Object* value) {
    if (!value) return std::nullopt;
    if (const std::int64_t* i = value->if_integer()) return static_cast<double>(*i);
    if (const double* d = value->if_real()) return *d;
    return std::nullopt;
}

}  // namespace folivane_extract::detail

namespace folivane_extract::text {

// The log target of the text extraction files.
inline constexpr std::string_view TARGET = "folivane_extract::text";

}  // namespace folivane_extract::text
