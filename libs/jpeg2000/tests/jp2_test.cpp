/*
 * Builds JP2 files box by box in memory and checks what the parser keeps of them: colour
 * specifications, palettes, channel definitions, component mappings and box lengths. Helpers make
 * the colr and cdef boxes, jp2_file puts them into a jp2h box after the ihdr and adds a good
 * codestream, and parse runs the result, in lenient mode unless told otherwise. The tests then
 * read image->boxes or compare the exact error. Several feed the same bytes to both modes, because
 * strict mode refuses damage that lenient mode drops or cuts to the end of the data.
 */
#include <gtest/gtest.h>

#include <array>

#include "fixture.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace jp2_test {

namespace {

using namespace jpx_fixture;
namespace j2k = folivane_jpeg2000;
using j2k::error::FormatError;

// The image views the bytes it was parsed from, so a test that goes on to decode keeps its Bytes
// in a named variable; those that pass a temporary read only the boxes. The options are made
// afresh for each call because the library's parse can change them, as the palette test shows.
std::expected<j2k::Image, j2k::DecodeError> parse(const Bytes& b, bool strict = false) {
    j2k::j2c::DecodeOptions o;
    o.strict = strict;
    return j2k::jp2::parse(b.v, o);
}

Bytes icc(std::string_view space, std::size_t size = 128) {
    Bytes b;
    // Size, CMM type, version and device class take 4 bytes each, which puts the colour space at
    // offset 16, where the test looks for it.
    b.u32(static_cast<std::uint32_t>(size)).text("lcms").u32(0x02100000).text("mntr").text(space);
    while (b.size() < size) b.u8(0);
    return b;
}

Bytes colr_icc(const Bytes& profile) { return box("colr", Bytes().u8(2).u8(0).u8(0).append(profile)); }

// Each entry is a channel index, a type (0 colour, 1 opacity) and an association. The count comes
// from the list, so a box with a wrong count has to be written by hand.
Bytes cdef(std::vector<std::array<unsigned, 3>> entries) {
    Bytes b;
    b.u16(static_cast<unsigned>(entries.size()));
    for (auto e : entries) b.u16(e[0]).u16(e[1]).u16(e[2]);
    return box("cdef", b);
}

TEST(Jp2, ColourSpecifications) {
    for (unsigned cs : {12u, 13u, 16u, 17u, 18u, 20u, 21u}) {
        auto image = parse(jp2_file(colr_enum(cs)));
        ASSERT_TRUE(image) << cs;
        EXPECT_EQ(std::get<j2k::jp2::colr::Enumerated>(*image->boxes.color_specification).enum_cs, cs);
    }
    // A colour space the decoder does not handle is refused when the file is parsed.
    auto unsupported = parse(jp2_file(colr_enum(19)));
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error(), j2k::DecodeError(j2k::error::FormatError::UnsupportedColorSpace));
    // CIELab with and without its parameters.
    auto lab = parse(jp2_file(colr_enum(14)));
    ASSERT_TRUE(lab);
    EXPECT_FALSE(std::get<j2k::jp2::colr::CieLab>(*lab->boxes.color_specification).rl);
    Bytes with_params;
    // After the three colr header bytes and EnumCS 14 come range and offset for each of L, a and
    // b, then the illuminant. The values all differ, so reading ra as 170 and ob as 96 shows that
    // the fields are taken in the right order.
    with_params.u8(1).u8(0).u8(0).u32(14).u32(100).u32(0).u32(170).u32(128).u32(200).u32(96).text("CT").u16(0x4435);
    auto lab2 = parse(jp2_file(box("colr", with_params)));
    ASSERT_TRUE(lab2);
    const auto& p = std::get<j2k::jp2::colr::CieLab>(*lab2->boxes.color_specification);
    EXPECT_EQ(p.ra, 170u);
    EXPECT_EQ(p.ob, 96u);
    // ICC profiles of every data space are kept byte for byte; the first colr wins.
    for (std::string_view space : {"GRAY", "RGB ", "CMYK", "Lab "}) {
        Bytes both = colr_icc(icc(space));
        both.append(colr_enum(17));
        auto image = parse(jp2_file(both));
        ASSERT_TRUE(image) << space;
        const auto& prof = std::get<j2k::jp2::colr::IccProfile>(*image->boxes.color_specification).profile;
        ASSERT_EQ(prof.size(), 128u);
        EXPECT_EQ(std::string(prof.begin() + 16, prof.begin() + 20), space);
    }
    // A vendor method is passed over for the next specification.
    Bytes vendor = box("colr", Bytes().u8(4).u8(0).u8(0).u32(1));
    vendor.append(colr_enum(16));
    auto image = parse(jp2_file(vendor));
    ASSERT_TRUE(image);
    EXPECT_EQ(std::get<j2k::jp2::colr::Enumerated>(*image->boxes.color_specification).enum_cs, 16u);
}

