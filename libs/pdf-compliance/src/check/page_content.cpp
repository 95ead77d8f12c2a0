#include "check/page_content.hpp"

#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

std::optional<pdf_syntax::Bytes> page_content(const pdf_syntax::page::Page& page) {
    auto content = page.page_stream();
    if (!content) return std::nullopt;
    // The page took the stream form first, so an array was joined only when
    // /Contents is not a stream.
    if (!content->empty() && !page.raw().get<pdf_syntax::object::Stream>("Contents") &&
        page.raw().get<pdf_syntax::object::Array>("Contents")) {
        return content->first(content->size() - 1);
    }
    return content;
}

std::optional<std::size_t> page_content_length(const pdf_syntax::page::Page& page) {
    const auto content = page_content(page);
    if (!content) return std::nullopt;
    return content->size();
}

}  // namespace pdf_compliance::check
