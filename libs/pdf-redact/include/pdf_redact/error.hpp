// The one error type of the redaction library; every kind has one display
// text, which callers show.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "folivane_objkit/error.hpp"

namespace pdf_redact::error {

struct Pdf {  // "PDF error: {}"
    folivane_objkit::Error error;
};
struct Io {  // "IO error: {}"
    std::string text;
};
struct PageOutOfRange {  // "page {} out of range (document has {} pages)"
    std::uint32_t page = 0;
    std::uint32_t count = 0;
};
struct NoAreas {};               // "no redaction areas specified"
struct UnsupportedImageFilter {  // "unsupported image filter: {}"
    std::string filter;
};
struct UnsupportedToUnicode {  // the font resource name and why its CMap is not understood
    std::string font;
    std::string reason;
};
struct Other {  // the message itself
    std::string message;
};

class RedactError {
public:
    using Variant = std::variant<Pdf, Io, PageOutOfRange, NoAreas, UnsupportedImageFilter, UnsupportedToUnicode, Other>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> RedactError(T&& value)  // NOLINT(google-explicit-constructor)
        : value_(std::forward<T>(value)) {}
    RedactError(folivane_objkit::Error e) : value_(Pdf{std::move(e)}) {}  // NOLINT

    static RedactError other(std::string message) { return Other{std::move(message)}; }
    // A refusal of the area filter: "area redaction refused: {}".
    static RedactError refused(std::string_view inner);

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

private:
    Variant value_;
};

}  // namespace pdf_redact::error

namespace pdf_redact {
using error::RedactError;
}
