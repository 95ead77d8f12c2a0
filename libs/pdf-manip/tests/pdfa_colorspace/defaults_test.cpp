// Default colour spaces in resources and appearances, overprint reset and
// ICC profile repair, through the colour run that calls them.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "../helpers.hpp"
#include "pdf_interpret/color/icc.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"

namespace colour_defaults_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using manip_test::PdfBuilder;
using namespace pdf_manip::pdfa_colorspace;
using pdf_manip::pdfa::PdfATarget;

ObjectId id(std::uint32_t n) { return {n, 0}; }

const Dictionary& dict_of(const Document& d, std::uint32_t n) {
    const Object& o = d.objects.at(id(n));
    return o.is_stream() ? o.if_stream()->dict : *o.if_dict();
}

// The catalog (1), the page tree (2), the given bodies from 3 on, then the
// pages, each with its resources and the one content stream `content`.
struct Book {
    // Numbered from 3 in order. A body starting with stream: is split at its first bar into
    // dictionary text and data.
    std::vector<std::string> bodies{};
    // One page per entry. An empty string writes a page without /Resources, which differs from <<
    // >>, an empty dictionary of its own.
    std::vector<std::string> page_resources{};
    // The colour operators in here decide which device families the run finds in use, and so which
    // defaults it makes.
    std::string content{};
    std::string pages_extra = "";
};

// The bodies come after 1 and 2, then the content stream, then the pages, so page numbers shift
// with the count of bodies: with two bodies the content is 5 and the first page 6. pages_out, when
// given, has the page numbers appended in page order.
std::string make_file(const Book& book, std::vector<std::uint32_t>* pages_out = nullptr) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    for (const auto& body : book.bodies) {
        if (body.starts_with("stream:")) {
            const auto cut = body.find('|');
            b.add_stream(body.substr(7, cut - 7), body.substr(cut + 1));
        } else {
            b.add(body);
        }
    }
    const auto content = b.add_stream("", book.content);
    std::string kids;
    for (const auto& resources : book.page_resources) {
        const std::string res = resources.empty() ? "" : "/Resources " + resources;
        const auto p = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 100 100] {} /Contents {} >>",
                                         PdfBuilder::ref(pages), res, PdfBuilder::ref(content)));
        if (pages_out) pages_out->push_back(p);
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, book.page_resources.size(),
                             book.pages_extra));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

Document make(const Book& book, std::vector<std::uint32_t>* pages_out = nullptr) {
    return manip_test::load(make_file(book, pages_out));
}

// Keys must exist with the type asked for. ref_at takes a reference and sub a direct dictionary,
// so choosing one of them also states how the value is stored.
ObjectId ref_at(const Dictionary& d, std::string_view key) { return *d.find(key)->if_reference(); }
const Dictionary& sub(const Dictionary& d, std::string_view key) { return *d.find(key)->if_dict(); }

