// The shared number and text rules: the real grammar, number printing,
// names in messages, the array walks and the measured page content.
#include "text_rules.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check/page_content.hpp"
#include "check/walks.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace text_rules_test {

namespace {

namespace tr = pdf_compliance::text_rules;

TEST(TextRules, RealGrammar) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    // A number beyond the range of double is still accepted: 1e400 becomes infinity and 1e-400
    // becomes 0.0. The row 1E-39 lies below the smallest normal float, so a detour through 32-bit
    // precision would change the value and fail the exact comparison.
    const Case cases[] = {
        {"1", 1.0},
        {"+1.5", 1.5},
        {"-.5", -0.5},
        {"5.", 5.0},
        {"1e5", 1e5},
        {"1E-39", 1e-39},
        {"-2.5e+3", -2500},
        {"inf", inf},
        {"-Infinity", -inf},
        {"+INF", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.0", 0.0},
        {"32767.0", 32767.0},
        {"1.2.3", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"nan(1)", std::nullopt},
        {"0x1p3", std::nullopt},
        {"++1", std::nullopt},
        {"1e+", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tr::parse_pdf_real(c.text), c.value);
    }
    // NaN is unequal to itself, so these two texts cannot stand in the table. The dereference
    // needs an accepted value, so both spellings must parse, whatever their sign and case.
    EXPECT_TRUE(std::isnan(*tr::parse_pdf_real("NaN")));
    EXPECT_TRUE(std::isnan(*tr::parse_pdf_real("-nan")));
}

TEST(TextRules, NumberPrinting) {
    // format_shortest writes no exponent at either end of the scale: 1e21 comes out as a 1 with 21
    // zeros, and 1e-7 with seven decimals.
    EXPECT_EQ(tr::format_shortest(1e21), "1000000000000000000000");
    EXPECT_EQ(tr::format_shortest(0.1), "0.1");
    EXPECT_EQ(tr::format_shortest(-2.0), "-2");
    EXPECT_EQ(tr::format_shortest(32767.5), "32767.5");
    EXPECT_EQ(tr::format_shortest(1e-7), "0.0000001");
    EXPECT_EQ(tr::format_shortest(std::numeric_limits<double>::infinity()), "inf");
    // Ties go to the even neighbour of the exact binary value.
    EXPECT_EQ(tr::format_fixed(2.5, 0), "2");
    EXPECT_EQ(tr::format_fixed(3.5, 0), "4");
    // 0.25 is exact in binary, so it is a true tie between 0.2 and 0.3, and the even digit 2 wins.
    EXPECT_EQ(tr::format_fixed(0.25, 1), "0.2");
    EXPECT_EQ(tr::format_fixed(0.35, 1), "0.3");  // 0.35 is below the tie in binary
    // format_fixed keeps the decimals asked for, so the zero stays here, while format_shortest
    // turns -2.0 into "-2".
    EXPECT_EQ(tr::format_fixed(14400.04, 1), "14400.0");
    EXPECT_EQ(tr::format_hex32(0xFF), "0xff");
    EXPECT_EQ(tr::format_hex32(static_cast<std::uint32_t>(-1)), "0xffffffff");
    // Converting NaN to an integer with a plain cast is undefined behaviour; the saturating cast
    // gives 0 instead.
    EXPECT_EQ(folivane_support::num::saturating_cast<std::int64_t>(std::nan("")), 0);
}

TEST(TextRules, NamesInMessages) {
    EXPECT_EQ(tr::name_text("F1"), "F1");
    EXPECT_EQ(tr::name_text("\xC3\xA9"), "\xC3\xA9");
    // The byte FF cannot occur in UTF-8 text. name_text puts a question mark in its place, while
    // name_text_or_invalid gives up the whole name for a fixed word.
    EXPECT_EQ(tr::name_text("\xFF"), "?");
    EXPECT_EQ(tr::name_text_or_invalid("\xFF"), "<invalid>");
    EXPECT_EQ(tr::name_text(pdf_syntax::object::Name("A#20B")), "A B");
    EXPECT_TRUE(tr::is_narrow_ws('\r'));
    // Form feed is what separates the two blank sets. NUL is outside the wide set too, though PDF
    // syntax counts it as white space.
    EXPECT_FALSE(tr::is_narrow_ws('\f'));
    EXPECT_TRUE(tr::is_wide_ws('\f'));
    EXPECT_FALSE(tr::is_wide_ws('\0'));
}

TEST(Walks, DictionaryArraysEndAtTheFirstOtherElement) {
    using folivane_test::PdfBuilder;
    PdfBuilder b;
    // The pages and the page tree name each other, so the tree's number is taken first and its
    // body filled in once both page references exist.
    const auto pages = b.reserve();
    const auto a1 = b.add("<< /N 1 >>");
    const auto not_dict = b.add("(text)");
    const auto content1 = b.add_stream("", "1 0 0 rg");
    const auto content2 = b.add_stream("", "0 0 10 10 re f");
    const auto page1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Annots [{} << /N 2 >> {} << /N 3 >>] "
                          "/Contents [{} {}] >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(a1), PdfBuilder::ref(not_dict),
                          PdfBuilder::ref(content1), PdfBuilder::ref(content2)));
    const auto page2 =
        b.add(fmt::format("<< /Type /Page /Parent {} /Annots [<< /N 4 >> 99 0 R << /N 5 >>] "
                          "/Contents {} >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(content2)));
    b.set(pages,
          fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(page1), PdfBuilder::ref(page2)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    ASSERT_TRUE(pdf);
    auto numbers = [](const std::vector<pdf_syntax::object::Dict>& dicts) {
        std::vector<int> out;
        // A dictionary without a readable /N shows up as -1, so a walk that hands over a wrong
        // element fails the comparison instead of going unnoticed.
        for (const auto& d : dicts) out.push_back(d.get<std::int32_t>("N").value_or(-1));
        return out;
    };
    const auto& page_list = pdf->pages();
    // The string ends the first walk, the dangling reference the second;
    // the page list's own reader goes past both.
    EXPECT_EQ(numbers(pdf_compliance::check::page_annotations(page_list[0])), (std::vector<int>{1, 2}));
    EXPECT_EQ(numbers(pdf_compliance::check::page_annotations(page_list[1])), (std::vector<int>{4}));
    EXPECT_EQ(numbers(page_list[0].annots()), (std::vector<int>{1, 2, 3}));
    int visited = 0;
    // The callback's false stops the walk: the array starts with two dictionaries, yet just the
    // first is visited.
    pdf_compliance::check::walk_dict_array(page_list[0].raw(), "Annots", [&](const pdf_syntax::object::Dict&) {
        ++visited;
        return false;
    });
    EXPECT_EQ(visited, 1);
    // Two streams joined with one space between them, not after the last.
    const auto content = pdf_compliance::check::page_content(page_list[0]);
    ASSERT_TRUE(content);
    EXPECT_EQ(pdf_syntax::as_text(*content), "1 0 0 rg 0 0 10 10 re f");
    // The length counts the joining space: 8 + 1 + 14 = 23. A page with a single stream adds
    // nothing to its 14 bytes.
    EXPECT_EQ(pdf_compliance::check::page_content_length(page_list[0]), 23u);
    EXPECT_EQ(pdf_compliance::check::page_content_length(page_list[1]), 14u);
}

}  // namespace

}  // namespace text_rules_test
