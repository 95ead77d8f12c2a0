// The reader: file structure, the cross-reference chain, the rebuild of
// damaged files and the object loader.
#include "folivane_objkit/reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <set>

#include "folivane_support/log.hpp"
#include "folivane_support/parallel.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_syntax/pdf.hpp"
#include "pdf_syntax/repair.hpp"
#include "raw_file.hpp"
#include "varied_document.hpp"

namespace reader_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::load_options::LoadOptions;
using folivane_objkit::reader::Reader;
using folivane_objkit::xref::XrefEntry;
using folivane_support::log::ScopedCapture;
namespace error = folivane_objkit::error;

constexpr std::string_view CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr std::string_view PAGES = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
constexpr std::string_view PAGE = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
constexpr std::string_view REBUILT = "cross-reference table unusable; rebuilt from ";

// Catalog 1, pages 2, page 3.
void add_page_tree(RawFile& f) {
    f.object(1, CATALOG);
    f.object(2, PAGES);
    f.object(3, PAGE);
}

// A one-revision file with a classic table listing every object written.
std::string classic_file(RawFile f, std::string_view trailer = "/Size 4 /Root 1 0 R") {
    std::vector<RawFile::Row> rows;
    for (const auto& [number, offset] : f.offsets) rows.push_back(f.at(number));
    const std::size_t x = f.classic_xref(rows, trailer);
    f.finish(x);
    return f.data;
}

std::expected<Document, Error> load(std::string_view file, LoadOptions options = {}) {
    return Document::load_mem_with_options(bytes_of(file), std::move(options));
}

std::string deflated(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 6);
    out.resize(size);
    return out;
}

bool logged_prefix(const ScopedCapture& cap, std::string_view prefix) {
    for (const auto& r : cap->records()) {
        if (r.message.starts_with(prefix)) return true;
    }
    return false;
}

const Object* value_of(const Document& doc, std::uint32_t number) {
    auto it = doc.objects.find(ObjectId{number, 0});
    return it == doc.objects.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Header, binary mark and the end of the file

TEST(ReaderTest, HeaderForms) {
    RawFile plain;
    add_page_tree(plain);
    const std::string good = classic_file(plain);
    {
        // Other bytes before the header: offsets count from "%PDF-".
        ScopedCapture cap;
        auto doc = load("0123456789" + good);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(doc->version, "1.7");
        EXPECT_EQ(doc->get_pages().size(), 1u);
        EXPECT_FALSE(logged_prefix(cap, REBUILT));
    }
    {
        // Offsets that count from the true start are 10 bytes off: rebuilt.
        RawFile shifted;
        shifted.data.insert(0, "0123456789");
        add_page_tree(shifted);
        ScopedCapture cap;
        auto doc = load(classic_file(shifted));
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_TRUE(logged_prefix(cap, REBUILT));
        EXPECT_EQ(doc->get_pages().size(), 1u);
        EXPECT_EQ(doc->xref_start, 0u);
    }
    struct Case {
        const char* name;
        std::string first_line;
        bool strict;
        std::optional<std::string> version;  // none: InvalidFileHeader
    };
    const std::vector<Case> cases = {
        {"empty version", "%PDF-\n", false, ""},
        {"text after the version", "%PDF-1.7 made by hand\n", false, "1.7"},
        {"text after the version, strict", "%PDF-1.7 made by hand\n", true, std::nullopt},
        {"carriage return", "%PDF-1.6\r", true, "1.6"},
        // Without a header the file is read as 1.0, as other readers do,
        // unless the header is held strict.
        {"no header", "%PDX-1.7\n", false, "1.0"},
        {"no header, strict", "%PDX-1.7\n", true, std::nullopt},
        {"no header line at all", "", false, "1.0"},
    };
    for (const Case& c : cases) {
        RawFile g;
        g.data = c.first_line + "%\xE2\xE3\xCF\xD3\n";
        add_page_tree(g);
        const std::string file = classic_file(g);
        LoadOptions options;
        options.strict_header = c.strict;
        auto doc = load(file, options);
        if (!c.version) {
            ASSERT_FALSE(doc) << c.name;
            EXPECT_EQ(doc.error().message(), Error(error::ParseError::InvalidFileHeader).message()) << c.name;
            continue;
        }
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        EXPECT_EQ(doc->version, *c.version) << c.name;
        EXPECT_EQ(doc->get_pages().size(), 1u) << c.name;
    }
    EXPECT_FALSE(load("%PDF-1.7"));
    // A "%PDF-" without a version inside a headerless file is text, not its
    // header: the objects before it stay where the table says.
    {
        RawFile g;
        g.data = "junk before the objects\n";
        add_page_tree(g);
        g.object(4, "(damaged text %PDF-gth 5 0 R)");
        auto doc = load(classic_file(g, "/Size 5 /Root 1 0 R"));
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(doc->version, "1.0");
        EXPECT_EQ(doc->get_pages().size(), 1u);
        EXPECT_EQ(doc->xref_start, classic_file(g, "/Size 5 /Root 1 0 R").find("xref"));
    }
    // Bytes that are no PDF at all keep the header's refusal.
    for (const std::string_view bytes :
         {std::string_view(""), std::string_view("just some text\n"), std::string_view("GIF89a\x01\x00 1 0 obj")}) {
        auto doc = load(bytes);
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().message(), Error(error::ParseError::InvalidFileHeader).message());
    }
}

// Page dictionaries as damaged as other writers leave them: a ">>" missing
// before "endobj", a kid without /Type. Each loads as a page and survives a
// full save as one, as the read side counts it.
TEST(ReaderTest, DamagedPageDictionariesStayPages) {
    const struct {
        const char* name;
        std::string_view page;
        std::optional<std::string_view> media_box;  // what the saved page keeps
    } cases[] = {
        {"no >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300]", "[0 0 200 300]"},
        {"an inner dictionary without the outer >>", "<<\n<< /Type /Page /MediaBox [0 0 200 300] >>", std::nullopt},
        {"no /Type", "<< /Parent 2 0 R /MediaBox [0 0 200 300] >>", "[0 0 200 300]"},
        {"a damaged stream's tail spliced in",
         "<< /Type /Page /Res\xc9r\r\xe1\x02\xe8J\rendstream\rend/Parent 2 0 R /MediaBox [0 0 200 300] >>",
         "[0 0 200 300]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile f;
        f.object(1, CATALOG);
        f.object(2, PAGES);
        f.object(3, c.page);
        auto doc = load(classic_file(f));
        ASSERT_TRUE(doc) << doc.error().message();
        ASSERT_EQ(doc->get_pages().size(), 1u);
        const std::string file = saved(*doc);
        auto again = load(file);
        ASSERT_TRUE(again) << again.error().message();
        const auto pages = again->get_pages();
        ASSERT_EQ(pages.size(), 1u);
        const Dictionary& page = **again->get_dictionary(pages.at(1));
        if (c.media_box)
            EXPECT_EQ(written(*page.find("MediaBox")), *c.media_box);
        else
            EXPECT_FALSE(page.has("MediaBox"));
    }
}

// No table, no catalog, and one of the two pages holds the bytes of a
// damaged stream: the writable model rebuilds a tree over both pages, as
// the read side does, so that a full save keeps them.
TEST(ReaderTest, RebuiltPagesAgreeWithTheReadSide) {
    RawFile f;
    f.object(3, "<< /Type /Page /MediaBox [0 0 200 300] /Res\xc9r\r\xe1\x02\xe8J\rendstream\rend/Parent 9 0 R >>");
    f.object(4, "<< /Type /Page /Parent 9 0 R /MediaBox [0 0 200 300] >>");
    auto engine = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(f.data)));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->pages().len(), 2u);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(doc->get_pages().size(), 2u);
    auto again = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(saved(*doc))));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->xref_rebuilt());
    EXPECT_EQ(again->pages().len(), 2u);
}

