// Conversion of colours to 8-bit sRGB, the ICC profile loader and its limits,
// and the ICC cache.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstring>
#include <folivane_support/log.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pdf_interpret/color.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace color_convert_test {

using namespace pdf_interpret::color;
using pdf_interpret::cache::Cache;
using pdf_interpret::interpret::InterpreterWarning;
using pdf_interpret::interpret::WarningSink;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// Builds a small document in memory: a header line, then each object in the order given, all with
// generation 0. It writes no cross-reference table or trailer. The map handed to XRef takes their
// place, so the objects need no file parsing to be found.
struct Doc {
    pdf_syntax::SharedBytes bytes;
    pdf_syntax::xref::XRef xref;

    explicit Doc(const std::vector<std::pair<int, std::string>>& objects, pdf_syntax::PdfLimits limits = {}) {
        std::string text = "%PDF-1.7\n";
        pdf_syntax::xref::MapRepr map;
        for (const auto& [number, body] : objects) {
            // The offset is taken before the object's text is appended, so it points at the "N 0
            // obj" line. The first object lands at 9, the length of the header line. A number
            // given twice keeps its later offset.
            map.map.insert_or_assign(ObjectIdentifier{number, 0}, pdf_syntax::xref::EntryType::normal(text.size()));
            text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        // The text is a local of the constructor, so the document keeps its own copy, and the
        // offsets in the map count from the start of these same bytes.
        bytes = pdf_syntax::SharedBytes::copy_of(text);
        xref = pdf_syntax::xref::XRef::from_map(bytes, std::move(map), limits);
    }
    // The number must be one given to the constructor, since the lookup result is dereferenced
    // without a check.
    Object get(int number) const { return *xref.get<Object>(ObjectIdentifier{number, 0}); }
};

// Object 1 must be the colour space; the others are what it refers to. The Doc is a temporary that
// ends with the first statement, so the tests use the space after its Doc is gone. Without a cache
// argument each call starts with an empty one. A failure is recorded and DeviceGray returned,
// which lets the test run on.
ColorSpace space_of(const std::vector<std::pair<int, std::string>>& objects, const Cache& cache = Cache()) {
    auto cs = ColorSpace::create(Doc(objects).get(1), cache, WarningSink());
    EXPECT_TRUE(cs) << objects[0].second;
    return cs ? *cs : ColorSpace::device_gray();
}
ColorSpace space_of(const std::string& body) { return space_of({{1, body}}); }

// The dictionary comes without its brackets, and /Length is counted from the data, so binary data
// with NUL bytes passes through whole.
std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Converts one colour. The output starts as 1, 2, 3 so that a conversion that reports success but
// writes nothing isn't taken for black. The ints let tests subtract and add to channels without
// wrapping at 256.
std::array<int, 3> rgb(const ColorSpace& cs, std::vector<float> components, bool normalized = false) {
    std::uint8_t out[3] = {1, 2, 3};
    EXPECT_TRUE(cs.convert_f32(components, out, normalized));
    return {out[0], out[1], out[2]};
}

// Profiles made by the colour engine for the tests.
std::string saved(cmsHPROFILE profile) {
    // The engine is called twice: with no buffer it only reports the size needed, then it fills a
    // buffer of that size. The profile handle is closed here, so callers must not use it again.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string out(size, '\0');
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}
std::string srgb_profile() { return saved(cmsCreate_sRGBProfile()); }
// Has the primaries and white of sRGB but a straight tone curve, so mid tones come out differently
// from srgb_profile() for the same input.
std::string linear_rgb_profile() {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve object serves all three channels, so it is freed once, and only after the profile
    // has been made from it.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(linear);
    return saved(p);
}
std::string gray_profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(p);
}
std::string lab_profile() { return saved(cmsCreateLab4Profile(nullptr)); }

// Overwrites the device model field, at byte 52 of the ICC header. The array type takes exactly
// four characters and the closing NUL, so a literal of another length doesn't compile. The profile
// is taken by value, which leaves the caller's string as it was.
std::string with_model(std::string profile, const char (&model)[5]) {
    std::memcpy(profile.data() + 52, model, 4);
    return profile;
}

