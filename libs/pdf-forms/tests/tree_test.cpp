/*
 * Builds small PDF files in memory, parses their form dictionary into a FieldTree and checks the
 * nodes, names, values and page links read from them. The tests write object bodies through
 * PdfBuilder and hand the finished bytes to tree_of, which opens and parses them. Nodes are
 * numbered depth first, a parent before its kids and roots in /Fields order, so the FieldId and
 * nodes[] indices expected here follow from the order of the bodies. The last test calls the text
 * decoders directly, without a document.
 */
#include <gtest/gtest.h>

#include "folivane_forms/encoding.hpp"
#include "folivane_forms/parse.hpp"
#include "form_fixture.hpp"

namespace {

using folivane_forms::parse::parse_acroform;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_read;
using folivane_forms::tree::FieldId;
using folivane_forms::tree::FieldTree;
using folivane_forms::tree::FieldValue;
using folivane_test::PdfBuilder;

FieldTree tree_of(const std::string& bytes) {
    const auto pdf = open_read(bytes);
    auto tree = parse_acroform(pdf);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // here and an empty tree goes back. Callers that index nodes assert the node count first.
    EXPECT_TRUE(tree.has_value());
    return tree ? std::move(*tree) : FieldTree{};
}

// A form whose /Fields lists the given field bodies, each its own object.
FieldTree tree_of_fields(std::initializer_list<std::string> bodies) {
    PdfBuilder b;
    std::string refs;
    // Without /Kids each body becomes one root node, so a body's position in the list is also its
    // index in nodes.
    for (const auto& body : bodies) refs += b.ref(b.add(body)) + " ";
    return tree_of(form_document(b, "<< /Fields [" + refs + "] >>"));
}

TEST(FieldTree, FormWithoutFieldsAndDocumentWithoutForm) {
    PdfBuilder b;
    // A form without /Fields still parses, into a tree with no nodes; a document without a form
    // gives no tree at all. Callers can tell the two apart.
    EXPECT_TRUE(tree_of(form_document(b, "<< /DA (/Helv 0 Tf 0 g) >>")).nodes.empty());
    const auto pdf = open_read(folivane_test::simple_document(1));
    EXPECT_FALSE(parse_acroform(pdf).has_value());
}

TEST(FieldTree, CyclesAndRepeatsAreReadOnce) {
    PdfBuilder b;
    // The parent's number is needed in the kid's body before the parent itself can be written, so
    // it is reserved here and filled in by set below.
    const auto parent = b.reserve();
    // The kid names its own parent as a kid, which closes a loop that a plain walk down /Kids
    // would follow without end.
    const auto kid = b.add("<< /T (k) /FT /Tx /Parent " + b.ref(parent) + " /Kids [" + b.ref(parent) + "] >>");
    b.set(parent, "<< /T (p) /Kids [" + b.ref(kid) + "] >>");
    // The kid is also listed in /Fields: it is read where it is met first.
    const auto tree = tree_of(form_document(b, "<< /Fields [" + b.ref(parent) + " " + b.ref(kid) + "] >>"));
    // The parent is node 0 and the kid node 1. Reading the loop or the second /Fields entry again
    // would give a third node.
    ASSERT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.fully_qualified_name(FieldId{1}), "p.k");
}

TEST(FieldTree, DepthLimitAndBrokenReference) {
    PdfBuilder b;
    // 101 nested fields, the outermost first.
    std::vector<std::uint32_t> ids;
    // All numbers are reserved first because each body refers to the next field's number.
    for (int i = 0; i < 101; ++i) ids.push_back(b.reserve());
    for (int i = 0; i < 101; ++i)
        b.set(ids[i],
              "<< /T (f" + std::to_string(i) + ") " + (i < 100 ? "/Kids [" + b.ref(ids[i + 1]) + "]" : "") + " >>");
    // With 101 levels in the file, the tree stops at 100 nodes and the rest is dropped without
    // failing the parse.
    EXPECT_EQ(tree_of(form_document(b, "<< /Fields [" + b.ref(ids[0]) + "] >>")).nodes.size(), 100u);

    PdfBuilder c;
    const auto five = c.add("<< /T (five) /FT /Tx >>");
    const auto seven = c.add("<< /T (seven) /FT /Tx >>");
    // Object 99 does not exist in this file. The field before the broken reference is kept, and
    // the valid one after it is not read.
    const auto tree = tree_of(form_document(c, "<< /Fields [" + c.ref(five) + " 99 0 R " + c.ref(seven) + "] >>"));
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].partial_name, "five");
}

