// Stream and file steps of the fix-up pass: filter names and re-encoding,
// file specifications and embedded files by level, forbidden entries and
// objects, JBIG2 globals and JPEG 2000 images.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <string>
#include <vector>

#include "../../../jpeg2000/tests/fixture.hpp"
#include "folivane_objkit/filters.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"

namespace fixups_streams_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

// Copies byte for byte and adds no terminator, so an empty text gives empty Bytes and sizes can be
// compared directly with decoded output.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Makes the Flate input for the cases whose data is already compressed. Tests compare decoded data
// rather than these bytes, so the level can change without touching an expected value.
Bytes zlib(std::string_view text, std::uint32_t level = 6) {
    return *folivane_objkit::filters::deflate(bytes_of(text), level);
}

// The steps of one level, run on a document, with the warnings they gave.
struct StepRun {
    // The warning callback captures `this` and appends to this object's own list. Copying or
    // moving a StepRun would leave the copied callback writing to the first object, so each test
    // builds one in place and keeps it there.
    explicit StepRun(PdfATarget level = PdfATarget::Pdfa2b) {
        options.level = level;
        options.warn = [this](std::string text) { warnings.push_back(std::move(text)); };
    }
    // Makes a new context for each call, so several steps can be run in turn with one StepRun and
    // the same options. The warnings are not cleared between calls: they add up over the life of
    // the object.
    std::uint64_t operator()(std::uint64_t (*step)(FixupContext&), Document& document) {
        FixupContext context(document, options);
        return step(context);
    }
    FixupOptions options;
    std::vector<std::string> warnings;
};

// The reference points into the document's object table and is valid only while that entry stays
// put. Take it after the step has run, as the tests do, and not before a step that may replace or
// remove the stream. The id has to name a stream, since the pointer is dereferenced at once.
const Stream& stream_of(const Document& document, ObjectId id) { return *document.objects.at(id).if_stream(); }

// Decodes through the document's own filter code, using the /Filter the step left behind. A match
// therefore shows that the stored bytes and the stored filter name still belong together, which
// comparing raw content would not.
Bytes decoded(const Document& document, ObjectId id) {
    return *document.decode_stream(stream_of(document, id), std::nullopt, true);
}

// ---- filters -----------------------------------------------------------

// The LZW example of the PDF reference: "-----A---B".
const Bytes LZW_SAMPLE = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};

// Hex digits followed by the ">" that ends ASCIIHex data: "q" gives "71>", and an empty text gives
// just ">". The loop reads unsigned char so that a byte above 0x7F prints as two digits and not as
// a sign-extended integer.
std::string ascii_hex(std::string_view text) {
    std::string hex;
    for (unsigned char c : text) hex += fmt::format("{:02X}", c);
    return hex + ">";
}

// Runs one stream per fresh document through fix_crypt_filters. Two outcomes count as a change:
// abbreviated names are spelled out with the data left in its chain, and chains with LZW or Crypt
// are decoded and stored again as a single Flate.
TEST(StreamFilters, NamesAndReencoding) {
    const std::string text = "q 1 0 0 1 0 0 cm Q";
    const Object flate("FlateDecode");
    // An empty `want_decoded` means the decoded data is not compared. `warned` means the opposite
    // of a change: the content must be untouched and exactly one warning given.
    struct Case {
        const char* what;
        Object filter;
        Bytes content;
        Object want_filter;
        Bytes want_decoded;
        std::uint64_t count;
        bool warned;
    };
    // The pairs to compare: AHx with Fl keeps its two-entry array and only gains full names, while
    // AHx with Crypt collapses to one name. A one-entry array that already has its full name is
    // not flattened and counts 0. Names are case-sensitive, so "flatedecode" is unknown and not
    // corrected. An array entry that is no name is carried over while the abbreviation beside it
    // is still expanded.
    const Case cases[] = {
        {"Fl spelled out", Object("Fl"), zlib(text), flate, bytes_of(text), 1, false},
        {"abbreviations in an array",
         Object(Array{Object("AHx"), Object("Fl")}),
         bytes_of(ascii_hex("")),
         Object(Array{Object("ASCIIHexDecode"), flate}),
         {},
         1,
         false},
        {"AHx Crypt re-encoded", Object(Array{Object("AHx"), Object("Crypt")}), bytes_of(ascii_hex(text)), flate,
         bytes_of(text), 1, false},
        {"LZW abbreviation re-encoded", Object("LZW"), LZW_SAMPLE, flate, bytes_of("-----A---B"), 1, false},
        {"LZWDecode re-encoded", Object("LZWDecode"), LZW_SAMPLE, flate, bytes_of("-----A---B"), 1, false},
        {"full names kept", Object(Array{flate}), zlib(text), Object(Array{flate}), bytes_of(text), 0, false},
        {"lower case kept with a warning", Object("flatedecode"), zlib(text), Object("flatedecode"), {}, 0, true},
        {"integer copied",
         Object(Array{Object(1), Object("Fl")}),
         zlib(text),
         Object(Array{Object(1), flate}),
         {},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", c.filter}}, c.content)));
        StepRun run;
        // The count is of streams changed, not of names: the array with two abbreviations still
        // gives 1.
        EXPECT_EQ(run(fix_crypt_filters, document), c.count);
        const Stream& out = stream_of(document, id);
        EXPECT_EQ(*out.dict.find("Filter"), c.want_filter);
        // No case starts with parameters, so this checks that the step does not add an entry of
        // its own.
        EXPECT_FALSE(out.dict.has("DecodeParms"));
        // Skipped where there is nothing to compare: the chain over empty data, the unknown
        // lower-case name and the array with an integer in it.
        if (!c.want_decoded.empty()) {
            EXPECT_EQ(decoded(document, id), c.want_decoded);
        }
        if (c.warned) {
            EXPECT_EQ(out.content, c.content);
            ASSERT_EQ(run.warnings.size(), 1u);
            // The stream is the first object added to a new document, which is why the message
            // names 1 0 R. Adding another object before it would change the expected text.
            EXPECT_EQ(run.warnings[0], "stream 1 0 R uses a filter that cannot be decoded and was kept");
        } else {
            EXPECT_TRUE(run.warnings.empty());
        }
    }
}

// Three streams share one document, so this also shows that the step treats each one by itself and
// counts it once.
TEST(StreamFilters, ReencodedDataIsTheDecodedData) {
    const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    Document document;
    // /DecodeParms is an array parallel to /Filter: null for AHx and a dictionary for Crypt. Once
    // the chain becomes a single Flate name the array no longer lines up with anything, so it has
    // to go together with the old filters.
    const ObjectId crypt = document.add_object(Object(
        Stream(Dictionary{{"Filter", Object(Array{Object("AHx"), Object("Crypt")})},
                          {"DecodeParms", Object(Array{Object(), Object(Dictionary{{"Name", Object("Identity")}})})}},
               bytes_of(ascii_hex(text)))));
    // LZW, stored as Flate.
    const Bytes& lzw = LZW_SAMPLE;
    // Uses the same LZW bytes as the image below, so the two results differ only through the
    // filter that follows.
    const ObjectId plain_lzw = document.add_object(Object(Stream(Dictionary{{"Filter", Object("LZWDecode")}}, lzw)));
    // An image filter stays, over Flate of what lies before it.
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object(Array{Object("LZW"), Object("DCTDecode")})}}, lzw)));
    StepRun run;
    EXPECT_EQ(run(fix_crypt_filters, document), 3u);
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_EQ(decoded(document, crypt), bytes_of(text));
    EXPECT_EQ(*stream_of(document, crypt).dict.find("Filter"), Object("FlateDecode"));
    EXPECT_FALSE(stream_of(document, crypt).dict.has("DecodeParms"));
    EXPECT_EQ(decoded(document, plain_lzw), bytes_of("-----A---B"));
    EXPECT_EQ(*stream_of(document, plain_lzw).dict.find("Filter"), Object("FlateDecode"));
    // Filters are listed in decoding order. LZW is undone and its output, which is what DCTDecode
    // reads, is deflated again, so only the first name changes. Decoding the DCT part as well
    // would turn the JPEG data into raw samples and lose the original coding.
    EXPECT_EQ(*stream_of(document, image).dict.find("Filter"),
              Object(Array{Object("FlateDecode"), Object("DCTDecode")}));
    EXPECT_EQ(decoded(document, image), bytes_of("-----A---B"));  // DCT passes its bytes through
}

