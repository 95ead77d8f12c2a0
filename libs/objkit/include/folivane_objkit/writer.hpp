// Serialisation of the writable object model: value forms, indirect-object
// frames and the cross-reference sections.
//
// The output is compact PDF: no line breaks inside objects, and a space only
// where two tokens would otherwise run together.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/xref.hpp"

namespace folivane_objkit::writer {

using error::IoError;
using IoResult = std::expected<void, IoError>;

// An output byte sink.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes some of the bytes and returns how many were taken.
    virtual std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes);
    // Writes all of the bytes.
    virtual IoResult write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual IoResult flush() { return {}; }
    // A growable buffer that the serialiser may append to directly (appending
    // there is the same as write_all), or null. Lets in-memory output build
    // into one buffer instead of passing through many small writes.
    virtual std::vector<std::uint8_t>* direct_buffer() { return nullptr; }

    IoResult write_str(std::string_view text) {
        return write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
};

// A growable byte buffer as a sink; bytes are appended.
class VecSink final : public ByteSink {
public:
    explicit VecSink(std::vector<std::uint8_t>& out) : out_(out) {}
    IoResult write_all(std::span<const std::uint8_t> bytes) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t>* direct_buffer() override { return &out_; }

private:
    std::vector<std::uint8_t>& out_;
};

// Counts the bytes passed to the inner sink, so the offset of every indirect
// object is known while a file is written.
class CountingWrite final : public ByteSink {
public:
    explicit CountingWrite(ByteSink& inner, std::uint64_t bytes_written = 0)
        : inner(inner), bytes_written(bytes_written) {}

    // Adds what the inner sink accepted; nothing on failure.
    std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes) override;
    // Adds the whole length first, then writes; the count is not corrected
    // on failure (the save that uses it is abandoned anyway).
    IoResult write_all(std::span<const std::uint8_t> bytes) override;
    IoResult flush() override { return inner.flush(); }

    ByteSink& inner;
    std::uint64_t bytes_written;
};

// One run of consecutive object numbers of a classic table.
struct XrefSection {
    std::uint32_t first = 0;
    std::vector<xref::XrefEntry> entries;

    // "first count\n" and one 20-byte line per entry; nothing when empty.
    IoResult write_xref_section(ByteSink& out) const;
};

// The content of a cross-reference stream.
struct XrefStreamRows {
    object::Bytes rows;  // 7 bytes per entry: type, 4-byte field, 2-byte field
    std::size_t row_bytes = 0;
    object::Array index;  // /Index: first number and count of each run
};

// The serialiser. Stateless.
class Writer {
public:
    static IoResult write_object(ByteSink& out, const object::Object& obj);
    static IoResult write_dictionary(ByteSink& out, const object::Dictionary& dict);
    // Records an InUse entry at the current count, then writes
    // "N G obj\n" ... "\nendobj\n". Fails without writing when the offset
    // does not fit in the 32 bits that cross-reference entries hold.
    static IoResult write_indirect_object(CountingWrite& out, std::uint32_t number, std::uint16_t generation,
                                          const object::Object& obj, xref::Xref& table);
    // The classic table, "xref\n" and its sections. Object 0 is always
    // listed: as the table's own entry when that is unusable (the head of a
    // free list), else as an unusable entry of its own.
    static IoResult write_xref(ByteSink& out, const xref::Xref& table);
    // The rows and /Index of a cross-reference stream, from number `first`
    // (1: object 0 is not listed; an update lists its free list's head).
    static XrefStreamRows create_xref_steam(const xref::Xref& table, std::uint32_t first = 1);
    // Turns the rows into the stream's content: behind the PNG Up predictor
    // and Flate when that comes out shorter (a table of thousands of
    // entries shrinks to a few per cent of its rows, which a reader would
    // otherwise load as they stand), else the rows unchanged. Sets /Length,
    // and /Filter and /DecodeParms for the compressed form.
    static void pack_xref_stream(object::Dictionary& dict, object::Bytes& rows);
};

// The bytes of one value (convenience over write_object into a buffer).
object::Bytes to_bytes(const object::Object& obj);

// The error reported when an offset reaches 4 GiB: cross-reference entries
// hold 32-bit offsets, so such output could not be described.
IoError offset_too_large(std::uint64_t offset);

}  // namespace folivane_objkit::writer
