// The decoding driver: colour space and alpha resolution, palette and
// channel definitions, the 8-bit output, and the bridge into both PDF
// object models.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "folivane_objkit/object.hpp"

namespace image_test {

namespace {

namespace j2k = folivane_jpeg2000;
using jpx_fixture::Bytes;
using jpx_fixture::Component;
using jpx_fixture::Geometry;
using Kind = j2k::ColorSpace::Kind;

// Ssiz codes the bit depth less one, so the default 7 gives unsigned 8-bit components. The image
// stays 16 by 16 in a single tile.
Geometry with_components(std::size_t n, unsigned ssiz = 7) {
    Geometry g;
    g.components.assign(n, Component{ssiz});
    return g;
}

// A header with `components` like components; the raw-codestream parser
// itself refuses counts such as 5, so the list is widened after parsing.
j2k::j2c::codestream::Header header_of(std::size_t components) {
    j2k::j2c::DecodeOptions options;
    auto image = j2k::j2c::parse(jpx_fixture::codestream(with_components(1)).v, options);
    EXPECT_TRUE(image);
    // EXPECT_TRUE lets the function run on, and the fatal ASSERT macros cannot be used where a
    // value is returned, so a failed parse has to leave here before image is dereferenced.
    if (!image) return {};
    image->header.component_infos.resize(components, image->header.component_infos[0]);
    return image->header;
}

j2k::jp2::cdef::ChannelDefinition channel(std::uint16_t index, std::optional<std::uint16_t> association,
                                          bool opacity = false) {
    return {index, association, opacity};
}

TEST(JpxColorResolution, FollowsSpecificationThenComponentCount) {
    using j2k::jp2::colr::Enumerated;
    using j2k::jp2::colr::IccProfile;
    // An ICC profile header is 128 bytes long, with the data colour space signature at bytes 16 to
    // 19. The other bytes stay zero, so nothing else in the profile can tell the ICC rows apart.
    auto icc = [](std::string_view space) {
        std::vector<std::uint8_t> p(128, 0);
        std::copy(space.begin(), space.end(), p.begin() + 16);
        return IccProfile{p};
    };
    j2k::jp2::pclr::PaletteBox palette;
    palette.columns.assign(3, {8});
    palette.entries.assign(4, {0, 0, 0});
    struct Case {
        const char* name;
        std::size_t components;
        j2k::jp2::ImageBoxes boxes;
        bool apply_palette, strict;
        std::optional<Kind> kind;  // none: an error
        std::uint8_t channels;
        bool alpha;
    };
    // ImageBoxes is filled in order: channel definitions first, palette second, colour
    // specification fourth. Take enumerated space 16, sRGB, which needs 3 channels: with 4
    // components the lenient mode treats the fourth as alpha (Rgb, true), while strict mode goes
    // by the count and gets Cmyk without alpha. With 2 or 5 components an error is expected. A
    // greyscale specification over 3 components falls back to the count instead and gives Rgb.
    const std::vector<Case> cases = {
        {"no specification, 4 components", 4, {}, false, false, Kind::Cmyk, 4, false},
        {"no specification, last channel opacity",
         4,
         {std::vector{channel(0, 1), channel(1, 2), channel(2, 3), channel(3, std::nullopt, true)}, {}, {}, {}},
         false,
         false,
         Kind::Rgb,
         3,
         true},
        {"sRGB plus one: implicit alpha", 4, {{}, {}, {}, Enumerated{16}}, false, false, Kind::Rgb, 3, true},
        {"sRGB plus one, strict: by count", 4, {{}, {}, {}, Enumerated{16}}, false, true, Kind::Cmyk, 4, false},
        {"greyscale with 3 components", 3, {{}, {}, {}, Enumerated{17}}, false, false, Kind::Rgb, 3, false},
        {"sRGB with 2 components", 2, {{}, {}, {}, Enumerated{16}}, false, false, std::nullopt, 0, false},
        {"6 components, nothing said", 6, {}, false, false, Kind::Unspecified, 6, false},
        {"ICC CMYK", 4, {{}, {}, {}, icc("CMYK")}, false, false, Kind::Icc, 4, false},
        {"ICC CMYK plus one", 5, {{}, {}, {}, icc("CMYK")}, false, false, Kind::Icc, 4, true},
        {"ICC of another space", 3, {{}, {}, {}, icc("abcd")}, false, false, Kind::Rgb, 3, false},
        {"EnumCS 19", 3, {{}, {}, {}, Enumerated{19}}, false, false, std::nullopt, 0, false},
        {"YCCK", 4, {{}, {}, {}, Enumerated{13}}, false, false, Kind::Cmyk, 4, false},
        {"palette kept as indices", 1, {{}, palette, {}, Enumerated{16}}, false, false, Kind::Gray, 1, false},
        {"palette applied", 1, {{}, palette, {}, Enumerated{16}}, true, false, Kind::Rgb, 3, false},
        {"sRGB with 5 components", 5, {{}, {}, {}, Enumerated{16}}, false, false, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        j2k::j2c::DecodeOptions options;
        options.apply_palette = c.apply_palette;
        options.strict = c.strict;
        const auto r = j2k::resolve_alpha_and_color_space(c.boxes, header_of(c.components), options);
        ASSERT_EQ(r.has_value(), c.kind.has_value());
        if (!r) continue;
        EXPECT_EQ(r->first.kind, *c.kind);
        // For Gray, Rgb and Cmyk the kind already fixes the number of channels. The other two
        // kinds carry their own count, which leaves alpha out: five components with a CMYK profile
        // give 4 and true.
        if (*c.kind == Kind::Icc || *c.kind == Kind::Unspecified) {
            EXPECT_EQ(r->first.num_channels, c.channels);
        }
        EXPECT_EQ(r->second, c.alpha);
    }
}

j2k::j2c::ComponentData plane(std::vector<float> values, std::uint8_t depth) {
    j2k::j2c::ComponentData p;
    // The count is taken before values is moved from, as the vector's size cannot be relied on
    // afterwards.
    p.pixel_count = values.size();
    p.bit_depth = depth;
    p.samples = std::move(values);
    // Pads with zeros to a multiple of 8, with at least one to spare: 5 values become 8, and 8
    // would become 16. pixel_count keeps the real length, so padding that reached the output would
    // make it longer than expected.
    p.samples.resize(8 * (p.pixel_count / 8 + 1), 0.0f);
    return p;
}

TEST(JpxEightBitOutput, ScalesRoundsAndInterleaves) {
    struct Case {
        const char* name;
        std::vector<j2k::j2c::ComponentData> planes;
        std::vector<std::uint8_t> expected;
    };
    // The expected bytes are sample * 255 / (2^depth - 1), rounded and clamped to 0..255. At 12
    // bits, 2048 * 255 / 4095 is 127.53 and gives 128, while -5 and 9000 clamp to 0 and 255. At 4
    // bits, 8 * 255 / 15 is 136. Eight-bit samples keep their scale but are still rounded and
    // clamped. With mixed depths each plane is scaled by its own depth.
    const std::vector<Case> cases = {
        {"12-bit", {plane({4095, 2048, 0, -5, 9000}, 12)}, {255, 128, 0, 0, 255}},
        {"8-bit fast path", {plane({127.5f, -3, 300, 12.49f}, 8)}, {128, 0, 255, 12}},
        {"two planes interleave", {plane({1, 2, 3}, 8), plane({10, 20, 30}, 8)}, {1, 10, 2, 20, 3, 30}},
        {"mixed depths", {plane({1, 0}, 1), plane({255, 0}, 8), plane({15, 8}, 4)}, {255, 255, 255, 0, 0, 136}},
        {"five 8-bit planes",
         {plane({1}, 8), plane({2}, 8), plane({3}, 8), plane({4}, 8), plane({5}, 8)},
         {1, 2, 3, 4, 5}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        j2k::jp2::DecodedImage image;
        // The image takes only the address of the planes, so c has to outlive it; both last for
        // one pass of the loop.
        image.components = &c.planes;
        EXPECT_EQ(image.data_u8(), c.expected);
    }
}

// A one-component JP2 file whose empty packets decode to 128 everywhere,
// with a palette of three columns (entry i: i, 255 - i, i / 2) and channel
// definitions that reverse the three colours.
Bytes palette_file() {
    // The pclr body is the entry count, the column count, one depth byte per column (7 for 8 bits)
    // and then the entries row by row. 256 entries cover every 8-bit index.
    Bytes pclr;
    pclr.u16(256).u8(3).u8(7).u8(7).u8(7);
    for (unsigned i = 0; i < 256; ++i) pclr.u8(i).u8(255 - i).u8(i / 2);
    Bytes cmap;
    // Each entry names a component, a mapping type (1 goes through the palette) and a palette
    // column, so component 0 feeds all three channels.
    for (unsigned col = 0; col < 3; ++col) cmap.u16(0).u8(1).u8(col);
    Bytes cdef;
    cdef.u16(3);
    // Type 0 marks a colour channel, and associations count from 1: channel 0 becomes colour 3,
    // channel 1 colour 2 and channel 2 colour 1.
    for (unsigned i = 0; i < 3; ++i) cdef.u16(i).u16(0).u16(3 - i);
    Bytes children = jpx_fixture::colr_enum(16);
    children.append(jpx_fixture::box("pclr", pclr)).append(jpx_fixture::box("cmap", cmap));
    children.append(jpx_fixture::box("cdef", cdef));
    return jpx_fixture::jp2_file(children);
}

TEST(JpxDecodingDriver, PaletteAndChannelDefinitions) {
    const Bytes file = palette_file();
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "palette applied" : "indices");
        j2k::j2c::DecodeOptions options;
        options.apply_palette = apply;
        auto image = j2k::jp2::parse(file.v, options);
        ASSERT_TRUE(image) << j2k::error::to_string(image.error());
        ASSERT_TRUE(image->color_space);
        // Without the palette there is a single channel of indices, so the space resolves to Gray
        // although the file says sRGB.
        EXPECT_EQ(image->color_space->kind, apply ? Kind::Rgb : Kind::Gray);
        j2k::j2c::decode::DecoderContext ctx;
        auto decoded = image->decode(ctx);
        ASSERT_TRUE(decoded) << j2k::error::to_string(decoded.error());
        const auto bytes = decoded->data_u8();
        // Entry 128 is (128, 127, 64); the definitions put it in reverse.
        const std::vector<std::uint8_t> pixel =
            apply ? std::vector<std::uint8_t>{64, 127, 128} : std::vector<std::uint8_t>{128};
        ASSERT_EQ(bytes.size(), 16u * 16u * pixel.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], pixel[i % pixel.size()]) << i;
    }
}

TEST(JpxDecodingDriver, PaletteIndexOutsideThePalette) {
    // Two entries only (0 and 255): the index 128 of every sample is out of
    // range. Strict decoding fails; the lenient one takes the nearest entry,
    // as irreversibly coded index planes need (they stray past the ends).
    Bytes pclr;
    pclr.u16(2).u8(1).u8(7).u8(0).u8(255);
    Bytes children = jpx_fixture::colr_enum(17);
    children.append(jpx_fixture::box("pclr", pclr));
    const Bytes file = jpx_fixture::jp2_file(children);
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        j2k::j2c::DecodeOptions options;
        options.apply_palette = true;
        options.strict = strict;
        auto image = j2k::jp2::parse(file.v, options);
        ASSERT_TRUE(image) << j2k::error::to_string(image.error());
        j2k::j2c::decode::DecoderContext ctx;
        // Parsing succeeds in both modes, since the indices are known only once the samples are
        // decoded; strict mode can report the bad index only here.
        auto decoded = image->decode(ctx);
        if (strict) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), j2k::DecodeError(j2k::error::ColorError::InvalidPaletteMapping));
        } else {
            ASSERT_TRUE(decoded) << j2k::error::to_string(decoded.error());
            // Index 128 is drawn back to the last entry, number 1, whose value is 255, for all 256
            // pixels.
            EXPECT_EQ(decoded->data_u8(), std::vector<std::uint8_t>(16 * 16, 255));
        }
    }
}