TEST(StreamFilters, UndecodableDataIsKeptNotStoredAsGarbage) {
    // Damaged LZW would have become Flate of its still-encoded bytes.
    Document document;
    // LZW starts with 9-bit codes, and nine one bits are code 511. A fresh table ends at 257, so
    // the very first code has no meaning and decoding fails at once.
    const Bytes damaged = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("LZWDecode")}}, damaged)));
    StepRun run;
    // A stream that was kept must not be counted, or a caller would take the document as changed.
    // The refusal shows only as a warning.
    EXPECT_EQ(run(fix_crypt_filters, document), 0u);
    EXPECT_EQ(stream_of(document, id).content, damaged);
    EXPECT_EQ(*stream_of(document, id).dict.find("Filter"), Object("LZWDecode"));
    EXPECT_EQ(run.warnings.size(), 1u);
}

// ---- file specifications and embedded files --------------------------------

TEST(FileSpecs, EdgeCases) {
    // Points to an object that no document here holds. That is enough, because fix_filespec_dict
    // is given just the dictionary and so has no document in which to look the reference up.
    const Object ef = Object(Dictionary{{"F", Object(ObjectId{5, 0})}});
    struct Case {
        const char* what;
        Dictionary in;
        Dictionary want;
        bool changed;
    };
    // /F and /UF fill each other in: "a.txt" is copied from /F to /UF, "u" from /UF to /F, and
    // with neither present both become "attachment". Where /EF is removed, a /Type of Filespec or
    // FileSpec goes with it, while another type name stays. A dictionary with both names and no
    // /EF is left alone and returns false, keeping its /Type.
    const Case cases[] = {
        {"name copied",
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"EF", ef}},
         {{"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         true},
        {"no name",
         {{"Type", Object("FileSpec")}, {"EF", ef}},
         {{"F", Object::string("attachment")}, {"UF", Object::string("attachment")}},
         true},
        {"no EF",
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         false},
        {"other type kept",
         {{"Type", Object("Filespecification")}, {"EF", Object(Dictionary{})}, {"UF", Object::string("u")}},
         {{"Type", Object("Filespecification")}, {"UF", Object::string("u")}, {"F", Object::string("u")}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function edits its argument in place, and the case is const, so it works on a copy.
        Dictionary dict = c.in;
        EXPECT_EQ(fix_file_spec_ef_extra::fix_filespec_dict(dict), c.changed);
        EXPECT_EQ(dict, c.want);
    }
}

// A catalog whose names tree holds two attachments, and an annotation with
// a direct file specification.
Document attachments() {
    // The order of the add_object calls fixes the ids: file 1, specification 2, tree 3,
    // destinations 4, catalog 5, annotation 6. The test below addresses 2 0 and 3 0 by number, so
    // a new object belongs at the end.
    Document document;
    const ObjectId file =
        document.add_object(Object(Stream(Dictionary{{"Type", Object("EmbeddedFile")}}, bytes_of("x"))));
    // Used twice: stored as an object of its own, and copied directly into the annotation's /FS.
    // These are two separate dictionaries, so a step that visits only top-level specifications
    // would miss the second.
    const Object spec = Object(Dictionary{
        {"Type", Object("Filespec")}, {"F", Object::string("a.xml")}, {"EF", Object(Dictionary{{"F", Object(file)}})}});
    const ObjectId spec_id = document.add_object(spec);
    const ObjectId tree =
        document.add_object(Object(Dictionary{{"Names", Object(Array{Object::string("a.xml"), Object(spec_id)})}}));
    const ObjectId dests = document.add_object(Object(Dictionary{}));
    const ObjectId catalog = document.add_object(
        Object(Dictionary{{"Type", Object("Catalog")},
                          {"Names", Object(Dictionary{{"EmbeddedFiles", Object(tree)}, {"Dests", Object(dests)}})},
                          {"AF", Object(Array{Object(spec_id)})}}));
    document.add_object(Object(Dictionary{{"Subtype", Object("FileAttachment")}, {"FS", spec}}));
    // The test reaches the catalog through document.catalog(), which needs the trailer's /Root to
    // find it.
    document.trailer.set("Root", Object(catalog));
    return document;
}

// PDF/A-2 allows PDF/A attachments and PDF/A-3 any: the clean-up before the
// pass has kept only those, so the steps leave them.
TEST(FileSpecs, EmbeddedFilesGoAtPartOneOnly) {
    // One level for each part of the standard. The conformance letter differs as well, but the
    // expectations depend on the part alone.
    for (const PdfATarget level : {PdfATarget::Pdfa1b, PdfATarget::Pdfa2u, PdfATarget::Pdfa3b}) {
        SCOPED_TRACE(static_cast<int>(level));
        Document document = attachments();
        // A deep snapshot to compare with after the steps. Comparing whole object tables catches
        // any stray edit, also in objects the steps have no business with.
        const Document before = document.clone();
        StepRun run(level);
        const std::uint64_t specs = run(fix_file_spec_ef_extra::run, document);
        // Runs after the file specification step on the same document. Its count is not checked:
        // at part 1 the catalog entries below show its effect, and from part 2 on the unchanged
        // object table does.
        run(fix_embedded_files, document);
        if (pdf_manip::pdfa::part(level) >= 2) {
            EXPECT_EQ(specs, 0u);
            EXPECT_EQ(document.objects, before.objects);
            continue;
        }
        EXPECT_EQ(specs, 2u);  // the object and the annotation's direct /FS
        // Only the EmbeddedFiles key may leave the /Names dictionary. Dropping the whole
        // dictionary would also lose /Dests, and with it the document's named destinations.
        const Dictionary& names = *document.catalog().value()->find("Names")->if_dict();
        EXPECT_FALSE(names.has("EmbeddedFiles"));
        EXPECT_TRUE(names.has("Dests"));
        EXPECT_FALSE(document.catalog().value()->has("AF"));  // associated files are PDF/A-3's
        // Object 2 0 is the specification the names tree refers to. It stays in the document, but
        // without /EF it no longer leads to the embedded file.
        EXPECT_FALSE(document.objects.at(ObjectId{2, 0}).if_dict()->has("EF"));
        EXPECT_TRUE(document.objects.contains(ObjectId{3, 0}));  // the tree stays as an object
    }
}

// ---- forbidden entries and objects ------------------------------------------

TEST(ForbiddenEntries, UseCMapOpiExternalAndRef) {
    Document document;
    auto cmap = [&](Object usecmap) {
        return document.add_object(
            Object(Stream(Dictionary{{"Type", Object("CMap")}, {"UseCMap", std::move(usecmap)}}, Bytes{})));
    };
    const ObjectId base = document.add_object(
        Object(Stream(Dictionary{{"Type", Object("CMap")}, {"CMapName", Object("MyBase")}}, Bytes{})));
    // A name that PDF predefines, so a reader can resolve it without anything embedded. This is
    // the one form of /UseCMap that survives.
    const ObjectId predefined = cmap(Object("90ms-RKSJ-H"));
    // The other three forms are dropped: a name that is not predefined, a reference to a CMap that
    // is present in the document, and a reference to object 99 0, which does not exist. Together
    // they make the count of 3.
    const ObjectId custom = cmap(Object("MyCMap"));
    const ObjectId embedded = cmap(Object(base));
    const ObjectId missing = cmap(Object(ObjectId{99, 0}));
    // Carries both /OPI and /Ref. Each belongs to a different step, so the later count of 1 from
    // fix_reference_xobjects also shows that the OPI step left /Ref in place.
    const ObjectId opi = document.add_object(Object(
        Stream(Dictionary{{"Subtype", Object("Form")}, {"OPI", Object(Dictionary{})}, {"Ref", Object(Dictionary{})}},
               Bytes{})));
    // A plain dictionary, not a form stream. /OPI means something only on an XObject, so the step
    // must leave this one as it is.
    const ObjectId opi_dict = document.add_object(Object(Dictionary{{"OPI", Object(Dictionary{})}}));
    // All three keys sit on one stream, so the count is 1 and not 3. /FDecodeParms is present with
    // a null value and has to go too.
    const ObjectId external = document.add_object(Object(Stream(
        Dictionary{{"F", Object::string("file.dat")}, {"FFilter", Object("FlateDecode")}, {"FDecodeParms", Object()}},
        Bytes{})));
    StepRun run;
    EXPECT_EQ(run(fix_undefined_usecmap, document), 3u);
    EXPECT_TRUE(stream_of(document, predefined).dict.has("UseCMap"));
    for (const ObjectId id : {custom, embedded, missing}) EXPECT_FALSE(stream_of(document, id).dict.has("UseCMap"));
    EXPECT_TRUE(stream_of(document, base).dict.has("CMapName"));
    EXPECT_EQ(run(fix_opi_entries, document), 1u);
    EXPECT_TRUE(document.objects.at(opi_dict).if_dict()->has("OPI"));
    EXPECT_EQ(run(fix_external_stream_keys, document), 1u);
    for (const char* key : {"F", "FFilter", "FDecodeParms"}) EXPECT_FALSE(stream_of(document, external).dict.has(key));
    EXPECT_EQ(run(fix_external_stream_keys, document), 0u);  // the second run finds nothing
    EXPECT_EQ(run(fix_reference_xobjects, document), 1u);
    EXPECT_FALSE(stream_of(document, opi).dict.has("Ref"));
}

TEST(ForbiddenEntries, PostScriptXObjectsLeaveNoReferenceBehind) {
    Document document;
    // Needs both /Type and /Subtype to be recognised. The next stream lacks /Type and serves as
    // the counterpart that must stay.
    const ObjectId ps = document.add_object(
        Object(Stream(Dictionary{{"Type", Object("XObject")}, {"Subtype", Object("PS")}}, bytes_of("showpage"))));
    const ObjectId untyped = document.add_object(Object(Stream(Dictionary{{"Subtype", Object("PS")}}, Bytes{})));
    const ObjectId image = document.add_object(Object(Stream(Dictionary{{"Subtype", Object("Image")}}, Bytes{})));
    // Resources as an object of their own. Together with the page and the form below this gives
    // three places that name the PostScript object: a top-level dictionary, one nested in a page,
    // and one nested in a stream's dictionary.
    const ObjectId resources = document.add_object(
        Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}, {"Im0", Object(image)}})}}));
    // A page with its resources written inside it, and a form inside those.
    const ObjectId page = document.add_object(Object(Dictionary{
        {"Type", Object("Page")},
        {"Resources",
         Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}, {"P1", Object(untyped)}})}})}}));
    const ObjectId form = document.add_object(Object(
        Stream(Dictionary{{"Subtype", Object("Form")},
                          {"Resources", Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}})}})}},
               Bytes{})));
    StepRun run;
    // Counts the object removed, not the three references to it that are dropped along the way.
    EXPECT_EQ(run(fix_postscript_xobjects, document), 1u);
    EXPECT_FALSE(document.objects.contains(ps));
    EXPECT_TRUE(document.objects.contains(untyped));  // not recognised without /Type
    EXPECT_EQ(*document.objects.at(resources).if_dict()->find("XObject"), Object(Dictionary{{"Im0", Object(image)}}));
    const Dictionary& page_xobjects =
        *document.objects.at(page).if_dict()->find("Resources")->if_dict()->find("XObject")->if_dict();
    // The entry for the surviving untyped stream must remain. Clearing by /Subtype alone would
    // have removed P1 here although its object is still in the document.
    EXPECT_EQ(page_xobjects, (Dictionary{{"P1", Object(untyped)}}));
    // The last entry is gone but the empty /XObject dictionary is kept; the step removes entries
    // and does not tidy up their containers.
    EXPECT_TRUE(stream_of(document, form).dict.find("Resources")->if_dict()->find("XObject")->if_dict()->empty());
}