TEST(Jp2, PaletteAndDefaultMapping) {
    Bytes pclr;
    pclr.u16(3).u8(2).u8(7).u8(11);
    // The depth bytes 7 and 11 mean 8 and 12 bits, so an entry takes one byte and then two. Entry
    // 2 is FF 0FFF; reading both columns at one width would shift every later value.
    pclr.u8(1).u16(0x0102).u8(2).u16(0x0304).u8(0xFF).u16(0x0FFF);
    Bytes jp2 = jp2_file(box("pclr", pclr));
    j2k::j2c::DecodeOptions o;
    // A smaller target would normally allow a resolution level to be skipped. Lower resolutions
    // blend neighbouring samples, and blended palette indices point at unrelated colours, so parse
    // clears the request in the caller's options.
    o.target_size = std::pair{4u, 4u};
    auto image = j2k::jp2::parse(jp2.v, o);
    ASSERT_TRUE(image);
    // A palette image is decoded at full size.
    EXPECT_FALSE(o.target_size);
    EXPECT_EQ(image->header.skipped_resolution_levels, 0);
    const auto& pal = *image->boxes.palette;
    ASSERT_EQ(pal.entries.size(), 3u);
    EXPECT_EQ(pal.columns[1].bit_depth, 12);
    EXPECT_EQ(pal.entries[2][0], 0xFFu);
    EXPECT_EQ(pal.entries[2][1], 0x0FFFu);
    // Without a component mapping, every column maps component 0 through the palette.
    using E = j2k::jp2::cmap::ComponentMappingEntry;
    EXPECT_EQ(*image->boxes.component_mapping, (std::vector<E>{{1, 0, 0}, {1, 1, 0}}));
}

TEST(Jp2, MalformedPaletteAndChannelDefinitionsStrictAndLenient) {
    struct Case {
        const char* name;
        Bytes box;
    };
    Bytes signed_column;
    // The top bit of the depth byte marks signed values, so 0x87 is a signed 8-bit column.
    signed_column.u16(1).u8(1).u8(0x87).u8(5);
    Bytes short_palette;
    short_palette.u16(4).u8(1).u8(7).u8(1).u8(2);
    // The short palette declares 4 entries and holds 2. In the channel definitions, indices 0 and
    // 2 leave a gap at 1, and the last box announces 3 entries but has the 6 bytes of one.
    const Case cases[] = {
        {"signed palette column", box("pclr", signed_column)},
        {"palette entries missing", box("pclr", short_palette)},
        {"channel type 2", cdef({{0, 2, 0}})},
        {"association 65535", cdef({{0, 0, 65535}})},
        {"channel indices 0 and 2", cdef({{0, 0, 1}, {2, 1, 0}})},
        {"cdef count beyond the body", box("cdef", Bytes().u16(3).u16(0).u16(0).u16(0))},
    };
    for (const auto& c : cases) {
        auto strict = parse(jp2_file(c.box), true);
        ASSERT_FALSE(strict) << c.name;
        EXPECT_EQ(strict.error(), j2k::DecodeError(FormatError::InvalidBox)) << c.name;
        // Lenient mode drops the bad box and still accepts the file, so both optional fields must
        // be empty.
        auto lenient = parse(jp2_file(c.box), false);
        ASSERT_TRUE(lenient) << c.name;
        EXPECT_FALSE(lenient->boxes.palette) << c.name;
        EXPECT_FALSE(lenient->boxes.channel_definitions) << c.name;
    }
}

TEST(Jp2, ChannelDefinitionsSortedWithAssociations) {
    // The entries are out of order on purpose, and strict mode shows that this is no error. The
    // parser sorts by channel index and turns association 0, the whole image, into std::nullopt.
    auto image = parse(jp2_file(cdef({{2, 0, 1}, {3, 1, 0}, {0, 0, 3}, {1, 0, 2}})), true);
    ASSERT_TRUE(image);
    using D = j2k::jp2::cdef::ChannelDefinition;
    EXPECT_EQ(*image->boxes.channel_definitions,
              (std::vector<D>{{0, 3, false}, {1, 2, false}, {2, 1, false}, {3, std::nullopt, true}}));
}

