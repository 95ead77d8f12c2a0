#include "folivane_support/xml.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

namespace folivane_support::xml {

namespace {

constexpr NodeId NONE = std::numeric_limits<NodeId>::max();
// Separates the namespace URI from the local name in Expat's names. A
// control character cannot occur in a well-formed document's names or URIs.
constexpr char NS_SEP = '\x01';

// Every node in 16 bytes, so a large data packet's tree stays a small
// multiple of its text: the parent and the kind share a word (the kind and
// whether a text lies in the source in the top four bits), the first child
// needs no field (in document order it is the next node, when that node's
// parent is this one), and what only elements and instructions carry lives
// in tables of their own. The data words mean, by kind:
//   element: index into the element table, name index;
//   text and comment: offset, length (in the source when FROM_SOURCE, else in the pool);
//   processing instruction: index into the instruction table.
constexpr unsigned KIND_SHIFT = 28;
constexpr std::uint32_t ID_MASK = (std::uint32_t{1} << KIND_SHIFT) - 1;
constexpr std::uint32_t NO_PARENT = ID_MASK;
constexpr std::uint32_t FROM_SOURCE = std::uint32_t{1} << 31;
// Node ids fit below the kind bits.
constexpr std::size_t MAX_NODE_IDS = ID_MASK - 1;

struct NodeRec {
    std::uint32_t parent_kind;
    NodeId next_sibling;
    std::uint32_t a, b;

    NodeKind kind() const { return static_cast<NodeKind>((parent_kind >> KIND_SHIFT) & 7); }
    NodeId parent() const { return parent_kind & ID_MASK; }
    bool from_source() const { return (parent_kind & FROM_SOURCE) != 0; }
};
static_assert(sizeof(NodeRec) == 16);

struct ElementRec {
    // Attribute header index (NONE without attributes), range start, range end.
    std::uint32_t attrs, start, end;
};

struct InstructionRec {
    std::uint32_t target_off, target_len, data_off, data_len;
};

struct NameRec {
    std::uint32_t ns_off, ns_len, local_off, local_len;
};

// An element's attributes are a header record {count} followed by one record
// {name index, value offset, value length} per attribute.
struct AttrRec {
    std::uint32_t name, value_off, value_len;
};

// Records in fixed blocks: a growing table never copies what it holds (a
// vector would briefly hold two copies of a large tree while it grows).
template <class T>
class Blocks {
public:
    static constexpr std::size_t SHIFT = 13;
    static constexpr std::size_t SIZE = std::size_t{1} << SHIFT;

    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return blocks_[i >> SHIFT][i & (SIZE - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> SHIFT][i & (SIZE - 1)]; }
    std::uint32_t push(const T& value) {
        if ((count_ & (SIZE - 1)) == 0) blocks_.push_back(std::make_unique<T[]>(SIZE));
        (*this)[count_] = value;
        return static_cast<std::uint32_t>(count_++);
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t count_ = 0;
};

}  // namespace

struct Document::Impl {
    // The text parsed: `owned`, or the caller's bytes for a borrowed parse.
    std::string owned;
    std::string_view source;
    std::string pool;
    Blocks<NodeRec> nodes;
    Blocks<ElementRec> elements;
    std::vector<InstructionRec> instructions;
    std::vector<NameRec> names;
    std::vector<AttrRec> attrs;