// Shows which objects count as holders of resources and what happens to odd /Resources and
// /ColorSpace values. The content uses only k, so DefaultCMYK is the one default to look for.
TEST(ColourDefaults, HolderAndColourSpaceRules) {
    std::vector<std::uint32_t> pages;
    Document d = make({.bodies =
                           {
                               "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1]|",  // 3: no Resources
                               "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 5 0 R|",  // 4
                               "stream:|",                                                                // 5: a stream
                               "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 99 0 R|",  // 6
                               "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 8 0 R|",   // 7
                               "<< /Font << >> >>",                                                        // 8
                               "stream:/PatternType 2|",                                                   // 9
                               "stream:/PatternType 1.0 /Resources << >>|",                                // 10
                               "stream:/PatternType 1 /PaintType 1 /Resources << >>|",                     // 11
                               "<< /ColorSpace 13 0 R >>",                                                 // 12: shared
                               "<< /CS0 /Pattern >>",                                                      // 13
                           },
                       .page_resources = {"<< /Font << /F1 8 0 R >> >>", "12 0 R", "12 0 R",
                                          "<< /ColorSpace << /DefaultCMYK /Foo >> >>", "<< /ColorSpace [/Foo] >>"},
                       .content = "0 0 0 1 k"},
                      &pages);
    const auto report = normalize_colorspaces(d, PdfATarget::Pdfa2b);
    ASSERT_TRUE(report.has_value());
    // Another family in use could bring objects of its own, and the last one made would then not
    // have to be the CMYK array.
    ASSERT_EQ(report->device_color_use, (DeviceColorUse{.cmyk = true}));
    // The CMYK array is the last object made (after the intent's two).
    const ObjectId array = d.objects.rbegin()->first;
    ASSERT_TRUE(d.objects.at(array).is_array());
    const Object def(array);

    // A form without /Resources gets a dictionary of its own. In 4 the reference leads to a stream
    // and in 6 to no object at all; neither gives a dictionary, so those references are replaced
    // in the same way.
    EXPECT_EQ(sub(dict_of(d, 3), "Resources"), (Dictionary{{"ColorSpace", Object(Dictionary{{"DefaultCMYK", def}})}}));
    EXPECT_EQ(sub(dict_of(d, 4), "Resources"), (Dictionary{{"ColorSpace", Object(Dictionary{{"DefaultCMYK", def}})}}));
    EXPECT_EQ(sub(dict_of(d, 6), "Resources"), (Dictionary{{"ColorSpace", Object(Dictionary{{"DefaultCMYK", def}})}}));
    // A reference to a real dictionary stays, and the default goes into object 8 itself, beside
    // the /Font it had.
    EXPECT_EQ(ref_at(dict_of(d, 7), "Resources"), id(8));
    EXPECT_EQ(*sub(dict_of(d, 8), "ColorSpace").find("DefaultCMYK"), def);
    EXPECT_TRUE(sub(dict_of(d, 8), "Font").empty());
    EXPECT_EQ(sub(dict_of(d, 9), "Resources"), Dictionary()) << "explicit resources, but no tiling holder";
    EXPECT_EQ(sub(dict_of(d, 10), "Resources"), Dictionary()) << "PatternType 1.0 is no tiling pattern";
    // The integer 1 makes 11 a tiling pattern and so a holder; the real 1.0 in object 10 does not,
    // though the values are equal.
    EXPECT_EQ(*sub(sub(dict_of(d, 11), "Resources"), "ColorSpace").find("DefaultCMYK"), def);

    const Dictionary& p1 = sub(dict_of(d, pages[0]), "Resources");
    EXPECT_EQ(ref_at(sub(p1, "Font"), "F1"), id(8));
    // The new entry goes after those already there, so /Font is still first.
    EXPECT_EQ(p1.begin()->key, "Font");
    EXPECT_EQ(sub(p1, "ColorSpace"), (Dictionary{{"DefaultCMYK", def}}));
    // The second and third page share object 12, which in turn refers to 13. Both references must
    // survive and the default must land in 13; a direct copy in the page would end the sharing.
    EXPECT_EQ(ref_at(dict_of(d, pages[1]), "Resources"), id(12));
    EXPECT_EQ(ref_at(dict_of(d, 12), "ColorSpace"), id(13));
    EXPECT_EQ(dict_of(d, 13), (Dictionary{{"CS0", Object::name("Pattern")}, {"DefaultCMYK", def}}))
        << "the shared dictionary gains the default once";
    EXPECT_EQ(*sub(sub(dict_of(d, pages[3]), "Resources"), "ColorSpace").find("DefaultCMYK"), Object::name("Foo"))
        << "an existing default is never replaced";
    // An array cannot hold named defaults, so it is replaced by a dictionary and its /Foo is gone.
    EXPECT_EQ(sub(sub(dict_of(d, pages[4]), "Resources"), "ColorSpace"), (Dictionary{{"DefaultCMYK", def}}));
}

// Registration colours with CalRGB alternates only: the run adds no output
// intent, so each of the three families needs its default.
const std::string CALRGB_ALL =
    "[/Separation /All [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
    "/C1 [0 0 0] /N 1 >>]";

