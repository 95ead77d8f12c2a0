// The structure-tree reader: the tree's shape, types through the role map,
// pages and marked-content identifiers, table-cell spans, and the bounds on
// depth, cycles, shared elements and the page tree.
#include "pdf_compliance/tagged.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <folivane_test/pdf_builder.hpp>
#include <string>
#include <vector>

namespace tagged_test {

namespace {

using folivane_test::PdfBuilder;
using pdf_compliance::tagged::ElementPath;
using pdf_compliance::tagged::parse_with_details;
using pdf_compliance::tagged::StructElement;
using pdf_compliance::tagged::StructureTree;
using pdf_compliance::tagged::StructureTreeDetails;

// A document of plain pages to which a test adds structure elements; the
// structure tree root is added by `parse`.
class TaggedDoc {
public:
    explicit TaggedDoc(std::size_t page_count) {
        pages_ = b.reserve();
        std::string kids;
        for (std::size_t i = 0; i < page_count; ++i) {
            page_ids_.push_back(
                b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages_) + " /MediaBox [0 0 612 792] >>"));
            kids += PdfBuilder::ref(page_ids_.back()) + " ";
        }
        b.set(pages_, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
    }
    std::string page(std::size_t i) const { return PdfBuilder::ref(page_ids_[i]); }

    // The catalog's /StructTreeRoot entry is `root` written as given (a
    // dictionary, a reference, anything).
    std::optional<std::pair<StructureTree, StructureTreeDetails>> parse_root(const std::string& root,
                                                                             const std::string& catalog_extra = "") {
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages_) + " /StructTreeRoot " + root +
                                   " " + catalog_extra + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
        if (!pdf) {
            ADD_FAILURE() << "fixture does not open";
            return std::nullopt;
        }
        return parse_with_details(*pdf);
    }
    std::pair<StructureTree, StructureTreeDetails> parse(const std::string& root_entries,
                                                         const std::string& catalog_extra = "") {
        auto r = parse_root(PdfBuilder::ref(b.add("<< /Type /StructTreeRoot " + root_entries + " >>")), catalog_extra);
        if (!r) {
            ADD_FAILURE() << "no tree";
            return {};
        }
        return std::move(*r);
    }

    PdfBuilder b;

private:
    std::uint32_t pages_ = 0;
    std::vector<std::uint32_t> page_ids_;
};

std::string ref(std::uint32_t n) { return PdfBuilder::ref(n); }

// "Type@page{mcids}(kids)", the mapped type shown, the raw type after "=" when it differs.
std::string describe(const StructElement& e) {
    std::string s = e.mapped_type;
    if (e.struct_type != e.mapped_type) s += "=" + e.struct_type;
    if (e.page) s += fmt::format("@{}", *e.page);
    if (!e.mcids.empty()) s += fmt::format("{{{}}}", fmt::join(e.mcids, ","));
    if (!e.kids.empty()) {
        std::vector<std::string> kids;
        for (const auto& k : e.kids) kids.push_back(describe(k));
        s += fmt::format("({})", fmt::join(kids, " "));
    }
    return s;
}
std::string describe(const StructureTree& t) {
    std::vector<std::string> kids;
    for (const auto& k : t.kids) kids.push_back(describe(k));
    return fmt::format("{}", fmt::join(kids, " "));
}

TEST(StructureTreeReader, NoRootNoTree) {
    {
        TaggedDoc d(1);
        EXPECT_FALSE(d.parse_root("5").has_value());  // not a dictionary
    }
    {
        TaggedDoc d(1);
        EXPECT_FALSE(d.parse_root("999 0 R").has_value());  // dangling
    }
    TaggedDoc d(1);
    auto [tree, details] = d.parse("/RoleMap << /Heading /H1 /Odd 3 >>", "/Lang (en-GB)");
    EXPECT_TRUE(tree.kids.empty());
    EXPECT_EQ(tree.lang, "en-GB");
    EXPECT_EQ(tree.role_map, (std::map<std::string, std::string>{{"Heading", "H1"}}));
}