    std::size_t count() const { return nodes.size(); }
    NodeRec& rec(NodeId id) { return nodes[id]; }
    const NodeRec& rec(NodeId id) const { return nodes[id]; }
    std::string_view pooled(std::uint32_t off, std::uint32_t len) const {
        return std::string_view(pool).substr(off, len);
    }
    std::string_view text_of(const NodeRec& r) const {
        if (r.from_source()) return std::string_view(source).substr(r.a, r.b);
        return pooled(r.a, r.b);
    }
    std::optional<NodeId> first_child(NodeId id) const {
        const NodeId next = id + 1;
        if (next < count() && rec(next).parent() == id) return next;
        return std::nullopt;
    }
    std::optional<NodeId> parent(NodeId id) const {
        const NodeId p = rec(id).parent();
        if (p == NO_PARENT) return std::nullopt;
        return p;
    }
};

namespace {

using Impl = Document::Impl;

struct Builder {
    Impl& doc;
    XML_Parser parser;
    std::size_t max_nodes;
    // Looked up by the parser's own text: a key made for each element would
    // allocate for every namespaced name (most are longer than a short string).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> name_index;
    // Open elements from the root down, and the last child of each.
    std::vector<NodeId> open;
    std::vector<NodeId> last_child;
    // The text node that further character data extends, while nothing else came between.
    NodeId open_text = NONE;
    std::optional<std::string> refusal;

    void refuse(std::string message) {
        if (!refusal) refusal = std::move(message);
        XML_StopParser(parser, XML_FALSE);
    }

    std::uint32_t pool_add(std::string_view s) {
        const auto off = static_cast<std::uint32_t>(doc.pool.size());
        doc.pool.append(s);
        return off;
    }

    // Appends a node under the innermost open element; none after a refusal.
    NodeRec* add(NodeKind kind, NodeId& id_out) {
        if (doc.count() >= max_nodes) {
            refuse(fmt::format("more than {} nodes", max_nodes));
            return nullptr;
        }
        const NodeId parent = open.empty() ? NO_PARENT : open.back();
        const NodeId id =
            doc.nodes.push(NodeRec{(static_cast<std::uint32_t>(kind) << KIND_SHIFT) | parent, NONE, 0, 0});
        if (!open.empty()) {
            NodeId& last = last_child.back();
            if (last != NONE) doc.rec(last).next_sibling = id;
            last = id;
        }
        id_out = id;
        return &doc.rec(id);
    }

    std::uint32_t intern(const char* raw) {
        const std::string_view full(raw);
        if (const auto known = name_index.find(full); known != name_index.end()) return known->second;
        const auto index = static_cast<std::uint32_t>(doc.names.size());
        name_index.emplace(std::string(full), index);
        const std::size_t sep = full.find(NS_SEP);
        NameRec n{};
        if (sep == std::string_view::npos) {
            n.local_off = pool_add(full);
            n.local_len = static_cast<std::uint32_t>(full.size());
        } else {
            n.ns_off = pool_add(full.substr(0, sep));
            n.ns_len = static_cast<std::uint32_t>(sep);
            n.local_off = pool_add(full.substr(sep + 1));
            n.local_len = static_cast<std::uint32_t>(full.size() - sep - 1);
        }
        doc.names.push_back(n);
        return index;
    }

    std::size_t event_start() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
    std::size_t event_length() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }

    void start_element(const char* name, const char** atts) {
        open_text = NONE;
        if (open.size() > MAX_DEPTH) {  // the root is open[0]
            refuse(fmt::format("elements nested deeper than {} levels", MAX_DEPTH));
            return;
        }
        NodeId id = 0;
        NodeRec* r = add(NodeKind::Element, id);
        if (!r) return;
        const std::size_t start = event_start();
        ElementRec element{NONE, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + event_length())};
        if (atts[0]) {
            const auto header = static_cast<std::uint32_t>(doc.attrs.size());
            doc.attrs.push_back({0, 0, 0});
            std::uint32_t n = 0;
            for (const char** at = atts; at[0]; at += 2, ++n) {
                const std::uint32_t attr_name = intern(at[0]);
                const std::string_view value(at[1]);
                doc.attrs.push_back({attr_name, pool_add(value), static_cast<std::uint32_t>(value.size())});
            }
            doc.attrs[header].name = n;
            element.attrs = header;
        }
        r->a = doc.elements.push(element);
        r->b = intern(name);
        open.push_back(id);
        last_child.push_back(NONE);
    }

    void end_element() {
        open_text = NONE;
        const NodeId id = open.back();
        if (const std::size_t length = event_length(); length > 0)
            doc.elements[doc.rec(id).a].end = static_cast<std::uint32_t>(event_start() + length);
        open.pop_back();
        last_child.pop_back();
    }

