// PDF/A-4's rule against painting in the output intent's CMYK profile:
// the same object or the same profile identifier, used for painting, at
// part 4 only. lcms2 computes the identifier the fixture compares with.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_compliance/check/iccbased.hpp"
#include "pdfa_fixture.hpp"

namespace iccbased_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;

// The fixture's sRGB profile relabelled CMYK, its identifier zero.
std::string cmyk_profile() {
    // Offset 16 of an ICC header holds the four-byte signature of the data colour space, and
    // offsets 84 to 99 hold the profile identifier. Both replacements keep the length, so the tag
    // offsets that follow stay valid.
    std::string p = PdfaFixture::srgb_profile(4);
    p.replace(16, 4, "CMYK");
    p.replace(84, 16, std::string(16, '\0'));
    return p;
}

// The profile with the identifier lcms2 computes written into it.
std::string with_lcms_id(const std::string& profile) {
    // If the profile cannot be opened or its identifier cannot be computed, the input comes back
    // unchanged. The test asserts that the identifier is no longer zero, so such a failure does
    // not pass unnoticed.
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    std::string out = profile;
    if (h && cmsMD5computeID(h)) {
        cmsUInt8Number id[16];
        // cmsMD5computeID stores its result in the header of the open profile, so the identifier
        // can be read from there once the call has succeeded. The caller's bytes are not touched,
        // hence the copy into `out`.
        cmsGetHeaderProfileID(h, id);
        out.replace(84, 16, reinterpret_cast<const char*>(id), 16);
    }
    if (h) cmsCloseProfile(h);
    return out;
}

// A document that does not open yields a line of its own instead of an empty list, which the cases
// expecting no finding would accept. ASSERT_TRUE cannot be used here because the function returns
// a value.
std::vector<std::string> messages(const PdfaFixture& f) {
    const auto pdf = f.open();
    if (!pdf) return {"the document does not open"};
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::DecodedStreamCache streams;
    pdf_compliance::check::check_iccbased_cmyk_not_identical_to_outputintent(*pdf, f.level().part(), issues, streams);
    std::vector<std::string> out;
    for (const auto& issue : issues) out.push_back(issue.rule + " | " + issue.message);
    return out;
}