// Pages the read side reads in forms the writable model used to miss: a
// content stream written inside the page, pages and a node given as direct
// dictionaries in /Kids, and a root node whose /Kids is gone over a page
// without /Type. Each loads with the read side's pages, every one of them an
// object of its own with its content, and a full save keeps them for both
// readers.
TEST(ReaderTest, PagesTheReadSideReadsAreReadToo) {
    constexpr std::string_view TEXT = "BT /F1 12 Tf 72 700 Td (Kept) Tj ET";
    const std::string direct_stream = fmt::format("<< /Length {} >>\nstream\n{}\nendstream\n", TEXT.size(), TEXT);
    const std::string page_of_four = "<< /Type /Page /MediaBox [0 0 200 300] /Contents 4 0 R >>";
    const struct {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        std::size_t pages;
    } cases[] = {
        {"a direct content stream",
         {{1, std::string(CATALOG)},
          {2, std::string(PAGES)},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents " + direct_stream + ">>"}},
         1},
        {"direct content streams in a /Contents array",
         {{1, std::string(CATALOG)},
          {2, std::string(PAGES)},
          {3, "<< /Type /Page /Parent 2 0 R /Contents [" + direct_stream + direct_stream + "] >>"}},
         1},
        {"direct pages and a direct node in /Kids",
         {{1, std::string(CATALOG)},
          {2, "<< /Type /Pages /Count 3 /Kids [" + page_of_four + " << /Type /Pages /Count 2 /Kids [" + page_of_four +
                  page_of_four + "] >>] >>"},
          {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", TEXT.size(), TEXT)}},
         3},
        {"a root without /Kids over a page without /Type",
         {{1, std::string(CATALOG)},
          {2, "<< /Type /Pages /Count 1 >>"},
          {3, "<< /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>"},
          {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", TEXT.size(), TEXT)}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile f;
        for (const auto& [number, body] : c.objects) f.object(number, body);
        const std::string file = classic_file(f, "/Size 5 /Root 1 0 R");
        auto engine = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(file)));
        ASSERT_TRUE(engine);
        ASSERT_EQ(engine->pages().len(), c.pages);
        auto doc = load(file);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_TRUE(doc->repaired.structure);
        const auto pages = doc->get_pages();
        ASSERT_EQ(pages.size(), c.pages);
        for (const auto& [number, id] : pages) {
            const std::string content = text_of(doc->get_page_content(id));
            EXPECT_NE(content.find("(Kept) Tj"), std::string::npos) << "page " << number;
        }
        const std::string out = saved(*doc);
        auto again = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(out)));
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->page_tree_rebuilt());
        EXPECT_EQ(again->pages().len(), c.pages);
        auto reloaded = load(out);
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(reloaded->get_pages().size(), c.pages);
        EXPECT_FALSE(reloaded->repaired.any());
    }
}

// What the load records of the damage it mended: nothing for a sound file,
// the streams for a /Length that misses the data, the structure for a file
// whose cross-reference data had to be rebuilt.
TEST(ReaderTest, RepairsAreRecorded) {
    const auto with_stream = [](std::string_view entries, std::string_view data = "BT ET") {
        RawFile f;
        add_page_tree(f);
        f.object(4, fmt::format("<< {} >>\nstream\n{}\nendstream", entries, data));
        return f;
    };
    RawFile broken_start;
    add_page_tree(broken_start);
    broken_start.data += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n99999\n%%EOF\n";
    const struct {
        const char* name;
        std::string file;
        Document::Repairs repaired;
    } cases[] = {
        {"sound", classic_file(with_stream("/Length 5"), "/Size 5 /Root 1 0 R"), {}},
        {"an empty stream", classic_file(with_stream("/Length 0", ""), "/Size 5 /Root 1 0 R"), {}},
        {"white space before endstream",
         classic_file(with_stream("/Length 5", "BT ET\r\n  "), "/Size 5 /Root 1 0 R"),
         {}},
        {"a /Length past the data",
         classic_file(with_stream("/Length 40"), "/Size 5 /Root 1 0 R"),
         {.structure = false, .streams = true}},
        {"a /Length short of the data",
         classic_file(with_stream("/Length 2"), "/Size 5 /Root 1 0 R"),
         {.structure = false, .streams = true}},
        {"startxref beyond the file", broken_start.data, {.structure = true, .streams = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = load(c.file);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(doc->repaired.structure, c.repaired.structure);
        EXPECT_EQ(doc->repaired.streams, c.repaired.streams);
        EXPECT_EQ(doc->clone().repaired, c.repaired);
    }
}

TEST(ReaderTest, BinaryMarkIsKeptOnlyWhenAllHigh) {
    RawFile f;
    add_page_tree(f);
    const std::string good = classic_file(f);
    auto doc = load(good);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->binary_mark, (Bytes{0xE2, 0xE3, 0xCF, 0xD3}));

    std::string ascii = good;
    ascii.replace(ascii.find('\n') + 2, 4, "abcd");
    doc = load(ascii);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->binary_mark, (Bytes{0xBB, 0xAD, 0xC0, 0xDE}));
}

TEST(ReaderTest, EndOfFileForms) {
    RawFile f;
    add_page_tree(f);
    const std::string good = classic_file(f);
    const std::size_t sx = good.rfind("startxref");
    const std::string tail_value = good.substr(sx + 10, good.rfind("\n%%EOF") - sx - 10);
    struct Case {
        const char* name;
        std::string file;
        bool rebuilt;
    };
    const std::vector<Case> cases = {
        {"plain", good, false},
        {"600 bytes after %%EOF", good + std::string(600, 'x'), false},
        {"one space before the end of line", good.substr(0, sx) + "startxref \n" + tail_value + "\n%%EOF\n", false},
        {"spaces around the number", good.substr(0, sx) + "startxref\r\n  " + tail_value + "  \r\n%%EOF", false},
        {"two spaces before the end of line", good.substr(0, sx) + "startxref  \n" + tail_value + "\n%%EOF\n", true},
        {"startxref too far before %%EOF",
         good.substr(0, sx) + "startxref\n" + tail_value + "\n" + std::string(20, ' ') + "\n%%EOF\n", true},
        {"offset past the end", good.substr(0, sx) + "startxref\n99999999\n%%EOF\n", true},
        {"negative offset", good.substr(0, sx) + "startxref\n-5\n%%EOF\n", true},
        {"no %%EOF", good.substr(0, good.rfind("%%EOF")), true},
    };
    for (const Case& c : cases) {
        ScopedCapture cap;
        auto doc = load(c.file);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        EXPECT_EQ(logged_prefix(cap, REBUILT), c.rebuilt) << c.name;
        EXPECT_EQ(doc->get_pages().size(), 1u) << c.name;
        EXPECT_EQ(doc->xref_start, c.rebuilt ? 0u : f.data.size()) << c.name;
        if (c.rebuilt) {
            EXPECT_EQ(doc->reference_table.format, folivane_objkit::xref::XrefFormat::Table) << c.name;
        }
    }
    // Nothing to rebuild from: the first-section error.
    auto none = load("%PDF-1.7\nnothing here\n");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), Error(error::XrefError::Start).message());
}

// ---------------------------------------------------------------------------
// The chain of sections

// A first revision with a classic table: the page tree, a string (4) and the
// information dictionary (5). Returns the table's offset.
std::size_t first_revision(RawFile& f) {
    add_page_tree(f);
    f.object(4, "(first)");
    f.object(5, "<< /Title (info) >>");
    const std::size_t x1 =
        f.classic_xref({f.at(1), f.at(2), f.at(3), f.at(4), f.at(5)}, "/Size 6 /Root 1 0 R /Info 5 0 R /ID [(a) (b)]");
    f.finish(x1);
    return x1;
}