// The content uses k, rg and g, so all three defaults are made. Each takes two objects, the
// profile stream and the array naming it, which gives the 6 in the check on max_id. An added
// output intent would bring objects of its own and shift the numbers, so its absence is asserted
// first.
TEST(ColourDefaults, FamiliesInOrderWithTheirProfiles) {
    Document d = make({.bodies = {CALRGB_ALL},
                       .page_resources = {"<< /ColorSpace << /CS0 3 0 R >> >>"},
                       .content = "/CS0 cs 1 scn 0 0 0 1 k 0 0 1 rg 0.5 g"});
    const std::uint32_t before = d.max_id;
    const auto report = normalize_colorspaces(d, PdfATarget::Pdfa1b);
    ASSERT_TRUE(report.has_value());
    ASSERT_FALSE(report->srgb_output_intent_added);
    ASSERT_EQ(d.max_id, before + 6);
    const auto cmyk = pdf_interpret::color::builtin_cmyk_profile();
    const struct {
        std::int64_t n;
        const char* alternate;
        Bytes profile;
    } families[] = {{4, "DeviceCMYK", Bytes(cmyk.begin(), cmyk.end())},
                    {3, "DeviceRGB", srgb_icc_profile_bytes()},
                    {1, "DeviceGray", gray_icc_profile_bytes()}};
    // Per family, in the order CMYK, RGB, gray, the profile stream and its
    // [/ICCBased] array.
    for (std::size_t i = 0; i < 3; ++i) {
        // The profiles are at before + 1, + 3 and + 5, with each array directly after its profile.
        const ObjectId profile = id(before + 1 + 2 * static_cast<std::uint32_t>(i));
        const Stream& s = *d.objects.at(profile).if_stream();
        EXPECT_EQ(*s.dict.find("N"), Object(families[i].n));
        EXPECT_EQ(get_name(s.dict, "Alternate"), families[i].alternate);
        // The profile is stored plain, so its content can be compared with the source bytes.
        EXPECT_FALSE(s.dict.has("Filter"));
        EXPECT_EQ(s.content, families[i].profile);
        EXPECT_EQ(d.objects.at(id(profile.number + 1)),
                  Object(folivane_objkit::object::Array{Object::name("ICCBased"), Object(profile)}));
    }
    // The one CMYK profile: the renderer's, an ICC 2.1 CMYK-to-Lab input
    // profile whose A2B0 is a 16-bit table of 6 points per ink.
    const Bytes& c = families[0].profile;
    // An ICC profile starts with a 128-byte header and a four-byte tag count, so the reads below
    // need at least 132 bytes.
    ASSERT_GE(c.size(), 132u);
    EXPECT_EQ(c[8], 2);
    EXPECT_EQ(c[9], 0x10);
    EXPECT_EQ(std::string(c.begin() + 12, c.begin() + 24), "scnrCMYKLab ");
    EXPECT_EQ(std::string(c.begin() + 36, c.begin() + 40), "acsp");
    // ICC numbers are big-endian. The tag table follows the count with 12 bytes per tag, four each
    // for signature, offset and size, so the entry for t = 2 starts at 156.
    const std::uint32_t tags = (c[128] << 24) | (c[129] << 16) | (c[130] << 8) | c[131];
    bool found = false;
    for (std::uint32_t t = 0; t < tags; ++t) {
        const std::size_t e = 132 + 12 * t;
        if (std::string(c.begin() + e, c.begin() + e + 4) != "A2B0") continue;
        // The offset counts from the start of the profile. In an mft2 table bytes 8, 9 and 10 hold
        // the input channels, the output channels and the grid points: four inks to three Lab
        // values.
        const std::size_t at = (c[e + 4] << 24) | (c[e + 5] << 16) | (c[e + 6] << 8) | c[e + 7];
        EXPECT_EQ(std::string(c.begin() + at, c.begin() + at + 4), "mft2");
        EXPECT_EQ(c[at + 8], 4);
        EXPECT_EQ(c[at + 9], 3);
        EXPECT_EQ(c[at + 10], 6);
        found = true;
    }
    // Without this a profile that lacks A2B0 would pass, as the checks inside the loop would not
    // run.
    EXPECT_TRUE(found);

    // A second run finds every default in place: what it makes again is
    // dropped, not left unreferenced.
    const auto count = d.objects.size();
    ASSERT_TRUE(normalize_colorspaces(d, PdfATarget::Pdfa1b).has_value());
    EXPECT_EQ(d.objects.size(), count);
}

