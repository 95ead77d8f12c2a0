// The form of a converted PDF/A file as a whole: scripts and attachments
// removed or kept by level, the catalog repaired, the metadata packet and
// the Info dictionary agreeing, and the level's save form, checked with
// qpdf, poppler and pikepdf where they are installed.
#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <regex>
#include <sstream>

#include "helpers.hpp"
#include "pdf_manip/attachments.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_xmp.hpp"
#include "pdfa_fixups/our_render.hpp"

namespace {

using namespace pdf_manip::pdfa;
using folivane_objkit::object::Bytes;
using manip_test::PdfBuilder;
using manip_test::quoted;
using manip_test::run_tool;

// Gives conversion options with a fixed clock, so that written dates are the same in each run.
// 1,800,000,000 seconds after the Unix epoch is 2027-01-15 08:00:00 UTC, the modification date
// that the metadata test expects.
PdfAConvertOptions at(PdfATarget level) {
    PdfAConvertOptions o;
    o.level = level;
    o.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
    return o;
}

// Runs a conversion on a string of PDF bytes and returns the output with its report. A fatal
// assertion cannot be used in a function that returns a value, so a failure is recorded with its
// error text and an empty pair comes back; the caller goes on with an empty file and a default
// report.
std::pair<std::string, PdfAConvertReport> convert(const std::string& input, PdfATarget level) {
    auto out = convert_bytes_with_report(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
                                         at(level));
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().to_string());
    if (!out) return {};
    return {std::string(out->first.begin(), out->first.end()), std::move(out->second)};
}

