/*
 * Serialises small objects and cross-reference tables into memory and compares the bytes exactly,
 * so a change in spacing or escaping fails as surely as a wrong value. Single values go through
 * the helper written(). The framing tests stack a CountingWrite on a VecSink, because the offset
 * recorded in the Xref comes from the running byte count. LimitedSink, which runs full after a set
 * number of bytes, drives the error cases. The cross-reference tests fill an Xref by hand and
 * check the classic text or the binary rows made from it.
 */
#include "folivane_objkit/writer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"

namespace writer_test {

namespace {

using namespace objkit_test;
using folivane_objkit::object::StringFormat;
using folivane_objkit::writer::ByteSink;
using folivane_objkit::writer::CountingWrite;
using folivane_objkit::writer::IoError;
using folivane_objkit::writer::IoResult;
using folivane_objkit::writer::VecSink;
using folivane_objkit::writer::Writer;
using folivane_objkit::xref::Xref;
using folivane_objkit::xref::XrefEntry;
using folivane_objkit::xref::XrefFormat;

TEST(WriterTest, ValueForms) {
    struct Case {
        Object value;
        std::string text;
    };
    // A space appears only where two tokens would run together: 1.5/N needs none, but 1 0 R 2 0 R
    // does. Parentheses are escaped only when they have no partner, so in ((a) the first one gets
    // a backslash and the inner pair stays bare. NaN and the infinities have no numeric text in
    // PDF and come out as 0.
    const Case cases[] = {
        {Object(), "null"},
        {Object(true), "true"},
        {Object(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Object(0), "0"},
        {Object(3.0), "3.0"},
        {Object(0.1), "0.1"},
        {Object(-0.0), "-0.0"},
        {Object(1e20), "100000000000000000000.0"},
        {Object(1e-6), "0.000001"},
        {Object(1234567.89), "1234567.89"},
        {Object(-612.5), "-612.5"},
        {Object(std::numeric_limits<double>::quiet_NaN()), "0"},
        {Object(std::numeric_limits<double>::infinity()), "0"},
        {Object(-std::numeric_limits<double>::infinity()), "0"},
        {Object(std::string_view("A B#C\xFF", 6)), "/A#20B#23C#FF"},
        {Object(std::string_view("\0%()/", 5)), "/#00#25#28#29#2F"},
        {Object::string(")("), "(\\)\\()"},
        {Object::string("((a)"), "(\\((a))"},
        {Object::string("a(b)c"), "(a(b)c)"},
        {Object::string("a\\b"), "(a\\\\b)"},
        {Object::string("a\rb"), "(a\\rb)"},
        {Object::string("a\nb\t"), "(a\nb\t)"},
        {Object::string("\x01\xAB", StringFormat::Hexadecimal), "<01AB>"},
        {Object::string("", StringFormat::Hexadecimal), "<>"},
        {Object(Array{Object(), true, 1, 1.5, "N", Object::string("s"), Array{}, Dictionary{}, ObjectId{7, 0}}),
         "[null true 1 1.5/N(s)[]<<>> 7 0 R]"},
        {Object(Array{1, 2, 3}), "[1 2 3]"},
        {Object(Array{"A", "B"}), "[/A/B]"},
        {Object(Array{ObjectId{1, 0}, ObjectId{2, 0}}), "[1 0 R 2 0 R]"},
        {Object(Dictionary{{"Type", "Page"}, {"Parent", ObjectId{3, 0}}, {"MediaBox", Array{0, 0, 612, 792}}}),
         "<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792]>>"},
        {Object(Dictionary{}), "<<>>"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value.debug();
}

TEST(WriterTest, RealsReadBackExactly) {
    // The shortest text that reads back as the same double, for a spread of
    // magnitudes including values beyond single-precision range.
    const double values[] = {1234567.89, 0.1 + 0.2, 1e-7, 3.4028236e38, 1e300, 5e-324, 72.00000000000001, -1.0 / 3};
    for (double v : values) {
        std::string text = written(Object(v));
        // PDF numbers have no exponent form, so even 1e300 and 5e-324 must be spelled out in plain
        // digits.
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
        double back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc{}) << text;
        EXPECT_EQ(back, v) << text;
    }
}

TEST(WriterTest, RealsAreWrittenAsTheShortestFixedText) {
    // Reals with few decimals are written straight from their digits; the
    // text must be the one the general shortest-text search writes, also
    // for values near the edges of that short cut (many digits, many
    // places, single-precision values widened, arbitrary bit patterns).
    auto reference = [](double v) {
        // The longest fixed texts of a double run to somewhat over 320 characters (5e-324 alone
        // takes 326), so 400 bytes leave room for the sign and the added .0.
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        std::string text(buf, r.ptr);
        // to_chars writes a whole number such as 1e15 without a point, while the writer marks
        // reals with .0 to keep them apart from integers.
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    };
    std::vector<double> values = {0.5,   -0.5,  0.05,   12.34,     -612.5, 1e15 - 1, 1e15,  1e15 + 2, 999999999999999.9,
                                  1e-9,  1e-10, 1.5e-9, 0.1 + 0.2, 1e14,   0.1f,     12.3f, -0.001f,  9.999999999999999,
                                  5e-324};
    // A fixed seed makes the generator yield the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(97);
    for (int i = 0; i < 20000; ++i) {
        // The remainder binds before the shift: a number below 10^17 is shifted right by 0 to 39
        // bits, which varies its digit count, and then gets 0 to 13 decimal places. Digits 12345
        // with exponent 3 give 12345e-3, that is 12.345.
        const std::string decimal =
            fmt::format("{}e-{}", random() % 100'000'000'000'000'000ULL >> (random() % 40), random() % 14);
        double v = 0;
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), v);
        values.push_back(i % 2 ? v : -v);
        // Rounding to float and widening again gives doubles with long decimal tails, as 0.1f
        // becomes 0.10000000149011612.
        values.push_back(static_cast<float>(v));
        const double bits = std::bit_cast<double>(random());
        // Bit patterns for NaN or infinity are left out because the writer turns them into 0,
        // which the reference text would not match.
        if (std::isfinite(bits)) values.push_back(bits);
    }
    // The hexadecimal form in the message shows the exact bits of the failing double, which a
    // rounded decimal could hide.
    for (double v : values) ASSERT_EQ(written(Object(v)), reference(v)) << fmt::format("{:a}", v);
}

TEST(WriterTest, StreamsWriteTheRealLength) {
    Stream s(Dictionary{{"Type", "XObject"}}, bytes_of("abcd"));
    // The reference stands where the written dictionary must show 4: the real byte count replaces
    // the stored value and keeps its place between the other keys.
    s.dict.set("Length", ObjectId{8, 0});
    s.dict.set("Filter", "FlateDecode");
    EXPECT_EQ(written(Object(s)), "<</Type/XObject/Length 4/Filter/FlateDecode>>stream\nabcd\nendstream");
    EXPECT_EQ(*s.dict.find("Length"), Object(ObjectId{8, 0}));  // the value is untouched

    // With no /Length to replace, the writer puts one after the existing keys.
    s.dict.remove("Length");
    EXPECT_EQ(written(Object(s)), "<</Type/XObject/Filter/FlateDecode/Length 4>>stream\nabcd\nendstream");

    // Both line feeds remain around empty data, one after the stream keyword and one before
    // endstream, and neither counts towards /Length.
    EXPECT_EQ(written(Object(Stream(Dictionary{}, {}))), "<</Length 0>>stream\n\nendstream");
}

TEST(WriterTest, IndirectObjectFrames) {
    struct Case {
        Object value;
        std::string frame;
    };
    // The frame keeps a value apart from the keywords around it. A number or reference gets a
    // space on both sides, a name only behind it because its slash already delimits the front, and
    // arrays, dictionaries and strings need neither. A stream ends in a keyword, so it too gets a
    // space before the line feed.
    const Case cases[] = {
        {Object(42), "5 0 obj\n 42 \nendobj\n"},
        {Object("X"), "5 0 obj\n/X \nendobj\n"},
        {Object(ObjectId{1, 0}), "5 0 obj\n 1 0 R \nendobj\n"},
        {Object(Dictionary{{"A", 1}}), "5 0 obj\n<</A 1>>\nendobj\n"},
        {Object(Array{1}), "5 0 obj\n[1]\nendobj\n"},
        {Object::string("s"), "5 0 obj\n(s)\nendobj\n"},
        {Object(Stream(Dictionary{}, bytes_of("q"))), "5 0 obj\n<</Length 1>>stream\nq\nendstream \nendobj\n"},
    };
    for (const auto& c : cases) {
        // Two bytes already lie in the buffer and the counter starts at 2 to match. The recorded
        // offset must therefore be 2, the position where "5 0 obj" begins, and not 0 or the
        // position after the frame.
        Bytes out = bytes_of("xx");
        VecSink vec(out);
        CountingWrite counter(vec, 2);
        Xref table;
        ASSERT_TRUE(Writer::write_indirect_object(counter, 5, 0, c.value, table));
        EXPECT_EQ(text_of(out).substr(2), c.frame);
        EXPECT_EQ(counter.bytes_written, out.size());
        EXPECT_EQ(*table.get(5), XrefEntry::in_use(2, 0));
        // The size is one more than the highest object number, so writing object 5 into an empty
        // table gives 6.
        EXPECT_EQ(table.size, 6u);
    }
}

TEST(WriterTest, OffsetsBeyondFourGibAreRefused) {
    Bytes out;
    VecSink vec(out);
    Xref table;
    // The limit applies to the offset where an object starts, not where it ends: 4294967295 is
    // still accepted although the object's bytes run past it.
    CountingWrite at_limit(vec, std::numeric_limits<std::uint32_t>::max());
    EXPECT_TRUE(Writer::write_indirect_object(at_limit, 1, 0, Object(1), table));
    // The shift is done in 64 bits, since shifting a 32-bit 1 by 32 places would be undefined.
    CountingWrite beyond(vec, std::uint64_t{1} << 32);
    auto r = Writer::write_indirect_object(beyond, 2, 0, Object(1), table);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoError::Kind::FileTooLarge);
    EXPECT_EQ(table.get(2), nullptr);  // nothing recorded with a wrapped offset
}

// A sink that takes at most `cap` bytes in total, then fails.
class LimitedSink final : public ByteSink {
public:
    explicit LimitedSink(std::size_t cap) : cap_(cap) {}
    std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes) override {
        // A full sink reports an error instead of 0 accepted bytes, so a caller that loops until
        // its data is gone cannot spin forever.
        if (taken_ >= cap_) return std::unexpected(IoError::make(IoError::Kind::WriteZero, "full"));
        // Accepts only the part that fits: with a cap of 4, a first write of six bytes answers 4.
        const std::size_t n = std::min(bytes.size(), cap_ - taken_);
        taken_ += n;
        return n;
    }
    IoResult write_all(std::span<const std::uint8_t> bytes) override {
        if (taken_ + bytes.size() > cap_) {
            // The remaining room counts as used up even though the call fails, as if the front of
            // the buffer had gone out, so a later non-empty write fails too.
            taken_ = cap_;
            return std::unexpected(IoError::make(IoError::Kind::WriteZero, "full"));
        }
        taken_ += bytes.size();
        return {};
    }

private:
    std::size_t cap_;
    std::size_t taken_ = 0;
};

TEST(CountingWriteTest, CountsAcceptedBytes) {
    LimitedSink sink(4);
    CountingWrite counter(sink);
    const Bytes six = bytes_of("abcdef");
    auto partial = counter.write(six);
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial, 4u);
    EXPECT_EQ(counter.bytes_written, 4u);
    EXPECT_FALSE(counter.write(six));
    EXPECT_EQ(counter.bytes_written, 4u);  // a failed partial write adds nothing
    // The count goes from 4 to 4 + 6 = 10 although the sink took only 4 bytes, so after a failed
    // write_all bytes_written must not be read as the output's length.
    EXPECT_FALSE(counter.write_all(six));
    EXPECT_EQ(counter.bytes_written, 10u);  // a failed write-all still counts its buffer
}