    void character_data(const char* s, int len) {
        const std::string_view piece(s, static_cast<std::size_t>(len));
        const std::size_t at = event_start();
        // Character data that stands as it is in the source needs no copy.
        const bool verbatim = event_length() == piece.size() && at + piece.size() <= doc.source.size() &&
                              std::memcmp(doc.source.data() + at, piece.data(), piece.size()) == 0;
        if (open_text != NONE) {
            NodeRec& t = doc.rec(open_text);
            if (t.from_source() && verbatim && t.a + t.b == at) {
                t.b += static_cast<std::uint32_t>(piece.size());
                return;
            }
            if (t.from_source()) {
                // Moves to the pool's end; nothing else enters the pool while a text is open.
                const std::string_view old = doc.text_of(t);
                t.a = pool_add(old);
                t.parent_kind &= ~FROM_SOURCE;
            }
            doc.pool.append(piece);
            t.b += static_cast<std::uint32_t>(piece.size());
            return;
        }
        NodeId id = 0;
        NodeRec* t = add(NodeKind::Text, id);
        if (!t) return;
        if (verbatim) {
            t->parent_kind |= FROM_SOURCE;
            t->a = static_cast<std::uint32_t>(at);
        } else {
            t->a = pool_add(piece);
        }
        t->b = static_cast<std::uint32_t>(piece.size());
        open_text = id;
    }

    void comment(const char* data) {
        open_text = NONE;
        NodeId id = 0;
        NodeRec* r = add(NodeKind::Comment, id);
        if (!r) return;
        const std::string_view text(data);
        r->a = pool_add(text);
        r->b = static_cast<std::uint32_t>(text.size());
    }

    void processing_instruction(const char* target, const char* data) {
        open_text = NONE;
        NodeId id = 0;
        NodeRec* r = add(NodeKind::ProcessingInstruction, id);
        if (!r) return;
        const std::string_view t(target), d(data);
        const std::uint32_t target_at = pool_add(t);
        const std::uint32_t data_at = pool_add(d);
        r->a = static_cast<std::uint32_t>(doc.instructions.size());
        doc.instructions.push_back(InstructionRec{target_at, static_cast<std::uint32_t>(t.size()), data_at,
                                                  static_cast<std::uint32_t>(d.size())});
    }
};

}  // namespace

std::string ParseError::text() const { return fmt::format("{} at line {}, column {}", message, line, column); }

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::size_t Document::node_count() const { return impl_->count(); }
std::string_view Document::source() const { return impl_->source; }

Node Document::root_element() const {
    for (auto child = root().first_child(); child; child = child->next_sibling())
        if (child->is_element()) return *child;
    return root();  // unreachable: a parsed document has a root element
}

