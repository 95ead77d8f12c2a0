/*
 * Lists the annotations of a page and reads single entries of an annotation's dictionary when
 * asked. Nothing is decoded up front: each accessor looks its key up again and gives none when the
 * lookup yields no value of the wanted type.
 */
#include "pdf_annot/annotation.hpp"

#include "folivane_support/pdf_doc_encoding.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/name.hpp"

namespace pdf_annot::annotation {

namespace obj = pdf_syntax::object;

std::vector<Annotation> Annotation::from_page(const pdf_syntax::page::Page& page) {
    std::vector<Annotation> out;
    const auto array = page.raw().get<obj::array::Array>("Annots");
    if (!array) return out;
    auto it = array->raw_iter();
    std::size_t position = 0;
    while (auto element = it.next()) {
        if (auto resolved = std::move(*element).resolve(array->ctx())) {
            if (const obj::Dict* dict = resolved->as_dict()) out.emplace_back(*dict, position);
        }
        // Counts the elements that gave no annotation too, so a position is the index in /Annots
        // itself: for [dict, null, dict] the two annotations get 0 and 2.
        ++position;
    }
    return out;
}

std::optional<types::Color> Annotation::color() const {
    const auto array = dict_.get<obj::array::Array>("C");
    if (!array) return std::nullopt;
    return types::color_from_array(*array);
}

std::optional<types::AnnotationType> Annotation::annotation_type() const {
    const auto subtype = dict_.get<obj::name::Name>("Subtype");
    if (!subtype) return std::nullopt;
    return types::annotation_type_from_name(subtype->view());
}

std::string pdf_string_to_string(const pdf_syntax::object::string::String& value) {
    return folivane_support::pdf_doc_encoding::decode_text_string(
        value.view(), folivane_support::pdf_doc_encoding::same_code_outside_c1);
}

}  // namespace pdf_annot::annotation
