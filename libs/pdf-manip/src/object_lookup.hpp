// Reading values of the writable model through references, for the text
// modules of this library: what an object stands for, as a dictionary (a
// stream's included), an array, a number or a name; null or none otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::object_lookup {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

inline const Object* resolve(const Document& document, const Object* value) {
    if (!value || !value->is_reference()) return value;
    auto r = document.dereference(*value);
    return r ? r->second : nullptr;
}

inline const Dictionary* dict_of(const Document& document, const Object* value) {
    const Object* v = resolve(document, value);
    if (!v) return nullptr;
    if (const Dictionary* d = v->if_dict()) return d;
    if (const Stream* s = v->if_stream()) return &s->dict;
    return nullptr;
}

inline const Array* array_of(const Document& document, const Object* value) {
    const Object* v = resolve(document, value);
    return v ? v->if_array() : nullptr;
}

inline std::optional<double> number_of(const Object* value) {
    if (!value) return std::nullopt;
    if (const std::int64_t* i = value->if_integer()) return static_cast<double>(*i);
    if (const double* d = value->if_real()) return *d;
    return std::nullopt;
}

inline const std::string* name_of(const Document& document, const Object* value) {
    const Object* v = resolve(document, value);
    return v ? v->if_name() : nullptr;
}

// Calls `name_code(code, glyph name)` for each entry of an encoding's
// /Differences array that falls on a code from 0 to 255.
template <class F>
void for_each_difference(const Document& document, const Dictionary& encoding, F&& name_code) {
    const Array* differences = array_of(document, encoding.find("Differences"));
    if (!differences) return;
    std::optional<std::int64_t> code;
    for (const Object& item : *differences) {
        if (const std::int64_t* i = item.if_integer()) {
            code = *i;
            continue;
        }
        const std::string* name = name_of(document, &item);
        if (!name || !code) continue;
        if (*code >= 0 && *code < 256) name_code(static_cast<std::size_t>(*code), *name);
        ++*code;
    }
}

}  // namespace pdf_manip::object_lookup