TEST(WriterTest, SinkErrorsStopTheWrite) {
    LimitedSink sink(10);
    Array big;
    // The text of these numbers far exceeds the sink's 10 bytes, so the failure comes in the
    // middle of the array, and the sink's own message must reach the caller.
    for (int i = 0; i < 100000; ++i) big.emplace_back(i);
    auto r = Writer::write_object(sink, Object(big));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "full");
}

TEST(XrefWriterTest, ClassicTableSections) {
    Xref table(4, XrefFormat::Table);
    table.insert(2, XrefEntry::in_use(15, 0));
    table.insert(3, XrefEntry::compressed(9, 1));
    table.insert(7, XrefEntry::in_use(99, 0));  // beyond the size: ignored
    // Assigned after the inserts, so that number 7 lies outside the size whatever they did to it.
    table.size = 4;
    Bytes out;
    VecSink sink(out);
    ASSERT_TRUE(Writer::write_xref(sink, table));
    // Object 1 has no entry, so the numbers split into the runs 0 and 2 to 3. A classic table
    // cannot express a compressed entry, so object 3 appears as free. Each row takes exactly 20
    // bytes, its two-byte line end included.
    EXPECT_EQ(text_of(out), "xref\n0 1\n0000000000 65535 f\r\n2 2\n0000000015 00000 n\r\n0000000000 65535 f\r\n");
}

