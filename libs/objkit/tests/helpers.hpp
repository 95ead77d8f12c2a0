// Small builders shared by the objkit tests.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/writer.hpp"

namespace objkit_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A file's bytes loaded through the document reader, as the application
// loads them.
inline std::expected<Document, folivane_objkit::Error> loaded(std::string_view file,
                                                              folivane_objkit::load_options::LoadOptions options = {}) {
    return Document::load_mem_with_options(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
        std::move(options));
}

// The keys of a dictionary in order, joined by commas.
inline std::string keys_of(const Dictionary& d) {
    std::string out;
    for (const auto& e : d) {
        if (!out.empty()) out += ',';
        out += e.key;
    }
    return out;
}

// The serialised form of a value.
inline std::string written(const Object& obj) { return text_of(folivane_objkit::writer::to_bytes(obj)); }

// The full save of a document into memory.
inline std::string saved(Document& doc) {
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    auto r = doc.save_internal(sink);
    if (!r) return "ERROR: " + r.error().message;
    return text_of(out);
}

// A document with `n` pages under one /Pages node (ids: catalog 1, pages 2,
// page k at 2 + k).
inline Document pages_document(int n) {
    Document doc;
    const ObjectId catalog = doc.add_object(Dictionary{});
    const ObjectId pages = doc.add_object(Dictionary{});
    Array kids;
    for (int i = 0; i < n; ++i) {
        kids.emplace_back(doc.add_object(Dictionary{{"Type", "Page"}, {"Parent", pages}}));
    }
    *doc.objects.at(pages).if_dict() = Dictionary{{"Type", "Pages"}, {"Kids", std::move(kids)}, {"Count", n}};
    *doc.objects.at(catalog).if_dict() = Dictionary{{"Type", "Catalog"}, {"Pages", pages}};
    doc.trailer.set("Root", catalog);
    return doc;
}

}  // namespace objkit_test
