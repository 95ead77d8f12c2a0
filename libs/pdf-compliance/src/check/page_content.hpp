// A page's decoded content as the PDF/A rules measure it. The page list
// joins the streams of a /Contents array with a space after each, the last
// one included; the rules' size caps count the content as the streams
// joined with one space between them, without that last space. Every rule
// that measures or scans page content goes through these two.
// Library-internal.
#pragma once

#include <cstddef>
#include <optional>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

// The page's content without the joiner's last space; none when the page
// has no content it can decode (no /Contents, another kind, a single stream
// that fails). A /Contents array whose streams all fail gives empty content.
// The joiner also passes over an array element that does not decode, so a
// damaged entry does not hide the streams after it.
std::optional<pdf_syntax::Bytes> page_content(const pdf_syntax::page::Page& page);

// Its length.
std::optional<std::size_t> page_content_length(const pdf_syntax::page::Page& page);

}  // namespace pdf_compliance::check
