// The single error type of the writable object library and the small error
// types that it wraps.
//
// Every variant carries its data as a plain value (no references into
// documents), so an error can be copied into messages and outlive the
// operation that produced it. The message texts are shown to users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "folivane_objkit/encodings/cmap.hpp"
#include "folivane_objkit/encryption/decryption_error.hpp"

namespace folivane_objkit::error {

enum class ParseError : std::uint8_t {
    EndOfInput,
    InvalidContentStream,
    InvalidFileHeader,
    InvalidTrailer,
    InvalidXref,
};
std::string_view message(ParseError e);
std::string_view variant_name(ParseError e);

enum class XrefError : std::uint8_t {
    Start,
    PrevStart,
    StreamStart,
};
std::string_view message(XrefError e);
std::string_view variant_name(XrefError e);

// Failures of the stream decoders that are not plain input/output errors.
struct DecompressError {
    enum class Kind : std::uint8_t { Ascii85, AsciiHex, MemoryLimitExceeded };
    Kind kind = Kind::MemoryLimitExceeded;
    std::string_view reason;  // Ascii85 and AsciiHex: a fixed text of the decoder
    std::uint64_t limit = 0;  // MemoryLimitExceeded

    static DecompressError ascii85(std::string_view reason) { return {Kind::Ascii85, reason, 0}; }
    static DecompressError ascii_hex(std::string_view reason) { return {Kind::AsciiHex, reason, 0}; }
    static DecompressError memory_limit_exceeded(std::uint64_t limit) { return {Kind::MemoryLimitExceeded, {}, limit}; }
    std::string message() const;
    std::string debug() const;
    friend bool operator==(const DecompressError&, const DecompressError&) = default;
};

// An input/output failure of the platform or of an output sink.
struct IoError {
    enum class Kind : std::uint8_t {
        NotFound,
        PermissionDenied,
        AlreadyExists,
        InvalidInput,
        InvalidData,
        UnexpectedEof,
        WriteZero,
        OutOfMemory,
        FileTooLarge,
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;
    int os_error = 0;  // errno when the platform reported one, else 0

    static IoError make(Kind kind, std::string message) { return {kind, std::move(message), 0}; }
    // From an errno value: the platform's text followed by " (os error N)".
    static IoError from_errno(int err);
    static IoError from_errno(int err, std::string_view context);
    friend bool operator==(const IoError&, const IoError&) = default;
};

// A failed integer conversion.
struct TryFromIntError {
    bool too_small = false;  // false: the number was too large
    std::string_view message() const {
        return too_small ? "number too small to fit in target type" : "number too large to fit in target type";
    }
    friend bool operator==(const TryFromIntError&, const TryFromIntError&) = default;
};

// An error of an image codec; only its text is kept.
struct ImageError {
    std::string message;
    friend bool operator==(const ImageError&, const ImageError&) = default;
};

// The variants of Error, in their fixed order.
struct Unimplemented {
    std::string_view feature;
};
struct ObjectType {
    std::string_view expected;
    std::string_view found;
};
struct DictType {
    std::string_view expected;
    std::string found;
};
struct AlreadyEncrypted {};
struct CharacterEncoding {};
struct Decompress {
    DecompressError error;
};
struct Parse {
    ParseError error;
};
struct Decryption {
    encryption::DecryptionError error;
};
struct DictKey {
    std::string key;
};
struct InvalidInlineImage {
    std::string text;
};
struct InvalidOutline {
    std::string text;
};
struct InvalidStream {
    std::string text;
};
struct InvalidObjectStream {
    std::string text;
};
struct InvalidOffset {
    std::uint64_t offset;
};
struct IO {
    IoError error;
};
struct NoOutline {};
struct NotEncrypted {};
struct InvalidPassword {};
// An encrypted file opened without a password whose empty password does not fit.
struct PasswordRequired {};
struct MissingXrefEntry {};
struct ObjectNotFound {
    std::uint32_t number;
    std::uint16_t generation;
};
struct ReferenceCycle {
    std::uint32_t number;
    std::uint16_t generation;
};
struct PageNumberNotFound {
    std::uint32_t page;
};
struct NumericCast {
    std::string text;
};
struct ReferenceLimit {};
struct TextStringDecode {};
struct Xref {
    XrefError error;
};
struct IndirectObject {
    std::uint64_t offset;
};
struct ObjectIdMismatch {};
struct Image {
    ImageError error;
};
struct Syntax {
    std::string text;
};
struct ToUnicodeCMap {
    encodings::cmap::UnicodeCMapError error;
};
struct TryFromInt {
    TryFromIntError error;
};
struct UnsupportedSecurityHandler {
    std::string filter;
};
struct DocumentTooLarge {
    std::uint64_t size;
    std::uint64_t limit;
};
struct ObjStmDecompress {
    std::uint32_t container_id;
};
struct StreamTooLarge {
    std::uint64_t limit;
};
struct InvalidEncodingDifferenceCode {
    std::int64_t code;
};
struct InvalidEncodingDifferenceGlyph {
    std::string name;
};

// The library's error: exactly one of the variants above.
class Error {
public:
    using Variant =
        std::variant<Unimplemented, ObjectType, DictType, AlreadyEncrypted, CharacterEncoding, Decompress, Parse,
                     Decryption, DictKey, InvalidInlineImage, InvalidOutline, InvalidStream, InvalidObjectStream,
                     InvalidOffset, IO, NoOutline, NotEncrypted, InvalidPassword, PasswordRequired, MissingXrefEntry,
                     ObjectNotFound, ReferenceCycle, PageNumberNotFound, NumericCast, ReferenceLimit, TextStringDecode,
                     Xref, IndirectObject, ObjectIdMismatch, Image, Syntax, ToUnicodeCMap, TryFromInt,
                     UnsupportedSecurityHandler, DocumentTooLarge, ObjStmDecompress, StreamTooLarge,
                     InvalidEncodingDifferenceCode, InvalidEncodingDifferenceGlyph>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> Error(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

    // Wrapping of the lower-level error types.
    Error(ParseError e) : value_(Parse{e}) {}                                   // NOLINT
    Error(XrefError e) : value_(Xref{e}) {}                                     // NOLINT
    Error(DecompressError e) : value_(Decompress{e}) {}                         // NOLINT
    Error(IoError e) : value_(IO{std::move(e)}) {}                              // NOLINT
    Error(encryption::DecryptionError e) : value_(Decryption{std::move(e)}) {}  // NOLINT
    Error(encodings::cmap::UnicodeCMapError e) : value_(ToUnicodeCMap{e}) {}    // NOLINT
    Error(TryFromIntError e) : value_(TryFromInt{e}) {}                         // NOLINT
    Error(ImageError e) : value_(Image{std::move(e)}) {}                        // NOLINT

    const Variant& value() const { return value_; }
    std::size_t index() const { return value_.index(); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The display text of the error.
    std::string message() const;
    // The display text of the wrapped error, for the variants that have one.
    std::optional<std::string> source() const;
    // The variant name followed by its fields.
    std::string debug() const;

private:
    Variant value_;
};

// Shorthands for the two most common failures.
inline Error object_type(std::string_view expected, std::string_view found) { return ObjectType{expected, found}; }
Error dict_key(std::string_view key_bytes);  // the key converted to text, invalid UTF-8 replaced

}  // namespace folivane_objkit::error

namespace folivane_objkit {
using error::Error;
}
