/*
 * Builds a one-page PDF/A document in memory from dictionaries that stay editable until it is
 * serialized. The constructor fills in the entries, XMP packet and colour profile for a level, a
 * test then alters them, and build() writes the current state under fixed object numbers, with
 * added objects after them. open() parses the bytes of a fresh build, and run_lines() validates
 * what open() returns. Because build() is const, a fixture can be changed and built again, and
 * references from add_object stay right since additions are appended in call order.
 */
#include "pdfa_fixture.hpp"

#include "pdf_compliance/pdfa/validate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>

#include "folivane_test/pdf_builder.hpp"

namespace pdfa_test {

namespace {

// One instant in one zone, in both notations.
constexpr std::string_view INFO_DATE = "D:20240315101500+01'00'";
constexpr std::string_view XMP_DATE = "2024-03-15T10:15:00+01:00";
constexpr std::string_view TITLE = "Folivane PDF/A fixture";
constexpr std::string_view PRODUCER = "Folivane test fixture";

// Fixed object numbers, so that hooks can refer to them and add_object can
// hand out references before the build.
constexpr std::uint32_t CATALOG = 1, PAGES = 2, PAGE = 3, CONTENT = 4, METADATA = 5, INTENT = 6, PROFILE = 7, INFO = 8,
                        FIRST_EXTRA = 9;

}  // namespace

// Replacing in place is what lets build() lay the test's page entries over its own: a second
// Resources overwrites the first instead of writing the key twice.
void Entries::set(std::string_view key, std::string value) {
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::move(value));
}

void Entries::erase(std::string_view key) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
}

bool Entries::contains(std::string_view key) const { return find(key) != nullptr; }

// The pointer goes into the entry list, so it holds until the next set or erase. Null means the
// key is absent; a key with an empty value is still found.
const std::string* Entries::find(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
        if (k == key) return &v;
    }
    return nullptr;
}

// The slash is added here, so keys come without one, and values are written as given with no
// escaping. No entries give an empty string, which build() uses as its test for leaving a
// dictionary out.
std::string Entries::text() const {
    std::string out;
    for (const auto& [k, v] : entries_) {
        if (!out.empty()) out += ' ';
        out += fmt::format("/{} {}", k, v);
    }
    return out;
}

std::string Entries::dict() const { return entries_.empty() ? "<< >>" : "<< " + text() + " >>"; }

std::string PdfaFixture::default_xmp(PdfALevel level) {
    std::string identification = fmt::format("<pdfaid:part>{}</pdfaid:part>\n", level.part());
    // A level without a letter gets no conformance element at all, rather than an empty one.
    if (!level.conformance_letter().empty()) {
        identification += fmt::format("<pdfaid:conformance>{}</pdfaid:conformance>\n", level.conformance_letter());
    }
    if (level.part() == 4) identification += "<pdfaid:rev>2020</pdfaid:rev>\n";
    // Part 4 has no Info dictionary, so the dates and the producer stand in
    // the packet alone.
    return fmt::format(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "{}"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:format>application/pdf</dc:format>\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "<xmp:CreateDate>{}</xmp:CreateDate>\n"
        "<xmp:ModifyDate>{}</xmp:ModifyDate>\n"
        "<xmp:MetadataDate>{}</xmp:MetadataDate>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
        "<pdf:Producer>{}</pdf:Producer>\n"
        "</rdf:Description>\n"
        "</rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"r\"?>",
        identification, TITLE, XMP_DATE, XMP_DATE, XMP_DATE, PRODUCER);
}

// Takes over the handle and closes it whether or not saving worked, so a caller must not use it
// afterwards. The first save call, with a null buffer, asks for the size and the second writes the
// bytes.
std::string PdfaFixture::saved_profile(void* lcms_profile) {
    cmsHPROFILE profile = lcms_profile;
    if (!profile) return {};
    cmsUInt32Number size = 0;
    std::string bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

std::string PdfaFixture::srgb_profile(std::uint8_t part) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    // The version has to change before saving, because it is stored in the profile's header. A
    // null profile passes on to saved_profile, which returns no bytes.
    if (profile && part == 1) cmsSetProfileVersion(profile, 2.1);
    return saved_profile(profile);
}