TEST(StructureTreeReader, ShapeTypesPagesAndIdentifiers) {
    TaggedDoc d(2);
    const auto child = d.b.add("<< /S /P >>");
    const auto mixed = d.b.add("<< /Type /StructElem /S /Div /Pg " + d.page(0) + " /K [ 3 << /Type /MCR /MCID 4 /Pg " +
                               d.page(1) + " >> " + ref(child) + " ] >>");
    const auto heading = d.b.add("<< /S /Heading /K 7 >>");
    const auto wrong_type = d.b.add("<< /Type /Annot /S /P >>");
    const auto objr = d.b.add("<< /Type /OBJR /Obj 1 0 R >>");
    auto [tree, details] = d.parse("/RoleMap << /Heading /H1 /H1 /P >> /K [ " + ref(mixed) + " 12 " + ref(wrong_type) +
                                   " " + ref(objr) + " " + ref(heading) + " ]");
    // The role map is looked up once: Heading -> H1, not on to P.
    EXPECT_EQ(describe(tree), "Div@0{3,4}(P@0) H1=Heading{7}");
    EXPECT_EQ(details.find({0})->mcid_pages, (std::vector<std::optional<std::size_t>>{std::nullopt, 1}));
    EXPECT_EQ(details.mcid_page({0}, 1), 1u);
    EXPECT_EQ(details.mcid_page({0}, 0), std::nullopt);
    EXPECT_EQ(details.mcid_page({0}, 2), std::nullopt);  // past the identifiers
    EXPECT_NE(details.find({0, 0}), nullptr);
    EXPECT_NE(details.find({1}), nullptr);  // the heading took index 1: rejected entries use none
    EXPECT_EQ(details.spans({7, 7}), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));  // unknown path
}

TEST(StructureTreeReader, TypesMappedThroughNamespaces) {
    // A PDF 2.0 tree: an element's /NS names its namespace, whose /RoleMapNS
    // maps on through other namespaces to a standard one. Elements without
    // /NS, or naming a namespace the tree does not list, use /RoleMap.
    TaggedDoc d(1);
    const auto pdf17 = d.b.add("<< /Type /Namespace /NS (http://iso.org/pdf/ssn) >>");
    const auto pdf20 = d.b.add("<< /Type /Namespace /NS (http://iso.org/pdf2/ssn) /RoleMapNS << /P /H1 >> >>");
    const auto book = d.b.reserve();
    const auto dflt =
        d.b.add("<< /Type /Namespace /NS (https://example.org/dflt) /RoleMapNS << /section [/H1 " + ref(pdf20) +
                "] /note [/chapter " + ref(book) + "] /plain /Span /loop [/loop " + ref(book) + "] >> >>");
    d.b.set(book, "<< /Type /Namespace /NS (https://example.org/book) /RoleMapNS << /chapter [/FENote " + ref(pdf20) +
                      "] /loop [/loop " + ref(dflt) + "] >> >>");
    const std::string ns = "/NS " + ref(dflt);
    const auto kids = std::vector<std::uint32_t>{
        d.b.add("<< /S /section " + ns + " >>"),              // one step to a standard namespace
        d.b.add("<< /S /note " + ns + " >>"),                 // two steps
        d.b.add("<< /S /plain " + ns + " >>"),                // a name alone: the default namespace
        d.b.add("<< /S /other " + ns + " >>"),                // no mapping: stays
        d.b.add("<< /S /loop " + ns + " >>"),                 // a cycle between namespaces ends
        d.b.add("<< /S /P /NS " + ref(pdf20) + " >>"),        // a standard type is not mapped
        d.b.add("<< /S /Heading >>"),                         // no namespace: the role map
        d.b.add("<< /S /Heading /NS " + ref(pdf17) + " >>"),  // the default namespace named: the role map
    };
    std::string k;
    for (auto id : kids) k += ref(id) + " ";
    auto [tree, details] = d.parse("/RoleMap << /Heading /H2 >> /Namespaces [" + ref(pdf17) + " " + ref(pdf20) + " " +
                                   ref(dflt) + " " + ref(book) + "] /K [" + k + "]");
    EXPECT_EQ(describe(tree), "H1=section@0 FENote=note@0 Span=plain@0 other@0 loop@0 P@0 H2=Heading@0 H2=Heading@0");
}