// The tolerance is inclusive: near(c, 32, 6) accepts 26 to 38.
int near(int value, int expected, int tolerance) { return std::abs(value - expected) <= tolerance; }

}  // namespace

TEST(ColorConvert, DeviceSpaces) {
    EXPECT_EQ(rgb(ColorSpace::device_gray(), {0.5f}), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(rgb(ColorSpace::device_rgb(), {0.0f, 0.2f, 1.0f}), (std::array<int, 3>{0, 51, 255}));
    // Out-of-range components are clamped to 0..1, and a NaN counts as 0 rather than reaching the
    // conversion to a byte.
    EXPECT_EQ(rgb(ColorSpace::device_rgb(), {-1.0f, 2.0f, std::nanf("")}), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(rgb(ColorSpace::device_cmyk(), {0, 0, 0, 0}), (std::array<int, 3>{255, 255, 255}));
    // Black ink alone: a dark, nearly neutral grey close to L* 12.
    const auto black = rgb(ColorSpace::device_cmyk(), {0, 0, 0, 1});
    for (int c : black) EXPECT_TRUE(near(c, 32, 6)) << c;
    EXPECT_EQ(rgb(ColorSpace::device_cmyk(), {1, 1, 1, 1}), (std::array<int, 3>{0, 0, 0}));
    // Cyan ink: no red, more blue than green.
    const auto cyan = rgb(ColorSpace::device_cmyk(), {1, 0, 0, 0});
    EXPECT_LT(cyan[0], 20);
    EXPECT_GT(cyan[2], cyan[1]);
    EXPECT_TRUE(default_cmyk_profile());
    EXPECT_TRUE(within_icc_limits(builtin_cmyk_profile()));
}

TEST(ColorConvert, ByteSamples) {
    const std::uint8_t gray[] = {0, 128, 255};
    std::uint8_t out[9];
    // Each grey byte becomes three output bytes, so the output must be three times as long as the
    // input.
    ASSERT_TRUE(ColorSpace::device_gray().convert_u8(gray, out));
    EXPECT_EQ(std::vector<int>(out, out + 9), (std::vector<int>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
    const std::uint8_t rgb_in[] = {1, 2, 3, 4, 5, 6};
    std::uint8_t rgb_out[6];
    ASSERT_TRUE(ColorSpace::device_rgb().convert_u8(rgb_in, rgb_out));
    EXPECT_EQ(std::memcmp(rgb_in, rgb_out, 6), 0);
    // Bytes and floats agree for CMYK.
    const std::uint8_t cmyk[] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 51, 102, 153, 204};
    std::uint8_t cmyk_out[12];
    ASSERT_TRUE(ColorSpace::device_cmyk().convert_u8(cmyk, cmyk_out));
    // Four colours, read in steps of four bytes and written in steps of three. The two paths may
    // round differently, so a channel may differ by 2.
    for (int i = 0; i < 4; ++i) {
        const auto f = rgb(ColorSpace::device_cmyk(), {cmyk[4 * i] / 255.0f, cmyk[4 * i + 1] / 255.0f,
                                                       cmyk[4 * i + 2] / 255.0f, cmyk[4 * i + 3] / 255.0f});
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(near(cmyk_out[3 * i + c], f[c], 2)) << i << " " << c;
    }
    // Families without byte conversion say so.
    std::uint8_t one[3];
    const std::uint8_t index[] = {0};
    EXPECT_FALSE(space_of("[/Indexed /DeviceRGB 0 <FF0000>]").convert_u8(index, one));
}

TEST(ColorConvert, CalGray) {
    const ColorSpace cs = space_of("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
    EXPECT_EQ(rgb(cs, {1}), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(cs, {0}), (std::array<int, 3>{0, 0, 0}));
    // With no /Gamma the input is linear. The expected value follows CIE lightness: 116 ·
    // 0.18^(1/3) − 16 ≈ 49.5, and 49.5 % of 255 is about 126. The sRGB curve would give about 118.
    EXPECT_EQ(rgb(cs, {0.18f}), (std::array<int, 3>{126, 126, 126}));
    const ColorSpace gamma = space_of("[/CalGray << /Gamma 2.2 >>]");
    // A gamma of 2.2 turns 0.5 into about 0.22 before the conversion, so the result must be darker
    // than with the default gamma of 1.
    EXPECT_LT(rgb(gamma, {0.5f})[0], rgb(cs, {0.5f})[0]);
}

TEST(ColorConvert, CalRgb) {
    // The matrix lists the X, Y, Z of red, then green, then blue. Their sums are 0.9505, 1 and
    // 1.089, exactly the white point, which is why full components must give pure white below.
    const ColorSpace srgb_like = space_of(
        "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 "
        "0.9505] >>]");
    EXPECT_EQ(rgb(srgb_like, {1, 1, 1}), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(srgb_like, {0, 0, 0}), (std::array<int, 3>{0, 0, 0}));
    const auto red = rgb(srgb_like, {1, 0, 0});
    EXPECT_GT(red[0], 240);
    EXPECT_LT(red[1], 30);
    // With every key at its default the result is still adapted to D65.
    const auto defaults = rgb(space_of("[/CalRGB << >>]"), {1, 1, 1});
    EXPECT_TRUE(near(defaults[0], 255, 2) && near(defaults[1], 250, 3) && near(defaults[2], 255, 2))
        << defaults[0] << " " << defaults[1] << " " << defaults[2];
}

TEST(ColorConvert, Lab) {
    const ColorSpace lab = space_of("[/Lab << /WhitePoint [0.9642 1 0.8249] >>]");
    EXPECT_EQ(rgb(lab, {100, 0, 0}), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(lab, {0, 0, 0}), (std::array<int, 3>{0, 0, 0}));
    const auto grey = rgb(lab, {50, 0, 0});
    // L* 50 is a luminance of ((50 + 16) / 116)³ ≈ 0.184, which the sRGB curve turns into about
    // 119. The channels must be equal to each other: a difference would mean the white point
    // wasn't adapted fully.
    EXPECT_TRUE(near(grey[0], 119, 2) && grey[0] == grey[1] && grey[1] == grey[2]) << grey[0];
    const auto reddish = rgb(lab, {50, 60, 0});
    EXPECT_GT(reddish[0], reddish[1] + 100);
    // Lab values in an Indexed lookup are read as bytes / 255: L = 100·byte/255, a = byte − 128.
    const ColorSpace indexed = space_of("[/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 1 <FF8080 80BC80>]");
    // The entry FF8080 reads as L = 100, a = b = 128 − 128 = 0, which is white.
    EXPECT_EQ(rgb(indexed, {0}), (std::array<int, 3>{255, 255, 255}));
    // The entry 80BC80 reads as L = 100 · 128 / 255 ≈ 50.2, a = 188 − 128 = 60 and b = 0, so it
    // must equal the same colour given to the Lab space directly.
    EXPECT_EQ(rgb(indexed, {1}), rgb(lab, {100 * 128 / 255.0f, 60, 0}));
}

TEST(ColorConvert, Indexed) {
    const ColorSpace cs = space_of("[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]");
    // Indices are rounded, then held to 0..2: 1.4 picks entry 1, 1.5 picks entry 2, and 2.6 would
    // round to 3 but stays at 2. Negative indices and NaN pick entry 0.
    struct Case {
        float index;
        std::array<int, 3> expected;
    } cases[] = {{0, {255, 0, 0}},    {1, {0, 255, 0}},    {2.6f, {0, 0, 255}},         {-1, {255, 0, 0}},
                 {1.4f, {0, 255, 0}}, {1.5f, {0, 0, 255}}, {std::nanf(""), {255, 0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(rgb(cs, {c.index}), c.expected) << c.index;
    // Several indices at once.
    std::uint8_t out[6];
    const float indices[] = {2, 0};
    ASSERT_TRUE(cs.convert_f32(indices, out, false));
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 255, 255, 0, 0}));
}

TEST(ColorConvert, SeparationAndDeviceN) {
    const ColorSpace spot =
        space_of("[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]");
    EXPECT_EQ(rgb(spot, {1}), (std::array<int, 3>{255, 0, 0}));
    // With /N 1 the function is a straight blend from C0 to C1, so a tint of 0.5 gives 1, 0.5,
    // 0.5, and 127.5 rounds to 128.
    EXPECT_EQ(rgb(spot, {0.5f}), (std::array<int, 3>{255, 128, 128}));
    // /All is a colorant like any other.
    const ColorSpace all =
        space_of("[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]");
    EXPECT_EQ(rgb(all, {1}), (std::array<int, 3>{0, 0, 0}));
    // The opacity passed in comes back as alpha, in contrast to the None colorant below, whose
    // alpha is 0 for the same opacity.
    EXPECT_EQ(all.to_rgba(std::vector<float>{1}, 1, false)[3], 1.0f);

    // None paints nothing; a tint that cannot be evaluated gives the alternate's initial colour.
    const ColorSpace none =
        space_of("[/Separation /None /DeviceCMYK << /FunctionType 3 /Domain [0 1] /Encode [] /Functions [] >>]");
    const auto rgba = none.to_rgba(std::vector<float>{0.5f}, 1, false);
    EXPECT_EQ(rgba[3], 0.0f);
    // Alpha isn't part of convert_f32, so this path still yields a colour: black, the initial
    // colour of DeviceCMYK.
    EXPECT_EQ(rgb(none, {0.5f}), rgb(ColorSpace::device_cmyk(), {0, 0, 0, 1}));
}

TEST(ColorConvert, DeviceNGroups) {
    // Three colorants, seven values: two colours; the rest of the output is untouched.
    Doc doc({{1, "[/DeviceN [/A /B /C] /DeviceRGB 2 0 R]"},
             {2, stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]", "{ }")}});
    auto cs = ColorSpace::create(doc.get(1), Cache(), WarningSink());
    ASSERT_TRUE(cs);
    // The fill value 7 shows which bytes were written. Seven values make two groups of three, and
    // the 0.5 left over is dropped without making the call fail.
    std::uint8_t out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    const float values[] = {1, 0, 0, 0, 0, 1, 0.5f};
    ASSERT_TRUE(cs->convert_f32(values, out, false));
    EXPECT_EQ(std::vector<int>(out, out + 9), (std::vector<int>{255, 0, 0, 0, 0, 255, 7, 7, 7}));
    // All None: transparent.
    Doc none({{1, "[/DeviceN [/None /None /None] /DeviceRGB 2 0 R]"},
              {2, stream("/FunctionType 4 /Domain [0 1 0 1 0 1]", "{ }")}});
    auto transparent = ColorSpace::create(none.get(1), Cache(), WarningSink());
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent->to_rgba(std::vector<float>{1, 1, 1}, 1, false)[3], 0.0f);
}

TEST(ColorConvert, ToRgba) {
    const auto half = ColorSpace::device_rgb().to_rgba(std::vector<float>{1, 0, 0}, 0.5f, false);
    // The opacity is rounded to 8 bits as well: 0.5 becomes 128 / 255, about 0.502.
    EXPECT_EQ(half, (std::array<float, 4>{1, 0, 0, 128 / 255.0f}));
    // A Pattern space converts through its underlying space.
    const auto pattern = space_of("[/Pattern /DeviceGray]").to_rgba(std::vector<float>{1}, 1, false);
    EXPECT_EQ(pattern, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(IccBased, ProfilesAndFallbacks) {
    // Must stay alive for the whole test, because the warnings are looked up after the conversions
    // that cause them.
    folivane_support::log::ScopedCapture cap;
    // A profile whose device model is "sRGB" is DeviceRGB.
    const auto marked = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", with_model(srgb_profile(), "sRGB"))}});
    EXPECT_EQ(marked.family(), Family::DeviceRGB);
    // Any other loaded profile is ICCBased.
    const auto plain = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", srgb_profile())}});
    ASSERT_EQ(plain.family(), Family::ICCBased);
    EXPECT_EQ(rgb(plain, {1, 0.5f, 0}), (std::array<int, 3>{255, 128, 0}));
    std::uint8_t out[6];
    const std::uint8_t in[] = {255, 128, 0, 10, 20, 30};
    ASSERT_TRUE(plain.convert_u8(in, out));
    EXPECT_TRUE(near(out[1], 128, 1) && near(out[3], 10, 1) && near(out[5], 30, 1));
    // Five bytes are one colour of three and two bytes more. Here the call is refused, unlike the
    // DeviceN float conversion, which ignores a remainder.
    EXPECT_FALSE(plain.convert_u8(std::span(in, 5), out)) << "a partial colour";

    const auto gray = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 1", gray_profile())}});
    ASSERT_EQ(gray.family(), Family::ICCBased);
    EXPECT_EQ(gray.num_components(), 1);
    EXPECT_EQ(rgb(gray, {1}), (std::array<int, 3>{255, 255, 255}));

    const auto cmyk =
        space_of({{1, "[/ICCBased 2 0 R]"},
                  {2, stream("/N 4", std::string(builtin_cmyk_profile().begin(), builtin_cmyk_profile().end()))}});
    ASSERT_EQ(cmyk.family(), Family::ICCBased);
    // Four components start at full black, not at all zeros, which would be white in CMYK.
    EXPECT_EQ(cmyk.initial_color(), (Components{0, 0, 0, 1}));
    // Embedding the built-in profile in a document must give the same black as DeviceCMYK.
    EXPECT_EQ(rgb(cmyk, {0, 0, 0, 1}), rgb(ColorSpace::device_cmyk(), {0, 0, 0, 1}));

    // N that disagrees with the profile: N wins (the content and the images
    // give N components), with a warning; an alternate is used only when it
    // has N components too, else the device space of N components.
    struct Mismatch {
        const char* name;
        const char* dict;
        Family family;
        int components;
    };
    const Mismatch mismatches[] = {
        {"RGB profile under /N 4", "/N 4", Family::DeviceCMYK, 4},
        {"RGB profile under /N 1", "/N 1", Family::DeviceGray, 1},
        {"alternate of N components", "/N 1 /Alternate /DeviceGray", Family::DeviceGray, 1},
        {"alternate of the profile's components under /N 4", "/N 4 /Alternate /DeviceRGB", Family::DeviceCMYK, 4},
        {"alternate of the profile's components", "/N 1 /Alternate /DeviceRGB", Family::DeviceGray, 1},
    };
    for (const auto& m : mismatches) {
        SCOPED_TRACE(m.name);
        const auto space = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream(m.dict, srgb_profile())}});
        EXPECT_EQ(space.num_components(), m.components);
        EXPECT_EQ(space.family(), m.family);
    }
    EXPECT_TRUE(
        cap->contains("ICCBased /N=4 does not match embedded ICC profile component count 3; the profile is "
                      "not used"));
    EXPECT_EQ(rgb(space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 1", srgb_profile())}}), {0.5f}),
              rgb(ColorSpace::device_gray(), {0.5f}));

    // A data colour space of two channels is not supported.
    std::string two = gray_profile();
    // Byte 16 of the ICC header holds the signature of the data colour space. Only these four
    // bytes change; the rest is still the grey profile.
    std::memcpy(two.data() + 16, "2CLR", 4);
    const auto fallback = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 1 /Alternate /DeviceGray", two)}});
    EXPECT_EQ(fallback.family(), Family::DeviceGray);
    EXPECT_TRUE(cap->contains("unsupported ICC profile color space 2CLR"));
    // A signature that names no colour space at all.
    std::memcpy(two.data() + 16, "ABCD", 4);
    // There is no /Alternate this time, so the fallback is chosen by /N alone.
    EXPECT_EQ(space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 1", two)}}).family(), Family::DeviceGray);
    EXPECT_TRUE(cap->contains("unsupported ICC profile color space ABCD"));
}

TEST(IccBased, LabProfiles) {
    // A Lab profile reads L 0..100 and a, b −128..127, or bytes / 255 inside an Indexed lookup.
    const std::string profile = lab_profile();
    const auto lab = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", profile)}});
    ASSERT_EQ(lab.family(), Family::ICCBased);
    EXPECT_EQ(rgb(lab, {100, 0, 0}), (std::array<int, 3>{255, 255, 255}));
    const auto grey = rgb(lab, {50, 0, 0});
    EXPECT_TRUE(near(grey[0], 119, 2)) << grey[0];
    const auto indexed =
        space_of({{1, "[/Indexed [/ICCBased 2 0 R] 1 <FF8080 808080>]"}, {2, stream("/N 3", profile)}});
    EXPECT_EQ(rgb(indexed, {0}), (std::array<int, 3>{255, 255, 255}));
    // The byte 128 gives L ≈ 50.2 and a = b = 0, the same reading as for an Indexed space over the
    // Lab family.
    EXPECT_EQ(rgb(indexed, {1}), rgb(lab, {100 * 128 / 255.0f, 0, 0}));
}

TEST(IccBased, CacheKeysCoverTheProfileBytes) {
    // Two profiles of the same length behind identical dictionaries.
    std::string srgb = srgb_profile();
    std::string linear = linear_rgb_profile();
    const std::size_t size = std::max(srgb.size(), linear.size());
    // Padding with NUL bytes makes /Length equal, so the two stream dictionaries have the same
    // text. A key made from the dictionary alone would hand the second space the first one's
    // profile.
    srgb.resize(size, '\0');
    linear.resize(size, '\0');
    const Cache cache;
    const auto a = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", srgb)}}, cache);
    const auto b = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", linear)}}, cache);
    // The sRGB profile keeps 0.5 at 128, while the linear one must make it lighter, near 188.
    EXPECT_NE(rgb(a, {0.5f, 0.5f, 0.5f}), rgb(b, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(rgb(a, {0.5f, 0.5f, 0.5f})[0], 128);
    // The same profile again comes from the cache.
    const auto again = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", srgb)}}, cache);
    // Three spaces were created but only two entries are stored, so the third creation added
    // nothing. The cache is const here: entries can still be added through it.
    EXPECT_EQ(cache.resource_len(), 2u);
    EXPECT_EQ(rgb(again, {0.5f, 0.5f, 0.5f})[0], 128);
}

TEST(IccBased, RemembersAProfileThatGaveNothing) {
    std::vector<InterpreterWarning> warnings;
    const WarningSink sink([&](const InterpreterWarning& w) { warnings.push_back(w); });
    pdf_syntax::PdfLimits limits;
    // The 64 hex digits decode to 32 bytes, more than the 8 allowed, so decoding fails with a
    // warning. With /N 2 there is no device space to fall back on, and the creation gives nothing.
    limits.max_decoded_stream_size = 8;
    Doc doc({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 2 /Filter /ASCIIHexDecode", std::string(64, '4') + ">")}},
            limits);
    const Cache cache;
    EXPECT_FALSE(ColorSpace::create(doc.get(1), cache, sink));
    // Stops the test if there isn't exactly one warning, since the next line reads the first
    // element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, InterpreterWarning::Kind::StreamTooLarge);
    EXPECT_FALSE(ColorSpace::create(doc.get(1), cache, sink));
    EXPECT_EQ(warnings.size(), 1u) << "the stored failure is answered without decoding again";
}

TEST(IccLimits, OversizedTablesAreRefusedBeforeParsing) {
    // A header and one tag whose table declares more than the limits allow;
    // the tables themselves are not there.
    auto profile_with = [](const std::string& tag) {
        // An ICC header is 128 bytes, with the signature "acsp" at byte 36.
        std::string p(128, '\0');
        std::memcpy(p.data() + 36, "acsp", 4);
        // Numbers in ICC profiles are big-endian, so the highest byte goes first.
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(v >> (24 - 8 * i));
        };
        // The tag table takes 16 bytes: a count of 4 and one entry of 12, made of signature,
        // offset and size. The tag's data therefore starts at 144.
        p.resize(144, '\0');
        put32(128, 1);
        std::memcpy(p.data() + 132, "A2B0", 4);
        put32(136, 144);
        put32(140, static_cast<std::uint32_t>(tag.size()));
        p += tag;
        // The total size at byte 0 can only be filled in once the tag has been appended.
        put32(0, static_cast<std::uint32_t>(p.size()));
        return p;
    };
    auto bytes = [](const std::string& s) {
        // This is a view, not a copy. A temporary string lasts until the end of the full
        // expression, so it may be passed straight into a call, but its span must not be stored.
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // The strings are built with explicit lengths because their literals contain NUL bytes, at
    // which they would otherwise end.
    struct Case {
        std::string tag;
        bool within;
    } cases[] = {
        // lut16: 4 inputs, 3 outputs, 33 grid points: 3.6 million entries.
        {std::string("mft2\0\0\0\0\x04\x03\x21\0", 12) + std::string(36, '\0') + std::string("\x00\x30\x00\x02", 4),
         true},
        // 57 grid points: 31.6 million.
        {std::string("mft2\0\0\0\0\x04\x03\x39\0", 12) + std::string(36, '\0') + std::string("\x00\x30\x00\x02", 4),
         false},
        // Input curves of 50000 entries.
        {std::string("mft2\0\0\0\0\x01\x03\x02\0", 12) + std::string(36, '\0') + std::string("\xC3\x50\x00\x02", 4),
         false},
        // A tone curve of 40000 and of 40001 entries.
        {std::string("curv\0\0\0\0\x00\x00\x9C\x40", 12), true},
        {std::string("curv\0\0\0\0\x00\x00\x9C\x41", 12), false},
    };
    for (const auto& c : cases) {
        const std::string p = profile_with(c.tag);
        EXPECT_EQ(within_icc_limits(bytes(p)), c.within) << c.tag.substr(0, 4);
        // Only the refused cases go on to the loader. The others lack their tables as well, so
        // being within the limits doesn't mean that they would load.
        if (!c.within) {
            EXPECT_FALSE(ICCProfile::create(bytes(p), 3));
        }
    }
    EXPECT_FALSE(within_icc_limits(bytes(std::string(MAX_ICC_PROFILE_BYTES + 1, '\0'))));
    const std::string srgb = srgb_profile();
    EXPECT_TRUE(within_icc_limits(bytes(srgb)));
    // Garbage is refused by the engine, silently.
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(ICCProfile::create(bytes(std::string(300, 'x')), 3));
    EXPECT_TRUE(cap->records().empty());
}

TEST(IccBased, SharedBetweenThreads) {
    const auto cs = space_of({{1, "[/ICCBased 2 0 R]"}, {2, stream("/N 3", linear_rgb_profile())}});
    std::vector<std::uint8_t> input(3 * 4096);
    // Steps of 7 modulo 256 run through every byte value before repeating, since 7 and 256 share
    // no factor.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> expected(input.size());
    // The reference result is computed before any thread starts, so it doesn't depend on
    // concurrent use.
    ASSERT_TRUE(cs.convert_u8(input, expected));
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and must outlive the threads.
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> out(input.size());
            for (int round = 0; round < 20; ++round) {
                if (!cs.convert_u8(input, out) || out != expected) ++mismatches[t];
                // Mixes the float path with the byte path on the same shared space, so both run at
                // once in different threads.
                const auto c = cs.to_rgba(std::vector<float>{0.25f, 0.5f, 0.75f}, 1, false);
                if (c[3] != 1.0f) ++mismatches[t];
            }
        });
    }
    // The joins must come before the comparison and before the captured locals go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace color_convert_test
