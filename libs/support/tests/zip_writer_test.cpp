/*
 * Checks the ZIP writer's archives twice over: by reading header fields at fixed offsets in the
 * bytes, and by handing the file to Python's zipfile, unzip and zipinfo. The entries come from two
 * generators, one of repetitive text and one of noise, and archive_of turns a list of them into a
 * finished archive. The remaining tests cover refused calls and an archive with too many entries
 * for the classic end record. The checks that need outside tools are skipped where those are
 * missing.
 */
#include "folivane_support/zip_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace zip_writer_test {

using folivane_support::zip::ZipWriter;

// Reads a little-endian value, so the bytes 50 4B 03 04 give 0x04034b50. The top byte is widened
// to unsigned before its shift, because a byte promoted to int could reach the sign bit. There is
// no bounds check: the caller must keep at + 3 inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Builds an archive with the entries in the given order. Nothing closes an entry explicitly: the
// next start_entry or the final finish ends it. A failed step is recorded as a test failure, and a
// failed finish yields an empty vector.
std::vector<std::uint8_t> archive_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter zip;
    for (const auto& [name, data] : entries) {
        EXPECT_TRUE(zip.start_entry(name).has_value());
        // In two writes, so the entry is streamed, not taken whole.
        EXPECT_TRUE(zip.write(std::string_view(data).substr(0, data.size() / 2)).has_value());
        EXPECT_TRUE(zip.write(std::string_view(data).substr(data.size() / 2)).has_value());
    }
    auto out = zip.finish();
    EXPECT_TRUE(out.has_value());
    return out ? *out : std::vector<std::uint8_t>{};
}

// Compressible data of exactly n bytes: whole lines are added until there are enough, then the
// last one is cut.
std::string text_like(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += fmt::format("line {} of the sample & <text>\n", i * 7 % 1000);
    s.resize(n);
    return s;
}

