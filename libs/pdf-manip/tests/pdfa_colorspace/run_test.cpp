// The colour run: the output intent and when it is added, the census of
// device colour, and the page colour-space inventory.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "../helpers.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"

namespace colour_run_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using manip_test::PdfBuilder;
using namespace pdf_manip::pdfa_colorspace;
using pdf_manip::pdfa::PdfATarget;

// One page with the given content and page resources; `extra` objects are
// added before the page (numbered from 3) and may be referred to by the
// content's resources.
struct Fixture {
    // Cases name just the fields they need, in the order declared here, as designated initializers
    // require. The strings are pasted into the PDF source unescaped.
    std::string content = "";
    std::string resources = "<< >>";
    std::vector<std::string> extra{};
    // Goes inside the catalog dictionary, after /Pages.
    std::string catalog_extra = "";
};

// The catalog and the page tree are reserved first and take numbers 1 and 2, which is what lets
// the extra objects start at 3. Content and page come after the extras, so their numbers move:
// with one extra they are 4 and 5. Keep this order, since the cases write references such as 3 0 R
// by hand.
Document make(const Fixture& f) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    for (const auto& body : f.extra) b.add(body);
    const auto content = b.add_stream("", f.content);
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 200 200] /Resources {} /Contents {} >>",
                          PdfBuilder::ref(pages), f.resources, PdfBuilder::ref(content)));
    // The two reserved objects are filled in last, when the page they lead to has its number.
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), f.catalog_extra));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return manip_test::load(b.build());
}

// Needs a /Root that is a reference to an existing dictionary, so it must not be used on the
// documents with a broken root. The result points into the document.
const Dictionary& catalog_of(const Document& d) {
    return *d.objects.at(*d.trailer.find("Root")->if_reference()).if_dict();
}

// The /OutputIntents entries of the catalog, resolved.
std::vector<const Dictionary*> intents(const Document& d) {
    // A missing entry, or one that is not a direct array, gives an empty list. A reference to an
    // array is not followed here.
    std::vector<const Dictionary*> out;
    const Object* list = catalog_of(d).find("OutputIntents");
    if (list == nullptr || !list->is_array()) return out;
    for (const Object& e : *list->if_array()) out.push_back(d.dereference(e).value().second->if_dict());
    return out;
}

// Gives an empty string both for a missing key and for a value of another type, so a name where a
// string belongs fails the comparison.
std::string str(const Dictionary& d, std::string_view key) {
    const Object* v = d.find(key);
    return v != nullptr && v->is_string() ? std::string(*v->as_str()) : "";
}

TEST(ColourRun, AddsTheSrgbIntentWithItsProfile) {
    Document d = make({});
    // Taken before the call, so that the new object numbers can be checked against it.
    const auto before = d.max_id;
    ASSERT_FALSE(has_pdfa_output_intent(d));
    ASSERT_TRUE(add_srgb_output_intent(d).has_value());
    ASSERT_TRUE(has_pdfa_output_intent(d));
    const auto list = intents(d);
    // Fatal, because the next line takes the first element.
    ASSERT_EQ(list.size(), 1u);
    const Dictionary& intent = *list[0];
    EXPECT_EQ(get_name(intent, "Type"), "OutputIntent");
    EXPECT_EQ(get_name(intent, "S"), "GTS_PDFA1");
    EXPECT_EQ(str(intent, "OutputConditionIdentifier"), "sRGB IEC61966-2.1");
    EXPECT_EQ(str(intent, "RegistryName"), "http://www.color.org");
    EXPECT_EQ(str(intent, "RegistryName").size(), 20u);
    EXPECT_EQ(str(intent, "Info"), "sRGB IEC61966-2.1");
    const ObjectId profile_id = *intent.find("DestOutputProfile")->if_reference();
    // The profile is stored first and the intent dictionary second, which accounts for the two new
    // numbers.
    EXPECT_EQ(profile_id.number, before + 1);
    EXPECT_EQ(d.max_id, before + 2);
    const Stream& profile = *d.objects.at(profile_id).if_stream();
    EXPECT_EQ(profile.content, srgb_icc_profile_bytes());
    EXPECT_EQ(*profile.dict.find("N"), Object(3));
    EXPECT_EQ(get_name(profile.dict, "Alternate"), "DeviceRGB");
    // The profile is stored uncompressed: /Length is its plain size, and there is no /Filter.
    EXPECT_EQ(*profile.dict.find("Length"), Object(8632));
    EXPECT_FALSE(profile.dict.has("Filter"));
}