TEST(FieldTree, NamesAndLookup) {
    PdfBuilder b;
    const auto root = b.reserve();
    const auto a = b.reserve();
    // This kid has no /T, so it is a widget of the field a and not a field with a name of its own.
    const auto w = b.add("<< /Parent " + b.ref(a) + " /Rect [0 0 10 10] >>");
    b.set(a, "<< /T (a) /Parent " + b.ref(root) + " /Kids [" + b.ref(w) + "] >>");
    b.set(root, "<< /T (form) /FT /Tx /Kids [" + b.ref(a) + "] >>");
    const auto g = b.reserve();
    const auto w1 = b.add("<< /Parent " + b.ref(g) + " /AP << /N << /Off 1 0 R /one 1 0 R >> >> >>");
    const auto w2 = b.add("<< /Parent " + b.ref(g) + " /AP << /N << /Off 1 0 R /two 1 0 R >> >> >>");
    b.set(g, "<< /T (g) /FT /Btn /Ff 32768 /V /two /Kids [" + b.ref(w1) + " " + b.ref(w2) + "] >>");
    const auto unnamed = b.add("<< /FT /Tx >>");
    // The resulting nodes are form 0, a 1, w 2, g 3, w1 4, w2 5 and the unnamed field 6.
    const auto tree =
        tree_of(form_document(b, "<< /Fields [" + b.ref(root) + " " + b.ref(g) + " " + b.ref(unnamed) + "] >>"));
    ASSERT_EQ(tree.nodes.size(), 7u);
    // Node 2 is the widget w; having no partial name it adds nothing, and its name is that of the
    // field above it.
    EXPECT_EQ(tree.fully_qualified_name(FieldId{2}), "form.a");
    EXPECT_EQ(tree.fully_qualified_name(FieldId{6}), "");
    // The lookup answers with the first widget of g, node 4, and not with the field node 3;
    // field_of leads from the widget back to the field.
    EXPECT_EQ(tree.find_by_name("g"), FieldId{4});
    EXPECT_EQ(tree.field_of(FieldId{4}), FieldId{3});
    // /V stands on g itself, so the value must be found from the widget by way of its parent.
    EXPECT_EQ(tree.get_value("g"), "two");
    EXPECT_EQ(tree.find_by_name("G"), std::nullopt);
    // Terminal nodes are those without kids: form, a and g are left out, while both widgets of g
    // are listed separately.
    EXPECT_EQ(tree.terminal_fields(), (std::vector<FieldId>{FieldId{2}, FieldId{4}, FieldId{5}, FieldId{6}}));
}

