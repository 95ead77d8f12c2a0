/*
 * Manages the context passed along while objects are read: table, limits, flags, current object
 * and parent chain. Copied handles share one data block until a setter changes it, when
 * make_private splits it off. A handle without data keeps only its content-stream flag and ignores
 * the other setters.
 */
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::reader {

namespace {
const xref::XRef& empty_xref() {
    static const xref::XRef empty;
    return empty;
}
}  // namespace

ReaderContext::ReaderContext(const xref::XRef& xref) : data_(std::make_shared<ReaderContextData>()) {
    data_->xref = xref;
    data_->limits = xref.limits();
}

const xref::XRef& ReaderContext::xref() const { return data_ ? data_->xref : empty_xref(); }

// Callers must have checked data_ first: a null handle has a use count of 0 and would be
// dereferenced by the copy.
ReaderContextData& ReaderContext::make_private() {
    // Only this handle refers to the data: nobody else can observe a change.
    // Otherwise the data are copied, so holders of the old handle keep their view.
    if (data_.use_count() != 1) data_ = std::make_shared<ReaderContextData>(*data_);
    return *data_;
}

void ReaderContext::set_in_content_stream(bool value) {
    if (!data_) {
        in_content_stream_ = value;
        return;
    }
    // Returning early on an unchanged value keeps the block shared and saves a copy.
    if (data_->in_content_stream == value) return;
    make_private().in_content_stream = value;
}

void ReaderContext::set_in_object_stream(bool value) {
    if (!data_ || data_->in_object_stream == value) return;
    make_private().in_object_stream = value;
}

void ReaderContext::set_current_object(ObjectIdentifier id) {
    if (!data_) return;
    make_private().current_object = id;
}

void ReaderContext::push_parent(ObjectIdentifier id) {
    if (!data_) return;
    make_private().parent_chain.push_back(id);
}

// Only the table is replaced; the limits stay those of the old context.
ReaderContext ReaderContext::rebound(const xref::XRef& xref) const {
    if (!data_) return *this;
    ReaderContext copy;
    copy.data_ = std::make_shared<ReaderContextData>(*data_);
    copy.data_->xref = xref;
    return copy;
}

ReaderContext ReaderContext::without_parent_chain() const {
    if (!data_) return *this;
    ReaderContext copy;
    copy.data_ = std::make_shared<ReaderContextData>();
    copy.data_->xref = data_->xref;
    copy.data_->current_object = data_->current_object;
    copy.data_->limits = data_->limits;
    copy.data_->in_content_stream = data_->in_content_stream;
    copy.data_->in_object_stream = data_->in_object_stream;
    return copy;
}

// Contexts with data compare by identity, so separate blocks with equal contents differ.
bool ReaderContext::same_as(const ReaderContext& other) const {
    if (data_ || other.data_) return data_ == other.data_;
    return in_content_stream_ == other.in_content_stream_ && limits_ == other.limits_;
}

}  // namespace pdf_syntax::reader
