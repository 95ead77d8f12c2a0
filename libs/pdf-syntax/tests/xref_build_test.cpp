// Reading a table from the file's own cross-reference data: classic tables,
// cross-reference streams, chains of sections and hybrid files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <folivane_support/log.hpp>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_fixtures.hpp"

namespace xref_build_test {

using namespace pdf_syntax;
using object::Dict;
using xref::EntryType;

namespace {

object::ObjectIdentifier id(int n, int g = 0) { return {n, g}; }

// Catalog 1 and Pages 2 in a classic section, then a cross-reference stream
// whose Prev names that section and whose rows are the test's.
std::string stream_table(const std::string& w, const std::string& index, const std::string& rows,
                         const std::string& extra = "") {
    return folivane_test::xref_stream_file(40, w, index, rows, extra);
}

// Builds binary row data from byte values 0 to 255. Rows contain zero bytes, at which a string
// made from a plain character pointer would end, so each byte is pushed separately and the length
// is kept by the string.
std::string bytes_of(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Reads the table strictly from the file's own data. Damage comes back as an error and not as a
// table rebuilt by scanning, which is what lets the failure cases below observe the reader itself.
std::expected<xref::XRef, xref::XRefError> read(const std::string& file) {
    return xref::root_xref(fx::shared(file), {}, PdfLimits::unlimited());
}

}  // namespace

TEST(XRefChain, IncrementalUpdatesLetTheNewestSectionWin) {
    auto b = fx::pages_builder(1);
    // The builder numbers objects in the order they are added: catalog 1, Pages 2, one content
    // stream 3 and its page 4, so these two become 5 and 6.
    const auto five = b.add("<< /Old true >>");
    const auto six = b.add("<< /Six true >>");
    const std::string base = b.build();
    // The update rewrites object 5 with a new body. The empty body for 6 writes no object, only a
    // free row in the new section, whose Prev leads back to the base table.
    const std::string updated = fx::append_update(base, {{five, "<< /New true >>"}, {six, ""}}, "/Root 1 0 R");
    auto table = read(updated);
    ASSERT_TRUE(table.has_value());
    // Both lookups below must be answered by merging the sections. A scan of the file would find
    // the same objects and hide a merging mistake.
    EXPECT_FALSE(table->is_repaired());
    auto d5 = table->get<Dict>(id(static_cast<int>(five)));
    ASSERT_TRUE(d5);
    EXPECT_TRUE(d5->contains_key("New"));
    // A free entry never removes an older in-use one.
    auto d6 = table->get<Dict>(id(static_cast<int>(six)));
    ASSERT_TRUE(d6);
    EXPECT_TRUE(d6->contains_key("Six"));
}

// Every entry of the table, for comparing two readings of one file.
std::vector<std::pair<std::pair<int, int>, EntryType>> entries_of(const xref::XRef& table) {
    std::vector<std::pair<std::pair<int, int>, EntryType>> out;
    for (const auto& [key, entry] : table.inner()->map.map) out.push_back({{key.obj_number, key.gen_number}, entry});
    // Sorting by object and generation number makes the comparison independent of the map's
    // iteration order. The entries themselves need only equality, since the comparator looks at
    // keys alone.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Extends a table already read from the shorter file and compares it after each update with a
// table read from scratch. The two ways must agree on entries, root and pages, and also on when to
// refuse.
TEST(XRefChain, ATableTakenOverFromTheFileBeforeAnUpdateIsTheTableReadWhole) {
    auto b = fx::pages_builder(1);
    const auto five = b.add("<< /Old true >>");
    const auto six = b.add("<< /Six true >>");
    std::string file = b.build();
    auto earlier = read(file);
    ASSERT_TRUE(earlier.has_value());
    // Objects replaced, freed and added over a chain long enough to reach
    // the depth bound, where both readings must refuse alike.
    for (int k = 0; k < 70; ++k) {
        // Each round replaces object 5, adds one new object (20 in round 0, 21 in round 1) and in
        // every third round also frees object 6, so replaced, added and freed rows all pass
        // through the takeover.
        std::map<std::uint32_t, std::string> objects{{five, fmt::format("<< /Round {} >>", k)}};
        if (k % 3 == 0) objects[six] = "";
        objects[static_cast<std::uint32_t>(20 + k)] = "<< /Added true >>";
        file = fx::append_update(file, objects, "/Root 1 0 R");
        auto whole = read(file);
        // The earlier table fits because an update only appends: the file it was read from is
        // still the unchanged beginning of this one.
        auto after = xref::root_xref_after(fx::shared(file), *earlier, {}, PdfLimits::unlimited());
        // Agreement on success is asserted first, so that checking one result is enough before
        // both are dereferenced below.
        ASSERT_EQ(whole.has_value(), after.has_value()) << "after update " << k;
        if (!whole) {
            // After update k the chain has k + 2 sections: the base, and one for each of the k + 1
            // updates. A refusal at k = 60 would mean 62 sections, so the bound is near the 64
            // named in the loop test's message.
            EXPECT_GE(k, 60);
            break;
        }
        EXPECT_EQ(entries_of(*whole), entries_of(*after)) << "after update " << k;
        EXPECT_EQ(whole->root_ref(), after->root_ref());
        EXPECT_EQ(whole->pages_ref(), after->pages_ref());
        auto d5 = after->get<Dict>(id(static_cast<int>(five)));
        ASSERT_TRUE(d5);
        EXPECT_EQ(d5->get<std::int64_t>("Round"), k);
        // The next round starts from the table that was itself taken over, not from the one read
        // whole, so an error in one takeover would carry on and show up in later rounds.
        earlier = std::move(after);
    }
}

TEST(XRefChain, ATableOfAnotherFileIsNotTakenOver) {
    auto b = fx::pages_builder(1);
    const auto five = b.add("<< /Old true >>");
    const std::string base = b.build();
    // Two pages instead of one make this a different file, so its table does not describe the
    // beginning of the updated one. The call must still succeed and give what a full read gives,
    // with nothing left from the foreign table.
    auto other_builder = fx::pages_builder(2);
    other_builder.add("<< /Other true >>");
    auto other = read(other_builder.build());
    ASSERT_TRUE(other.has_value());
    const std::string updated = fx::append_update(base, {{five, "<< /New true >>"}}, "/Root 1 0 R");
    auto whole = read(updated);
    auto after = xref::root_xref_after(fx::shared(updated), *other, {}, PdfLimits::unlimited());
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(entries_of(*whole), entries_of(*after));
}

TEST(XRefChain, StartxrefFollowedByACommentStillReads) {
    std::string file = folivane_test::simple_document(1);
    const std::size_t at = file.rfind("startxref\n");
    // The keyword and its line feed are 10 bytes, so the comment lands between them and the
    // number. The insertion is behind the table, so the offset written there stays right.
    file.insert(at + 10, "% a comment line\n");
    EXPECT_TRUE(read(file).has_value());
}

TEST(XRefChain, APrevLoopStopsAtTheDepthLimit) {
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    // The section starts here, and this same offset is written both as Prev and as startxref.
    // Following Prev therefore leads back to the same section each time, and only the depth limit
    // ends the walk.
    const std::size_t xref = file.size();
    file += fmt::format(
        "xref\n0 2\n0000000000 65535 f\r\n0000000009 00000 n\r\ntrailer\n<< /Size 2 /Root 1 0 R "
        "/Prev {} >>\nstartxref\n{}\n%%EOF\n",
        xref, xref);
    folivane_support::log::ScopedCapture cap;
    auto table = read(file);
    ASSERT_FALSE(table.has_value());
    // The error must not be taken for a decryption failure, which is reported through the same
    // type.
    EXPECT_FALSE(table.error().is_decryption());
    // Exactly one message shows that the walk stopped once, at the limit.
    EXPECT_EQ(cap->count("Xref chain depth exceeds 64, stopping traversal"), 1u);
}

// An entry is 10 digits, a space, 5 digits, a space and the type letter: 18 bytes. A two-byte line
// end makes 20-byte rows, which read; a single LF makes 19, which fail.
TEST(XRefChain, ClassicRowShapes) {
    struct Case {
        const char* name;
        const char* eol;  // the two bytes after each entry's type, or one
        bool reads;
    } cases[] = {
        {"CR LF", "\r\n", true},
        {"space LF", " \n", true},
        {"single LF (19-byte rows)", "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = "%PDF-1.4\n";
        // Both offsets are measured before their object is appended, so the rows are correct in
        // each case and the line ending is the only difference.
        const std::size_t o1 = file.size();
        file += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
        const std::size_t o2 = file.size();
        file += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
        const std::size_t xref = file.size();
        file +=
            fmt::format("xref\n0 3\n0000000000 65535 f{}{:010} 00000 n{}{:010} 00000 n{}", c.eol, o1, c.eol, o2, c.eol);
        file += fmt::format("trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
        EXPECT_EQ(read(file).has_value(), c.reads);
    }
}

// Each case changes one spot of a file that otherwise reads.
TEST(XRefChain, MalformedClassicSectionsFail) {
    const std::string good = folivane_test::simple_document(1);
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    } cases[] = {
        {"comment before trailer", "\ntrailer", "\n% note\ntrailer"},
        {"letter in an offset", "0000000000 65535 f", "00000000x0 65535 f"},
        {"no trailer keyword", "trailer", "trailor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = good;
        const auto at = file.find(c.from);
        // Guards the replacement: a pattern that is not found would make replace throw, and a file
        // left unchanged would test nothing.
        ASSERT_NE(at, std::string::npos);
        file.replace(at, c.from.size(), c.to);
        EXPECT_FALSE(read(file).has_value());
    }
}

TEST(XRefChain, OffsetsAreReadInSixtyFourBits) {
    // A file beyond 4 GiB writes ten-digit offsets; they are taken whole and
    // fail only when looked up.
    std::string file = folivane_test::simple_document(1);
    const std::size_t table = file.rfind("xref\n0 ");
    const std::size_t trailer = file.find("trailer", table);
    // A subsection of its own for object 9, placed after the existing rows. The offset is 2 to the
    // power 32, which would become 0 if it were cut to 32 bits.
    const std::string rows = "9 1\n4294967296 00000 n\r\n";
    file.insert(trailer, rows);
    const std::size_t sx = file.rfind("startxref");
    // The rows went in behind the start of the table, so its offset is still the one found above.
    file = file.substr(0, sx) + fmt::format("startxref\n{}\n%%EOF\n", table);
    auto t = read(file);
    ASSERT_TRUE(t.has_value());
    // Asking for the entry returns the stored offset without going to that place in the file, so
    // the value can be checked although the file is far shorter.
    EXPECT_EQ(t->entry(id(9)), EntryType::normal(4294967296ull));
}

TEST(XRefChain, NegativeOrMissingStartxrefIsInvalid) {
    for (const std::string& tail :
         {std::string("startxref\n-5\n%%EOF\n"), std::string("startxref\n%%EOF\n"), std::string("%%EOF\n")}) {
        const std::string base = folivane_test::simple_document(1);
        // Everything from the last startxref on is replaced, so the table itself stays intact and
        // only the way to it is lost: a negative number, no number, or no keyword at all.
        const std::string file = base.substr(0, base.rfind("startxref")) + tail;
        EXPECT_FALSE(read(file).has_value()) << tail;
    }
}

TEST(XRefStreamRows, FieldWidthsAndIndex) {
    struct Case {
        const char* name;
        std::string w;
        std::string index;
        std::string rows;
        // An empty optional means that the row must leave no entry, as the free row for object 20
        // does.
        std::vector<std::pair<object::ObjectIdentifier, std::optional<EntryType>>> expect;
        bool reads = true;
    };
    // W gives the byte widths of type, second and third field, and numbers are big-endian: with [0
    // 2 0] the bytes 1, 0 make 256. A type field of width 0 counts as type 1. With [2 2 1] the row
    // 0, 2, 0, 9, 3 is type 2, stream 9, index 3. In the last case three rows of 4 bytes are
    // announced but only 4 bytes are there, and the whole table is refused, not just the missing
    // rows.
    const std::vector<Case> cases = {
        {"W [0 2 0]: every row in use, 2-byte offsets",
         "[0 2 0]",
         "/Index [10 2]",
         bytes_of({0, 5, 1, 0}),
         {{id(10), EntryType::normal(5)}, {id(11), EntryType::normal(256)}}},
        {"W [1 0 2]: type 1 rows get offset 0",
         "[1 0 2]",
         "/Index [10 1]",
         bytes_of({1, 0, 3}),
         {{id(10, 3), EntryType::normal(0)}}},
        {"W [1 0 2]: a type 2 row fails", "[1 0 2]", "/Index [10 1]", bytes_of({2, 0, 3}), {}, false},
        {"3-byte offsets",
         "[1 3 1]",
         "/Index [10 1]",
         bytes_of({1, 1, 2, 3, 0}),
         {{id(10), EntryType::normal(0x010203)}}},
        {"5-byte offsets",
         "[1 5 1]",
         "/Index [10 1]",
         bytes_of({1, 1, 0, 0, 0, 0, 0}),
         {{id(10), EntryType::normal(0x100000000ull)}}},
        {"Index picks the numbers",
         "[1 1 1]",
         "/Index [10 2 20 1]",
         bytes_of({1, 7, 0, 2, 9, 4, 0, 0, 0}),
         {{id(10), EntryType::normal(7)}, {id(11), EntryType::obj_stream(9, 4)}, {id(20), std::nullopt}}},
        {"a two-byte type field",
         "[2 2 1]",
         "/Index [10 2]",
         bytes_of({0, 1, 0, 8, 0, 0, 2, 0, 9, 3}),
         {{id(10), EntryType::normal(8)}, {id(11), EntryType::obj_stream(9, 3)}}},
        {"rows running past the data", "[1 2 1]", "/Index [10 3]", bytes_of({1, 0, 8, 0}), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = read(stream_table(c.w, c.index, c.rows));
        ASSERT_EQ(table.has_value(), c.reads);
        // A refused table has no value, so the entry checks must not run for it.
        if (!c.reads) continue;
        for (const auto& [oid, entry] : c.expect) EXPECT_EQ(table->entry(oid), entry) << oid.debug_string();
        // The stream's rows list only objects from 10 up. Finding object 1 proves that Prev was
        // followed into the classic section as well.
        EXPECT_TRUE(table->get<Dict>(id(1))) << "the catalog of the older section";
    }
}

// Each row breaks one limit. In the first, the nine offset bytes hold just the value 1, so it is
// the width that is refused and not the number. In the last, the five bytes 1, 0, 0, 0, 0 make
// 4294967296, one more than 32 bits can hold.
TEST(XRefStreamRows, RefusalsAndTheirMessages) {
    struct Case {
        const char* name;
        std::string w;
        std::string rows;
        std::string message;
    } cases[] = {
        {"offset field wider than 8", "[1 9 1]", bytes_of({1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}),
         "xref offset length is larger than the allowed limit"},
        {"unknown row type", "[1 1 1]", bytes_of({7, 0, 0}), "xref has unknown field type 7"},
        {"generation beyond 32 bits", "[1 1 5]", bytes_of({1, 9, 1, 0, 0, 0, 0}), "xref stream number is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps a message of an earlier case from satisfying this
        // one.
        folivane_support::log::ScopedCapture cap;
        EXPECT_FALSE(read(stream_table(c.w, "/Index [10 1]", c.rows)).has_value());
        EXPECT_TRUE(cap->contains(c.message));
    }
}

TEST(XRefStreamRows, FlateCompressedStreamWithObjectStream) {
    fx::StreamFile f;
    f.plain[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    f.objstm = 5;
    f.packed = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page /Parent 2 0 R >>"}};
    f.trailer = "/Root 1 0 R";
    // The fixture compresses only the rows of the cross-reference stream; the object stream is
    // written plain.
    f.flate = true;
    auto table = read(f.build());
    ASSERT_TRUE(table.has_value());
    // Objects 2 and 3 were packed in this order, so 3 has index 1 in stream 5.
    EXPECT_EQ(table->entry(id(3)), EntryType::obj_stream(5, 1));
    auto page = table->get<Dict>(id(3));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get<object::Name>("Type"), object::Name("Page"));
    EXPECT_EQ(table->pages_ref(), id(2));
    EXPECT_EQ(table->root_ref(), id(1));
}

TEST(XRefChain, HybridFileTakesTheClassicEntryFirst) {
    // Objects 1 to 3 in a classic table; object 4 only in the XRefStm stream,
    // inside object stream 5; the stream also lists object 3, at a wrong place.
    std::string out = "%PDF-1.5\n";
    std::map<int, std::size_t> at;
    at[1] = out.size();
    out += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    at[2] = out.size();
    out += "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n";
    at[3] = out.size();
    out += "3 0 obj << /Type /Page /Parent 2 0 R /Which /Classic >> endobj\n";
    // The part before the dictionary, "4 0 ", is 4 bytes long, which is the First value below.
    const std::string packed = "4 0 << /Which /Stream >>";
    at[5] = out.size();
    out += fmt::format("5 0 obj << /Type /ObjStm /N 1 /First 4 /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                       packed.size(), packed);
    // Two rows of 1 + 4 + 1 bytes for objects 3 and 4. The first sends object 3 to the offset of
    // object 1, which is 9 and so fits the single byte used; the second puts object 4 into stream
    // 5 at index 0.
    const std::string rows = bytes_of({1, 0, 0, 0, static_cast<int>(at[1]), 0, 2, 0, 0, 0, 5, 0});
    at[6] = out.size();
    out += fmt::format(
        "6 0 obj << /Type /XRef /Size 7 /W [1 4 1] /Index [3 2] /Length {} >>\nstream\n{}\nendstream\n"
        "endobj\n",
        rows.size(), rows);
    const std::size_t xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f\r\n";
    for (int n = 1; n <= 3; ++n) out += fmt::format("{:010} 00000 n\r\n", at[n]);
    // The classic table goes from 3 straight to 5. Object 4 is left out, so only the XRefStm
    // stream can supply it.
    out += fmt::format("5 2\n{:010} 00000 n\r\n{:010} 00000 n\r\n", at[5], at[6]);
    out += fmt::format("trailer\n<< /Size 7 /Root 1 0 R /XRefStm {} >>\nstartxref\n{}\n%%EOF\n", at[6], xref);

    auto table = read(out);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->get<Dict>(id(3))->get<object::Name>("Which"), object::Name("Classic"));
    EXPECT_EQ(table->get<Dict>(id(4))->get<object::Name>("Which"), object::Name("Stream"));
    // Without this check a repair by scanning could have produced the right objects in spite of a
    // wrong merge.
    EXPECT_FALSE(table->is_repaired());
}

// For a table to be created, Root must be a reference that resolves, and the catalog must hold
// Pages as a reference. In the version codes 1.7 gives 7 and 2.0 gives 8, while 1.10 gives 1 and
// not 10. The unknown 2.1 gives 255, the same as a catalog without Version.
TEST(XRefCreate, CatalogRequirementsAndVersionCodes) {
    struct Case {
        const char* name;
        std::string catalog;
        std::string root;
        bool opens;
        std::uint8_t version;
    } cases[] = {
        {"plain", "<< /Type /Catalog /Pages 2 0 R >>", "1 0 R", true, 255},
        {"Version 1.7", "<< /Type /Catalog /Pages 2 0 R /Version /1.7 >>", "1 0 R", true, 7},
        {"Version 2.0", "<< /Type /Catalog /Pages 2 0 R /Version /2.0 >>", "1 0 R", true, 8},
        {"Version 1.10", "<< /Type /Catalog /Pages 2 0 R /Version /1.10 >>", "1 0 R", true, 1},
        {"Version 2.1", "<< /Type /Catalog /Pages 2 0 R /Version /2.1 >>", "1 0 R", true, 255},
        {"Pages written directly", "<< /Type /Catalog /Pages << /Kids [] >> >>", "1 0 R", false, 0},
        {"Root written directly", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Pages 2 0 R >>", false, 0},
        {"Root not resolvable", "<< /Type /Catalog /Pages 2 0 R >>", "7 0 R", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folivane_test::PdfBuilder b;
        // The order of adding matters: the catalog becomes object 1 and the page tree object 2,
        // the numbers the cases refer to. Nothing has number 7.
        b.add(c.catalog);
        b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        b.trailer("/Root " + c.root);
        auto table = read(b.build());
        ASSERT_EQ(table.has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(table->catalog_version(), c.version);
        }
    }
}

TEST(XRefCreate, DocumentInformationIsRead) {
    folivane_test::PdfBuilder b;
    // Added first, so the information dictionary is object 1, the catalog 2 and the page tree 3.
    const auto info = b.add(
        "<< /Title (A title) /Author <416c6963> /CreationDate (D:20240102030405+01'00) "
        "/ModDate (not a date) >>");
    b.add("<< /Type /Catalog /Pages 3 0 R /OCProperties << /OCGs [] >> >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer("/Root 2 0 R /Info " + b.ref(info));
    auto table = read(b.build());
    ASSERT_TRUE(table.has_value());
    const auto& m = table->metadata();
    EXPECT_EQ(m.title, (std::vector<std::uint8_t>{'A', ' ', 't', 'i', 't', 'l', 'e'}));
    // The hexadecimal string arrives decoded, as the four bytes 41, 6c, 69 and 63.
    EXPECT_EQ(m.author, (std::vector<std::uint8_t>{'A', 'l', 'i', 'c'}));
    ASSERT_TRUE(m.creation_date);
    EXPECT_EQ(m.creation_date->year, 2024);
    // A date that does not parse is left empty and costs neither the other fields nor the
    // document.
    EXPECT_FALSE(m.modification_date);
    EXPECT_FALSE(m.subject);
    // An OCGs array is enough for this, even an empty one.
    EXPECT_TRUE(table->has_ocgs());
}

}  // namespace xref_build_test