// DeviceGray is PDF/A wherever an output intent with a profile is present,
// so the gray default is made only where there is none: a gray profile
// would change how colour-managed viewers draw the grey.
TEST(ColourDefaults, GrayDefaultOnlyWithoutAnOutputIntent) {
    // Used as object 3, with its profile in object 4. The cases vary what 4 is: a stream or a
    // plain dictionary.
    const std::string intent =
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
        "/DestOutputProfile 4 0 R >>";
    const std::string cmyk_intent =
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (CMYK) /DestOutputProfile 4 0 R >>";
    struct Case {
        const char* name;
        Book book;
        std::string catalog_intents;  // put into the catalog when not empty
        bool gray_default;
    };
    // The first case has no intent on input, but its rg makes the run add the sRGB one, which
    // covers gray as well. An intent of the input counts only if /DestOutputProfile leads to a
    // stream; an empty stream is enough here, and an /N of 3 or 4 makes no difference.
    const std::vector<Case> cases = {
        {"the run adds the sRGB intent", {.page_resources = {"<< >>"}, .content = "0.5 g 0 0 1 rg"}, "", false},
        {"an RGB intent of the input",
         {.bodies = {intent, "stream:/N 3|"}, .page_resources = {"<< >>"}, .content = "0.5 g"},
         "[3 0 R]",
         false},
        {"a CMYK intent of the input",
         {.bodies = {cmyk_intent, "stream:/N 4|"}, .page_resources = {"<< >>"}, .content = "0.5 g"},
         "[3 0 R]",
         false},
        {"an intent without a profile",
         {.bodies = {"<< /Type /OutputIntent /S /GTS_PDFA1 >>"}, .page_resources = {"<< >>"}, .content = "0.5 g"},
         "[3 0 R]",
         true},
        {"an intent whose profile is no stream",
         {.bodies = {intent, "<< /N 3 >>"}, .page_resources = {"<< >>"}, .content = "0.5 g"},
         "[3 0 R]",
         true},
        {"no intent: CalRGB registration colours only",
         {.bodies = {CALRGB_ALL}, .page_resources = {"<< /ColorSpace << /CS0 3 0 R >> >>"}, .content = "0.5 g"},
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pages;
        Document d = make(c.book, &pages);
        if (!c.catalog_intents.empty()) {
            // make writes a fixed catalog, so the intents are added after loading: the dictionary
            // is copied, extended and put back whole.
            Dictionary catalog = *d.objects.at(id(1)).if_dict();
            catalog.set("OutputIntents", Object(folivane_objkit::object::Array{Object(id(3))}));
            d.objects.at(id(1)) = Object(std::move(catalog));
        }
        const auto report = normalize_colorspaces(d, PdfATarget::Pdfa1b);
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        // Gray must have been found in use, or a missing default would prove nothing.
        ASSERT_TRUE(report->device_color_use.gray);
        const Dictionary& resources = sub(dict_of(d, pages[0]), "Resources");
        const Object* spaces = resources.find("ColorSpace");
        // A page without a /ColorSpace entry counts as having no default; with gray as the only
        // family in use there may be nothing else to add.
        EXPECT_EQ(spaces != nullptr && spaces->if_dict()->has("DefaultGray"), c.gray_default);
        // Without the default no gray profile is written either.
        std::size_t gray_profiles = 0;
        // Compared by content over all objects, so a profile that was made and then left without a
        // user is found too.
        for (const auto& [oid, object] : d.objects)
            if (const Stream* s = object.if_stream(); s != nullptr && s->content == gray_icc_profile_bytes())
                ++gray_profiles;
        EXPECT_EQ(gray_profiles, c.gray_default ? 1u : 0u);
    }
}

// Appearance streams are found from the annotation dictionaries themselves, as the page has no
// /Annots. /N may be a stream or a dictionary of states such as On and Off, and /D is followed as
// well. 5 and 6 say /Subtype /Form, but 7 and 10 do not, so those two show whether the annotation
// led to them.
TEST(ColourDefaults, AnnotationAppearances) {
    Document d =
        make({.bodies = {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Btn "
                         "/AP << /N << /On 5 0 R /Off 6 0 R >> /D 7 0 R >> >>",                       // 3
                         "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",  // 4
                         "stream:/Subtype /Form /BBox [0 0 10 10]|",                                  // 5, shared
                         "stream:/Subtype /Form /BBox [0 0 10 10]|", "stream:/BBox [0 0 10 10] /Resources 8 0 R|",
                         "<< /ColorSpace << /CS0 /Pattern >> >>",      // 8
                         "<< /Rect [0 0 1 1] /AP << /N 10 0 R >> >>",  // 9: neither Subtype nor Type
                         "stream:/BBox [0 0 10 10]|"},
              .page_resources = {"<< >>"},
              .content = "1 0 0 rg"});
    ASSERT_TRUE(normalize_colorspaces(d).has_value());
    // The content uses rg only, so the last object made is the DefaultRGB array.
    const ObjectId array = d.objects.rbegin()->first;
    const Dictionary only{{"ColorSpace", Object(Dictionary{{"DefaultRGB", Object(array)}})}};
    // Two annotations name object 5, and it still ends up with exactly one default.
    EXPECT_EQ(sub(dict_of(d, 5), "Resources"), only);
    EXPECT_EQ(sub(dict_of(d, 6), "Resources"), only);
    EXPECT_EQ(ref_at(dict_of(d, 7), "Resources"), id(8));
    EXPECT_EQ(sub(dict_of(d, 8), "ColorSpace"),
              (Dictionary{{"CS0", Object::name("Pattern")}, {"DefaultRGB", Object(array)}}));
    // Object 9 has an /AP but neither /Type nor /Subtype. It is not taken for an annotation, so
    // its stream gets no /Resources.
    EXPECT_FALSE(dict_of(d, 10).has("Resources"));
}

// The integer /OPM 1 in object 3 is reset to 0, while the real 1.0 in object 4 stays. The page's
// direct /C has /OPM 1 too, yet the count is 1, so a state held directly in the resources is not
// counted.
TEST(ColourDefaults, OverprintReset) {
    Document d = make({.bodies = {"<< /Type /ExtGState /OPM 1 >>", "<< /Type /ExtGState /OPM 1.0 >>"},
                       .page_resources = {"<< /ExtGState << /A 3 0 R /B 4 0 R /C << /OPM 1 >> >> >>"}});
    const auto report = normalize_colorspaces(d);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->overprint_modes_reset, 1u);
    EXPECT_EQ(*dict_of(d, 3).find("OPM"), Object(0));
    EXPECT_EQ(*dict_of(d, 4).find("OPM"), Object(1.0));
}

