// Rebuilding the table by scanning the file: at opening, and lazily, once per
// document, when an entry proves wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <folivane_support/log.hpp>
#include <thread>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_fixtures.hpp"

namespace xref_repair_test {

using namespace pdf_syntax;
using object::Dict;
using xref::EntryType;

namespace {

object::ObjectIdentifier id(int n, int g = 0) { return {n, g}; }

// Goes straight to the scan and never tries the file's own table, so these tests do not depend on
// how a damaged table is detected.
std::expected<xref::XRef, xref::XRefError> rebuild(const std::string& file) {
    return xref::fallback(fx::shared(file), {}, PdfLimits::unlimited());
}

}  // namespace

TEST(XRefRebuild, WrongStartxrefOpensWithOneRepairMessage) {
    std::string file = folivane_test::simple_document(3, "0 0 m 10 10 l S");
    const std::size_t at = file.rfind("startxref\n");
    // The table and trailer remain in the file; only the pointer is wrong. The scan can therefore
    // still use the trailer's Root.
    file = file.substr(0, at) + "startxref\n12\n%%EOF\n";
    folivane_support::log::ScopedCapture cap;
    auto pdf = pdf::Pdf::open(fx::shared(file));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->xref_rebuilt());
    // The two flags are independent: the table was rebuilt, but the page tree was reached through
    // the catalog and used as it stands.
    EXPECT_FALSE(pdf->page_tree_rebuilt());
    EXPECT_EQ(pdf->pages().len(), 3u);
    EXPECT_EQ(cap->count("xref table was invalid, trying to manually build xref table"), 1u);
    EXPECT_TRUE(cap->contains("rebuild xref table with 8 entries"));
    // The counter covers only repairs made later, during lookups, so it stays 0 although the table
    // did come from a scan.
    EXPECT_EQ(pdf->xref().rebuild_count(), 0u) << "a table rebuilt at opening is never rebuilt again";
    EXPECT_EQ(as_text(*pdf->pages()[2].page_stream()), "0 0 m 10 10 l S");
}

// With neither a table nor a trailer, the scan has to recognise the catalog by its content and
// take it as the root.
TEST(XRefRebuild, WithoutATrailerTheCatalogIsFound) {
    const std::string file =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n";
    auto table = rebuild(file);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->root_ref(), id(1));
    EXPECT_EQ(table->pages_ref(), id(2));
    EXPECT_TRUE(table->is_repaired());
}

TEST(XRefRebuild, WithoutTrailerOrCatalogNothingOpens) {
    folivane_support::log::ScopedCapture cap;
    // Both objects are found by the scan, but neither can serve as a root, so finding objects
    // alone is not enough for a table.
    auto table = rebuild("%PDF-1.4\n1 0 obj << /A 1 >> endobj\n2 0 obj (x) endobj\n");
    EXPECT_FALSE(table.has_value());
    EXPECT_TRUE(cap->contains("couldn't find trailer dictionary, failed to rebuild xref table"));
    EXPECT_FALSE(pdf::Pdf::open(fx::shared("not a pdf at all"))) << "a file that is no PDF is invalid";
}

// Pages first, the page tree and the catalog last, as TeX writes them: a file
// cut short loses its tree, its catalog and its trailer, not its pages.
std::string pages_before_catalog(std::size_t* tree_at) {
    folivane_test::PdfBuilder b;
    // The pages are written before the tree but must name it as Parent, so its number has to be
    // known in advance: contents take 1, 3 and 5, pages 2, 4 and 6.
    const std::uint32_t tree = 7;  // after three content streams and three pages
    std::string kids;
    for (int p = 1; p <= 3; ++p) {
        const auto content = b.add_stream("", fmt::format("0 0 m {} {} l S", p, p));
        kids +=
            b.ref(b.add("<< /Type /Page /Parent 7 0 R /MediaBox [0 0 200 300] /Contents " + b.ref(content) + " >>")) +
            " ";
    }
    // This call also claims the number, besides checking it. If the builder numbered differently,
    // the Parent references written above would lead nowhere.
    EXPECT_EQ(b.reserve(), tree);
    b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages 7 0 R >>")));
    std::string file = b.build();
    *tree_at = b.offsets().at(tree);
    return file;
}

