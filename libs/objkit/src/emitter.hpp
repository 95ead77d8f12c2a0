// The serialiser's output buffer.
//
// Values are encoded by appending to one byte buffer: the sink's own buffer
// when it offers one (in-memory output), otherwise a staging buffer that is
// handed to the sink in large pieces. Large stream contents skip the staging
// buffer. The first sink error is kept and later output is dropped.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/writer.hpp"

namespace folivane_objkit::writer::detail {

class Emitter {
public:
    explicit Emitter(ByteSink& sink);
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void put(char c) { buf_->push_back(static_cast<std::uint8_t>(c)); }
    // Appended as a range: growing the vector first would fill the new
    // bytes with zeros in a call of its own, and most texts put here are
    // a few bytes long.
    void put(std::string_view s) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
        buf_->insert(buf_->end(), bytes, bytes + s.size());
    }
    void put_bytes(std::span<const std::uint8_t> bytes);
    void reserve_more(std::size_t n) { buf_->reserve(buf_->size() + n); }

    // The output offset: the counting writer's count plus what is pending.
    std::uint64_t position() const;
    // Hands pending bytes to the sink when the staging buffer has grown large.
    IoResult checkpoint();
    // Hands every pending byte to the sink.
    IoResult finish();
    bool failed() const { return error_.has_value(); }
    void fail(IoError e) {
        if (!error_) error_ = std::move(e);
    }
    IoResult status() const {
        if (error_) return std::unexpected(*error_);
        return {};
    }

private:
    void flush_staging();

    ByteSink& sink_;  // where staged bytes go (the counting writer when there is one)
    CountingWrite* counter_ = nullptr;
    std::vector<std::uint8_t>* direct_ = nullptr;
    std::size_t synced_ = 0;  // direct mode: bytes of the buffer already counted
    std::vector<std::uint8_t> staging_;
    std::vector<std::uint8_t>* buf_;
    std::optional<IoError> error_;
};

// Value encoders.
void emit_object(Emitter& out, const object::Object& obj);
void emit_dictionary(Emitter& out, const object::Dictionary& dict);
// A frame "N G obj\n" ... "\nendobj\n"; records the InUse entry first.
void emit_indirect_object(Emitter& out, std::uint32_t number, std::uint16_t generation, const object::Object& obj,
                          xref::Xref& table);

}  // namespace folivane_objkit::writer::detail