// A page with a link, an /OpenAction script, a page /AA script and a link
// whose action is a script; one more script in the names tree.
std::string scripted_document() {
    PdfBuilder b;
    // The page names its parent and the page tree names its kids, so one of the two needs an
    // object number before it has content. The tree is reserved here and filled with set once the
    // page exists; the other builders below do the same.
    const auto pages = b.reserve();
    // The backslashes reach the PDF, where they escape the parentheses inside the literal string.
    const auto open = b.add("<< /Type /Action /S /JavaScript /JS (app.alert\\('open'\\)) >>");
    const auto link =
        b.add("<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /Border [0 0 0] /A << /S /JavaScript /JS (1) >> >>");
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 700 Td (scripted) Tj ET");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /Contents {} /Annots [{}] /AA << /O << /S /JavaScript /JS (2) >> >> >>",
                    PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(link)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 "
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                             PdfBuilder::ref(page)));
    const auto catalog = b.add(
        fmt::format("<< /Type /Catalog /Pages {} /OpenAction {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(open)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(PdfaOutput, ScriptsAreRemovedAndCounted) {
    const auto [out, report] = convert(scripted_document(), PdfATarget::Pdfa2b);
    // Three actions: the one behind /OpenAction, the link's /A and the /O entry of the page's /AA.
    EXPECT_EQ(report.js_actions_removed, 3u);
    // At part 2 objects may sit in compressed object streams, which a search of the raw bytes
    // cannot look into. The reloaded page and qpdf's JSON listing further down therefore look at
    // the objects themselves.
    EXPECT_EQ(out.find("/JavaScript"), std::string::npos);
    EXPECT_EQ(out.find("/OpenAction"), std::string::npos);
    // The link stays, without its action.
    auto doc = manip_test::load(out);
    const auto page = doc.get_dictionary(doc.get_pages().at(1));
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE((*page)->has("AA"));
    EXPECT_TRUE((*page)->has("Annots"));

    const manip_test::TempDir dir("pdfa-js");
    manip_test::write_file(dir.file("out.pdf"), out);
    if (folivane_test::have_tool("pdfinfo")) {
        const auto info = run_tool("pdfinfo " + quoted(dir.file("out.pdf")));
        const auto line = info.output.find("JavaScript:");
        ASSERT_NE(line, std::string::npos) << info.output;
        // Only the rest of the JavaScript line is searched, up to its line end, since pdfinfo may
        // well print "yes" for other properties.
        EXPECT_EQ(info.output.substr(line, info.output.find('\n', line) - line).find("yes"), std::string::npos)
            << info.output;
    }
    if (folivane_test::have_tool("qpdf")) {
        const auto json = run_tool("qpdf --json " + quoted(dir.file("out.pdf")));
        EXPECT_EQ(json.status, 0);
        // The quotes belong to the search: JSON writes the key as a whole string, so a longer name
        // that merely begins with /JS is not matched.
        EXPECT_EQ(json.output.find("\"/JS\""), std::string::npos);
        EXPECT_EQ(json.output.find("\"/AA\""), std::string::npos);
    }
}

// One attached XML file, listed in the names tree and shown by a
// FileAttachment annotation on the page.
std::string attached_document(std::string_view file_name, std::string_view data) {
    // The names tree and the annotation point to one and the same file specification, so a
    // conversion that drops the file counts one file and one annotation. The file name is pasted
    // into PDF literal strings as it is and must hold no backslash or unbalanced parenthesis.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto file = b.add_stream("/Type /EmbeddedFile", std::string(data));
    const auto spec = b.add(
        fmt::format("<< /Type /Filespec /F ({0}) /UF ({0}) /EF << /F {1} >> >>", file_name, PdfBuilder::ref(file)));
    const auto annot =
        b.add(fmt::format("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS {} /Contents (invoice) >>",
                          PdfBuilder::ref(spec)));
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 200 Td (attached) Tj ET");
    const auto page = b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} /Annots [{}] >>",
                                        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(annot)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 "
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                             PdfBuilder::ref(page)));
    const auto tree = b.add(fmt::format("<< /Names [({}) {}] >>", file_name, PdfBuilder::ref(spec)));
    const auto names = b.add(fmt::format("<< /EmbeddedFiles {} >>", PdfBuilder::ref(tree)));
    const auto catalog =
        b.add(fmt::format("<< /Type /Catalog /Pages {} /Names {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(names)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Kept as one constant because later tests compare extracted files with it byte for byte, the
// final newline included.
constexpr std::string_view INVOICE = "<?xml version=\"1.0\"?><Invoice><ID>42</ID></Invoice>\n";

TEST(PdfaOutput, AttachmentsGoAtPartOne) {
    const auto [out, report] = convert(attached_document("invoice.xml", INVOICE), PdfATarget::Pdfa1b);
    // The file is counted once although it is reached by two routes, the names tree and the
    // annotation. The annotation has a count of its own, because without its file it goes too.
    EXPECT_EQ(report.embedded_files_removed, 1u);
    EXPECT_EQ(report.file_attachment_annotations_removed, 1u);
    auto doc = manip_test::load(out);
    EXPECT_TRUE(pdf_manip::attachments::list_attachments(doc).empty());
    // At part 1 the file is saved without object streams, as SaveFormByLevel checks, so dictionary
    // keys lie open in the raw bytes and this search can find them.
    EXPECT_EQ(out.find("/EmbeddedFile"), std::string::npos);
    EXPECT_EQ(out.find("<Invoice>"), std::string::npos);

    // Leaves only the outside check undone when the tool is missing; the checks above have already
    // run.
    if (!folivane_test::have_tool("pdfdetach")) return;
    const manip_test::TempDir dir("pdfa-att1");
    manip_test::write_file(dir.file("out.pdf"), out);
    const auto list = run_tool("pdfdetach -list " + quoted(dir.file("out.pdf")));
    EXPECT_NE(list.output.find("0 embedded files"), std::string::npos) << list.output;
}

TEST(PdfaOutput, PartTwoKeepsOnlyPdfaAttachments) {
    // A PDF/A-1b file of our own making may stay; the XML may not.
    const auto [inner, inner_report] = convert(manip_test::text_document({"inner"}), PdfATarget::Pdfa1b);
    // The XML comes from the builder and the PDF/A file is added through the library itself, so
    // the names tree holds two files that differ only in whether part 2 allows them. One must be
    // counted as removed and the other must stay.
    std::string input = attached_document("invoice.xml", INVOICE);
    auto doc = manip_test::load(input);
    ASSERT_TRUE(pdf_manip::attachments::add_attachment(
                    doc, "inner.pdf", std::span(reinterpret_cast<const std::uint8_t*>(inner.data()), inner.size()),
                    "application/pdf")
                    .has_value());
    // The conversion helper takes bytes, so the document changed in memory is first written out to
    // a buffer.
    Bytes saved;
    folivane_objkit::writer::VecSink sink(saved);
    ASSERT_TRUE(doc.save_internal(sink).has_value());
    const auto [out, report] = convert(std::string(saved.begin(), saved.end()), PdfATarget::Pdfa2b);
    EXPECT_EQ(report.embedded_files_removed, 1u);
    auto result = manip_test::load(out);
    const auto left = pdf_manip::attachments::list_attachments(result);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "inner.pdf");
    const auto bytes = pdf_manip::attachments::extract_attachment(result, "inner.pdf");
    ASSERT_TRUE(bytes.has_value());
    // The kept attachment must come back byte for byte. It was accepted as a PDF/A file in just
    // this form, and a rewritten copy would be a different file.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), inner);
}

// Associated files as LuaTeX's tagged output writes them: an XML file in
// the names tree and the catalog's /AF, the same kind of file for a
// structure element, and a direct one in a page's /AF; beside them a PDF/A
// attachment, also in the catalog's /AF. Whatever loses its file must not
// stay a file specification that claims one (/Type /Filespec without /EF,
// which part 2 validators reject) nor an associated file that names
// nothing.
std::string associated_files_document(std::string_view pdfa_attachment) {
    // Builds four embedded files, each reached in its own way: the XML by the names tree and the
    // catalog, the TeX source by a structure element, the PDF by the names tree and the catalog,
    // and the page data by the page alone. The source stream is also named under /RF, yet it is
    // one stream and counts once.
    PdfBuilder b;
    const auto pages = b.reserve();
    // In a PDF name #2F stands for a slash, so this subtype is the media type text/xml.
    const auto xml = b.add_stream("/Type /EmbeddedFile /Subtype /text#2Fxml", std::string(INVOICE));
    const auto xml_spec = b.add(fmt::format(
        "<< /Type /Filespec /F (invoice.xml) /UF (invoice.xml) /AFRelationship /Data /EF << /F {0} /UF {0} >> >>",
        PdfBuilder::ref(xml)));
    const auto source = b.add_stream("/Type /EmbeddedFile", "$y=0$");
    const auto source_spec = b.add(fmt::format(
        "<< /Type /Filespec /F (eq.tex) /AFRelationship /Source /EF << /F {} >> /RF << /F [(eq.tex) {}] >> >>",
        PdfBuilder::ref(source), PdfBuilder::ref(source)));
    const auto inner = b.add_stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", std::string(pdfa_attachment));
    const auto inner_spec = b.add(
        fmt::format("<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf) /EF << /F {} >> >>", PdfBuilder::ref(inner)));
    const auto page_file = b.add_stream("/Type /EmbeddedFile", "page data");
    const auto content = b.add_stream("", "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 200 Td (associated) Tj ET EMC");
    // This specification is written directly inside the array, spells its type with a capital S
    // and gives no file name. At part 3 it is therefore expected in the list under the substitute
    // name "attachment".
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /Contents {} /StructParents 0 /AF [<< /Type /FileSpec /EF << /F {} >> >>] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(page_file)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 "
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                             PdfBuilder::ref(page)));
    const auto tree_root = b.reserve();
    const auto element =
        b.add(fmt::format("<< /Type /StructElem /S /Formula /P {} /Pg {} /K 0 /AF [{}] >>", PdfBuilder::ref(tree_root),
                          PdfBuilder::ref(page), PdfBuilder::ref(source_spec)));
    b.set(tree_root, fmt::format("<< /Type /StructTreeRoot /K [{}] >>", PdfBuilder::ref(element)));
    // The keys of a name tree must be in sorted order, since readers may search it by halves:
    // inner.pdf comes before invoice.xml.
    const auto tree = b.add(fmt::format("<< /Names [(inner.pdf) {} (invoice.xml) {}] >>", PdfBuilder::ref(inner_spec),
                                        PdfBuilder::ref(xml_spec)));
    const auto catalog = b.add(fmt::format(
        "<< /Type /Catalog /Pages {} /StructTreeRoot {} /MarkInfo << /Marked true >> /Names << /EmbeddedFiles {} >> "
        "/AF [{} {}] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(tree_root), PdfBuilder::ref(tree), PdfBuilder::ref(inner_spec),
        PdfBuilder::ref(xml_spec)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Every file specification dictionary of the saved file (objects and the
// dictionaries written inside them): its /Type and whether it has /EF.
std::vector<std::pair<std::string, bool>> file_specifications(const folivane_objkit::document::Document& doc) {
    using folivane_objkit::object::Object;
    std::vector<std::pair<std::string, bool>> specs;
    // A lambda cannot name itself, so it receives itself as its first argument. It goes down into
    // dictionaries and arrays but does not follow references: the loop below starts from each
    // object of the file in turn, so nothing is missed and circular references cannot trap it.
    const auto walk = [&](auto&& self, const Object& value) -> void {
        if (const auto* dict = value.if_dict()) {
            const Object* type = dict->find("Type");
            const std::string* name = type ? type->if_name() : nullptr;
            // A dictionary counts by its /EF, its /UF or its type. One that has only /F is not
            // taken, because other dictionaries use that key too; in an annotation, for instance,
            // it holds the flags.
            if (dict->has("EF") || dict->has("UF") || (name && (*name == "Filespec" || *name == "FileSpec")))
                specs.emplace_back(name ? *name : "", dict->has("EF"));
            for (const auto& entry : *dict) self(self, entry.value);
        } else if (const auto* array = value.if_array()) {
            for (const Object& element : *array) self(self, element);
        }
    };
    for (const auto& [id, object] : std::as_const(doc.objects)) walk(walk, object);
    return specs;
}

TEST(PdfaOutput, FilesTakenOutLeaveNoFileSpecificationClaimingThem) {
    const auto [inner, inner_report] = convert(manip_test::text_document({"inner"}), PdfATarget::Pdfa1b);
    const std::string input = associated_files_document(inner);
    // The counts follow from the four files. Part 1 allows none and removes 4, part 2 keeps the
    // PDF/A file and removes 3, and part 3 removes 0. The names are compared in order, and the
    // part 3 list includes "attachment" for the page's file, which had no name.
    const struct {
        PdfATarget level;
        std::uint64_t removed;
        std::vector<std::string> listed;
    } cases[] = {{PdfATarget::Pdfa1b, 4, {}},
                 {PdfATarget::Pdfa2b, 3, {"inner.pdf"}},
                 {PdfATarget::Pdfa2u, 3, {"inner.pdf"}},
                 {PdfATarget::Pdfa3b, 0, {"attachment", "eq.tex", "inner.pdf", "invoice.xml"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(target_name(c.level)));
        const auto [out, report] = convert(input, c.level);
        EXPECT_EQ(report.embedded_files_removed, c.removed);
        auto doc = manip_test::load(out);
        std::vector<std::string> listed;
        for (const auto& info : pdf_manip::attachments::list_attachments(doc)) listed.push_back(info.name);
        EXPECT_EQ(listed, c.listed);
        // No file specification names a type it no longer is.
        for (const auto& [type, embeds] : file_specifications(doc))
            EXPECT_TRUE(embeds || type.empty()) << "a /" << type << " without /EF";
        const auto catalog = doc.catalog();
        ASSERT_TRUE(catalog.has_value());
        const auto* af = (*catalog)->find("AF");
        const auto* names = (*catalog)->find("Names");
        const auto page = doc.get_dictionary(doc.get_pages().at(1));
        ASSERT_TRUE(page.has_value());
        // The value may be written in place or stand behind a reference; following it through the
        // document covers both forms, and a reference that leads nowhere gives null.
        const auto resolved = [&](const folivane_objkit::object::Object& value) {
            const auto target = doc.dereference(value);
            return target ? target->second : nullptr;
        };
        if (c.level == PdfATarget::Pdfa3b) {
            ASSERT_NE(af, nullptr);
            // The input's catalog named two associated files. At part 3 all four are expected
            // there, since the source of the formula and the page's file join them. The rest of
            // the loop checks removals and does not apply to this level.
            EXPECT_EQ(af->if_array()->size(), 4u);
            EXPECT_TRUE((*page)->has("AF"));
            continue;
        }
        // The page's and the structure element's associations embedded
        // nothing PDF/A allows: they go; the catalog keeps the PDF/A file's.
        EXPECT_FALSE((*page)->has("AF"));
        EXPECT_EQ(out.find("/Source"), std::string::npos);
        if (c.level == PdfATarget::Pdfa1b) {
            // With no file left, the catalog's /AF must go altogether. For the names tree two
            // outcomes are accepted: no /Names at all, or one without /EmbeddedFiles.
            EXPECT_EQ(af, nullptr);
            const auto* names_dict = names ? resolved(*names)->if_dict() : nullptr;
            EXPECT_TRUE(names_dict == nullptr || !names_dict->has("EmbeddedFiles"));
        } else {
            ASSERT_NE(af, nullptr);
            const auto* kept = resolved(*af)->if_array();
            ASSERT_NE(kept, nullptr);
            // Of the catalog's two entries one stays. Its /UF is then read, to be sure that the
            // survivor is the PDF/A file and not the XML.
            ASSERT_EQ(kept->size(), 1u);
            const auto spec = doc.dereference((*kept)[0]);
            ASSERT_TRUE(spec.has_value());
            const auto* uf = spec->second->if_dict()->find("UF");
            ASSERT_NE(uf, nullptr);
            EXPECT_EQ(std::string(uf->if_string()->bytes.begin(), uf->if_string()->bytes.end()), "inner.pdf");
        }
        const manip_test::TempDir dir("pdfa-af");
        manip_test::write_file(dir.file("out.pdf"), out);
        if (folivane_test::have_tool("qpdf")) {
            const auto checked = run_tool("qpdf --check " + quoted(dir.file("out.pdf")));
            EXPECT_EQ(checked.status, 0) << checked.output;
        }
        if (folivane_test::have_tool("pdfdetach")) {
            const auto list = run_tool("pdfdetach -list " + quoted(dir.file("out.pdf")));
            // The expected number is the length of the list for this level, so pdfdetach has to
            // agree with the library's own listing: 0 files at part 1 and 1 at part 2.
            EXPECT_NE(list.output.find(fmt::format("{} embedded files", c.listed.size())), std::string::npos)
                << list.output;
        }
    }
}

TEST(PdfaOutput, PartThreeKeepsAttachmentsAndDescribesThem) {
    const auto [out, report] = convert(attached_document("invoice.xml", INVOICE), PdfATarget::Pdfa3b);
    EXPECT_EQ(report.embedded_files_removed, 0u);
    EXPECT_EQ(report.file_attachment_annotations_removed, 0u);
    // The input's stream had no /Subtype, so the conversion must have supplied the media type.
    // Searching the raw bytes works at this level too, because a stream and its dictionary cannot
    // be stored inside an object stream.
    EXPECT_NE(out.find("/text#2Fxml"), std::string::npos);

    const manip_test::TempDir dir("pdfa-att3");
    manip_test::write_file(dir.file("out.pdf"), out);
    if (folivane_test::have_tool("pdfdetach")) {
        const auto saved =
            run_tool("pdfdetach -save 1 -o " + quoted(dir.file("back.xml")) + " " + quoted(dir.file("out.pdf")));
        EXPECT_EQ(saved.status, 0) << saved.output;
        EXPECT_EQ(manip_test::read_file(dir.file("back.xml")), INVOICE);
    }
    // The import is tried first, so that a Python without pikepdf skips the check and does not
    // fail it.
    if (folivane_test::have_tool("/usr/bin/python3") && run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0) {
        const auto check = run_tool(
            "/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); af=p.Root.AF; "
            "spec=p.Root.Names.EmbeddedFiles.Names[1]; "
            "print(len(af), af[0].objgen==spec.objgen, str(spec.AFRelationship), str(spec.EF.F.Subtype), "
            "'/ModDate' in spec.EF.F.Params)\" " +
            quoted(dir.file("out.pdf")));
        // The values printed are, in order: one entry in the catalog's /AF, that entry being the
        // same object as the one in the names tree, a relationship filled in as /Unspecified, the
        // media type with its slash decoded, and a modification date in the stream's parameters.
        // Names[1] is the first file, since the array alternates keys and values.
        EXPECT_EQ(check.output, "1 True /Unspecified /text/xml True\n");
    }
}

// Files embedded only for a note and for a page (an associated file), with
// no names tree: at part 3 both become listed attachments under their names,
// with /F and /UF, and come back whole.
TEST(PdfaOutput, PartThreeListsFilesEmbeddedOutsideTheNamesTree) {
    // The two files lack different things. The note's specification has /F but no /UF; the page's
    // has neither, and its stream has no /Type. Neither stands in a names tree, because the
    // catalog has none.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto note_file = b.add_stream("/Type /EmbeddedFile", "note data\n");
    // A media player's file, written without its stream type.
    const auto page_file = b.add_stream("", std::string(INVOICE));
    const auto note_spec =
        b.add(fmt::format("<< /Type /Filespec /F (a.txt) /EF << /F {} >> >>", PdfBuilder::ref(note_file)));
    const auto page_spec = b.add(fmt::format("<< /Type /Filespec /EF << /F {} >> >>", PdfBuilder::ref(page_file)));
    const auto annot =
        b.add(fmt::format("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS {} /Contents (a) >>",
                          PdfBuilder::ref(note_spec)));
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 200 Td (attached) Tj ET");
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} /Annots [{}] /AF [{}] >>", PdfBuilder::ref(pages),
                          PdfBuilder::ref(content), PdfBuilder::ref(annot), PdfBuilder::ref(page_spec)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 "
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                             PdfBuilder::ref(page)));
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));

    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa3b);
    EXPECT_EQ(report.embedded_files_removed, 0u);
    auto doc = manip_test::load(out);
    const auto listed = pdf_manip::attachments::list_attachments(doc);
    // Both files must now be listed. The first keeps the name from its /F, and the second gets
    // "attachment", as it had no name to keep.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "a.txt");
    EXPECT_EQ(listed[1].name, "attachment");
    const auto note_bytes = pdf_manip::attachments::extract_attachment(doc, "a.txt");
    ASSERT_TRUE(note_bytes.has_value());
    EXPECT_EQ(std::string(note_bytes->begin(), note_bytes->end()), "note data\n");
    const auto page_bytes = pdf_manip::attachments::extract_attachment(doc, "attachment");
    ASSERT_TRUE(page_bytes.has_value());
    EXPECT_EQ(std::string(page_bytes->begin(), page_bytes->end()), INVOICE);

    if (folivane_test::have_tool("/usr/bin/python3") && run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0) {
        const manip_test::TempDir dir("pdfa-att3-unlisted");
        manip_test::write_file(dir.file("out.pdf"), out);
        // Each listed specification is the one the note and the page point
        // at, and names its file both ways.
        const auto check = run_tool(
            "/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
            "t=p.Root.Names.EmbeddedFiles.Names; "
            "pg=p.pages[0].obj; print(t[1].objgen==pg.Annots[0].FS.objgen, t[3].objgen==pg.AF[0].objgen, "
            "[str(t[i].F)+'|'+str(t[i].UF) for i in (1,3)], str(t[3].EF.F.Type))\" " +
            quoted(dir.file("out.pdf")));
        // The names array alternates keys and values, so indexes 1 and 3 are the two
        // specifications. Comparing object identities shows that the tree lists the objects
        // already in use, not copies. The last value shows that the missing stream type was added.
        EXPECT_EQ(check.output, "True True ['a.txt|a.txt', 'attachment|attachment'] /EmbeddedFile\n");
    }
}