// Globals belong in /DecodeParms, as a reference, at the position of the JBIG2 filter. The four
// images start with them there, there but written directly, in the stream dictionary, and in the
// stream dictionary of a two-filter chain.
TEST(ForbiddenEntries, JbigGlobalsStayInDecodeParms) {
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, Bytes{})));
    auto jbig2 = [&](Dictionary dict) {
        dict.set("Filter", Object("JBIG2Decode"));
        return document.add_object(Object(Stream(std::move(dict), Bytes{})));
    };
    const ObjectId placed = jbig2({{"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}});
    // The globals stream is written directly as a dictionary value. PDF requires streams to be
    // indirect objects, so the step has to give it an id of its own and put a reference in its
    // place.
    const ObjectId direct =
        jbig2({{"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(Stream(Dictionary{}, Bytes{1}))}})}});
    const ObjectId stray = jbig2({{"JBIG2Globals", Object(globals)}});
    const ObjectId chained = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object(Array{Object("FlateDecode"), Object("JBIG2Decode")})},
                                 {"JBIG2Globals", Object(globals)}},
                      Bytes{})));
    // Taken after all the images have been added, so that any rise in max_id comes from the step.
    const std::uint32_t before = document.max_id;
    StepRun run;
    // The first image is already right and is not counted; the other three are.
    EXPECT_EQ(run(fix_jbig2_globals_placement, document), 3u);
    EXPECT_EQ(*stream_of(document, placed).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    // One new object, for the direct stream. The stray globals were references already and are
    // moved as they are, not duplicated.
    EXPECT_EQ(document.max_id, before + 1);
    const Object* made = stream_of(document, direct).dict.find("DecodeParms")->if_dict()->find("JBIG2Globals");
    // An assertion rather than an expectation, because the next line dereferences the reference.
    ASSERT_TRUE(made->is_reference());
    EXPECT_EQ(stream_of(document, *made->if_reference()).content, Bytes{1});
    EXPECT_FALSE(stream_of(document, stray).dict.has("JBIG2Globals"));
    EXPECT_EQ(*stream_of(document, stray).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    // The array has one entry per filter: null for Flate and the globals' dictionary for JBIG2 in
    // second place. A bare dictionary here would not say which of the two filters it is for.
    EXPECT_EQ(*stream_of(document, chained).dict.find("DecodeParms"),
              Object(Array{Object(), Object(Dictionary{{"JBIG2Globals", Object(globals)}})}));
}

// Parameters written as an object of their own (or an entry of them so)
// are followed: the stray globals go into a copy in the image dictionary,
// and the object, which other streams may share, stays as it was; globals
// the parameters already name win over the stray key.
TEST(ForbiddenEntries, JbigGlobalsIntoIndirectParameters) {
    Document document;
    // Two different globals streams, so that the outcome tells which one was used: `globals` is
    // named by the parameters, `other` by the stray key of every image below.
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, Bytes{})));
    const ObjectId other = document.add_object(Object(Stream(Dictionary{}, Bytes{2})));
    // Each of the two parameter objects is used by two images, once directly and once as an array
    // entry. A step that wrote into the object for one image would change what the other sees.
    const ObjectId empty = document.add_object(Object(Dictionary{}));
    const ObjectId naming = document.add_object(Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    auto jbig2 = [&](Object filter, Object parms) {
        return document.add_object(Object(Stream(
            Dictionary{
                {"Filter", std::move(filter)}, {"DecodeParms", std::move(parms)}, {"JBIG2Globals", Object(other)}},
            Bytes{})));
    };
    const ObjectId into_empty = jbig2(Object("JBIG2Decode"), Object(empty));
    const ObjectId already = jbig2(Object("JBIG2Decode"), Object(naming));
    const Object chain = Object(Array{Object("FlateDecode"), Object("JBIG2Decode")});
    const ObjectId entry_empty = jbig2(chain, Object(Array{Object(), Object(empty)}));
    const ObjectId entry_naming = jbig2(chain, Object(Array{Object(), Object(naming)}));
    StepRun run;
    // All four count, including the two whose parameters already name globals: losing the stray
    // key is a change by itself.
    EXPECT_EQ(run(fix_jbig2_globals_placement, document), 4u);
    for (const ObjectId id : {into_empty, already, entry_empty, entry_naming})
        EXPECT_FALSE(stream_of(document, id).dict.has("JBIG2Globals"));
    EXPECT_EQ(*stream_of(document, into_empty).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(other)}}));
    // Nothing had to be added, so the reference to the shared object stays and is not expanded
    // into a direct copy.
    EXPECT_EQ(*stream_of(document, already).dict.find("DecodeParms"), Object(naming));
    // Only the entry of the JBIG2 filter is replaced by a direct dictionary; the null for Flate
    // keeps its place, since the array must stay parallel to /Filter.
    EXPECT_EQ(*stream_of(document, entry_empty).dict.find("DecodeParms"),
              Object(Array{Object(), Object(Dictionary{{"JBIG2Globals", Object(other)}})}));
    EXPECT_EQ(*stream_of(document, entry_naming).dict.find("DecodeParms"), Object(Array{Object(), Object(naming)}));
    // Still empty although two images that used it received globals, which shows that the
    // additions went into copies.
    EXPECT_EQ(document.objects.at(empty), Object(Dictionary{}));
    EXPECT_EQ(document.objects.at(naming), Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
}

// ---- JBIG2 images ------------------------------------------------------

