/*
 * Tokenizes a page's content on first request and keeps the result by page position for later
 * ones.
 */
#include "pdf_compliance/check/page_tokens.hpp"

namespace pdf_compliance::check {

const ContentTokens* PageTokens::of(std::size_t position) {
    auto it = pages_.find(position);
    if (it == pages_.end()) {
        // Stays empty for a position past the end, a missing stream or oversized content; that is
        // stored too, so later calls return null without another try.
        std::optional<ContentTokens> tokens;
        const auto& pages = pdf_.pages();
        if (position < pages.len()) {
            if (const auto content = pages[position].page_stream(); content && content->size() <= MAX_CONTENT) {
                tokens = tokenize_pdf_content(*content);
                ++tokenized_;
            }
        }
        it = pages_.emplace(position, std::move(tokens)).first;
    }
    return it->second ? &*it->second : nullptr;
}

}  // namespace pdf_compliance::check