TEST(FieldTree, EntryReaders) {
    const auto tree = tree_of_fields({
        "<< /T (v1) /V /Off >>",
        "<< /T (v2) /V [ (a) /b 3 ] /Opt [ (x) [ (1) (One) ] [ (2) ] /N ] >>",
        "<< /T (bs1) /BS << /S /D >> /MK << /BG [] /BC [1 0 0] /R 90 >> >>",
        "<< /T (bs2) /BS << /W 0 >> /Q 5 >>",
        "<< /T (ap1) /AP << /N << /Off 1 0 R /Yes 1 0 R >> >> /AS /Yes >>",
        "<< /T (ap2) /AP << /N << /Off 1 0 R >> >> >>",
        // The first key other than Off in file order, not in byte order.
        "<< /T (ap3) /AP << /N << /Zeta 1 0 R /Off 1 0 R /Alpha 1 0 R >> >> >>",
        "<< /T (js1) /AA << /C << /S /JavaScript /JS (event.value = 1) >> >> >>",
        "<< /T (js2) /AA << /K << /S /JavaScript /JS (x) >> >> >>",
        "<< /T (js3) /AA << /C << /S /URI /URI (http://x) >> >> >>",
    });
    ASSERT_EQ(tree.nodes.size(), 10u);
    const auto& n = tree.nodes;
    EXPECT_EQ(n[0].value, FieldValue::of_text("Off"));
    // The number 3 in the array is neither a string nor a name and is skipped; the rest of the
    // list survives.
    EXPECT_EQ(n[1].value, FieldValue::of_list({"a", "b"}));
    // Of four /Opt entries two remain: the one-element array [ (2) ] and the name /N are dropped.
    // A plain string serves as both export value and display text.
    ASSERT_EQ(n[1].options.size(), 2u);
    EXPECT_EQ(n[1].options[0].export_value, "x");
    EXPECT_EQ(n[1].options[0].display, "x");
    EXPECT_EQ(n[1].options[1].export_value, "1");
    EXPECT_EQ(n[1].options[1].display, "One");
    ASSERT_TRUE(n[2].border && n[2].mk);
    // The /BS of bs1 has no /W, so the width falls back to 1, whereas the explicit 0 of bs2 is
    // kept as 0.
    EXPECT_EQ(n[2].border->width, 1.0f);
    EXPECT_EQ(n[2].border->style, 'D');
    // An empty colour array means no colour, not a colour with zero components.
    EXPECT_FALSE(n[2].mk->background_color);
    EXPECT_EQ(n[2].mk->border_color, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(n[2].mk->rotation, 90u);
    EXPECT_EQ(n[3].border->width, 0.0f);
    EXPECT_EQ(n[3].border->style, 'S');
    // A /Q of 5 lies outside the range 0 to 2 and reads as 0, while a field without /Q keeps no
    // value of its own.
    EXPECT_EQ(n[3].quadding, 0);
    EXPECT_EQ(n[2].quadding, std::nullopt);
    EXPECT_EQ(n[4].on_state, "Yes");
    EXPECT_EQ(n[4].appearance_state, "Yes");
    EXPECT_EQ(n[5].on_state, std::nullopt);
    EXPECT_EQ(n[6].on_state, "Zeta");
    // Of the three /AA entries just js1 counts: js2 has its script under /K, and the /C action of
    // js3 is not JavaScript.
    ASSERT_EQ(tree.calculate_scripts.size(), 1u);
    EXPECT_EQ(tree.calculate_scripts.at(FieldId{7}), "event.value = 1");
    EXPECT_TRUE(n[8].has_additional_actions);
}

TEST(FieldTree, CalculationOrderAndWidgetPages) {
    PdfBuilder b;
    const auto a = b.add("<< /T (a) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>");
    const auto c = b.add("<< /T (c) /FT /Tx >>");
    const auto bytes = form_document(b,
                                     "<< /Fields [" + b.ref(a) + " " + b.ref(c) + "] /CO [" + b.ref(c) + " 77 0 R " +
                                         b.ref(a) + "] /SigFlags 3 /NeedAppearances true /Q 2 /DA (/Helv 0 Tf 0 g) >>",
                                     b.ref(a));
    // The last argument of form_document puts a on the page, so a gets a page index and c, which
    // no page lists, gets none.
    const auto tree = tree_of(bytes);
    EXPECT_EQ(tree.co_fields, (std::vector<FieldId>{FieldId{1}}));  // the broken entry ends the list
    EXPECT_EQ(tree.nodes[0].page_index, 0u);
    EXPECT_EQ(tree.nodes[1].page_index, std::nullopt);
    EXPECT_EQ(tree.sig_flags, 3u);
    EXPECT_TRUE(tree.need_appearances);
    EXPECT_EQ(tree.quadding, 2);
    EXPECT_EQ(tree.da, "/Helv 0 Tf 0 g");
}

// Widgets listed by several pages, as in qpdf's file of fields shared by
// pages: page 0 lists a, c and d; pages 1 and 2 share one /Annots array
// listing a, b, c and d. A widget goes to the page its /P names when that
// page lists it, else to the first page listing it (the last page had it);
// the other pages listing it are kept, since they draw it too.
TEST(FieldTree, AWidgetListedByManyPagesGoesToItsOwnPageElseTheFirst) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto p0 = b.reserve();
    const auto p1 = b.reserve();
    const auto p2 = b.reserve();
    const auto widget = [&](const std::string& name, const std::string& extra) {
        return b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [0 0 10 10]" + extra + " >>");
    };
    const auto a = widget("a", "");
    // The /P entries differ on purpose: b and c name a page that lists them, while d names the
    // page tree node, which is no page.
    const auto bb = widget("b", " /P " + b.ref(p2));
    const auto c = widget("c", " /P " + b.ref(p1));
    const auto d = widget("d", " /P " + b.ref(pages));
    // The array is an object of its own, so pages 1 and 2 both reach it through a reference and
    // not a direct /Annots array.
    const auto shared = b.add("[" + b.ref(a) + " " + b.ref(bb) + " " + b.ref(c) + " " + b.ref(d) + "]");
    const auto page = [&](const std::string& annots) {
        return "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots " + annots + " >>";
    };
    b.set(p0, page("[" + b.ref(a) + " " + b.ref(c) + " " + b.ref(d) + "]"));
    b.set(p1, page(b.ref(shared)));
    b.set(p2, page(b.ref(shared)));
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(p0) + " " + b.ref(p1) + " " + b.ref(p2) + "] /Count 3 >>");
    const auto form = b.add("<< /Fields [" + b.ref(a) + " " + b.ref(bb) + " " + b.ref(c) + " " + b.ref(d) + "] >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    const auto tree = tree_of(b.build());
    ASSERT_EQ(tree.nodes.size(), 4u);
    struct Case {
        const char* name;
        std::size_t page;
        std::vector<std::size_t> others;
    };
    const Case cases[] = {
        {"a", 0, {1, 2}},  // no /P: the first page listing it
        {"b", 2, {1}},     // /P names the third page, which lists it
        {"c", 1, {0, 2}},  // /P names the second page, though the first lists it too
        {"d", 0, {1, 2}},  // /P names no page: as without one
    };
    // Nodes come in /Fields order, a to d, which is the order of the cases, so one index serves
    // both.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(tree.nodes[i].partial_name, cases[i].name);
        EXPECT_EQ(tree.nodes[i].page_index, cases[i].page);
        EXPECT_EQ(tree.nodes[i].other_pages, cases[i].others);
    }
}