// A page of 100 x 3 pixels whose page information sits in the globals (all
// pixels the default, white) and whose end of page is in the image stream.
Bytes jbig2_globals_page() {
    // The last byte, 19, is the length of `data`, so the two have to be changed together. The page
    // size of 100 x 3 stands at the start of `data`, and the tests read it back as /Width and
    // /Height.
    Bytes b = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19};
    const Bytes data = {0, 0, 0, 100, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// Carries segment number 1, following the 0 of the globals page, so globals and image read as one
// sequence. Its length byte is 0: nothing follows the header.
const Bytes JBIG2_END_OF_PAGE = {0, 0, 0, 1, 49, 0, 1, 0, 0, 0, 0};

TEST(Jbig2Images, GlobalsImageBecomesFlate) {
    // In /DecodeParms, in an array of parameters, or in the stream
    // dictionary where a producer put them; the parameters (or one entry
    // of them) an indirect dictionary, as some producers write them.
    for (const int place : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(place);
        Document document;
        // The globals are themselves compressed, so the step has to decode this stream before its
        // segments can be read together with the image's.
        const ObjectId globals =
            document.add_object(Object(Stream(Dictionary{{"Filter", Object("FlateDecode")}},
                                              *folivane_objkit::filters::deflate(jbig2_globals_page(), 6))));
        const Object parms = Object(Dictionary{{"JBIG2Globals", Object(globals)}});
        Dictionary dict{
            {"Subtype", Object("Image")}, {"Filter", Object("JBIG2Decode")}, {"ColorSpace", Object("DeviceGray")}};
        if (place == 0) dict.set("DecodeParms", parms);
        // The parameters stand in the second entry although /Filter is a single name. Looking only
        // at the entry that matches the filter's index would find null and miss the globals. Place
        // 4 repeats this with the entry as a reference.
        if (place == 1) dict.set("DecodeParms", Object(Array{Object(), parms}));
        if (place == 2) dict.set("JBIG2Globals", Object(globals));
        if (place == 3) dict.set("DecodeParms", Object(document.add_object(parms)));
        if (place == 4) dict.set("DecodeParms", Object(Array{Object(), Object(document.add_object(parms))}));
        const ObjectId image = document.add_object(Object(Stream(std::move(dict), JBIG2_END_OF_PAGE)));
        // A second JBIG2 image in the same document without globals. The step deals only with
        // images that have them, so the count stays at 1.
        const ObjectId alone =
            document.add_object(Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")}}, JBIG2_END_OF_PAGE)));
        StepRun run;
        const std::uint64_t converted = run(fix_jbig2_globals::run, document);
        EXPECT_EQ(converted, 1u);
        // A failed case would still hold the old dictionary, and the lookups below dereference
        // entries such as /Width that it lacks. Skipping keeps one failure from crashing the test.
        if (converted != 1u) continue;  // still JBIG2: nothing to read back
        const Stream& out = stream_of(document, image);
        EXPECT_EQ(*out.dict.find("Filter"), Object("FlateDecode"));
        EXPECT_FALSE(out.dict.has("DecodeParms"));
        EXPECT_FALSE(out.dict.has("JBIG2Globals"));
        // The image dictionary had neither /Width nor /Height. The values come from the decoded
        // page, whose information lies in the globals.
        EXPECT_EQ(*out.dict.find("Width"), Object(100));
        EXPECT_EQ(*out.dict.find("Height"), Object(3));
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(1));
        EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceGray"));
        // White pixels are 1 bits; the 4 padding bits of each row are 0.
        Bytes row(13, 0xFF);
        // 100 pixels are 12 full bytes and 4 bits, so the thirteenth byte is 1111 0000.
        row[12] = 0xF0;
        Bytes want;
        for (int i = 0; i < 3; ++i) want.insert(want.end(), row.begin(), row.end());
        EXPECT_EQ(decoded(document, image), want);
        EXPECT_EQ(*stream_of(document, alone).dict.find("Filter"), Object("JBIG2Decode"));  // no globals: untouched
    }
}

// The segments of a 100 x 3 white JBIG2 page numbered from `first`, then
// its end of page.
Bytes white_page(std::uint8_t first) {
    // Page information and end of page in one stream, so the image needs nothing from its globals
    // to be a complete page. It uses two numbers, `first` and `first` + 1, which must both fit a
    // byte.
    Bytes b = {0, 0, 0, first, 48, 0, 1, 0, 0, 0, 19, 0, 0, 0, 100, 0, 0, 0, 3};
    // Completes the 19 bytes the header announces: the two sizes take 8 and these zeros the other
    // 11.
    b.insert(b.end(), 11, 0);
    // `first` + 1 is computed as int, and a braced list does not accept a narrowing conversion,
    // hence the cast.
    const Bytes end = {0, 0, 0, static_cast<std::uint8_t>(first + 1), 49, 0, 1, 0, 0, 0, 0};
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// That page's rows as an image's samples (13 bytes a row, the pad bits 0).
Bytes white_page_rows() {
    // Gives 3 rows of 13 bytes, 39 in all.
    Bytes row(13, 0xFF);
    row[12] = 0xF0;
    Bytes white;
    for (int i = 0; i < 3; ++i) white.insert(white.end(), row.begin(), row.end());
    return white;
}

// Images that name one globals stream of dictionaries and tables share one
// decode of it (here a code table, segment 0); one whose segment numbers run
// into the globals' is decoded along with them; globals that cannot be
// decoded leave every image as it was, each with its warning.
TEST(Jbig2Images, SharedGlobalsServeEveryImage) {
    // Values 0 to 1 with a 1-bit prefix, the lower and upper ranges 2 bits.
    const Bytes table = {0x02, 0, 0, 0, 0, 0, 0, 0, 2, 0x74};
    // The length goes into a single byte, so `data` must be shorter than 256 bytes. It is taken
    // from the data actually passed: the table cut to 3 bytes is announced as 3, which leaves the
    // segment header intact and makes the table itself the unreadable part.
    auto globals_with = [](const Bytes& data) {
        Bytes b = {0, 0, 0, 0, 53, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(data.size())};
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    const Bytes white = white_page_rows();
    // The same three images are run against a whole table and a cut one, so the globals alone
    // decide between all converted and none.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable);
        Document document;
        const ObjectId globals = document.add_object(
            Object(Stream(Dictionary{}, globals_with(readable ? table : Bytes(table.begin(), table.begin() + 3)))));
        std::vector<ObjectId> images;
        // The globals use segment number 0. Pages starting at 1 and 5 do not touch it and can
        // share the decoded globals; the page starting at 0 has the same number and takes the
        // other path, with the same pixels expected.
        for (const std::uint8_t first : {1, 5, 0})
            images.push_back(document.add_object(
                Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                         {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                              white_page(first)))));
        StepRun run;
        EXPECT_EQ(run(fix_jbig2_globals::run, document), readable ? 3u : 0u);
        // One decode is shared but the warnings are not: each of the three images reports for
        // itself, so that none stays JBIG2 silently.
        EXPECT_EQ(run.warnings.size(), readable ? 0u : 3u);
        for (const ObjectId id : images) {
            if (readable) {
                EXPECT_EQ(decoded(document, id), white);
            } else {
                EXPECT_EQ(*stream_of(document, id).dict.find("Filter"), Object("JBIG2Decode"));
            }
        }
    }
}

// A Huffman symbol dictionary of 258 bytes (segment 1) with 45 blank
// symbols of 4096 x 512 to 514 pixels in MMR-coded height classes: decoding
// it peaks at 23.7 MB, more than one 100 x 3 page may spend (16 MiB and a
// little), less than two such pages together. Decoded once for the images
// that name it, it gets what they would each have had for it: named by one
// page it is refused, as a few bytes that ask for that much must be; named
// by two or three it serves them all.
TEST(Jbig2Images, SharedGlobalsHaveABudgetOfTheirOwn) {
    Bytes dictionary;
    // Appends the given bytes and then `blank_rows` bytes of 0xFF, which spares writing out the
    // long runs.
    auto put = [&](std::initializer_list<std::uint8_t> bytes, std::size_t blank_rows) {
        dictionary.insert(dictionary.end(), bytes);
        dictionary.insert(dictionary.end(), blank_rows, 0xFF);
    };
    // The four calls add 99, 76, 77 and 6 bytes, 258 in all. The 0xF7 in the header is the length
    // 247 of what follows its 11 bytes, so adding or removing a byte anywhere below means changing
    // it as well.
    put({0, 0, 0,    1,    0, 0, 0,    0,    0,    0, 0xF7, 0,    1,    0, 0,    0,    0x2D, 0,
         0, 0, 0x2D, 0xF8, 0, 0, 0x0D, 0xA7, 0xC0, 0, 1,    0xF6, 0xA0, 0, 0x7F, 0x19, 0x80},
        64);
    put({0, 0x10, 1, 0x7C, 0, 0, 0x1F, 0x6A, 0, 7, 0xF1, 0xA0}, 64);
    put({0x80, 8, 0, 0x80, 0x7C, 0, 0, 0x1F, 0x6A, 0, 7, 0xF1, 0xA0}, 64);
    put({0xC0, 4, 0, 0x40, 4, 0x3A}, 0);
    const Bytes white = white_page_rows();
    for (const std::size_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        Document document;
        const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, dictionary)));
        std::vector<ObjectId> images;
        // Page k takes the segment numbers 2 + 2k and 3 + 2k: 2 and 3, then 4 and 5, then 6 and 7.
        // None meets the dictionary's number 1, so each image can use the shared decode and the
        // test measures the shared budget alone.
        for (std::size_t k = 0; k < count; ++k)
            images.push_back(document.add_object(
                Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                         {"Width", Object(100)},
                                         {"Height", Object(3)},
                                         {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                              white_page(static_cast<std::uint8_t>(2 + 2 * k))))));
        StepRun run;
        // One page allows about 16.8 MB, less than the 23.7 MB needed; two allow about 33.5 MB,
        // which is enough. The threshold therefore lies between one and two images.
        const bool converts = count >= 2;
        EXPECT_EQ(run(fix_jbig2_globals::run, document), converts ? count : 0u);
        EXPECT_EQ(run.warnings.size(), converts ? 0u : count);
        for (const ObjectId id : images) {
            if (converts) {
                EXPECT_EQ(decoded(document, id), white);
            } else {
                EXPECT_EQ(*stream_of(document, id).dict.find("Filter"), Object("JBIG2Decode"));
            }
        }
    }
}

