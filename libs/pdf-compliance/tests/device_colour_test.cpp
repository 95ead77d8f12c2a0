// The device colour helpers: which device families content sets (strings,
// comments and inline image samples are no operators), painting without a
// colour, and the findings for colour-space names, dictionaries and arrays.
#include "pdf_compliance/check/device_colour.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace device_colour_test {

namespace {

using folivane_test::PdfBuilder;
using pdf_compliance::ComplianceIssue;
using pdf_compliance::check::DeviceAllowance;
using pdf_compliance::check::DeviceColourUse;
using pdf_compliance::check::DeviceCsKind;

pdf_syntax::Bytes bytes(std::string_view s) { return pdf_syntax::as_bytes(s); }

std::vector<std::string> messages(const std::vector<ComplianceIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.rule, "6.2.4.3");
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        out.push_back(issue.message + " @ " + issue.location.value_or("-"));
    }
    return out;
}

TEST(DeviceColour, DetectsTheFamiliesContentSets) {
    struct Case {
        std::string_view content;
        DeviceColourUse use;  // rgb, cmyk, gray
    };
    // The helper gets bytes and no resources, so a name such as CS0 counts as no device family,
    // and a cs without a name before it sets nothing. For an inline image the dictionary decides,
    // in the short form (/CS /RGB) or the long one (/ColorSpace /DeviceGray).
    const Case cases[] = {
        {"1 0 0 rg 0 0 1 RG", {true, false, false}},
        {"0 0 0 1 k", {false, true, false}},
        {"0.5 G", {false, false, true}},
        {"/DeviceRGB cs 1 0 0 sc", {true, false, false}},
        {"/DeviceCMYK CS", {false, true, false}},
        {"/CS0 cs 1 sc", {false, false, false}},
        {"cs", {false, false, false}},
        {"BI /CS /RGB /W 1 /H 1 /BPC 8 ID abc EI", {true, false, false}},
        {"BI /ColorSpace /DeviceGray /W 1 /H 1 /BPC 8 ID a EI", {false, false, true}},
        // Operators inside an inline image dictionary set nothing.
        {"BI /W 1 /H 1 /BPC 8 /CS /CMYK rg ID abcd EI", {false, true, false}},
        // Words in strings, comments and image samples are no operators
        // (the helper reads content in the content tokens).
        {"BT /F1 12 Tf (Vitamin K is here) Tj (5 g of sugar) Tj ET", {false, false, false}},
        {"% set 1 0 0 rg here\n0 0 m", {false, false, false}},
        {"BI /CS /G /W 1 /H 1 /BPC 8 ID \x01 k \x02 EI", {false, false, true}},
        {"<6b> Tj", {false, false, false}},
        {"(rg) Tj 1 g", {false, false, true}},
        // A word that only holds the letters.
        {"(org) Tj", {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        // Compares the three flags together, so a family detected by mistake fails the row as much
        // as one that was missed.
        EXPECT_EQ(pdf_compliance::check::detect_device_color_ops(bytes(c.content)), c.use);
    }
}

TEST(DeviceColour, ReportsEachFamilyOnceInOrder) {
    struct Case {
        std::string_view content;
        DeviceAllowance allowed;
        std::vector<std::string> found;
    };
    // An empty allowance permits no family. The order of the findings is fixed and does not follow
    // the content: the fourth row sets gray, then CMYK, then RGB, and is reported as RGB, CMYK,
    // gray. Two rg in one content give one finding.
    const Case cases[] = {
        {"1 0 0 rg 0 1 0 rg", {}, {"DeviceRGB used without DefaultRGB or matching OutputIntent @ page 1"}},
        {"0.5 g", {false, false, true}, {}},
        {"0 0 0 1 k", {true, false, true}, {"DeviceCMYK used without DefaultCMYK or matching OutputIntent @ page 1"}},
        {"0.5 g 0 0 0 1 k 1 0 0 rg",
         {},
         {"DeviceRGB used without DefaultRGB or matching OutputIntent @ page 1",
          "DeviceCMYK used without DefaultCMYK or matching OutputIntent @ page 1",
          "DeviceGray used without DefaultGray or OutputIntent @ page 1"}},
        {"(Vitamin K) Tj", {true, false, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        // The helper appends to the list, so each row needs an empty one.
        std::vector<ComplianceIssue> issues;
        pdf_compliance::check::report_device_color_ops(bytes(c.content), c.allowed, "page 1", issues);
        EXPECT_EQ(messages(issues), c.found);
    }
}

TEST(DeviceColour, ImplicitGray) {
    struct Case {
        std::string_view content;
        bool implicit;
    };
    // A colour operator anywhere in the content is enough to rule implicit gray out, even after
    // the text, as in the third row. BT counts as painting although "BT ET" shows nothing, and so
    // does a Do. A path ended by n paints nothing, and a shading or an inline image brings its own
    // colour space.
    const Case cases[] = {
        {"BT /F1 12 Tf (Hi) Tj ET", true},
        {"0 g BT /F1 12 Tf (Hi) Tj ET", false},
        {"BT /F1 12 Tf (Hi) Tj ET 0 g", false},
        {"0 0 10 10 re W n", false},
        {"/Fm0 Do", true},
        {"BT ET", true},
        {"", false},
        {"0 0 10 10 re f", true},
        {"/Sh0 sh", false},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID a EI", false},
        // A string that holds the word is no colour operator.
        {"BT (0 g) Tj ET", true},
        {"(x) '", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(pdf_compliance::check::content_has_implicit_gray(bytes(c.content)), c.implicit);
    }
}

TEST(DeviceColour, ColourSpaceNames) {
    struct Case {
        std::string_view name;
        DeviceAllowance allowed;
        std::vector<std::string> found;
    };
    // The name must match exactly: the abbreviation RGB and the lower-case spelling are no device
    // names here and give no finding, even with nothing allowed.
    const Case cases[] = {
        {"DeviceRGB", {}, {"DeviceRGB without DefaultRGB or matching OutputIntent @ x"}},
        {"DeviceCMYK", {}, {"DeviceCMYK without DefaultCMYK or matching OutputIntent @ x"}},
        {"DeviceGray", {}, {"DeviceGray without DefaultGray or OutputIntent @ x"}},
        {"DeviceGray", {false, false, true}, {}},
        {"RGB", {}, {}},
        {"devicergb", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        std::vector<ComplianceIssue> issues;
        pdf_compliance::check::report_device_cs_name(c.name, c.allowed, "x", issues);
        EXPECT_EQ(messages(issues), c.found);
    }
}

// Colour-space values read from a small document, so that references are
// followed as in a real file.
TEST(DeviceColour, BaseDeviceKindsAndDictionaries) {
    struct Case {
        std::string_view value;
        DeviceCsKind kind;
    };
    // The base is the second element of an Indexed array and the third of Separation or DeviceN.
    // An array that holds just a device name gives that family. An ICCBased base, a Pattern with
    // an underlying space, an empty array and a Separation cut short give None.
    const Case cases[] = {
        {"[/Indexed /DeviceRGB 1 <000000FFFFFF>]", DeviceCsKind::Rgb},
        {"[/Separation /Gold /DeviceCMYK 9 0 R]", DeviceCsKind::Cmyk},
        {"[/DeviceN [/A /B] /DeviceGray 9 0 R]", DeviceCsKind::Gray},
        {"[/Indexed [/ICCBased 9 0 R] 1 <0000>]", DeviceCsKind::None},
        {"[/ICCBased 9 0 R]", DeviceCsKind::None},
        {"[]", DeviceCsKind::None},
        {"[/Indexed 8 0 R 1 <000000FFFFFF>]", DeviceCsKind::Rgb},
        {"[/DeviceCMYK]", DeviceCsKind::Cmyk},
        {"[/Pattern /DeviceRGB]", DeviceCsKind::None},
        {"[/Separation /Gold]", DeviceCsKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value));
        PdfBuilder b;
        const auto holder = b.add(fmt::format("<< /ColorSpace {} >>", c.value));
        // Objects 8 and 9 have fixed numbers because the rows above refer to them as "8 0 R" and
        // "9 0 R". Object 8 is a bare name, so its row passes only if the reference is followed.
        b.set(8, "/DeviceRGB");
        // Serves as the tint function and also stands where the ICCBased rows expect a profile;
        // those rows give None all the same.
        b.set(9, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
        // An empty page tree is enough, as the test reads the holder object by its number and
        // never a page.
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
        ASSERT_TRUE(pdf);
        const auto dict = pdf->xref().get<pdf_syntax::object::Dict>(
            pdf_syntax::object::ObjectIdentifier{static_cast<std::int32_t>(holder), 0});
        ASSERT_TRUE(dict);
        // Every value in the table is an array, so a missing one here means that the document was
        // read wrongly.
        const auto array = dict->get<pdf_syntax::object::Array>("ColorSpace");
        ASSERT_TRUE(array);
        EXPECT_EQ(pdf_compliance::check::extract_base_device_cs_kind(*array), c.kind);
        std::vector<ComplianceIssue> issues;
        // The same value read through its dictionary. Nothing is allowed, so any family found must
        // give exactly one issue and None must give none.
        pdf_compliance::check::report_dict_cs_device(*dict, {}, "page 1", issues);
        EXPECT_EQ(issues.size(), c.kind == DeviceCsKind::None ? 0u : 1u);
    }
}

TEST(DeviceColour, ImageKinds) {
    struct Case {
        DeviceCsKind kind;
        DeviceAllowance allowed;
        std::vector<std::string> found;
    };
    // The kind is already worked out by the caller, so no file is needed. The image name goes into
    // the message and the page into the location. None stays silent even with nothing allowed, and
    // the fourth row shows that allowing CMYK silences a CMYK image.
    const Case cases[] = {
        {DeviceCsKind::Rgb, {}, {"Image Im0 uses DeviceRGB without DefaultRGB or matching OutputIntent @ page 2"}},
        {DeviceCsKind::Cmyk, {}, {"Image Im0 uses DeviceCMYK without DefaultCMYK or matching OutputIntent @ page 2"}},
        {DeviceCsKind::Gray, {}, {"Image Im0 uses DeviceGray without DefaultGray or OutputIntent @ page 2"}},
        {DeviceCsKind::Cmyk, {false, true, false}, {}},
        {DeviceCsKind::None, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<ComplianceIssue> issues;
        pdf_compliance::check::report_image_device_cs_kind(c.kind, "Im0", c.allowed, "page 2", issues);
        EXPECT_EQ(messages(issues), c.found);
    }
}

}  // namespace

}  // namespace device_colour_test
