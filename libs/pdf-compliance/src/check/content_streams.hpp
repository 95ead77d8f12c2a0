// Every content stream a page shows, for the rules that judge what each
// stream holds wherever it is drawn: the page's content, the form XObjects
// it draws ("Do"), the tiling patterns it paints with ("scn", "SCN"), the
// glyph procedures of the Type 3 fonts it selects ("Tf"), and every
// appearance stream of its annotations (/N, /R and /D, each state), with
// what those draw in turn. Each stream is read through its own /Resources,
// or through its caller's when it has none (as old producers wrote forms
// and appearances). A stream that is only listed in a resource dictionary
// is no part of the page and is not visited. Library-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

enum class ContentStreamKind : std::uint8_t { Page, Form, Appearance, Pattern, Glyph };

// The Type 3 font a glyph procedure belongs to.
struct GlyphFont {
    const pdf_syntax::object::Dict& dict;
    // The name the font was selected under.
    const pdf_syntax::object::Name& name;
};

struct ContentStream {
    ContentStreamKind kind;
    // The page's position in the page list, from 1.
    std::size_t page;
    // Where a finding in the stream stands: "page 1", "page 1 annotation 2
    // AP/N" ("… AP/N state Off" for a state), and for what those draw, at
    // any depth, the page or appearance with the stream's own name: "page 1
    // form Fm0", "page 1 annotation 2 AP/N form Fm0", "page 1 pattern P0",
    // "page 1 Type3Font T3 CharProc a".
    const std::string& location;
    // The resource name a form or pattern was drawn under; empty otherwise.
    const pdf_syntax::object::Name& name;
    // The decoded content; for a page, its streams joined as
    // `page_content` gives them.
    pdf_syntax::Bytes content;
    // The resources the stream is read through.
    const pdf_syntax::page::Resources& resources;
    // 0 for the page's content, 1 for what it draws or an appearance, and so
    // on.
    std::uint32_t depth;
    // The stream's dictionary (a form's, pattern's, glyph procedure's or
    // appearance's); null for the page's content.
    const pdf_syntax::object::Dict* dict;
    // A glyph procedure's font; null for the other kinds.
    const GlyphFont* font = nullptr;
    // What the stream draws with, as `drawn_resource_names` reads it; null
    // when its resources hold no XObject, pattern or Type 3 font (it then
    // draws nothing).
    const DecodedStreamCache::ResourceNames* drawn = nullptr;
};

// The names `content` draws with: "Do" forms, "scn" and "SCN" patterns, "Tf"
// fonts, each in ascending byte order without repeats, #-escapes decoded.
// Tokens as the content lexer reads them: a name inside a string, a comment
// or inline image data draws nothing.
DecodedStreamCache::ResourceNames drawn_resource_names(pdf_syntax::Bytes content);

// Streams nested deeper than this below the page are not entered.
inline constexpr std::uint32_t MAX_CONTENT_STREAM_DEPTH = 32;

// Calls `visit` for each content stream of each page, in page order: the
// page's content first, then what it draws depth-first (at each stream the
// forms by name, then the patterns, then the Type 3 fonts, each in ascending
// byte order of their names), then each annotation's appearances in /Annots
// order. A stream is visited once per page however often the page reaches
// it, so loops end; a stream shared by two pages is visited on each. A
// stream whose filters fail is passed over, with what it would draw.
void for_each_content_stream(const pdf_syntax::pdf::Pdf& pdf, DecodedStreamCache& streams,
                             const std::function<void(const ContentStream&)>& visit);

}  // namespace pdf_compliance::check
