// A read-only XML tree that knows where each element stands in its source.
//
// Built on Expat with namespace processing: every element and attribute has
// a namespace URI and a local name, and a prefix without a binding is a parse
// error. Nodes are elements, texts (adjacent character data and CDATA merged
// into one node), comments, processing instructions and the one root. Every
// element keeps the byte range it occupies in the source, from its "<" to the
// end of its end tag (for an empty-element tag, the tag itself), so a writer
// can replace exactly those bytes later.
//
// Hostile input ends in a parse error, never in a crash: document type
// declarations are refused (so no entity can expand), elements nest at most
// MAX_DEPTH deep, and a document holds at most `ParseOptions::max_nodes`
// nodes. Code that walks the tree recursively may rely on the depth limit.
//
// The input is always read as UTF-8, whatever its XML declaration says:
// callers transcode other encodings first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_support::xml {

inline constexpr std::size_t MAX_DEPTH = 256;
inline constexpr std::size_t DEFAULT_MAX_NODES = 5'000'000;

struct ParseOptions {
    // Nodes of every kind, the root included.
    std::size_t max_nodes = DEFAULT_MAX_NODES;
};

struct ParseError {
    // Expat's message, or ours for the refusals above.
    std::string message;
    // Where the parser stood, from 1.
    std::size_t line = 0;
    std::size_t column = 0;

    // "not well-formed (invalid token) at line 1, column 5".
    std::string text() const;
};

enum class NodeKind : std::uint8_t { Root, Element, Text, Comment, ProcessingInstruction };

// Half-open byte range [start, end) in the source text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct Attribute {
    std::string_view local_name;
    // Empty for an attribute without prefix (attributes do not take the default namespace).
    std::string_view namespace_uri;
    // With entities and character references replaced, white space normalised as XML does.
    std::string_view value;
};

class Document;

using NodeId = std::uint32_t;

// A cheap handle on one node; valid while its document lives.
class Node {
public:
    Node(const Document* doc, NodeId id) : doc_(doc), id_(id) {}

    NodeId id() const { return id_; }
    NodeKind kind() const;
    bool is_element() const { return kind() == NodeKind::Element; }
    bool is_text() const { return kind() == NodeKind::Text; }

    // An element's local name, a processing instruction's target; empty otherwise.
    std::string_view local_name() const;
    // An element's namespace URI; empty when it has none.
    std::string_view namespace_uri() const;
    // A text's or comment's content, a processing instruction's data; empty otherwise.
    std::string_view text() const;

    // An element's attributes in document order.
    std::size_t attribute_count() const;
    Attribute attribute_at(std::size_t index) const;
    std::vector<Attribute> attributes() const;
    // The value of the first attribute with this local name (any namespace).
    std::optional<std::string_view> attribute(std::string_view local_name) const;

    std::optional<Node> parent() const;
    std::optional<Node> first_child() const;
    std::optional<Node> next_sibling() const;
    std::vector<Node> children() const;
    std::vector<Node> child_elements() const;

    // This node and everything below it, in document order: the ids
    // [id(), subtree_end()).
    NodeId subtree_end() const;
    std::vector<Node> subtree() const;
    // The first element with this local name (any namespace) among this node
    // and everything below it, in document order. The ids are scanned, so
    // nothing is collected: readers that look up many names in one large
    // subtree (an invoice's thousand lines) pay no more than one pass each.
    std::optional<Node> first_element_named(std::string_view local_name) const;

    // For an element, its bytes in the source; for the root, the whole source.
    // Other nodes give none.
    std::optional<ByteRange> range() const;

    friend bool operator==(const Node& a, const Node& b) { return a.doc_ == b.doc_ && a.id_ == b.id_; }

private:
    const Document* doc_;
    NodeId id_;
};

class Document {
public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Node root() const { return Node(this, 0); }
    // The root's one element child.
    Node root_element() const;
    std::size_t node_count() const;
    Node node(NodeId id) const { return Node(this, id); }
    // The text the document was parsed from.
    std::string_view source() const;

    struct Impl;

private:
    explicit Document(std::unique_ptr<Impl> impl);
    friend class Node;
    friend std::expected<Document, ParseError> parse(std::string text, const ParseOptions& options);
    friend std::expected<Document, ParseError> parse_borrowed(std::string_view text, const ParseOptions& options);

    std::unique_ptr<Impl> impl_;
};

// Whether the text is a name without a colon (XML's NCName, the local part of
// a qualified name) that an element or attribute may carry: a NameStartChar
// other than ':' followed by NameChars other than ':', that this parser
// also reads as a name (Expat keeps the older, narrower classes outside
// ASCII). Writers check the names they did not read from a parsed document
// before putting them into a tag.
bool is_ncname(std::string_view name);

// The text with every "&" that starts no reference XML knows (the five
// predefined entities and character references) written as "&amp;"; none
// when there is no such ampersand. Comments, CDATA sections and processing
// instructions are copied as they are. Some form producers write a bare "&"
// into their data ("Humanitarian & Compassionate"), which XML refuses and
// other readers take as the character itself; readers of such packets retry
// with this text.
std::optional<std::string> escape_stray_ampersands(std::string_view text);

// Parses a whole document. The text is kept by the document (texts that need
// no unescaping are views into it).
std::expected<Document, ParseError> parse(std::string text, const ParseOptions& options = {});
// The same without a copy: the document refers to `text`, which must outlive
// it. For readers that take what they need from the tree and drop it.
std::expected<Document, ParseError> parse_borrowed(std::string_view text, const ParseOptions& options = {});

// What a reading pass reports, for readers that build a model of their own
// and need no tree. Every view is valid only during the call.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void start_element(std::string_view local_name, std::string_view namespace_uri,
                               std::span<const Attribute> attributes) = 0;
    virtual void end_element() = 0;
    // Character data and CDATA, in one or more pieces; the pieces between two
    // other events make one text node of the tree.
    virtual void text(std::string_view piece) = 0;
    virtual void comment(std::string_view) {}
    virtual void processing_instruction(std::string_view, std::string_view) {}
};

// Reads the text as `parse` does, under the same rules and limits (a text
// `parse` refuses is refused here with the same error), but hands each node
// to the handler instead of building a tree. The text is not kept.
std::expected<void, ParseError> parse_events(std::string_view text, Handler& handler, const ParseOptions& options = {});

}  // namespace folivane_support::xml
