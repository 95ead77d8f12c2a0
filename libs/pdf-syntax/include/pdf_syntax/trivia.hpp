// Comments as an item of the grammar.
#pragma once

namespace pdf_syntax::byte_reader {
class Reader;
}

namespace pdf_syntax::trivia {

// "%" up to, not including, the next CR or LF.
struct Comment {
    // Ignores `in_content_stream`; false with nothing consumed when no "%" stands here.
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);
};

}  // namespace pdf_syntax::trivia