TEST(PdfaOutput, CatalogRepair) {
    // One broken input goes through three levels. Its catalog has no /Type, overrides the version,
    // carries a script, requirements and permissions, has a form with XFA data, and holds two
    // layer configurations of the same name, each with an automatic state entry, /AS.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 200 Td (form) Tj ET");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(content)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 300 300] /Resources << /Font << /F1 "
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                             PdfBuilder::ref(page)));
    const auto xfa = b.add_stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>");
    const auto catalog = b.add(fmt::format(
        "<< /Pages {} /Version /2.0 /AA << /WC << /S /JavaScript /JS (1) >> >> /Requirements [<< /Type /Requirement "
        "/S /EnableJavaScripts >>] /Perms << /DocMDP << >> /UR << >> >> /AcroForm << /Fields [] /NeedAppearances "
        "true /XFA {} >> /OCProperties << /OCGs [] /D << /Name (Alt) /AS [<< /Event /View /Category [/View] /OCGs [] "
        ">>] >> /Configs [<< "
        "/Name (Alt) /AS [<< /Event /Print /Category [/Print] /OCGs [] >>] >>] >> >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(xfa)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));

    const struct {
        PdfATarget level;
        // One flag drives several expectations. Where it is true, /Requirements, /UR and /AS must
        // go; at part 1, where it is false, /Requirements and /UR stay and the optional content
        // goes as a whole.
        bool perms_trimmed;
    } cases[] = {{PdfATarget::Pdfa1b, false}, {PdfATarget::Pdfa2b, true}, {PdfATarget::Pdfa3b, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(target_name(c.level)));
        const auto [out, report] = convert(b.build(), c.level);
        auto doc = manip_test::load(out);
        const auto catalog_dict = doc.catalog();
        ASSERT_TRUE(catalog_dict.has_value());
        const auto& cat = **catalog_dict;
        EXPECT_TRUE(cat.has_type("Catalog"));
        EXPECT_FALSE(cat.has("AA"));
        // A /Version in the catalog can override the one in the file header, so a leftover 2.0
        // would contradict the header that the level asks for.
        EXPECT_FALSE(cat.has("Version"));
        const auto form = doc.get_dict_in_dict(cat, "AcroForm");
        ASSERT_TRUE(form.has_value());
        EXPECT_FALSE((*form)->has("XFA"));
        // The key must be gone, not merely set to false. The same holds for /XFA above, while the
        // form dictionary itself has to stay.
        EXPECT_FALSE((*form)->has("NeedAppearances"));
        EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                            "the XFA form was removed; its fields keep their AcroForm appearances"),
                  report.warnings.end());
        EXPECT_EQ(cat.has("Requirements"), !c.perms_trimmed);
        const auto perms = doc.get_dict_in_dict(cat, "Perms");
        ASSERT_TRUE(perms.has_value());
        EXPECT_TRUE((*perms)->has("DocMDP"));
        EXPECT_EQ((*perms)->has("UR"), !c.perms_trimmed);
        const auto oc = doc.get_dict_in_dict(cat, "OCProperties");
        // PDF/A-1 has no optional content at all.
        EXPECT_EQ(oc.has_value(), c.perms_trimmed);
        // Past this point only the 2b and 3b cases go on. For them /AS must be gone from both
        // configurations, and the second "Alt" must come out as "Alt (2)", because two
        // configurations may not share a name.
        if (!oc) continue;
        const auto d = doc.get_dict_in_dict(**oc, "D");
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ((*d)->has("AS"), !c.perms_trimmed);
        const auto* configs = (*oc)->find("Configs");
        ASSERT_TRUE(configs && configs->if_array());
        const auto& other = *configs->if_array()->front().if_dict();
        EXPECT_EQ(other.has("AS"), !c.perms_trimmed);
        EXPECT_EQ(other.find("Name")->if_string()->bytes, c.perms_trimmed ? "Alt (2)" : "Alt");
    }
}