TEST(FieldTree, SetValue) {
    PdfBuilder b;
    const auto locked = b.reserve();
    const auto kid = b.add("<< /T (k) /Parent " + b.ref(locked) + " >>");
    // /Ff 1 is the read-only bit. The kid carries no /Ff, so refusing locked.k shows that the flag
    // is inherited.
    b.set(locked, "<< /T (locked) /FT /Tx /Ff 1 /Kids [" + b.ref(kid) + "] >>");
    const auto ch = b.add("<< /T (ch) /FT /Ch >>");
    const auto sig = b.add("<< /T (sig) /FT /Sig >>");
    const auto none = b.add("<< /T (none) >>");
    auto tree = tree_of(form_document(
        b, "<< /Fields [" + b.ref(locked) + " " + b.ref(ch) + " " + b.ref(sig) + " " + b.ref(none) + "] >>"));
    ASSERT_TRUE(tree.set_value("ch", "two"));
    // The nodes are locked 0, k 1, ch 2, sig 3 and none 4. A choice value is stored as a list even
    // for one string, and get_value still gives the plain string.
    EXPECT_EQ(tree.nodes[2].value, FieldValue::of_list({"two"}));
    EXPECT_EQ(tree.get_value("ch"), "two");
    // The signature field has no /Ff, yet it is refused with the read-only message.
    EXPECT_EQ(tree.set_value("sig", "x").error().message(), "read-only field: sig");
    EXPECT_EQ(tree.set_value("locked.k", "x").error().message(), "read-only field: locked.k");
    EXPECT_EQ(tree.set_value("nope", "x").error().message(), "field not found: nope");
    // Without an /FT, its own or inherited, there is no type the value could fit.
    EXPECT_EQ(tree.set_value("none", "x").error().message(), "invalid value for field type");
}

TEST(TextDecoders, Table) {
    using folivane_forms::encoding::decode_name_bytes;
    using folivane_forms::encoding::decode_pdf_text_bytes;
    // The explicit length is needed because the bytes hold a NUL, which would end a string built
    // from the literal alone.
    EXPECT_EQ(decode_pdf_text_bytes(std::string("\xFE\xFF\x00\x41", 4)), "A");
    EXPECT_EQ(decode_pdf_text_bytes("\xEF\xBB\xBF\x41"), "A");
    EXPECT_EQ(decode_pdf_text_bytes("A\nB"), "A\nB");
    // D8 00 is half of a surrogate pair, so the UTF-16 reading fails. FE, FF and D8 each become
    // the three-byte replacement character and the NUL stays: 3 * 3 + 1 = 10 bytes.
    EXPECT_EQ(decode_pdf_text_bytes(std::string("\xFE\xFF\xD8\x00", 4)),
              std::string("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x00", 10));
    EXPECT_EQ(decode_pdf_text_bytes("\xA0"), "\xE2\x82\xAC");  // PDFDocEncoding's euro
    // Name bytes that are valid UTF-8 pass unchanged; a lone E9 is not, so it is read as Latin-1
    // and comes out as the two bytes C3 A9.
    EXPECT_EQ(decode_name_bytes("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(decode_name_bytes("\xE9"), "\xC3\xA9");
}

}  // namespace
