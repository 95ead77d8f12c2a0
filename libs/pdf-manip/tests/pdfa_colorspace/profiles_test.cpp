// The generated sRGB and gray profiles: their layout byte for byte, the
// transfer curve, and that colour engines (lcms2, Pillow) take them as the
// colours they claim.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <memory>
#include <set>

#include "../helpers.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"

namespace colour_profiles_test {

using folivane_objkit::object::Bytes;
using namespace pdf_manip::pdfa_colorspace;

// Joins four bytes, highest first, so 00 00 21 B8 reads as 8632. Each byte is widened to 32 bits
// unsigned before its shift, since a byte promoted to int could overflow when moved up by 24. A
// read past the end throws through at() instead of returning stray memory.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}
// The same order for two bytes: 02 33 gives 0x0233.
std::uint16_t be16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
// Copies exactly n bytes, zeros included, so padding can be compared as well. Nothing here checks
// the range: at + n must lie within b.
std::string text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

struct ProfileCase {
    const char* name;
    Bytes (*build)();
    std::size_t size;
    const char* colour_space;
    // Every byte the layout sets, as (offset, length) ranges; all others zero.
    std::vector<std::pair<std::size_t, std::size_t>> set_ranges;
    // Signature, offset and size of each tag, in the order the tag table holds them.
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> tags;
};

// The header bytes both profiles set.
const std::vector<std::pair<std::size_t, std::size_t>> HEADER = {{0, 4},  {8, 4},  {12, 4}, {16, 4},
                                                                 {20, 4}, {36, 4}, {68, 12}};

std::vector<ProfileCase> cases() {
    // The tag table's 112 bytes are a count of 4 and nine entries of 12, which puts desc at 128 +
    // 112 = 240. The gaps between ranges are the claim being made: bytes 244 to 247 and the
    // padding byte at 335 must be zero. A listed byte may be zero too.
    auto rgb_ranges = HEADER;
    // tag table, desc's signature/count/text, cprt, four XYZ, the curve
    for (auto r : std::vector<std::pair<std::size_t, std::size_t>>{
             {128, 112}, {240, 4}, {248, 4}, {252, 5}, {336, 4}, {344, 4}, {348, 80}, {428, 4}, {436, 8196}})
        rgb_ranges.push_back(r);
    // Four tags make the table 4 + 4 * 12 = 52 bytes, so desc starts at 180. The last range ends
    // at 322 and the profile at 324, which leaves two padding bytes that must be zero.
    auto gray_ranges = HEADER;
    for (auto r : std::vector<std::pair<std::size_t, std::size_t>>{
             {128, 52}, {180, 4}, {188, 4}, {192, 5}, {276, 20}, {296, 4}, {304, 4}, {308, 4}, {316, 6}})
        gray_ranges.push_back(r);
    // The three sRGB curve tags point at one stored curve, and 428 + 8204 = 8632 is also the end
    // of the profile. A change in the length of one element moves the offsets after it, here and
    // in the ranges above.
    return {
        {"srgb",
         srgb_icc_profile_bytes,
         8632,
         "RGB ",
         rgb_ranges,
         {{"desc", 240, 95},
          {"cprt", 336, 12},
          {"wtpt", 348, 20},
          {"rXYZ", 368, 20},
          {"gXYZ", 388, 20},
          {"bXYZ", 408, 20},
          {"rTRC", 428, 8204},
          {"gTRC", 428, 8204},
          {"bTRC", 428, 8204}}},
        {"gray",
         gray_icc_profile_bytes,
         324,
         "GRAY",
         gray_ranges,
         {{"desc", 180, 95}, {"wtpt", 276, 20}, {"cprt", 296, 12}, {"kTRC", 308, 14}}},
    };
}

TEST(ColourProfiles, LayoutFacts) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.build();
        // Fatal on a mismatch, because text() reads at fixed offsets without a bounds check.
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(be32(b, 0), c.size);
        // Version 2.1: the major number is the first byte, the minor one the high half of the
        // second.
        EXPECT_EQ(be32(b, 8), 0x02100000u);
        EXPECT_EQ(text(b, 12, 4), "mntr");
        EXPECT_EQ(text(b, 16, 4), c.colour_space);
        EXPECT_EQ(text(b, 20, 4), "XYZ ");
        EXPECT_EQ(text(b, 36, 4), "acsp");
        // The D50 illuminant as 16.16 fixed point numbers: 0xF6D6 / 65536 is about 0.9642, then
        // 1.0, then about 0.8249.
        EXPECT_EQ(be32(b, 68), 0x0000F6D6u);
        EXPECT_EQ(be32(b, 72), 0x00010000u);
        EXPECT_EQ(be32(b, 76), 0x0000D32Du);
        ASSERT_EQ(be32(b, 128), c.tags.size());
        // Entries follow the count at 128 and take 12 bytes each, so entry 1 has its signature at
        // 144, its offset at 148 and its size at 152.
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            EXPECT_EQ(text(b, 132 + 12 * i, 4), std::get<0>(c.tags[i]));
            EXPECT_EQ(be32(b, 136 + 12 * i), std::get<1>(c.tags[i]));
            EXPECT_EQ(be32(b, 140 + 12 * i), std::get<2>(c.tags[i]));
        }
        // Marks the bytes that may be set, then requires zero of the others. This catches a stray
        // write anywhere in the profile, including the header's date field at 24, which no range
        // lists.
        std::vector<bool> listed(b.size(), false);
        for (const auto& [at, n] : c.set_ranges)
            for (std::size_t i = at; i < at + n; ++i) listed.at(i) = true;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (!listed[i]) {
                EXPECT_EQ(b[i], 0) << "byte " << i;
            }
        // A second build must give the same bytes, so nothing such as the current time may enter
        // the profile.
        EXPECT_EQ(c.build(), b) << "not reproducible";
    }
    const Bytes rgb = srgb_icc_profile_bytes();
    EXPECT_EQ((Bytes{rgb.begin(), rgb.begin() + 4}), (Bytes{0x00, 0x00, 0x21, 0xB8}));
    EXPECT_EQ(text(rgb, 240, 4), "desc");
    EXPECT_EQ(be32(rgb, 248), 5u);
    // The explicit length keeps the closing zero in the expected string; without it the literal
    // would end before the zero. The count of 5 above includes that byte.
    EXPECT_EQ(text(rgb, 252, 5), std::string("sRGB\0", 5));
    EXPECT_EQ(text(rgb, 336, 12), std::string("text\0\0\0\0CC0\0", 12));
    // One coordinate of each primary. The values start 8 bytes into an XYZ element, so red X is at
    // 368 + 8, green Z at 388 + 16 and blue Z at 408 + 16.
    EXPECT_EQ(be32(rgb, 376), 0x00006FA3u);
    EXPECT_EQ(be32(rgb, 404), 0x000018DCu);
    EXPECT_EQ(be32(rgb, 424), 0x0000B6D4u);
    const Bytes gray = gray_icc_profile_bytes();
    EXPECT_EQ((Bytes{gray.begin(), gray.begin() + 4}), (Bytes{0x00, 0x00, 0x01, 0x44}));
    EXPECT_EQ(text(gray, 192, 5), std::string("Gray\0", 5));
    EXPECT_EQ(text(gray, 308, 4), "curv");
    // A curve with a count of one holds a gamma in 8.8 fixed point instead of a table: 0x0233 is 2
    // + 51/256, about 2.2.
    EXPECT_EQ(be32(gray, 316), 1u);
    EXPECT_EQ(be16(gray, 320), 0x0233);
}

