// Documents and helpers shared by the security-handler tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "helpers.hpp"

namespace objkit_test {

using folivane_objkit::encryption::EncryptionState;

// The span only borrows the text, so the characters behind `s` must outlive every use of it.
// String literals, as the tests pass, do.
inline std::span<const std::uint8_t> span_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string hex_of(std::span<const std::uint8_t> bytes) {
    // The high nibble comes first, so the byte 0x4f becomes "4f" and 0x0a keeps its leading zero
    // as "0a".
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

// The ids of the parts of the sample document.
struct SampleIds {
    ObjectId catalog, pages, font, contents, page, info, annot;
};

inline constexpr std::string_view SAMPLE_CONTENT = "BT /F1 24 Tf 72 700 Td (Hello secret page) Tj ET";
inline constexpr std::string_view SAMPLE_TITLE = "Quarterly figures";

// One page of Helvetica text, an annotation whose strings sit three levels
// deep, a string in the content stream's dictionary, an /Info title and a
// trailer /ID.
inline Document sample_document(SampleIds* ids = nullptr) {
    using folivane_objkit::common_data_structures::text_string;
    Document doc;
    SampleIds s;
    // The catalog and the page tree start as empty placeholders because the references run in a
    // circle: the page needs the id of its parent, and the parent needs the id of the page. Both
    // are filled in below, once the ids exist. The peer test looks up ObjectId{6, 0}, so it relies
    // on the order of these add_object calls.
    s.catalog = doc.add_object(Dictionary{});
    s.pages = doc.add_object(Dictionary{});
    s.font = doc.add_object(
        Dictionary{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}});
    // The string in the dictionary must be encrypted separately from the stream data. The peer
    // test searches a saved file for both texts.
    Stream content(Dictionary{{"Note", Object::string("stream dictionary string")}}, bytes_of(SAMPLE_CONTENT));
    s.contents = doc.add_object(std::move(content));
    s.annot = doc.add_object(Dictionary{
        {"Type", "Annot"},
        {"Subtype", "Text"},
        {"Rect", Array{100, 100, 200, 200}},
        {"Contents", Object::string("annotation text")},
        {"Extra", Array{Dictionary{{"Deep", Array{Object::string("three levels down")}}}}},
    });
    s.page = doc.add_object(Dictionary{
        {"Type", "Page"},
        {"Parent", s.pages},
        {"MediaBox", Array{0, 0, 612, 792}},
        {"Resources", Dictionary{{"Font", Dictionary{{"F1", s.font}}}}},
        {"Contents", s.contents},
        {"Annots", Array{s.annot}},
    });
    *doc.objects.at(s.pages).if_dict() = Dictionary{{"Type", "Pages"}, {"Kids", Array{s.page}}, {"Count", 1}};
    *doc.objects.at(s.catalog).if_dict() = Dictionary{{"Type", "Catalog"}, {"Pages", s.pages}};
    s.info = doc.add_object(Dictionary{{"Title", text_string(SAMPLE_TITLE)}});
    doc.trailer.set("Root", s.catalog);
    doc.trailer.set("Info", s.info);
    // No byte here is zero, so building the std::string from the literal keeps its full length.
    const std::string id = "\x8a\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\xff";
    doc.trailer.set("ID", Array{Object::string(id, folivane_objkit::object::StringFormat::Hexadecimal),
                                Object::string(id, folivane_objkit::object::StringFormat::Hexadecimal)});
    // Callers that only need the document pass no pointer and the ids are dropped.
    if (ids) *ids = s;
    return doc;
}

// The bytes of a string object.
inline std::string string_bytes(const Object& value) {
    const auto* s = value.if_string();
    // The marker makes a comparison fail with readable text where a null pointer would otherwise
    // be followed.
    return s ? s->bytes : std::string("<not a string>");
}

}  // namespace objkit_test
