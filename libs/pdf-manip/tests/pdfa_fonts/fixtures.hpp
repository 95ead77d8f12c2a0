// Small documents for the font readers' tests: a catalog (1), an empty page
// tree (2) and the given objects under their numbers; a body that starts
// with "stream:" is "stream:DICT ENTRIES|DATA".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "../helpers.hpp"

namespace pdfa_fonts_test {

inline folivane_objkit::document::Document doc_with(const std::map<std::uint32_t, std::string>& objects) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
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

inline const folivane_objkit::object::Dictionary& dict(const folivane_objkit::document::Document& d, std::uint32_t n) {
    return **d.get_dictionary({n, 0});
}

}  // namespace pdfa_fonts_test
