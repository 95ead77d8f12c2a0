// The signature rules on PdfaFixture documents with signature fields: the
// handler and /ByteRange presence, the coverage of the file (once and
// signed twice), the digest keys under DocMDP and the keys of /Perms.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/catalog.hpp"
#include "pdf_compliance/check/signatures.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace signatures_test {

namespace {

using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
namespace check = pdf_compliance::check;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;

const std::string MISSING_RANGE = "6.10 Signature value missing /ByteRange";
std::string handler(std::string_view name) {
    return fmt::format("6.10 Signature handler '{}' may not be standard", name);
}
std::string not_covered(long long end, long long size) {
    return fmt::format("6.4.3 Signature ByteRange does not cover entire file: b2+l2={} but file_size={}", end, size);
}

// A signature field whose value holds `value` entries.
std::string sig_field(PdfaFixture& f, std::string_view value, std::string_view extra = "") {
    return f.add_object(fmt::format("<< /FT /Sig /T (s) {} /V << /Type /Sig {} >> >>", extra, value));
}

// The handler and presence rule, then the coverage rule on `file` as the
// document's bytes, on the fields of `f`'s /AcroForm.
Lines field_rules(const PdfaFixture& f, std::string_view file) {
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        const auto catalog = check::catalog_of(pdf);
        const auto fields = catalog->template get<Dict>("AcroForm")->template get<Array>("Fields");
        check::WalkBudget presence;
        check::check_sig_fields(*fields, issues, presence);
        check::WalkBudget coverage;
        check::check_sig_byterange_fields(*fields, file, issues, coverage);
    });
}