TEST(ReaderTest, IncrementalUpdateNewestRevisionWins) {
    RawFile f;
    const std::size_t x1 = first_revision(f);
    f.object(4, "(second)");
    f.object(6, "(new)");
    const std::size_t x2 = f.classic_xref({f.at(4), f.at(6)}, fmt::format("/Size 7 /Root 1 0 R /Prev {}", x1));
    f.finish(x2);

    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(*value_of(*doc, 4), Object::string("second"));
    EXPECT_EQ(*value_of(*doc, 6), Object::string("new"));
    EXPECT_EQ(doc->xref_start, x2);
    // Gaps of the newest trailer are filled from older ones; /Prev is gone.
    EXPECT_EQ(keys_of(doc->trailer), "Size,Root,Info,ID");
    EXPECT_EQ(doc->max_id, 6u);
}

TEST(ReaderTest, HybridFilesReadEveryRevisionsStreamNewestFirst) {
    // Revision 1: a hybrid file whose cross-reference stream lists object 4
    // inside object stream 7 and object 8 inside object stream 9.
    RawFile f;
    add_page_tree(f);
    f.object_stream(7, {{4, "(packed four)"}, {8, "(old eight)"}});
    const std::size_t s1 = f.xref_stream(10, {RawFile::in(4, 7, 0), RawFile::in(8, 7, 1)}, "/Size 11");
    const std::size_t x1 = f.classic_xref({f.at(1), f.at(2), f.at(3), f.at(7), f.at(10)},
                                          fmt::format("/Size 11 /Root 1 0 R /XRefStm {}", s1));
    f.finish(x1);
    const std::string revision1 = f.data;

    {
        // Without /Prev the newest trailer's stream is still read.
        auto doc = load(revision1);
        ASSERT_TRUE(doc) << doc.error().message();
        ASSERT_TRUE(value_of(*doc, 4));
        EXPECT_EQ(*value_of(*doc, 4), Object::string("packed four"));
        EXPECT_FALSE(doc->trailer.has("XRefStm"));
    }

    // Revision 2: object 8 moves into object stream 12, named only by this
    // revision's cross-reference stream; the table of revision 1 still
    // lists old object stream 7 for it.
    f.object_stream(12, {{8, "(new eight)"}});
    const std::size_t s2 = f.xref_stream(13, {RawFile::in(8, 12, 0), f.at(12)}, "/Size 14");
    const std::size_t x2 = f.classic_xref({f.at(13)}, fmt::format("/Size 14 /Root 1 0 R /Prev {} /XRefStm {}", x1, s2));
    f.finish(x2);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(*value_of(*doc, 8), Object::string("new eight"));
    // The older revision's stream was followed too.
    ASSERT_TRUE(value_of(*doc, 4));
    EXPECT_EQ(*value_of(*doc, 4), Object::string("packed four"));
    EXPECT_EQ(doc->reference_table.get(8)->container(), 12u);
    EXPECT_FALSE(doc->trailer.has("XRefStm"));
    EXPECT_FALSE(doc->trailer.has("Prev"));
}

TEST(ReaderTest, FreeEntriesOfNewerRevisionsHideOlderObjects) {
    // Revision 1 has object 4 in use (directly) and object 8 inside object
    // stream 7; revision 2 frees both (and, in the hybrid case, lists them
    // free in its table too). Revision 3, where present, brings 4 back.
    struct Case {
        const char* name;
        bool stream_sections;  // cross-reference streams instead of tables
        bool hybrid_update;    // update: table with 'f' rows plus /XRefStm
        bool reuse_later;      // a third revision uses number 4 again
    };
    const Case cases[] = {
        {"tables", false, false, false},
        {"streams", true, false, false},
        {"hybrid update", false, true, false},
        {"freed then reused", false, false, true},
    };
    const RawFile::Row free4{4, 0, 0, 1};
    const RawFile::Row free8{8, 0, 0, 1};
    for (const Case& c : cases) {
        RawFile f;
        add_page_tree(f);
        f.object(4, "(doomed)");
        f.object_stream(7, {{8, "(packed)"}});
        std::size_t x1 = 0;
        if (c.stream_sections) {
            x1 = f.xref_stream(9, {f.at(1), f.at(2), f.at(3), f.at(4), f.at(7), RawFile::in(8, 7, 0)},
                               "/Size 10 /Root 1 0 R");
        } else {
            const std::size_t s1 = f.xref_stream(9, {RawFile::in(8, 7, 0)}, "/Size 10");
            x1 = f.classic_xref({f.at(1), f.at(2), f.at(3), f.at(4), f.at(7), f.at(9)},
                                fmt::format("/Size 10 /Root 1 0 R /XRefStm {}", s1));
        }
        f.finish(x1);
        f.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 4 0 R >>");
        std::size_t x2 = 0;
        if (c.stream_sections) {
            x2 = f.xref_stream(10, {f.at(3), free4, free8}, fmt::format("/Size 11 /Root 1 0 R /Prev {}", x1));
        } else if (c.hybrid_update) {
            // The table frees 8 only for readers that know no streams; its
            // own stream frees it for everyone else.
            const std::size_t s2 = f.xref_stream(10, {free8}, "/Size 11");
            x2 = f.classic_xref({f.at(3), free4, free8, f.at(10)},
                                fmt::format("/Size 11 /Root 1 0 R /Prev {} /XRefStm {}", x1, s2));
        } else {
            x2 = f.classic_xref({f.at(3), free4, free8}, fmt::format("/Size 10 /Root 1 0 R /Prev {}", x1));
        }
        f.finish(x2);
        if (c.reuse_later) {
            f.object(4, "(reborn)", 1);
            f.finish(f.classic_xref({f.at(4, 1)}, fmt::format("/Size 10 /Root 1 0 R /Prev {}", x2)));
        }

        auto doc = load(f.data);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        EXPECT_FALSE(value_of(*doc, 8)) << c.name;
        EXPECT_FALSE(doc->reference_table.get(8)) << c.name;
        EXPECT_FALSE(doc->get_object(ObjectId{8, 0})) << c.name;
        if (c.reuse_later) {
            auto reborn = doc->get_object(ObjectId{4, 1});
            ASSERT_TRUE(reborn) << c.name;
            EXPECT_EQ(**reborn, Object::string("reborn"));
            EXPECT_FALSE(value_of(*doc, 4)) << c.name;
        } else {
            EXPECT_FALSE(value_of(*doc, 4)) << c.name;
            EXPECT_FALSE(doc->reference_table.get(4)) << c.name;
        }
        // The rest of revision 1 stands; no free entry is left in the table.
        EXPECT_TRUE(value_of(*doc, 1)) << c.name;
        EXPECT_TRUE(value_of(*doc, 2)) << c.name;
        for (const auto& [number, entry] : doc->reference_table.entries) {
            EXPECT_NE(entry.kind, XrefEntry::Kind::Free) << c.name << " " << number;
        }
    }
}

