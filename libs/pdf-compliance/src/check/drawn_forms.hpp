// The form XObjects that content draws. Content that is never drawn is not
// judged by the content and colour rules: a form an editor left in a page's
// /Resources but that no "Do" names is no part of the page. The walk starts
// at a content stream, takes the names its "Do" operators draw, resolves
// them through the XObject resources in force there, and goes on into each
// drawn form through its own /Resources (a form without /Resources draws
// through the page's), depth-first. Library-internal.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "check/content_lexer.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

// Calls `visit(operator, name)` for each operator token of `content` that
// takes a resource by name: the name right before the operator ("/Fm0 Do",
// "/GS0 gs", "/CS0 cs"), and for a font selection the name before its size
// ("/F1 12 Tf"). The name's #-escapes are decoded. Strings, comments and
// inline image data name nothing.
template <class Visit>
void for_each_named_operand(pdf_syntax::Bytes content, Visit&& visit) {
    // The spans of the last two tokens.
    struct Span {
        std::size_t start = 0, end = 0;
        bool seen = false;
    };
    Span last, before;
    const auto name_of = [&](const Span& token) {
        return pdf_syntax::object::Name(content.subspan(token.start + 1, token.end - token.start - 1));
    };
    content_lexer::lex_content(content, [&](std::size_t start, std::size_t end) {
        if (content[start] != '/') {
            const std::string_view op(reinterpret_cast<const char*>(content.data()) + start, end - start);
            // A font selection names its font first and its size last.
            const Span& operand = op == "Tf" ? before : last;
            if (operand.seen && content[operand.start] == '/') visit(op, name_of(operand));
        }
        before = last;
        last = Span{start, end, true};
    });
}

struct DrawnForm {
    // The name it was drawn under, in the resources in force there.
    const pdf_syntax::object::Name& name;
    const pdf_syntax::object::Stream& stream;
    // Its decoded content, and the buffer that holds it.
    pdf_syntax::Bytes content;
    const DecodedBuffer& buffer;
    // 1 for a form that `content` of the walk's start draws, 2 for one such
    // a form draws, and so on.
    std::uint32_t depth;
};

// Forms nested deeper than this are not entered.
inline constexpr std::uint32_t MAX_FORM_DEPTH = 32;

// Calls `visit` for each form drawn from `content` through `xobjects` (the
// page's effective XObject dictionary), and then for the forms that form
// draws, depth-first; at each level the drawn names in ascending byte order.
// A value that is no stream with /Subtype /Form, or whose filters fail, is
// passed over. Each form object is visited once per walk. `content` is a
// page's content as `page_content` gives it, which the page keeps: the
// names it draws are read once per run, as the content stream walk reads
// them.
void for_each_drawn_form(pdf_syntax::Bytes content, const pdf_syntax::object::Dict& xobjects, DecodedStreamCache& cache,
                         const std::function<void(const DrawnForm&)>& visit);
// The same from a stream's decoded content (an appearance's), whose names
// the cache keeps with the buffer.
void for_each_drawn_form(const DecodedBuffer& content, const pdf_syntax::object::Dict& xobjects,
                         DecodedStreamCache& cache, const std::function<void(const DrawnForm&)>& visit);

}  // namespace pdf_compliance::check
