/*
 * Exercises the byte cursor that object parsing runs on and the context that travels with it. The
 * cursor tests check the offset after each step, because callers depend on a failed read leaving
 * the cursor where it began. The context tests check who sees a change: contexts are passed around
 * as values, and a change to one must not show in a copy or in a dictionary read earlier. A
 * detached context stands for data without a document and ignores the setters that would tie it to
 * one.
 */
#include "pdf_syntax/reader.hpp"

#include <gtest/gtest.h>

#include "pdf_syntax/trivia.hpp"
#include "test_util.hpp"

namespace reader_test {

using namespace pdf_syntax;
using byte_reader::Reader;
using reader::ReaderContext;
using tu::id;

namespace {

Reader over(const SharedBytes& bytes) { return Reader(bytes); }

}  // namespace

// The comment takes 6 bytes, its line ending 2 and the blanks 2, which puts the slash at offset
// 10. Comments and white space may alternate, so one call has to get past both.
TEST(ByteReader, SkipsWhiteSpaceAndCommentsUpToTheNextToken) {
    const auto bytes = SharedBytes::copy_of(std::string_view("% note\r\n  /Name"));
    Reader r = over(bytes);
    r.skip_white_spaces_and_comments();
    EXPECT_EQ(r.offset(), 10u);
    EXPECT_EQ(r.peek(), '/');

    // NUL is skipped as white space but is not one for read_white_space.
    const auto nul = SharedBytes::copy_of(std::string_view("\0x", 2));
    Reader n = over(nul);
    // The failed read does not move the cursor, so the skip that follows starts at 0 and ends at
    // 1. The view above is given its length of 2, since one made from the bare literal would end
    // at the NUL.
    EXPECT_FALSE(n.read_white_space());
    n.skip_white_spaces();
    EXPECT_EQ(n.offset(), 1u);
}

// CR LF counts as one unit and moves the cursor by 2. In the reverse order LF stands alone, so the
// cursor moves by 1 and the CR is left for the next read. At the end of the data the read fails.
TEST(ByteReader, ReadWhiteSpaceTakesCrLfAsOne) {
    const auto crlf = SharedBytes::copy_of(std::string_view("\r\nx"));
    Reader a = over(crlf);
    EXPECT_TRUE(a.read_white_space());
    EXPECT_EQ(a.offset(), 2u);
    const auto lfcr = SharedBytes::copy_of(std::string_view("\n\rx"));
    Reader b = over(lfcr);
    EXPECT_TRUE(b.read_white_space());
    EXPECT_EQ(b.offset(), 1u);
    const auto end = SharedBytes::copy_of(std::string_view(""));
    Reader c = over(end);
    EXPECT_FALSE(c.read_white_space());
}

// A comment skip stops in front of the line ending, so "%abc" moves the cursor to 4 and leaves the
// LF unread. A lone percent sign at the end of the data is a complete comment. Without a percent
// sign at the cursor the skip fails and does not move, even if one follows later.
TEST(ByteReader, CommentSkip) {
    struct Case {
        std::string_view text;
        bool ok;
        std::size_t offset;
    } cases[] = {{"", false, 0}, {"a%", false, 0}, {"%", true, 1}, {"%abc\ndef", true, 4}, {"%a\rb", true, 2}};
    for (const auto& c : cases) {
        const auto bytes = SharedBytes::copy_of(c.text);
        Reader r = over(bytes);
        EXPECT_EQ(trivia::Comment::skip(r, true), c.ok) << c.text;
        EXPECT_EQ(r.offset(), c.offset) << c.text;
    }
}

TEST(ByteReader, ReadPutsTheOffsetBackOnFailure) {
    const auto bytes = SharedBytes::copy_of(std::string_view("12abc"));
    Reader r = over(bytes);
    // Digits run into letters here, so "12abc" is not read as the number 12 with a rest. The
    // second read can try another type from the same place because the first restored the offset.
    EXPECT_FALSE(reader::read<object::Number>(r, ReaderContext()));
    EXPECT_EQ(r.offset(), 0u);
    EXPECT_FALSE(reader::read<object::Dict>(r, ReaderContext()));
    EXPECT_EQ(r.offset(), 0u);
}

TEST(ByteReader, SkipIndirectObjectWithoutEndobj) {
    using Indirect = object::IndirectObject<object::Object>;
    // The object ends with its dictionary, and the span covers the whole text although no closing
    // keyword follows.
    const auto full = SharedBytes::copy_of(std::string_view("1 0 obj << /A 2 0 R >>"));
    Reader a = over(full);
    auto span = reader::skip_not_in_content_stream<Indirect>(a);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->size(), full.size());