namespace {

// Runs Expat over the text with the reading rules every reader of ours
// shares: UTF-8 whatever the declaration says, namespace processing, no
// document type declaration (so no entity can expand), and the sink's own
// refusals. `Sink` takes Expat's callbacks as the tree builder does.
template <class Sink>
std::expected<void, ParseError> run_expat(std::string_view src, Sink& sink) {
    // The encoding given here overrides the document's own declaration.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", NS_SEP);
    if (!parser) return std::unexpected(ParseError{"out of memory", 1, 1});
    sink.parser = parser;
    XML_SetUserData(parser, &sink);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(parser, [](void* user, const char*, const char*, const char*, int) {
        static_cast<Sink*>(user)->refuse("document type declarations are not allowed");
    });
    XML_SetElementHandler(
        parser,
        [](void* user, const char* name, const char** atts) { static_cast<Sink*>(user)->start_element(name, atts); },
        [](void* user, const char*) { static_cast<Sink*>(user)->end_element(); });
    XML_SetCharacterDataHandler(
        parser, [](void* user, const char* s, int len) { static_cast<Sink*>(user)->character_data(s, len); });
    XML_SetCommentHandler(parser, [](void* user, const char* data) { static_cast<Sink*>(user)->comment(data); });
    XML_SetProcessingInstructionHandler(parser, [](void* user, const char* target, const char* data) {
        static_cast<Sink*>(user)->processing_instruction(target, data);
    });

    // In pieces: Expat copies what it is given into its own buffer, so one
    // call with the whole text would hold a second copy of it. Small pieces
    // keep that buffer small and warm: with pieces of 1 MiB each parse of a
    // large invoice took the buffer's fresh pages from the system anew (a
    // 1.3 MB invoice read in 20.9 ms as a whole process, 19.6 ms in pieces
    // of 64 KiB, two milliseconds less in the kernel).
    constexpr std::size_t CHUNK = std::size_t{1} << 16;
    XML_Status status = XML_STATUS_OK;
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min(CHUNK, src.size() - pos);
        const bool last = pos + n == src.size();
        status = XML_Parse(parser, src.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        pos += n;
    } while (status == XML_STATUS_OK && pos < src.size());

    if (status != XML_STATUS_OK || sink.refusal) {
        ParseError error;
        error.message = sink.refusal ? *sink.refusal : XML_ErrorString(XML_GetErrorCode(parser));
        error.line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser));
        error.column = static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser)) + 1;
        XML_ParserFree(parser);
        return std::unexpected(std::move(error));
    }
    XML_ParserFree(parser);
    return {};
}

// Turns Expat's callbacks into `Handler` events, counting nodes and depth as
// the tree builder does, so both readers accept and refuse the same texts.
struct EventSink {
    EventSink(Handler& h, std::size_t max) : handler(h), max_nodes(max) {}

    Handler& handler;
    std::size_t max_nodes;
    XML_Parser parser = nullptr;
    std::size_t nodes = 1;  // the root
    std::size_t depth = 0;
    bool in_text = false;
    std::optional<std::string> refusal;
    std::vector<Attribute> attributes;

    void refuse(std::string message) {
        if (!refusal) refusal = std::move(message);
        XML_StopParser(parser, XML_FALSE);
    }
    bool count_node() {
        if (nodes >= max_nodes) {
            refuse(fmt::format("more than {} nodes", max_nodes));
            return false;
        }
        ++nodes;
        return true;
    }
    static std::pair<std::string_view, std::string_view> split(std::string_view full) {
        const std::size_t sep = full.find(NS_SEP);
        if (sep == std::string_view::npos) return {{}, full};
        return {full.substr(0, sep), full.substr(sep + 1)};
    }

    void start_element(const char* name, const char** atts) {
        in_text = false;
        if (depth >= MAX_DEPTH) {
            refuse(fmt::format("elements nested deeper than {} levels", MAX_DEPTH));
            return;
        }
        if (!count_node()) return;
        attributes.clear();
        for (const char** at = atts; at[0]; at += 2) {
            const auto [ns, local] = split(at[0]);
            attributes.push_back(Attribute{local, ns, at[1]});
        }
        const auto [ns, local] = split(name);
        ++depth;
        handler.start_element(local, ns, attributes);
    }
    void end_element() {
        in_text = false;
        --depth;
        handler.end_element();
    }
    void character_data(const char* s, int len) {
        if (!in_text) {
            if (!count_node()) return;
            in_text = true;
        }
        handler.text(std::string_view(s, static_cast<std::size_t>(len)));
    }
    void comment(const char* data) {
        in_text = false;
        if (!count_node()) return;
        handler.comment(data);
    }
    void processing_instruction(const char* target, const char* data) {
        in_text = false;
        if (!count_node()) return;
        handler.processing_instruction(target, data);
    }
};

}  // namespace

