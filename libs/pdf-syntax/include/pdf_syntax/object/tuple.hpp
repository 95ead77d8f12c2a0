// Tuples (consecutive values read as one item), fixed-length arrays and short
// lists: the Readable forms of std::tuple, std::array and absl::InlinedVector.
#pragma once

#include <absl/container/inlined_vector.h>

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/ref.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::tuple {

// One element of a tuple: white space and comments, then the value or a
// reference to it (followed through the context's table).
template <class E>
std::optional<E> read_element(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
    reader.skip_white_spaces_and_comments();
    auto value = ref::MaybeRef<E>::read(reader, ctx);
    if (!value) return std::nullopt;
    return std::move(*value).resolve(ctx);
}

// Steps over one array (with the context's content-stream flag) and gives its
// element text; none with the reader put back when it cannot be stepped over.
std::optional<array::Array> read_array_extent(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
// "found excess elements in array".
void warn_excess_elements();

template <class... Ts, std::size_t... I>
std::optional<std::tuple<Ts...>> read_tuple(byte_reader::Reader& reader, const reader::ReaderContext& ctx,
                                            std::index_sequence<I...>) {
    std::tuple<std::optional<Ts>...> parts;
    const bool ok = ((std::get<I>(parts) = read_element<Ts>(reader, ctx)).has_value() && ...);
    if (!ok) return std::nullopt;
    return std::tuple<Ts...>(std::move(*std::get<I>(parts))...);
}

}  // namespace pdf_syntax::object::tuple

namespace pdf_syntax::reader {

template <class... Ts>
struct Readable<std::tuple<Ts...>> {
    static std::optional<std::tuple<Ts...>> read(Reader& reader, const ReaderContext& ctx) {
        return object::tuple::read_tuple<Ts...>(reader, ctx, std::index_sequence_for<Ts...>{});
    }
};

// Exactly N values in one array; one more readable value is an error.
template <class T, std::size_t N>
struct Readable<std::array<T, N>> {
    static std::optional<std::array<T, N>> read(Reader& reader, const ReaderContext& ctx) {
        auto array = object::tuple::read_array_extent(reader, ctx);
        if (!array) return std::nullopt;
        auto it = array->template iter<T>();
        std::array<T, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            auto v = it.next();
            if (!v) return std::nullopt;
            out[i] = std::move(*v);
        }
        if (it.next()) {
            object::tuple::warn_excess_elements();
            return std::nullopt;
        }
        return out;
    }
};

// Any number of values in one array, up to the first that is not a T.
template <class T>
struct Readable<absl::InlinedVector<T, 4>> {
    static std::optional<absl::InlinedVector<T, 4>> read(Reader& reader, const ReaderContext& ctx) {
        auto array = object::tuple::read_array_extent(reader, ctx);
        if (!array) return std::nullopt;
        absl::InlinedVector<T, 4> out;
        auto it = array->template iter<T>();
        while (auto v = it.next()) out.push_back(std::move(*v));
        return out;
    }
};

}  // namespace pdf_syntax::reader