TEST(StructureTreeReader, PageOfElementsWithoutOwnPage) {
    for (std::size_t pages : {1u, 2u}) {
        TaggedDoc d(pages);
        const auto p = d.b.add("<< /S /P /K 0 >>");
        const auto sect = d.b.add("<< /S /Sect /Pg " + d.page(pages - 1) + " /K [" + ref(p) + "] >>");
        const auto loose = d.b.add("<< /S /P /K 1 >>");
        auto [tree, details] = d.parse("/K [" + ref(sect) + " " + ref(loose) + "]");
        if (pages == 1) {
            EXPECT_EQ(describe(tree), "Sect@0(P@0{0}) P@0{1}");
        } else {
            EXPECT_EQ(describe(tree), "Sect@1(P@1{0}) P{1}");  // inherited, or none
        }
    }
}

TEST(StructureTreeReader, TextsKeptOnlyAsUtf8) {
    TaggedDoc d(1);
    const auto utf16 = d.b.add("<< /S /Figure /Alt <FEFF00480069> /ActualText (plain) /Lang (de) >>");
    const auto ascii = d.b.add("<< /S /Figure /Alt (Hi) /ActualText <C3A9> >>");
    const auto bad_name = d.b.add("<< /S /#FF#FE >>");
    auto [tree, details] = d.parse("/K [" + ref(utf16) + " " + ref(ascii) + " " + ref(bad_name) + "]");
    ASSERT_EQ(tree.kids.size(), 3u);
    EXPECT_EQ(tree.kids[0].alt, std::nullopt);
    EXPECT_EQ(tree.kids[0].actual_text, "plain");
    EXPECT_EQ(tree.kids[0].lang, "de");
    EXPECT_EQ(tree.kids[1].alt, "Hi");
    EXPECT_EQ(tree.kids[1].actual_text, "\xC3\xA9");
    EXPECT_EQ(tree.kids[2].struct_type, "<invalid>");
}

TEST(StructureTreeReader, TableCellSpans) {
    struct Case {
        std::string attributes;
        std::uint16_t row_span;
        std::uint16_t col_span;
    };
    const Case cases[] = {
        {"/A [ << /O /Table /ColSpan 3 >> 2 << /O /Table /RowSpan 0 /ColSpan 5 >> ]", 1, 3},
        {"/A << /O /Table /ColSpan 70000 >>", 1, 65535},
        {"/A << /O /Table /RowSpan 2.7 /ColSpan -4 >>", 2, 1},
        {"/A [ << /O /Layout >> << /O /Table /RowSpan 4 >> << /RowSpan 9 /ColSpan 2 >> ]", 4, 2},
        {"/A << /O /Table /RowSpan (2) >>", 1, 1},
        {"", 1, 1},
    };
    for (const auto& c : cases) {
        TaggedDoc d(1);
        const auto attrs = d.b.add("<< /O /Table /RowSpan 3 >>");
        const auto cell = d.b.add("<< /S /TD " + c.attributes + " >>");
        const auto via_ref = d.b.add("<< /S /TD /A " + ref(attrs) + " >>");
        auto [tree, details] = d.parse("/K [" + ref(cell) + " " + ref(via_ref) + "]");
        EXPECT_EQ(details.spans({0}), (std::pair{c.row_span, c.col_span})) << c.attributes;
        EXPECT_EQ(details.spans({1}), (std::pair<std::uint16_t, std::uint16_t>{3, 1}));
    }
}

TEST(StructureTreeReader, ElementUnderTwoParentsKeptOnce) {
    TaggedDoc d(1);
    const auto shared = d.b.add("<< /S /Span /K 1 >>");
    const auto after = d.b.add("<< /S /Em /K 2 >>");
    const auto first = d.b.add("<< /S /P /K [" + ref(shared) + "] >>");
    const auto second = d.b.add("<< /S /Quote /K [" + ref(shared) + " " + ref(after) + "] >>");
    auto [tree, details] = d.parse("/K [" + ref(first) + " " + ref(second) + "]");
    EXPECT_EQ(describe(tree), "P@0(Span@0{1}) Quote@0(Em@0{2})");
    // The dropped second listing used up no index: Em sits at [1, 0].
    EXPECT_EQ(details.find({1, 0})->mcid_pages.size(), 1u);
    EXPECT_EQ(details.find({1, 1}), nullptr);
}

