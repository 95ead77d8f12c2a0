// A page's annotations in the read-only model, and the decoding of the text
// strings they carry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdf_annot/types.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_annot::annotation {

class Annotation {
public:
    Annotation(pdf_syntax::object::Dict dict, std::size_t position) : dict_(std::move(dict)), position_(position) {}

    // One per dictionary of the page's /Annots, in array order (references
    // followed). An entry that is not a dictionary or cannot be resolved is
    // passed over, as the page's own annotation list does; the annotations
    // after it keep their positions in the array, so an id made of the
    // position names the same entry in the writable model.
    static std::vector<Annotation> from_page(const pdf_syntax::page::Page& page);

    const pdf_syntax::object::Dict& dict() const { return dict_; }
    // The entry's index in the page's /Annots array.
    std::size_t position() const { return position_; }

    // None without /C or when /C is not an array (a reference to one is followed).
    std::optional<types::Color> color() const;
    // The type /Subtype names, when it is one of the known names.
    std::optional<types::AnnotationType> annotation_type() const;

private:
    pdf_syntax::object::Dict dict_;
    std::size_t position_ = 0;
};

// A text string's bytes as text: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// PDFDocEncoding otherwise (undefined codes below 0x80 and 0xAD as the same
// code, 0x9F as U+FFFD). Never fails.
std::string pdf_string_to_string(const pdf_syntax::object::string::String& value);

}  // namespace pdf_annot::annotation