TEST(ColourProfiles, TransferCurve) {
    const Bytes b = srgb_icc_profile_bytes();
    ASSERT_EQ(text(b, 428, 4), "curv");
    ASSERT_EQ(be32(b, 436), 4096u);
    // The samples start 12 bytes into the curve element at 428, after its signature, four reserved
    // bytes and the count.
    const auto entry = [&](std::size_t j) { return be16(b, 440 + 2 * j); };
    // The first entries lie on the straight part of the sRGB curve: entry 3 is 3 / 4095 / 12.92 *
    // 65535, about 3.7, rounded to 4. Entry 2048 is on the power part, and the last must reach
    // full scale.
    const std::vector<std::pair<std::size_t, std::uint16_t>> known = {{0, 0}, {1, 1},        {2, 2},
                                                                      {3, 4}, {2048, 14035}, {4095, 65535}};
    for (const auto& [j, v] : known) EXPECT_EQ(entry(j), v) << "entry " << j;
    // Stops at the first drop, so a broken curve does not print thousands of failures.
    for (std::size_t j = 1; j < 4096; ++j) ASSERT_LE(entry(j - 1), entry(j)) << "entry " << j;
}

using Profile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
// The returned handle owns the profile and closes it at the end of its scope. If lcms2 refuses the
// bytes the handle is empty, which the caller has to test before use.
Profile open(const Bytes& b) {
    return Profile(cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size())), &cmsCloseProfile);
}