TEST(Signatures, HandlerByteRangeAndCoverage) {
    struct Case {
        std::string name, value;
        std::size_t file_size;
        Lines expected;
    };
    const Case cases[] = {
        {"covers the file", "/Filter /Adobe.PPKLite /ByteRange [0 840 960 240]", 1200, {}},
        {"one byte more", "/Filter /Adobe.PPKLite /ByteRange [0 840 960 240]", 1201, {not_covered(1200, 1201)}},
        {"starts at 100",
         "/ByteRange [100 740 960 240]",
         1200,
         {"6.4.3 Signature ByteRange does not start at 0 (starts at 100)"}},
        {"six integers", "/ByteRange [0 840 960 240 1 2]", 1, {}},
        {"three integers", "/ByteRange [0 840 960]", 1, {}},
        {"a name third", "/ByteRange [0 840 /x 240]", 1, {}},
        {"reals truncated", "/ByteRange [0 840.0 960 240.9]", 1200, {}},
        {"no /ByteRange", "/Filter /Adobe.PPKMS", 1200, {MISSING_RANGE}},
        {"/ByteRange a dictionary", "/Filter /Entrust.PPKEF /ByteRange << >>", 1200, {MISSING_RANGE}},
        {"other case", "/Filter /Adobe.PPKLITE /ByteRange [0 840 960 240]", 1200, {handler("Adobe.PPKLITE")}},
        {"a string filter", "/Filter (x) /ByteRange [0 840 960 240]", 1200, {}},
        {"a sum past the 64-bit range",
         "/ByteRange [0 1 9223372036854775807 9223372036854775807]",
         1200,
         {not_covered(9223372036854775807LL, 1200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        f.catalog.set("AcroForm", "<< /Fields [" + sig_field(f, c.value) + "] >>");
        EXPECT_EQ(field_rules(f, std::string(c.file_size, ' ')), c.expected);
    }
}

TEST(Signatures, FieldWalk) {
    struct Case {
        std::string name;
        std::function<std::string(PdfaFixture&)> fields;
        Lines expected;
    };
    const std::string bad = "/Filter /X";
    const Case cases[] = {
        // A /FT inherited from the parent does not count.
        {"kid inherits /FT",
         [&](PdfaFixture& f) {
             const std::string kid = f.add_object("<< /T (k) /V << /Filter /X >> >>");
             return "[" + f.add_object("<< /FT /Sig /T (p) /Kids [" + kid + "] >>") + "]";
         },
         {}},
        {"parent with /V",
         [&](PdfaFixture& f) { return "[" + sig_field(f, bad + " /ByteRange []", "/Kids []") + "]"; },
         {handler("X")}},
        {"a number second",
         [&](PdfaFixture& f) {
             return "[" + sig_field(f, bad + " /ByteRange []") + " 1 " + sig_field(f, "/Filter /Y") + "]";
         },
         {handler("X")}},
        {"the field lists itself",
         [&](PdfaFixture& f) {
             // Objects are numbered in order: the next one follows this one.
             const std::string self = fmt::format("{} 0 R", std::stoul(f.add_object("null")) + 1);
             return "[" + f.add_object("<< /FT /Sig /T (s) /V << /Filter /X /ByteRange [] >> /Kids [" + self + "] >>") +
                    "]";
         },
         {handler("X")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        f.catalog.set("AcroForm", "<< /Fields " + c.fields(f) + " >>");
        EXPECT_EQ(field_rules(f, ""), c.expected);
    }
}

// A chain of fields `levels` deep below /Fields ending in a signature with
// a non-standard handler; with `twice`, every field lists its kid twice.
PdfaFixture deep_fields(std::size_t levels, bool twice) {
    PdfaFixture f(L::A2b);
    std::string below = sig_field(f, "/Filter /X /ByteRange [0 1 1 1]");
    for (std::size_t i = 0; i < levels; ++i) {
        below = f.add_object("<< /T (l) /Kids [" + below + (twice ? " " + below : "") + "] >>");
    }
    f.catalog.set("AcroForm", "<< /Fields [" + below + "] >>");
    return f;
}

TEST(Signatures, FiftyLevelsAndRepeatedFields) {
    EXPECT_EQ(field_rules(deep_fields(50, false), "xx"), Lines{handler("X")});
    EXPECT_EQ(field_rules(deep_fields(51, false), "xx"), Lines{});
    // 2^40 paths: tested once, in no time.
    EXPECT_EQ(field_rules(deep_fields(40, true), "xx"), Lines{handler("X")});
}

TEST(Signatures, EarlierSignaturesEndAtARevision) {
    // Two revisions: the first ends after "%%EOF" at 20, or after its line
    // end at 21; the second at the end of the file.
    const std::string file = std::string(15, 'a') + "%%EOF\n" + std::string(19, 'b') + "%%EOF";
    ASSERT_EQ(file.size(), 45u);
    struct Case {
        std::string name, first, second;
        Lines expected;
    };
    const Case cases[] = {
        {"each at its revision", "[0 5 10 11]", "[0 20 30 15]", {}},
        {"the first ten bytes short",
         "[0 5 10 1]",
         "[0 20 30 15]",
         {"6.4.3 Signature ByteRange does not end at the end of a revision: b2+l2=11"}},
        // A revision ends after the marker, with or without its line end.
        {"before the end-of-line marker", "[0 5 10 10]", "[0 20 30 15]", {}},
        {"inside the marker",
         "[0 5 10 9]",
         "[0 20 30 15]",
         {"6.4.3 Signature ByteRange does not end at the end of a revision: b2+l2=19"}},
        // Only the last one must reach the end of the file.
        {"the last one short", "[0 5 10 11]", "[0 20 30 14]", {not_covered(44, 45)}},
        {"an earlier one off 0",
         "[3 2 10 11]",
         "[0 20 30 15]",
         {"6.4.3 Signature ByteRange does not start at 0 (starts at 3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        f.catalog.set("AcroForm", "<< /Fields [" + sig_field(f, "/ByteRange " + c.first) + " " +
                                      sig_field(f, "/ByteRange " + c.second) + "] >>");
        EXPECT_EQ(field_rules(f, file), c.expected);
    }
}

TEST(Signatures, DigestKeysAndPerms) {
    const std::string ref_all = "/Reference [<< /DigestLocation [1 2] /DigestMethod /MD5 /DigestValue (x) >>]";
    struct Case {
        std::string name;
        L level;
        std::string perms, reference;
        Lines expected;
    };
    const std::string digest = "6.1.12 Signature Reference dict contains /{} with DocMDP present";
    auto key = [](std::string_view tag, std::string_view k) {
        return fmt::format("{} Catalog /Perms contains invalid key /{} (only /DocMDP and /UR3 allowed)", tag, k);
    };
    const Case cases[] = {
        {"all three digest keys",
         L::A2b,
         "<< /DocMDP << >> >>",
         ref_all,
         {fmt::format(fmt::runtime(digest), "DigestLocation"), fmt::format(fmt::runtime(digest), "DigestMethod"),
          fmt::format(fmt::runtime(digest), "DigestValue")}},
        {"without /DocMDP", L::A2b, "<< /UR3 << >> >>", ref_all, {}},
        {"a reference after a number", L::A2b, "<< /DocMDP 9 >>", "/Reference [1 << /DigestValue (x) >>]", {}},
        {"UR3 alone", L::A2b, "<< /UR3 << >> >>", "", {}},
        {"DocMDP and UR3", L::A4, "<< /DocMDP << >> /UR3 << >> >>", "", {}},
        {"an unknown key", L::A2b, "<< /XX (value) >>", "", {key("6.1.12", "XX")}},
        {"keys in byte order at 4",
         L::A4,
         "<< /Zz 1 /DocMDP << >> /Ab 2 >>",
         "",
         {key("6.1.11", "Ab"), key("6.1.11", "Zz")}},
        {"part 1", L::A1b, "<< /XX 1 >>", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(c.level);
        f.catalog.set("Perms", c.perms);
        f.catalog.set("AcroForm", "<< /Fields [" + sig_field(f, c.reference) + "] >>");
        const auto lines = pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
            check::check_docmdp_signature_restriction(pdf, issues);
            check::check_perms_dict(pdf, c.level.part(), issues);
        });
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(Signatures, InAWholeRun) {
    // The fixture's own length is the one the whole-file rule compares to;
    // a range that cannot match it is reported under 6.4.3 at 2b.
    PdfaFixture f(L::A2b);
    f.catalog.set("AcroForm", "<< /Fields [" + sig_field(f, "/Filter /Adobe.PPKLite /ByteRange [0 1 2 3]") + "] >>");
    const auto lines = f.run_lines(L::A2b);
    const std::string size = std::to_string(f.build().size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), not_covered(5, std::stoll(size))), lines.end());
}

}  // namespace

}  // namespace signatures_test
