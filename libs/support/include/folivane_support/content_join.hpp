// The decoded streams of a page's /Contents array joined into the one
// content they stand for. The streams are read as one, with white space
// between them; a literal string that one stream leaves open goes on in
// the next without it, as the readers users compare with read it ("(Pot"
// in one stream and "ato) Tj" in the next show "Potato"). One joiner serves
// the viewer, text extraction, search and redaction, so that they all read
// the same page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace folivane_support::content_join {

// Where the separator stands: between streams (none before the first
// stream that is not empty), or after every stream, the last one included.
enum class Separators : std::uint8_t { Between, AfterEach };

class ContentJoiner {
public:
    explicit ContentJoiner(std::uint8_t separator = '\n', Separators separators = Separators::Between)
        : separator_(separator), separators_(separators) {}

    // Appends the next stream's bytes.
    void append(std::span<const std::uint8_t> piece);
    // The content joined.
    std::vector<std::uint8_t> take() &&;

private:
    // Reads the bytes appended since the last call up to the end, to know
    // where the content stands there (a page of one stream is never read).
    void scan_to_end();

    std::uint8_t separator_;
    Separators separators_;
    bool any_ = false;
    std::vector<std::uint8_t> joined_;
    std::size_t scanned_ = 0;
    // Where the content stands at `scanned_`: inside a comment, inside a
    // literal string (its open parentheses, an escape pending), inside an
    // inline image's data, or after the bytes of a keyword read so far (to
    // see "ID" whole).
    bool comment_ = false;
    int depth_ = 0;
    bool escape_ = false;
    bool image_ = false;
    bool name_ = false;
    std::uint8_t keyword_[3] = {};
    std::size_t keyword_length_ = 0;
};

}  // namespace folivane_support::content_join