TEST(ReaderTest, HybridTableFreeEntryDoesNotHideItsOwnStream) {
    // The usual hybrid layout: the table lists the packed object free and the
    // revision's stream gives its place. An older revision has it directly.
    RawFile f;
    add_page_tree(f);
    f.object(8, "(old eight)");
    const std::size_t x1 = f.classic_xref({f.at(1), f.at(2), f.at(3), f.at(8)}, "/Size 9 /Root 1 0 R");
    f.finish(x1);
    f.object_stream(7, {{8, "(new eight)"}});
    const std::size_t s2 = f.xref_stream(9, {RawFile::in(8, 7, 0)}, "/Size 10");
    const std::size_t x2 = f.classic_xref({f.at(7), RawFile::Row{8, 0, 0, 0}, f.at(9)},
                                          fmt::format("/Size 10 /Root 1 0 R /Prev {} /XRefStm {}", x1, s2));
    f.finish(x2);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_TRUE(value_of(*doc, 8));
    EXPECT_EQ(*value_of(*doc, 8), Object::string("new eight"));
}

// The head of a file with two revisions, the newer ending in a
// cross-reference stream with an object stream: the trailer, the table and
// each object fetched are those a full load gives, and nothing else is read.
// Files a full load would rebuild or decrypt are refused.
TEST(ReaderTest, RevisionHeadReadsWhatAFullLoadReads) {
    using folivane_objkit::reader::RevisionHead;
    RawFile f;
    const std::size_t x1 = first_revision(f);
    f.object_stream(6, {{4, "(second)"}, {7, "<< /Packed true >>"}});
    const std::size_t x2 = f.data.size();
    f.xref_stream(8, {RawFile::in(4, 6, 0), f.at(6), RawFile::in(7, 6, 1), RawFile::Row{8, 1, x2, 0}},
                  fmt::format("/Size 9 /Root 1 0 R /Prev {}", x1));
    f.finish(x2);

    auto full = load(f.data);
    ASSERT_TRUE(full) << full.error().message();
    // The head reads the bytes where they are: they must outlive it.
    const Bytes bytes = bytes_of(f.data);
    auto head = RevisionHead::read(bytes);
    ASSERT_TRUE(head) << head.error().message();
    const Document& doc = head->document();
    EXPECT_TRUE(doc.objects.empty());
    EXPECT_EQ(doc.trailer, full->trailer);
    EXPECT_EQ(doc.xref_start, full->xref_start);
    EXPECT_EQ(doc.version, full->version);
    EXPECT_EQ(doc.reference_table.format, full->reference_table.format);
    for (const std::uint32_t number : {4u, 5u, 7u}) {
        auto fetched = head->fetch(ObjectId{number, 0});
        ASSERT_TRUE(fetched) << number << ": " << fetched.error().message();
        EXPECT_EQ(**fetched, *value_of(*full, number)) << number;
    }
    EXPECT_EQ(head->document().objects.size(), 3u);
    EXPECT_FALSE(head->fetch(ObjectId{40, 0}));
    EXPECT_TRUE(head->leads_to_a_page());

    // A catalog whose page tree leads nowhere, a chain a full load must scan
    // for, and an encrypted trailer.
    RawFile lost = f;
    lost.object(1, "<< /Type /Catalog /Pages 9 0 R >>");
    const std::size_t x3 = lost.classic_xref({lost.at(1)}, fmt::format("/Size 9 /Root 1 0 R /Prev {}", x2));
    lost.finish(x3);
    const Bytes lost_bytes = bytes_of(lost.data);
    auto lost_head = RevisionHead::read(lost_bytes);
    ASSERT_TRUE(lost_head);
    EXPECT_FALSE(lost_head->leads_to_a_page());
    for (const std::string_view trailer :
         {"/Size 9 /Root 1 0 R /Prev 99999999", "/Size 9 /Root 1 0 R /Encrypt 5 0 R"}) {
        RawFile g = f;
        const std::size_t x = g.classic_xref({g.at(3)}, trailer);
        g.finish(x);
        const Bytes refused = bytes_of(g.data);
        EXPECT_FALSE(RevisionHead::read(refused)) << trailer;
    }
}

// A stream the parser could not cut by its /Length (none, one past the end
// of the file, one that is no number, one in an object of its own) is
// fetched by the head with the data the full load gives it: a content stream
// read alone had come back empty.
TEST(ReaderTest, RevisionHeadFetchesStreamsAsAFullLoadCutsThem) {
    using folivane_objkit::reader::RevisionHead;
    struct Case {
        const char* name;
        std::string dictionary;
    };
    const Case cases[] = {
        {"no /Length", "<< >>"},
        {"a /Length past the end", "<< /Length 99999 >>"},
        {"a /Length that is a name", "<< /Length /Eleven >>"},
        {"a /Length in an object of its own", "<< /Length 5 0 R >>"},
    };
    for (const Case& c : cases) {
        RawFile f;
        add_page_tree(f);
        f.object(4, fmt::format("{}\nstream\nBT (Hi) Tj ET\nendstream", c.dictionary));
        f.object(5, "11");
        const std::string file = classic_file(f, "/Size 6 /Root 1 0 R");
        auto full = load(file);
        ASSERT_TRUE(full) << c.name << ": " << full.error().message();
        const Object* loaded = value_of(*full, 4);
        ASSERT_TRUE(loaded && loaded->if_stream()) << c.name;
        EXPECT_EQ(loaded->if_stream()->content, bytes_of("BT (Hi) Tj ET")) << c.name;
        const Bytes bytes = bytes_of(file);
        auto head = RevisionHead::read(bytes);
        ASSERT_TRUE(head) << c.name << ": " << head.error().message();
        auto fetched = head->fetch(ObjectId{4, 0});
        ASSERT_TRUE(fetched) << c.name << ": " << fetched.error().message();
        EXPECT_EQ(**fetched, *loaded) << c.name;
    }
}

// The head tells a table a full load would mend from one it takes as it
// lies (an object not at its table offset), as the full load records it.
TEST(ReaderTest, RevisionHeadSeesWhatAFullLoadWouldRepair) {
    using folivane_objkit::reader::RevisionHead;
    // The last page's entry pointed 4 bytes into its object.
    const auto moved_offset = [] {
        folivane_test::PdfBuilder b;
        const auto pages = b.reserve();
        const auto first = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
        const auto second = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + b.ref(first) + " " + b.ref(second) + "] /Count 2 >>");
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
        std::string file = b.build();
        const std::string row = fmt::format("{:010} 00000 n", b.offsets().at(second));
        const std::size_t at = file.find(row, b.xref_offset());
        EXPECT_NE(at, std::string::npos);
        file.replace(at, 10, fmt::format("{:010}", b.offsets().at(second) + 4));
        return file;
    };
    struct Case {
        const char* name;
        std::string file;
        bool sound;
    };
    const Case cases[] = {
        {"as written", folivane_test::simple_document(3), true},
        {"an offset off its object", moved_offset(), false},
    };
    for (const Case& c : cases) {
        auto full = load(c.file);
        ASSERT_TRUE(full) << c.name << ": " << full.error().message();
        EXPECT_EQ(full->repaired.structure, !c.sound) << c.name;
        const Bytes bytes = bytes_of(c.file);
        auto head = RevisionHead::read(bytes);
        ASSERT_TRUE(head) << c.name << ": " << head.error().message();
        EXPECT_TRUE(head->leads_to_a_page()) << c.name;
        EXPECT_EQ(head->needs_no_repair(), c.sound) << c.name;
        // Read beside the bytes (a file read at each offset), and with reads
        // that fail, which leave the headers to the bytes: the same answer.
        const auto read_at = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
            const std::size_t n = offset < bytes.size() ? std::min(into.size(), bytes.size() - offset) : 0;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
            return n;
        };
        EXPECT_EQ(head->needs_no_repair(read_at), c.sound) << c.name;
        EXPECT_EQ(head->needs_no_repair([](std::uint64_t, std::span<std::uint8_t>) { return std::size_t{0}; }), c.sound)
            << c.name;
    }
}

