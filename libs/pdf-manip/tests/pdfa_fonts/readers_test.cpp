// The font readers of the PDF/A font steps, on small documents made here.
#include "pdf_manip/pdfa_fonts/readers.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Object;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// Objects 1 (catalog) and 2 (an empty page tree) and then `objects` under
// their numbers; a body starting with "stream:" is "dict|data".

std::string zlib_of(const std::string& plain) {
    // compressBound gives the worst-case packed length. compress2 takes size as the room available
    // and overwrites it with the length written, so the string has to be cut to size afterwards or
    // it would end in stray zero bytes.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              static_cast<uLong>(plain.size()), 9);
    out.resize(size);
    return out;
}

std::string text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

// Either entry can be enough: object 3 has a font /Subtype and no /Type, object 6 the reverse.
// Type1C names a font program format rather than a font, so object 4 is refused.
TEST(PdfaFontReaders, WhatCountsAsAFont) {
    const auto d = doc_with({{3, "<< /Subtype /CIDFontType2 >>"},
                             {4, "<< /Subtype /Type1C >>"},
                             {5, "<< /Type 9 0 R /Subtype /Foo >>"},
                             {6, "<< /Type /Font >>"},
                             {9, "/Font"}});
    EXPECT_TRUE(is_font_dict(dict(d, 3)));
    EXPECT_FALSE(is_font_dict(dict(d, 4)));
    EXPECT_FALSE(is_font_dict(dict(d, 5)));  // /Type by reference does not count
    EXPECT_TRUE(is_font_dict(dict(d, 6)));
}

TEST(PdfaFontReaders, Names) {
    const auto d =
        doc_with({{3, "<< /BaseFont /AB#FFC /Name 4 0 R /Other 5 0 R >>"}, {4, "6 0 R"}, {5, "7"}, {6, "/Deep"}});
    // In a PDF name #FF stands for the single byte FF, so /AB#FFC holds the bytes 41 42 FF 43. FF
    // never occurs in UTF-8, which is why the text reader gives nothing while the byte reader
    // below returns all four bytes.
    EXPECT_EQ(get_name(dict(d, 3), "BaseFont"), std::nullopt);  // not UTF-8
    EXPECT_EQ(get_name(dict(d, 3), "Name"), std::nullopt);      // a reference
    // The expected text is written as two literals because "\xFFC" would be read as one overlong
    // hex escape.
    EXPECT_EQ(text(get_name_bytes_resolved(d, dict(d, 3), "BaseFont")),
              "AB\xFF"
              "C");
    // /Name leads to 4 0 R, which itself holds 6 0 R, which holds /Deep, so the resolving reader
    // has to follow a chain of references and not just one step.
    EXPECT_EQ(text(get_name_bytes_resolved(d, dict(d, 3), "Name")), "Deep");
    // The reference resolves, but to the number 7; a value that is not a name counts as absent.
    EXPECT_EQ(get_name_bytes_resolved(d, dict(d, 3), "Other"), std::nullopt);
    EXPECT_FALSE(name_is_valid_utf8(d, {3, 0}, "BaseFont"));
    EXPECT_TRUE(name_is_valid_utf8(d, {3, 0}, "Name"));
    // A missing key gives false, yet the missing object below gives true. A false result therefore
    // does not prove that a name with bad bytes is present.
    EXPECT_FALSE(name_is_valid_utf8(d, {3, 0}, "Missing"));
    EXPECT_TRUE(name_is_valid_utf8(d, {99, 0}, "BaseFont"));  // no such object
}