TEST(XRefRebuild, AFileCutBeforeItsCatalogOpensWithThePagesItStillHolds) {
    std::size_t tree_at = 0;
    const std::string whole = pages_before_catalog(&tree_at);
    // The first cut leaves three contents and three pages, 6 objects. The second looks for the
    // third page's content, then for the next page dictionary behind it, and cuts there: object 6
    // has lost its body, so 5 objects and 2 pages remain.
    struct Case {
        const char* name;
        std::size_t cut;
        std::size_t pages;
        std::size_t objects;
    } cases[] = {
        {"cut before the page tree", tree_at, 3, 6},
        {"cut inside the third page", whole.find("/Type /Page", whole.find("3 l S")), 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folivane_support::log::ScopedCapture cap;
        auto pdf = pdf::Pdf::open(fx::shared(whole.substr(0, c.cut)));
        ASSERT_TRUE(pdf.has_value());
        EXPECT_TRUE(pdf->xref_rebuilt());
        EXPECT_TRUE(pdf->page_tree_rebuilt());
        // Nothing was invented in place of the lost catalog: the document opens with pages but
        // without a root reference.
        EXPECT_EQ(pdf->xref().root_ref(), std::nullopt);
        ASSERT_EQ(pdf->pages().len(), c.pages);
        // Each content stream draws to a different point, so this checks the order of the
        // recovered pages and not just their number.
        for (std::size_t p = 0; p < c.pages; ++p)
            EXPECT_EQ(as_text(*pdf->pages()[p].page_stream()), fmt::format("0 0 m {} {} l S", p + 1, p + 1));
        EXPECT_TRUE(cap->contains(
            fmt::format("couldn't find trailer dictionary or catalog, looking for pages among {} objects", c.objects)));
    }
}

// Recovering loose pages has limits: there must be at least one page, and nothing may point to
// encryption. The third file does hold a usable page, and object 3 alone makes it refused.
TEST(XRefRebuild, AFileCutShortWithoutPagesOrWithASecurityHandlerIsRefused) {
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"no page among the objects", "%PDF-1.4\n1 0 obj << /A 1 >> endobj\n2 0 obj (x) endobj\n"},
        {"no object at all", "%PDF-1.4\n%%EOF\n"},
        // Its strings and streams could not be decrypted without the trailer.
        {"encrypted",
         "%PDF-1.4\n1 0 obj << /Type /Page /MediaBox [0 0 10 10] /Contents 2 0 R >> endobj\n"
         "2 0 obj << /Length 3 >> stream\nabc\nendstream endobj\n"
         "3 0 obj << /Filter /Standard /V 2 /R 3 /O (x) /U (y) /P -4 >> endobj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pdf::Pdf::open(fx::shared(c.file)).has_value());
    }
    // Without the security handler the same page opens.
    const std::string plain =
        "%PDF-1.4\n1 0 obj << /Type /Page /MediaBox [0 0 10 10] /Contents 2 0 R >> endobj\n"
        "2 0 obj << /Length 3 >> stream\nabc\nendstream endobj\n";
    // This file differs from the encrypted case only by the absence of object 3, which shows that
    // the page and its content were not the reason for the refusal.
    auto pdf = pdf::Pdf::open(fx::shared(plain));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->pages().len(), 1u);
}

TEST(XRefRebuild, WhichDefinitionWins) {
    // Two revisions of object 4: the later header wins. Object 7 has its own
    // header and a place in a later object stream: the header wins. Object 9
    // is in two object streams: the later one wins.
    std::string file =
        "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
        "4 0 obj << /Rev 1 >> endobj\n"
        "7 0 obj << /From /Header >> endobj\n";
    // Makes an object stream of two objects. The head lists pairs of number and offset, and First
    // is its length: 9 for "9 0 7 11 ". Object 9 thus starts at offset 0 of the bodies, and object
    // 7 is said to be at 11.
    auto objstm = [](int number, const std::string& head, const std::string& bodies) {
        const std::string data = head + bodies;
        return fmt::format("{} 0 obj << /Type /ObjStm /N 2 /First {} /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                           number, head.size(), data.size(), data);
    };
    file += objstm(20, "9 0 7 11 ", "<< /In 20 >> ");
    // Written between the two object streams, so this second header of object 4 is not simply the
    // last thing in the file.
    file += "4 0 obj << /Rev 2 >> endobj\n";
    file += objstm(21, "9 0 7 11 ", "<< /In 21 >> ");
    file += "trailer << /Root 1 0 R >>\n";
    auto table = rebuild(file);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->get<Dict>(id(4))->get<int>("Rev"), 2);
    // At offset 11 the object streams hold no dictionary for 7, so taking their word for it would
    // not give this value.
    EXPECT_EQ(table->get<Dict>(id(7))->get<object::Name>("From"), object::Name("Header"));
    // Stream 21 comes later in the file than stream 20, and object 9 is the first object in it,
    // index 0.
    EXPECT_EQ(table->entry(id(9)), EntryType::obj_stream(21, 0));
    EXPECT_EQ(table->get<Dict>(id(9))->get<int>("In"), 21);
}

