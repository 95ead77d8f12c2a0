// A streaming XML writer into a string, with the layout the office packages
// use: every start, end and empty tag on a line of its own, indented by two
// spaces per level; a text node right after its start tag and its end tag
// right after the text; an element opened and closed with nothing between
// keeps its end tag on a line of its own at the same depth; no line break
// after the last tag. Attribute values and texts have the five predefined
// entities escaped, and nothing else is changed: callers pass text through
// `xml_char_text` first when it may hold characters XML cannot carry.
//
// Names are written as given; callers write only names they spell
// themselves.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_support::xml {

// One attribute to write: name, then the unescaped value.
using Attr = std::pair<std::string_view, std::string_view>;

class Writer {
public:
    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
    void declaration();
    void start(std::string_view name, std::initializer_list<Attr> attributes = {}) {
        start(name, std::span(attributes.begin(), attributes.size()));
    }
    void start(std::string_view name, std::span<const Attr> attributes);
    void empty(std::string_view name, std::initializer_list<Attr> attributes = {}) {
        empty(name, std::span(attributes.begin(), attributes.size()));
    }
    void empty(std::string_view name, std::span<const Attr> attributes);
    // One text node; an empty one still joins the end tag to its start tag.
    void text(std::string_view value);
    // Closes the innermost open element; nothing when none is open.
    void end();

    // Elements open now.
    std::size_t depth() const { return open_.size(); }
    const std::string& output() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void new_line(std::size_t depth);
    void open_tag(std::string_view name, std::span<const Attr> attributes);

    std::string out_;
    std::vector<std::string> open_;
    bool after_text_ = false;
};

// The five predefined entities for &, <, >, ' and ", appended.
void append_escaped_xml(std::string& out, std::string_view text);

// The text without what XML 1.0 cannot hold: characters below U+0020 other
// than tab, line feed and carriage return, U+FFFE and U+FFFF, and every byte
// that is not part of a well-formed UTF-8 sequence (a surrogate written as
// UTF-8 among them). Text that holds none comes back unchanged.
std::string xml_char_text(std::string_view text);

}  // namespace folivane_support::xml
