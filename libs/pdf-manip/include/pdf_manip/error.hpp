// The one error type of the manipulation library. Every kind has one display
// text; callers show it inside their own messages.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/coded_text.hpp"

namespace pdf_manip::error {

// The kinds, each with the data its text needs.
struct Pdf {  // "PDF error: {}"
    folivane_objkit::Error error;
};
struct Io {  // "IO error: {}"
    std::string text;
};
struct PageOutOfRange {  // "page index {} out of range (document has {} pages)"
    std::uint32_t page = 0;
    std::uint32_t count = 0;
};
struct EmptyPageRange {};  // "empty page range"
struct Encryption {        // "encryption error: {}"
    std::string text;
};
struct Decryption {};           // "decryption failed: wrong password or unsupported algorithm"
struct UnsupportedEncryption {  // "unsupported encryption: {}"
    std::string text;
};
struct InvalidBookmark {  // "invalid bookmark: {}"
    std::string text;
};
struct Watermark {  // "watermark error: {}"
    std::string text;
};
struct Image {  // "image error: {}"
    std::string text;
};
struct ImageTooLarge {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t max_dimension = 0;
    std::uint64_t max_allocation = 0;
    std::uint32_t bytes_per_pixel = 0;
};
struct FlateLimit {  // "decompressed FlateDecode stream exceeds {}-byte limit"
    std::uint64_t limit = 0;
};
struct FontVariantNotEmbedded {
    std::string wanted;
    std::string current;
    std::string available;
};
struct Os {  // the platform's text with its number, "No such file or directory (os error 2)"
    int code = 0;
};
struct Write {  // a document's save failed; the writer's own text
    folivane_objkit::writer::IoError error;
};
struct Message {  // the text alone
    std::string text;
};
// The text alone, with its code and values for the interface's words (a
// font whose licence refuses embedding): its display text is the text's.
struct CodedMessage {
    folivane_support::text::CodedText text;
};

class ManipError {
public:
    using Variant = std::variant<Pdf, Io, PageOutOfRange, EmptyPageRange, Encryption, Decryption, UnsupportedEncryption,
                                 InvalidBookmark, Watermark, Image, ImageTooLarge, FlateLimit, FontVariantNotEmbedded,
                                 Os, Write, Message, CodedMessage>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> ManipError(T&& value)  // NOLINT(google-explicit-constructor)
        : value_(std::forward<T>(value)) {}
    ManipError(folivane_objkit::Error e) : value_(Pdf{std::move(e)}) {}  // NOLINT

    static ManipError message(std::string text) { return Message{std::move(text)}; }
    static ManipError message(folivane_support::text::CodedText text) { return CodedMessage{std::move(text)}; }
    static ManipError io(std::string text) { return Io{std::move(text)}; }
    static ManipError page_out_of_range(std::uint32_t page, std::uint32_t count) { return PageOutOfRange{page, count}; }

    const Variant& value() const { return value_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The display text.
    std::string to_string() const;
    // The display text with its code and values where it has them (no code
    // otherwise).
    folivane_support::text::CodedText to_coded() const;

private:
    Variant value_;
};

}  // namespace pdf_manip::error

namespace pdf_manip {
using error::ManipError;
}
