// Where the font repair steps put their warnings: the texts the report's
// "warnings" list, and beside them, when the conversion asks, each one with
// its code and values (`PdfAConvertReport::coded_warnings`), by which the
// interface words it in its own language. A step given a plain list of
// texts, or none, still works as it did.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "folivane_support/coded_text.hpp"

namespace pdf_manip::pdfa_fonts {

class FontWarnings {
public:
    FontWarnings() = default;
    FontWarnings(std::nullptr_t) {}
    FontWarnings(std::vector<std::string>* texts) : texts_(texts) {}
    FontWarnings(std::vector<std::string>* texts, std::vector<folivane_support::text::CodedText>* coded)
        : texts_(texts), coded_(coded) {}

    // Whether anyone reads the warnings: a step builds none otherwise.
    explicit operator bool() const { return texts_ != nullptr; }

    void add(folivane_support::text::CodedText warning) const {
        if (texts_ == nullptr) return;
        texts_->push_back(warning.text);
        if (coded_ != nullptr) coded_->push_back(std::move(warning));
    }

private:
    std::vector<std::string>* texts_ = nullptr;
    std::vector<folivane_support::text::CodedText>* coded_ = nullptr;
};

}  // namespace pdf_manip::pdfa_fonts
