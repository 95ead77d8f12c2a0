// Changing the font size and the fill colour of one text-showing operation
// of a page: operations are inserted before it and after it, so that only
// that operation draws differently and everything after it draws as before.
// The shown bytes stay as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/font_embed.hpp"

namespace pdf_text_format {

using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using FillColor = std::array<float, 3>;

enum class FormatStrategy : std::uint8_t {
    // Nothing requested, or only a size: no state wrapper needed.
    Unchanged = 0,
    // A run outside any text object: wrapped in q ... Q.
    Wrapped = 1,
    // A run inside a text object (where q and Q are not allowed): the colour
    // set before it and the one in force before restored after it.
    InBlock = 2,
};

struct FormatOutcome {
    std::optional<float> previous_font_size;
    std::optional<FillColor> previous_fill;
    std::size_t bytes_added = 0;
    FormatStrategy strategy = FormatStrategy::Unchanged;
};

struct OpIndexOutOfRange {  // "op_index {} out of range (stream has {} ops)"
    std::size_t index = 0;
    std::size_t count = 0;
};
struct NotTextShowing {  // "op at index {} is '{}', expected Tj/TJ/'/\""
    std::size_t index = 0;
    std::string found;
};

class FormatError {
public:
    using Variant = std::variant<OpIndexOutOfRange, NotTextShowing, pdf_manip::ManipError>;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> FormatError(T&& value)  // NOLINT(google-explicit-constructor)
        : value_(std::forward<T>(value)) {}
    const Variant& value() const { return value_; }
    std::string to_string() const;

private:
    Variant value_;
};

// Changes the operation at `op_index` of the page's content (page numbered
// from 1). Nothing requested: success without writing the page. Any failure
// leaves the page as it was.
std::expected<FormatOutcome, FormatError> format_text_run(Document& document, std::uint32_t page_number,
                                                          std::size_t op_index, std::optional<float> font_size,
                                                          std::optional<FillColor> fill);

// Bold and/or italic for the text-showing operation at `op_index` when its
// font is one of the standard Helvetica, Times or Courier faces (not
// embedded): the run alone is drawn in a new font resource naming the
// standard face with that weight and slant, and the text after it in the
// same text object keeps its place. False, and nothing changed, when the
// font is another one or already has that style; failures as for
// format_text_run.
std::expected<bool, FormatError> restyle_standard_run(Document& document, std::uint32_t page_number,
                                                      std::size_t op_index, std::optional<bool> bold,
                                                      std::optional<bool> italic);

// The text-showing operation at `op_index` drawn in another face: its text
// is embedded as a subset of the face (a new font object and a new font
// resource of the page, so no other run changes), shown by one Tj at the
// run's origin, and the text after it in the same text object keeps its
// place through a TJ move. The answer is the embedded font's BaseFont, or
// the face's refusal (missing glyphs) with nothing changed; failures as for
// format_text_run, the page left as it was.
std::expected<std::variant<std::string, pdf_manip::font_embed::FontEmbedError>, FormatError> draw_run_in_face(
    Document& document, std::uint32_t page_number, std::size_t op_index, const pdf_manip::font_embed::Face& face);

// /name size Tf, the size as a real number.
Operation make_tf(std::string_view font, float size);

// The bytes the content editor writes for the operations; 0 for none or
// when they cannot be written.
std::size_t encoded_len(std::span<const Operation> operations);

}  // namespace pdf_text_format