TEST(ColourRun, IntentLookupAndLinking) {
    struct Case {
        const char* name;
        Fixture fixture;
        // What the lookup must say about the fixture as loaded.
        bool has_pdfa;            // before
        std::size_t after_count;  // intents after adding one
    };
    // An intent counts when its /S is directly the name GTS_PDFA1; a string with that text, or a
    // reference to that name, does not. The array itself may be indirect for the lookup. Adding is
    // different: it appends to a direct array, but leaves a direct array with just the new intent
    // where the entry was a reference or the number 7, hence the counts of 1.
    const std::vector<Case> cases = {
        {"direct GTS_PDFA1",
         {.extra = {"<< /Type /OutputIntent /S /GTS_PDFA1 >>"}, .catalog_extra = "/OutputIntents [3 0 R]"},
         true,
         2},
        {"indirect array",
         {.extra = {"[4 0 R]", "<< /S /GTS_PDFA1 >>"}, .catalog_extra = "/OutputIntents 3 0 R"},
         true,
         1},
        {"S as a string", {.extra = {"<< /S (GTS_PDFA1) >>"}, .catalog_extra = "/OutputIntents [3 0 R]"}, false, 2},
        {"S by reference",
         {.extra = {"/GTS_PDFA1", "<< /S 3 0 R >>"}, .catalog_extra = "/OutputIntents [4 0 R]"},
         false,
         2},
        {"PDF/X only", {.extra = {"<< /S /GTS_PDFX >>"}, .catalog_extra = "/OutputIntents [3 0 R]"}, false, 2},
        {"not an array", {.catalog_extra = "/OutputIntents 7"}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = make(c.fixture);
        EXPECT_EQ(has_pdfa_output_intent(d), c.has_pdfa);
        // Adding does not ask whether an intent is there already: the first case goes from one to
        // two. The decision whether to add belongs to normalize_colorspaces.
        ASSERT_TRUE(add_srgb_output_intent(d).has_value());
        EXPECT_EQ(intents(d).size(), c.after_count);
        EXPECT_TRUE(has_pdfa_output_intent(d));
    }
}

TEST(ColourRun, NoCatalogIsAnErrorAndAddsNothing) {
    // Two ways to have no catalog: no /Root at all, and a /Root that leads nowhere. Both must give
    // the same error.
    for (const bool root_missing : {true, false}) {
        Document d = make({});
        // The loader mends a missing /Root; the run may meet one a step broke.
        if (root_missing)
            d.trailer.remove("Root");
        else
            d.trailer.set("Root", Object::reference(999, 0));  // names no object
        // Counted after the damage and before the call. An unchanged count shows that no profile
        // was stored before the missing catalog was noticed.
        const auto count = d.objects.size();
        EXPECT_FALSE(has_pdfa_output_intent(d));
        const auto added = add_srgb_output_intent(d);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error().to_string(), "no Root in trailer");
        EXPECT_EQ(d.objects.size(), count);
        // The whole run must pass the same error on and not report success without an intent.
        const auto run = normalize_colorspaces(d);
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().to_string(), "no Root in trailer");
    }
}