TEST(ColourProfiles, Lcms2TakesThemAsTheirColours) {
    // The byte buffers are declared before the handles opened on them, so they are destroyed after
    // them.
    const Bytes rgb_bytes = srgb_icc_profile_bytes();
    const Bytes gray_bytes = gray_icc_profile_bytes();
    const Profile rgb = open(rgb_bytes);
    const Profile gray = open(gray_bytes);
    ASSERT_TRUE(rgb);
    ASSERT_TRUE(gray);
    EXPECT_EQ(cmsGetColorSpace(rgb.get()), cmsSigRgbData);
    EXPECT_EQ(cmsGetColorSpace(gray.get()), cmsSigGrayData);
    EXPECT_EQ(cmsGetDeviceClass(rgb.get()), cmsSigDisplayClass);

    const Profile lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
    // Goes by pointer because the handles cannot be copied; the address also tells which profile
    // is in hand.
    for (const Profile* from : {&rgb, &gray}) {
        const bool is_rgb = from == &rgb;
        const cmsHTRANSFORM t = cmsCreateTransform(from->get(), is_rgb ? TYPE_RGB_8 : TYPE_GRAY_8, lab.get(),
                                                   TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(t, nullptr);
        // Three bytes serve both formats: an RGB pixel takes all of them, a gray pixel just the
        // first.
        const std::uint8_t white[3] = {255, 255, 255};
        const std::uint8_t black[3] = {0, 0, 0};
        cmsCIELab w{}, k{};
        cmsDoTransform(t, white, &w, 1);
        cmsDoTransform(t, black, &k, 1);
        cmsDeleteTransform(t);
        SCOPED_TRACE(is_rgb ? "rgb" : "gray");
        // White must come out light and neutral. For RGB it is the sum of the three primaries, so
        // a wrong primary would show as a tint in a or b.
        EXPECT_NEAR(w.L, 100.0, 0.5);
        EXPECT_NEAR(w.a, 0.0, 0.5);
        EXPECT_NEAR(w.b, 0.0, 0.5);
        EXPECT_NEAR(k.L, 0.0, 0.5);
    }
}

TEST(ColourProfiles, PillowOpensThem) {
    // Debian's python3, which python3-pil serves (a python3 earlier on the
    // PATH may lack it).
    if (manip_test::run_tool("/usr/bin/python3 -c 'import PIL.ImageCms'").status != 0)
        GTEST_SKIP() << "python3-pil missing";
    manip_test::TempDir dir("colour-profiles");
    for (const auto& [name, bytes] :
         {std::pair{"srgb.icc", srgb_icc_profile_bytes()}, std::pair{"gray.icc", gray_icc_profile_bytes()}}) {
        // The view gets its length explicitly, since the profile is full of zero bytes and would
        // be cut at the first one as a C string.
        manip_test::write_file(dir.file(name),
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The path goes in as an argument, quoted for the shell, and the script reads it as
        // sys.argv[1]. It prints the colour space and the description on one line, and both are
        // looked for below.
        const auto r = manip_test::run_tool(
            "/usr/bin/python3 -c 'import sys, io, PIL.ImageCms as c; "
            "p = c.ImageCmsProfile(io.BytesIO(open(sys.argv[1], \"rb\").read())); "
            "print(p.profile.xcolor_space, p.profile.profile_description)' " +
            manip_test::quoted(dir.file(name)));
        EXPECT_EQ(r.status, 0) << r.output;
        // The name is a plain character pointer, so it is wrapped in a string to compare its text
        // and not its address.
        EXPECT_NE(r.output.find(std::string(name) == "srgb.icc" ? "RGB" : "GRAY"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(std::string(name) == "srgb.icc" ? "sRGB" : "Gray"), std::string::npos) << r.output;
    }
}

}  // namespace colour_profiles_test
