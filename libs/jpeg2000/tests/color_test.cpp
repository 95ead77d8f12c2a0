// Colour conversions of the decoder at every vector level, the built-in
// profiles read back with lcms2, and the PDF bridge's conversion of CIELab,
// ROMM-RGB and non-RGB profiles to sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>

#include "fixture.hpp"
#include "folivane_jpeg2000/j2c/vector_level.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"

namespace color_test {

namespace {

namespace j2k = folivane_jpeg2000;
using j2k::jp2::colr::CieLab;
using j2k::jp2::colr::Enumerated;
using j2k::jp2::colr::IccProfile;
using jpx_fixture::Bytes;
using jpx_fixture::Component;
using jpx_fixture::Geometry;

// Every sample, padding included, gets the same value. The buffer is rounded up to a multiple of 8
// with at least one sample to spare: 9 pixels give 8 * (9 / 8 + 1) = 16 floats, and 8 pixels would
// also give 16. pixel_count keeps the real count, so the checks can stop before the padding.
j2k::j2c::ComponentData plane(float value, std::uint8_t depth, std::uint64_t pixels = 9) {
    j2k::j2c::ComponentData p;
    p.pixel_count = pixels;
    p.bit_depth = depth;
    p.samples.assign(8 * (pixels / 8 + 1), value);
    return p;
}

// Runs one table of constant planes through convert_colors at each supported vector level, so that
// all levels are held to the same numbers and not merely to each other. The default of 9 pixels is
// one more than a group of eight, which makes the last sample fall outside the first full group.
TEST(JpxColorConversion, EveryVectorLevelGivesTheStatedValues) {
    struct Case {
        const char* name;
        j2k::jp2::colr::ColorSpecification spec;
        std::vector<std::pair<float, std::uint8_t>> planes;  // value, depth
        std::vector<float> expected;                         // none: an error
        std::optional<j2k::DecodeError> error;
    };
    // Worked case, "sYCC clamps": Y 255, Cb 0 - 128 = -128, Cr 255 - 128 = 127. Red is 255 + 1.402
    // * 127 = 433, clamped to 255; green is 255 + 44.05 - 90.70 = 208.354; blue is 255 - 1.772 *
    // 128 = 28.184. The results are floats, so no rounding is expected. In the CIELab rows a* and
    // b* come out with zero at 128, whatever offset the input used: by default b* 96 becomes 128.
    const std::vector<Case> cases = {
        {"sYCC grey", Enumerated{18}, {{128, 8}, {128, 8}, {128, 8}}, {128, 128, 128}, {}},
        {"sYCC clamps", Enumerated{18}, {{255, 8}, {0, 8}, {255, 8}}, {255, 208.3541f, 28.184f}, {}},
        {"YCCK white, K kept", Enumerated{13}, {{255, 8}, {128, 8}, {128, 8}, {77, 8}}, {0, 0, 0, 77}, {}},
        {"sYCC 12-bit centre", Enumerated{18}, {{2048, 12}, {2048, 12}, {2048, 12}}, {2048, 2048, 2048}, {}},
        {"CIELab defaults", Enumerated{14}, {{255, 8}, {128, 8}, {96, 8}}, {255, 128, 128}, {}},
        {"CIELab with parameters", CieLab{100, 0, 255, 128, 255, 128}, {{0, 8}, {255, 8}, {0, 8}}, {0, 255, 0}, {}},
        {"sYCC with two planes", Enumerated{18}, {{1, 8}, {1, 8}}, {}, j2k::error::ColorError::InvalidYccComponents},
        {"CIELab of 3-bit planes",
         Enumerated{14},
         {{1, 3}, {1, 3}, {1, 3}},
         {},
         j2k::error::ColorError::InvalidLabComponents},
        {"sRGB unchanged", Enumerated{16}, {{7, 8}, {8, 8}, {9, 8}}, {7, 8, 9}, {}},
    };
    namespace simd = j2k::j2c::simd;
    for (const auto level : simd::supported_levels()) {
        // The level is a global setting, so it is forced before any conversion and handed back
        // with nullopt after the cases of this level.
        simd::force_level(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::string(simd::level_name(level)));
            std::vector<j2k::j2c::ComponentData> planes;
            // The planes are built anew for each case and level because convert_colors overwrites
            // them in place; reused planes would be converted twice.
            for (auto [v, depth] : c.planes) planes.push_back(plane(v, depth));
            const auto r = j2k::convert_colors(planes, c.spec);
            // Error rows leave `expected` empty and are finished here, before the planes are
            // looked at.
            if (c.error) {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), *c.error);
                continue;
            }
            ASSERT_TRUE(r);
            // Compares only the real pixels of each plane. For YCCK this takes in the fourth
            // plane, whose 77 must come through untouched.
            for (std::size_t k = 0; k < c.expected.size(); ++k)
                for (std::uint64_t i = 0; i < planes[k].pixel_count; ++i)
                    ASSERT_NEAR(planes[k].samples[i], c.expected[k], 2e-3f) << "plane " << k << " sample " << i;
        }
        simd::force_level(std::nullopt);
    }
}

