// The reader context and the parse interfaces every read-side type implements.
//
// A context says which document bytes belong to (its cross-reference table and
// limits), whether text is content-stream syntax, and which indirect objects
// are being resolved. It is either Shared (a copy-on-write handle to
// ReaderContextData) or Detached (no document at all). Values keep the context
// with which they were read; a change to a context that somebody else holds
// copies the data first, so no stored value ever sees a later change.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/limits.hpp"
#include "pdf_syntax/object/object_identifier.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::reader {

using byte_reader::Reader;
using object::ObjectIdentifier;

struct ReaderContextData {
    // Indirect objects whose resolution is in progress, outermost first.
    absl::InlinedVector<ObjectIdentifier, 8> parent_chain;
    // Where references resolve. The context holds the table; the table never
    // holds a context.
    xref::XRef xref;
    // The indirect object whose bytes are being read.
    std::optional<ObjectIdentifier> current_object;
    PdfLimits limits;
    bool in_content_stream = false;
    bool in_object_stream = false;
};

class ReaderContext {
public:
    // Detached, outside content streams, without limits.
    ReaderContext() = default;
    // A fresh Shared context for `xref`: empty chain, no current object, both
    // flags false, the table's limits.
    explicit ReaderContext(const xref::XRef& xref);
    static ReaderContext detached(bool in_content_stream, PdfLimits limits) {
        ReaderContext ctx;
        ctx.in_content_stream_ = in_content_stream;
        ctx.limits_ = limits;
        return ctx;
    }

    bool is_shared() const { return data_ != nullptr; }
    bool is_detached() const { return data_ == nullptr; }

    // The built-in empty table for a Detached context.
    const xref::XRef& xref() const;
    bool in_content_stream() const { return data_ ? data_->in_content_stream : in_content_stream_; }
    bool in_object_stream() const { return data_ ? data_->in_object_stream : false; }
    PdfLimits limits() const { return data_ ? data_->limits : limits_; }
    std::optional<ObjectIdentifier> current_object() const { return data_ ? data_->current_object : std::nullopt; }
    std::span<const ObjectIdentifier> parent_chain() const {
        if (!data_) return {};
        return {data_->parent_chain.data(), data_->parent_chain.size()};
    }

    // Each change goes through the copy-on-write step; on a Detached context
    // only set_in_content_stream has an effect.
    void set_in_content_stream(bool value);
    void set_in_object_stream(bool value);
    void set_current_object(ObjectIdentifier id);
    void push_parent(ObjectIdentifier id);

    // Shared: a new context with new data equal to this one's except for an
    // empty chain. Detached: an identical copy.
    ReaderContext without_parent_chain() const;
    // Shared: the same context with references resolving in `xref` instead.
    // Detached: an identical copy.
    ReaderContext rebound(const xref::XRef& xref) const;

    // Whether two contexts share their data (or are both Detached and equal).
    bool same_as(const ReaderContext& other) const;

private:
    ReaderContextData& make_private();

    std::shared_ptr<ReaderContextData> data_;
    bool in_content_stream_ = false;
    PdfLimits limits_;
};

// The Readable interface: `static std::optional<T> read(Reader&, const ReaderContext&)`.
// Class types provide it as a static member; numbers, booleans and the fixed
// shapes specialise this template in their headers.
template <class T>
struct Readable {
    static std::optional<T> read(Reader& reader, const ReaderContext& ctx) { return T::read(reader, ctx); }
};

// The Skippable interface: `static bool skip(Reader&, bool in_content_stream)`.
template <class T>
struct Skippable {
    static bool skip(Reader& reader, bool in_content_stream) { return T::skip(reader, in_content_stream); }
};

// Reads a T; on none the offset is put back.
template <class T>
std::optional<T> read(Reader& reader, const ReaderContext& ctx) {
    const std::size_t start = reader.offset();
    auto value = Readable<T>::read(reader, ctx);
    if (!value) reader.jump(start);
    return value;
}

// As `read`, with a Detached content-stream context without limits.
template <class T>
std::optional<T> read_without_context(Reader& reader) {
    return read<T>(reader, ReaderContext::detached(true, PdfLimits::unlimited()));
}

// Skips a T outside content streams; the bytes stepped over, or none with the
// offset put back.
template <class T>
std::optional<Bytes> skip_not_in_content_stream(Reader& reader) {
    const std::size_t start = reader.offset();
    if (!Skippable<T>::skip(reader, false)) {
        reader.jump(start);
        return std::nullopt;
    }
    return reader.data().subspan(start, reader.offset() - start);
}

}  // namespace pdf_syntax::reader