TEST(Jbig2Images, DecodeIsBoundedByThePage) {
    // A page of 100 x 3 pixels whose region is 12,000 x 12,000 (18 MB): far
    // more than the page can show, and minutes of decoding for a few bytes.
    Bytes stream = {0, 0, 0, 1, 38, 0, 1, 0, 0, 0x01, 0x1A};  // immediate generic region, 282 bytes of data
    // The region data is these 26 bytes and the 256 below, 282 together, as the header's 0x01,
    // 0x1A says. 0x2EE0 is 12,000.
    const Bytes region = {0, 0, 0x2E, 0xE0, 0,    0, 0x2E, 0xE0, 0,   0, 0, 0, 0, 0, 0, 0, 0,  // 12000 x 12000 at 0,0
                          0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};                        // template 0, nominal AT
    stream.insert(stream.end(), region.begin(), region.end());
    // Fills the announced length, so that the image is turned down for its size and not for data
    // that ends early.
    stream.insert(stream.end(), 256, 0x5A);
    stream.insert(stream.end(), JBIG2_END_OF_PAGE.begin(), JBIG2_END_OF_PAGE.end());
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, jbig2_globals_page())));
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                 {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                      stream)));
    StepRun run;
    EXPECT_EQ(run(fix_jbig2_globals::run, document), 0u);
    // The refusal must leave the stream byte for byte as it was; a partly decoded page would be
    // worse than an image that keeps its globals.
    EXPECT_EQ(stream_of(document, image).content, stream);
    ASSERT_EQ(run.warnings.size(), 1u);
    // The globals were added first and have id 1, so the image is 2 0 R in the message.
    EXPECT_EQ(run.warnings[0], "JBIG2 image 2 0 R could not be decoded and keeps its globals");
}

// An image whose segments cannot be read stays as it was, with its
// globals, and says so like one whose decode fails.
TEST(Jbig2Images, UnreadableImageKeepsItsGlobalsWithAWarning) {
    // The other segment headers in these tests are 11 bytes long; this one ends after 7, before
    // its length. Reading the segments fails before any pixel is decoded, an earlier exit than the
    // one in the test above.
    const Bytes stream = {0, 0, 0, 1, 38, 0, 1};  // a segment header cut short
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, jbig2_globals_page())));
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                 {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                      stream)));
    StepRun run;
    EXPECT_EQ(run(fix_jbig2_globals::run, document), 0u);
    EXPECT_EQ(stream_of(document, image).content, stream);
    // Keeping the content alone would not do: without its globals the image could not be read by
    // anyone, so the parameters must survive too.
    EXPECT_EQ(*stream_of(document, image).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "JBIG2 image 2 0 R could not be decoded and keeps its globals");
}

// JBIG2 counts black as 1, while a PDF grey sample of one bit has white as 1, so the collector
// inverts what it is given. The width of 11 makes each row one full byte and three bits, which
// exercises the padding.
TEST(Jbig2Images, ByteCollectorComplementsAndPads) {
    fix_jbig2_globals::ByteCollector collector(11);
    // Pixels 1011 0000 are 0xB0, and the complement is 0x4F.
    for (bool black : {true, false, true, true, false, false, false, false}) collector.push_pixel(black);
    // Pixels 110 become 001, and with five zero bits of padding the byte is 0010 0000, or 0x20.
    // The padding is added after the inversion; inverting a padded byte would give 0x3F.
    for (bool black : {true, true, false}) collector.push_pixel(black);
    collector.next_line();
    // A run of one whole byte of black becomes 0x00. The three white pixels after it become 111
    // and five padding zeros, 0xE0.
    collector.push_byte_run(true, 1);
    for (bool black : {false, false, false}) collector.push_pixel(black);
    collector.next_line();
    EXPECT_EQ(collector.output, (Bytes{0x4F, 0x20, 0x00, 0xE0}));
    // Rows are counted by next_line, once for each of the two calls.
    EXPECT_EQ(collector.rows, 2u);
}

// ---- JPEG 2000 images ------------------------------------------------------

Bytes jp2(unsigned components, const jpx_fixture::Bytes& colour, unsigned size = 16) {
    using namespace jpx_fixture;
    // Tile and image have the same size, so the codestream has one tile. The header box gets the
    // same size and component count as the codestream, since the tests read the dimensions back
    // from the result.
    Geometry g;
    g.xsiz = g.ysiz = g.xtsiz = g.ytsiz = size;
    g.components = std::vector<Component>(components);
    jpx_fixture::Bytes header = ihdr_box(size, size, components);
    header.append(colour);
    jpx_fixture::Bytes file = signature_box();
    file.append(ftyp_box()).append(box("jp2h", header)).append(box("jp2c", codestream(g)));
    return file.v;
}

TEST(JpxImages, ChannelCount) {
    using namespace jpx_fixture;
    // A bare codestream with no boxes around it; the count comes from the codestream itself.
    EXPECT_EQ(jpx_channel_count(codestream().v), 1);
    Geometry three;
    three.components = std::vector<Component>(3);
    EXPECT_EQ(jpx_channel_count(codestream(three).v), 3);
    // ihdr inside jp2h is not at the top level: the SIZ segment answers.
    EXPECT_EQ(jpx_channel_count(jp2(2, colr_enum(17))), 2);
    // The marker is there but nothing follows it. The answer is no value rather than 0, so a
    // caller can tell an unreadable file from a counted one.
    EXPECT_EQ(jpx_channel_count(Bytes{0xFF, 0x51}), std::nullopt);
    // Box lengths near 2^64 end the walks instead of wrapping around.
    jpx_fixture::Bytes huge;
    // A length field of 1 means that a 64-bit length follows. The two lengths are 2^64 - 16 and
    // 2^64 - 8; adding the second to any offset of 8 or more wraps to a small number, which would
    // send a walk back to bytes it has already passed.
    huge.u32(1)
        .text("jp2h")
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFF0)
        .append(colr_enum(12))
        .u32(1)
        .text("free")
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFF8);
    EXPECT_EQ(jpx_channel_count(huge.v), std::nullopt);
    Document document;
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("JPXDecode")}}, huge.v)));
    StepRun run;
    EXPECT_EQ(run(fix_jpx_images, document), 0u);        // CMYK: transcoding is tried
    EXPECT_EQ(stream_of(document, id).content, huge.v);  // and refused, with its warning
    EXPECT_EQ(run.warnings.size(), 1u);
    // A top-level ihdr answers first.
    EXPECT_EQ(jpx_channel_count(box("ihdr", jpx_fixture::Bytes().u32(1).u32(1).u16(5).u8(7).u8(7).u8(0).u8(0)).v), 5);
}

