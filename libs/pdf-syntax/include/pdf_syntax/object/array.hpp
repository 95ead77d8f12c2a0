// The read side's array: its element text and reader context. Elements are
// reached through cursors and never stored in parsed form.
#pragma once

#include <absl/numeric/int128.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/object/number.hpp"
#include "pdf_syntax/object/ref.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object {
class Object;
}

namespace pdf_syntax::object::array {

using ref::MaybeRef;
using ref::ObjRef;

class ArrayIter;
class FlexArrayIter;
template <class T>
class ResolvedArrayIter;
template <class T>
class SkippingArrayIter;

class Array {
public:
    // The empty array, belonging to no document.
    Array() = default;
    // `data` is the text strictly between "[" and "]".
    Array(reader::ReaderContext ctx, SharedBytes data) : ctx_(std::move(ctx)), data_(std::move(data)) {}

    // Raw elements: references handed out unresolved.
    ArrayIter raw_iter() const;
    // One element per call, as the type named at that call.
    FlexArrayIter flex_iter() const;
    // Elements of one type, references followed; ends at the first element
    // that is missing, malformed, not a T or an unresolvable reference.
    template <class T>
    ResolvedArrayIter<T> iter() const;
    // As `iter`, but an element that is not a T is stepped over with a warning
    // instead of ending the sequence. For lists where one damaged entry must
    // not hide the rest (page kids, content streams, annotations).
    template <class T>
    SkippingArrayIter<T> iter_skipping() const;

    const reader::ReaderContext& ctx() const { return ctx_; }
    const SharedBytes& data() const { return data_; }

    static std::optional<Array> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘[Number(Number(Integer(1))), ObjRef { obj_number: 3, gen_number: 0 }]’;
    // the listing stops at the first element that cannot be read.
    std::string debug_string(bool alternate = false) const;
    // SipHash-1-3 (128 bits, zero key) of the text length and the text.
    absl::uint128 cache_key() const;

private:
    reader::ReaderContext ctx_;
    SharedBytes data_;
};

// What the cursors share: a clone of the array's context and a position in its
// element text. The depth counter starts at 0 for every step.
class ElementCursor {
public:
    ElementCursor(reader::ReaderContext ctx, SharedBytes data) : ctx_(std::move(ctx)), data_(std::move(data)) {}
    const reader::ReaderContext& ctx() const { return ctx_; }
    std::size_t offset() const { return offset_; }

protected:
    enum class Start { End, Ref, Direct };
    // Skips white space and comments, then tries a reference at the element.
    // End: nothing left. Ref: the reference was consumed. Direct: the reader
    // stands at the element's first byte.
    Start begin(byte_reader::Reader& reader, ObjRef& reference) const;
    byte_reader::Reader make_reader() const {
        byte_reader::Reader reader(data_.bytes(), data_.owner());
        reader.jump(offset_);
        return reader;
    }

    // One element step for T.
    template <class T>
    std::optional<T> step() {
        byte_reader::Reader reader = make_reader();
        ObjRef reference;
        const Start start = begin(reader, reference);
        offset_ = reader.offset();
        if (start == Start::End) return std::nullopt;
        if (start == Start::Ref) return ctx_.xref().template get_with<T>(reference.id(), ctx_);
        auto value = reader::Readable<T>::read(reader, ctx_);
        if (value) offset_ = reader.offset();
        return value;
    }
    // Steps over the element at the current offset; false when it is malformed.
    bool skip_element();

    reader::ReaderContext ctx_;
    SharedBytes data_;
    std::size_t offset_ = 0;
};

class ArrayIter : public ElementCursor {
public:
    using ElementCursor::ElementCursor;
    std::optional<MaybeRef<Object>> next();
    // 0 when n elements were stepped over, else the number of steps not taken.
    std::size_t advance_by(std::size_t n);
    std::vector<MaybeRef<Object>> collect();
};

class FlexArrayIter : public ElementCursor {
public:
    using ElementCursor::ElementCursor;
    template <class T>
    std::optional<T> next() {
        return step<T>();
    }
};

template <class T>
class ResolvedArrayIter : public ElementCursor {
public:
    using ElementCursor::ElementCursor;
    std::optional<T> next() { return step<T>(); }
    // The run of elements before the first none.
    std::vector<T> collect() {
        std::vector<T> out;
        while (auto v = next()) out.push_back(std::move(*v));
        return out;
    }
};

// Logs the warning of a passed-over element.
void warn_skipped_element(std::size_t offset, const std::optional<ObjRef>& reference);

template <class T>
class SkippingArrayIter : public ElementCursor {
public:
    using ElementCursor::ElementCursor;
    std::optional<T> next() {
        return next_except([](const ObjRef&, const reader::ReaderContext&) { return false; });
    }
    // As `next`, but a reference for which `passed(reference, context)` is
    // true is stepped over silently, its object not read as a T: for a caller
    // that can tell from a glance at the object that it has no use for it.
    template <class Passed>
    std::optional<T> next_except(Passed&& passed) {
        for (;;) {
            byte_reader::Reader reader = make_reader();
            ObjRef reference;
            const Start start = begin(reader, reference);
            offset_ = reader.offset();
            if (start == Start::End) return std::nullopt;
            if (start == Start::Ref) {
                if (passed(reference, ctx_)) continue;
                if (auto v = ctx_.xref().template get_with<T>(reference.id(), ctx_)) return v;
                warn_skipped_element(offset_, reference);
                continue;
            }
            if (auto v = reader::Readable<T>::read(reader, ctx_)) {
                offset_ = reader.offset();
                return v;
            }
            const std::size_t at = offset_;
            if (!skip_element()) return std::nullopt;  // malformed: nothing after it can be found
            warn_skipped_element(at, std::nullopt);
        }
    }
    std::vector<T> collect() {
        std::vector<T> out;
        while (auto v = next()) out.push_back(std::move(*v));
        return out;
    }
};

template <class T>
ResolvedArrayIter<T> Array::iter() const {
    return ResolvedArrayIter<T>(ctx_, data_);
}
template <class T>
SkippingArrayIter<T> Array::iter_skipping() const {
    return SkippingArrayIter<T>(ctx_, data_);
}

}  // namespace pdf_syntax::object::array

template <>
struct fmt::formatter<pdf_syntax::object::array::Array> : pdf_syntax::DebugFormatter<pdf_syntax::object::array::Array> {
};