// The four readers disagree on the same name, so none can stand in for another. For "abcdef+X" the
// prefix is stripped although has_subset_tag and is_cidset_subset_name both say no; for "ABCDEF+"
// only the strict tag test says no.
TEST(PdfaFontReaders, SubsetMarksEachAsItsRepairReadsThem) {
    // Each row holds a name, what strip_subset_prefix leaves of it, and the answers expected from
    // has_subset_tag, is_cidset_subset_name and has_plus_subset_mark, in that order.
    struct Case {
        std::string_view name;
        std::string_view stripped;
        bool tag, cidset, plus;
    };
    const Case cases[] = {
        {"ABCDEF+", "ABCDEF+", false, true, true},  // seven bytes: left alone, but a CIDSet subset name
        {"ABCDEF+X", "X", true, true, true},
        {"abcdef+X", "X", false, false, true},  // the letters are not examined when stripping
        {"ABCDE+Helvetica", "ABCDE+Helvetica", false, false, true},
        {"ABCDEF-Helvetica", "ABCDEF-Helvetica", false, false, false},
        {"Times+Bold", "Times+Bold", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_subset_prefix(c.name), c.stripped);
        EXPECT_EQ(has_subset_tag(c.name), c.tag);
        EXPECT_EQ(is_cidset_subset_name(c.name), c.cidset);
        EXPECT_EQ(has_plus_subset_mark(c.name), c.plus);
    }
    // Both ends are trimmed: the subset prefix and a tail of a tilde with hex digits, so
    // "ABCDEF+Foo~1a" leaves "Foo". A tilde with nothing after it, or followed by a character that
    // is no hex digit such as G, stays. A name that is nothing but such a tail becomes empty,
    // which callers must expect.
    EXPECT_EQ(type1_base_font_name("ABCDEF+Foo~1a"), "Foo");
    EXPECT_EQ(type1_base_font_name("Foo~"), "Foo~");
    EXPECT_EQ(type1_base_font_name("Foo~1G"), "Foo~1G");
    EXPECT_EQ(type1_base_font_name("~ff"), "");
}

TEST(PdfaFontReaders, Descendants) {
    const auto d = doc_with({{3, "<< /Subtype /Type0 /DescendantFonts [8 0 R 4 0 R] >>"},
                             {4, "<< /Subtype /CIDFontType0 /FontDescriptor 5 0 R >>"},
                             {5, "<< /FontFile3 6 0 R >>"},
                             {6, "stream:/Subtype /CIDFontType0C|CFFDATA"},
                             {7, "<< /Subtype /Type0 /DescendantFonts 10 0 R >>"},
                             {8, "(not a dict)"},
                             {10, "[<< /Subtype /CIDFontType2 >>]"}});
    // The id is that of the first array element as written, even though object 8 is a string. A
    // caller still has to check what the id leads to.
    EXPECT_EQ(type0_descendant_id(d, dict(d, 3)), (ObjectId{8, 0}));
    EXPECT_EQ(type0_descendant_id(d, dict(d, 7)), std::nullopt);  // first element a direct dictionary
    // Unlike type0_descendant_id, this reader passes over the string in object 8 and settles on
    // object 4. The flag is true because descriptor 5 names a FontFile3.
    const auto info = get_descendant_embed_info(d, dict(d, 3));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->first, (ObjectId{4, 0}));
    EXPECT_TRUE(info->second);
    // Font 7's CIDFont is written directly in the array, so there is no object id to return.
    EXPECT_EQ(get_descendant_embed_info(d, dict(d, 7)), std::nullopt);
}

TEST(PdfaFontReaders, ValidProgramsByKey) {
    const auto d = doc_with({{3, "<< /FontFile2 10 0 R /FontFile3 11 0 R >>"},
                             {4, "<< /FontFile2 10 0 R /FontFile3 11 0 R /FontFile 12 0 R >>"},
                             {5, "<< /FontFile2 10 0 R /FontFile3 12 0 R >>"},
                             {6, "<< /Type /Font /FontDescriptor 4 0 R >>"},
                             {7, "<< /Type /Font /FontDescriptor << /FontFile3 11 0 R >> >>"},
                             {10, "stream:|random bytes that are no font"},
                             {11, "stream:|"},
                             {12, "stream:|x"}});
    // The keys are held to different standards: FontFile2 has to parse as a font, while the single
    // byte "x" is enough under FontFile3 or FontFile in the two cases below.
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 3)));  // FontFile2 does not parse, FontFile3 empty
    EXPECT_TRUE(has_valid_font_file(d, dict(d, 4)));   // any FontFile bytes
    EXPECT_TRUE(has_valid_font_file(d, dict(d, 5)));   // FontFile3 decides after a bad FontFile2
    // Font 6 reaches descriptor 4 by reference and gets that descriptor's verdict. Font 7's only
    // program is the empty stream 11.
    EXPECT_TRUE(has_embedded_font_program(d, dict(d, 6)));
    EXPECT_FALSE(has_embedded_font_program(d, dict(d, 7)));
}