TEST(JpxImages, RelabelOrTranscodeByLevel) {
    using namespace jpx_fixture;
    // A colour box of method 2 holds an ICC profile. This one holds plain text, and the image is
    // still left as it is at 2b without a warning, so the step does not judge the profile's
    // content.
    const Bytes icc = jp2(3, box("colr", jpx_fixture::Bytes().u8(2).u8(0).u8(0).text("not a profile")));
    // `outcome` selects the checks: "same" wants identical bytes, "relabel" a changed colour
    // number in a file of equal size, "flate" decoded samples. `enum_cs` is read only for
    // "relabel".
    struct Case {
        const char* what;
        Bytes data;
        PdfATarget level;
        const char* outcome;   // "same", "relabel", "flate"
        std::uint8_t enum_cs;  // after a relabel
    };
    // The first and last rows use the same sRGB file: it is kept at part 2 and transcoded at part
    // 1, which allows no JPEG 2000 at all. The e-sRGB file needs only a new number, 20 to 16,
    // because its three channels can be read as sRGB; the CMYK, Lab and two-channel files have to
    // be decoded.
    const Case cases[] = {
        {"sRGB kept", jp2(3, colr_enum(16)), PdfATarget::Pdfa2b, "same", 0},
        {"e-sRGB with 3 channels relabelled", jp2(3, colr_enum(20)), PdfATarget::Pdfa2b, "relabel", 16},
        {"METH 2 untouched", icc, PdfATarget::Pdfa2b, "same", 0},
        {"CMYK transcoded", jp2(4, colr_enum(12)), PdfATarget::Pdfa2b, "flate", 0},
        {"CIELab transcoded", jp2(3, colr_enum(14)), PdfATarget::Pdfa2b, "flate", 0},
        {"gray and alpha transcoded", jp2(2, colr_enum(17)), PdfATarget::Pdfa3b, "flate", 0},
        {"PDF/A-1 has no JPX", jp2(3, colr_enum(16)), PdfATarget::Pdfa1b, "flate", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(Object(Stream(
            Dictionary{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}, {"SMaskInData", Object(1)}},
            c.data)));
        StepRun run(c.level);
        const std::uint64_t count = run(fix_jpx_images, document);
        const Stream& out = stream_of(document, id);
        const std::string outcome = c.outcome;
        EXPECT_TRUE(run.warnings.empty());
        if (outcome == "same") {
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(out.content, c.data);
            continue;
        }
        EXPECT_EQ(count, 1u);
        if (outcome == "relabel") {
            // Relabelling overwrites the number in place. A change of size would put the box
            // lengths around it out of step with their contents.
            EXPECT_EQ(out.content.size(), c.data.size());
            const auto boxes =
                std::search(out.content.begin(), out.content.end(), std::begin("colr"), std::end("colr") - 1);
            ASSERT_NE(boxes, out.content.end());
            // From the "c" of "colr": 4 bytes of type, 3 of method, precedence and approximation,
            // then the colour number in 4 bytes. Offset 10 is its last byte, which holds the whole
            // value for numbers below 256.
            EXPECT_EQ(*(boxes + 10), c.enum_cs);
            continue;
        }
        EXPECT_EQ(*out.dict.find("Filter"), Object("FlateDecode"));
        // The image dictionary gave no size, so these come from the JPEG 2000 file.
        EXPECT_EQ(*out.dict.find("Width"), Object(16));
        EXPECT_EQ(*out.dict.find("Height"), Object(16));
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(8));
        // /SMaskInData speaks of alpha inside JPEG 2000 data and has no meaning once the samples
        // are Flate.
        EXPECT_FALSE(out.dict.has("SMaskInData"));
        const Bytes pixels = decoded(document, id);
        const std::string what = c.what;
        if (what == "CMYK transcoded") {
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceCMYK"));
            EXPECT_EQ(pixels.size(), 16u * 16u * 4u);
        } else if (what == "gray and alpha transcoded") {
            // Gray with its alpha as a soft mask, never one white pixel.
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceGray"));
            EXPECT_EQ(pixels.size(), 16u * 16u);
            const Object* smask = out.dict.find("SMask");
            ASSERT_TRUE(smask && smask->is_reference());
            // One alpha byte per pixel, in an object of its own. The dictionary's /SMaskInData of
            // 1 is what asks for it.
            EXPECT_EQ(decoded(document, *smask->if_reference()).size(), 16u * 16u);
        } else if (what == "CIELab transcoded") {
            // The decoder's Lab samples, described by its Lab profile.
            const Object* space = out.dict.find("ColorSpace");
            ASSERT_TRUE(space && space->if_array() && space->if_array()->size() == 2);
            EXPECT_EQ((*space->if_array())[0], Object("ICCBased"));
            const ObjectId profile = *(*space->if_array())[1].if_reference();
            // /N has to match the three samples stored per pixel, or a reader would step through
            // the data wrongly.
            EXPECT_EQ(*stream_of(document, profile).dict.find("N"), Object(3));
            EXPECT_EQ(pixels.size(), 16u * 16u * 3u);
        } else {
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceRGB"));
            EXPECT_EQ(pixels.size(), 16u * 16u * 3u);
        }
    }
}

// Small lossless files of opj_compress and glymur. Grey + alpha, 8 x 2:
// grey 10, 40, ... 220 / 30, 60, ... 240, and an alpha of only 0 and 255
// (0 0 255 255 0 255 0 255 / 255 255 255 255 0 0 0 0) or a partial one
// (0 64 127 128 200 255 255 100 / 255 128 200 255 0 30 250 255).
// sYCC, 2 x 1: the YCbCr pixels (100, 90, 180) and (200, 160, 60), coded
// without the codestream's own transform and labelled EnumCS 18.
const Bytes GREY_ALPHA_BINARY = {
    0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00, 0x00, 0x00, 0x14, 0x66, 0x74, 0x79,
    0x70, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x43, 0x6A, 0x70,
    0x32, 0x68, 0x00, 0x00, 0x00, 0x16, 0x69, 0x68, 0x64, 0x72, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x02, 0x07, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x63, 0x6F, 0x6C, 0x72, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x11, 0x00, 0x00, 0x00, 0x16, 0x63, 0x64, 0x65, 0x66, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBA, 0x6A, 0x70, 0x32, 0x63, 0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2C, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x07, 0x01, 0x01,
    0x07, 0x01, 0x01, 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C,
    0x00, 0x07, 0x40, 0x40, 0x48, 0x48, 0x50, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65,
    0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69,
    0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00,
    0x01, 0xFF, 0x93, 0xCF, 0xB4, 0x14, 0x05, 0xAA, 0x02, 0x2A, 0x9F, 0xDF, 0x80, 0x30, 0x0B, 0x27, 0x70, 0x64, 0x92,
    0xA7, 0xC1, 0xF3, 0x82, 0x83, 0xE7, 0x06, 0x0F, 0x5C, 0x02, 0x7F, 0xDE, 0xCF, 0xC0, 0x16, 0xFC, 0xC1, 0xA3, 0xF0,
    0x05, 0x0A, 0xC4, 0x0A, 0xBA, 0x4F, 0x04, 0x6D, 0x33, 0xDF, 0x34, 0xDB, 0x02, 0xB4, 0x72, 0x36, 0xE5, 0xFF, 0xD9,
};
const Bytes GREY_ALPHA_PARTIAL = {
    0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00, 0x00, 0x00, 0x14, 0x66, 0x74,
    0x79, 0x70, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x43,
    0x6A, 0x70, 0x32, 0x68, 0x00, 0x00, 0x00, 0x16, 0x69, 0x68, 0x64, 0x72, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x02, 0x07, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x63, 0x6F, 0x6C, 0x72, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x16, 0x63, 0x64, 0x65, 0x66, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x6A, 0x70, 0x32, 0x63, 0xFF,
    0x4F, 0xFF, 0x51, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x02, 0x07, 0x01, 0x01, 0x07, 0x01, 0x01, 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, 0x00, 0x07, 0x40, 0x40, 0x48, 0x48, 0x50, 0xFF, 0x64,
    0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65,
    0x6E, 0x4A, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E,
    0x30, 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00, 0x01, 0xFF, 0x93, 0xCF, 0xB4, 0x14,
    0x05, 0xAA, 0x02, 0x2A, 0x9F, 0xCF, 0xB4, 0x14, 0x0F, 0x33, 0x6F, 0x4D, 0xA7, 0xC1, 0xF3, 0x82, 0x83, 0xE7,
    0x06, 0x0F, 0x5C, 0x02, 0x7F, 0xDE, 0xC7, 0xDA, 0x0D, 0x3F, 0x00, 0x68, 0xFC, 0x01, 0x80, 0x10, 0x1C, 0xB9,
    0x34, 0x32, 0x1F, 0x02, 0xC3, 0x39, 0xAC, 0x18, 0xCF, 0x0A, 0xEF, 0xBA, 0x03, 0x8E, 0xA1, 0xFF, 0xD9,
};
const Bytes SYCC_TWO_PIXELS = {
    0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00, 0x00, 0x00, 0x14, 0x66, 0x74,
    0x79, 0x70, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x2D,
    0x6A, 0x70, 0x32, 0x68, 0x00, 0x00, 0x00, 0x16, 0x69, 0x68, 0x64, 0x72, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x03, 0x07, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x63, 0x6F, 0x6C, 0x72, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x98, 0x6A, 0x70, 0x32, 0x63, 0xFF, 0x4F, 0xFF, 0x51, 0x00,
    0x2F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x03, 0x07, 0x01, 0x01, 0x07, 0x01, 0x01, 0x07, 0x01, 0x01, 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, 0x00, 0x04, 0x40, 0x40, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01,
    0x43, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45,
    0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, 0x00,
    0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0xFF, 0x93, 0xCF, 0xB4, 0x0C, 0x0B, 0x49, 0x8B, 0xC7,
    0xD4, 0x06, 0x09, 0xF7, 0x7F, 0xCF, 0xB4, 0x0C, 0x0B, 0xB3, 0xFB, 0xFF, 0xD9,
};