    const auto cut = SharedBytes::copy_of(std::string_view("1 0 obj 5 endob"));
    Reader b = over(cut);
    EXPECT_TRUE(reader::skip_not_in_content_stream<Indirect>(b));
    EXPECT_EQ(b.offset(), 10u) << "the five letters stay unread";

    // A missing or cut keyword is tolerated, but a missing object is not: ">>" cannot start a
    // value, so the skip fails and the cursor returns to 0 despite the valid object header.
    const auto broken = SharedBytes::copy_of(std::string_view("1 0 obj >> endobj"));
    Reader c = over(broken);
    EXPECT_FALSE(reader::skip_not_in_content_stream<Indirect>(c));
    EXPECT_EQ(c.offset(), 0u);
}

TEST(ReaderContext, DetachedBelongsToNoDocument) {
    auto ctx = ReaderContext::detached(true, PdfLimits{1, 2, 3});
    EXPECT_TRUE(ctx.is_detached());
    EXPECT_TRUE(ctx.xref().is_empty());
    EXPECT_TRUE(ctx.in_content_stream());
    EXPECT_EQ(ctx.limits(), (PdfLimits{1, 2, 3}));
    // These three setters have no effect on a detached context, as the checks below show. The
    // content stream flag is the exception and can still be changed, because it says how to read
    // the bytes and not where they belong.
    ctx.set_current_object(id(1));
    ctx.push_parent(id(1));
    ctx.set_in_object_stream(true);
    EXPECT_FALSE(ctx.current_object());
    EXPECT_TRUE(ctx.parent_chain().empty());
    EXPECT_FALSE(ctx.in_object_stream());
    ctx.set_in_content_stream(false);
    EXPECT_FALSE(ctx.in_content_stream());
}

TEST(ReaderContext, ChangesCopyDataThatOthersHold) {
    auto doc = tu::make_doc({{1, "<< /A 1 >>"}});
    ReaderContext held(doc.xref);
    EXPECT_EQ(held.limits(), PdfLimits::unlimited());
    // The copy may share its data with the original until one of them changes. Both changes below
    // must therefore land in the copy alone.
    ReaderContext extended = held;
    extended.push_parent(id(7));
    extended.set_current_object(id(7));
    EXPECT_TRUE(held.parent_chain().empty()) << "the holder keeps its view";
    EXPECT_FALSE(held.current_object());
    EXPECT_EQ(extended.parent_chain().size(), 1u);
    EXPECT_FALSE(held.same_as(extended));

    // A dictionary read under a context keeps that context unchanged.
    auto dict = tu::read<object::Dict>("<< /A 1 >>", held);
    ASSERT_TRUE(dict);
    // The change comes after the dictionary was read, so this checks the other direction: the
    // reader's context moves on while the dictionary keeps what it was read under.
    held.push_parent(id(9));
    EXPECT_TRUE(dict->ctx().parent_chain().empty());
}

TEST(ReaderContext, WithoutParentChainKeepsEverythingElse) {
    auto doc = tu::make_doc({{1, "1"}});
    ReaderContext ctx(doc.xref);
    for (int i = 1; i <= 9; ++i) ctx.push_parent(id(i));
    ctx.set_current_object(id(9));
    ctx.set_in_object_stream(true);
    ctx.set_in_content_stream(true);
    // The result is a new context; the original keeps its nine parents. The current object, both
    // flags, the document and the limits must come across.
    const ReaderContext bare = ctx.without_parent_chain();
    EXPECT_TRUE(bare.parent_chain().empty());
    EXPECT_EQ(ctx.parent_chain().size(), 9u);
    EXPECT_EQ(bare.current_object(), id(9));
    EXPECT_TRUE(bare.in_object_stream());
    EXPECT_TRUE(bare.in_content_stream());
    EXPECT_EQ(bare.xref(), doc.xref);
    EXPECT_EQ(bare.limits(), ctx.limits());
}

}  // namespace reader_test