TEST(StructureTreeReader, ReferenceBackToAncestorEndsTheArray) {
    TaggedDoc d(1);
    const auto outer = d.b.reserve();
    const auto inner = d.b.reserve();
    const auto later = d.b.add("<< /S /Em >>");
    const auto sibling = d.b.add("<< /S /Strong >>");
    d.b.set(inner, "<< /S /Span /K [" + ref(outer) + " " + ref(later) + "] >>");
    d.b.set(outer, "<< /S /P /K [" + ref(inner) + " " + ref(inner) + " " + ref(sibling) + "] >>");
    auto [tree, details] = d.parse("/K [" + ref(outer) + "]");
    // Inside Span, the reference back to P ends that array (Em is not read);
    // in P's own array the second listing of Span is only dropped.
    EXPECT_EQ(describe(tree), "P@0(Span@0 Strong@0)");
}

TEST(StructureTreeReader, DepthLimit) {
    for (std::size_t depth : {99u, 100u}) {
        TaggedDoc d(1);
        // A chain whose deepest element sits at `depth` (the root's children at 0).
        std::string below = "<< /S /Leaf /K 5 >>";
        std::uint32_t id = d.b.add(below);
        for (std::size_t level = 0; level < depth; ++level) id = d.b.add("<< /S /Div /K [" + ref(id) + "] >>");
        auto [tree, details] = d.parse("/K [" + ref(id) + "]");
        const StructElement* e = &tree.kids.at(0);
        std::size_t levels = 0;
        while (!e->kids.empty()) {
            e = &e->kids[0];
            ++levels;
        }
        if (depth == 99) {
            EXPECT_EQ(levels, 99u);
            EXPECT_EQ(e->struct_type, "Leaf");
        } else {
            EXPECT_EQ(levels, 99u);
            EXPECT_EQ(e->struct_type, "Div");  // the leaf at depth 100 is dropped
        }
    }
}

TEST(StructureTreeReader, PageTreeDepthAndSharedNodes) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto deep_page = b.reserve();
    // An intermediate node 64 levels below /Pages holds deep_page.
    std::uint32_t node = b.add("<< /Type /Pages /Kids [" + ref(deep_page) + "] >>");
    for (int level = 63; level > 1; --level) node = b.add("<< /Type /Pages /Kids [" + ref(node) + "] >>");
    const auto chain = b.add("<< /Type /Pages /Kids [" + ref(node) + "] >>");
    b.set(deep_page, "<< /Type /Page /Parent " + ref(pages) + " >>");
    const auto p1 = b.add("<< /Type /Page /Parent " + ref(pages) + " >>");
    const auto p2 = b.add("<< /Type /Page /Parent " + ref(pages) + " >>");
    // A node listed twice at every level: 2^40 listings of one page when each
    // listing is walked.
    const auto shared_leaf = b.add("<< /Type /Page /Parent " + ref(pages) + " >>");
    std::uint32_t shared = b.add("<< /Type /Pages /Kids [" + ref(shared_leaf) + "] >>");
    for (int level = 0; level < 40; ++level)
        shared = b.add("<< /Type /Pages /Kids [" + ref(shared) + " " + ref(shared) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(chain) + " " + ref(p1) + " " + ref(p2) + " " + ref(shared) + "] >>");
    std::string kids;
    for (auto target : {deep_page, p1, p2, shared_leaf})
        kids += ref(b.add("<< /S /P /Pg " + ref(target) + " /K 0 >>")) + " ";
    const auto root = b.add("<< /Type /StructTreeRoot /K [" + kids + "] >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + ref(pages) + " /StructTreeRoot " + ref(root) + " >>");
    b.trailer("/Root " + ref(catalog));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    ASSERT_TRUE(pdf.has_value());
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parse_with_details(*pdf);
    ASSERT_TRUE(parsed.has_value());
    // Not a timing target: a walk per listing would not end at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(describe(parsed->first), "P{0} P@0{0} P@1{0} P@2{0}");
}

}  // namespace

}  // namespace tagged_test