PdfaFixture::PdfaFixture(PdfALevel level) : level_(level) {
    const std::uint8_t part = level.part();
    version = part == 1 ? "1.4" : part == 4 ? "2.0" : "1.7";
    trailer.set("ID", "[<5F6F6C6976616E652D66697874757265> <5F6F6C6976616E652D66697874757265>]");
    // For part 4 info stays empty, and build() then writes neither object 8 nor the trailer's
    // /Info.
    if (part != 4) {
        info.set("Title", fmt::format("({})", TITLE));
        info.set("Producer", fmt::format("({})", PRODUCER));
        info.set("CreationDate", fmt::format("({})", INFO_DATE));
        info.set("ModDate", fmt::format("({})", INFO_DATE));
    }
    xmp = default_xmp(level);
    metadata_dict.set("Type", "/Metadata");
    metadata_dict.set("Subtype", "/XML");
    output_intent.set("Type", "/OutputIntent");
    output_intent.set("S", "/GTS_PDFA1");
    output_intent.set("OutputConditionIdentifier", "(sRGB IEC61966-2.1)");
    output_intent.set("Info", "(sRGB IEC61966-2.1)");
    profile = srgb_profile(part);
    // Three components, as the RGB profile has; a test that swaps in a gray or CMYK profile has to
    // change this as well.
    profile_dict.set("N", "3");
    // The references can be made before the objects exist because their numbers are fixed. Erasing
    // one of these keys unlinks the object but build() still writes it.
    catalog.set("Metadata", folivane_test::PdfBuilder::ref(METADATA));
    catalog.set("OutputIntents", "[" + folivane_test::PdfBuilder::ref(INTENT) + "]");
    page.set("MediaBox", "[0 0 200 200]");
    content = "0.2 0.4 0.8 rg\n20 20 160 160 re\nf\n";
}

std::string PdfaFixture::add_object(std::string body) {
    extra_.push_back(std::move(body));
    // The size is read after the push, so the first body gets 9 + 1 - 1 = 9 and the second 10. The
    // loop in build() numbers them by the same rule.
    return folivane_test::PdfBuilder::ref(static_cast<std::uint32_t>(FIRST_EXTRA + extra_.size() - 1));
}

std::string PdfaFixture::add_stream(std::string dict_entries, std::string data) {
    // Length counts the data alone, not the newline before endstream. It is written here, so
    // dict_entries must not bring its own.
    return add_object(fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries, data.size(), data));
}

std::string PdfaFixture::build() const {
    using folivane_test::PdfBuilder;
    PdfBuilder b(version);
    b.header_extra(binary_comment);
    b.set(CATALOG, "<< /Type /Catalog /Pages " + PdfBuilder::ref(PAGES) + (catalog.text().empty() ? "" : " ") +
                       catalog.text() + " >>");
    b.set(PAGES, "<< /Type /Pages /Kids [" + PdfBuilder::ref(PAGE) + "] /Count 1 >>");
    // Categories without entries are left out, so an untouched fixture gets an empty resource
    // dictionary.
    Entries resources;
    if (!fonts.text().empty()) resources.set("Font", fonts.dict());
    if (!xobjects.text().empty()) resources.set("XObject", xobjects.dict());
    if (!ext_g_states.text().empty()) resources.set("ExtGState", ext_g_states.dict());
    if (!color_spaces.text().empty()) resources.set("ColorSpace", color_spaces.dict());
    Entries page_entries{{"Type", "/Page"}, {"Parent", PdfBuilder::ref(PAGES)}};
    page_entries.set("Resources", resources.dict());
    page_entries.set("Contents", PdfBuilder::ref(CONTENT));
    std::string annots;
    for (const std::string& a : annotations) annots += (annots.empty() ? "" : " ") + a;
    if (!annots.empty()) page_entries.set("Annots", "[" + annots + "]");
    // The test's page entries come last and win over the defaults above.
    for (const auto& [key, value] : page.items()) page_entries.set(key, value);
    b.set(PAGE, page_entries.dict());
    b.set_stream(CONTENT, "", content);
    b.set_stream(METADATA, metadata_dict.text(), xmp);
    // Works on a copy, as build() is const. A DestOutputProfile set by the test is kept; object 7
    // is written either way.
    Entries intent = output_intent;
    if (!intent.contains("DestOutputProfile")) intent.set("DestOutputProfile", PdfBuilder::ref(PROFILE));
    b.set(INTENT, intent.dict());
    b.set_stream(PROFILE, profile_dict.text(), profile);
    std::string trailer_entries = "/Root " + PdfBuilder::ref(CATALOG);
    if (!info.text().empty()) {
        b.set(INFO, info.dict());
        trailer_entries += " /Info " + PdfBuilder::ref(INFO);
    }
    for (std::size_t i = 0; i < extra_.size(); ++i) b.set(static_cast<std::uint32_t>(FIRST_EXTRA + i), extra_[i]);
    if (!trailer.text().empty()) trailer_entries += " " + trailer.text();
    b.trailer(trailer_entries);
    return b.build();
}

std::optional<pdf_syntax::pdf::Pdf> PdfaFixture::open() const {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(build()));
    if (!pdf) {
        // Records a failure without ending the test, so the caller still has to check the result
        // before using it.
        ADD_FAILURE() << "the PDF/A fixture does not open";
        return std::nullopt;
    }
    return std::move(*pdf);
}

// The level is passed in and may differ from the fixture's own, so a document can be validated
// against a level it does not claim.
std::vector<std::string> PdfaFixture::run_lines(PdfALevel level) const {
    const auto pdf = open();
    if (!pdf) return {"does not open"};
    std::vector<std::string> out;
    for (const auto& issue : pdf_compliance::pdfa::validate(*pdf, level).issues) {
        out.push_back(issue.rule + " " + issue.message);
    }
    return out;
}

}  // namespace pdfa_test