// A tree of one empty page: (the tree, the page).
std::pair<std::uint32_t, std::uint32_t> one_page(PdfBuilder& b) {
    // Adds a page with neither content nor resources and returns the two object numbers. The
    // caller still has to add a catalog and the trailer before building.
    const auto pages = b.reserve();
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 100 100] >>", PdfBuilder::ref(pages)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    return {pages, page};
}

// Optional content at PDF/A-2: a configuration without a /Name gets one,
// and each /Order lists every group (one left out is added after the rest).
TEST(PdfaOutput, OptionalContentConfigurationsNamedAndOrdered) {
    PdfBuilder b;
    const auto [pages, page] = one_page(b);
    const auto shown = b.add("<< /Type /OCG /Name (Shown) >>");
    const auto hidden = b.add("<< /Type /OCG /Name (Hidden) >>");
    // The array is an object of its own and nested: a label followed by an inner array with one
    // group. The repair has to follow the reference and leave that nesting alone.
    const auto order = b.add(fmt::format("[(Label) [{}]]", PdfBuilder::ref(shown)));
    // Each configuration lacks something. The default one has no name and an empty /Order, the
    // first extra one has no name and an /Order with only one group, and the second extra one
    // already uses the name "Default", which the default configuration is about to receive.
    const auto catalog = b.add(fmt::format(
        "<< /Type /Catalog /Pages {} /OCProperties << /OCGs [{} {}] /D << /Order [] /OFF [{}] >> /Configs [<< /Order "
        "{} >> << /Name (Default) >>] >> >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(shown), PdfBuilder::ref(hidden), PdfBuilder::ref(hidden),
        PdfBuilder::ref(order)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa2b);
    auto doc = manip_test::load(out);
    const auto oc = doc.get_dict_in_dict(**doc.catalog(), "OCProperties");
    ASSERT_TRUE(oc.has_value());
    const auto d = doc.get_dict_in_dict(**oc, "D");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)->find("Name")->if_string()->bytes, "Default");
    // Collects the object numbers of references at the top level of an array; labels and nested
    // arrays are passed over. An /Order that gives the same numbers as /OCGs therefore lists both
    // groups directly and in the same order.
    const auto refs = [&](const folivane_objkit::object::Object& array) {
        std::vector<std::uint32_t> numbers;
        for (const auto& element : *array.if_array())
            if (const auto* ref = element.if_reference()) numbers.push_back(ref->number);
        return numbers;
    };
    // The object numbers are the output's: the groups keep their order.
    const auto groups = refs(*(*oc)->find("OCGs"));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(refs(*(*d)->find("Order")), groups);
    const auto& configs = *(*oc)->find("Configs")->if_array();
    const auto& first = *configs[0].if_dict();
    EXPECT_EQ(first.find("Name")->if_string()->bytes, "Configuration");
    // The referenced /Order keeps its label and nested group, and gains the other.
    const auto* order_ref = first.find("Order")->if_reference();
    ASSERT_NE(order_ref, nullptr);
    const auto written = doc.get_object(*order_ref);
    ASSERT_TRUE(written.has_value() && (*written)->if_array());
    // Three elements: the label, the nested array with the shown group, and the hidden group added
    // at the end. A size of 2 would mean that the missing group had not been added.
    ASSERT_EQ((*written)->if_array()->size(), 3u);
    EXPECT_EQ((*written)->if_array()->at(2).if_reference()->number, groups[1]);
    // A name given twice is made unique.
    EXPECT_EQ(configs[1].if_dict()->find("Name")->if_string()->bytes, "Default (2)");
}

// A signed file: the conversion rewrites the signed bytes, so the signature
// values go (the fields stay), with the permissions and flags that name
// them, and the report says so first: the notes of the steps before (here
// a transfer function and an image interpolation) do not hide it.
TEST(PdfaOutput, SignaturesOfTheInputAreRemovedAndAnnounced) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // A grey image of one pixel, so its data is a single byte. /Interpolate here and the /TR in
    // the graphics state below each cause a note from another step, so there are other warnings
    // that could stand before the one about the signature.
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Interpolate true",
        std::string(1, '\x80'));
    const auto content = b.add_stream("", "/G0 gs q 10 0 0 10 0 0 cm /Im0 Do Q");
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 100 100] /Contents {} /Resources << /ExtGState << /G0 << /TR "
        "/Identity >> >> /XObject << /Im0 {} >> >> >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(image)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    // The field's widget and the catalog's /DocMDP both point to this one object, so the report
    // must count one signature, not two.
    const auto value = b.add("<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>");
    const auto widget =
        b.add(fmt::format("<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /V {} >>", PdfBuilder::ref(value)));
    // The field type and name stand on the parent and the signature value on its kid, so a search
    // for signatures has to join the two levels to recognise this one.
    const auto parent = b.add(fmt::format("<< /FT /Sig /T (Approval) /Kids [{}] >>", PdfBuilder::ref(widget)));
    const auto text = b.add("<< /FT /Tx /T (Name) /V (kept) >>");
    // /Fields through a reference, as TeX's signature packages write it.
    const auto fields = b.add(fmt::format("[{} {}]", PdfBuilder::ref(parent), PdfBuilder::ref(text)));
    const auto catalog = b.add(
        fmt::format("<< /Type /Catalog /Pages {} /AcroForm << /Fields {} /SigFlags 3 >> /Perms << /DocMDP {} >> >>",
                    PdfBuilder::ref(pages), PdfBuilder::ref(fields), PdfBuilder::ref(value)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa2b);
    std::string warnings;
    for (const std::string& warning : report.warnings) warnings += warning + "\n";
    // A fatal check, since calling front on an empty list is undefined. Three is the signature
    // warning plus the notes for the transfer function and the interpolation.
    ASSERT_GE(report.warnings.size(), 3u) << warnings;
    EXPECT_EQ(report.warnings.front(),
              "1 signature was removed: the conversion changes the bytes it signed; sign the converted file");
    // The interface words it by its code and count.
    const auto coded = std::find_if(report.coded_warnings.begin(), report.coded_warnings.end(),
                                    [](const auto& w) { return w.code == "signatures-removed"; });
    // Stops here if the code is absent, because the next lines read through the iterator. The
    // coded entry must carry the same text as the plain warning, with the count beside it as a
    // parameter.
    ASSERT_NE(coded, report.coded_warnings.end());
    EXPECT_EQ(coded->text, report.warnings.front());
    EXPECT_EQ(coded->params, (std::vector<std::pair<std::string, std::string>>{{"count", "1"}}));
    auto doc = manip_test::load(out);
    const auto& cat = **doc.catalog();
    // /DocMDP was the only entry and it pointed to the removed signature, so the whole dictionary
    // goes.
    EXPECT_FALSE(cat.has("Perms"));
    const auto form = doc.get_dict_in_dict(cat, "AcroForm");
    ASSERT_TRUE(form.has_value());
    EXPECT_FALSE((*form)->has("SigFlags"));
    EXPECT_EQ(out.find("/ByteRange"), std::string::npos);
    // Other fields keep their values.
    const auto listed = doc.dereference(*(*form)->find("Fields"));
    // Still two fields: the signature field stays, without its value, and the text field keeps its
    // second place, where the next line looks for it.
    ASSERT_TRUE(listed.has_value() && listed->second->if_array() && listed->second->if_array()->size() == 2);
    const auto kept = doc.get_object(*listed->second->if_array()->at(1).if_reference());
    ASSERT_TRUE(kept.has_value() && (*kept)->if_dict());
    EXPECT_EQ((*kept)->if_dict()->find("V")->if_string()->bytes, "kept");
}

TEST(PdfaOutput, SaveFormByLevel) {
    const manip_test::TempDir dir("pdfa-save");
    const struct {
        PdfATarget level;
        std::string_view header;
        // True where a classic cross-reference table is expected. That is the part 1 case, since
        // PDF 1.4 has no object streams or cross-reference streams.
        bool table;
    } cases[] = {{PdfATarget::Pdfa1b, "%PDF-1.4\n", true},
                 {PdfATarget::Pdfa2b, "%PDF-1.7\n", false},
                 {PdfATarget::Pdfa3u, "%PDF-1.7\n", false}};
    // The input's first identifier stays; an input without one gets a new pair.
    const std::string with_id = manip_test::text_document({"one", "two"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(target_name(c.level)));
        const auto [out, report] = convert(with_id, c.level);
        // Each header is nine characters long with its newline, so index 9 starts the comment line
        // and indexes 10 to 13 are its four bytes. Bytes of 0x80 and above tell transfer programs
        // that the file is binary.
        EXPECT_EQ(out.substr(0, 9), c.header);
        // Four bytes above 127 on the comment line.
        EXPECT_EQ(out[9], '%');
        for (int k = 10; k < 14; ++k) EXPECT_GE(static_cast<unsigned char>(out[k]), 0x80);
        EXPECT_TRUE(out.ends_with("%%EOF\n"));
        EXPECT_EQ(out.find("/Encrypt"), std::string::npos);
        auto doc = manip_test::load(out);
        // PDF/A requires an identifier in the trailer. Both of its strings are expected to be 16
        // bytes long.
        const auto* ids = doc.trailer.find("ID");
        ASSERT_TRUE(ids && ids->if_array());
        ASSERT_EQ(ids->if_array()->size(), 2u);
        for (const auto& id : *ids->if_array()) {
            ASSERT_TRUE(id.if_string());
            EXPECT_EQ(id.if_string()->bytes.size(), 16u);
        }

        if (!folivane_test::have_tool("qpdf")) continue;
        const auto path = dir.file(std::string(target_name(c.level)) + ".pdf");
        manip_test::write_file(path, out);
        const auto check = run_tool("qpdf --check " + quoted(path));
        EXPECT_EQ(check.status, 0) << check.output;
        const auto xref = run_tool("qpdf --show-xref " + quoted(path));
        // A classic table lists offsets only; object streams show as "compressed".
        EXPECT_EQ(xref.output.find(": compressed") == std::string::npos, c.table) << xref.output;
    }
}

