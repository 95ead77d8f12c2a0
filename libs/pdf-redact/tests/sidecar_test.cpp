/*
 * Builds small PDF documents in memory, runs the sidecar scrub on them and reads back the objects
 * it changed. `doc` numbers objects in the order they are added, so the references in the test
 * strings and the ids in the checks hold only while that order stays. A test hands over either a
 * `word` finder or a list of removed texts; the scrub then changes the document in place or
 * returns an error. Masked text is expected to keep its length, one asterisk for each character.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/sidecar.hpp"

namespace {

namespace sc = pdf_redact::sidecar;
using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;

// The lambda keeps its own copy of the matcher, so the finder outlives this function's local. The
// query must be one that builds, because `*matcher` needs a value and EXPECT_TRUE does not stop
// the function.
sc::Finder word(std::string_view query) {
    auto matcher = pdf_redact::search_redact::build_matcher(query, true, false);
    EXPECT_TRUE(matcher.has_value());
    return [m = *matcher](std::string_view text) { return m.find_all(text); };
}

// Catalog 1 with `catalog` entries, pages 2, page 3 with `page` entries and
// content 4; `objects` from 5.
Document doc(const std::string& catalog, const std::vector<std::string>& objects, const std::string& page = "",
             const std::string& content = "BT ET") {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R " + catalog + " >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page + " >>");
    b.add_stream("", content);
    for (const auto& o : objects) {
        // `stream:entries|data` becomes a stream object. The first bar is the split, so the
        // entries cannot hold a bar but the data can; `stream:|x` gives a stream with no extra
        // entries.
        if (o.starts_with("stream:")) {
            const auto bar = o.find('|');
            b.add_stream(o.substr(7, bar - 7), o.substr(bar + 1));
        } else {
            b.add(o);
        }
    }
    b.trailer("/Root 1 0 R");
    return redact_test::load(b.build());
}

const std::string PACKET = pdf_redact::redact::metadata_packet({});

std::string str(const Document& d, ObjectId id, std::string_view key) {
    const Object* v = (**d.get_dictionary(id)).find(key);
    return v && v->if_string() ? v->if_string()->bytes : v && v->if_name() ? *v->if_name() : std::string("<none>");
}

// Copies the stored content without applying a filter, so comparisons with plain text fit streams
// that carry no /Filter.
std::string content_of(const Document& d, ObjectId id) {
    const auto& s = *(*d.get_object(id))->if_stream();
    return std::string(s.content.begin(), s.content.end());
}

// A chain of `levels` intermediate nodes below the root, the leaf holding
// (Secret.pdf) and (Other.pdf).
std::vector<std::string> deep_tree(int levels) {
    std::vector<std::string> nodes;
    // The caller puts object 5 ahead of these nodes, so node i becomes object 6 + i and its kid is
    // 7 + i. With 63 levels the nodes are 6 to 68 and the leaf is 69. The limits (a) and (z)
    // differ from the leaf's keys, which makes a rewrite visible.
    for (int i = 0; i < levels; ++i) nodes.push_back(fmt::format("<< /Kids [{} 0 R] /Limits [(a) (z)] >>", 7 + i));
    nodes.push_back("<< /Names [(Other.pdf) 5 0 R (Secret.pdf) 5 0 R] /Limits [(Other.pdf) (Secret.pdf)] >>");
    return nodes;
}

TEST(Sidecar, NameTreesAreWalked64LevelsDeepAndNoDeeper) {
    // With 63 intermediate nodes the leaf lies 64 steps below the root, the last depth accepted.
    // One node more puts it at 65, and the scrub is refused.
    for (int levels : {63, 64}) {
        // Object 5 a file spec; the root (in /Names) has the first node as kid.
        std::vector<std::string> objects{"<< /Type /Filespec /F (Secret.pdf) >>"};
        for (auto& n : deep_tree(levels)) objects.push_back(n);
        Document d = doc("/Names << /EmbeddedFiles << /Kids [6 0 R] >> >>", objects);
        auto done = sc::scrub_sidecar_text(d, word("Secret"), PACKET);
        if (levels == 64) {
            ASSERT_FALSE(done.has_value());
            EXPECT_TRUE(done.error().to_string().starts_with("a name tree is nested deeper than 64 levels"));
            continue;
        }
        ASSERT_TRUE(done.has_value()) << done.error().to_string();
        const ObjectId leaf{static_cast<std::uint32_t>(6 + levels), 0};
        // The array is flat, key then value, so two elements mean one pair is left: the Secret.pdf
        // key went together with its reference.
        const auto& names = *(**d.get_dictionary(leaf)).find("Names")->if_array();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].if_string()->bytes, "Other.pdf");
        // Object 6 is the topmost node, so its new limits show that bounds are recomputed all the
        // way up. The one key left is both the first and the last.
        const auto& limits = *(**d.get_dictionary(ObjectId{6, 0})).find("Limits")->if_array();
        EXPECT_EQ(limits[0].if_string()->bytes, "Other.pdf");
        EXPECT_EQ(limits[1].if_string()->bytes, "Other.pdf");
        // The file spec stays because Other.pdf still refers to it, so its own /F has to be
        // masked.
        EXPECT_EQ(str(d, ObjectId{5, 0}, "F"), "******.pdf");
    }
}

TEST(Sidecar, TheSidePlacesOfADocument) {
    Document d = doc(
        "/Dests << /Secret1 [3 0 R /Fit] /Intro [3 0 R /Fit] >> /Names << /EmbeddedFiles << /Names [(Secret.txt) 6 0 "
        "R] >> >> /AcroForm << /Fields [9 0 R] >>",
        {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest /Secret1 >>",  // 5
         "<< /Type /Filespec /F (Secret.txt) >>",                             // 6
         "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /RC (<p>Sec<b>ret</b></p>) /Contents (Secret) /T 10 0 R "
         "/Lang 11 0 R >>",                                                                           // 7
         "<< /S /JavaScript /JS 12 0 R >>",                                                           // 8
         "<< /FT /Sig /T (sig) /V 13 0 R >>",                                                         // 9
         "(Secret author)",                                                                           // 10
         "(Secret language)",                                                                         // 11
         "stream:|app.alert('Secret');",                                                              // 12
         "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <53656372657400> /Reason (Secret reason) >>",  // 13
         "stream:/Type /Metadata /Subtype /XML|<x>Secret</x>"},                                       // 14
        "/Annots [5 0 R 7 0 R] /OpenAction 8 0 R /Metadata 14 0 R",
        "/Span << /ActualText (Secret) >> BDC BT ET EMC /Span /P1 BDC EMC");
    ASSERT_TRUE(sc::scrub_sidecar_text(d, word("Secret"), PACKET).has_value());
    const auto& dests = **d.get_dict_in_dict(**d.catalog(), "Dests");
    // The destination's key is removed, not masked, while the link that named it is masked to
    // ******1.
    EXPECT_EQ(dests.find("Secret1"), nullptr);
    EXPECT_NE(dests.find("Intro"), nullptr);
    EXPECT_EQ(str(d, ObjectId{5, 0}, "Dest"), "******1");
    EXPECT_FALSE(d.objects.contains(ObjectId{6, 0}));  // its name gone, nothing reaches it
    // Markup splits the word as Sec<b>ret</b>, which a plain search of the string would miss. The
    // entry is expected to go as a whole.
    EXPECT_EQ(str(d, ObjectId{7, 0}, "RC"), "<none>");
    EXPECT_EQ(str(d, ObjectId{7, 0}, "Contents"), "******");
    EXPECT_EQ((*d.get_object(ObjectId{10, 0}))->if_string()->bytes, "****** author");
    // A /Lang value is left alone even when it holds the word, unlike the /T value, which is also
    // reached through a reference.
    EXPECT_EQ((*d.get_object(ObjectId{11, 0}))->if_string()->bytes, "Secret language");
    EXPECT_EQ(content_of(d, ObjectId{12, 0}), "app.alert('******');");
    // The signature's /Contents must stay byte for byte, while the /Reason beside it is masked.
    // The explicit length 7 keeps the zero byte, at which a plain literal would end.
    EXPECT_EQ(str(d, ObjectId{13, 0}, "Contents"), std::string("Secret\0", 7));
    EXPECT_EQ(str(d, ObjectId{13, 0}, "Reason"), "****** reason");
    EXPECT_EQ(content_of(d, ObjectId{14, 0}), PACKET);
    const std::string page = content_of(d, ObjectId{4, 0});
    EXPECT_EQ(page.find("Secret"), std::string::npos) << page;
    EXPECT_NE(page.find("/P1 BDC"), std::string::npos) << page;
}

TEST(Sidecar, ContentWithoutMarkedPropertiesAndScriptsThatAreNotTextStayAsTheyAre) {
    // The closing form feed sets this script apart from the one masked in the test above. The word
    // in the page is shown text, not a marked-content property, so the content must not change
    // either.
    Document d = doc("", {"<< /S /JavaScript /JS 6 0 R >>", "stream:|app.alert('Secret');\f"}, "/OpenAction 5 0 R",
                     "BT (Secret) Tj ET");
    const auto before = content_of(d, ObjectId{4, 0});
    ASSERT_TRUE(sc::scrub_sidecar_text(d, word("Secret"), PACKET).has_value());
    EXPECT_EQ(content_of(d, ObjectId{4, 0}), before);
    EXPECT_EQ(content_of(d, ObjectId{6, 0}), "app.alert('Secret');\f");
}

TEST(Sidecar, AnEmbeddedFileHoldingTheTextRefuses) {
    // With its /Type, and without (optional, and pdfattach writes none).
    for (const char* stream :
         {"stream:/Type /EmbeddedFile|the Secret plan", "stream:/Params << /Size 15 >>|the Secret plan"}) {
        SCOPED_TRACE(stream);
        // The second stream has no /Type, so only the /EF reference of the file spec shows that it
        // is an embedded file.
        Document d = doc("/Names << /EmbeddedFiles << /Names [(notes.txt) 5 0 R] >> >>",
                         {"<< /Type /Filespec /F (notes.txt) /EF << /F 6 0 R >> >>", stream});
        auto done = sc::scrub_sidecar_text(d, word("Secret"), PACKET);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().to_string(),
                  "the searched text is in the embedded file notes.txt; remove the attachment before redacting");
    }
}

TEST(Sidecar, RemovedTextsShorterThanFourCharactersAreNotLookedFor) {
    Document d =
        doc("/Outlines 5 0 R", {"<< /First 6 0 R /Last 6 0 R >>", "<< /Title (Top QX7SECRET) /Parent 5 0 R >>"});
    // "Top" has three characters and stays in the title. The title ends right after SECRET, so the
    // other text can match only without its outer spaces; its nine characters become nine
    // asterisks.
    const std::vector<std::string> texts{"Top", " QX7SECRET "};
    ASSERT_TRUE(sc::scrub_removed_texts(d, texts, PACKET).has_value());
    EXPECT_EQ(str(d, ObjectId{6, 0}, "Title"), "Top *********");
}

TEST(Sidecar, ARemovedTextIsFoundWithoutItsSpacesAndOnceHoweverOftenRemoved) {
    // A removed text's spaces may be missing where it is found again: a
    // string as long as its other characters still holds it.
    Document d = doc("/Outlines 5 0 R", {"<< /First 6 0 R /Last 6 0 R >>", "<< /Title (Twowords) /Parent 5 0 R >>"});
    // The title has 8 characters and "Two words" has 9, so a length check that counted the space
    // would skip the title. The repeated text must not alter the result, and the non-ASCII one
    // does not occur in the title.
    const std::vector<std::string> texts{"Two words", "Two words", "Ünïcöde letters"};
    ASSERT_TRUE(sc::scrub_removed_texts(d, texts, PACKET).has_value());
    EXPECT_EQ(str(d, ObjectId{6, 0}, "Title"), "********");
}

}  // namespace

namespace {

TEST(Sidecar, ANameTreeThatRefersToItselfIsWalkedOnce) {
    // Object 5 is its own kid. The scrub must succeed, so the walk has to notice the repeat
    // instead of descending to the depth limit. Of the two pairs only Keep.pdf is left.
    Document d = doc("/Names << /EmbeddedFiles << /Kids [5 0 R] >> >>",
                     {"<< /Kids [5 0 R] /Names [(Secret.pdf) 6 0 R (Keep.pdf) 6 0 R] >>", "<< /Type /Filespec >>"});
    ASSERT_TRUE(sc::scrub_sidecar_text(d, word("Secret"), PACKET).has_value());
    const auto& names = *(**d.get_dictionary(ObjectId{5, 0})).find("Names")->if_array();
    EXPECT_EQ(names.size(), 2u);
}

}  // namespace
