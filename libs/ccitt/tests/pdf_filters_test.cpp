// The decoder behind both object models' CCITTFaxDecode filters, installed
// through the hook as the programs install it.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "folivane_ccitt/pdf_backend.hpp"
#include "folivane_objkit/object.hpp"

#include "bits.hpp"

namespace {

namespace hook = pdf_syntax::filter::ccitt;

using ccitt_test::bits;

// Group 4, 8 columns: white 2 black 3 white 3, then the same row twice by
// vertical codes; the EOFB follows.
const std::string_view THREE_ROWS = "001 0111 10 1  1 1 1  1 1 1  000000000001 000000000001";

struct Installed {
    Installed() : previous(hook::set_backend(nullptr)) { folivane_ccitt::install_pdf_backend(); }
    ~Installed() { hook::set_backend(previous); }
    hook::Backend previous;
};

TEST(CcittPdfFilters, WritableModelDecodesGroup4WithoutRows) {
    Installed installed;
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::Stream;
    const Dictionary params{{"K", -1}, {"Columns", 8}};
    const auto r = Stream::decode_ccitt_fax(bits(THREE_ROWS), &params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{0xC7, 0xC7, 0xC7}));
    // Garbage before the first row fails as nothing was produced.
    const auto bad = Stream::decode_ccitt_fax(bits("0000000 0000000 0000000"), &params);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("CCITTFaxDecode failed"), std::string::npos) << bad.error().message();
}

TEST(CcittPdfFilters, ReadSideKeepsTheCompleteRowsOfTruncatedData) {
    Installed installed;
    pdf_syntax::filter::DecodeParms params;
    params.k = -1;
    params.columns = 8;
    pdf_syntax::filter::ImageDecodeParams image;
    image.width = 8;
    image.height = 3;
    // Two rows and the start of a third: a horizontal code whose white run
    // (with the fill bits, 11) fills the row before the black run's code
    // runs out. The failed row's whole bytes stay, the height counts two.
    const auto r = hook::decode(bits("001 0111 10 1  1 1 1  001 01"), params, image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, (std::vector<std::uint8_t>{0xC7, 0xC7, 0xFF}));
    ASSERT_TRUE(r->image_data);
    EXPECT_EQ(r->image_data->height, 2u);
}

TEST(CcittPdfFilters, ReadSideRefusesRowsWiderThanThePixelLimit) {
    Installed installed;
    pdf_syntax::filter::DecodeParms params;
    params.k = -1;
    params.columns = 0;
    pdf_syntax::filter::ImageDecodeParams image;
    EXPECT_FALSE(hook::decode(bits(THREE_ROWS), params, image));  // Columns 0
    params.columns = 2000;
    image.max_pixels = 1000;  // not one row fits
    EXPECT_FALSE(hook::decode(bits(THREE_ROWS), params, image));
}

}  // namespace