TEST(ReaderTest, BrokenChains) {
    // Objects 1 to 3 (the page tree) are listed only in the older section:
    // whether the chain reaches it, stops early or breaks, the load ends
    // with the page, as the read side shows it (a broken chain is scanned).
    RawFile f;
    add_page_tree(f);
    const std::size_t x1 = f.classic_xref({f.at(1), f.at(2), f.at(3)}, "/Size 4 /Root 1 0 R");
    f.finish(x1);
    struct Case {
        const char* name;
        std::string trailer;
        bool scanned;  // the table was rebuilt from a scan of the file
    };
    const std::vector<Case> cases = {
        {"prev to itself", "/Prev SELF", true},
        {"prev to the older section", fmt::format("/Prev {}", x1), false},
        {"prev not an integer", "/Prev (12)", true},
        {"prev past the end", "/Prev 99999999", true},
        {"prev negative", "/Prev -3", true},
        {"xrefstm past the end", fmt::format("/Prev {} /XRefStm 99999999", x1), true},
        {"prev to no section", "/Prev 20", true},
    };
    for (const Case& c : cases) {
        RawFile g = f;
        g.object(4, "(four)");
        std::string trailer = c.trailer;
        const std::size_t at = g.data.size();
        if (auto p = trailer.find("SELF"); p != std::string::npos) trailer.replace(p, 4, std::to_string(at));
        const std::size_t x2 = g.classic_xref({g.at(4)}, "/Size 5 /Root 1 0 R " + trailer);
        ASSERT_EQ(x2, at);
        g.finish(x2);
        ScopedCapture cap;
        auto doc = load(g.data);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        EXPECT_EQ(doc->get_pages().size(), 1u) << c.name;
        EXPECT_TRUE(value_of(*doc, 4)) << c.name;
        EXPECT_FALSE(doc->trailer.has("Prev")) << c.name;
        EXPECT_EQ(logged_prefix(cap, REBUILT), c.scanned) << c.name;
    }
}

// Faults of files other projects test with, each of which once left the
// writable model without the catalog or the pages the read side shows.
TEST(ReaderTest, CatalogAndPagesSurviveDamage) {
    const std::string nested = [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "<< /N ";
        text += "1";
        for (int i = 0; i < 60; ++i) text += " >>";
        return text;
    }();
    struct Case {
        const char* name;
        std::string file;
    };
    std::vector<Case> cases;
    {
        // The catalog numbered 0; the trailer names an object that is not there.
        RawFile f;
        f.object(0, CATALOG);
        f.object(2, PAGES);
        f.object(3, PAGE);
        std::vector<RawFile::Row> rows{f.at(2), f.at(3)};
        const std::size_t x = f.classic_xref(rows, "/Size 4 /Root 1 0 R");
        f.finish(x);
        cases.push_back({"catalog numbered 0", f.data});
    }
    {
        // /Root names a dictionary without pages; the catalog is another object.
        RawFile f;
        add_page_tree(f);
        f.object(4, "<< /Type /Pages /Count 0 >>");
        cases.push_back({"root not the catalog", classic_file(f, "/Size 5 /Root 4 0 R")});
    }
    {
        // A catalog nested deeper than 32 levels.
        RawFile f;
        f.object(1, "<< /Type /Catalog /Pages 2 0 R /Deep " + nested + " >>");
        f.object(2, PAGES);
        f.object(3, PAGE);
        cases.push_back({"deeply nested catalog", classic_file(f)});
    }
    for (const char* filter : {"/Fl", "none"}) {
        // The page tree inside an object stream named by the table, with a
        // /Type other than ObjStm or an abbreviated filter name.
        RawFile f;
        const std::string header = "1 0 2 50 3 100 ";
        std::string body = std::string(CATALOG);
        body.resize(50, ' ');
        body += PAGES;
        body.resize(100, ' ');
        body += PAGE;
        std::string data = header + body;
        std::string entries = fmt::format("/Type /Potato /N 3 /First {}", header.size());
        if (std::string_view(filter) == "/Fl") {
            data = deflated(data);
            entries = fmt::format("/Type /ObjStm /N 3 /First {} /Filter {}", header.size(), filter);
        }
        f.stream(7, entries, data);
        const std::size_t x = f.xref_stream(
            8, {RawFile::in(1, 7, 0), RawFile::in(2, 7, 1), RawFile::in(3, 7, 2), f.at(7)}, "/Size 9 /Root 1 0 R");
        f.offsets[8] = x;
        f.finish(x);
        cases.push_back({filter, f.data});
    }
    {
        // Objects the strict grammar refuses but the read side reads: a
        // reference followed by a stray "0 R", binary junk where a key
        // belongs, an unknown word as a value.
        RawFile f;
        f.object(1, "<< /X 1 0 R 0 R /Type /Catalog /Pages 2 0 R >>");
        f.object(2, "<< /Type /Pages \x01\x02\xFF /Kids [3 0 R] /Count 1 >>");
        f.object(3, "<< /Type /Page /Parent 2 0 R /Junk \x01\x02 /MediaBox [0 0 612 792] >>");
        cases.push_back({"stray items", classic_file(f)});
    }
    for (const Case& c : cases) {
        auto doc = load(c.file);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        EXPECT_EQ(doc->get_pages().size(), 1u) << c.name;
        const Object* root = doc->trailer.find("Root");
        ASSERT_TRUE(root && root->is_reference()) << c.name;
        auto catalog = doc->get_dictionary(*root->if_reference());
        ASSERT_TRUE(catalog) << c.name;
        EXPECT_TRUE((*catalog)->has_type("Catalog")) << c.name;
        EXPECT_FALSE(doc->objects.contains(ObjectId{0, 0})) << c.name;
        if (std::string_view(c.name) == "stray items") {
            // The damaged catalog itself is kept, entries and all.
            EXPECT_EQ(*root->if_reference(), (ObjectId{1, 0}));
            EXPECT_EQ(*(*catalog)->find("X"), Object::reference(1, 0));
            auto page = doc->get_dictionary(ObjectId{3, 0});
            ASSERT_TRUE(page);
            EXPECT_EQ(*(*page)->find("Junk"), Object());
            EXPECT_TRUE((*page)->has("MediaBox"));
        }
    }
}

// ---------------------------------------------------------------------------
// The rebuild

TEST(ReaderTest, RebuildChoosesHeadersOutsideStreamData) {
    RawFile f;
    add_page_tree(f);
    f.object(4, "(real four)");
    // A stream whose data holds another header of object 4 and a header of
    // an object found nowhere else.
    f.stream(5, "", "4 0 obj\n(fake four)\nendobj\n7 0 obj\n(only in data)\nendobj");
    f.object(6, ")");  // does not parse
    f.object(8, "(eight)");
    f.data += "12345678901 0 obj\n(too many digits)\nendobj\n";
    f.data += "trailer\n<< /Size 9 /Root 1 0 R /Prev 10 /XRefStm 20 >>\n%%EOF\n";

    ScopedCapture cap;
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_TRUE(logged_prefix(cap, REBUILT));
    EXPECT_EQ(*value_of(*doc, 4), Object::string("real four"));
    ASSERT_TRUE(value_of(*doc, 7));  // inside stream data, but the only one that parses
    EXPECT_FALSE(value_of(*doc, 6));
    EXPECT_FALSE(doc->reference_table.get(6));
    EXPECT_EQ(doc->reference_table.get(4)->offset(), f.offsets.at(4));
    // The found trailer loses its section keys.
    EXPECT_FALSE(doc->trailer.has("Prev"));
    EXPECT_FALSE(doc->trailer.has("XRefStm"));
    EXPECT_EQ(doc->max_id, 8u);
}

