// The error of the annotation write side: the builder, the appearance writer
// and page attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdf_annot::error {

struct AnnotBuildError {
    enum class Kind : std::uint8_t { PageOutOfRange, InvalidRect, PageDictionary, AppearanceEncode };

    Kind kind = Kind::InvalidRect;
    // PageOutOfRange: the 1-based page asked for and the document's page count.
    std::uint32_t page = 0;
    std::size_t page_count = 0;
    // AppearanceEncode: the object writer's text.
    std::string message;

    static AnnotBuildError page_out_of_range(std::uint32_t page, std::size_t page_count) {
        return {Kind::PageOutOfRange, page, page_count, {}};
    }
    static AnnotBuildError invalid_rect() { return {Kind::InvalidRect, 0, 0, {}}; }
    static AnnotBuildError page_dictionary() { return {Kind::PageDictionary, 0, 0, {}}; }
    static AnnotBuildError appearance_encode(std::string message) {
        return {Kind::AppearanceEncode, 0, 0, std::move(message)};
    }

    // The display text of the kind.
    std::string to_string() const;
    friend bool operator==(const AnnotBuildError&, const AnnotBuildError&) = default;
};

}  // namespace pdf_annot::error