TEST(IccBased, CmykSpacesAgainstTheIntentProfile) {
    const std::string profile = cmyk_profile();
    const std::string identified = with_lcms_id(profile);
    // Guards the cases below: with a zero identifier here, the comparison of a zero copy against
    // an identified intent would test nothing.
    ASSERT_NE(identified.substr(84, 16), std::string(16, '\0'));
    std::string other_id = identified;
    // Byte 90 lies inside the identifier at 84 to 99, and XOR with a nonzero value is certain to
    // change it. The rest of the profile stays equal to `identified`.
    other_id[90] = static_cast<char>(other_id[90] ^ 0x5a);
    // The object named is the one whose dictionary holds the colour space:
    // here the page (object 3), whose resources are its own.
    const auto reuses = [](std::string_view obj) {
        return fmt::format(
            "6.2.4.2 | ICCBased colorspace 'CS0' (obj {}) reuses the same ICC profile object as the OutputIntent "
            "DestOutputProfile or transparency group color space",
            obj);
    };
    const std::string same_object = reuses("3");
    const auto same_id = [](std::string_view obj) {
        return fmt::format(
            "6.2.4.2 | ICCBased colorspace 'CS0' (obj {}) uses a CMYK ICC profile with identical "
            "content to the OutputIntent DestOutputProfile (different stream objects but the same "
            "profile identifier)",
            obj);
    };
    struct Case {
        std::string_view name;
        L level;
        std::function<void(PdfaFixture&)> edit;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"the intent's profile object, painted",
         L::A4,
         [](PdfaFixture& f) {
             // Object 7 is the fixture's output intent profile. Content must both select CS0 and
             // paint with it, since a space that is merely listed gives no finding.
             f.color_spaces.set("CS0", "[/ICCBased 7 0 R]");
             f.content = "/CS0 cs 0 0 0 1 sc 0 0 5 5 re f";
         },
         {same_object}},
        {"a ColorSpace dictionary of its own",
         L::A4,
         [](PdfaFixture& f) {
             // The colour space now sits in an indirect dictionary, which becomes object 9, so the
             // finding names 9 instead of the page's 3. These numbers follow the fixture's own
             // object count and move if it changes.
             f.page.set("Resources", "<< /ColorSpace " + f.add_object("<< /CS0 [/ICCBased 7 0 R] >>") + " >>");
             f.content = "/CS0 cs 0 0 0 1 sc 0 0 5 5 re f";
         },
         {reuses("9")}},
        {"the same at 2b",
         L::A2b,
         [](PdfaFixture& f) {
             f.color_spaces.set("CS0", "[/ICCBased 7 0 R]");
             f.content = "/CS0 cs 0 0 0 1 sc 0 0 5 5 re f";
         },
         {}},
        {"listed but never set", L::A4, [](PdfaFixture& f) { f.color_spaces.set("CS0", "[/ICCBased 7 0 R]"); }, {}},
        {"a copy whose identifier is zero, against the intent with lcms2's identifier",
         L::A4,
         [&](PdfaFixture& f) {
             // The intent has the computed identifier and the embedded copy has zeros. A match is
             // expected, so a zero identifier must be computed before comparing, not compared as
             // it stands.
             f.profile = identified;
             f.color_spaces.set("CS0", "[/ICCBased " + f.add_stream("/N 4", profile) + "]");
             f.content = "/CS0 cs 0 0 0 1 sc";
         },
         {same_id("3")}},
        {"a copy with another identifier",
         L::A4,
         [&](PdfaFixture& f) {
             // The two profiles differ in one identifier byte alone, and that is enough for no
             // match: a nonzero identifier is taken as written and not computed again from the
             // content.
             f.profile = identified;
             f.color_spaces.set("CS0", "[/ICCBased " + f.add_stream("/N 4", other_id) + "]");
             f.content = "/CS0 cs 0 0 0 1 sc";
         },
         {}},
        {"the alternate of a painted Separation",
         L::A4,
         [](PdfaFixture& f) {
             // The profile is one level down, as the alternate space of the Separation. This case
             // also paints with the stroking operators CS, SC and S, where the others use the
             // nonstroking ones.
             f.color_spaces.set("CS0",
                                "[/Separation /Gold [/ICCBased 7 0 R] << /FunctionType 2 /Domain [0 1] /C0 "
                                "[0 0 0 0] /C1 [0 0 1 0] /N 1 >>]");
             f.content = "/CS0 CS 1 SC 0 0 5 5 re S";
         },
         {same_object}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        PdfaFixture f(c.level);
        // The CMYK profile and its component count are set before the edit, so that an edit can
        // put its own profile in place of this one.
        f.profile = profile;
        f.profile_dict.set("N", "4");
        c.edit(f);
        EXPECT_EQ(messages(f), c.found);
    }
}

TEST(IccBased, ProfileReferenceAsWritten) {
    struct Case {
        // The reference is reported, not followed: 12 1 R keeps its generation and needs no such
        // object in the file. A direct dictionary, a missing second element and an empty array all
        // give no reference.
        std::string_view array;
        std::optional<pdf_syntax::object::ObjectIdentifier> found;
    };
    const Case cases[] = {
        {"[/ICCBased 7 0 R]", pdf_syntax::object::ObjectIdentifier{7, 0}},
        {"[ % a comment\n /ICCBased\n 12 1 R ]", pdf_syntax::object::ObjectIdentifier{12, 1}},
        // The family is not looked at.
        {"[/Lab 9 0 R]", pdf_syntax::object::ObjectIdentifier{9, 0}},
        {"[/ICCBased << /N 3 >>]", std::nullopt},
        {"[/ICCBased]", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.array));
        PdfaFixture f(L::A4);
        f.color_spaces.set("CS0", std::string(k.array));
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto array = pdf->pages()[0].resources().color_spaces.get<pdf_syntax::object::Array>("CS0");
        ASSERT_TRUE(array);
        const auto reference = pdf_compliance::check::icc_based_profile_ref(*array);
        EXPECT_EQ(reference ? std::optional(reference->id()) : std::nullopt, k.found);
    }
}

}  // namespace

}  // namespace iccbased_test