TEST(PdfaOutput, InputIdentifierIsKept) {
    PdfBuilder b;
    const auto [pages, page] = one_page(b);
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    // Both halves start out the same, as in a file that has never been updated, so a changed
    // second half can come only from the conversion.
    b.trailer("/Root " + PdfBuilder::ref(catalog) +
              " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa1b);
    auto doc = manip_test::load(out);
    const auto& ids = *doc.trailer.find("ID")->if_array();
    // The length is given because the value begins with a zero byte; built from the literal alone,
    // the string would end there and be empty.
    EXPECT_EQ(ids[0].if_string()->bytes,
              std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
    // The first half identifies the document through all its versions and stays. The second
    // identifies this version, so it has to change when the file is rewritten.
    EXPECT_NE(ids[1].if_string()->bytes, ids[0].if_string()->bytes);
}

TEST(PdfaOutput, MetadataAgreesWithInfoAndStaysUnfiltered) {
    PdfBuilder b;
    const auto [pages, page] = one_page(b);
    // An old packet with a title the Info dictionary lacks and a schema of its own.
    const auto old = b.add_stream("/Type /Metadata /Subtype /XML",
                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                  "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                  "xmlns:my=\"urn:my\"><dc:title><rdf:Alt><rdf:li "
                                  "xml:lang=\"x-default\">Old &amp; kept</rdf:li></rdf:Alt></dc:title><my:Secret>s</"
                                  "my:Secret></rdf:Description></rdf:RDF></x:xmpmeta>");
    // The values are chosen to be awkward. The hexadecimal strings are UTF-16 with a byte order
    // mark, two of them hold control characters, the creator has outer spaces, the date has no
    // offset and the title is missing.
    const auto info = b.add(
        "<< /Author <FEFF00C9006D0069006C0065> /CreationDate (D:20200323160633) /Trapped /False /Creator ( TeX "
        "output ) /Subject <FEFF0053007500620000> /Producer <FEFF005000070072> >>");
    const auto catalog =
        b.add(fmt::format("<< /Type /Catalog /Pages {} /Metadata {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(old)));
    b.trailer("/Root " + PdfBuilder::ref(catalog) + " /Info " + PdfBuilder::ref(info));
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa2u);
    // The new packet is written from known properties and does not carry over the old one's own
    // schema. The packet is stored unfiltered, so this search reads its real text.
    EXPECT_EQ(out.find("my:Secret"), std::string::npos);

    auto doc = manip_test::load(out);
    const auto cat = doc.catalog();
    ASSERT_TRUE(cat.has_value());
    const auto meta = doc.dereference(*(*cat)->find("Metadata"));
    ASSERT_TRUE(meta.has_value());
    const auto* stream = meta->second->if_stream();
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->dict.has("Filter"));
    EXPECT_TRUE(stream->dict.has_type("Metadata"));
    const auto props = pdf_manip::pdfa_xmp::read_packet(stream->content);
    ASSERT_TRUE(props.has_value()) << props.error();
    // The title crosses from the old packet to both places: here it is in the new packet, and
    // further down the Info dictionary, which had none, must show the same text. The ampersand
    // must come back decoded once.
    EXPECT_EQ(props->title, "Old & kept");
    ASSERT_EQ(props->creators.size(), 1u);
    EXPECT_EQ(props->creators[0], "\u00C9mile");
    // One instant, with its offset written out on both sides.
    EXPECT_EQ(pdf_manip::pdfa_xmp::xmp_date(*props->create_date), "2020-03-23T16:06:33+00:00");
    // The fixed clock from the options, not the time of the run. The Info dictionary's /ModDate
    // below is the same instant in PDF notation.
    EXPECT_EQ(pdf_manip::pdfa_xmp::xmp_date(*props->modify_date), "2027-01-15T08:00:00+00:00");
    EXPECT_NE(out.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    EXPECT_NE(out.find("<pdfaid:conformance>U</pdfaid:conformance>"), std::string::npos);

    const auto info_dict = doc.get_dict_in_dict(doc.trailer, "Info");
    ASSERT_TRUE(info_dict.has_value());
    // The input date had no offset and is taken as UTC. Writing the offset out on both sides keeps
    // a reader from judging the two dates in different time zones.
    EXPECT_EQ((*info_dict)->find("CreationDate")->if_string()->bytes, "D:20200323160633+00'00'");
    EXPECT_EQ((*info_dict)->find("ModDate")->if_string()->bytes, "D:20270115080000+00'00'");
    EXPECT_EQ((*info_dict)->find("Title")->if_string()->bytes, "Old & kept");
    EXPECT_FALSE((*info_dict)->has("Trapped"));
    // A packet reader trims an element's text: both sides carry the value
    // without its outer spaces, or they would differ.
    EXPECT_EQ((*info_dict)->find("Creator")->if_string()->bytes, "TeX output");
    EXPECT_EQ(props->creator_tool, "TeX output");
    // XML cannot carry a NUL or a bell character: the packet goes
    // without them, and so does the Info value beside it.
    EXPECT_EQ(props->description, "Sub");
    EXPECT_EQ((*info_dict)->find("Subject")->if_string()->bytes, "Sub");
    EXPECT_EQ(props->producer, "Pr");
    EXPECT_EQ((*info_dict)->find("Producer")->if_string()->bytes, "Pr");
}

TEST(PdfaOutput, UntaggedDocumentAtLevelAIsLabelledAndWarned) {
    const std::string warning =
        "the document has no logical structure, which PDF/A-2a requires; convert it at level 2b, or tag it first";
    // The missing structure does not stop the conversion: the file is still labelled with
    // conformance A, and the warning tells the user what is lacking.
    const auto [out, report] = convert(manip_test::text_document({"plain"}), PdfATarget::Pdfa2a);
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), warning), report.warnings.end());
    EXPECT_NE(out.find("<pdfaid:conformance>A</pdfaid:conformance>"), std::string::npos);
    const auto [b_out, b_report] = convert(manip_test::text_document({"plain"}), PdfATarget::Pdfa2b);
    // At 2b the only messages are about the embedding of its Helvetica.
    EXPECT_EQ(b_report.warnings,
              (std::vector<std::string>{"font Helvetica embedded from <bundled Helvetica>",
                                        "1 font required embedding during conversion (including generated resources); "
                                        "resolved or fallback fonts may change glyph shapes and text geometry"}));
}

TEST(PdfaOutput, LongStringsAreCutByLevel) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // The length lies between the two limits: 40,000 is less than PDF/A-1's 65,535 bytes and more
    // than PDF/A-2's 32,767. The same input therefore needs no fix at one level and one fix at the
    // other.
    const std::string content = "BT /F1 12 Tf 72 200 Td (" + std::string(40000, 'x') + ") Tj ET";
    const auto stream = b.add_stream("", content);
    const auto page = b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} /MediaBox [0 0 100 100] >>",
                                        PdfBuilder::ref(pages), PdfBuilder::ref(stream)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    // 40,000 bytes: within PDF/A-1's limit, beyond that of PDF/A-2.
    EXPECT_EQ(convert(b.build(), PdfATarget::Pdfa1b).second.long_string_fixes, 0u);
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa2b);
    EXPECT_EQ(report.long_string_fixes, 1u);
    auto doc = manip_test::load(out);
    const auto bytes = doc.get_page_content(doc.get_pages().at(1));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(std::string(32767, 'x') + ")"), std::string::npos);
}

// The clean-up alone: a cut content stream is stored compressed, and an
// image whose binary data hold " EI " is written in hexadecimal before any
// later step reads the page.
TEST(PdfaOutput, CleanupCompressesCutContentAndProtectsImageData) {
    // The image is 6 by 1 samples of 8 bits, so its data are exactly six bytes: a, space, E, I,
    // space and 0x80. A reader that stops at the first EI between spaces would see one byte of
    // image and take the rest for operators.
    const std::string content = "q BI /W 6 /H 1 /BPC 8 /CS /G ID a EI \x80\nEI Q BT /F1 12 Tf 72 200 Td (" +
                                std::string(40000, 'x') + ") Tj ET";
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    // The content stream's object id is noted before the step runs. The document is changed in
    // place, so the same id is used afterwards to look at how the stream is stored.
    const auto stream = doc.get_page_contents(doc.get_pages().at(1)).at(0);
    std::vector<pdf_manip::pdfa::PdfAStep> only;
    // Picks the clean-up out of the full list of steps, so that what is seen below cannot come
    // from another step. Exactly one must match; a renamed stage would otherwise leave an empty
    // run that changes nothing.
    for (auto& step : pdf_manip::pdfa::conversion_steps())
        if (step.stage == "cleanup") only.push_back(std::move(step));
    ASSERT_EQ(only.size(), 1u);
    PdfAConvertOptions options;
    options.level = PdfATarget::Pdfa2b;
    const auto report = convert_document_with_steps(doc, options, only);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->long_string_fixes, 1u);
    const auto* stored = doc.objects.find(stream)->second.if_stream();
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->dict.find("Filter"), nullptr);
    EXPECT_EQ(*stored->dict.find("Filter"), folivane_objkit::object::Object::name("FlateDecode"));
    // Read through the page, the content comes back decoded, so the text can be searched although
    // the stream is now stored with a filter.
    const auto bytes = doc.get_page_content(doc.get_pages().at(1));
    const std::string text(bytes.begin(), bytes.end());
    // The six data bytes in hexadecimal (the string cut writes the content
    // again in its own spacing).
    EXPECT_NE(text.find("/F /AHx ID 612045492080>"), std::string::npos) << text.substr(0, 80);
    EXPECT_NE(text.find(std::string(32767, 'x') + ")"), std::string::npos);
}

}  // namespace

