// Small helpers for the object-model tests: reading values from text, and
// documents made of numbered object definitions with a table over them.
#pragma once

#include <folivane_support/log.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::tu {

template <class T>
struct Parsed {
    std::optional<T> value;
    std::size_t offset = 0;  // reader position afterwards
};

// Reads one T from `text` with T's own reader (no position restore).
template <class T>
Parsed<T> parse(std::string_view text,
                const reader::ReaderContext& ctx = reader::ReaderContext::detached(false, PdfLimits::unlimited())) {
    const SharedBytes bytes = SharedBytes::copy_of(text);
    byte_reader::Reader reader(bytes);
    Parsed<T> out;
    out.value = reader::Readable<T>::read(reader, ctx);
    out.offset = reader.offset();
    return out;
}

template <class T>
std::optional<T> read(std::string_view text,
                      const reader::ReaderContext& ctx = reader::ReaderContext::detached(false,
                                                                                         PdfLimits::unlimited())) {
    return parse<T>(text, ctx).value;
}

template <class T>
std::pair<bool, std::size_t> skip(std::string_view text, bool in_content_stream = false) {
    const SharedBytes bytes = SharedBytes::copy_of(text);
    byte_reader::Reader reader(bytes);
    const bool ok = reader::Skippable<T>::skip(reader, in_content_stream);
    return {ok, reader.offset()};
}

// "N 0 obj\nBODY\nendobj\n" for each (N, BODY) in order, and a table that
// maps each N (generation 0) to its offset.
struct Doc {
    SharedBytes bytes;
    xref::XRef xref;
};

inline Doc make_doc(const std::vector<std::pair<int, std::string>>& objects) {
    std::string text = "%PDF-1.7\n";
    xref::MapRepr map;
    for (const auto& [number, body] : objects) {
        map.map.insert_or_assign(object::ObjectIdentifier{number, 0}, xref::EntryType::normal(text.size()));
        text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    Doc doc;
    doc.bytes = SharedBytes::copy_of(text);
    doc.xref = xref::XRef::from_map(doc.bytes, std::move(map));
    return doc;
}

inline object::ObjectIdentifier id(int obj, int gen = 0) { return object::ObjectIdentifier{obj, gen}; }

}  // namespace pdf_syntax::tu
