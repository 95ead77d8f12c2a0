// The OCR pipeline's failure: one display text per kind.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "folivane_objkit/error.hpp"

namespace pdf_ocr::error {

class OcrError {
public:
    struct Pdf {
        folivane_objkit::Error error;
    };
    struct Io {
        std::error_code code;
        std::string detail;  // shown in place of the code's text when not empty
    };
    struct PageOutOfRange {
        std::uint32_t page = 0;
        std::uint32_t page_count = 0;
    };
    struct Engine {
        std::string text;
    };
    struct Render {
        std::string text;
    };
    struct Message {
        std::string text;
    };
    using Variant = std::variant<Pdf, Io, PageOutOfRange, Engine, Render, Message>;

    OcrError(Variant value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static OcrError pdf(folivane_objkit::Error e) { return OcrError(Pdf{std::move(e)}); }
    static OcrError io(std::error_code code, std::string detail = {}) { return OcrError(Io{code, std::move(detail)}); }
    static OcrError page_out_of_range(std::uint32_t page, std::uint32_t count) {
        return OcrError(PageOutOfRange{page, count});
    }
    static OcrError engine(std::string text) { return OcrError(Engine{std::move(text)}); }
    static OcrError render(std::string text) { return OcrError(Render{std::move(text)}); }
    static OcrError message(std::string text) { return OcrError(Message{std::move(text)}); }

    const Variant& value() const { return value_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }

    // "PDF error: {}", "IO error: {}", "page {} out of range (document has
    // {} pages)", "OCR engine error: {}", "render error: {}", or the text of
    // a Message alone.
    std::string to_string() const;

private:
    Variant value_;
};

}  // namespace pdf_ocr::error