TEST(Jp2, ComponentMapping) {
    using E = j2k::jp2::cmap::ComponentMappingEntry;
    auto image = parse(jp2_file(box("cmap", Bytes().u16(0).u8(1).u8(2).u16(1).u8(0).u8(0))));
    ASSERT_TRUE(image);
    // The struct holds mapping type, column and component, while the box stores component, type
    // and column: 0, 1, 2 in the file becomes {1, 2, 0}.
    EXPECT_EQ(*image->boxes.component_mapping, (std::vector<E>{{1, 2, 0}, {0, 0, 1}}));
    // Malformed mapping boxes fail in both modes.
    for (bool strict : {false, true}) {
        // Six bytes are one and a half of the four-byte entries.
        auto six = parse(jp2_file(box("cmap", Bytes().u16(0).u8(0).u8(0).u16(1))), strict);
        ASSERT_FALSE(six);
        EXPECT_EQ(six.error(), j2k::DecodeError(FormatError::InvalidBox));
        auto mtyp2 = parse(jp2_file(box("cmap", Bytes().u16(0).u8(2).u8(0))), strict);
        ASSERT_FALSE(mtyp2);
        EXPECT_EQ(mtyp2.error(), j2k::DecodeError(FormatError::InvalidBox));
    }
    // cmap::parse leaves the boxes unchanged on failure and replaces on success.
    j2k::jp2::ImageBoxes boxes;
    const std::uint8_t good[] = {0, 0, 0, 0};
    const std::uint8_t bad[] = {0, 0, 3, 0};
    ASSERT_TRUE(j2k::jp2::cmap::parse(boxes, good));
    EXPECT_FALSE(j2k::jp2::cmap::parse(boxes, bad));
    EXPECT_EQ(boxes.component_mapping->size(), 1u);
    // An empty body counts as success and replaces the earlier entry with an empty list, which is
    // not the same as having no mapping.
    ASSERT_TRUE(j2k::jp2::cmap::parse(boxes, {}));
    EXPECT_TRUE(boxes.component_mapping->empty());
}

TEST(Jp2, BoxLengthsZeroAndExtended) {
    // An unknown box with a 64-bit length, then a codestream box running to the end.
    Bytes b = signature_box();
    b.append(ftyp_box()).append(box("jp2h", ihdr_box().append(colr_enum(17))));
    // A length of 1 says that a 64-bit length follows the type. It counts its own 16-byte header,
    // so 16 + 4 leaves a body of 4 bytes. The length 0 on the next box means up to the end of the
    // file.
    b.u32(1).text("uuid").u32(0).u32(16 + 4).u32(0xDEADBEEF);
    b.u32(0).text("jp2c").append(codestream());
    auto image = parse(b);
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    auto list = j2k::jp2::list_boxes(b.v);
    ASSERT_TRUE(list);
    std::vector<std::string> types;
    for (const auto& box : *list) types.push_back(box.type + ":" + std::to_string(box.depth));
    EXPECT_EQ(types, (std::vector<std::string>{"jP  :0", "ftyp:0", "jp2h:0", "ihdr:1", "colr:1", "uuid:0", "jp2c:0"}));
    EXPECT_EQ(list->at(5).length, 20u);
    EXPECT_EQ(list->back().length, b.size() - list->back().offset);
    // A 64-bit length below its own header fails.
    Bytes bad = signature_box();
    bad.append(ftyp_box()).u32(1).text("uuid").u32(0).u32(15);
    EXPECT_EQ(parse(bad).error(), j2k::DecodeError(FormatError::InvalidBox));
    // A box running past the end (a file cut short) fails in strict mode; the
    // lenient parser keeps it up to the end of the data.
    Bytes past = signature_box();
    past.append(ftyp_box()).append(box("jp2h", ihdr_box().append(colr_enum(17))));
    // The codestream is 86 bytes, so with its 8-byte header the box has 94 of the 400 bytes it
    // claims.
    past.u32(400).text("jp2c").append(codestream());
    EXPECT_EQ(parse(past, true).error(), j2k::DecodeError(FormatError::InvalidBox));
    auto cut = parse(past);
    ASSERT_TRUE(cut) << j2k::error::to_string(cut.error());
    j2k::j2c::decode::DecoderContext ctx;
    EXPECT_TRUE(cut->decode(ctx));
    // A tail too short for a box header after the codestream box: refused
    // in strict mode, passed over otherwise.
    Bytes tail = signature_box();
    tail.append(ftyp_box()).append(box("jp2h", ihdr_box().append(colr_enum(17)))).append(box("jp2c", codestream()));
    tail.raw({0x0A});
    EXPECT_EQ(parse(tail, true).error(), j2k::DecodeError(FormatError::InvalidBox));
    auto tailed = parse(tail);
    ASSERT_TRUE(tailed) << j2k::error::to_string(tailed.error());
    EXPECT_TRUE(tailed->boxes.cut_to_end);
    EXPECT_TRUE(tailed->decode(ctx));
    EXPECT_TRUE(cut->boxes.cut_to_end);
    // The control case: an undamaged file must leave the flag unset.
    EXPECT_FALSE(parse(jp2_file({}))->boxes.cut_to_end);
    // Cut inside a box's header: nothing to keep.
    Bytes stub = signature_box();
    stub.append(ftyp_box()).u32(400).raw({'j', 'p'});
    EXPECT_FALSE(parse(stub));
}

TEST(Jp2, RecognisesItsInputs) {
    const Bytes jp2 = jp2_file({});
    const Bytes cs = codestream();
    // A JP2 file contains a codestream but does not start with one, so the two checks must exclude
    // each other.
    EXPECT_TRUE(j2k::is_jp2(jp2.v));
    EXPECT_FALSE(j2k::is_codestream(jp2.v));
    EXPECT_TRUE(j2k::is_codestream(cs.v));
    EXPECT_FALSE(j2k::is_jp2(cs.v));
}

}  // namespace

}  // namespace jp2_test