// A FontFile or FontFile3 whose Flate data does not inflate to its end is
// no program (no reader can take it); one only too large to take in, or
// with data that is merely unfiltered, is.
TEST(PdfaFontReaders, DamagedProgramDataIsNoProgram) {
    // 251 is prime, so the pattern runs through all values 0 to 250 and then repeats every 251
    // bytes. The 3000 bytes are thus varied enough to fill a real Flate stream and still pack
    // well.
    std::string program;
    for (int i = 0; i < 3000; ++i) program.push_back(static_cast<char>((i * 7919) % 251));
    const std::string packed = zlib_of(program);
    // Half the packed data still begins with a good zlib header and can inflate for a while, but
    // its end and checksum are gone. A check content with partial output would accept it.
    const std::string cut = packed.substr(0, packed.size() / 2);
    std::string garbled = packed;
    // Only the middle third is overwritten. Header, checksum and length stay as they were, so the
    // damage shows only when the data is inflated.
    for (std::size_t i = garbled.size() / 3; i < garbled.size() * 2 / 3; ++i) garbled[i] = static_cast<char>(i * 37);
    const auto d = doc_with({{3, "<< /FontFile3 10 0 R >>"},
                             {4, "<< /FontFile3 11 0 R >>"},
                             {5, "<< /FontFile 12 0 R >>"},
                             {6, "<< /FontFile3 13 0 R >>"},
                             {7, "<< /FontFile 14 0 R >>"},
                             {10, "stream:/Filter /FlateDecode|" + packed},
                             {11, "stream:/Filter /FlateDecode|" + cut},
                             {12, "stream:/Filter /FlateDecode|" + cut},
                             {13, "stream:/Filter /FlateDecode|" + garbled},
                             {14, "stream:|" + program}});
    EXPECT_TRUE(has_valid_font_file(d, dict(d, 3)));
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 4)));
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 5)));
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 6)));
    // Stream 14 has no filter, so there is nothing that could fail to inflate.
    EXPECT_TRUE(has_valid_font_file(d, dict(d, 7)));
    // These calls tie the verdicts above to their cause: the cut program is reported as damaged,
    // the whole one and the unfiltered one are not.
    EXPECT_FALSE(program_is_damaged(d, dict(d, 3), "FontFile3"));
    EXPECT_TRUE(program_is_damaged(d, dict(d, 4), "FontFile3"));
    EXPECT_FALSE(program_is_damaged(d, dict(d, 7), "FontFile"));
    // Read through the conversion's cache, the verdict is the same.
    ProgramCache cache;
    // The calls below are given no cache; they find it because this object puts it in use for d
    // until the scope ends. It is declared after the cache so that it is destroyed first.
    const ProgramCache::Use use(cache, d);
    EXPECT_TRUE(has_valid_font_file(d, dict(d, 3)));
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 4)));
    EXPECT_FALSE(has_valid_font_file(d, dict(d, 6)));
}

TEST(PdfaFontReaders, EmbeddedDataKeysAndHexText) {
    // The digits spell "Hello " and "World!" across line breaks, followed by a lone 0 and the end
    // mark.
    const std::string hex = "48656C6C6F20\r\n576F726C6421\n0>";
    auto d = doc_with({{3, "<< /FontFile2 << >> /FontFile3 10 0 R /FontFile 11 0 R >>"},
                       {4, "<< /FontFile 12 0 R >>"},
                       {5, "<< /FontFile 13 0 R >>"},
                       {6, "<< /FontFile 14 0 R >>"},
                       {7, "<< /FontFile2 99 0 R /FontFile 15 0 R >>"},
                       {8, "<< /FontFile 16 0 R >>"},
                       {10, "stream:/Filter /FlateDecode|" + folivane_test::flate("CFF program")},
                       {11, "stream:|type 1"},
                       {12, "stream:|" + hex},
                       {13, "stream:|48656C6C\t6F20>"},
                       {14, "stream:|4865>"},
                       {15, "stream:|plain"},
                       {16, "stream:/Filter /FlateDecode|not flate at all"}});
    // Descriptor 3 also has a readable FontFile, so this shows that FontFile3 is taken before it.
    EXPECT_EQ(text(read_embedded_font_data(d, {3, 0})), "CFF program");   // a direct FontFile2 is not seen
    // The 25 digits give 12 bytes. The PDF ASCIIHex filter would read the lone last digit as if a
    // 0 followed and yield a thirteenth byte; this reader does not.
    EXPECT_EQ(text(read_embedded_font_data(d, {4, 0})), "Hello World!");  // odd last digit dropped
    // Hex digits with an end mark are not enough to be decoded: this text and the next come back
    // just as stored.
    EXPECT_EQ(text(read_embedded_font_data(d, {5, 0})), "48656C6C\t6F20>");
    EXPECT_EQ(text(read_embedded_font_data(d, {6, 0})), "4865>");
    EXPECT_EQ(text(read_embedded_font_data(d, {7, 0})), "plain");  // missing FontFile2 target passes on
    // When inflating fails, the stored bytes are returned instead. A result from this reader
    // therefore does not prove that the program could be decoded.
    EXPECT_EQ(text(read_embedded_font_data(d, {8, 0})), "not flate at all");
    EXPECT_EQ(read_embedded_font_data(d, {10, 0}), std::nullopt);  // not a dictionary
    // A stored entry that is itself a reference is a value of the wrong kind.
    d.objects[ObjectId{9, 0}] = folivane_objkit::object::Object(ObjectId{4, 0});
    EXPECT_EQ(read_embedded_font_data(d, {9, 0}), std::nullopt);
    // The key has to name the same program that read_embedded_font_data returned for this
    // descriptor above.
    const auto key = embedded_font_program_key(d, {3, 0});
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->first, "FontFile3");
    // The document keeps the program as it was stored.
    EXPECT_TRUE((**d.get_object({10, 0})).as_stream().value()->dict.has("Filter"));
}