// An intent whose profile is shared keeps its own condition texts; one that
// a PDF/A reader would refuse at the level is not shared.
TEST(ColourRun, SharesOnlyProfilesFitForTheLevel) {
    // The variants are copies of the good profile with one header field changed, so a refusal can
    // only come from that field.
    const Bytes srgb = srgb_icc_profile_bytes();
    Bytes v4 = srgb;
    // Byte 8 is the major version, which goes from 2 to 4.
    v4[8] = 4;
    Bytes scanner = srgb;
    // Bytes 12 to 15 are the device class, which goes from display to scanner.
    std::copy_n("scnr", 4, scanner.begin() + 12);
    // Round brackets make this 200 bytes of 0x41; braces would make a list of two bytes. It is
    // longer than the 128 byte header, so it cannot be refused just for being too short to hold
    // one.
    Bytes garbage(200, 0x41);
    struct Case {
        const char* name;
        Bytes profile;
        PdfATarget level;
        bool shared;
    };
    // The same version 4 profile is shared at 2b and refused at 1b, so the level decides and not
    // the profile alone. The scanner profile and the garbage are refused even at 2b.
    const std::vector<Case> cases = {
        {"v2 display at 1b", srgb, PdfATarget::Pdfa1b, true},  {"v4 at 2b", v4, PdfATarget::Pdfa2b, true},
        {"v4 at 1b", v4, PdfATarget::Pdfa1b, false},           {"input class", scanner, PdfATarget::Pdfa2b, false},
        {"not a profile", garbage, PdfATarget::Pdfa2b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Object 3 is the existing PDF/X intent and object 4 its profile, which is a bare
        // dictionary until it is replaced below.
        Document d = make({.extra = {"<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) "
                                     "/RegistryName (http://www.color.org) /Info (Coated FOGRA39) "
                                     "/DestOutputProfile 4 0 R >>",
                                     "<< /N 3 >>"},
                           .catalog_extra = "/OutputIntents [3 0 R]"});
        // The profile object, with the case's bytes.
        Dictionary pd;
        pd.set("N", Object(3));
        // Number 4 is already taken, so this has to overwrite; a plain insert would leave the
        // dictionary in place.
        d.objects.insert_or_assign(ObjectId{4, 0}, Object(Stream(pd, c.profile)));
        const auto count = d.objects.size();
        ASSERT_TRUE(add_srgb_output_intent(d, c.level).has_value());
        const auto list = intents(d);
        // The PDF/X intent stays first in the list and the new one follows it.
        ASSERT_EQ(list.size(), 2u);
        const Dictionary& added = *list[1];
        EXPECT_EQ(get_name(added, "S"), "GTS_PDFA1");
        const ObjectId dest = *added.find("DestOutputProfile")->if_reference();
        if (c.shared) {
            EXPECT_EQ(dest, (ObjectId{4, 0}));
            // Sharing adds one object, the intent. Without sharing there are two, a fresh sRGB
            // profile and the intent.
            EXPECT_EQ(d.objects.size(), count + 1);
            // The condition texts must describe the profile in use, so they come from the intent
            // it was shared with, and not from the sRGB defaults.
            EXPECT_EQ(str(added, "OutputConditionIdentifier"), "FOGRA39");
            EXPECT_EQ(str(added, "Info"), "Coated FOGRA39");
        } else {
            EXPECT_NE(dest, (ObjectId{4, 0}));
            EXPECT_EQ(d.objects.size(), count + 2);
            EXPECT_EQ(str(added, "OutputConditionIdentifier"), "sRGB IEC61966-2.1");
        }
    }
}

// Whether the run adds an intent: only registration colours with CalRGB
// alternates, and nothing that blends or paints inline, need none.
TEST(ColourRun, OutputIntentDecision) {
    // A registration colour, that is a Separation named All, with CalRGB as its alternate. It is
    // object 3 in each case that uses it.
    const std::string calrgb_all =
        "[/Separation /All [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
        "/C1 [0 0 0] /N 1 >>]";
    struct Case {
        const char* name;
        Fixture fixture;
        // Whether the document came with an intent, and below it whether the run added one. A
        // document may have neither.
        bool had;
        bool added;
    };
    // The third case is the one that needs no intent, and those after it change one thing each. An
    // opacity of 0.5, an inline image or a second registration colour over DeviceCMYK brings the
    // intent back. For the text (BIG) the parser decides: a stream that parses shows BI to be part
    // of a string, while one that does not parse is searched as raw bytes, where the same letters
    // count as an inline image.
    const std::vector<Case> cases = {
        {"has a GTS_PDFA1 intent",
         {.extra = {"<< /Type /OutputIntent /S /GTS_PDFA1 >>"}, .catalog_extra = "/OutputIntents [3 0 R]"},
         true,
         false},
        {"plain document", {.content = "0 0 1 rg 0 0 10 10 re f"}, false, true},
        {"CalRGB registration colour only",
         {.content = "/CS0 cs 1 scn 0 0 10 10 re f",
          .resources = "<< /ColorSpace << /CS0 3 0 R >> >>",
          .extra = {calrgb_all}},
         false,
         false},
        {"the same with an ExtGState ca 0.5",
         {.content = "/CS0 cs 1 scn 0 0 10 10 re f",
          .resources = "<< /ColorSpace << /CS0 3 0 R >> /ExtGState << /G0 4 0 R >> >>",
          .extra = {calrgb_all, "<< /Type /ExtGState /ca 0.5 >>"}},
         false,
         true},
        {"the same with an inline image",
         {.content = "/CS0 cs 1 scn 0 0 10 10 re f BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI",
          .resources = "<< /ColorSpace << /CS0 3 0 R >> >>",
          .extra = {calrgb_all}},
         false,
         true},
        {"BI in a stream that does not parse",
         {.content = "/CS0 cs 1 scn (BIG) Tj ) ]",
          .resources = "<< /ColorSpace << /CS0 3 0 R >> >>",
          .extra = {calrgb_all}},
         false,
         true},
        {"BI in a string of a stream that parses",
         {.content = "/CS0 cs 1 scn BT (BIG) Tj ET",
          .resources = "<< /ColorSpace << /CS0 3 0 R >> >>",
          .extra = {calrgb_all}},
         false,
         false},
        {"CalRGB and DeviceCMYK registration colours",
         {.resources = "<< /ColorSpace << /CS0 3 0 R /CS1 4 0 R >> >>",
          .extra = {calrgb_all,
                    "[/Separation /All /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 "
                    "[1 1 1 1] /N 1 >>]"}},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = make(c.fixture);
        // The level is passed explicitly, so the expectations hold for 1b.
        const auto report = normalize_colorspaces(d, PdfATarget::Pdfa1b);
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(report->had_pdfa_output_intent, c.had);
        EXPECT_EQ(report->srgb_output_intent_added, c.added);
        // Checks the report against the document: an intent is there exactly if one was there
        // before or was added.
        EXPECT_EQ(has_pdfa_output_intent(d), c.had || c.added);
        EXPECT_EQ(report->page_dictionary_count, 1u);
    }
}

TEST(ColourRun, RegistrationColourSurvey) {
    struct Case {
        const char* value;
        bool calrgb;
        bool other;
    };
    // The survey goes into arrays and dictionaries, and one value can set both flags, as the third
    // case does. The name must be All exactly: all and Cyan are passed over. 9 0 R names no object
    // in these documents, so the tint function plays no part. In the last case 3 0 R leads back to
    // the dictionary being visited, which is no CalRGB array and so counts as other.
    const std::vector<Case> cases = {
        {"[/Separation /All [/CalRGB << >>] 9 0 R]", true, false},
        {"[/Separation /All /DeviceCMYK 9 0 R]", false, true},
        {"[[/Separation /All /DeviceCMYK 9 0 R] [/Separation /All [/CalRGB << >>] 9 0 R]]", true, true},
        {"[/Separation /all /DeviceCMYK 9 0 R]", false, false},
        {"[/Separation /Cyan /DeviceCMYK 9 0 R]", false, false},
        {"<< /CS [/Separation /All 3 0 R 9 0 R] >>", false, true},  // alternate a reference to nothing usable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Document d = make({.extra = {fmt::format("{}", c.value)}});
        // Both start false, since the survey reports through them and has no return value.
        bool calrgb = false;
        bool other = false;
        only_calrgb_registration_colors::visit(d, d.objects.at(ObjectId{3, 0}), calrgb, other);
        EXPECT_EQ(calrgb, c.calrgb);
        EXPECT_EQ(other, c.other);
    }
}

TEST(ColourRun, CensusTable) {
    struct Case {
        const char* name;
        Fixture fixture;
        DeviceColorUse want;
    };
    // Painting without a colour operator uses the initial black, so text alone counts as gray, and
    // so does a fill after rg. Setting a colour without painting counts that colour only, as with
    // k alone. Operators with wrong operands are ignored. Short names such as RGB count in content
    // streams but not in an Indexed array, and a profile's /Alternate does not count. Content that
    // does not parse is searched as raw text and taken to use gray at least; a stream that cannot
    // be decoded counts as using all three.
    const std::vector<Case> cases = {
        {"nothing drawn", {}, {}},
        {"text only", {.content = "BT /F1 12 Tf (a) Tj ET"}, {.gray = true}},
        {"rg and f", {.content = "0 0 1 rg 0 0 10 10 re f"}, {.gray = true, .rgb = true}},
        {"k alone", {.content = "0 0 0 1 k"}, {.cmyk = true}},
        {"g with a name, rg with two numbers", {.content = "/X g 1 1 rg"}, {}},
        {"cs abbreviations count", {.content = "/CMYK cs /RGB CS"}, {.rgb = true, .cmyk = true}},
        {"inline image /CS /G", {.content = "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI"}, {.gray = true}},
        {"inline image /CS /CalRGB", {.content = "BI /W 1 /H 1 /BPC 8 /CS /CalRGB ID \x80\x80\x80 EI"}, {}},
        {"image XObject in DeviceRGB",
         {.resources = "<< /XObject << /I 3 0 R >> >>",
          .extra = {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Length 3 >>\nstream\nabc\nendstream"}},
         {.rgb = true}},
        {"Indexed over DeviceRGB", {.extra = {"[/Indexed /DeviceRGB 0 <000000>]"}}, {.rgb = true}},
        {"Indexed over RGB", {.extra = {"[/Indexed /RGB 0 <000000>]"}}, {}},
        {"ICC profile's Alternate", {.extra = {"<< /N 3 /Alternate /DeviceRGB /Length 0 >>\nstream\n\nendstream"}}, {}},
        {"content that does not parse",
         {.content = "0.1 0.2 0.3 0.4 k ( /RGB"},
         {.gray = true, .rgb = true, .cmyk = true}},
        {"unparsable, no colour", {.content = "1 2 3 ) "}, {.gray = true}},
        {"unparsable, k after a name", {.content = "/X 0 0 k )"}, {.gray = true}},
        {"undecodable stream",
         {.extra = {"<< /Filter /FlateDecode /Length 5 >>\nstream\nxxxxx\nendstream"}},
         {.gray = true, .rgb = true, .cmyk = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document d = make(c.fixture);
        // On a failure the three values found are printed in the order gray, rgb, cmyk.
        EXPECT_EQ(census_device_colors(d), c.want)
            << census_device_colors(d).gray << census_device_colors(d).rgb << census_device_colors(d).cmyk;
    }
}

TEST(ColourRun, PageColourSpaceInventory) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    // A device space written as an array of one name and reached by reference; it must be listed
    // like the plain name.
    const auto cmyk = b.add("[/DeviceCMYK]");
    const auto shared = b.add("<< /CS0 /DeviceRGB >>");
    // Four entries, three of them device spaces. CS2 is ICCBased and must be left out.
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Resources << /ColorSpace << /CS0 /DeviceRGB /CS1 {} "
                          "/CS2 [/ICCBased 1 0 R] /CS3 /DeviceGray >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(cmyk)));
    // Repeats CS0 from the first page, to tell the list by page from the list of distinct names.
    const auto p2 = b.add(fmt::format("<< /Type /Page /Parent {} /Resources << /ColorSpace << /CS0 /DeviceRGB >> >> >>",
                                      PdfBuilder::ref(pages)));
    // Here the whole /ColorSpace dictionary is a reference, and the inventory lists nothing for
    // it, although the single value behind a reference on the first page is followed.
    const auto p3 = b.add(fmt::format("<< /Type /Page /Parent {} /Resources << /ColorSpace {} >> >>",
                                      PdfBuilder::ref(pages), PdfBuilder::ref(shared)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {} {}] /Count 3 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2),
                             PdfBuilder::ref(p3)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document d = manip_test::load(b.build());
    const auto found = find_device_colorspaces(d);
    // One entry per page and name, pages in document order. The third page is absent.
    const std::vector<std::pair<ObjectId, std::string>> want = {{{p1, 0}, "CS0=DeviceRGB"},
                                                                {{p1, 0}, "CS1=DeviceCMYK"},
                                                                {{p1, 0}, "CS3=DeviceGray"},
                                                                {{p2, 0}, "CS0=DeviceRGB"}};
    EXPECT_EQ(found, want);
    const auto report = normalize_colorspaces(d);
    ASSERT_TRUE(report.has_value());
    // The report drops the page, so CS0=DeviceRGB, found on two pages, appears once.
    EXPECT_EQ(report->device_colorspace_names,
              (std::vector<std::string>{"CS0=DeviceRGB", "CS1=DeviceCMYK", "CS3=DeviceGray"}));
    // Counts all three pages, including the one that added nothing to the list.
    EXPECT_EQ(report->page_dictionary_count, 3u);
}

// The conversion keeps the first run's answer as its report's flag, and the
// second run adds no second intent.
TEST(ColourRun, ConversionReportsTheIntent) {
    const std::string file = manip_test::text_document({"one"});
    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = PdfATarget::Pdfa1b;
    // The span only views the string's bytes, so file has to stay alive during the call. The
    // result is a pair, the converted file first and the report second.
    auto converted = pdf_manip::pdfa::convert_bytes_with_report(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), options);
    ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
    EXPECT_TRUE(converted->second.output_intent_added);
    const auto& out = converted->first;
    // The output is loaded again from its bytes, so the count below is of what was written and not
    // of a document in memory.
    const Document d = manip_test::load(std::string(out.begin(), out.end()));
    EXPECT_EQ(intents(d).size(), 1u);
}

}  // namespace colour_run_test