TEST(ReaderTest, RebuildTrailerFromACrossReferenceStreamOrTheCatalog) {
    {
        RawFile f;
        add_page_tree(f);
        f.xref_stream(9, {f.at(1), f.at(2), f.at(3)}, "/Size 10 /Root 1 0 R /Info 3 0 R /Prev 5");
        f.data += "startxref\n1\n%%EOF\n";  // points nowhere useful
        auto doc = load(f.data);
        ASSERT_TRUE(doc) << doc.error().message();
        // The stream's own keys and the chain keys are dropped.
        std::set<std::string> keys;
        for (const auto& e : doc->trailer) keys.insert(e.key.str());
        EXPECT_EQ(keys, (std::set<std::string>{"Size", "Root", "Info"}));
        EXPECT_EQ(doc->get_pages().size(), 1u);
    }
    {
        RawFile f;
        f.object(2, PAGES);
        f.object(3, PAGE);
        f.object(4, "<< /Type /Catalog /Pages 2 0 R >>");
        auto doc = load(f.data);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(keys_of(doc->trailer), "Root");
        EXPECT_EQ(*doc->trailer.find("Root"), Object(ObjectId{4, 0}));
        EXPECT_EQ(doc->get_pages().size(), 1u);
    }
    {
        RawFile f;
        f.object(2, PAGES);
        auto doc = load(f.data);
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().message(), Error(error::XrefError::Start).message());
    }
}

TEST(ReaderTest, RebuildMakesAPageTreeOverThePagesOfAFileCutShort) {
    constexpr std::string_view ORPHAN = "<< /Type /Page /Parent 7 0 R /MediaBox [0 0 200 300] /Contents {} 0 R >>";
    const auto with_pages = [&](RawFile& f) {
        f.object(1, "<< /Length 3 >>\nstream\nabc\nendstream");
        f.object(2, fmt::format(fmt::runtime(ORPHAN), 1));
        f.object(3, "<< /Length 3 >>\nstream\ndef\nendstream");
        f.object(4, fmt::format(fmt::runtime(ORPHAN), 3));
    };
    struct Case {
        const char* name;
        std::string extra;  // what survived after the pages
        bool catalog_kept;
    } cases[] = {
        {"cut before the page tree and the catalog", "", false},
        {"the catalog survived, its page tree did not",
         "9 0 obj\n<< /Type /Catalog /Pages 7 0 R /Lang (en) >>\nendobj\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile f;
        with_pages(f);
        f.data += c.extra;
        ScopedCapture cap;
        auto doc = load(f.data);
        ASSERT_TRUE(doc) << doc.error().message();
        const auto pages = doc->get_pages();
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages.at(1), (ObjectId{2, 0}));
        EXPECT_EQ(pages.at(2), (ObjectId{4, 0}));
        EXPECT_TRUE(text_of(doc->get_page_content(pages.at(2))).starts_with("def"));
        auto catalog = doc->catalog();
        ASSERT_TRUE(catalog);
        EXPECT_EQ((*catalog)->find("Lang") != nullptr, c.catalog_kept);
        const Object* parent = (*doc->get_dictionary(ObjectId{2, 0}))->find("Parent");
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(*parent, *(*catalog)->find("Pages"));
        EXPECT_TRUE(logged_prefix(cap, "page tree lost; made a new one over the 2 page objects found"));
        // What is made is saved and read back the same.
        auto again = Document::load_mem(bytes_of(saved(*doc)));
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(again->get_pages().size(), 2u);
    }
    {
        // Without a trailer an encrypted file's objects are not loaded in the clear.
        RawFile f;
        with_pages(f);
        f.object(5, "<< /Filter /Standard /V 2 /R 3 /O (x) /U (y) /P -4 >>");
        EXPECT_FALSE(load(f.data));
    }
}

// Damaged files read by both readers: the writable model must reach the
// catalog and the pages the read side shows, since both repair from the
// same scan.
TEST(ReaderTest, RepairAgreesWithTheReadSide) {
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t catalog;
        bool id_kept;  // the damaged trailer's /ID survives
    };
    std::vector<Case> cases;
    {
        // The trailer names a catalog that is not there.
        RawFile f;
        add_page_tree(f);
        f.data += "trailer\n<< /Size 4 /Root 9 0 R /ID [<0102> <0102>] >>\nstartxref\n1\n%%EOF\n";
        cases.push_back({"trailer's catalog missing", f.data, 1, true});
    }
    {
        // Catalog and page tree live only in an object stream; the
        // cross-reference stream that placed them is cut away.
        RawFile f;
        f.object_stream(5, {{1, std::string(CATALOG)}, {2, std::string(PAGES)}});
        f.object(3, PAGE);
        f.data += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n1\n%%EOF\n";
        cases.push_back({"catalog in an object stream", f.data, 1, false});
    }
    {
        // Two trailers: the later names a dictionary without a page tree.
        RawFile f;
        add_page_tree(f);
        f.data += "trailer\n<< /Size 5 /Root 1 0 R >>\n";
        f.object(4, "<< /Type /Catalog >>");
        f.data += "trailer\n<< /Size 5 /Root 4 0 R >>\nstartxref\n1\n%%EOF\n";
        cases.push_back({"later trailer without pages", f.data, 1, false});
    }
    {
        // A stream without /Length: the scan takes its data to run on to the
        // first "endstream", past the catalog and the page after it, and the
        // catalog has a stray reference where a key belongs. Read as the
        // read side reads it, the catalog still leads to the page.
        RawFile f;
        f.data += "9 0 obj\n<< /Filter /FlateDecode >>\nstream\n\x01\x02 damaged data\n";
        f.object(1, "<< 7 0 R /Type /Catalog /Pages 2 0 R >>");
        f.object(2, PAGES);
        f.object(3, PAGE);
        f.data += "endstream\nendobj\ntrailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n1\n%%EOF\n";
        cases.push_back({"catalog inside the data of a stream without /Length", f.data, 1, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(std::string_view(c.file)));
        ASSERT_TRUE(engine);
        ASSERT_TRUE(engine->xref().root_ref());
        auto doc = load(c.file);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(*doc->trailer.find("Root"), Object(ObjectId{c.catalog, 0}));
        EXPECT_EQ(doc->get_pages().size(), engine->pages().len());
        EXPECT_EQ(doc->trailer.has("ID"), c.id_kept);
    }
}

