// Indirect references as written ("N G R") and values that may be one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::ref {

struct ObjRef {
    std::int32_t obj_number = 0;
    std::int32_t gen_number = 0;

    ObjectIdentifier id() const { return ObjectIdentifier{obj_number, gen_number}; }
    friend bool operator==(const ObjRef&, const ObjRef&) = default;

    // Integer, white space, integer, white space, "R"; the integers by the
    // signed 32-bit number reader (a real is truncated).
    static std::optional<ObjRef> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    // The narrower form: sign and decimal digits only, no range check.
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘ObjRef { obj_number: 3, gen_number: 0 }’.
    std::string debug_string(bool alternate = false) const;
};

// A value as written: an unresolved reference, or the direct T in its place.
template <class T>
class MaybeRef {
public:
    MaybeRef(ObjRef reference) : reference_(reference) {}
    MaybeRef(T&& direct) : direct_(std::move(direct)) {}
    MaybeRef(const T& direct) : direct_(direct) {}

    bool is_ref() const { return !direct_.has_value(); }
    std::optional<ObjRef> as_ref() const {
        if (is_ref()) return reference_;
        return std::nullopt;
    }
    const T* as_direct() const { return direct_ ? &*direct_ : nullptr; }
    T* as_direct() { return direct_ ? &*direct_ : nullptr; }

    // The direct value, or the referenced object read as T through the table of `ctx`.
    std::optional<T> resolve(const reader::ReaderContext& ctx) && {
        if (direct_) return std::move(direct_);
        return ctx.xref().template get_with<T>(reference_.id(), ctx);
    }
    std::optional<T> resolve(const reader::ReaderContext& ctx) const& { return MaybeRef(*this).resolve(ctx); }

    // The reference form first; when the whole form does not match, a T from
    // the same position. On none the reader is back where it began.
    static std::optional<MaybeRef> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
        const std::size_t start = reader.offset();
        if (auto r = ObjRef::read(reader, ctx)) return std::optional<MaybeRef>(std::in_place, *r);
        reader.jump(start);
        if (auto v = reader::Readable<T>::read(reader, ctx))
            return std::optional<MaybeRef>(std::in_place, std::move(*v));
        reader.jump(start);
        return std::nullopt;
    }

private:
    // Unset when the value was written as a reference.
    ObjRef reference_{};
    std::optional<T> direct_;
};

}  // namespace pdf_syntax::object::ref

template <>
struct fmt::formatter<pdf_syntax::object::ref::ObjRef> : pdf_syntax::DebugFormatter<pdf_syntax::object::ref::ObjRef> {};
