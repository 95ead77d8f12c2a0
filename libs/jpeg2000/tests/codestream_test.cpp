/*
 * Builds codestreams and JP2 files byte by byte, then checks what the parser reads from the main
 * header and which error each malformed input gives. The helper parse stops after the main header,
 * while parse_all goes on through the tile-parts and the build of each tile, so errors raised late
 * surface too. error_cases holds the bad inputs with the options they need, and one test runs them
 * all. Parsed images hold views into the input, which must stay alive while packet data is looked
 * at.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.hpp"
#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace codestream_test {

namespace {

using namespace jpx_fixture;
namespace j2k = folivane_jpeg2000;
using j2k::DecodeError;
using j2k::error::DecodingError;
using j2k::error::FormatError;
using j2k::error::MarkerError;
using j2k::error::TileError;
using j2k::error::ValidationError;

// Parses a raw codestream or JP2 file, then its tiles, then builds each tile:
// the whole structure path, so that any stage's error surfaces.
std::expected<std::vector<j2k::j2c::tile::Tile>, DecodeError> parse_all(const Bytes& b,
                                                                        j2k::j2c::DecodeOptions o = {}) {
    // The options are this function's own copy, so changes the JP2 parser makes to them do not
    // reach the caller.
    auto image = j2k::is_jp2(b.v) ? j2k::jp2::parse(b.v, o) : j2k::j2c::parse(b.v, o);
    if (!image) return std::unexpected(image.error());
    j2k::reader::BitReader r(image->codestream);
    // The tile-parts get a budget of their own, and so does each tile below: the limit holds for
    // each stage, not for their sum.
    j2k::j2c::ByteBudget budget(o.byte_budget);
    auto tiles = j2k::j2c::tile::parse(r, image->header, budget);
    if (!tiles) return tiles;
    j2k::j2c::decode::DecompositionStorage storage;
    for (const auto& t : *tiles) {
        // One storage serves all tiles, so what the previous tile left must go before the next is
        // built.
        storage.clear();
        j2k::j2c::ByteBudget b2(o.byte_budget);
        if (auto ok = j2k::j2c::build::build(t, storage, image->header.skipped_resolution_levels, b2); !ok)
            return std::unexpected(ok.error());
    }
    return tiles;
}

std::expected<j2k::Image, DecodeError> parse(const Bytes& b, j2k::j2c::DecodeOptions o = {}) {
    return j2k::is_jp2(b.v) ? j2k::jp2::parse(b.v, o) : j2k::j2c::parse(b.v, o);
}

// A whole codestream around the geometry, so that the SIZ values are the only thing at fault.
Bytes with_siz(const Geometry& g) { return codestream(g); }

// Starts from the default geometry and lets the caller change single fields, which keeps each case
// down to what makes it fail.
Geometry geometry(std::function<void(Geometry&)> f) {
    Geometry g;
    f(g);
    return g;
}

// By default a case runs in lenient mode with a budget of 2 GiB. The 64-bit type comes before the
// shift because 2 << 30 does not fit a 32-bit int.
struct ErrorCase {
    std::string name;
    Bytes input;
    DecodeError expected;
    bool strict = false;
    std::uint64_t budget = std::uint64_t{2} << 30;
};

// SOC and a sound SIZ, then whatever the case supplies: for faults in COD or QCD, which the
// ready-made main header would already include.
Bytes soc_siz_then(const Bytes& rest) {
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body({}));
    return b.append(rest);
}

// Every error value that parsing (header, boxes, tile-parts, partition) raises.
std::vector<ErrorCase> error_cases() {
    std::vector<ErrorCase> c;
    // One byte cannot hold a marker, so this is Invalid and not a missing SOC.
    c.push_back({"under two bytes", Bytes().raw({0xFF}), MarkerError::Invalid});
    c.push_back({"not SOC", Bytes().raw({0xFF, 0x51, 0, 0}), {MarkerError::Expected, "SOC"}});
    c.push_back({"COD where SIZ belongs",
                 Bytes().raw({0xFF, 0x4F}).segment(0x52, cod_body(0)),
                 {MarkerError::Expected, "SIZ"}});
    // SOC is complete, but the next byte is 0x00 where a marker has to begin with 0xFF.
    c.push_back({"no marker after SOC", Bytes().raw({0xFF, 0x4F, 0x00}), MarkerError::Invalid});
    c.push_back({"header ends without SOT", main_header(), MarkerError::Invalid});
    c.push_back({"stray byte between segments", main_header({}, 1, Bytes().u8(0x12)), MarkerError::Invalid});
    c.push_back({"EOC in the main header", main_header({}, 1, eoc()), MarkerError::Unsupported});
    // A marker known but not handled is an error, unlike the reserved 0xFF30, which another test
    // shows being passed over.
    c.push_back({"Part 2 MCT segment", codestream({}, 1, Bytes().segment(0x74, Bytes().u16(0).u16(0))),
                 MarkerError::Unsupported});
    // The tile-part closes the main header, so the case fails for the missing COD and not for a
    // header without an end. The QCD case below works the same way.
    c.push_back({"no COD",
                 soc_siz_then(Bytes().segment(0x5C, qcd_body(0)).append(tile_part(0))),
                 {MarkerError::Missing, "COD"}});
    c.push_back({"no QCD",
                 soc_siz_then(Bytes().segment(0x52, cod_body(0)).append(tile_part(0))),
                 {MarkerError::Missing, "QCD"}});
    c.push_back({"SIZ truncated",
                 Bytes().raw({0xFF, 0x4F}).segment(0x51, Bytes().u16(0).u32(16)),
                 {MarkerError::ParseFailure, "SIZ"}});
    // The field holds the precision less one, so 31 asks for 32 bits.
    c.push_back({"precision 32",
                 with_siz(geometry([](Geometry& g) {
                     g.components = {{31, 1, 1}};
                 })),
                 {MarkerError::ParseFailure, "SIZ"}});
    // An image offset equal to the grid's width leaves no columns at all.
    c.push_back(
        {"XOsiz = Xsiz", with_siz(geometry([](Geometry& g) { g.xosiz = 16; })), {MarkerError::ParseFailure, "SIZ"}});
    c.push_back({"no components",
                 with_siz(geometry([](Geometry& g) { g.components.clear(); })),
                 {MarkerError::ParseFailure, "SIZ"}});
    // The layer count is a 16-bit field, but this parser already refuses 33.
    c.push_back(
        {"33 layers", soc_siz_then(Bytes().segment(0x52, cod_body(0, 33))), {MarkerError::ParseFailure, "COD"}});
    // Progression orders run from 0 to 4, so 5 is the first bad value.
    c.push_back(
        {"progression 5", soc_siz_then(Bytes().segment(0x52, cod_body(0, 1, 5))), {MarkerError::ParseFailure, "COD"}});
    // One more than the 32 levels that NL32IsAccepted lets through.
    c.push_back({"NL 33", soc_siz_then(Bytes().segment(0x52, cod_body(33))), {MarkerError::ParseFailure, "COD"}});
    // A length of 8 leaves 6 bytes after the length field itself, and the fixed fields of COD need
    // 10.
    c.push_back({"COD shorter than its fields",
                 soc_siz_then(Bytes().raw({0xFF, 0x52, 0, 8}).append(cod_body(0))),
                 {MarkerError::ParseFailure, "COD"}});
    // Components count from 0, so with one component the index 1 is already out of range. The QCC
    // case relies on the same.
    c.push_back({"COC for component 1 of 1",
                 codestream({}, 1, Bytes().segment(0x53, Bytes().u8(1).u8(0).append(coding_params(1)))),
                 {MarkerError::ParseFailure, "COC"}});
    // The low five bits choose the style, and only 0, 1 and 2 are defined.
    c.push_back({"QCD style 3",
                 codestream({}, 1, Bytes().segment(0x5C, Bytes().u8(3).u16(0))),
                 {MarkerError::ParseFailure, "QCD"}});
    c.push_back({"QCC for component 1 of 1",
                 codestream({}, 1, Bytes().segment(0x5D, Bytes().u8(1).u8(0).u8(0x40))),
                 {MarkerError::ParseFailure, "QCC"}});
    // The bytes are component, style and shift; style 0 is the one
    // ReadsProgressionChangesAndRegionShift accepts.
    c.push_back({"RGN explicit style",
                 codestream({}, 1, Bytes().segment(0x5E, Bytes().u8(0).u8(1).u8(3))),
                 {MarkerError::ParseFailure, "RGN"}});
    // The length claims 64 bytes but little follows. A segment whose contents are not needed must
    // still lie within the data.
    c.push_back({"TLM beyond the data",
                 main_header({}, 1, Bytes().raw({0xFF, 0x55, 0x00, 0x40, 0})),
                 {MarkerError::ParseFailure, "TLM"}});
    // A segment's length counts its own two bytes, so 1 is impossible.
    c.push_back({"COM length 1",
                 main_header({}, 1, Bytes().raw({0xFF, 0x64, 0x00, 0x01})),
                 {MarkerError::ParseFailure, "COM"}});
    // The chunk announces 9 bytes and the segment holds just 1 more.
    c.push_back({"PPM chunk past its segment",
                 codestream({}, 1, Bytes().segment(0x60, Bytes().u8(0).u32(9).u8(1))),
                 {MarkerError::ParseFailure, "PPM"}});
    // The last byte is the progression order; the others form a valid record.
    c.push_back({"POC order 7",
                 codestream({}, 1, Bytes().segment(0x5F, Bytes().raw({0, 0, 0, 1, 1, 1, 7}))),
                 {MarkerError::ParseFailure, "POC"}});
    c.push_back(
        {"zero tile width", with_siz(geometry([](Geometry& g) { g.xtsiz = 0; })), ValidationError::InvalidDimensions});
    // The tile offset equals the grid's width of 16. The image offset of 15 keeps the image area
    // from being empty, so that the tile offset is what gets refused.
    c.push_back({"tile offset past the grid", with_siz(geometry([](Geometry& g) {
                     g.xtosiz = 16;
                     g.xosiz = 15;
                 })),
                 ValidationError::InvalidDimensions});
    // Now the offset lies inside the grid but beyond the image's start at 4, which is a different
    // error from the case above.
    c.push_back({"tile offset past the image offset", with_siz(geometry([](Geometry& g) {
                     g.xtosiz = 5;
                     g.xosiz = 4;
                 })),
                 TileError::InvalidTileGrid});
    // The first tile covers columns 0 to 7 while the image starts at column 8, so that tile would
    // be empty.
    c.push_back({"first tile misses the image", with_siz(geometry([](Geometry& g) {
                     g.xosiz = 8;
                     g.xtsiz = 8;
                     g.ytsiz = 8;
                 })),
                 TileError::InvalidTileGrid});
    // Sample separations are divisors, so zero has no meaning.
    c.push_back({"zero separation", with_siz(geometry([](Geometry& g) {
                     g.components = {{7, 0, 1}};
                 })),
                 ValidationError::InvalidComponentMetadata});
    // Tiles of one by one on the largest grid: the count goes far beyond 32 bits and has to be
    // caught, not wrapped.
    c.push_back({"2^32 tiles", with_siz(geometry([](Geometry& g) {
                     g.xsiz = g.ysiz = 0xFFFFFFFF;
                     g.xtsiz = g.ytsiz = 1;
                 })),
                 ValidationError::ImageTooLarge});
    // The segment holds its style byte and no step sizes. That is reported as a validation error,
    // not as a QCD that could not be read.
    c.push_back({"empty QCD",
                 soc_siz_then(Bytes().segment(0x52, cod_body(0)).segment(0x5C, Bytes().u8(0)).append(tile_part(0))),
                 ValidationError::MissingStepSizes});
    // Two levels have 3 * 2 + 1 = 7 sub-bands, and one step size is missing.
    c.push_back({"6 step sizes for NL 2",
                 soc_siz_then(Bytes()
                                  .segment(0x52, cod_body(2))
                                  .segment(0x5C, Bytes().u8(0x40).raw({64, 64, 64, 64, 64, 64}))
                                  .append(tile_part(0))),
                 ValidationError::TooFewStepSizes});
    // 2000 components against 20000 bytes leave only 10 bytes for each.
    c.push_back({"components over the budget", with_siz(geometry([](Geometry& g) {
                     g.components.assign(2000, {7, 1, 1});
                 })),
                 ValidationError::ImageTooLarge, false, 20000});
    // The SOT length is fixed at 10. The tile-part length of 14 is right: 12 bytes of SOT segment
    // and 2 of SOD.
    c.push_back({"Lsot 11",
                 main_header().append(
                     Bytes().raw({0xFF, 0x90}).u16(11).u16(0).u32(14).u8(0).u8(1).raw({0xFF, 0x93}).append(eoc())),
                 TileError::InvalidTilePart});
    // 13 cannot hold the 12 bytes of the SOT segment and the SOD marker.
    c.push_back({"Psot below 14",
                 main_header().append(
                     Bytes().raw({0xFF, 0x90}).u16(10).u16(0).u32(13).u8(0).u8(1).raw({0xFF, 0x93}).append(eoc())),
                 TileError::InvalidTilePart});
    // The tile-part claims 400 bytes with only a few there. Strict mode is switched on for this
    // case.
    c.push_back(
        {"Psot past the end (strict)",
         main_header().append(Bytes().raw({0xFF, 0x90}).u16(10).u16(0).u32(400).u8(0).u8(1).raw({0xFF, 0x93, 0, 0})),
         TileError::InvalidTilePart, true});
    c.push_back({"tile index 1 of 1", main_header().append(tile_part(1)).append(eoc()), TileError::InvalidTileIndex});
    c.push_back({"PPT with PPM",
                 main_header({}, 1, Bytes().segment(0x60, Bytes().u8(0).u32(1).u8(0)))
                     .append(tile_part(0, Bytes().segment(0x61, Bytes().u8(0).u8(0))))
                     .append(eoc()),
                 TileError::PpmPptConflict});
    // The same fault in the main header gives a COC parse failure; in a tile-part header it is
    // reported as bad component metadata.
    c.push_back({"tile-part COC for component 3",
                 main_header()
                     .append(tile_part(0, Bytes().segment(0x53, Bytes().u8(3).u8(0).append(coding_params(1)))))
                     .append(eoc()),
                 ValidationError::InvalidComponentMetadata});
    // A comment marker stands where the next tile-part or EOC belongs.
    c.push_back({"no EOC (strict)",
                 main_header().append(tile_part(0)).append(Bytes().raw({0xFF, 0x64})),
                 {MarkerError::Expected, "EOC"},
                 true});
    c.push_back(
        {"nothing after the last tile-part (strict)", main_header().append(tile_part(0)), MarkerError::Invalid, true});
    // Above resolution 0 a precinct's exponents are one smaller in the sub-bands, so 0 would
    // become -1. Here both resolutions are given 0.
    c.push_back(
        {"precinct exponent 0 above resolution 0",
         main_header({}, 1, Bytes().segment(0x53, Bytes().u8(0).u8(1).append(coding_params(1, 4, 4, {0x00, 0x00}))))
             .append(tile_part(0))
             .append(eoc()),
         DecodingError::InvalidPrecinct});
    // Only the last signature byte differs, 0x0B for 0x0A, which shows that the body is compared
    // and not just the type.
    c.push_back({"not a JP2 signature", Bytes().u32(12).text("jP  ").raw({0x0D, 0x0A, 0x87, 0x0B}).append(ftyp_box()),
                 FormatError::InvalidSignature});
    c.push_back({"no file type box", signature_box().append(box("jp2h", ihdr_box())), FormatError::InvalidFileType});
    // 7 is shorter than the 8-byte header and is not one of the special lengths 0 and 1. The case
    // runs in lenient mode, which forgives a cut end but not this.
    c.push_back({"box length 7", signature_box().append(ftyp_box()).append(Bytes().u32(7).text("free")),
                 FormatError::InvalidBox});
    c.push_back({"no codestream box", signature_box().append(ftyp_box()).append(box("jp2h", ihdr_box())),
                 FormatError::MissingCodestream});
    // The boxes are in order, so the error comes from the SOC check that JP2 files share with raw
    // codestreams.
    c.push_back({"codestream box without SOC",
                 signature_box().append(ftyp_box()).append(box("jp2c", Bytes().raw({0xFF, 0x51}))),
                 {MarkerError::Expected, "SOC"}});
    return c;
}

TEST(ParseErrors, EveryValueHasACraftedInput) {
    for (auto& c : error_cases()) {
        j2k::j2c::DecodeOptions o;
        o.strict = c.strict;
        o.byte_budget = c.budget;
        auto r = parse_all(c.input, o);
        // Stops the whole loop at an input that parses, because there is no error to compare then.
        // A wrong error below only marks its case and lets the others run.
        ASSERT_FALSE(r.has_value()) << c.name;
        // Comparing the texts checks the error value together with the marker name it carries.
        EXPECT_EQ(j2k::error::to_string(r.error()), j2k::error::to_string(c.expected)) << c.name;
    }
}

TEST(MainHeader, ReadsSizeAndDefaultsAndPlainValues) {
    Geometry g;
    g.xsiz = 100, g.ysiz = 60, g.xosiz = 3, g.yosiz = 5, g.xtsiz = 40, g.ytsiz = 30, g.xtosiz = 1, g.ytosiz = 2;
    // In the first byte the top bit means signed and the rest is the precision less one: 0x87 is
    // signed 8 bits, 0x0B unsigned 12.
    g.components = {{0x87, 1, 1}, {0x0B, 2, 2}, {0x0B, 2, 2}};
    auto image = parse(codestream(g, 2));
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& s = image->header.size_data;
    EXPECT_EQ(s.component_sizes[0].precision, 8);
    EXPECT_TRUE(s.component_sizes[0].is_signed);
    EXPECT_EQ(s.component_sizes[1].precision, 12);
    // Mixed separations give no common subsampling.
    EXPECT_EQ(s.x_subsampling, 1u);
    // 100 - 3 columns, as the image offset is taken off.
    EXPECT_EQ(s.image_width(), 97u);
    // Tiles are counted from the tile offset and rounded up: 99 / 40 gives 3 across and 58 / 30
    // gives 2 down.
    EXPECT_EQ(s.num_x_tiles(), 3u);
    EXPECT_EQ(s.num_y_tiles(), 2u);
    EXPECT_EQ(*s.num_tiles(), 6u);
    EXPECT_EQ(image->header.component_infos.size(), 3u);
    // Two decomposition levels make 3 resolution levels and 3 * 2 + 1 = 7 step sizes.
    EXPECT_EQ(image->header.component_infos[2].coding_style.parameters.num_resolution_levels, 3);
    EXPECT_EQ(image->header.component_infos[0].quantization_info.step_sizes.size(), 7u);
    EXPECT_EQ(image->header.component_infos[0].quantization_info.guard_bits, 2);
    // Raw codestreams get sRGB for three components, greyscale otherwise.
    EXPECT_EQ(std::get<j2k::jp2::colr::Enumerated>(*image->boxes.color_specification).enum_cs, 16u);
    ASSERT_TRUE(image->color_space.has_value());
    EXPECT_EQ(image->color_space->kind, j2k::ColorSpace::Kind::Rgb);
}

TEST(MainHeader, CommonSubsamplingShrinksTheImage) {
    Geometry g;
    g.components = {{7, 2, 2}};
    auto image = parse(codestream(g));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->header.size_data.x_subsampling, 2u);
    // 16 grid columns with a separation of 2.
    EXPECT_EQ(image->header.size_data.image_width(), 8u);
    EXPECT_EQ(std::get<j2k::jp2::colr::Enumerated>(*image->boxes.color_specification).enum_cs, 17u);
}

TEST(MainHeader, SegmentsLongerThanTheirFieldsAreSkippedWhole) {
    // A QCD with spare bytes, a derived QCD with trailing bytes and a COD with
    // a spare byte 0x12 that would be read as a marker start if not skipped.
    Bytes cod = cod_body(1);
    cod.u8(0x12);
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body({})).segment(0x52, cod);
    Bytes derived;
    // 0x21 is style 1 with one guard bit in the top three bits. 0x4800 has 9 in its top five bits,
    // the exponent, and a mantissa of 0. The three bytes after it are spare.
    derived.u8(0x21).u16(0x4800).u8(0x12).u8(0x34).u8(0x56);
    b.segment(0x5C, derived);
    b.append(tile_part(0)).append(eoc());
    auto image = parse(b);
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& q = image->header.component_infos[0].quantization_info;
    EXPECT_EQ(q.quantization_style, j2k::j2c::codestream::QuantizationStyle::ScalarDerived);
    ASSERT_EQ(q.step_sizes.size(), 1u);
    EXPECT_EQ(q.step_sizes[0].exponent, 9);
    EXPECT_EQ(q.guard_bits, 1);
}

TEST(MainHeader, ExpoundedStepSizesAndOddByte) {
    Bytes qcd;
    qcd.u8(0x42);
    // Each value has exponent 1 in the top five bits and mantissa i below, so the last one must
    // come out as 1 and 6. 0x42 above stands for style 2 with 2 guard bits.
    for (int i = 0; i < 7; ++i) qcd.u16(0x0800 | i);
    qcd.u8(0xFF);  // odd byte: not a step size, not a marker
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body({})).segment(0x52, cod_body(2)).segment(0x5C, qcd);
    b.append(tile_part(0)).append(eoc());
    auto image = parse(b);
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& steps = image->header.component_infos[0].quantization_info.step_sizes;
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[6].mantissa, 6);
    EXPECT_EQ(steps[6].exponent, 1);
}

TEST(MainHeader, CocAndQccOverrideOneComponentAndKeepCodFlags) {
    Geometry g;
    g.components = {{7, 1, 1}, {7, 1, 1}};
    Bytes extra;
    // Component 1 gets its own precincts, one byte for each of its 4 resolutions, with the width
    // in the low half: 0x54 is width 4, height 5. Code-block exponents are stored less two, so 2
    // and 3 mean 4 and 5.
    extra.segment(0x53, Bytes().u8(1).u8(1).append(coding_params(3, 2, 3, {0x21, 0x32, 0x43, 0x54})));
    Bytes qcc;
    qcc.u8(1).u8(0x20);
    // Three levels need 3 * 3 + 1 = 10 step sizes. Without quantization each is one byte with the
    // exponent in the top five bits.
    for (int i = 0; i < 10; ++i) qcc.u8(9 << 3);
    extra.segment(0x5D, qcc);
    // Assembled by hand because the COD needs the flags 0x06, which the COC must not wipe out: its
    // own precinct flag 0x01 is added to give 0x07.
    Bytes b;
    b.raw({0xFF, 0x4F})
        .segment(0x51, siz_body(g))
        .segment(0x52, cod_body(1, 1, 0, {}, 0x06))
        .segment(0x5C, qcd_body(1));
    b.append(extra).append(tile_part(0)).append(eoc());
    auto image = parse(b);
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& c0 = image->header.component_infos[0];
    const auto& c1 = image->header.component_infos[1];
    EXPECT_EQ(c0.coding_style.parameters.num_decomposition_levels, 1);
    EXPECT_EQ(c1.coding_style.parameters.num_decomposition_levels, 3);
    EXPECT_EQ(c1.coding_style.flags, 0x07);
    EXPECT_EQ(c1.coding_style.parameters.code_block_width_exponent, 4);
    EXPECT_EQ(c1.coding_style.parameters.code_block_height_exponent, 5);
    EXPECT_EQ(c1.coding_style.parameters.precinct_exponents[3], (std::pair<std::uint8_t, std::uint8_t>{4, 5}));
    // Component 0 names no precincts and so gets the largest exponent, 15.
    EXPECT_EQ(c0.coding_style.parameters.precinct_exponents[1], (std::pair<std::uint8_t, std::uint8_t>{15, 15}));
    EXPECT_EQ(c1.quantization_info.guard_bits, 1);
    EXPECT_EQ(c1.quantization_info.step_sizes.size(), 10u);
    EXPECT_EQ(c0.quantization_info.step_sizes.size(), 4u);
}

TEST(MainHeader, PassesOverCommentsLengthMarkersReservedAndDamagedCrg) {
    Bytes extra;
    extra.segment(0x64, Bytes().u16(1).text("hello"));
    extra.segment(0x55, Bytes().u8(0).u8(0x50).u32(1234));
    extra.segment(0x57, Bytes().u8(0).raw({0x81, 0x02}));  // PLM
    // Taking the next two bytes for a length here would swallow the marker that follows.
    extra.raw({0xFF, 0x30});                               // reserved, no length
    extra.segment(0x63, Bytes().u16(0).u16(0));
    auto image = parse(codestream({}, 1, extra));
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    // A CRG with length 1 is passed over and reading goes on after its length field.
    Bytes damaged;
    damaged.raw({0xFF, 0x63, 0x00, 0x01});
    EXPECT_TRUE(parse(codestream({}, 1, damaged)));
}

TEST(MainHeader, ReadsProgressionChangesAndRegionShift) {
    Geometry g;
    g.components = {{7, 1, 1}, {7, 1, 1}, {7, 1, 1}};
    Bytes extra;
    // With three components the component fields are one byte, so each record has 7 bytes: two
    // starts, a 16-bit layer end, resolution end, component end and order.
    extra.segment(0x5F, Bytes().raw({0, 0}).u16(1).raw({2, 3, 4}).raw({2, 1}).u16(5).raw({3, 0, 1}));
    // Component 2, implicit style, shift 6. Components without a segment of their own keep 0.
    extra.segment(0x5E, Bytes().u8(2).u8(0).u8(6));
    auto image = parse(codestream(g, 2, extra));
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& poc = image->header.progression_order_changes;
    ASSERT_EQ(poc.size(), 2u);
    EXPECT_EQ(poc[0].layer_end, 1);
    EXPECT_EQ(poc[0].resolution_end, 2);
    EXPECT_EQ(poc[0].component_end, 3);
    EXPECT_EQ(poc[0].progression_order, j2k::j2c::codestream::ProgressionOrder::CPRL);
    EXPECT_EQ(poc[1].component_end, 256);  // CEpoc 0 in one byte
    EXPECT_EQ(poc[1].progression_order, j2k::j2c::codestream::ProgressionOrder::RLCP);
    EXPECT_EQ(image->header.roi_shifts, (std::vector<std::uint8_t>{0, 0, 6}));
}

TEST(MainHeader, PpmChunksInSequenceOrder) {
    Bytes extra;
    extra.segment(0x60, Bytes().u8(1).u32(2).raw({0xB1, 0xB2}));
    // The segment numbered 0 comes second in the file but its chunks must be first. The chunk of
    // length 0 leaves no entry, so the result is A1, A2 and then the pair from segment 1.
    extra.segment(0x60, Bytes().u8(0).u32(1).raw({0xA1}).u32(0).u32(1).raw({0xA2}));
    const Bytes bytes = codestream({}, 1, extra);  // the packets are views into it
    auto image = parse(bytes);
    ASSERT_TRUE(image) << j2k::error::to_string(image.error());
    const auto& p = image->header.ppm_packets;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].data[0], 0xA1);
    EXPECT_EQ(p[1].data[0], 0xA2);
    EXPECT_EQ(p[2].data.size(), 2u);
}

// Levels are skipped while both sides stay at or above the target: 512 >> 3 is 64 and still fits,
// a fourth would give 32. Two levels in the file limit the skip to 2. For 1000 by 1000 the third
// level gives 125, which is enough for the width but short of the 126 rows. A target of zero skips
// nothing.
TEST(MainHeader, TargetSizeSkipsLevels) {
    struct Case {
        std::uint32_t w, h;
        unsigned nl;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> target;
        unsigned skipped;
    };
    const Case cases[] = {
        {1024, 512, 5, std::pair{64u, 64u}, 3}, {1024, 512, 2, std::pair{64u, 64u}, 2},
        {1024, 512, 5, std::pair{0u, 0u}, 0},   {1024, 512, 5, std::pair{2000u, 64u}, 0},
        {1024, 512, 5, std::nullopt, 0},        {1000, 1000, 5, std::pair{125u, 126u}, 2},
    };
    for (const auto& c : cases) {
        Geometry g;
        g.xsiz = g.xtsiz = c.w;
        g.ysiz = g.ytsiz = c.h;
        j2k::j2c::DecodeOptions o;
        o.target_size = c.target;
        // The bytes are a temporary that is gone after this statement, so only numbers from the
        // header are looked at below.
        auto image = j2k::j2c::parse(codestream(g, c.nl).v, o);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->header.skipped_resolution_levels, c.skipped) << c.w << "x" << c.h << " nl " << c.nl;
        EXPECT_EQ(image->header.size_data.x_shrink_factor, 1u << c.skipped);
        // The reduced width is rounded up: (1024 + 7) >> 3 is 128.
        EXPECT_EQ(image->header.size_data.image_width(), (c.w + (1u << c.skipped) - 1) >> c.skipped);
    }
}

// Five levels would otherwise need 3 * 5 + 1 = 16 step sizes; in the derived style the others
// follow from the first.
TEST(MainHeader, DerivedQuantizationNeedsOneStepSize) {
    Bytes b;
    b.raw({0xFF, 0x4F})
        .segment(0x51, siz_body({}))
        .segment(0x52, cod_body(5))
        .segment(0x5C, Bytes().u8(0x21).u16(0x5000));
    b.append(tile_part(0)).append(eoc());
    EXPECT_TRUE(parse(b));
}

// The largest level count, on an image of a single sample. Going through parse_all also builds the
// tile, where sizes are worked out for all 32 levels.
TEST(MainHeader, NL32IsAccepted) {
    Geometry g;
    g.xsiz = g.xtsiz = 1;
    g.ysiz = g.ytsiz = 1;
    Bytes b;
    b.raw({0xFF, 0x4F}).segment(0x51, siz_body(g)).segment(0x52, cod_body(32)).segment(0x5C, qcd_body(32));
    b.append(tile_part(0)).append(eoc());
    auto tiles = parse_all(b);
    ASSERT_TRUE(tiles) << j2k::error::to_string(tiles.error());
}

}  // namespace

}  // namespace codestream_test
