// Delimiting a stream's data after its dictionary.
#include "pdf_syntax/object/stream.hpp"

#include <gtest/gtest.h>

#include "pdf_syntax/leniency.hpp"
#include "test_util.hpp"

namespace stream_test {

using namespace pdf_syntax;
using namespace std::literals;
using object::Stream;

// Accepted after the keyword are a lone CR, CR LF, LF, and blanks before the line feed. Data
// running straight on, a form feed, an /F entry and a missing endstream make the read fail
// outright. The case with a NUL needs the sv suffix, or its text would end at that byte.
TEST(StreamRead, EndOfLineAfterTheKeyword) {
    struct Case {
        std::string_view text;
        std::string_view data;  // empty: unreadable
    } cases[] = {
        {"<< /Length 3 >>stream\rabc\nendstream", "abc"},     {"<< /Length 3 >>stream\r\nabc\nendstream", "abc"},
        {"<< /Length 3 >>stream\nabc endstream", "abc"},      {"<< /Length 3 >>stream \t\nabc\n\0 endstream"sv, "abc"},
        {"<< /Length 3 >>streamabc\nendstream", ""},          {"<< /Length 3 >>stream\fabc\nendstream", ""},
        {"<< /Length 3 /F (x) >>stream\nabc\nendstream", ""}, {"<< /Length 3 >>stream\nabc\n", ""},
    };
    for (const auto& c : cases) {
        auto s = tu::read<Stream>(c.text);
        if (c.data.empty()) {
            EXPECT_FALSE(s) << c.text;
            continue;
        }
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(as_text(s->data().bytes()), c.data) << c.text;
    }
}

// The declared length is given up when it is missing, is a reference that a detached read cannot
// resolve, runs past the input, or does not lead to endstream. With length 3 and "abc % c" the
// scan takes all seven bytes. Spaces and line ends before the keyword are trimmed, even two in a
// row, but a NUL stays part of the data.
TEST(StreamRead, FallbackScansForEndstream) {
    struct Case {
        std::string_view text;
        std::string_view data;
    } cases[] = {
        {"<< /Length 99 >>stream\nabc\nendstream", "abc"},
        {"<< >>stream\nab\n\nendstream", "ab"},
        {"<< >>stream\nab\0 endstream"sv, "ab\0"sv},
        {"<< >>stream\nabendstream", "ab"},
        {"<< /Length 3 >>stream\nabc % c\nendstream", "abc % c"},
        {"<< /Length 7 0 R >>stream\nabc\nendstream", "abc"},
    };
    for (const auto& c : cases) {
        folivane_support::log::ScopedCapture cap;
        // Collecting restarts for each case, so the comparison below proves that exactly one
        // leniency was recorded, not merely that one occurred.
        leniency::start_collecting();
        auto s = tu::read<Stream>(c.text);
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(as_text(s->data().bytes()), c.data) << c.text;
        EXPECT_TRUE(cap->contains("failed to parse stream, trying to parse it manually")) << c.text;
        EXPECT_EQ(leniency::take_collected(), std::vector{leniency::STREAM_PARSE_FALLBACK}) << c.text;
    }
    // With no endstream to find, the scan has nothing to end the data at, and the read fails
    // instead of taking the rest of the input.
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(tu::read<Stream>("<< >>stream\nabc"));
    EXPECT_TRUE(cap->contains("was unable to manually parse the stream"));
}

TEST(StreamRead, LimitComesFromTheContext) {
    auto unlimited = tu::read<Stream>("<< /Length 1 >>stream\na\nendstream");
    EXPECT_FALSE(unlimited->max_decoded_size());
    // Three different limits show which one reaches the stream: the third, 7. A mix-up with 5 or 6
    // would fail.
    auto limited = tu::read<Stream>("<< /Length 1 >>stream\na\nendstream",
                                    reader::ReaderContext::detached(false, PdfLimits{5, 6, 7}));
    EXPECT_EQ(limited->max_decoded_size(), 7u);
}

// Object 1 finds its length, 3, in object 2. Object 3 points to an object that does not exist, and
// object 4 to a name instead of a number.
TEST(StreamRead, LengthThroughAReference) {
    auto doc = tu::make_doc({
        {1, "<< /Length 2 0 R >>\nstream\nabc\nendstream"},
        {2, "3"},
        {3, "<< /Length 9 0 R >>\nstream\nabc\nendstream"},
        {4, "<< /Length 5 0 R >>\nstream\nabc\nendstream"},
        {5, "/NotANumber"},
    });
    {
        folivane_support::log::ScopedCapture cap;
        leniency::start_collecting();
        auto s = doc.xref.get<Stream>(tu::id(1));
        ASSERT_TRUE(s);
        EXPECT_EQ(as_text(s->data().bytes()), "abc");
        // The data alone would not tell the two ways apart, since the scan would also yield "abc";
        // the empty list and the absent warning show that the referenced length was used.
        EXPECT_TRUE(leniency::take_collected().empty());
        EXPECT_FALSE(cap->contains("failed to parse stream, trying to parse it manually"));
    }
    // Both bad references end in the same fallback, and the data are still recovered.
    for (int number : {3, 4}) {
        folivane_support::log::ScopedCapture cap;
        leniency::start_collecting();
        auto s = doc.xref.get<Stream>(tu::id(number));
        ASSERT_TRUE(s) << number;
        EXPECT_EQ(as_text(s->data().bytes()), "abc");
        EXPECT_EQ(leniency::take_collected(), std::vector{leniency::STREAM_PARSE_FALLBACK});
        EXPECT_TRUE(cap->contains("failed to parse stream, trying to parse it manually"));
    }
}

// The length is right and all the data are there, yet the object is refused, because endstream is
// required in the normal reading and in the scan alike.
TEST(StreamRead, WithoutEndstreamTheObjectIsUnreadable) {
    folivane_support::log::ScopedCapture cap;
    auto doc = tu::make_doc({{1, "<< /Length 3 >>\nstream\nabc\n"}});
    EXPECT_FALSE(doc.xref.get<Stream>(tu::id(1)));
    EXPECT_FALSE(doc.xref.get<object::Object>(tu::id(1))) << "not handed out as a bare dictionary";
    EXPECT_TRUE(cap->contains("was unable to manually parse the stream"));
}

// The length is beyond a signed 32-bit integer as well as beyond the input, and it must lead to
// the scan rather than to a read out of bounds. CR, LF and the space are all trimmed from the end.
TEST(StreamRead, LengthPastTheEndFallsBack) {
    leniency::start_collecting();
    auto s = tu::read<Stream>("<< /Length 4000000000 >>\nstream\nab\r\n endstream");
    ASSERT_TRUE(s);
    EXPECT_EQ(as_text(s->data().bytes()), "ab");
    EXPECT_EQ(leniency::take_collected(), std::vector{leniency::STREAM_PARSE_FALLBACK});
}

TEST(StreamRead, ADictionaryIsNoStream) {
    // Without the keyword after it, a dictionary is not read as a stream, and
    // the data of the next stream in the file are not taken for its own.
    auto doc = tu::make_doc({{1, "<< /Type /Pages >>"}, {2, "<< /Length 3 >>\nstream\nabc\nendstream"}});
    leniency::start_collecting();
    EXPECT_FALSE(doc.xref.get<Stream>(tu::id(1)));
    EXPECT_TRUE(doc.xref.get<object::Dict>(tu::id(1)));
    // An empty list shows that no scan stepped in; one running on from object 1 would have met the
    // endstream of object 2.
    EXPECT_TRUE(leniency::take_collected().empty());
}

}  // namespace stream_test
