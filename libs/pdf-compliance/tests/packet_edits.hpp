// Edits of a PdfaFixture's XMP packet that the metadata rule tests share.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pdfa_fixture.hpp"

namespace pdfa_test {

// The first `from` in `text` replaced by `to`; a test failure when there is none.
inline void replace_first(std::string& text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// One more rdf:Description with `body`, at the end of the packet's rdf:RDF.
inline void add_description(PdfaFixture& f, std::string_view body) {
    replace_first(f.xmp, "</rdf:RDF>",
                  fmt::format("<rdf:Description rdf:about=\"\">{}</rdf:Description>\n</rdf:RDF>", body));
}

}  // namespace pdfa_test