// An sRGB profile whose version is set to 4.3, which puts 4 into its major version byte. The
// profile is saved in two calls: with a null buffer Little CMS only reports the size, then it
// fills a buffer of that size. The handle is closed before the bytes are returned.
Bytes v4_srgb() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(h, 4.3);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(h, out.data(), &size);
    cmsCloseProfile(h);
    return out;
}

// Readable data outranks the dictionary: a CMYK profile under /N 3 keeps its bytes and gets /N 4.
// Unreadable data is replaced by a built-in profile that /N selects, CMYK for 4 and, for the
// unusable value 2, sRGB with /N 3.
TEST(ColourDefaults, IccProfileRepair) {
    const auto cmyk_span = pdf_interpret::color::builtin_cmyk_profile();
    const Bytes cmyk(cmyk_span.begin(), cmyk_span.end());
    const Bytes v4 = v4_srgb();
    // Makes sure the profile really is version 4, or the two version rows would test nothing.
    ASSERT_EQ(v4.at(8), 4);
    struct Case {
        const char* name;
        Dictionary dict;
        Bytes data;
        // Other streams have an /N as well; object streams carry it next to /First. Only use
        // through /ICCBased may make the run touch the data, as the last row checks.
        bool used_as_profile;
        PdfATarget level;
        Bytes want_data;
        std::int64_t want_n;
        // Whether the run reports a repair. Correcting /N alone counts, as in the first row.
        bool counted;
    };
    // The filter is named but the data below is no Flate stream, so there is no profile to read
    // and /N 4 has to choose the replacement.
    Dictionary flate{{"N", Object(4)}, {"Filter", Object::name("FlateDecode")}};
    const Bytes garbage(100, 0x5A);
    // PDF/A-1 takes ICC profiles of version 2 only, so the same version 4 data is replaced at 1b
    // and kept byte for byte at 2b.
    const std::vector<Case> cases = {
        {"CMYK profile under /N 3", {{"N", Object(3)}}, cmyk, true, PdfATarget::Pdfa2b, cmyk, 4, true},
        {"garbage under Flate", flate, garbage, true, PdfATarget::Pdfa2b, cmyk, 4, true},
        {"version 4 at 1b", {{"N", Object(3)}}, v4, true, PdfATarget::Pdfa1b, srgb_icc_profile_bytes(), 3, true},
        {"version 4 at 2b", {{"N", Object(3)}}, v4, true, PdfATarget::Pdfa2b, v4, 3, false},
        {"unreadable under /N 2",
         {{"N", Object(2)}},
         garbage,
         true,
         PdfATarget::Pdfa2b,
         srgb_icc_profile_bytes(),
         3,
         true},
        {"not used as a profile",
         {{"N", Object(2)}, {"First", Object(10)}},
         garbage,
         false,
         PdfATarget::Pdfa2b,
         garbage,
         2,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = make(
            {.bodies = {"<< /N 3 >>", "[/ICCBased 3 0 R]"}, .page_resources = {"<< /ColorSpace << /CS0 4 0 R >> >>"}});
        Dictionary dict = c.dict;
        // The stream is put in after loading, so the run meets exactly this dictionary and these
        // bytes, including a filter that does not fit them.
        d.objects.insert_or_assign(id(3), Object(Stream(dict, c.data)));
        // With an empty array in 4, no /ICCBased space names object 3 any longer.
        if (!c.used_as_profile) d.objects.insert_or_assign(id(4), Object(folivane_objkit::object::Array{}));
        const auto report = normalize_colorspaces(d, c.level);
        ASSERT_TRUE(report.has_value());
        const Stream& s = *d.objects.at(id(3)).if_stream();
        EXPECT_EQ(s.content, c.want_data);
        EXPECT_EQ(*s.dict.find("N"), Object(c.want_n));
        EXPECT_EQ(*s.dict.find("Length"), Object(static_cast<std::int64_t>(c.want_data.size())));
        // Replacement data is stored plain, and an old /Filter left on it would make it
        // unreadable.
        if (c.want_data != c.data) {
            EXPECT_FALSE(s.dict.has("Filter"));
        }
        EXPECT_EQ(report->icc_profiles_fixed, c.counted ? 1u : 0u);
    }
}

// A page that inherits its fonts and images keeps them when it gets its
// default colour space, and renders as before.
TEST(ColourDefaults, InheritedResourcesStayReachable) {
    for (const char* tool : {"pdffonts", "pdfimages", "pdftoppm"})
        if (!manip_test::have_tool(tool)) GTEST_SKIP() << tool << " missing";
    // A 4 x 4 image with one byte for each of four inks: 64 bytes.
    const std::string image_data(4 * 4 * 4, '\x40');
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8", image_data);
    const auto content = b.add_stream("",
                                      "0.1 0.5 0 0 k 10 10 50 50 re f q 30 0 0 30 60 60 cm /Im0 Do Q "
                                      "BT /F1 12 Tf 0 0 0 1 k 10 80 Td (Inherited) Tj ET");
    // The page has no /Resources and no /MediaBox of its own; both come from the page tree set
    // below. make_file puts the resources on the pages, so this file is put together by hand.
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(content)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 100 100] /Resources << /Font << /F1 "
                             "{} >> /XObject << /Im0 {} >> >> >>",
                             PdfBuilder::ref(page), PdfBuilder::ref(font), PdfBuilder::ref(image)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    // Kept as bytes, since the loaded document is changed in place and the page before the run is
    // needed for the comparison.
    const std::string file = b.build();

    Document d = manip_test::load(file);
    const auto report = normalize_colorspaces(d, PdfATarget::Pdfa2b);
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->device_color_use.cmyk);
    // A /Resources on the page hides the inherited one completely, so a new dictionary with only
    // the default would lose /F1 and /Im0. The inherited entries have to be carried over into it.
    const Dictionary& res = sub(*d.objects.at(id(page)).if_dict(), "Resources");
    EXPECT_TRUE(res.has("Font"));
    EXPECT_TRUE(res.has("XObject"));
    EXPECT_TRUE(sub(res, "ColorSpace").has("DefaultCMYK"));

    manip_test::TempDir dir("colour-inherit");
    manip_test::write_file(dir.file("before.pdf"), file);
    manip_test::save_and_check(d, dir.file("after.pdf"));
    const auto q = [&](const char* name) { return manip_test::quoted(dir.file(name)); };
    EXPECT_NE(manip_test::run_tool("pdffonts " + q("after.pdf")).output.find("Helvetica"), std::string::npos);
    const auto images = manip_test::run_tool("pdfimages -list " + q("after.pdf")).output;
    // The image's row in the list: its type, then width and height, spaced as the tool lays out
    // its columns.
    EXPECT_NE(images.find("image       4     4"), std::string::npos) << images;
    // At 72 dpi one unit is one pixel, so both pages come out at 100 x 100. pdftoppm adds the page
    // number to the name it is given, which makes b-1.ppm and a-1.ppm.
    ASSERT_EQ(manip_test::run_tool("pdftoppm -r 72 " + q("before.pdf") + " " + q("b")).status, 0);
    ASSERT_EQ(manip_test::run_tool("pdftoppm -r 72 " + q("after.pdf") + " " + q("a")).status, 0);
    // Poppler paints DeviceCMYK with its own formula and DefaultCMYK through
    // the profile, so the colours move a little; a font or an image lost
    // would leave pixels far off (more than 32 levels after a 3 x 3 blur).
    const auto cmp = manip_test::run_tool("/usr/bin/python3 " FOLIVANE_SOURCE_DIR "/bench/compare/imgcmp.py " +
                                          q("b-1.ppm") + " " + q("a-1.ppm"));
    EXPECT_NE(cmp.output.find("\"far\": 0.0,"), std::string::npos) << cmp.output;
    EXPECT_NE(manip_test::run_tool("pdftotext " + q("after.pdf") + " -").output.find("Inherited"), std::string::npos);
}

}  // namespace colour_defaults_test