namespace {

// An outline whose root lacks /Count and names the wrong /Last, with an
// item whose destination is a page that is not there: the tree readers walk
// comes out linked right.
TEST(PdfaOutput, OutlineLinksAreMended) {
    PdfBuilder b;
    const auto [pages, page] = one_page(b);
    // The items point at one another in circles, to parent, kids and neighbours, so their numbers
    // are reserved first and the objects filled in afterwards. Only the first item can be added
    // whole, because all it refers to has a number by then.
    const auto root = b.reserve();
    const auto child = b.reserve();
    const auto second = b.reserve();
    const auto first = b.add(fmt::format(
        "<< /Title (one) /Parent {} /Next {} /First {} /Last {} /Count 1 /Dest [{} /Fit] >>", PdfBuilder::ref(root),
        PdfBuilder::ref(second), PdfBuilder::ref(child), PdfBuilder::ref(child), PdfBuilder::ref(page)));
    // No object has the number 99, so this destination leads to no page.
    b.set(child, fmt::format("<< /Title (child) /Parent {} /Dest [99 0 R /Fit] >>", PdfBuilder::ref(first)));
    b.set(second, fmt::format("<< /Title (two) /Parent {} /Prev {} >>", PdfBuilder::ref(root), PdfBuilder::ref(first)));
    b.set(root,
          fmt::format("<< /Type /Outlines /First {} /Last {} >>", PdfBuilder::ref(first), PdfBuilder::ref(first)));
    const auto catalog = b.add(
        fmt::format("<< /Type /Catalog /Pages {} /Outlines {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(root)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const auto [out, report] = convert(b.build(), PdfATarget::Pdfa1b);
    auto doc = manip_test::load(out);
    const auto cat = doc.catalog();
    ASSERT_TRUE(cat.has_value());
    const auto outline = doc.get_dict_in_dict(**cat, "Outlines");
    ASSERT_TRUE(outline.has_value());
    // Two items at the top level and one child: the first item has a count of 1, which means that
    // it is open, so its child is counted among the visible items.
    EXPECT_EQ(*(*outline)->find("Count")->if_integer(), 3);
    const auto last = doc.get_dict_in_dict(**outline, "Last");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)->find("Title")->if_string()->bytes, "two");
    const auto one = doc.get_dict_in_dict(**outline, "First");
    ASSERT_TRUE(one.has_value());
    // A destination with a real page stays. Only the child's, which points nowhere, is dropped,
    // and the child itself remains as an item.
    EXPECT_TRUE((*one)->has("Dest"));
    const auto kid = doc.get_dict_in_dict(**one, "First");
    ASSERT_TRUE(kid.has_value());
    EXPECT_FALSE((*kid)->has("Dest"));
}

}  // namespace

namespace {

// PDF/A-1 has no layers: they go, and the report says when one was hidden.
TEST(PdfaOutput, LayersLeavePartOneWithAWordWhenOneWasHidden) {
    // The two turns differ only in whether the group is listed under /OFF. The layers go in both,
    // but the warning must appear only when something was hidden.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        PdfBuilder b;
        const auto [pages, page] = one_page(b);
        const auto ocg = b.add("<< /Type /OCG /Name (Notes) >>");
        const auto catalog = b.add(fmt::format(
            "<< /Type /Catalog /Pages {} /OCProperties << /OCGs [{}] /D << {} >> >> >>", PdfBuilder::ref(pages),
            PdfBuilder::ref(ocg), hidden ? "/OFF [" + PdfBuilder::ref(ocg) + "]" : std::string("/ON []")));
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const auto [out, report] = convert(b.build(), PdfATarget::Pdfa1b);
        EXPECT_EQ(out.find("/OCProperties"), std::string::npos);
        // Nothing drew the hidden group: nothing of it can show.
        const std::string warning =
            "the document's layers were removed, which PDF/A-1 does not allow; content they hid was left out";
        // The comparison gives whether the warning was found, which must equal hidden. This also
        // fails if the message is given when no layer was off.
        EXPECT_EQ(std::find(report.warnings.begin(), report.warnings.end(), warning) != report.warnings.end(), hidden);
    }
}

// What a hidden layer draws stays out of sight at PDF/A-1, where the layers
// go: its painting is left out on the page and in the forms the page draws,
// while the state it sets still holds for what follows. Where leaving a
// hidden string out would move a shown one, the content stays as it was and
// the report says that hidden content now shows.
TEST(PdfaOutput, HiddenLayerContentStaysHiddenAtPartOne) {
    const std::string shown_warning =
        "the document's layers were removed, which PDF/A-1 does not allow; content they hid is now shown";
    const std::string left_out_warning =
        "the document's layers were removed, which PDF/A-1 does not allow; content they hid was left out";
    struct Case {
        const char* name;
        std::string page;
        // Fragments that must or must not occur in the decoded content of the page and its forms.
        // Besides words they may be operators, such as a colour setting that has to survive.
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string warning;
        // More entries of the page; "OFF" stands for the hidden group.
        std::string page_entries{};
    };
    // In the first case /Both asks for all its groups to be on, so one hidden group hides it,
    // while the colour set in a hidden part still applies to "Blue". In the second, the quote
    // operator also moves to the next line, so T* must remain when its string goes. In the third,
    // "After" starts where "Before" ends, with no move between them, so leaving "Before" out would
    // shift it.
    const std::vector<Case> cases = {
        {"page, form and membership dictionary",
         "/OC /Off BDC 0 0 1 rg 0 0 m 50 50 l S BT /F1 9 Tf 5 80 Td (PageHidden) Tj ET EMC\n"
         "/OC /On BDC BT /F1 9 Tf 5 70 Td (PageShown) Tj ET EMC\n"
         "/OC /Both BDC BT /F1 9 Tf 5 65 Td (AllOnHidden) Tj ET EMC\n"
         "BT /F1 9 Tf 5 60 Td (Blue) Tj ET /Fm Do",
         {"PageShown", "Blue", "FormShown", "0 0 1 rg"},
         {"PageHidden", "AllOnHidden", "FormHidden"},
         left_out_warning},
        {"a hidden image and a line move kept",
         "BT /F1 9 Tf 12 TL 5 80 Td /OC /Off BDC (Gone) ' EMC 0 -12 Td (Next) Tj ET /OC /Off BDC /Fm Do EMC",
         {"Next", "T*"},
         {"Gone", "/Fm Do"},
         left_out_warning},
        {"a shown string placed by a hidden one's advance",
         "BT /F1 9 Tf 5 80 Td /OC /Off BDC (Before) Tj EMC (After) Tj ET",
         {"Before", "After"},
         {},
         shown_warning},
        {"an annotation of a hidden group, which leaves the page",
         "BT /F1 9 Tf 5 80 Td (Page) Tj ET",
         {"Page"},
         {},
         left_out_warning,
         "/Annots [<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 4 /OC OFF >>]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto off = b.add("<< /Type /OCG /Name (Draft) >>");
        const auto on = b.add("<< /Type /OCG /Name (Final) >>");
        const auto both =
            b.add(fmt::format("<< /Type /OCMD /OCGs [{} {}] /P /AllOn >>", PdfBuilder::ref(off), PdfBuilder::ref(on)));
        const std::string font = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        // The form has a /Properties entry of its own, because names in a form are looked up in
        // the form's resources. It mixes a hidden and a shown string, so it can be neither dropped
        // whole nor left as it is.
        const auto form = b.add_stream(
            fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << {} >> "
                        "/Properties << /Off {} >> >>",
                        font, PdfBuilder::ref(off)),
            "/OC /Off BDC BT /F1 9 Tf 5 40 Td (FormHidden) Tj ET EMC BT /F1 9 Tf 5 30 Td (FormShown) Tj ET");
        const auto content = b.add_stream("", c.page);
        std::string entries = c.page_entries;
        // The group's object number is known only now, so the placeholder is replaced here. Cases
        // without extra entries hold an empty string and are left alone.
        if (const auto at = entries.find("OFF"); at != std::string::npos) entries.replace(at, 3, PdfBuilder::ref(off));
        const auto page = b.add(
            fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 100 100] /Contents {} /Resources << /Font << {} >> "
                        "/XObject << /Fm {} >> /Properties << /Off {} /On {} /Both {} >> >> {} >>",
                        PdfBuilder::ref(pages), PdfBuilder::ref(content), font, PdfBuilder::ref(form),
                        PdfBuilder::ref(off), PdfBuilder::ref(on), PdfBuilder::ref(both), entries));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        // Both groups are declared, but only the draft one is listed under /OFF; the other is on
        // by default.
        const auto catalog =
            b.add(fmt::format("<< /Type /Catalog /Pages {} /OCProperties << /OCGs [{} {}] /D << /OFF [{}] >> >> >>",
                              PdfBuilder::ref(pages), PdfBuilder::ref(off), PdfBuilder::ref(on), PdfBuilder::ref(off)));
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const auto [out, report] = convert(b.build(), PdfATarget::Pdfa1b);
        EXPECT_EQ(out.find("/OCProperties"), std::string::npos);
        EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), c.warning), report.warnings.end());

        // The page's content and the forms', decoded.
        auto doc = manip_test::load(out);
        const auto page_bytes = pdf_manip::content_editor::page_content_bytes(doc, doc.get_pages().at(1));
        ASSERT_TRUE(page_bytes.has_value());
        // Gathers what can be drawn: the decoded page content first, then the decoded content of
        // each form in the file. A hidden string left in a form would thus be found even if the
        // page no longer drew that form.
        std::string drawn(page_bytes->begin(), page_bytes->end());
        for (const auto& [id, object] : doc.objects) {
            const auto* stream = object.if_stream();
            const auto* subtype = stream ? stream->dict.find("Subtype") : nullptr;
            if (subtype == nullptr || !subtype->if_name() || *subtype->if_name() != "Form") continue;
            if (const auto plain = stream->get_plain_content()) drawn.append(plain->begin(), plain->end());
        }
        for (const std::string& text : c.present) EXPECT_NE(drawn.find(text), std::string::npos) << text << drawn;
        for (const std::string& text : c.absent) EXPECT_EQ(drawn.find(text), std::string::npos) << text << drawn;

        if (folivane_test::have_tool("pdftotext")) {
            const manip_test::TempDir dir("pdfa-hidden-layers");
            manip_test::write_file(dir.file("out.pdf"), out);
            const std::string text = manip_test::pdftotext_page(dir.file("out.pdf"), 1);
            // Only the absent words are looked up in the extracted text. The present list also
            // holds operators such as T*, which are never part of a page's text.
            for (const std::string& word : c.absent) EXPECT_EQ(text.find(word), std::string::npos) << text;
        }
    }
}

