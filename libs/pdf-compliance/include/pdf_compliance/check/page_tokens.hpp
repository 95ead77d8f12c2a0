// The tokens of each page's own content, read once per validation run. The
// two coverage rules and the width rule all walk the strings pages show;
// sharing one tokenization per page saves re-reading and re-splitting the
// same content three times.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

class PageTokens {
public:
    // Content beyond this is not tokenized: the rules pass such a page over.
    static constexpr std::size_t MAX_CONTENT = 1'000'000;

    explicit PageTokens(const pdf_syntax::pdf::Pdf& pdf) : pdf_(pdf) {}

    // The tokens of the page at `position` (from 0), or null when the page
    // does not exist, has no content or more than `MAX_CONTENT` bytes. The
    // pointer stays valid until `clear`.
    const ContentTokens* of(std::size_t position);

    // Drops every page's tokens (after the last rule that reads them).
    void clear() { pages_.clear(); }

    // How many pages were tokenized since the start (kept across `clear`).
    std::size_t tokenized() const { return tokenized_; }

private:
    const pdf_syntax::pdf::Pdf& pdf_;
    std::unordered_map<std::size_t, std::optional<ContentTokens>> pages_;
    std::size_t tokenized_ = 0;
};

}  // namespace pdf_compliance::check