TEST(PdfaFontReaders, ProgramCacheFollowsRewrites) {
    auto d =
        doc_with({{3, "<< /FontFile 10 0 R >>"}, {10, "stream:/Filter /FlateDecode|" + folivane_test::flate("first")}});
    ProgramCache cache;
    EXPECT_EQ(text(read_embedded_font_data(d, {3, 0}, &cache)), "first");
    EXPECT_EQ(text(read_embedded_font_data(d, {3, 0}, &cache)), "first");
    EXPECT_EQ(cache.decodes(), 1u);
    // The stream is changed in place and keeps its object id, so a cache that went by the id alone
    // would still answer "first".
    auto* stream = *(*d.get_object_mut({10, 0}))->as_stream_mut();
    stream->set_plain_content(Bytes{'n', 'e', 'w'});
    EXPECT_EQ(text(read_embedded_font_data(d, {3, 0}, &cache)), "new");
    // The second decode shows that the new text came from a fresh read and not from the stored
    // entry.
    EXPECT_EQ(cache.decodes(), 2u);
}

// The conversion puts its cache in use for each step: the readers of that
// document read through it, by descriptor and by program key alike, and a
// reader of another document, or one after the step, decodes afresh.
TEST(PdfaFontReaders, ProgramCacheInUseForItsDocumentOnly) {
    const auto program = "stream:/Filter /FlateDecode|" + folivane_test::flate("prog");
    // Both documents have the same object numbers and contents, so only the identity of the
    // document can keep their reads apart.
    auto d = doc_with({{3, "<< /FontFile 10 0 R >>"}, {10, program}});
    const auto other = doc_with({{3, "<< /FontFile 10 0 R >>"}, {10, program}});
    ProgramCache cache;
    {
        const ProgramCache::Use use(cache, d);
        EXPECT_EQ(ProgramCache::in_use_for(d), &cache);
        EXPECT_EQ(ProgramCache::in_use_for(other), nullptr);
        EXPECT_EQ(text(read_embedded_font_data(d, {3, 0})), "prog");
        EXPECT_EQ(text(read_fontfile_stream_content(d, dict(d, 3), "FontFile")), "prog");
        EXPECT_TRUE(has_valid_font_file(d, dict(d, 3)));
        EXPECT_EQ(text(read_embedded_font_data(other, {3, 0})), "prog");
        // Three reader calls on d share a single decode, and the call on the other document is not
        // counted.
        EXPECT_EQ(cache.decodes(), 1u);
        // The validity check reads twice: the program, then whether its data is damaged.
        EXPECT_EQ(cache.reads(), 4u);
        {
            ProgramCache inner;
            // A nested use replaces the outer one rather than joining it: d has no cache until
            // this scope ends, and then gets its own back.
            const ProgramCache::Use nested(inner, other);
            EXPECT_EQ(ProgramCache::in_use_for(d), nullptr);
            EXPECT_EQ(ProgramCache::in_use_for(other), &inner);
        }
        EXPECT_EQ(ProgramCache::in_use_for(d), &cache);
    }
    EXPECT_EQ(ProgramCache::in_use_for(d), nullptr);
    EXPECT_EQ(text(read_embedded_font_data(d, {3, 0})), "prog");
    // The read after the scope gives the same text but leaves the count at 4, so it did not go
    // through the cache.
    EXPECT_EQ(cache.reads(), 4u);
}