// The pixels of a pdftoppm render of page 1 in pure red, green and blue.
struct Colours {
    // Counts of pixels, not areas. Pixels that are neither clearly red, green nor blue, such as
    // white paper and blended edges, are left out.
    std::size_t red = 0, green = 0, blue = 0;
};
// Renders at 36 dots per inch, half a pixel per point, so a page of 300 by 100 points gives 150 by
// 50 pixels. With -singlefile the output is the stem plus .ppm, without a page number, which is
// the name read back here.
Colours render_colours(const std::filesystem::path& pdf, const std::filesystem::path& stem) {
    run_tool(fmt::format("pdftoppm -r 36 -f 1 -l 1 -singlefile {} {}", quoted(pdf), quoted(stem)));
    std::istringstream ppm(manip_test::read_file(stem.string() + ".ppm"));
    std::string magic;
    std::size_t width = 0, height = 0, max = 0;
    ppm >> magic >> width >> height >> max;
    // One whitespace byte separates the header from the pixels. It has to be consumed, or every
    // colour would be read one byte out of place.
    ppm.get();
    Colours c;
    EXPECT_EQ(magic, "P6");
    // A missing render leaves width and height at 0, so the loop does not run and the counts stay
    // 0; the check of the magic word then reports it. Data that end early stop the loop.
    for (std::size_t i = 0; i < width * height; ++i) {
        const int r = ppm.get(), g = ppm.get(), b = ppm.get();
        if (!ppm) break;
        // Each test adds 0 or 1. The bounds of 200 and 60 accept small differences in a full
        // colour but not a pixel blended with white.
        c.red += r > 200 && g < 60 && b < 60;
        c.green += g > 200 && r < 60 && b < 60;
        c.blue += b > 200 && r < 60 && g < 60;
    }
    return c;
}

// A hidden layer reaches into tiling-pattern cells and Type 3 glyphs, which
// draw with content of their own, and onto annotations through their /OC.
// At PDF/A-1 what it hid stays hidden: red marks the hidden painting, blue
// what shows. An annotation of the hidden layer leaves the page with its
// pop-up; a widget stays, since its field would lose its place, and the
// report says it now shows.
TEST(PdfaOutput, HiddenLayersInPatternsGlyphsAndAnnotationsAtPartOne) {
    struct Case {
        const char* name;
        bool widget;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"pattern, glyph and a note with its pop-up", false,
         "the document's layers were removed, which PDF/A-1 does not allow; content they hid was left out"},
        {"a widget of the hidden layer", true,
         "the document's layers were removed, which PDF/A-1 does not allow; content they hid is now shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto off = b.add("<< /Type /OCG /Name (Draft) >>");
        const std::string hidden_resources =
            fmt::format("/Resources << /Properties << /Off {} >> >>", PdfBuilder::ref(off));
        // A cell of 20 by 20 with a blue square at its lower left and a red one, of the hidden
        // group, at its upper right. The two do not touch, so their pixels can be counted apart.
        const auto cell = b.add_stream(
            "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 " +
                hidden_resources,
            "0 0 1 rg 0 0 10 10 re f /OC /Off BDC 1 0 0 rg 10 10 10 10 re f EMC");
        // d0 lets the glyph set its own colours; with d1 they would be ignored and red could not
        // be told from blue. The layout follows the pattern cell: blue at the lower left, hidden
        // red at the upper right.
        const auto glyph =
            b.add_stream("", "100 0 d0 0 0 1 rg 0 0 50 50 re f /OC /Off BDC 1 0 0 rg 50 50 50 50 re f EMC");
        // The font matrix divides by 100 and the page uses size 100, so one glyph unit is one
        // point on the page. The font has its own resources, in which the glyph looks up the name
        // of the hidden group.
        const auto type3 =
            b.add(fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                              "/CharProcs << /g {} >> /Encoding << /Type /Encoding /Differences [65 /g] >> "
                              "/FirstChar 65 /LastChar 65 /Widths [100] {} >>",
                              PdfBuilder::ref(glyph), hidden_resources));
        // Nothing in this appearance mentions a layer. It is hidden only through the /OC of the
        // annotation that uses it.
        const auto red_look =
            b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "1 0 0 rg 0 0 40 40 re f");
        // The annotation and its pop-up refer to each other, so the annotation's number is
        // reserved before the pop-up is written.
        const auto annotation = b.reserve();
        const auto popup = b.add(fmt::format("<< /Type /Annot /Subtype /Popup /Rect [250 10 290 50] /F 4 /Parent {} >>",
                                             PdfBuilder::ref(annotation)));
        if (c.widget)
            b.set(annotation, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /Rect [210 10 250 50] "
                                          "/F 4 /OC {} /AP << /N {} >> >>",
                                          PdfBuilder::ref(off), PdfBuilder::ref(red_look)));
        else
            b.set(annotation, fmt::format("<< /Type /Annot /Subtype /Square /Rect [210 10 250 50] /F 4 /OC {} "
                                          "/AP << /N {} >> /Popup {} >>",
                                          PdfBuilder::ref(off), PdfBuilder::ref(red_look), PdfBuilder::ref(popup)));
        // The marks lie side by side: the pattern from 0 to 100, the glyph from 100 to 200, then
        // the annotation from 210 and the pop-up from 250. No mark covers another, so a colour
        // count reveals any one of them.
        const auto content =
            b.add_stream("", "/Pattern cs /P1 scn 0 0 100 100 re f 0 g BT /T3 100 Tf 100 0 Td (A) Tj ET");
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 300 100] /Contents {} /Resources << /Pattern << /P1 {} >> "
            "/Font << /T3 {} >> >> /Annots [{} {}] >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(cell), PdfBuilder::ref(type3),
            PdfBuilder::ref(annotation), PdfBuilder::ref(popup)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        // A widget is also a form field here, so the form has to list it. This is the place it
        // would lose if it were taken off the page.
        const std::string form =
            c.widget ? fmt::format("/AcroForm << /Fields [{}] >>", PdfBuilder::ref(annotation)) : "";
        const auto catalog =
            b.add(fmt::format("<< /Type /Catalog /Pages {} /OCProperties << /OCGs [{}] /D << /OFF [{}] "
                              ">> >> {} >>",
                              PdfBuilder::ref(pages), PdfBuilder::ref(off), PdfBuilder::ref(off), form));
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const std::string input = b.build();
        const auto [out, report] = convert(input, PdfATarget::Pdfa1b);
        EXPECT_EQ(out.find("/OCProperties"), std::string::npos);
        EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), c.warning), report.warnings.end());

        // The hidden fills are ended without painting; the shown ones stay.
        auto doc = manip_test::load(out);
        // All streams are joined with a space between them, so that the last word of one cannot
        // run into the first of the next. Runs of whitespace are then reduced to one space,
        // because rewritten content may use other line breaks.
        std::string drawn;
        for (const auto& [id, object] : doc.objects)
            if (const auto* stream = object.if_stream())
                if (const auto plain = stream->get_plain_content()) drawn.append(plain->begin(), plain->end()) += ' ';
        drawn = std::regex_replace(drawn, std::regex(R"(\s+)"), " ");
        // The hidden rectangles must end in n, which closes a path without painting it, where the
        // input had f. The path itself may stay, since it leaves no mark.
        for (const char* text : {"0 0 10 10 re f", "0 0 50 50 re f", "10 10 10 10 re n", "50 50 50 50 re n"})
            EXPECT_NE(drawn.find(text), std::string::npos) << text << drawn;
        for (const char* text : {"10 10 10 10 re f", "50 50 50 50 re f"})
            EXPECT_EQ(drawn.find(text), std::string::npos) << text << drawn;
        // The annotations the page lists.
        const auto page_dict = doc.get_dictionary(doc.get_pages().at(1));
        ASSERT_TRUE(page_dict.has_value());
        const auto* annots = (*page_dict)->find("Annots");
        std::vector<std::string> kinds;
        if (annots && annots->if_array())
            for (const auto& a : *annots->if_array())
                if (const auto* ref = a.if_reference())
                    if (auto d = doc.get_dictionary(*ref))
                        if (const auto* kind = (*d)->find("Subtype"); kind && kind->if_name())
                            kinds.push_back(*kind->if_name());
        // The note goes with its pop-up, so nothing is left, and a missing /Annots passes as well.
        // The widget keeps its place and its pop-up, in the original order.
        const std::vector<std::string> kept =
            c.widget ? std::vector<std::string>{"Widget", "Popup"} : std::vector<std::string>{};
        EXPECT_EQ(kinds, kept);

        if (!folivane_test::have_tool("pdftoppm")) continue;
        // The peer hides the same marks in the input as we leave out.
        const manip_test::TempDir dir("pdfa-hidden-cells");
        manip_test::write_file(dir.file("in.pdf"), input);
        manip_test::write_file(dir.file("out.pdf"), out);
        // The input is rendered as the measure: poppler hides the red by itself while the layers
        // are still there. The output has no layers left, so equal blue and missing red mean that
        // the page looks as it did, apart from the widget.
        const Colours before = render_colours(dir.file("in.pdf"), dir.path() / "in");
        const Colours after = render_colours(dir.file("out.pdf"), dir.path() / "out");
        EXPECT_EQ(before.red, 0u);
        EXPECT_GT(before.blue, 0u);
        EXPECT_EQ(after.blue, before.blue);
        if (c.widget)
            EXPECT_GT(after.red, 0u);
        else
            EXPECT_EQ(after.red, 0u);
    }
}