namespace {

// Whether `text` at `at` (just past an "&") holds a reference XML knows,
// up to its ";".
bool known_reference(std::string_view text, std::size_t at) {
    const std::size_t semi = text.find(';', at);
    // Names and numbers are short; a ";" far away ends no reference.
    if (semi == std::string_view::npos || semi - at > 12) return false;
    const std::string_view body = text.substr(at, semi - at);
    if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return true;
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    return std::ranges::all_of(digits, [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

}  // namespace

std::optional<std::string> escape_stray_ampersands(std::string_view text) {
    // Markup whose content XML reads without references, with its end.
    static constexpr std::pair<std::string_view, std::string_view> VERBATIM[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    std::optional<std::string> out;
    std::size_t copied = 0, at = 0;
    while ((at = text.find_first_of("&<", at)) != std::string_view::npos) {
        if (text[at] == '<') {
            std::size_t skip = at + 1;
            for (const auto& [open, close] : VERBATIM) {
                if (text.substr(at, open.size()) != open) continue;
                const std::size_t end = text.find(close, at + open.size());
                skip = end == std::string_view::npos ? text.size() : end + close.size();
                break;
            }
            at = skip;
            continue;
        }
        if (!known_reference(text, at + 1)) {
            if (!out) {
                out.emplace();
                out->reserve(text.size() + 64);
            }
            out->append(text.substr(copied, at + 1 - copied));
            out->append("amp;");
            copied = at + 1;
        }
        ++at;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

namespace {

std::expected<void, ParseError> parse_into(Document::Impl& impl, const ParseOptions& options) {
    if (impl.source.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ParseError{"document larger than 4 GiB", 1, 1});

    Builder builder{impl, nullptr,     std::clamp<std::size_t>(options.max_nodes, 1, MAX_NODE_IDS), {}, {}, {},
                    NONE, std::nullopt};
    NodeId root = 0;
    builder.add(NodeKind::Root, root);
    builder.open.push_back(root);
    builder.last_child.push_back(NONE);
    return run_expat(impl.source, builder);
}

}  // namespace

std::expected<Document, ParseError> parse(std::string text, const ParseOptions& options) {
    auto impl = std::make_unique<Document::Impl>();
    impl->owned = std::move(text);
    impl->source = impl->owned;
    if (auto run = parse_into(*impl, options); !run) return std::unexpected(std::move(run.error()));
    return Document(std::move(impl));
}

std::expected<Document, ParseError> parse_borrowed(std::string_view text, const ParseOptions& options) {
    auto impl = std::make_unique<Document::Impl>();
    impl->source = text;
    if (auto run = parse_into(*impl, options); !run) return std::unexpected(std::move(run.error()));
    return Document(std::move(impl));
}

std::expected<void, ParseError> parse_events(std::string_view text, Handler& handler, const ParseOptions& options) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ParseError{"document larger than 4 GiB", 1, 1});
    EventSink sink(handler, std::clamp<std::size_t>(options.max_nodes, 1, MAX_NODE_IDS));
    return run_expat(text, sink);
}

// ---- Node

NodeKind Node::kind() const { return doc_->impl_->rec(id_).kind(); }

std::string_view Node::local_name() const {
    const Impl& d = *doc_->impl_;
    const NodeRec& r = d.rec(id_);
    if (r.kind() == NodeKind::Element) {
        const NameRec& n = d.names[r.b];
        return d.pooled(n.local_off, n.local_len);
    }
    if (r.kind() == NodeKind::ProcessingInstruction) {
        const InstructionRec& pi = d.instructions[r.a];
        return d.pooled(pi.target_off, pi.target_len);
    }
    return {};
}

std::string_view Node::namespace_uri() const {
    const Impl& d = *doc_->impl_;
    const NodeRec& r = d.rec(id_);
    if (r.kind() != NodeKind::Element) return {};
    const NameRec& n = d.names[r.b];
    return d.pooled(n.ns_off, n.ns_len);
}

std::string_view Node::text() const {
    const Impl& d = *doc_->impl_;
    const NodeRec& r = d.rec(id_);
    switch (r.kind()) {
        case NodeKind::Text:
        case NodeKind::Comment:
            return d.text_of(r);
        case NodeKind::ProcessingInstruction: {
            const InstructionRec& pi = d.instructions[r.a];
            return d.pooled(pi.data_off, pi.data_len);
        }
        case NodeKind::Root:
        case NodeKind::Element:
            break;
    }
    return {};
}

std::size_t Node::attribute_count() const {
    const Impl& d = *doc_->impl_;
    const NodeRec& r = d.rec(id_);
    if (r.kind() != NodeKind::Element) return 0;
    const std::uint32_t header = d.elements[r.a].attrs;
    return header == NONE ? 0 : d.attrs[header].name;
}

Attribute Node::attribute_at(std::size_t index) const {
    const Impl& d = *doc_->impl_;
    const AttrRec& a = d.attrs[d.elements[d.rec(id_).a].attrs + 1 + index];
    const NameRec& n = d.names[a.name];
    return Attribute{d.pooled(n.local_off, n.local_len), d.pooled(n.ns_off, n.ns_len),
                     d.pooled(a.value_off, a.value_len)};
}

std::vector<Attribute> Node::attributes() const {
    std::vector<Attribute> out;
    const std::size_t n = attribute_count();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(attribute_at(i));
    return out;
}

std::optional<std::string_view> Node::attribute(std::string_view local_name) const {
    const std::size_t n = attribute_count();
    for (std::size_t i = 0; i < n; ++i) {
        const Attribute a = attribute_at(i);
        if (a.local_name == local_name) return a.value;
    }
    return std::nullopt;
}

std::optional<Node> Node::parent() const {
    const auto p = doc_->impl_->parent(id_);
    if (!p) return std::nullopt;
    return Node(doc_, *p);
}

std::optional<Node> Node::first_child() const {
    const auto c = doc_->impl_->first_child(id_);
    if (!c) return std::nullopt;
    return Node(doc_, *c);
}

std::optional<Node> Node::next_sibling() const {
    const NodeId s = doc_->impl_->rec(id_).next_sibling;
    if (s == NONE) return std::nullopt;
    return Node(doc_, s);
}

std::vector<Node> Node::children() const {
    std::vector<Node> out;
    for (auto c = first_child(); c; c = c->next_sibling()) out.push_back(*c);
    return out;
}

std::vector<Node> Node::child_elements() const {
    std::vector<Node> out;
    for (auto c = first_child(); c; c = c->next_sibling())
        if (c->is_element()) out.push_back(*c);
    return out;
}

NodeId Node::subtree_end() const {
    const Impl& d = *doc_->impl_;
    // Nodes are numbered in document order, so the subtree ends where the
    // next node after it starts: the next sibling of it or of an ancestor.
    for (std::optional<NodeId> n = id_; n; n = d.parent(*n))
        if (d.rec(*n).next_sibling != NONE) return d.rec(*n).next_sibling;
    return static_cast<NodeId>(d.count());
}

std::vector<Node> Node::subtree() const {
    std::vector<Node> out;
    const NodeId end = subtree_end();
    out.reserve(end - id_);
    for (NodeId n = id_; n < end; ++n) out.emplace_back(doc_, n);
    return out;
}

std::optional<Node> Node::first_element_named(std::string_view local_name) const {
    const Impl& d = *doc_->impl_;
    const NodeId end = subtree_end();
    for (NodeId n = id_; n < end; ++n) {
        const NodeRec& r = d.rec(n);
        if (r.kind() != NodeKind::Element) continue;
        const NameRec& name = d.names[r.b];
        if (name.local_len == local_name.size() && d.pooled(name.local_off, name.local_len) == local_name)
            return Node(doc_, n);
    }
    return std::nullopt;
}

std::optional<ByteRange> Node::range() const {
    const Impl& d = *doc_->impl_;
    const NodeRec& r = d.rec(id_);
    if (r.kind() == NodeKind::Root) return ByteRange{0, d.source.size()};
    if (r.kind() != NodeKind::Element) return std::nullopt;
    const ElementRec& e = d.elements[r.a];
    return ByteRange{e.start, e.end};
}

}  // namespace folivane_support::xml