// The profile a colour specification resolves to, for three components.
std::vector<std::uint8_t> builtin_profile(unsigned enum_cs) {
    // The colour space is resolved against a parsed image header, so a small three-component
    // codestream is made first. The checks are EXPECT, not ASSERT, because ASSERT returns without
    // a value and cannot be used in a function that returns one.
    j2k::j2c::DecodeOptions options;
    Geometry g;
    g.components.assign(3, Component{7});
    auto image = j2k::j2c::parse(jpx_fixture::codestream(g).v, options);
    EXPECT_TRUE(image);
    j2k::jp2::ImageBoxes boxes;
    boxes.color_specification = Enumerated{enum_cs};
    auto r = j2k::resolve_alpha_and_color_space(boxes, image->header, options);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->first.kind, j2k::ColorSpace::Kind::Icc);
    EXPECT_EQ(r->first.num_channels, 3);
    return r->first.profile;
}

// Owns an lcms2 profile handle and closes it at the end of the scope, also when an ASSERT leaves
// the test early. Copying is deleted because two owners would close the same handle twice. A null
// handle is allowed, so a test can construct first and then assert on `h`.
struct CmsProfile {
    cmsHPROFILE h;
    explicit CmsProfile(cmsHPROFILE p) : h(p) {}
    CmsProfile(const CmsProfile&) = delete;
    ~CmsProfile() {
        if (h) cmsCloseProfile(h);
    }
};

