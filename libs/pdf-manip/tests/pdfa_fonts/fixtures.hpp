// Small documents for the font readers' tests: a catalog (1), an empty page
// tree (2) and the given objects under their numbers; a body that starts
// with "stream:" is "stream:DICT ENTRIES|DATA".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_manip/content_editor.hpp"

namespace pdfa_fonts_test {

// The same with a page tree over the pages given as object numbers, and
// more entries for the /Pages dictionary (inherited resources).
inline folivane_objkit::document::Document doc_with_pages(const std::vector<std::uint32_t>& pages,
                                                          const std::map<std::uint32_t, std::string>& objects,
                                                          const std::string& tree_extra = "") {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (const auto page : pages) kids += std::to_string(page) + " 0 R ";
    b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " + tree_extra + " >>");
    for (const auto& [number, body] : objects) {
        if (body.starts_with("stream:")) {
            const auto bar = body.find('|');
            b.set_stream(number, body.substr(7, bar - 7), body.substr(bar + 1));
        } else {
            b.set(number, body);
        }
    }
    b.trailer("/Root 1 0 R");
    return manip_test::load(b.build());
}

inline folivane_objkit::document::Document doc_with(const std::map<std::uint32_t, std::string>& objects) {
    return doc_with_pages({}, objects);
}

inline const folivane_objkit::object::Dictionary& dict(const folivane_objkit::document::Document& d, std::uint32_t n) {
    return **d.get_dictionary({n, 0});
}

// A stream's content decoded, as text.
inline std::string content_of(const folivane_objkit::document::Document& d, std::uint32_t stream) {
    const auto& s = *d.objects.at(folivane_objkit::object::ObjectId{stream, 0}).if_stream();
    const auto bytes = d.decode_stream(s, std::nullopt, false);
    return {bytes->begin(), bytes->end()};
}

// Content as the content editor writes it, to compare with what a step wrote.
inline std::string encoded(const std::string& content) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    const auto out = pdf_manip::content_editor::ContentEditor::from_stream(bytes)->encode();
    return {out->begin(), out->end()};
}

}  // namespace pdfa_fonts_test
