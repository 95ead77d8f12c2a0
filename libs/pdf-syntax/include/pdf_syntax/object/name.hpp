// PDF names: the decoded bytes after "/", with #xx escapes replaced.
#pragma once

#include <absl/hash/hash.h>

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

namespace pdf_syntax::object::name {

class Name {
public:
    Name() = default;
    // Builds a name from the raw bytes of a name token (without "/"), decoding
    // #xx escapes. Never fails.
    explicit Name(Bytes raw);
    explicit Name(std::string_view raw) : Name(pdf_syntax::as_bytes(raw)) {}
    // A name whose bytes are already decoded.
    static Name from_decoded(Bytes decoded);
    static Name from_decoded(std::string_view decoded) { return from_decoded(pdf_syntax::as_bytes(decoded)); }
    // Replaces the bytes in place with bytes already decoded.
    void set_decoded(Bytes decoded) { bytes_.set(decoded); }

    Bytes as_bytes() const { return bytes_.bytes(); }
    std::string_view view() const { return bytes_.view(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool is_inline() const { return bytes_.is_inline(); }
    // The bytes as text when they are valid UTF-8, else "{non-ascii key}".
    std::string_view as_str() const;

    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
    friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
    friend auto operator<=>(const Name& a, const Name& b) { return a.view() <=> b.view(); }
    template <class H>
    friend H AbslHashValue(H h, const Name& n) {
        return H::combine(std::move(h), n.view());
    }

    // "/" and the token after it, decoded; none when no "/" stands here.
    static std::optional<Name> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);

    // The text in double quotes when it is UTF-8, else the list of byte values.
    std::string debug_string(bool alternate = false) const;

private:
    SmallBytes bytes_;
};

// Hash and equality that also accept plain byte strings, so an index keyed by
// names is searched without building a name.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return absl::Hash<std::string_view>{}(s); }
    std::size_t operator()(const Name& n) const { return (*this)(n.view()); }
};
struct NameEq {
    using is_transparent = void;
    static std::string_view v(std::string_view s) { return s; }
    static std::string_view v(const Name& n) { return n.view(); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return v(a) == v(b);
    }
};

// Steps over one name token (with_slash) or one bare keyword token; "#" takes
// no part in the extent. A keyword token must have at least one byte.
bool skip_name_like(byte_reader::Reader& reader, bool with_slash);

// Whether the bytes are valid UTF-8.
bool is_utf8(Bytes bytes);

}  // namespace pdf_syntax::object::name