// Builds the smallest OpenType layout the reader needs: a 12-byte header, then 16-byte table
// records starting at byte 12, with the tag first, the offset 8 bytes in and the length 12 bytes
// in. The total must cover every record written, so at least 48 bytes when second_fits is set.
std::string otf_with_cff(std::uint32_t offset, std::uint32_t length, std::size_t total, bool second_fits) {
    std::string b(total, '\0');
    // OpenType numbers are big-endian, so the highest byte goes first: 40 is stored as 00 00 00 28
    // in hex.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // The table count is a 16-bit number at bytes 4 and 5; its high byte is already zero.
    b[5] = second_fits ? 2 : 1;
    b.replace(12, 4, "CFF ");
    put32(20, offset);
    put32(24, length);
    if (second_fits) {
        b.replace(28, 4, "CFF ");
        // Two records end at byte 44, so the second table's 4 bytes lie straight after them and
        // stay inside the file.
        put32(36, 44);
        put32(40, 4);
    }
    return b;
}

TEST(PdfaFontReaders, CffTableOfAnOpenTypeProgram) {
    const auto span_of = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::string good = otf_with_cff(40, 8, 48, false);
    const auto cff = extract_cff_bytes_from_otf(span_of(good));
    ASSERT_TRUE(cff.has_value());
    // The result points into the caller's bytes and is no copy, so it must not be used after the
    // program's string is gone.
    EXPECT_EQ(cff->data(), span_of(good).data() + 40);
    EXPECT_EQ(cff->size(), 8u);
    // The first CFF record would end at 40 + 100 = 140 in a file of 60 bytes. The second ends at
    // 48 and would fit, but the reader gives up at the first and does not look further.
    EXPECT_EQ(extract_cff_bytes_from_otf(span_of(otf_with_cff(40, 100, 60, true))), std::nullopt);
    // Eleven bytes are one short of the header.
    EXPECT_EQ(extract_cff_bytes_from_otf(span_of(std::string(11, '\0'))), std::nullopt);
    std::string no_table = good;
    // The CFF record is still in the bytes, but a count of zero means that it is not looked at.
    no_table[5] = 0;
    EXPECT_EQ(extract_cff_bytes_from_otf(span_of(no_table)), std::nullopt);
}

TEST(PdfaFontReaders, PageResourcesUpTheTree) {
    const auto d = doc_with({{3, "<< /Type /Page /Parent 4 0 R >>"},
                             {4, "<< /Type /Pages /Parent 5 0 R >>"},
                             {5, "<< /Type /Pages /Resources 6 0 R >>"},
                             {6, "<< /Font << /F1 7 0 R >> >>"},
                             {8, "<< /Type /Page /Parent 9 0 R >>"},
                             {9, "<< /Type /Pages /Resources 99 0 R >>"},
                             {10, "<< /Type /Page /Parent 11 0 R >>"},
                             {11, "<< /Type /Pages /Parent 10 0 R >>"},
                             {12, "<< /Type /Page /Resources << /XObject << >> >> /Parent 5 0 R >>"}});
    // Neither page 3 nor its parent 4 has /Resources, so the search climbs to 5 and then follows
    // the reference to 6.
    const auto resources = resolve_page_resources_local(d, {3, 0});
    ASSERT_TRUE(resources.has_value());
    EXPECT_TRUE(resources->has("Font"));
    EXPECT_EQ(resolve_page_resources_local(d, {8, 0}), std::nullopt);   // missing target
    EXPECT_EQ(resolve_page_resources_local(d, {10, 0}), std::nullopt);  // a /Parent cycle ends
    // The page's own dictionary is used although its parent 5 has one as well.
    const auto own = resolve_page_resources_local(d, {12, 0});
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->has("XObject"));
}

// No page uses these fonts; each is named only in a stream's resources. Font 3 counts through a
// tiling pattern and font 5 through a form whose /Resources and /Font are both references. Font 4
// hangs on a pattern of type 2, a shading pattern, which does not count.
TEST(PdfaFontReaders, FontsReachedFromFormsAndTilingPatterns) {
    const auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                             {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                             {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
                             {10, "stream:/PatternType 1 /Resources << /Font << /F 3 0 R >> >>|"},
                             {11, "stream:/PatternType 2 /Resources << /Font << /F 4 0 R >> >>|"},
                             {12, "stream:/Subtype /Form /Resources 13 0 R|"},
                             {13, "<< /Font 14 0 R >>"},
                             {14, "<< /F 5 0 R >>"}});
    EXPECT_TRUE(font_is_reachable_from_an_unread_stream(d, {3, 0}));
    EXPECT_FALSE(font_is_reachable_from_an_unread_stream(d, {4, 0}));
    EXPECT_TRUE(font_is_reachable_from_an_unread_stream(d, {5, 0}));
}

}  // namespace