// Bytes with little for deflate to shorten. The generator relies on unsigned wrap-around and takes
// the high byte, as the low bits of such a sequence repeat soonest. The same seed gives the same
// bytes, which the comparison of two builds needs.
std::string noise(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// The headers as our own reading sees them: every entry deflated, stamped
// 1980-01-01 00:00, no extra field, host MS-DOS, no attributes; the data
// inflates back to what was written.
TEST(ZipWriter, HeadersAndDataAsWritten) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", text_like(3000)}, {"word/media/a.png", noise(5000, 7)}, {"empty", ""}};
    const auto zip = archive_of(entries);
    // Offset of the current local header; it moves from entry to entry and ends at the central
    // directory.
    std::size_t at = 0;
    for (const auto& [name, data] : entries) {
        ASSERT_EQ(le32(zip, at), 0x04034b50u);
        EXPECT_EQ(le16(zip, at + 4), 20);
        // With no flags set, no data descriptor follows the data, so the CRC and sizes read below
        // must already be in the local header.
        EXPECT_EQ(le16(zip, at + 6), 0) << "flags";
        EXPECT_EQ(le16(zip, at + 8), 8) << "deflated";
        EXPECT_EQ(le16(zip, at + 10), 0) << "time";
        // A DOS date packs the day in bits 0-4, the month from bit 5 and the years since 1980 from
        // bit 9: 1 + (1 << 5) + 0 = 0x21.
        EXPECT_EQ(le16(zip, at + 12), 0x0021) << "date";
        EXPECT_EQ(le32(zip, at + 14), crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        const std::uint32_t csize = le32(zip, at + 18);
        EXPECT_EQ(le32(zip, at + 22), data.size());
        EXPECT_EQ(le16(zip, at + 26), name.size());
        EXPECT_EQ(le16(zip, at + 28), 0) << "extra field";
        EXPECT_EQ(std::string(zip.begin() + at + 30, zip.begin() + at + 30 + name.size()), name);
        // Raw inflate of the stored bytes.
        z_stream z{};
        // Negative window bits select raw deflate, since ZIP data carries no zlib header or
        // checksum.
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        // The 16 spare bytes leave room for output that runs too long, so it shows up as a
        // mismatch, and give the empty entry a real buffer.
        std::string back(data.size() + 16, '\0');
        z.next_in = const_cast<Bytef*>(zip.data() + at + 30 + name.size());
        z.avail_in = csize;
        z.next_out = reinterpret_cast<Bytef*>(back.data());
        z.avail_out = static_cast<uInt>(back.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        back.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_EQ(back, data) << name;
        // The fixed header is 30 bytes; the extra field, checked to be empty above, adds nothing.
        at += 30 + name.size() + csize;
    }
    ASSERT_EQ(le32(zip, at), 0x02014b50u) << "the central directory follows the last entry";
    EXPECT_EQ(le16(zip, at + 4), 20) << "made by MS-DOS, version 2.0";
    EXPECT_EQ(le32(zip, at + 38), 0u) << "external attributes";
    // The end record is 22 bytes when it has no archive comment, so it is found by counting back
    // from the end.
    const std::size_t end = zip.size() - 22;
    ASSERT_EQ(le32(zip, end), 0x06054b50u);
    EXPECT_EQ(le16(zip, end + 10), entries.size());
    EXPECT_EQ(le32(zip, end + 16), at);
    // A second build from scratch would differ if a clock or leftover state reached the bytes.
    EXPECT_EQ(archive_of(entries), zip) << "equal entries give equal bytes";
}

TEST(ZipWriter, RefusalsNameTheFault) {
    ZipWriter zip;
    EXPECT_EQ(zip.write("x").error().display(), "no entry is open");
    ASSERT_TRUE(zip.start_entry("a.xml").has_value());
    EXPECT_EQ(zip.start_entry("a.xml").error().display(), "duplicate entry name \"a.xml\"");
    EXPECT_EQ(zip.start_entry("").error().display(), "an entry needs a name");
    // The header's name length is a 16-bit field, so a name above 65,535 bytes cannot be stored.
    EXPECT_FALSE(zip.start_entry(std::string(70000, 'n')).has_value());
    // A refused name leaves the archive usable.
    ASSERT_TRUE(zip.write("data").has_value());
    ASSERT_TRUE(zip.start_entry("b.xml").has_value());
    auto bytes = zip.finish();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(zip.finish().error().display(), "the archive is already finished");
    EXPECT_EQ(zip.start_entry("c").error().display(), "the archive is already finished");
    // The total entry count sits 10 bytes into the 22-byte end record, hence size - 12. It is 2:
    // the refused names left no trace, and b.xml counts though nothing was written to it.
    EXPECT_EQ(le16(*bytes, bytes->size() - 12), 2);
}

// Debian's interpreter (a python3 earlier on PATH may lack its modules).
constexpr const char* PYTHON = "/usr/bin/python3";
bool have_python() { return std::filesystem::exists(PYTHON); }

// Python's zipfile and Info-ZIP read what we wrote: every entry byte for byte.
TEST(ZipWriter, IndependentReadersAgree) {
    if (!have_python() || !folivane_test::have_tool("unzip") || !folivane_test::have_tool("zipinfo"))
        GTEST_SKIP() << "python3, unzip or zipinfo is missing";
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"_rels/.rels", text_like(900)}, {"word/media/b.jpeg", noise(70000, 3)}, {"dir/empty.txt", ""}};
    const auto zip = archive_of(entries);
    folivane_test::TempDir dir("zipw");
    folivane_test::write_file(dir.file("a.zip"), std::string(zip.begin(), zip.end()));
    // The originals go out as e0, e1 and e2, so the script can pair each with the archive entry at
    // the same position.
    for (std::size_t i = 0; i < entries.size(); ++i)
        folivane_test::write_file(dir.file(fmt::format("e{}", i)), entries[i].second);
    const auto py = folivane_test::run_tool(
        fmt::format("cd {} && {} -c \"import zipfile; z=zipfile.ZipFile('a.zip'); print(z.testzip()); "
                    "print([z.read(i.filename)==open('e%d'%n,'rb').read() for n,i in enumerate(z.infolist())]); "
                    "print([i.date_time for i in z.infolist()][0])\"",
                    dir.path().string(), PYTHON),
        folivane_test::Stderr::Merge);
    // testzip gives None when no entry fails its CRC. As standard error is merged in, a warning
    // from Python would break the match too.
    EXPECT_EQ(py.output, "None\n[True, True, True]\n(1980, 1, 1, 0, 0, 0)\n");
    const auto test =
        folivane_test::run_tool(fmt::format("unzip -t {}", dir.file("a.zip").string()), folivane_test::Stderr::Merge);
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
    const auto info =
        folivane_test::run_tool(fmt::format("zipinfo -v {}", dir.file("a.zip").string()), folivane_test::Stderr::Merge);
    // Counts occurrences in the zipinfo listing; the needles must match its column spacing
    // exactly.
    auto count = [&](std::string_view needle) {
        std::size_t n = 0;
        for (auto at = info.output.find(needle); at != std::string::npos; at = info.output.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("compression method:                             deflated"), 3u) << info.output;
    EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 3u);
    EXPECT_EQ(count("length of extra field:                          0 bytes"), 3u);
    EXPECT_EQ(count("MS-DOS file attributes (00 hex):                none"), 3u);
}