// An update frees numbers as the standard links them: object 0 heads the
// list, each free entry names the next free number and its next generation.
TEST(XrefWriterTest, FreeListOfAnUpdate) {
    Xref table(0, XrefFormat::Table);
    // Object 0 names 3 as the next free number, 3 names 5, and 5 names 0, which closes the list.
    // Object 4 is in use and is skipped by the links.
    table.insert(0, XrefEntry::unusable(3));
    table.insert(3, XrefEntry::free(5, 1));
    table.insert(4, XrefEntry::in_use(40, 0));
    table.insert(5, XrefEntry::free(0, 65535));
    Bytes out;
    VecSink sink(out);
    ASSERT_TRUE(Writer::write_xref(sink, table));
    EXPECT_EQ(text_of(out),
              "xref\n0 1\n0000000003 65535 f\r\n3 3\n0000000005 00001 f\r\n0000000040 00000 n\r\n"
              "0000000000 65535 f\r\n");

    // A stream lists object 0 only when asked to start there.
    auto rows = Writer::create_xref_steam(table, 0);
    EXPECT_EQ(Object(rows.index), Object(Array{0, 1, 3, 3}));
    // Each row is 7 bytes: one for the type, four for the offset or next free number, two for the
    // generation, high byte first.
    const Bytes expected = {0, 0, 0, 0, 3,  0xFF, 0xFF, 0, 0, 0, 0, 5, 0,    1,
                            1, 0, 0, 0, 40, 0,    0,    0, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(rows.rows, expected);
}

TEST(XrefWriterTest, StreamRows) {
    Xref table(5, XrefFormat::Stream);
    table.insert(0, XrefEntry::unusable());  // object 0 is never listed
    table.insert(2, XrefEntry::in_use(0x01020304, 7));
    table.insert(3, XrefEntry::compressed(2, 5));
    table.insert(4, XrefEntry::free());
    auto rows = Writer::create_xref_steam(table);
    // The total for three rows of 7 bytes, not the width of one row.
    EXPECT_EQ(rows.row_bytes, 21u);
    EXPECT_EQ(Object(rows.index), Object(Array{2, 3}));
    // For a compressed entry the four-byte field holds the object stream's number, here 2, and the
    // last field the index within it, here 5.
    const Bytes expected = {1, 1, 2, 3, 4, 0, 7, 2, 0, 0, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rows.rows, expected);

    Xref gaps(10, XrefFormat::Stream);
    gaps.insert(1, XrefEntry::unusable());
    gaps.insert(5, XrefEntry::free());
    gaps.insert(6, XrefEntry::free());
    auto r2 = Writer::create_xref_steam(gaps);
    EXPECT_EQ(Object(r2.index), Object(Array{1, 1, 5, 2}));
    // Byte 5 follows the type byte and the four-byte field, so it is the high half of the first
    // row's generation.
    EXPECT_EQ(r2.rows[5], 0xFF);  // unusable: generation 65535
}

}  // namespace

}  // namespace writer_test