namespace hook = pdf_syntax::filter::jpx;

// The backend is shared by the whole process, so the destructor puts the old one back, also when
// an ASSERT leaves the test early. set_backend hands back the backend it replaces; passing nullptr
// fetches the old one before install_pdf_backend sets the new one.
struct Installed {
    Installed() : previous(hook::set_backend(nullptr)) { j2k::install_pdf_backend(); }
    ~Installed() { hook::set_backend(previous); }
    hook::Backend previous;
};

TEST(JpxPdfFilters, ReadSideDecodesRgbAndResolvesPaletteWithoutColorSpace) {
    Installed installed;
    pdf_syntax::filter::ImageDecodeParams image;
    const auto rgb = hook::decode(jpx_fixture::codestream(with_components(3)).v, image);
    ASSERT_TRUE(rgb);
    ASSERT_TRUE(rgb->image_data);
    EXPECT_EQ(rgb->image_data->width, 16u);
    EXPECT_EQ(rgb->image_data->color, pdf_syntax::filter::ImageColorSpace::rgb());
    // The tile data codes no coefficients, so they stay zero and the level shift of unsigned 8-bit
    // samples, 2^7, makes every sample 128.
    EXPECT_EQ(rgb->data, std::vector<std::uint8_t>(16 * 16 * 3, 128));

    // Without a /ColorSpace the file's palette gives the colours; with one
    // (an Indexed space) the indices stay.
    const Bytes file = palette_file();
    const auto colours = hook::decode(file.v, image);
    ASSERT_TRUE(colours);
    EXPECT_EQ(std::vector<std::uint8_t>(colours->data.begin(), colours->data.begin() + 3),
              (std::vector<std::uint8_t>{64, 127, 128}));
    // Setting a component count stands for a colour space given by the PDF, so the palette is left
    // alone and each pixel comes back as one index byte.
    image.num_components = 1;
    const auto indices = hook::decode(file.v, image);
    ASSERT_TRUE(indices);
    EXPECT_EQ(indices->data, std::vector<std::uint8_t>(16 * 16, 128));

    // SOC, then a SIZ marker whose length field says 1, less than the 2 bytes that the field
    // itself takes.
    const std::vector<std::uint8_t> garbage = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x01};
    EXPECT_FALSE(hook::decode(garbage, image));
}