// 70,000 entries need the ZIP64 end record; every reader counts them all.
TEST(ZipWriter, Zip64ByEntryCount) {
    // Above 65,535, the most a 16-bit entry count can hold.
    constexpr std::size_t COUNT = 70000;
    ZipWriter zip;
    for (std::size_t i = 0; i < COUNT; ++i) {
        ASSERT_TRUE(zip.start_entry(fmt::format("t/{}.txt", i)).has_value());
        ASSERT_TRUE(zip.write(fmt::format("entry {}\n", i)).has_value());
    }
    auto bytes = zip.finish();
    ASSERT_TRUE(bytes.has_value());
    const auto& b = *bytes;
    const std::size_t end = b.size() - 22;
    ASSERT_EQ(le32(b, end), 0x06054b50u);
    EXPECT_EQ(le16(b, end + 8), 0xFFFF) << "the classic count points to the ZIP64 record";
    ASSERT_EQ(le32(b, end - 20), 0x07064b50u) << "locator";
    // The 20-byte locator sits right before the end record and holds the record's offset 8 bytes
    // in, so at end - 20 + 8 = end - 12. That field is 64 bits wide; its low half is enough for an
    // archive of this size.
    const std::size_t record = le32(b, end - 12);
    ASSERT_EQ(le32(b, record), 0x06064b50u);
    // The total entry count, also 64-bit, of which the low half is read.
    EXPECT_EQ(le32(b, record + 32), COUNT);

    // The checks above need no tools, so they run even where the rest is skipped.
    if (!have_python() || !folivane_test::have_tool("unzip") || !folivane_test::have_tool("zipinfo"))
        GTEST_SKIP() << "python3, unzip or zipinfo is missing";
    folivane_test::TempDir dir("zip64");
    const auto path = dir.file("many.zip").string();
    folivane_test::write_file(path, std::string(b.begin(), b.end()));
    const auto py =
        folivane_test::run_tool(fmt::format("{} -c \"import zipfile; z=zipfile.ZipFile('{}'); print(len(z.infolist()), "
                                            "z.read('t/69999.txt'))\"",
                                            PYTHON, path),
                                folivane_test::Stderr::Merge);
    // Python prints the bytes in their quoted form, so the newline appears as a backslash and an
    // n.
    EXPECT_EQ(py.output, "70000 b'entry 69999\\n'\n");
    const auto test = folivane_test::run_tool("unzip -tq " + path, folivane_test::Stderr::Merge);
    // Only the start of the output is shown on failure, as unzip may report on thousands of
    // entries.
    EXPECT_EQ(test.status, 0) << test.output.substr(0, 2000);
    EXPECT_NE(test.output.find("No errors detected in compressed data"), std::string::npos) << test.output;
    const auto info = folivane_test::run_tool("zipinfo -t " + path, folivane_test::Stderr::Merge);
    EXPECT_TRUE(info.output.starts_with("70000 files")) << info.output;
}

}  // namespace zip_writer_test