// The pure red pixels of our renderer's RGBA picture of page 1.
std::size_t our_red_pixels(const std::string& file) {
    // The picture is read four bytes at a time and the alpha byte is ignored. The casts are needed
    // where char is signed, since a full red of 255 would read as -1 and fail the test.
    const std::string pixels = fixups_test::our_render(file);
    std::size_t red = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const auto r = static_cast<unsigned char>(pixels[i]), g = static_cast<unsigned char>(pixels[i + 1]),
                   b = static_cast<unsigned char>(pixels[i + 2]);
        red += r > 200 && g < 60 && b < 60;
    }
    return red;
}

// An annotation with no layer of its own may still draw nothing: its
// appearance is a form of a hidden layer. At PDF/A-1 it leaves the page as
// one of the hidden layer does (its pop-up with it), since without the
// layers the appearance would show; a widget stays and now shows, which the
// report says. Red is what the hidden layer hid, blue what shows.
TEST(PdfaOutput, AnAnnotationWhoseAppearanceIsOfAHiddenLayerLeavesAtPartOne) {
    const std::string left_out =
        "the document's layers were removed, which PDF/A-1 does not allow; content they hid was left out";
    const std::string now_shown =
        "the document's layers were removed, which PDF/A-1 does not allow; content they hid is now shown";
    struct Case {
        const char* name;
        // The annotation's entries; RED is the hidden appearance, BLUE a shown one.
        std::string entries;
        // The subtypes that must still be listed on the page, in order. An annotation that stays
        // keeps its pop-up, so there are two or none.
        std::vector<std::string> kept;
        std::string warning;
        bool red_after;
    };
    // The choice falls on the appearance in use. With /AS /On that is the hidden red one, so the
    // annotation leaves; with /AS /Off it is the blue one, so it stays, although its other state
    // belongs to the hidden layer. The warning speaks of content left out in both cases.
    const std::vector<Case> cases = {
        {"its one appearance", "/Subtype /Square /AP << /N RED >>", {}, left_out, false},
        {"the state it is in", "/Subtype /Square /AP << /N << /On RED /Off BLUE >> >> /AS /On", {}, left_out, false},
        {"a state it is not in",
         "/Subtype /Square /AP << /N << /On RED /Off BLUE >> >> /AS /Off",
         {"Square", "Popup"},
         left_out,
         false},
        {"a widget", "/Subtype /Widget /FT /Tx /T (field) /AP << /N RED >>", {"Widget", "Popup"}, now_shown, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto off = b.add("<< /Type /OCG /Name (Draft) >>");
        // Here the form itself carries /OC and the annotation has none, so the hidden layer is
        // found only by looking into the appearance.
        const auto red =
            b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /OC {}", PdfBuilder::ref(off)),
                         "1 0 0 rg 0 0 40 40 re f");
        const auto blue = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 rg 0 0 40 40 re f");
        const auto annotation = b.reserve();
        const auto popup = b.add(fmt::format("<< /Type /Annot /Subtype /Popup /Rect [250 10 290 50] /F 4 /Parent {} >>",
                                             PdfBuilder::ref(annotation)));
        // The object numbers exist only now, so the words in capitals are replaced by references.
        // Patterns are case-sensitive, and a reference holds neither word, so the second
        // replacement cannot touch the result of the first.
        std::string entries = c.entries;
        entries = std::regex_replace(entries, std::regex("RED"), PdfBuilder::ref(red));
        entries = std::regex_replace(entries, std::regex("BLUE"), PdfBuilder::ref(blue));
        b.set(annotation, fmt::format("<< /Type /Annot {} /Rect [210 10 250 50] /F 4 /Popup {} >>", entries,
                                      PdfBuilder::ref(popup)));
        // The page draws a blue square of its own, so that a blank render is
        // told from a failed one.
        const auto content = b.add_stream("", "0 0 1 rg 10 10 40 40 re f");
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 300 100] /Contents {} "
            "/Annots [{} {}] >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(annotation), PdfBuilder::ref(popup)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        // The entries themselves tell whether the case is a widget, and only then is a form
        // written that lists it as a field.
        const std::string widget_form = c.entries.find("/Widget") != std::string::npos
                                            ? fmt::format("/AcroForm << /Fields [{}] >>", PdfBuilder::ref(annotation))
                                            : "";
        const auto catalog =
            b.add(fmt::format("<< /Type /Catalog /Pages {} /OCProperties << /OCGs [{}] /D << /OFF [{}] >> >> {} >>",
                              PdfBuilder::ref(pages), PdfBuilder::ref(off), PdfBuilder::ref(off), widget_form));
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const std::string input = b.build();
        const auto [out, report] = convert(input, PdfATarget::Pdfa1b);
        EXPECT_EQ(out.find("/OCProperties"), std::string::npos);
        EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), c.warning), report.warnings.end());

        auto doc = manip_test::load(out);
        const auto page_dict = doc.get_dictionary(doc.get_pages().at(1));
        ASSERT_TRUE(page_dict.has_value());
        const auto* annots = (*page_dict)->find("Annots");
        std::vector<std::string> kinds;
        if (annots && annots->if_array())
            for (const auto& a : *annots->if_array())
                if (const auto* ref = a.if_reference())
                    if (auto d = doc.get_dictionary(*ref))
                        if (const auto* kind = (*d)->find("Subtype"); kind && kind->if_name())
                            kinds.push_back(*kind->if_name());
        // Order matters in this comparison, and an absent /Annots counts the same as an empty one.
        EXPECT_EQ(kinds, c.kept);

        // Our renderer, which judges a form's /OC wherever the form is
        // drawn, shows the file as it looked: nothing of the hidden
        // appearance before, and nothing after unless a widget kept it.
        EXPECT_EQ(our_red_pixels(input), 0u);
        // Only the widget may turn red after the conversion; the amount does not matter, just
        // whether there is any.
        EXPECT_EQ(our_red_pixels(out) > 0, c.red_after);
        if (!folivane_test::have_tool("pdftoppm")) continue;
        // The peer agrees on the output. (On the input it does not: poppler
        // draws an appearance without asking its /OC, as mupdf does.)
        const manip_test::TempDir dir("pdfa-hidden-appearance");
        manip_test::write_file(dir.file("in.pdf"), input);
        manip_test::write_file(dir.file("out.pdf"), out);
        const Colours before = render_colours(dir.file("in.pdf"), dir.path() / "in");
        const Colours after = render_colours(dir.file("out.pdf"), dir.path() / "out");
        // The blue square belongs to the page, so some blue must be there in each case. Without
        // this check an empty picture would pass as one with no red.
        EXPECT_GT(before.blue, 0u);
        EXPECT_EQ(after.red > 0, c.red_after);
        // The blue must be unchanged. That covers the page's own square in each case, and in the
        // /AS /Off case the annotation's blue appearance too, which would be missing if the
        // annotation had been removed.
        EXPECT_EQ(after.blue, before.blue);
    }
}

}  // namespace