TEST(JpxPdfFilters, WritableModelDecodesToInterleavedSamples) {
    Installed installed;
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::Stream;
    const Dictionary dict{{"Filter", "JPXDecode"}};
    const auto r = Stream::decode_parts(dict, jpx_fixture::codestream(with_components(3)).v, std::nullopt, false);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, std::vector<std::uint8_t>(16 * 16 * 3, 128));
    // A signature box that claims 12 bytes but ends after 9, with one byte of its four-byte
    // contents.
    const std::vector<std::uint8_t> garbage = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x01};
    const auto bad = Stream::decode_parts(dict, garbage, std::nullopt, false);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("JPXDecode failed"), std::string::npos) << bad.error().message();
}

}  // namespace

namespace {

// A component so sparse (one sample every 32 columns) that the only tile
// holds none of its columns, though it spans every row: its bands are empty
// in one direction and have no code-blocks. The decode gives that component
// an empty plane and the other its samples, reading nothing outside them.
TEST(JpxDecodingDriver, ComponentWithNoSampleInTheTile) {
    Geometry g;
    // The image covers columns 1 to 16. A component's columns run from ceil(1 / xr) up to, but not
    // including, ceil(17 / xr): 1 to 17 for the first component, so 16 columns, but 1 to 1 for the
    // second with xr 32, so none. With xosiz at 0 the second would get a sample at column 0 and
    // the case would be lost.
    g.xsiz = 17;
    g.xosiz = 1;
    g.xtsiz = 17;
    g.components = {Component{7, 1, 1}, Component{7, 32, 1}};
    j2k::j2c::DecodeOptions options;
    auto image = j2k::j2c::parse(jpx_fixture::codestream(g).v, options);
    ASSERT_TRUE(image);
    j2k::j2c::decode::DecoderContext ctx;
    auto decoded = image->decode(ctx);
    ASSERT_TRUE(decoded) << j2k::error::to_string(decoded.error());
    ASSERT_EQ(decoded->components->size(), 2u);
    EXPECT_EQ((*decoded->components)[0].pixel_count, 16u * 16u);
}

}  // namespace

}  // namespace image_test
