// Colour-space parsing, accessors and hostile colour spaces.
#include "pdf_interpret/color.hpp"

#include <gtest/gtest.h>

#include <folivane_support/log.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace color_test {

using namespace pdf_interpret::color;
using pdf_interpret::cache::Cache;
using pdf_interpret::interpret::WarningSink;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using namespace std::string_literals;

namespace {

// Numbered objects with a table over them; object 1 is the colour space.
struct Doc {
    pdf_syntax::SharedBytes bytes;
    pdf_syntax::xref::XRef xref;

    // Lays the objects out one after another and notes where each starts. The header takes 9
    // bytes, so the first object is at offset 9; with body "/G" it takes 18 bytes, and the next
    // one starts at 27.
    explicit Doc(const std::vector<std::pair<int, std::string>>& objects) {
        std::string text = "%PDF-1.7\n";
        pdf_syntax::xref::MapRepr map;
        for (const auto& [number, body] : objects) {
            // The offset is the length of the text before the object is appended, so this line has
            // to come before the append.
            map.map.insert_or_assign(ObjectIdentifier{number, 0}, pdf_syntax::xref::EntryType::normal(text.size()));
            text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        bytes = pdf_syntax::SharedBytes::copy_of(text);
        xref = pdf_syntax::xref::XRef::from_map(bytes, std::move(map));
    }
    // Dereferences the lookup unchecked: the number must belong to an object that was passed to
    // the constructor and can be read.
    Object get(int number) const { return *xref.get<Object>(ObjectIdentifier{number, 0}); }
};

// Parses object 1 as a colour space. The Doc is a temporary that ends with the call, so the result
// must not depend on it. The default cache is built for each call, so one parse can't answer for
// the next.
std::optional<ColorSpace> space_of(const std::vector<std::pair<int, std::string>>& objects,
                                   const Cache& cache = Cache()) {
    return ColorSpace::create(Doc(objects).get(1), cache, WarningSink());
}
// The body becomes object 1, so a body that contains "1 0 R" refers to itself; the self-reference
// tests build on this.
std::optional<ColorSpace> space_of(const std::string& body) { return space_of({{1, body}}); }

// Linear, since N is 1: tint 0 gives 1 (white), tint 0.25 gives 0.75, tint 1 gives 0 (black). One
// output, to match a DeviceGray alternate.
const std::string GRAY_TINT = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
// Four outputs, to match a DeviceCMYK alternate: tint 0.5 gives (0.5 0 0 0). It takes one input,
// yet DeviceN cases pair it with several colorants; they test parsing and accessors, not colour
// conversion.
const std::string CMYK_TINT = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";

}  // namespace

// Indexed and Lab need parameters and so fail as bare names, a string is no name, and extra
// elements after a device name are ignored. CalGray needs its dictionary. With the colorant name
// left out of a Separation, /DeviceGray is read in its place and the function lands where the
// alternate belongs.
TEST(ColorSpaceParse, NamesAndFamilies) {
    struct Case {
        std::string body;
        std::optional<Family> family;
    } cases[] = {
        {"/G", Family::DeviceGray},
        {"/DeviceGray", Family::DeviceGray},
        {"/RGB", Family::DeviceRGB},
        {"/CalCMYK", Family::DeviceCMYK},
        {"/Pattern", Family::Pattern},
        {"/Indexed", std::nullopt},
        {"/Lab", std::nullopt},
        {"/Foo", std::nullopt},
        {"42", std::nullopt},
        {"(DeviceRGB)", std::nullopt},
        {"[/G]", Family::DeviceGray},
        {"[/DeviceRGB /Ignored]", Family::DeviceRGB},
        {"[/CalCMYK << >>]", Family::DeviceCMYK},
        {"[/CalGray << /Gamma 2.2 >>]", Family::CalGray},
        {"[/CalGray]", std::nullopt},
        {"[/CalRGB << >>]", Family::CalRGB},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", Family::Lab},
        {"[/Lab /NoDict]", std::nullopt},
        {"[/I /DeviceRGB 0 <FF0000>]", Family::Indexed},
        {"[/Indexed /DeviceRGB 1 (abcdef)]", Family::Indexed},
        {"[/Separation /Spot /DeviceGray " + GRAY_TINT + "]", Family::Separation},
        {"[/Separation /Spot /DeviceGray]", std::nullopt},
        {"[/Separation /DeviceGray " + GRAY_TINT + "]", std::nullopt},
        {"[/DeviceN [/Cyan /Spot] /DeviceCMYK " + CMYK_TINT + "]", Family::DeviceN},
        {"[/DeviceN [] /DeviceCMYK " + CMYK_TINT + "]", std::nullopt},
        {"[/DeviceN /Cyan /DeviceCMYK " + CMYK_TINT + "]", std::nullopt},
        {"[/Pattern]", Family::Pattern},
        {"[]", std::nullopt},
        {"[1 2]", std::nullopt},
        {"[/ICCBased]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto cs = space_of(c.body);
        ASSERT_EQ(cs.has_value(), c.family.has_value()) << c.body;
        if (cs) {
            EXPECT_EQ(cs->family(), *c.family) << c.body;
        }
    }
}

TEST(ColorSpaceParse, UnknownFamiliesInArraysAreLogged) {
    // Collects log records from here on, and they add up, so a check that something was not logged
    // must run before the call that would log it.
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(space_of("/Foo"));
    EXPECT_TRUE(cap->records().empty()) << "a bare name is silent";
    EXPECT_FALSE(space_of("[/Foo]"));
    EXPECT_TRUE(cap->contains("unsupported color space: Foo"));
    EXPECT_FALSE(space_of("[/#FF#FE]"));
    EXPECT_TRUE(cap->contains("unsupported color space: {non-ascii key}"));
}

TEST(ColorSpaceParse, PatternSpaces) {
    const auto underlying = [](const ColorSpace& cs) { return cs.type().get_if<Pattern>()->underlying.family(); };
    EXPECT_EQ(underlying(*space_of("/Pattern")), Family::DeviceRGB);
    EXPECT_EQ(underlying(*space_of("[/Pattern]")), Family::DeviceRGB);
    EXPECT_EQ(underlying(*space_of("[/Pattern /Unknown]")), Family::DeviceRGB);
    EXPECT_EQ(underlying(*space_of("[/Pattern /DeviceCMYK]")), Family::DeviceCMYK);
    // The default differs by origin: a space made in code lies over DeviceGray, one parsed without
    // an underlying space over DeviceRGB.
    EXPECT_EQ(underlying(ColorSpace::pattern()), Family::DeviceGray);
    EXPECT_TRUE(ColorSpace::pattern().is_pattern());
}

// A table needs (min(hival, 255) + 1) * base components bytes, and a shorter one is refused. The
// hex strings hold two digits per byte. The stream body contains a zero byte, so its literal
// carries the s suffix; as a plain C string it would end there.
TEST(ColorSpaceParse, Indexed) {
    // hival above 255 counts as 255: 256 entries of 3 bytes.
    EXPECT_TRUE(space_of("[/Indexed /DeviceRGB 300 <" + std::string(768 * 2, 'A') + ">]"));
    EXPECT_FALSE(space_of("[/Indexed /DeviceRGB 300 <" + std::string(767 * 2, 'A') + ">]"));
    // A Pattern base is looked through for the entry size.
    auto over_pattern = space_of("[/Indexed [/Pattern /DeviceCMYK] 1 <0000000000000000>]");
    ASSERT_TRUE(over_pattern);
    EXPECT_EQ(over_pattern->type().get_if<Indexed>()->table.size(), 8u);
    EXPECT_FALSE(space_of("[/Indexed [/Pattern /DeviceCMYK] 1 <00000000000000>]"));
    // The lookup may be a stream, or a string given directly or by reference.
    EXPECT_TRUE(
        space_of({{1, "[/Indexed /DeviceGray 1 2 0 R]"}, {2, "<< /Length 2 >>\nstream\n\x00\xFF\nendstream"s}}));
    EXPECT_TRUE(space_of({{1, "[/Indexed /DeviceGray 1 2 0 R]"}, {2, "<00FF>"}}));
    EXPECT_FALSE(space_of({{1, "[/Indexed /DeviceGray 1 2 0 R]"}, {2, "/NotALookup"}}));
    EXPECT_FALSE(space_of("[/Indexed /DeviceGray <00FF>]")) << "no hival";
    EXPECT_FALSE(space_of("[/Indexed /Nothing 1 <00FF>]")) << "no base";
}

TEST(ColorSpaceParse, NoneColorants) {
    auto sep = [](const std::string& name) {
        // A copy: the space itself goes away at the end of the call.
        return *space_of("[/Separation /" + name + " /DeviceGray " + GRAY_TINT + "]")->type().get_if<Separation>();
    };
    EXPECT_TRUE(sep("None").is_none);
    EXPECT_FALSE(sep("All").is_none);
    auto devn = [](const std::string& names) {
        return *space_of("[/DeviceN [" + names + "] /DeviceCMYK " + CMYK_TINT + "]")->type().get_if<DeviceN>();
    };
    EXPECT_TRUE(devn("/None /None").all_none);
    EXPECT_FALSE(devn("/Cyan /None").all_none);
    EXPECT_EQ(devn("/A /B /C").num_components, 3);
    EXPECT_EQ(devn("/A /B 7 /C").num_components, 2) << "names end at the first other element";
    std::string many;
    for (int i = 0; i < 255; ++i) many += "/C" + std::to_string(i) + " ";
    EXPECT_EQ(devn(many).num_components, 255);
    // C255 is the 256th name, one above the limit; the whole space is refused instead of the list
    // being cut.
    EXPECT_FALSE(space_of("[/DeviceN [" + many + "/C255] /DeviceCMYK " + CMYK_TINT + "]"));
}

// The rows pin the less obvious defaults: DeviceCMYK starts at black (0 0 0 1), tints start at
// full strength 1, and Lab without a Range uses -100 to 100 for its last two components. A Pattern
// space takes its component count and initial colour from the space below it, through nested
// Patterns too, but its decode array is a single 0 to 1 pair.
TEST(ColorSpaceAccessors, Table) {
    struct Case {
        std::string body;
        int components;
        std::vector<float> initial;
        std::vector<std::pair<float, float>> decode;  // for 8 bits per component
    } cases[] = {
        {"/DeviceGray", 1, {0}, {{0, 1}}},
        {"/DeviceRGB", 3, {0, 0, 0}, {{0, 1}, {0, 1}, {0, 1}}},
        {"/DeviceCMYK", 4, {0, 0, 0, 1}, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
        {"[/CalGray << >>]", 1, {0}, {{0, 1}}},
        {"[/CalRGB << >>]", 3, {0, 0, 0}, {{0, 1}, {0, 1}, {0, 1}}},
        {"[/Lab << /Range [-50 50 -60 60] >>]", 3, {0, 0, 0}, {{0, 100}, {-50, 50}, {-60, 60}}},
        {"[/Lab << >>]", 3, {0, 0, 0}, {{0, 100}, {-100, 100}, {-100, 100}}},
        {"[/Indexed /DeviceRGB 1 <000000FFFFFF>]", 1, {0}, {{0, 255}}},
        {"[/Separation /Spot /DeviceGray " + GRAY_TINT + "]", 1, {1}, {{0, 1}}},
        {"[/DeviceN [/A /B] /DeviceCMYK " + CMYK_TINT + "]", 2, {1, 1}, {{0, 1}, {0, 1}}},
        {"[/Pattern /DeviceCMYK]", 4, {0, 0, 0, 1}, {{0, 1}}},
        {"[/Pattern [/Pattern /DeviceRGB]]", 3, {0, 0, 0}, {{0, 1}}},
    };
    for (const auto& c : cases) {
        auto cs = space_of(c.body);
        ASSERT_TRUE(cs) << c.body;
        EXPECT_EQ(cs->num_components(), c.components) << c.body;
        EXPECT_EQ(cs->initial_color(), Components(c.initial.begin(), c.initial.end())) << c.body;
        DecodeRanges expected;
        for (auto [lo, hi] : c.decode) expected.emplace_back(lo, hi);
        EXPECT_EQ(cs->default_decode_arr(8), expected) << c.body;
    }
    auto indexed = space_of("[/Indexed /DeviceRGB 1 <000000FFFFFF>]");
    // An index decodes to itself, so the upper end is 2^bits - 1: 15 for 4 bits, 255 for the 8
    // bits in the table.
    EXPECT_EQ(indexed->default_decode_arr(4), (DecodeRanges{{0.0f, 15.0f}}));
}

TEST(HostileColorSpaces, SelfReferencesAndDeepNesting) {
    // Open from the first case on, so the check below that no depth warning was logged also covers
    // the self-references: they have to be refused without running into the depth limit.
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(space_of("[/Indexed 1 0 R 0 <00>]"));
    EXPECT_FALSE(space_of("[/Separation /S 1 0 R " + GRAY_TINT + "]"));
    EXPECT_FALSE(space_of("[/DeviceN [/S] 1 0 R " + GRAY_TINT + "]"));
    EXPECT_FALSE(space_of({{1, "[/Indexed 2 0 R 0 <00>]"}, {2, "[/Indexed 1 0 R 0 <00>]"}}));
    // A Pattern space whose underlying space cannot be read falls back to DeviceRGB.
    auto pattern = space_of("[/Pattern 1 0 R]");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->type().get_if<Pattern>()->underlying.family(), Family::DeviceRGB);
    // An ICC profile stream whose alternate names the space that holds it.
    EXPECT_FALSE(space_of({{1, "[/ICCBased 2 0 R]"}, {2, "<< /Alternate 1 0 R /Length 0 >>\nstream\n\nendstream"}}));

    // Wraps DeviceGray depth times; depth 2 with an Indexed head gives "[/Indexed [/Indexed
    // /DeviceGray 0 <00>] 0 <00>]". An Indexed space has one component, as DeviceGray does, so the
    // single byte <00> fits at each level and only the depth can cause a refusal.
    auto nested = [](const std::string& head, int depth) {
        std::string text = "/DeviceGray";
        for (int i = 0; i < depth; ++i) text = head + text + " 0 <00>]";
        return text;
    };
    // The innermost DeviceGray counts as a level: 15 arrays plus it make 16 and pass, 16 arrays
    // plus it make 17 and fail.
    EXPECT_TRUE(space_of(nested("[/Indexed ", static_cast<int>(MAX_COLOR_SPACE_DEPTH) - 1)));
    EXPECT_FALSE(cap->contains("color spaces nested deeper than 16; refusing color space"));
    EXPECT_FALSE(space_of(nested("[/Indexed ", static_cast<int>(MAX_COLOR_SPACE_DEPTH))));
    EXPECT_TRUE(cap->contains("color spaces nested deeper than 16; refusing color space"));

    // A chain of distinct objects, each an Indexed space over the next.
    std::vector<std::pair<int, std::string>> chain;
    // Object n lies over object n + 1, so no object comes up twice. Loop detection finds nothing
    // here, and the depth limit has to stop the descent long before object 401.
    for (int n = 1; n <= 400; ++n) chain.emplace_back(n, "[/Indexed " + std::to_string(n + 1) + " 0 R 0 <00>]");
    chain.emplace_back(401, "/DeviceGray");
    EXPECT_FALSE(space_of(chain));
}

TEST(ColorSpaceParse, IccBasedFallbacks) {
    // No N: the profile is not read; the alternate decides.
    auto alternate =
        space_of({{1, "[/ICCBased 2 0 R]"}, {2, "<< /Alternate /DeviceCMYK /Length 4 >>\nstream\njunk\nendstream"}});
    ASSERT_TRUE(alternate);
    EXPECT_EQ(alternate->family(), Family::DeviceCMYK);
    // N alone chooses a device space when the profile is unusable.
    struct Case {
        int n;
        // No device space has two components, so N 2 leaves nothing to fall back on.
        std::optional<Family> family;
    } cases[] = {{1, Family::DeviceGray}, {3, Family::DeviceRGB}, {4, Family::DeviceCMYK}, {2, std::nullopt}};
    for (const auto& c : cases) {
        auto cs = space_of(
            {{1, "[/ICCBased 2 0 R]"}, {2, "<< /N " + std::to_string(c.n) + " /Length 4 >>\nstream\njunk\nendstream"}});
        ASSERT_EQ(cs.has_value(), c.family.has_value()) << c.n;
        if (cs) {
            EXPECT_EQ(cs->family(), *c.family);
        }
    }
}

}  // namespace color_test