// The grey channel of both grey and alpha files, two rows of 8, with the alpha taken out. It is
// the expected result wherever the colours are not divided.
const Bytes GREY_ROWS = {10, 40, 70, 100, 130, 160, 190, 220, 30, 60, 90, 120, 150, 180, 210, 240};

TEST(JpxImages, AlphaFollowsSMaskInDataAndTheLevel) {
    // Each grey is multiplied by 255 and divided by its alpha: 40 with alpha 64 gives 159.4,
    // stored as 159, and 70 with 127 gives 140.6, stored as 141. 220 with alpha 100 would be 561
    // and is held at 255. Where the alpha is 0 there is nothing to divide by and the grey stays,
    // as with the 10 and the 150.
    const Bytes DIVIDED = {10, 159, 141, 199, 166, 160, 190, 255, 30, 120, 115, 120, 150, 255, 214, 240};
    struct Case {
        const char* what;
        const Bytes* file;
        PdfATarget level;
        int smask_in_data;   // -1: no entry
        const char* mask;    // "none", "smask", "stencil", "own"
        Bytes stencil_rows;  // the /Mask's bits, a byte per row (1: not painted)
        Bytes colours;       // empty: the grey as coded
        std::size_t warnings;
        double matte = -1;  // the dictionary's /Matte, none when negative
    };
    // In the /Matte case 0.5 is 128 in eight bits, and the distance from it is what gets divided:
    // 100 with alpha 128 gives 128 - 28 * 255 / 128 = 72.2, so 72, and 40 with alpha 64 falls
    // below zero and becomes 0. For the stencils, the alphas 0 64 127 128 200 255 255 100 give
    // 1110 0001, 0xE1: 127 is masked out and 128 painted. A partial alpha loses detail this way
    // and earns a warning; one of only 0 and 255 does not.
    const Case cases[] = {
        // No or a zero /SMaskInData: readers ignore the file's alpha, so the
        // transcoded image gets no mask from it.
        {"no entry at 2b", &GREY_ALPHA_PARTIAL, PdfATarget::Pdfa2b, -1, "none", {}, {}, 0},
        {"0 at 2b", &GREY_ALPHA_PARTIAL, PdfATarget::Pdfa2b, 0, "none", {}, {}, 0},
        {"no entry at 1b", &GREY_ALPHA_BINARY, PdfATarget::Pdfa1b, -1, "none", {}, {}, 0},
        {"1 at 2b: soft mask", &GREY_ALPHA_PARTIAL, PdfATarget::Pdfa2b, 1, "smask", {}, {}, 0},
        // 2: the colours were multiplied by the alpha; divided again (and
        // held to 255 where a colour was over its alpha).
        {"2 at 2b: soft mask, colours divided by the alpha",
         &GREY_ALPHA_PARTIAL,
         PdfATarget::Pdfa2b,
         2,
         "smask",
         {},
         DIVIDED,
         0},
        {"2 at 2b with /Matte [0.5]: colours blended with mid-grey",
         &GREY_ALPHA_PARTIAL,
         PdfATarget::Pdfa2b,
         2,
         "smask",
         {},
         {10, 0, 12, 72, 131, 160, 190, 255, 30, 0, 80, 120, 150, 255, 212, 240},
         0,
         0.5},
        {"a dictionary's own /SMask wins", &GREY_ALPHA_PARTIAL, PdfATarget::Pdfa2b, 1, "own", {}, {}, 0},
        // PDF/A-1: a stencil mask where the alpha is under half.
        {"1 at 1b, only 0 and 255: exact", &GREY_ALPHA_BINARY, PdfATarget::Pdfa1b, 1, "stencil", {0xCA, 0x0F}, {}, 0},
        {"1 at 1b, partial alpha", &GREY_ALPHA_PARTIAL, PdfATarget::Pdfa1b, 1, "stencil", {0xE1, 0x0C}, {}, 1},
        {"2 at 1b: stencil, colours divided by the alpha",
         &GREY_ALPHA_PARTIAL,
         PdfATarget::Pdfa1b,
         2,
         "stencil",
         {0xE1, 0x0C},
         DIVIDED,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const std::string mask = c.mask;
        Dictionary dict{
            {"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}, {"ColorSpace", Object("DeviceGray")}};
        // Left out for -1, because a missing entry and an explicit 0 are separate cases that must
        // come out the same.
        if (c.smask_in_data >= 0) dict.set("SMaskInData", Object(c.smask_in_data));
        if (c.matte >= 0) dict.set("Matte", Object(Array{Object(c.matte)}));
        ObjectId own{};
        if (mask == "own") {
            // Only the reference to this mask is compared later, so its dictionary and samples
            // need not make a complete image.
            own = document.add_object(Object(Stream(Dictionary{{"Subtype", Object("Image")}}, Bytes(16, 7))));
            dict.set("SMask", Object(own));
        }
        const ObjectId id = document.add_object(Object(Stream(std::move(dict), *c.file)));
        StepRun run(c.level);
        // The image counts once; a soft mask or stencil object added for it is not counted on top.
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        EXPECT_EQ(run.warnings.size(), c.warnings);
        const Stream& out = stream_of(document, id);
        EXPECT_EQ(*out.dict.find("Filter"), Object("FlateDecode"));
        EXPECT_FALSE(out.dict.has("SMaskInData"));
        // The colours have already been divided where that was asked for. A /Matte left behind
        // would describe a blending that is no longer in the samples.
        EXPECT_FALSE(out.dict.has("Matte"));
        EXPECT_EQ(decoded(document, id), c.colours.empty() ? GREY_ROWS : c.colours);
        const Object* smask = out.dict.find("SMask");
        const Object* stencil = out.dict.find("Mask");
        // Both masks are checked in each case, so a stencil beside a soft mask, or a mask where
        // none is wanted, fails as well.
        EXPECT_EQ(smask != nullptr, mask == "smask" || mask == "own");
        EXPECT_EQ(stencil != nullptr, mask == "stencil");
        if (mask == "own") {
            EXPECT_EQ(*smask, Object(own));
        }
        if (mask == "smask") {
            const ObjectId mask_id = *smask->if_reference();
            // The alpha goes into the mask as coded, one byte per pixel, with no threshold: that
            // is applied only for the stencil of part 1.
            EXPECT_EQ(decoded(document, mask_id),
                      (Bytes{0, 64, 127, 128, 200, 255, 255, 100, 255, 128, 200, 255, 0, 30, 250, 255}));
            // On a soft mask /Matte tells readers that the image's colours are still blended, and
            // they would divide them a second time.
            EXPECT_FALSE(stream_of(document, mask_id).dict.has("Matte"));
        }
        if (mask == "stencil") {
            const ObjectId mask_id = *stencil->if_reference();
            const Stream& m = stream_of(document, mask_id);
            // As an image mask its bits say where to paint, a 0 bit being painted and a 1 bit not.
            // With a width of 8 a row is exactly one byte, so the expected rows hold no padding.
            EXPECT_EQ(*m.dict.find("ImageMask"), Object(true));
            EXPECT_EQ(*m.dict.find("BitsPerComponent"), Object(1));
            EXPECT_EQ(*m.dict.find("Width"), Object(8));
            EXPECT_EQ(*m.dict.find("Height"), Object(2));
            EXPECT_EQ(decoded(document, mask_id), c.stencil_rows);
        }
    }
}

// A colour space in the image dictionary overrides the file's colour
// specification: the samples are read in it as coded (sYCC not turned into
// RGB), unless it needs another number of channels than the file holds.
// A /Decode stays where it fits the colours (readers apply it to JPEG 2000
// samples as to any others).
TEST(JpxImages, DictionaryColourSpaceReadsTheSamplesAsCoded) {
    const Bytes coded = {100, 90, 180, 200, 160, 60};
    // For (100, 90, 180) red is 100 + 1.402 * 52 = 172.9, green 75.9 and blue 32.7. For (200, 160,
    // 60) blue would be 256.7 and is held at 255. The 172 is why the comparison at the end allows
    // a difference of 1.
    const Bytes converted = {172, 76, 33, 105, 237, 255};  // opj_decompress's RGB
    struct Case {
        const char* what;
        const char* space;  // "", "DeviceRGB", "DeviceGray", "icc3", "icc1"
        const Bytes* samples;
        const char* written;  // the /ColorSpace after: "DeviceRGB" or "icc" (the dictionary's own)
        std::size_t warnings;
        std::size_t decode_size = 6;
        bool decode_kept = true;
    };
    // The refused spaces need one channel where the file has three; using them would read each
    // pixel as three. The file's own colour is used instead, converted to RGB, with a warning. The
    // last case keeps the colour space and loses only its /Decode, without a warning.
    const Case cases[] = {
        {"no colour space: the file's sYCC as RGB", "", &converted, "DeviceRGB", 0},
        {"DeviceRGB: the samples as coded", "DeviceRGB", &coded, "DeviceRGB", 0},
        {"an ICC profile of 3 channels", "icc3", &coded, "icc", 0},
        {"DeviceGray cannot hold 3 channels", "DeviceGray", &converted, "DeviceRGB", 1},
        {"an ICC profile of 1 channel neither", "icc1", &converted, "DeviceRGB", 1},
        {"a /Decode for another channel count goes", "DeviceRGB", &coded, "DeviceRGB", 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const std::string space = c.space;
        Array decode;
        // Pairs of 1 and 0, an inverted range for each channel. Six numbers fit three channels;
        // two fit one channel and cannot describe RGB samples.
        for (std::size_t i = 0; i < c.decode_size; ++i) decode.push_back(Object(i % 2 == 0 ? 1 : 0));
        Dictionary dict{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}, {"Decode", Object(decode)}};
        std::optional<Object> icc;
        if (space == "icc3" || space == "icc1") {
            // The data is no real profile. /N tells how many channels the space needs, and it is
            // the only thing that differs between the two ICC cases.
            const ObjectId profile = document.add_object(
                Object(Stream(Dictionary{{"N", Object(space == "icc3" ? 3 : 1)}}, bytes_of("profile"))));
            icc = Object(Array{Object("ICCBased"), Object(profile)});
            // Stored as an object and referred to, so the step has to follow the reference to
            // learn the channel count, and the check below can see that the reference itself was
            // kept.
            dict.set("ColorSpace", Object(document.add_object(Object(*icc))));
        } else if (!space.empty()) {
            dict.set("ColorSpace", Object(c.space));
        }
        const ObjectId id = document.add_object(Object(Stream(std::move(dict), SYCC_TWO_PIXELS)));
        // Part 1 has no JPEG 2000, so every case is transcoded whatever its colour space and
        // always gives samples to compare.
        StepRun run(PdfATarget::Pdfa1b);
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        // Has to stop the test on a mismatch, because the next check reads the first warning.
        ASSERT_EQ(run.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_NE(run.warnings[0].find("has 3 colour channels where its /ColorSpace needs 1"), std::string::npos)
                << run.warnings[0];
        }
        const Stream& out = stream_of(document, id);
        if (c.decode_kept)
            EXPECT_EQ(*out.dict.find("Decode"), Object(decode));
        else
            EXPECT_FALSE(out.dict.has("Decode"));
        const Object* written = out.dict.find("ColorSpace");
        ASSERT_TRUE(written);
        if (std::string(c.written) == "icc")
            EXPECT_TRUE(written->is_reference());
        else
            EXPECT_EQ(*written, Object(c.written));
        const Bytes pixels = decoded(document, id);
        // Checked before the loop, which uses the same index on both arrays.
        ASSERT_EQ(pixels.size(), c.samples->size());
        for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(pixels[i], (*c.samples)[i], 1) << "byte " << i;
    }
}

// A palette file (one component at 128 everywhere, entry i: i, 255 - i,
// i / 2): an /Indexed colour space of the dictionary reads the indices, any
// other the palette's colours.
TEST(JpxImages, IndexedSpaceReadsThePaletteIndices) {
    using namespace jpx_fixture;
    jpx_fixture::Bytes pclr;
    // 256 entries of three columns; each 7 stands for a depth of 8 bits, written as one less.
    pclr.u16(256).u8(3).u8(7).u8(7).u8(7);
    for (unsigned i = 0; i < 256; ++i) pclr.u8(i).u8(255 - i).u8(i / 2);
    jpx_fixture::Bytes cmap;
    // Maps the one coded component through the palette three times, once for each column. This is
    // what makes three channels out of a file with a single component.
    for (unsigned col = 0; col < 3; ++col) cmap.u16(0).u8(1).u8(col);
    jpx_fixture::Bytes children = colr_enum(16);
    children.append(box("pclr", pclr)).append(box("cmap", cmap));
    const Bytes file = jp2_file(children).v;
    // 255 is the highest index, not the number of entries: 256 entries of three bytes make the 768
    // bytes of the table.
    const Object indexed(
        Array{Object("Indexed"), Object("DeviceRGB"), Object(255), Object::string(std::string(768, '\0'))});
    struct Case {
        const char* what;
        std::optional<Object> space;
        Object written;
        Bytes pixel;
    };
    // Entry 128 is 128, 255 - 128 = 127 and 128 / 2 = 64. With the /Indexed space one byte per
    // pixel is kept, because the dictionary has its own table and applying the file's palette
    // first would turn indices into colours.
    const Case cases[] = {
        {"no colour space: the palette's colours", std::nullopt, Object("DeviceRGB"), {128, 127, 64}},
        {"DeviceRGB: the palette's colours", Object("DeviceRGB"), Object("DeviceRGB"), {128, 127, 64}},
        {"Indexed: the indices", indexed, indexed, {128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        Dictionary dict{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}};
        if (c.space) dict.set("ColorSpace", *c.space);
        const ObjectId id = document.add_object(Object(Stream(std::move(dict), file)));
        StepRun run(PdfATarget::Pdfa1b);
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        EXPECT_TRUE(run.warnings.empty());
        EXPECT_EQ(*stream_of(document, id).dict.find("ColorSpace"), c.written);
        const Bytes pixels = decoded(document, id);
        // The size tells the two readings apart: 768 bytes for three channels and 256 for indices.
        ASSERT_EQ(pixels.size(), 16u * 16u * c.pixel.size());
        // Looks at the first pixel only, which is enough since the image has one value everywhere.
        EXPECT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), pixels.begin()));
    }
}

// A 12-bit CMYK image (every sample at its mid level 2048): from part 2 on
// the transcoded image keeps 16 bits (2048 of 4095 is 32776 of 65535), at
// part 1 it has 8 (128); an 8-bit image stays at 8 everywhere.
TEST(JpxImages, DeepSamplesKeepSixteenBitsFromPartTwo) {
    using namespace jpx_fixture;
    // `ssiz` is the bit depth less one, so 11 means 12 bits. It goes both into the components and
    // into the header box, which must agree on the depth.
    const auto file = [](unsigned ssiz) {
        Geometry g;
        g.components = std::vector<Component>(4, Component{ssiz});
        jpx_fixture::Bytes header;
        header.append(box("ihdr", jpx_fixture::Bytes().u32(16).u32(16).u16(4).u8(ssiz).u8(7).u8(0).u8(0)));
        header.append(colr_enum(12));
        jpx_fixture::Bytes out = signature_box();
        out.append(ftyp_box()).append(box("jp2h", header)).append(box("jp2c", codestream(g)));
        return out.v;
    };
    struct Case {
        const char* what;
        unsigned ssiz;
        PdfATarget level;
        int bits;
        Bytes sample;
    };
    // Samples of 16 bits are stored high byte first: 32776 is 0x8008. At part 1, 2048 * 255 / 4095
    // is 127.5, stored as 128, the same as the middle value of the 8-bit file.
    const Case cases[] = {
        {"12 bits at 2b", 11, PdfATarget::Pdfa2b, 16, {0x80, 0x08}},
        {"12 bits at 3b", 11, PdfATarget::Pdfa3b, 16, {0x80, 0x08}},
        {"12 bits at 1b", 11, PdfATarget::Pdfa1b, 8, {128}},
        {"8 bits at 2b", 7, PdfATarget::Pdfa2b, 8, {128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(
            Object(Stream(Dictionary{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}}, file(c.ssiz))));
        StepRun run(c.level);
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        const Stream& out = stream_of(document, id);
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(c.bits));
        EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceCMYK"));
        const Bytes pixels = decoded(document, id);
        // 1024 samples in either case: 2048 bytes at 16 bits and 1024 at 8.
        ASSERT_EQ(pixels.size(), 16u * 16u * 4u * c.sample.size());
        // Advances by a whole sample, one or two bytes. The assertion inside ends the test at the
        // first difference instead of reporting every sample that follows.
        for (std::size_t i = 0; i < pixels.size(); i += c.sample.size())
            ASSERT_TRUE(std::equal(c.sample.begin(), c.sample.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i)))
                << "at byte " << i;
    }
}

TEST(JpxImages, RefusedImageIsKeptWithAWarning) {
    Document document;
    // Starts like a codestream and breaks off inside its first header segment, so neither a size
    // nor a channel count can be read.
    const Bytes broken = {0xFF, 0x4F, 0xFF, 0x51, 0x00};
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("JPXDecode")}}, broken)));
    // Run at the level that allows no JPEG 2000. Even there an image that cannot be decoded is
    // kept and reported, since dropping it would lose page content.
    StepRun run(PdfATarget::Pdfa1b);
    EXPECT_EQ(run(fix_jpx_images, document), 0u);
    EXPECT_EQ(stream_of(document, id).content, broken);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "JPEG 2000 image 1 0 R could not be decoded and was kept");
}

}  // namespace fixups_streams_test
