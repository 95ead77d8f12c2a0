// PDF strings, literal or hexadecimal: the final bytes after decoding (and
// decryption in an encrypted document).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::byte_reader {
class Reader;
}
namespace pdf_syntax::reader {
class ReaderContext;
}

namespace pdf_syntax::object::string {

class String {
public:
    String() = default;
    explicit String(Bytes bytes) : bytes_(bytes) {}
    explicit String(std::string_view bytes) : bytes_(pdf_syntax::as_bytes(bytes)) {}

    Bytes as_bytes() const { return bytes_.bytes(); }
    std::string_view view() const { return bytes_.view(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool is_inline() const { return bytes_.is_inline(); }

    friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
    friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }

    // A literal "(...)" or hexadecimal "<...>" string; the context decides decryption.
    static std::optional<String> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);
    // What `read` gives in a content stream (which is decrypted as a whole).
    static std::optional<String> read_content(byte_reader::Reader& reader);
    // What `read` gives in a content stream (which is decrypted as a whole),
    // appended to `out` instead of made into a string: a reader of many
    // strings decodes them all into one buffer. False where `read` gives none.
    static bool read_content_into(byte_reader::Reader& reader, std::string& out);

    // ‘String([104, 105])’.
    std::string debug_string(bool alternate = false) const;

private:
    SmallBytes bytes_;
};

}  // namespace pdf_syntax::object::string
