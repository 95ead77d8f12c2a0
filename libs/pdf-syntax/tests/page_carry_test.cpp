// The page list of a table with an update appended, taken over from the
// list before the update: each taken-over page must read exactly as the
// page a fresh opening of the updated file walks to.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdf_syntax/pdf.hpp"
#include "xref_fixtures.hpp"

namespace page_carry_test {

using namespace pdf_syntax;

// Catalog 1, root 2 (MediaBox, Resources 3), nodes 4 and 5 (node 4 turns its
// pages), pages 6-9 with contents 10-13 and an unrelated object 14.
std::string tree_file(const std::string& media_box = "[0 0 500 500]") {
    // The numbers 1 to 14 are reserved before a body is set, so the bodies can name each other by
    // fixed numbers in either direction, as page 6 names its parent 4 and node 4 names its kid 6.
    folivane_test::PdfBuilder b;
    for (int n = 1; n <= 14; ++n) b.reserve();
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 4 /MediaBox " + media_box + " /Resources 3 0 R >>");
    b.set(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    b.set(4, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /Rotate 90 >>");
    b.set(5, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 >>");
    // Page p is object 6 + p and its contents object 10 + p. For p = 2 that gives page 8 under
    // node 5, contents 12 and the text (page 3).
    for (int p = 0; p < 4; ++p) {
        const int parent = p < 2 ? 4 : 5;
        b.set(static_cast<std::uint32_t>(6 + p),
              fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>", parent, 10 + p));
        const std::string content = fmt::format("BT /F1 12 Tf (page {}) Tj ET", p + 1);
        b.set(static_cast<std::uint32_t>(10 + p),
              fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    }
    b.set(14, "<< /Unrelated true >>");
    b.trailer("/Root 1 0 R");
    return b.build();
}

// Length is taken from the text itself, so a replaced stream stays well formed whatever the new
// text's size.
std::string content_stream(const std::string& text) {
    return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text);
}

// What a reader of a page sees.
std::string seen(const page::Page& page) {
    // Everything goes into one string, so that a single comparison covers boxes, rotation, fonts,
    // content and dictionary, and a failure prints both pages whole. The raw dictionary bytes also
    // show a stale page whose derived values happen to agree.
    const auto& m = page.media_box();
    const auto& c = page.crop_box();
    const auto content = page.decoded_content();
    // The fonts stand for the resources here, since the Resources in these trees hold nothing but
    // a Font dictionary.
    const auto fonts = page.resources().fonts.data().bytes();
    const std::string font_names(fonts.begin(), fonts.end());
    const auto raw = page.raw().data().bytes();
    return fmt::format("media {} {} {} {} crop {} {} {} {} rotation {} fonts {} content [{}] dict [{}]", m.x0, m.y0,
                       m.x1, m.y1, c.x0, c.y0, c.x1, c.y1, static_cast<int>(page.rotation()), font_names,
                       content ? std::string(content->begin(), content->end()) : "none",
                       std::string(raw.begin(), raw.end()));
}

// One update and what it should do to the list: the new body of each object by its number, and
// whether pages of the earlier list may still be taken over.
struct Case {
    const char* what;
    std::map<std::uint32_t, std::string> update;
    bool carried;
};

TEST(PageListAfterUpdate, ATakenOverListReadsAsAFreshWalk) {
    // The cases split by what the update touches. Contents, an unrelated object or a page that
    // stays a page leave the list usable. A changed node, a changed object that pages inherit
    // from, or a page that stops being one forces a new walk, since it can alter the order, the
    // number or the inherited attributes of pages whose own dictionaries did not change.
    const std::vector<Case> cases = {
        {"a content stream changed", {{11, content_stream("BT /F1 12 Tf (changed) Tj ET")}}, true},
        {"an unrelated object changed", {{14, "<< /Unrelated false >>"}}, true},
        // A rewritten page is read again in its place.
        {"a page dictionary changed",
         {{7, "<< /Type /Page /Parent 4 0 R /Contents 11 0 R /MediaBox [0 0 10 10] >>"}},
         true},
        {"a page given new contents, as a redaction does",
         {{8, "<< /Type /Page /Parent 5 0 R /Contents 15 0 R /Rotate 270 >>"},
          {15, content_stream("BT /F1 12 Tf (redacted) Tj ET")}},
         true},
        {"a page turned into a node", {{7, "<< /Type /Pages /Parent 4 0 R /Kids [9 0 R] /Count 1 >>"}}, false},
        {"a page that no longer reads as a dictionary", {{7, "[0 0 10 10]"}}, false},
        {"a node's Kids changed", {{5, "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 8 0 R] /Count 2 >>"}}, false},
        {"a page added",
         {{5, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 15 0 R] /Count 3 >>"},
          {2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 5 /MediaBox [0 0 500 500] /Resources 3 0 R >>"},
          {15, "<< /Type /Page /Parent 5 0 R /Contents 13 0 R >>"}},
         false},
        {"a page removed",
         {{5, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Count 1 >>"},
          {2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 3 /MediaBox [0 0 500 500] /Resources 3 0 R >>"}},
         false},
        {"a wrong Count",
         {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 7 /MediaBox [0 0 500 500] /Resources 3 0 R >>"}},
         false},
        {"the inherited MediaBox changed",
         {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 4 /MediaBox [0 0 300 300] /Resources 3 0 R >>"}},
         false},
        {"the inherited Resources changed",
         {{3, "<< /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"}},
         false},
        {"a node's Rotate changed",
         {{4, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /Rotate 180 >>"}},
         false},
    };
    const std::string base = tree_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The base is opened anew for each case, because asking for pages changes how much of the
        // list has been read.
        auto earlier = pdf::Pdf::open(fx::shared(base));
        ASSERT_TRUE(earlier.has_value());
        // The counts hold (2 + 2 under a root Count of 4), so opening has not read the pages yet.
        // The access that follows is what gives the list something to hand over.
        ASSERT_TRUE(earlier->pages().deferred());
        // Asking for a page reads the list's first pages.
        (void)earlier->pages()[1];
        const std::string updated = fx::append_update(base, c.update, "/Root 1 0 R");
        auto after = pdf::Pdf::new_after(fx::shared(updated), *earlier, {}, PdfLimits::unlimited());
        auto fresh = pdf::Pdf::open(fx::shared(updated));
        ASSERT_TRUE(after.has_value());
        ASSERT_TRUE(fresh.has_value());
        // Just whether pages were taken over is compared, not how many.
        EXPECT_EQ(after->pages().carried() > 0, c.carried);
        // This must stop the case on a mismatch, because the loop below uses one list's length to
        // index the other.
        ASSERT_EQ(after->pages().len(), fresh->pages().len());
        // Pages are asked for one by one before the whole list is requested further down. The
        // other way round, the full read would come first and single access to a taken-over list
        // would go untested.
        for (std::size_t i = 0; i < fresh->pages().len(); ++i)
            EXPECT_EQ(seen(after->pages()[i]), seen(fresh->pages()[i])) << "page " << i;
        // The whole list agrees too.
        ASSERT_EQ(after->pages().pages().size(), fresh->pages().pages().size());
        // The full list is compared as well, because it is reached by another call than the single
        // pages above.
        for (std::size_t i = 0; i < fresh->pages().pages().size(); ++i)
            EXPECT_EQ(seen(after->pages().pages()[i]), seen(fresh->pages().pages()[i])) << "page " << i;
    }
}

// Equal entries of another file (here the same layout with another root
// MediaBox) say nothing of its bytes: its list is walked afresh.
TEST(PageListAfterUpdate, TheListOfAnotherFileIsNotTakenOver) {
    // The default MediaBox and the one used below have the same number of characters, so every
    // object of the two base files starts at the same offset. Their tables therefore agree while
    // their bytes differ.
    auto earlier = pdf::Pdf::open(fx::shared(tree_file()));
    ASSERT_TRUE(earlier.has_value());
    (void)earlier->pages()[3];
    // The update itself touches just the unrelated object 14, which alone would let the list be
    // taken over, so the differing base is the one thing left to prevent it.
    const std::string other = fx::append_update(tree_file("[0 0 400 400]"), {{14, "<< /X 1 >>"}}, "/Root 1 0 R");
    auto after = pdf::Pdf::new_after(fx::shared(other), *earlier, {}, PdfLimits::unlimited());
    auto fresh = pdf::Pdf::open(fx::shared(other));
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(after->pages().carried(), 0u);
    for (std::size_t i = 0; i < fresh->pages().len(); ++i) {
        EXPECT_EQ(seen(after->pages()[i]), seen(fresh->pages()[i])) << "page " << i;
        // The width is also checked against the number itself: a page wrongly kept from the
        // earlier document would show 500.
        EXPECT_EQ(after->pages()[i].media_box().x1, 400);
    }
}

// A list taken over is taken over again after the next update, and a page
// beyond the taken-over ones is walked to as before.
TEST(PageListAfterUpdate, AChainOfUpdatesKeepsTakingTheListOver) {
    // The file grows by one update per round, so the last round opens the base with five updates
    // behind it, all of them replacing contents 10.
    std::string file = tree_file();
    auto earlier = pdf::Pdf::open(fx::shared(file));
    ASSERT_TRUE(earlier.has_value());
    (void)earlier->pages()[0];
    for (int k = 0; k < 5; ++k) {
        file = fx::append_update(file, {{10, content_stream(fmt::format("BT (round {}) Tj ET", k))}}, "/Root 1 0 R");
        auto after = pdf::Pdf::new_after(fx::shared(file), *earlier, {}, PdfLimits::unlimited());
        auto fresh = pdf::Pdf::open(fx::shared(file));
        ASSERT_TRUE(after.has_value());
        ASSERT_TRUE(fresh.has_value());
        // Four pages are expected in every round, although the first document was asked for page 0
        // alone.
        EXPECT_EQ(after->pages().carried(), 4u) << "round " << k;
        // The pages are read from the last to the first. The test compares i before lowering it,
        // so the unsigned index runs 3, 2, 1, 0 and ends there.
        for (std::size_t i = fresh->pages().len(); i-- > 0;)
            EXPECT_EQ(seen(after->pages()[i]), seen(fresh->pages()[i])) << "round " << k << " page " << i;
        // The text of the current round is checked directly too, which catches content of an
        // earlier round even if both documents were to return it.
        const auto content = after->pages()[0].decoded_content();
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(std::string(content->begin(), content->end()), fmt::format("BT (round {}) Tj ET", k));
        // The next round starts from this document, whose list was itself taken over. That makes
        // the test a chain rather than five separate updates of the first list.
        earlier = std::move(after);
    }
}

}  // namespace page_carry_test