// A trailer qualifies when its Root leads to something with Pages. In the first case the last
// trailer names object 6, which has none, so the scan falls back to the one before it. In the
// second case both would do, and the later one gives root 5.
TEST(XRefRebuild, TheLastQualifyingTrailerIsChosen) {
    const std::string objects =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /Which 1 >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
        "5 0 obj << /Type /Catalog /Pages 2 0 R /Which 5 >> endobj\n"
        "6 0 obj << /NoPages true >> endobj\n";
    struct Case {
        const char* name;
        std::string trailers;
        int root;
    } cases[] = {
        {"only the first qualifies", "trailer << /Root 1 0 R >>\ntrailer << /Root 6 0 R >>\n", 1},
        {"both qualify", "trailer << /Root 1 0 R >>\ntrailer << /Root 5 0 R >>\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = rebuild(objects + c.trailers);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(table->root_ref(), id(c.root));
    }
    // A direct Root is chosen by the scan but refused when the table is built.
    EXPECT_FALSE(rebuild(objects + "trailer << /Root << /Pages 2 0 R >> >>\n").has_value());
}

TEST(XRefRebuild, ObjectStreamsOfADamagedFileAreIndexed) {
    fx::StreamFile f;
    f.plain[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    f.objstm = 6;
    // The page tree itself is packed too. None of these objects has a header of its own in the
    // file, so the scan must read the contents of stream 6 to open the document at all.
    f.packed = {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                {3, "<< /Type /Page /Parent 2 0 R >>"},
                {4, "<< /Type /Page /Parent 2 0 R >>"}};
    f.trailer = "/Root 1 0 R";
    f.flate = true;
    std::string file = f.build();
    // The cross-reference stream is still in the file, but the new startxref does not lead to it.
    file = file.substr(0, file.rfind("startxref")) + "startxref\n3\n%%EOF\n";
    auto pdf = pdf::Pdf::open(fx::shared(file));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->xref_rebuilt());
    EXPECT_EQ(pdf->pages().len(), 2u);
    // Object 4 was packed third, hence index 2.
    EXPECT_EQ(pdf->xref().entry(id(4)), EntryType::obj_stream(6, 2));
}

TEST(XRefRebuild, OnlyDictionariesFollowedByStreamAreReadAsStreams) {
    // Dictionary-heavy damage: none of these is a stream, so the scan must not
    // try stream reads (and their fallback search) at each of them.
    std::string file =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    // Objects 10 to 209 claim to be object streams but lack the stream keyword. Type alone must
    // not be enough for the scan to read one.
    for (int i = 0; i < 200; ++i) file += fmt::format("{} 0 obj << /Type /ObjStm /N 1 /First 2 >> endobj\n", 10 + i);
    file += "trailer << /Root 1 0 R >>\n";
    folivane_support::log::ScopedCapture cap;
    ASSERT_TRUE(rebuild(file).has_value());
    EXPECT_FALSE(cap->contains("failed to parse stream, trying to parse it manually"));
    EXPECT_FALSE(cap->contains("was unable to manually parse the stream"));
}

TEST(XRefLazyRepair, AShiftedEntryIsRepairedOnce) {
    folivane_test::PdfBuilder b;
    const auto catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto a = b.add("<< /Name /A >>");
    const auto c = b.add("<< /Name /C >>");
    b.trailer("/Root " + b.ref(catalog));
    std::string file = b.build();
    // Shift A's table entry by three bytes; make C's point past the end.
    auto patch = [&](std::uint32_t n, std::size_t value) {
        const std::string row = fmt::format("{:010} 00000 n", b.offsets().at(n));
        const auto at = file.find(row, b.xref_offset());
        file.replace(at, 10, fmt::format("{:010}", value));
    };
    patch(a, b.offsets().at(a) + 3);
    patch(c, 999999);
    // Opening succeeds because the rows of the catalog and the page tree were left correct. A
    // wrong entry is noticed only when its object is asked for.
    auto table = xref::root_xref(fx::shared(file), {}, PdfLimits::unlimited());
    ASSERT_TRUE(table.has_value());

    // Starts after opening, so the messages counted below come from the lookups alone.
    folivane_support::log::ScopedCapture cap;
    auto da = table->get<Dict>(id(static_cast<int>(a)));
    ASSERT_TRUE(da);
    EXPECT_EQ(da->get<object::Name>("Name"), object::Name("A"));
    EXPECT_EQ(cap->count("broken xref, attempting to repair"), 1u);
    EXPECT_EQ(table->rebuild_count(), 1u);
    // C was found by the scan as well; an object that is nowhere fails
    // without a second rebuild.
    EXPECT_TRUE(table->get<Dict>(id(static_cast<int>(c))));
    // Object 99 is neither in the table nor in the file. The failed lookup must not start another
    // scan, or each missing object would cost a pass over the whole file.
    EXPECT_FALSE(table->get<Dict>(id(99)));
    EXPECT_EQ(table->rebuild_count(), 1u);
    EXPECT_EQ(cap->count("broken xref, attempting to repair"), 1u);
}

TEST(XRefLazyRepair, EntriesTheScanCannotSeeAreKept) {
    // "712 0 obj" hides object 12 from the scan (it reads the header of 712),
    // but the table's entry for 12 still leads to a header of 12: the repair
    // keeps it instead of losing the object.
    std::string file = "%PDF-1.4\n";
    std::map<int, std::size_t> at;
    at[1] = file.size();
    file += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    at[2] = file.size();
    file += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    // One byte further than the line's start, behind the 7, where the text reads "12 0 obj".
    at[12] = file.size() + 1;
    file += "712 0 obj << /Twelve true >> endobj\n";
    at[3] = file.size();
    file += "3 0 obj << /Three true >> endobj\n";
    const std::size_t xref = file.size();
    file += "xref\n0 4\n0000000000 65535 f\r\n";
    // The offset of object 3 is the only wrong one. It is there to set off the repair; the rows of
    // 1, 2 and 12 lead to matching headers.
    file += fmt::format("{:010} 00000 n\r\n{:010} 00000 n\r\n{:010} 00000 n\r\n", at[1], at[2], at[3] + 5);
    file += fmt::format("12 1\n{:010} 00000 n\r\n", at[12]);
    file += fmt::format("trailer << /Size 13 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
    auto table = xref::root_xref(fx::shared(file), {}, PdfLimits::unlimited());
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(table->get<Dict>(id(3)));  // repairs
    // Checked before object 12 is looked up, so it is certain that 12 is then served from the
    // repaired table.
    EXPECT_EQ(table->rebuild_count(), 1u);
    auto twelve = table->get<Dict>(id(12));
    ASSERT_TRUE(twelve);
    EXPECT_TRUE(twelve->contains_key("Twelve"));
}

TEST(XRefLazyRepair, ManyThreadsDuringARepairRebuildOnce) {
    // Every table entry is shifted, so whichever thread comes first repairs
    // while the others wait or retry; each must end with every object.
    constexpr int kObjects = 300;
    folivane_test::PdfBuilder b;
    const auto catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    for (int i = 0; i < kObjects; ++i) b.add(fmt::format("<< /Index {} /Payload (abcdefghijklmnop) >>", i));
    b.trailer("/Root " + b.ref(catalog));
    std::string file = b.build();
    // Catalog 1 and page tree 2 keep their correct rows, since opening needs them; objects 3 to
    // 302 are all shifted.
    for (std::uint32_t n = 3; n < 3 + kObjects; ++n) {
        const std::string row = fmt::format("{:010} 00000 n", b.offsets().at(n));
        const auto at = file.find(row, b.xref_offset());
        file.replace(at, 10, fmt::format("{:010}", b.offsets().at(n) + 2));
    }
    auto table = xref::root_xref(fx::shared(file), {}, PdfLimits::unlimited());
    ASSERT_TRUE(table.has_value());

    std::atomic<int> resolved{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kObjects; ++k) {
                // Each thread visits all 300 objects but starts 37 further on than the one before,
                // at 0, 37, 74 and so on, so different broken entries are met at the same time.
                const int i = (k + t * 37) % kObjects;
                auto d = table->get<Dict>(id(3 + i));
                // The object with number 3 + i holds Index i. Comparing it catches a lookup that
                // returns some other object while the table is being replaced.
                if (d && d->get<int>("Index") == i) resolved.fetch_add(1);
            }
        });
    }
    // All threads must have ended before the totals are read: 8 times 300 successful lookups, with
    // a single rebuild behind them.
    for (auto& t : threads) t.join();
    EXPECT_EQ(resolved.load(), 8 * kObjects);
    EXPECT_EQ(table->rebuild_count(), 1u);
}

}  // namespace xref_repair_test
