// Frame lengths of inline Flate images and over-long strings in content.
#include "pdf_manip/inline_image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"

namespace {

using folivane_objkit::object::Bytes;
using pdf_manip::inline_image::flate_frame_length;
using pdf_manip::inline_image::truncate_image_stream_strings;

// Compresses the text into one zlib stream whose size is exact. compressBound gives the largest
// size the result can need, so compress2 has room whatever the level; size goes in as the capacity
// and comes back as the bytes written. The resize matters: the tests use size() of this result as
// the expected frame length, so leftover capacity would spoil them.
Bytes zlib_of(std::string_view text, int level = 6) {
    Bytes out(compressBound(text.size()));
    uLongf size = out.size();
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), level), Z_OK);
    out.resize(size);
    return out;
}

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(FlateFrameLength, FindsTheEndOfTheStream) {
    const std::string plain(5000, 'x');
    const Bytes frame = zlib_of(plain + "some more image rows");
    Bytes followed = frame;
    for (const char c : std::string_view("\nEI Q junk\xff\x00 EI")) followed.push_back(static_cast<std::uint8_t>(c));

    // An empty length means that no frame may be reported; a set one is the number of bytes from
    // the start of the input to the end of the zlib stream.
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::size_t> length;
    };
    // Both accepted inputs give frame.size(), so what follows the stream does not change the
    // answer. Cutting one byte takes the end of the checksum that closes a zlib stream, so all the
    // data is there yet the stream never finishes. Skipping two bytes removes the zlib header and
    // leaves bare deflate data.
    const Case cases[] = {
        {"stream followed by EI and junk", followed, frame.size()},
        {"the stream alone", frame, frame.size()},
        {"cut one byte short", Bytes(frame.begin(), frame.end() - 1), std::nullopt},
        {"not zlib", bytes_of("EI not zlib at all"), std::nullopt},
        {"raw deflate without the header", Bytes(frame.begin() + 2, frame.end()), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(flate_frame_length(c.bytes), c.length) << c.what;
}

// zlib's own account of where the stream ended: Python's unused_data.
TEST(FlateFrameLength, AgreesWithPythonZlib) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 missing";
    manip_test::TempDir dir("frame");
    const std::string plain = "BT /F1 12 Tf (inline image rows) Tj ET\n";
    std::string data;
    for (int i = 0; i < 300; ++i) data += plain + std::to_string(i * 7919);
    Bytes bytes = zlib_of(data, 9);
    const std::size_t frame = bytes.size();
    for (const char c : std::string_view("\nEI\n0 0 m 10 10 l S %\x80\x81"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    manip_test::write_file(dir.file("in.bin"), std::string(bytes.begin(), bytes.end()));
    // The script prints the input length minus the bytes zlib left unused, which is the frame
    // length, or -1 if the stream did not end. The exit status is asserted first because stoul
    // throws on text that is not a number.
    const auto r = manip_test::run_tool(
        "/usr/bin/python3 -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); o=zlib.decompressobj(); "
        "o.decompress(d); print(len(d)-len(o.unused_data) if o.eof else -1)' " +
        manip_test::quoted(dir.file("in.bin")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(std::stoul(r.output), frame);
    EXPECT_EQ(flate_frame_length(bytes), std::optional<std::size_t>(frame));
}

TEST(FlateFrameLength, RefusesABombPastTheLimit) {
    // 300 MiB of zeros in a few hundred KB: the search stops at 256 MiB of
    // output with one 8 KiB window in memory.
    const Bytes& bomb = manip_test::zero_bomb_300_mib();
    // The input itself stays under 1 MiB, so the refusal below comes from the size of the output
    // and not of the input.
    EXPECT_LT(bomb.size(), 1u << 20);
    EXPECT_EQ(flate_frame_length(bomb), std::nullopt);
}

TEST(TruncateImageStreamStrings, CutsLongStringsToTheLevelsLimit) {
    const std::string long_text(40000, 'a');
    const std::string content = "BT /F1 12 Tf (" + long_text + ") Tj [(" + long_text +
                                ") 120 (ok)] TJ ET\nq BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02\nEI Q";
    const Bytes in = bytes_of(content);

    const Bytes cut = truncate_image_stream_strings(in, 32767);
    auto again = pdf_manip::content_editor::ContentEditor::from_stream(cut);
    ASSERT_TRUE(again.has_value());
    const auto& ops = again->operations;
    // The eight operations are BT, Tf, Tj, TJ, ET, q, BI and Q, which is why the long strings are
    // looked up at 2 and 3 and the image at 6.
    ASSERT_EQ(ops.size(), 8u);
    const std::string kept(32767, 'a');
    EXPECT_EQ(ops[2].operands[0].as_str().value(), kept);
    const auto& array = *ops[3].operands[0].if_array();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0].as_str().value(), kept);
    EXPECT_EQ(array[2].as_str().value(), "ok");
    ASSERT_EQ(ops[6].operator_, "BI");
    EXPECT_EQ(ops[6].operands[0].if_stream()->content, (Bytes{1, 2})) << "the inline image keeps its data";

    // PDF/A-1 allows 65535 bytes: nothing to cut, the input comes back.
    EXPECT_EQ(truncate_image_stream_strings(in, 65535), in);
}

TEST(TruncateImageStreamStrings, LeavesWhatItCannotReadWholeAlone) {
    const std::string long_text(40000, 'b');
    struct Case {
        const char* what;
        std::string content;
    };
    // In the second case the 40000-byte string is over the limit and could be cut, but the stray
    // closing brackets after ET cannot be read as operations. The whole input must then come back
    // byte for byte, the long string included.
    const Case cases[] = {
        {"nothing too long", "BT (short) Tj ET"},
        {"an unreadable tail would be lost", "BT (" + long_text + ") Tj ET\n) ] >> garbage"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const Bytes in = bytes_of(c.content);
        EXPECT_EQ(truncate_image_stream_strings(in, 32767), in) << c.what;
    }
}

}  // namespace