std::string description(cmsHPROFILE h) {
    // Zeroed, so a profile without a description yields an empty string and the comparison fails
    // cleanly instead of reading stale bytes.
    char text[64] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

TEST(JpxBuiltinProfiles, LabIdentityReadsSamplesAsIccLab) {
    const auto bytes = builtin_profile(14);
    CmsProfile lab(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    ASSERT_TRUE(lab.h);
    EXPECT_EQ(cmsGetDeviceClass(lab.h), cmsSigAbstractClass);
    EXPECT_EQ(cmsGetColorSpace(lab.h), cmsSigLabData);
    EXPECT_EQ(cmsGetPCS(lab.h), cmsSigLabData);
    EXPECT_NEAR(cmsGetProfileVersion(lab.h), 4.4, 1e-9);
    EXPECT_EQ(description(lab.h), "Lab identity built-in");
    // The tag belongs to the profile: it must not be freed and is valid only while `lab` is open.
    // The expected values are the D50 white of the profile connection space.
    const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(lab.h, cmsSigMediaWhitePointTag));
    ASSERT_TRUE(white);
    EXPECT_NEAR(white->X, 0.9642, 1e-3);
    EXPECT_NEAR(white->Z, 0.8249, 1e-3);
    // Through the profile into a plain Lab space the values do not move.
    CmsProfile out(cmsCreateLab4Profile(nullptr));
    cmsHTRANSFORM t = cmsCreateTransform(lab.h, TYPE_Lab_DBL, out.h, TYPE_Lab_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    // The colours have both signs of a* and b* and the white point, so a swapped axis, a lost sign
    // or a shifted offset would show.
    for (const cmsCIELab in : {cmsCIELab{50, 20, -30}, cmsCIELab{100, 0, 0}, cmsCIELab{10, -60, 70}}) {
        cmsCIELab got{};
        cmsDoTransform(t, &in, &got, 1);
        EXPECT_NEAR(got.L, in.L, 0.05);
        EXPECT_NEAR(got.a, in.a, 0.05);
        EXPECT_NEAR(got.b, in.b, 0.05);
    }
    cmsDeleteTransform(t);
}

TEST(JpxBuiltinProfiles, RommRgbHasItsPrimariesWhiteAndGamma) {
    const auto bytes = builtin_profile(21);
    CmsProfile romm(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    ASSERT_TRUE(romm.h);
    EXPECT_EQ(cmsGetDeviceClass(romm.h), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(romm.h), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(romm.h), cmsSigXYZData);
    EXPECT_NEAR(cmsGetProfileVersion(romm.h), 2.1, 1e-9);
    CmsProfile xyz(cmsCreateXYZProfile());
    // Relative colorimetric intent maps the profile's white to the D50 white of XYZ, which is why
    // full RGB is expected at Y = 1.
    cmsHTRANSFORM t =
        cmsCreateTransform(romm.h, TYPE_RGB_8, xyz.h, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    struct Case {
        std::uint8_t rgb[3];
        double x, y, z;
    };
    // Neutral 128 in linear light: (128 / 255)^1.8 is about 0.289. The grey row scales the white
    // by it, as equal channels keep the white's chromaticity.
    const double grey = std::pow(128.0 / 255.0, 1.8);
    const Case cases[] = {
        {{255, 255, 255}, 0.9643, 1.0, 0.8251},
        {{255, 0, 0}, 0.7977, 0.2881, 0.0},
        {{0, 255, 0}, 0.1352, 0.7119, 0.0},
        {{0, 0, 255}, 0.0313, 0.0001, 0.8249},
        {{128, 128, 128}, 0.9643 * grey, grey, 0.8251 * grey},
        // The linear start: 4 / 255 is below 16 / 512.
        {{4, 4, 4}, 0.9643 * 4 / 255 / 16, 4.0 / 255 / 16, 0.8251 * 4 / 255 / 16},
    };
    for (const auto& c : cases) {
        cmsCIEXYZ got{};
        cmsDoTransform(t, c.rgb, &got, 1);
        // Dark results need the tighter bound. For 4 / 255 the linear start gives Y = 0.00098
        // while the plain 1.8 power would give about 0.00057; a tolerance of 3e-3 would accept
        // either.
        const double tolerance = c.y < 0.01 ? 2e-4 : 3e-3;
        EXPECT_NEAR(got.X, c.x, tolerance) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_NEAR(got.Y, c.y, tolerance) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_NEAR(got.Z, c.z, tolerance) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
    cmsDeleteTransform(t);
}

// The bytes of a profile lcms2 makes.
std::vector<std::uint8_t> saved(cmsHPROFILE h) {
    // The first call, with no buffer, only reports the size and the second fills the buffer. The
    // function takes over the handle and closes it, so callers pass a freshly made profile and
    // must not use it again.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> out(size);
    cmsSaveProfileToMem(h, out.data(), &size);
    cmsCloseProfile(h);
    return out;
}

Bytes colr_icc(const std::vector<std::uint8_t>& profile) {
    Bytes body;
    // The three bytes ahead of the profile are the method, 2 for an embedded ICC profile, then the
    // precedence and the approximation.
    body.u8(2).u8(0).u8(0);
    body.v.insert(body.v.end(), profile.begin(), profile.end());
    return jpx_fixture::box("colr", body);
}

// A JP2 file whose n components decode to 128 everywhere, with the given
// colour specification box (and channel definitions making the last channel
// opacity when `alpha`).
Bytes file_of(std::size_t components, const Bytes& colr, bool alpha = false) {
    Geometry g;
    g.components.assign(components, Component{7});
    Bytes children = colr;
    if (alpha) {
        Bytes cdef;
        cdef.u16(static_cast<std::uint16_t>(components));
        // Each entry is channel, type, association. Four components give (0, 0, 1), (1, 0, 2), (2,
        // 0, 3) and (3, 1, 0): three colours numbered from 1, then opacity that applies to the
        // whole image.
        for (std::size_t i = 0; i < components; ++i)
            cdef.u16(static_cast<std::uint16_t>(i))
                .u16(i + 1 == components ? 1 : 0)
                .u16(i + 1 == components ? 0 : i + 1);
        children.append(jpx_fixture::box("cdef", cdef));
    }
    return jpx_fixture::jp2_file(children, jpx_fixture::codestream(g));
}

// sRGB bytes of one colour through lcms2's own profiles.
std::vector<std::uint8_t> srgb_of_lab(double l, double a, double b) {
    CmsProfile lab(cmsCreateLab4Profile(nullptr));
    CmsProfile srgb(cmsCreate_sRGBProfile());
    // The reference comes from lcms2's own Lab and sRGB profiles, so it does not depend on the
    // profiles built into the decoder.
    cmsHTRANSFORM t = cmsCreateTransform(lab.h, TYPE_Lab_DBL, srgb.h, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const cmsCIELab in{l, a, b};
    std::vector<std::uint8_t> out(3);
    cmsDoTransform(t, &in, out.data(), 1);
    cmsDeleteTransform(t);
    return out;
}

namespace hook = pdf_syntax::filter::jpx;

// Checks the colour kind, the alpha flag and the bytes that parse_for_pdf delivers for files that
// all decode to 128, so any other value in the output comes from the colour conversion.
TEST(JpxPdfBridge, LabRommAndNonRgbProfilesComeAsSrgb) {
    // 8-bit CIELab with the default parameters: 128 is L* 50.2, a* 0 and
    // b* (128 - 96) x 200 / 255 = 25.1.
    const auto lab_grey = srgb_of_lab(128 * 100.0 / 255, 0, 128.0 * (128 - 96) * 200 / 255 / 128);
    // ROMM 128: linear (128 / 255)^1.8, neutral: sRGB 147 or so.
    const auto lab_icc = srgb_of_lab(128 * 100.0 / 255, 0, 0);
    std::vector<std::uint8_t> rgb_profile = saved(cmsCreate_sRGBProfile());
    std::vector<std::uint8_t> lab_profile = saved(cmsCreateLab4Profile(nullptr));
    std::vector<std::uint8_t> gray_profile;
    {
        // The curve stays the caller's after the profile is made, so it is freed here, once the
        // profile has been saved.
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        gray_profile = saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
        cmsFreeToneCurve(gamma);
    }
    struct Case {
        const char* name;
        Bytes file;
        bool device_colors;
        hook::ColorSpace::Kind kind;
        bool alpha;
        std::vector<std::uint8_t> pixel;  // expected first pixel, within 1 (empty: the sRGB grey of ROMM)
    };
    // With alpha, the colours are converted as without it and the opacity stays 128. In the last
    // row the samples stay Lab: b* 25.1 is stored with an offset of 128, giving 153.
    const std::vector<Case> cases = {
        {"EnumCS 14", file_of(3, jpx_fixture::colr_enum(14)), true, hook::ColorSpace::Kind::Rgb, false, lab_grey},
        {"EnumCS 14 with alpha",
         file_of(4, jpx_fixture::colr_enum(14), true),
         true,
         hook::ColorSpace::Kind::Rgb,
         true,
         {lab_grey[0], lab_grey[1], lab_grey[2], 128}},
        {"EnumCS 21", file_of(3, jpx_fixture::colr_enum(21)), true, hook::ColorSpace::Kind::Rgb, false, {}},
        {"embedded Lab profile", file_of(3, colr_icc(lab_profile)), true, hook::ColorSpace::Kind::Rgb, false, lab_icc},
        // RGB and grey profiles keep the device kinds with the samples as stored.
        {"embedded RGB profile",
         file_of(3, colr_icc(rgb_profile)),
         true,
         hook::ColorSpace::Kind::Icc,
         false,
         {128, 128, 128}},
        {"embedded grey profile", file_of(1, colr_icc(gray_profile)), true, hook::ColorSpace::Kind::Icc, false, {128}},
        // The writable model takes the decoder's own samples: Lab as encoded.
        {"EnumCS 14, decoder's samples",
         file_of(3, jpx_fixture::colr_enum(14)),
         false,
         hook::ColorSpace::Kind::Icc,
         false,
         {128, 128, 153}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook::DecodeSettings settings;
        settings.device_colors = c.device_colors;
        auto image = j2k::parse_for_pdf(hook::Format::Jp2, c.file.v, settings);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->color_space().kind, c.kind);
        EXPECT_EQ(image->has_alpha(), c.alpha);
        const auto bytes = image->decode_u8();
        ASSERT_TRUE(bytes);
        const std::size_t channels = c.pixel.empty() ? 3 : c.pixel.size();
        // The fixture image is 16 by 16 with interleaved channels, alpha counted among them; the
        // index arithmetic below relies on this size.
        ASSERT_EQ(bytes->size(), 16u * 16u * channels);
        // Linear 0.289 from ROMM 128 encodes to about 146.5 in sRGB, hence 147 within 2. The three
        // channels must be exactly equal, since a neutral input has to stay neutral.
        if (c.pixel.empty()) {
            EXPECT_NEAR((*bytes)[0], 147, 2);
            EXPECT_EQ((*bytes)[0], (*bytes)[1]);
            EXPECT_EQ((*bytes)[1], (*bytes)[2]);
            continue;
        }
        for (std::size_t k = 0; k < channels; ++k) {
            // The first pixel is compared with the reference within 1, and the last pixel must
            // then equal the first exactly.
            EXPECT_NEAR((*bytes)[k], c.pixel[k], 1) << "channel " << k;
            // Every pixel the same.
            EXPECT_EQ((*bytes)[bytes->size() - channels + k], (*bytes)[k]);
        }
    }
}

// Only without a /ColorSpace does the read side take the file's own colour
// specification: a dictionary space (a /Lab space, /DeviceRGB over sYCC,
// /DeviceCMYK over YCCK) reads the samples as they were coded, as the PDF/A
// conversion does.
TEST(JpxPdfBridge, ReadSideConvertsOnlyWithoutColorSpace) {
    // hook::decode goes through a global backend. This installs the decoder for the test and puts
    // the previous backend back on every way out, early ASSERT returns included.
    struct Installed {
        Installed() : previous(hook::set_backend(&j2k::parse_for_pdf)) {}
        ~Installed() { hook::set_backend(previous); }
        hook::Backend previous;
    } installed;
    const auto lab_grey = srgb_of_lab(128 * 100.0 / 255, 0, 128.0 * (128 - 96) * 200 / 255 / 128);
    struct Case {
        const char* name;
        Bytes file;
        std::uint8_t components;
        std::vector<std::uint8_t> converted;  // first pixel without a /ColorSpace
        int tolerance;
    } cases[] = {
        {"EnumCS 14 (CIELab)", file_of(3, jpx_fixture::colr_enum(14)), 3, lab_grey, 1},
        // Y 128 with neutral chroma is mid grey, 127 once YCCK's colours are
        // taken to CMY.
        {"EnumCS 13 (YCCK)", file_of(4, jpx_fixture::colr_enum(13)), 4, {127, 127, 127, 128}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One parameter object serves all three decodes. It starts without a component count,
        // which stands for an image with no /ColorSpace.
        pdf_syntax::filter::ImageDecodeParams image;
        const auto converted = hook::decode(c.file.v, image);
        ASSERT_TRUE(converted);
        ASSERT_GE(converted->data.size(), c.converted.size());
        for (std::size_t k = 0; k < c.converted.size(); ++k)
            EXPECT_NEAR(converted->data[k], c.converted[k], c.tolerance) << k;
        // A count that matches the file's channels stands for a /ColorSpace in the dictionary, so
        // the conversion is skipped and the first pixel is the coded 128 in every channel.
        image.num_components = c.components;
        const auto coded = hook::decode(c.file.v, image);
        ASSERT_TRUE(coded);
        EXPECT_EQ(std::vector<std::uint8_t>(coded->data.begin(), coded->data.begin() + c.components),
                  std::vector<std::uint8_t>(c.components, 128));
        // A space of another channel count cannot describe the samples: the
        // file's own colour specification is used, as without one.
        image.num_components = 1;
        const auto own = hook::decode(c.file.v, image);
        ASSERT_TRUE(own);
        // The whole buffers are compared, not just the first pixel: the fallback must give the
        // same output as the first decode.
        EXPECT_EQ(own->data, converted->data);
    }
}

}  // namespace

}  // namespace color_test
