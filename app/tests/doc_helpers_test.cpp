// The render scale rule, Base64 images, picked pictures and dialog paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/base64.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/image_pick.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace doc_helpers_test {

namespace {

using namespace folivane_lib;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

TEST(DocHelpers, RenderScaleRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::optional<float> given;
        float used;
    } cases[] = {{std::nullopt, 2.0F}, {0.0F, 2.0F},   {-1.0F, 2.0F}, {nan, 2.0F}, {inf, 2.0F},
                 {-inf, 2.0F},         {50.0F, 12.0F}, {0.05F, 0.1F}, {1.5F, 1.5F}};
    // The expected value is never NaN, so plain equality works even for the NaN input. In a
    // failure message, -99 stands for a missing scale.
    for (const auto& c : cases) EXPECT_EQ(effective_render_scale(c.given), c.used) << (c.given ? *c.given : -99);
}

TEST(DocHelpers, RendersUnderTheLockAtTheScaleUsed) {
    command_test::Harness h;
    EXPECT_EQ(render_page(*h.state, 0, 1.0F).error(), "No PDF file open");
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"x"}))));
    auto page = render_page(*h.state, 0, 0.0F);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->width, 1224u);  // 612 points at the default scale 2
    // 0.05 is raised to 0.1, and 612 points times 0.1 is 61.2, which gives 61 whole pixels.
    auto small = render_page(*h.state, 0, 0.05F);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 61u);
    auto thumb = render_thumbnail(*h.state, 0);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->height, 280u);
    // The document has one page, so index 1 is past its end. The message repeats the zero-based
    // index as it was passed.
    EXPECT_TRUE(render_thumbnail(*h.state, 1).error().starts_with("Failed to render thumbnail 1: "));
}

// The same bytes must come back from a data URL, from Base64 with white space around it and from
// bare Base64. Seven bytes encode to twelve characters ending in "==", so the padding is covered
// too.
TEST(DocHelpers, DecodeImage) {
    const std::vector<std::uint8_t> png = {137, 80, 78, 71, 1, 2, 3};
    const std::string b64 = base64::encode(png);
    for (const std::string& text : {"data:image/png;base64," + b64, "  " + b64 + "\n", b64}) {
        auto bytes = decode_image(text);
        ASSERT_TRUE(bytes.has_value()) << text;
        EXPECT_EQ(*bytes, png);
    }
    // The first text has no Base64 characters, the second is three characters long without
    // padding, and the third has its padding sign before the last character.
    for (const char* bad : {"%%%", "abc", "data:x,ab=c"}) {
        auto refused = decode_image(bad);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_TRUE(refused.error().starts_with("The image could not be read: ")) << refused.error();
    }
}

TEST(DocHelpers, ReadPicture) {
    folivane_test::TempDir dir("pick");
    const std::string png_head("\x89PNG\r\n\x1a\n", 8);
    auto write = [&](const char* name, const std::string& bytes) {
        folivane_test::write_file(dir.file(name), bytes);
        return dir.file(name);
    };
    // Two arbitrary bytes after the signature are enough: the type is told from the leading bytes
    // and the picture is not decoded.
    const std::string small_png = png_head + "xy";
    EXPECT_EQ(image_pick::read_picture(write("a.png", small_png)).value(),
              "data:image/png;base64," + base64::encode(std::vector<std::uint8_t>(small_png.begin(), small_png.end())));
    EXPECT_TRUE(
        image_pick::read_picture(write("b.jpg", "\xFF\xD8\xFFrest")).value().starts_with("data:image/jpeg;base64,"));
    const std::string not_picture = "This file is not a PNG or JPEG picture.";
    EXPECT_EQ(image_pick::read_picture(write("c.gif", "GIF89a....")).error(), not_picture);
    // A .png name does not help when the signature is cut off after two bytes.
    EXPECT_EQ(image_pick::read_picture(write("d.png", "\x89P")).error(), not_picture);
    EXPECT_TRUE(
        image_pick::read_picture(dir.file("missing.png")).error().starts_with("The picture could not be read: "));

    // Sizes from the metadata: sparse files, nothing read.
    const struct {
        // The limit is 32 * 1024 * 1024 = 33,554,432 bytes, and a file of exactly that size is
        // still accepted.
        std::uint64_t size;
        bool accepted;
    } sizes[] = {{33'554'432, true}, {33'554'433, false}, {34'000'000, false}};
    for (const auto& s : sizes) {
        const fs::path big = write("big.png", png_head);
        fs::resize_file(big, s.size);
        auto read = image_pick::read_picture(big);
        if (s.accepted) {
            EXPECT_TRUE(read.has_value()) << s.size;
        } else {
            // The size is shown in whole megabytes, rounded down: 34,000,000 bytes are about 32.4
            // MB. Both refused sizes therefore read as 32 MB.
            EXPECT_EQ(read.error(), "This picture is 32 MB; the largest the editor places is 32 MB.") << s.size;
        }
    }
}

// A plain path is kept, except that a byte that is not UTF-8 becomes U+FFFD (EF BF BD). A URL is
// percent-decoded and must be a file URL with no host or with localhost. Another scheme, another
// host, an encoded NUL and an incomplete escape such as "%2." all get the same refusal.
TEST(DocHelpers, DialogPaths) {
    const std::string refused = "Invalid dialog path: URL is not a valid path";
    const struct {
        DialogResult given;
        std::string answer;
    } cases[] = {
        {DialogPath{"/home/u/My File.pdf"}, "/home/u/My File.pdf"},
        {DialogPath{std::string("/tmp/\xFF.pdf")}, "/tmp/\xEF\xBF\xBD.pdf"},
        {DialogUrl{"file:///home/u/My%20File.pdf"}, "/home/u/My File.pdf"},
        {DialogUrl{"file://localhost/tmp/a%C3%A9.pdf"}, "/tmp/a\xC3\xA9.pdf"},
        {DialogUrl{"https://example.org/a.pdf"}, refused},
        {DialogUrl{"file://server/share/a.pdf"}, refused},
        {DialogUrl{"file:///tmp/a%00.pdf"}, refused},
        {DialogUrl{"file:///tmp/a%2.pdf"}, refused},
    };
    for (const auto& c : cases) {
        auto got = dialog_path_to_string(c.given);
        // Success and refusal share one column, so the expected text is either the path or the
        // error.
        EXPECT_EQ(got ? *got : got.error(), c.answer);
    }
}

}  // namespace

}  // namespace doc_helpers_test
