/*
 * Builds indented XML by appending to one output string. Open element names sit on a stack: its
 * size sets the next tag's indent, and its top names the tag that end() closes. A flag tells
 * whether text came last, so that a closing tag can follow it directly. Escaping keeps characters
 * that XML forbids; xml_char_text drops them as a separate step.
 */
#include "folivane_support/xml_writer.hpp"

#include "folivane_support/text.hpp"

namespace folivane_support::xml {

void Writer::declaration() {
    if (!out_.empty()) out_.push_back('\n');
    out_ += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    after_text_ = false;
}

void Writer::new_line(std::size_t depth) {
    // The first thing written starts the output; everything else a line.
    if (!out_.empty()) out_.push_back('\n');
    out_.append(2 * depth, ' ');
}

void Writer::open_tag(std::string_view name, std::span<const Attr> attributes) {
    new_line(open_.size());
    out_.push_back('<');
    // The name and keys go out unescaped, so callers must pass valid XML names.
    out_ += name;
    for (const auto& [key, value] : attributes) {
        out_.push_back(' ');
        out_ += key;
        out_ += "=\"";
        append_escaped_xml(out_, value);
        out_.push_back('"');
    }
    after_text_ = false;
}

void Writer::start(std::string_view name, std::span<const Attr> attributes) {
    open_tag(name, attributes);
    out_.push_back('>');
    open_.emplace_back(name);
}

void Writer::empty(std::string_view name, std::span<const Attr> attributes) {
    open_tag(name, attributes);
    out_ += "/>";
}

void Writer::text(std::string_view value) {
    append_escaped_xml(out_, value);
    after_text_ = true;
}

void Writer::end() {
    // A surplus end() writes nothing.
    if (open_.empty()) return;
    // After text, a line break here would become part of the element's content. The depth is one
    // less than the stack size because start() indented before pushing the name.
    if (!after_text_) new_line(open_.size() - 1);
    out_ += "</";
    out_ += open_.back();
    out_.push_back('>');
    open_.pop_back();
    after_text_ = false;
}

void append_escaped_xml(std::string& out, std::string_view text) {
    // Start of the run not yet copied. For "a<b", i = 1 appends "a" and "&lt;", plain becomes 2,
    // and the final append adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '\'':
                entity = "&apos;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                continue;
        }
        out.append(text.substr(plain, i - plain));
        out += entity;
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

namespace {

bool xml_char(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string xml_char_text(std::string_view text) {
    // Most text is printable ASCII and comes back as it is.
    std::size_t clean = 0;
    while (clean < text.size()) {
        const auto b = static_cast<unsigned char>(text[clean]);
        if (b >= 0x80 || (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D)) break;
        ++clean;
    }
    std::string out(text.substr(0, clean));
    if (clean == text.size()) return out;
    out.reserve(text.size());
    std::string_view rest = text.substr(clean);
    while (!rest.empty()) {
        const std::string_view before = rest;
        const auto c = text::next_utf8(rest);
        // The drop in size of rest is the sequence's length, so the original bytes are copied. The
        // loop ends only if next_utf8 also consumes input when decoding fails.
        if (c && xml_char(*c)) out.append(before.substr(0, before.size() - rest.size()));
    }
    return out;
}

}  // namespace folivane_support::xml