TEST(ReaderTest, RebuildStopsAtTheCandidateCap) {
    std::string file = "%PDF-1.7\n";
    file.reserve(600'000 * 18);
    for (std::uint32_t i = 1; i <= 600'000; ++i) fmt::format_to(std::back_inserter(file), "{} 0 obj null endobj\n", i);
    // The scan lists the first 500,000 headers and says it stopped; the
    // reader reports it (checked on the scan alone: choosing among 500,000
    // candidates is slow work for a unit test).
    const auto scan = pdf_syntax::xref::repair_scan(pdf_syntax::SharedBytes({}, bytes_of(file)));
    EXPECT_EQ(scan.headers.size(), 500'000u);
    EXPECT_TRUE(scan.headers_capped);
    EXPECT_EQ(scan.headers.back().first.obj_number, 500'000);
}

// ---------------------------------------------------------------------------
// The object loader

TEST(ReaderTest, LoaderKeepsWhatParses) {
    RawFile f;
    add_page_tree(f);
    const std::size_t first = f.object(5, "(first five)");
    const std::size_t second = f.object(5, "(second five)");
    f.object(8, "(own eight)");
    f.object_stream(9, {{8, "(packed eight)"}, {10, "(packed ten)"}});
    std::vector<RawFile::Row> rows{f.at(1), f.at(2), f.at(3)};
    rows.push_back({5, 1, first, 0});
    rows.push_back({6, 1, second, 0});               // second five, listed under 6
    rows.push_back({7, 1, f.offsets.at(3) + 4, 0});  // the middle of an object
    rows.push_back(f.at(8));
    rows.push_back(f.at(9));
    rows.push_back(RawFile::in(10, 9, 1));
    const std::size_t x = f.xref_stream(11, rows, "/Size 12 /Root 1 0 R");
    f.finish(x);

    ScopedCapture cap;
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(*value_of(*doc, 5), Object::string("second five"));
    EXPECT_FALSE(value_of(*doc, 6));
    EXPECT_TRUE(logged_prefix(cap, fmt::format("Object load error at offset {}: ", f.offsets.at(3) + 4)));
    EXPECT_EQ(*value_of(*doc, 8), Object::string("own eight"));
    EXPECT_EQ(*value_of(*doc, 10), Object::string("packed ten"));
    EXPECT_FALSE(value_of(*doc, 9));  // the object stream itself is not kept
    EXPECT_EQ(doc->get_pages().size(), 1u);
}

// A table whose offsets all point a few bytes off (the file was edited
// after it was written): the objects are found by a scan, never dropped.
TEST(ReaderTest, ObjectsAwayFromTheirOffsetsAreFoundByScanning) {
    // All four rows off, then only the last one: the warning counts them.
    const struct {
        std::uint32_t first_off;
        const char* warning;
    } cases[] = {{1, "4 objects were not at their cross-reference offsets; 4 found by scanning the file"},
                 {4, "1 object was not at its cross-reference offset; 1 found by scanning the file"}};
    for (const auto& c : cases) {
        RawFile f;
        add_page_tree(f);
        f.object(4, "(four)");
        std::vector<RawFile::Row> rows;
        for (std::uint32_t n = 1; n <= 4; ++n) {
            RawFile::Row r = f.at(n);
            if (n >= c.first_off) r.field2 += 3;
            rows.push_back(r);
        }
        const std::size_t x = f.classic_xref(rows, "/Size 5 /Root 1 0 R");
        f.finish(x);
        ScopedCapture cap;
        auto doc = load(f.data);
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(doc->get_pages().size(), 1u);
        EXPECT_EQ(*value_of(*doc, 4), Object::string("four"));
        EXPECT_TRUE(cap->contains(c.warning)) << c.warning;
        EXPECT_EQ(doc->reference_table.get(4)->offset(), f.offsets.at(4));
    }
}

// The classic save counts only what it writes: a source file's
// cross-reference stream, left out, does not raise /Size.
TEST(ReaderTest, ClassicSaveSizeIgnoresLeftOutStreams) {
    RawFile f;
    add_page_tree(f);
    const std::size_t x = f.xref_stream(9, {f.at(1), f.at(2), f.at(3)}, "/Size 10 /Root 1 0 R");
    f.finish(x);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    doc->reference_table.format = folivane_objkit::xref::XrefFormat::Table;
    const std::string out = saved(*doc);
    EXPECT_NE(out.find("/Size 4"), std::string::npos) << out.substr(out.rfind("trailer"));
    auto again = load(out);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->get_pages().size(), 1u);
}

TEST(ReaderTest, IndirectLengths) {
    RawFile f;
    add_page_tree(f);
    f.stream(5, "/Length 7 0 R", "twelve bytes", false);
    f.object(7, "12");
    f.stream(8, "/Length 30 0 R", "unknown", false);
    f.stream(9, "/Length 9 0 R", "own length", false);
    f.object_stream(11, {{12, "6"}});
    f.stream(13, "/Length 12 0 R", "packed", false);
    f.object(15, "<< >>\nstream\nno length at all\nendstream");
    f.stream(16, "/Length 99999", "too long", false);
    std::vector<RawFile::Row> rows;
    for (const auto& [number, offset] : f.offsets) rows.push_back(f.at(number));
    rows.push_back(RawFile::in(12, 11, 0));
    const std::size_t x = f.xref_stream(14, rows, "/Size 17 /Root 1 0 R");
    f.finish(x);
    const std::string file = f.data;

    ScopedCapture cap;
    auto doc = load(file);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(text_of(value_of(*doc, 5)->if_stream()->content), "twelve bytes");
    EXPECT_EQ(*value_of(*doc, 5)->if_stream()->dict.find("Length"), Object(12));
    EXPECT_EQ(text_of(value_of(*doc, 13)->if_stream()->content), "packed");
    // Without a usable /Length the data runs to "endstream", as the read
    // side takes it (a page whose content lacks its length is still drawn).
    EXPECT_EQ(text_of(value_of(*doc, 8)->if_stream()->content), "unknown");
    EXPECT_TRUE(cap->contains("stream dictionary of '8 0 R' is missing the Length entry"));
    EXPECT_EQ(text_of(value_of(*doc, 9)->if_stream()->content), "own length");
    EXPECT_TRUE(cap->contains("reference cycle detected resolving object 9 0"));
    EXPECT_TRUE(cap->contains("stream dictionary of '9 0 R' is missing the Length entry"));
    EXPECT_EQ(text_of(value_of(*doc, 15)->if_stream()->content), "no length at all");
    EXPECT_EQ(text_of(value_of(*doc, 16)->if_stream()->content), "too long");
    EXPECT_TRUE(doc->repaired.streams);
}

// A file cut inside the data of a stream whose /Length is an object that
// was lost with the rest: the data up to the cut is kept (the page's image
// is drawn as far as it goes), not an empty stream.
TEST(ReaderTest, StreamCutWithTheFileKeepsItsData) {
    // The file ends inside the data; the data ends at "endobj".
    for (const std::string_view tail : {"", "\nendobj\n"}) {
        RawFile f;
        add_page_tree(f);
        f.data += fmt::format("5 0 obj\n<< /Length 7 0 R >>\nstream\nthe data up to the cut{}", tail);
        ScopedCapture cap;
        auto doc = load(f.data);
        ASSERT_TRUE(doc) << doc.error().message();
        ASSERT_TRUE(value_of(*doc, 5) && value_of(*doc, 5)->if_stream()) << "tail " << tail;
        EXPECT_EQ(text_of(value_of(*doc, 5)->if_stream()->content), "the data up to the cut") << "tail " << tail;
        EXPECT_EQ(doc->get_pages().size(), 1u);
    }
}

TEST(ReaderTest, ObjectStreamsThatFailOrCompete) {
    RawFile f;
    add_page_tree(f);
    // Two object streams hold object 20; the table ties it to neither.
    f.object_stream(5, {{20, "(older)"}, {21, "(twenty-one)"}});
    f.object_stream(6, {{20, "(newer)"}});
    // An object stream over the decoding limit.
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "(padding padding padding) ";
    f.stream(7, "/Type /ObjStm /N 1 /First 5 /Filter /FlateDecode", folivane_test::flate("30 0 " + big));
    // A damaged object stream: its compressed data is cut in the middle.
    std::string header;
    std::string body;
    std::uint32_t state = 1;  // random letters: the data must not compress to nothing
    for (int i = 0; i < 50; ++i) {
        header += fmt::format("{} {} ", 40 + i, body.size());
        std::string words;
        for (int k = 0; k < 200; ++k) {
            state = state * 1103515245u + 12345u;
            words.push_back(static_cast<char>('a' + (state >> 16) % 26));
        }
        body += fmt::format("<< /Index {} /Text ({}) >> ", i, words);
    }
    const std::string packed = folivane_test::flate(header + body);
    f.stream(8, fmt::format("/Type /ObjStm /N 50 /First {} /Filter /FlateDecode", header.size()),
             packed.substr(0, packed.size() / 2));
    const std::string file = classic_file(f, "/Size 9 /Root 1 0 R");

    LoadOptions options;
    options.max_decompressed_size = 30000;
    ScopedCapture cap;
    auto doc = load(file, options);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(*value_of(*doc, 20), Object::string("newer"));
    EXPECT_EQ(*value_of(*doc, 21), Object::string("twenty-one"));
    EXPECT_FALSE(value_of(*doc, 30));
    EXPECT_TRUE(logged_prefix(cap, "object stream 7 0 R cannot be read: "));
    EXPECT_TRUE(logged_prefix(cap, "object stream 8 0 R cannot be read: "));
    ASSERT_TRUE(value_of(*doc, 40));
    EXPECT_EQ(*value_of(*doc, 40)->if_dict()->find("Index"), Object(0));
    EXPECT_FALSE(value_of(*doc, 89));
    // The largest object number present, not the table's.
    EXPECT_EQ(doc->max_id, doc->objects.rbegin()->first.number);
    EXPECT_GT(doc->max_id, 40u);
}

// An object stream still holding a number the table stores directly under
// another generation: only the table's object is loaded.
TEST(ReaderTest, ObjectStreamMembersTheTableStoresUnderAnotherGeneration) {
    RawFile f;
    add_page_tree(f);
    f.object_stream(5, {{20, "(stale)"}, {21, "(kept)"}});
    f.object(20, "(current)", 2);
    const std::size_t x = f.classic_xref({f.at(1), f.at(2), f.at(3), f.at(5), f.at(20, 2)}, "/Size 22 /Root 1 0 R");
    f.finish(x);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_FALSE(value_of(*doc, 20));
    ASSERT_TRUE(doc->objects.contains(ObjectId{20, 2}));
    EXPECT_EQ(doc->objects.at(ObjectId{20, 2}), Object::string("current"));
    // A member the table does not list is still read (damaged tables).
    ASSERT_TRUE(value_of(*doc, 21));
    EXPECT_EQ(*value_of(*doc, 21), Object::string("kept"));
}

TEST(ReaderTest, ContainerLoopsEnd) {
    // Object 6 lives in object stream 7, whose /Length is object 6.
    RawFile f;
    add_page_tree(f);
    const std::string content = "6 0 42 ";
    f.stream(7, "/Type /ObjStm /N 1 /First 4 /Length 6 0 R", content, false);
    f.stream(5, "/Length 6 0 R", std::string(42, 'z'), false);
    std::vector<RawFile::Row> rows{f.at(1), f.at(2), f.at(3), f.at(5), RawFile::in(6, 7, 0), f.at(7)};
    const std::size_t x = f.xref_stream(8, rows, "/Size 9 /Root 1 0 R");
    f.finish(x);
    auto doc = load(f.data);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(*value_of(*doc, 6), Object(42));
    EXPECT_EQ(value_of(*doc, 5)->if_stream()->content.size(), 42u);

    const Bytes data = bytes_of(f.data);
    Reader reader(data, LoadOptions{});
    reader.document.reference_table = doc->reference_table;
    folivane_objkit::parser::ResolvingIds resolving;
    auto six = reader.get_object({6, 0}, resolving);
    ASSERT_TRUE(six) << six.error().message();
    EXPECT_EQ(*six, Object(42));
    resolving.clear();
    EXPECT_TRUE(reader.get_object({6, 1}, resolving).error().is<error::MissingXrefEntry>());
    resolving.clear();
    EXPECT_TRUE(reader.get_object({1, 1}, resolving).error().is<error::MissingXrefEntry>());
    resolving.clear();
    EXPECT_TRUE(reader.get_object({99, 0}, resolving).error().is<error::MissingXrefEntry>());
}

TEST(ReaderTest, ThreadCountDoesNotChangeTheResult) {
    // Many objects in object streams, streams with indirect lengths.
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    std::string kids;
    for (int i = 0; i < 300; ++i) {
        const auto content = b.add_stream("", fmt::format("BT /F1 12 Tf 72 700 Td (page {}) Tj ET", i));
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                                b.ref(content) + " >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 300 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    auto first = load(b.build());
    ASSERT_TRUE(first);
    Bytes packed;
    folivane_objkit::writer::VecSink sink(packed);
    ASSERT_TRUE(first->save_with_object_streams(sink));

    auto save_with = [&](unsigned threads) {
        folivane_support::parallel::ThreadLimit limit(threads);
        std::string out;
        [&] {
            auto doc = Document::load_mem(packed);
            ASSERT_TRUE(doc);
            out = saved(*doc);
        }();
        return out;
    };
    const std::string one = save_with(1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, save_with(8));
    EXPECT_EQ(one, save_with(3));
}

// ---------------------------------------------------------------------------
// Entry points

TEST(ReaderTest, EntryPointsCheckTheSizeFirst) {
    EXPECT_EQ(LoadOptions{}.max_document_size, std::optional<std::size_t>(268'435'456));
    RawFile f;
    add_page_tree(f);
    const std::string file = classic_file(f);
    LoadOptions small;
    small.max_document_size = file.size() - 1;
    auto refused = load(file, small);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              fmt::format("document too large: {} bytes exceeds limit of {} bytes", file.size(), file.size() - 1));
    LoadOptions exact;
    exact.max_document_size = file.size();
    EXPECT_TRUE(load(file, exact));
    LoadOptions none;
    none.max_document_size.reset();
    EXPECT_TRUE(load(file, none));

    auto missing = Document::load("/nonexistent/folder/file.pdf");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<error::IO>());

    const auto path = std::filesystem::temp_directory_path() / fmt::format("objkit-load-{}.pdf", ::getpid());
    { std::ofstream(path, std::ios::binary) << file; }
    auto from_file = Document::load(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(from_file) << from_file.error().message();
    EXPECT_EQ(from_file->get_pages().size(), 1u);
}

}  // namespace

}  // namespace reader_test

namespace reader_owns_test {
namespace {

using namespace objkit_test;

// The loaded model owns everything it holds, so a caller may free the file's
// bytes once it is loaded: a document read from a buffer that is then
// overwritten and freed holds, decodes and saves as one whose buffer lives
// on. Both a classic file and one packing its objects into object streams
// (read from a decoded copy) are read.
TEST(ReaderTest, LoadedDocumentKeepsNothingOfTheInput) {
    const std::string classic = varied_document();
    auto packed_from = loaded(classic);
    ASSERT_TRUE(packed_from);
    Bytes packed;
    folivane_objkit::writer::VecSink sink(packed);
    ASSERT_TRUE(packed_from->save_with_object_streams(sink));
    for (const std::string& file : {classic, text_of(packed)}) {
        auto kept = loaded(file);
        ASSERT_TRUE(kept);
        auto input = std::make_unique<Bytes>(bytes_of(file));
        auto doc = Document::load_mem(*input);
        ASSERT_TRUE(doc);
        std::fill(input->begin(), input->end(), std::uint8_t{'x'});
        input.reset();
        EXPECT_EQ(doc->trailer, kept->trailer);
        ASSERT_EQ(doc->objects.size(), kept->objects.size());
        std::size_t streams = 0;
        for (const auto& [id, object] : doc->objects) {
            const auto other = kept->objects.find(id);
            ASSERT_NE(other, kept->objects.end());
            EXPECT_EQ(object, other->second);
            if (const Stream* stream = object.if_stream()) {
                ++streams;
                const auto plain = stream->get_plain_content();
                const auto expected = other->second.if_stream()->get_plain_content();
                EXPECT_EQ(plain.has_value(), expected.has_value());
                if (plain && expected) {
                    EXPECT_EQ(*plain, *expected);
                }
            }
        }
        EXPECT_GT(streams, 5U);
        EXPECT_EQ(saved(*doc), saved(*kept));
    }
}

}  // namespace
}  // namespace reader_owns_test