namespace colour_defaults_test {

// After both colour runs of a conversion the output holds one profile per
// family the document uses and the intent's, as pikepdf reads it.
TEST(ColourDefaults, ConversionWritesEachProfileOnce) {
    // Importing the module is the test for it. A missing interpreter skips as well, as the status
    // is then not 0 either.
    if (manip_test::run_tool("/usr/bin/python3 -c 'import pikepdf'").status != 0) GTEST_SKIP() << "pikepdf missing";
    // The rectangle is filled with the RGB colour, the later of the two. The k before it paints
    // nothing but still counts as use of CMYK, so that family needs its profile too.
    const std::string file = make_file({.page_resources = {"<< >>"}, .content = "0 0 0 1 k 0 0 1 rg 10 10 20 20 re f"});
    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = PdfATarget::Pdfa2b;
    auto converted = pdf_manip::pdfa::convert_bytes_with_report(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), options);
    ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
    manip_test::TempDir dir("colour-count");
    const auto& out = converted->first;
    manip_test::write_file(dir.file("out.pdf"),
                           std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    // Profiles are told from other streams with an /N by the ICC signature acsp at bytes 36 to 39
    // of the decoded data. Each one found adds its /N to the sorted list, so a profile written
    // twice would show as a repeated number, such as [3, 3, 4].
    const auto r = manip_test::run_tool(
        "/usr/bin/python3 -c 'import sys, pikepdf; p = pikepdf.open(sys.argv[1]); "
        "print(sorted(int(o.N) for o in p.objects if isinstance(o, pikepdf.Stream) and \"/N\" in o "
        "and o.read_bytes()[36:40] == b\"acsp\"))' " +
        manip_test::quoted(dir.file("out.pdf")));
    // CMYK and RGB and the intent's sRGB; the intent's profile and
    // DefaultRGB's are the same bytes, which the storage compaction keeps
    // once. The gray of the fill's default black needs no profile under
    // the intent.
    EXPECT_EQ(r.output, "[3, 4]\n");
}

}  // namespace colour_defaults_test
