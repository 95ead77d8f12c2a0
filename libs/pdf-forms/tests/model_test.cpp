/*
 * Checks what the form model makes of small PDFs written in memory, and what the default
 * appearance parser makes of single strings. The model tests lay out fields and widgets with a
 * PdfBuilder, pass it with the text of an /AcroForm dictionary to model_of, and compare the
 * resulting vector with expected values. Several tests run a table of cases and build a new
 * document for each row, so object numbers and fields never carry over between rows. The parser
 * test needs no document and calls parse_da directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "form_fixture.hpp"

namespace {

using folivane_forms::appearance::DefaultAppearance;
using folivane_forms::appearance::parse_da;
using folivane_forms::model::build_form_model;
using folivane_forms::model::FormFieldModel;
using namespace folivane_forms::model;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_read;
using folivane_test::PdfBuilder;

// Takes the document through writing, reopening, parsing and model building. The check on the tree
// is an EXPECT because gtest's ASSERT macros return without a value and can't be used in a
// function that returns one; a failed parse gives an empty vector, which the callers' size
// assertions then catch. The result outlives both pdf and tree, which are destroyed on return.
std::vector<FormFieldModel> model_of(PdfBuilder& b, const std::string& acroform) {
    const auto pdf = open_read(form_document(b, acroform));
    const auto tree = folivane_forms::parse::parse_acroform(pdf);
    EXPECT_TRUE(tree);
    return tree ? build_form_model(*tree) : std::vector<FormFieldModel>{};
}

// Returns a pointer into the vector, so the vector must stay alive and unchanged while the pointer
// is in use; a temporary must not be passed. The first match wins, and a missing name gives null.
const FormFieldModel* by_name(const std::vector<FormFieldModel>& m, std::string_view name) {
    for (const auto& f : m)
        if (f.name == name) return &f;
    return nullptr;
}

TEST(FormModel, WidgetsNamesAndInheritance) {
    PdfBuilder b;
    // Parent and kids refer to each other, so the parent's number is reserved first, the kids are
    // added with it, and set fills in the parent once their numbers are known.
    const auto n = b.reserve();
    const auto w1 = b.add("<< /Parent " + b.ref(n) + " /Rect [1 2 3 4] >>");
    // With no /Rect this kid yields no widget: three kids give two widgets, and index 1 below is
    // w3 with its rectangle 5 6 7 8.
    const auto w2 = b.add("<< /Parent " + b.ref(n) + " >>");
    const auto w3 = b.add("<< /Parent " + b.ref(n) + " /Rect [5 6 7 8] >>");
    b.set(n, "<< /T (n) /FT /Tx /DV [(p) (q)] /Kids [" + b.ref(w1) + " " + b.ref(w2) + " " + b.ref(w3) + "] >>");
    const auto a = b.reserve();
    // The child's own /Q 2 wins over the form's /Q 1, while /FT and /DA come from its parent,
    // whose Cour in turn wins over the form's TiRo.
    const auto ab = b.add("<< /T (b) /Parent " + b.ref(a) + " /Q 2 >>");
    b.set(a, "<< /T (a) /FT /Tx /DA (/Cour 9 Tf) /DV (z) /Kids [" + b.ref(ab) + "] >>");
    // No /FT here or above it, so this field is left out of the model: four entries in /Fields
    // give three models.
    const auto untyped = b.add("<< /T (untyped) >>");
    const auto root = b.reserve();
    const auto kid = b.add("<< /T (kid) /Parent " + b.ref(root) + " >>");
    // A parent without /T adds nothing to the full name, so its child is "kid" with no leading
    // dot.
    b.set(root, "<< /FT /Tx /Kids [" + b.ref(kid) + "] >>");
    const auto m = model_of(b, "<< /Fields [" + b.ref(n) + " " + b.ref(a) + " " + b.ref(untyped) + " " + b.ref(root) +
                                   "] /Q 1 /DA (/TiRo 11 Tf 0 g) >>");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].name, "n");
    ASSERT_EQ(m[0].widgets.size(), 2u);
    EXPECT_EQ(m[0].widgets[1].rect, (std::array<float, 4>{5, 6, 7, 8}));
    // A /DV array of strings is joined with a comma and a space.
    EXPECT_EQ(m[0].default_value, "p, q");
    EXPECT_EQ(m[0].quadding, 1);
    EXPECT_EQ(m[0].da.font_name, "TiRo");
    EXPECT_EQ(m[1].name, "a.b");
    EXPECT_EQ(m[1].quadding, 2);
    EXPECT_EQ(m[1].da.font_name, "Cour");
    // /DV is not inherited: the parent's (z) does not reach a.b, although /DA on the same parent
    // does.
    EXPECT_EQ(m[1].default_value, std::nullopt);
    EXPECT_EQ(m[2].name, "kid");
}

// A widget the author hid (Hidden 2, NoView 32) is marked, whatever the
// other annotation flags; Print (4), Invisible (1) and NoZoom (8) are not
// hiding. /MK /R is kept as a quarter turn; anything else reads as none.
TEST(FormModel, HiddenWidgetsAndRotation) {
    struct Case {
        const char* entries;
        bool hidden;
        std::uint32_t rotation;
    };
    // Flags are tested bit by bit: 6 is 2 + 4, so it hides despite the Print bit. A string such as
    // (2) is not a number and sets no flag. Rotation is taken modulo 360, so 450 gives 90, while
    // 45 is no quarter turn and gives 0.
    const Case cases[] = {
        {"", false, 0},
        {"/F 2", true, 0},
        {"/F 32", true, 0},
        {"/F 6", true, 0},
        {"/F 4", false, 0},
        {"/F 1", false, 0},
        {"/F 8", false, 0},
        {"/F (2)", false, 0},
        {"/MK << /R 90 >>", false, 90},
        {"/MK << /R 270 >> /F 4", false, 270},
        {"/MK << /R 450 >>", false, 90},
        {"/MK << /R 45 >>", false, 0},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        // Field and widget share one dictionary here: there are no /Kids, and the /Rect makes the
        // field its own single widget.
        const auto f = b.add(std::string("<< /T (f) /FT /Tx /Rect [0 0 10 10] ") + c.entries + " >>");
        const auto m = model_of(b, "<< /Fields [" + b.ref(f) + "] >>");
        // Asserted before indexing, since m[0] on an empty vector is undefined. A failure ends the
        // whole test, so the streamed entries tell which row stopped it.
        ASSERT_EQ(m.size(), 1u) << c.entries;
        ASSERT_EQ(m[0].widgets.size(), 1u) << c.entries;
        EXPECT_EQ(m[0].widgets[0].hidden, c.hidden) << c.entries;
        EXPECT_EQ(m[0].widgets[0].rotation, c.rotation) << c.entries;
    }
    // One hidden widget of two: the field stays, with its shown widget.
    PdfBuilder b;
    const auto n = b.reserve();
    const auto shown = b.add("<< /Parent " + b.ref(n) + " /Rect [1 2 3 4] >>");
    const auto helper = b.add("<< /Parent " + b.ref(n) + " /Rect [5 6 7 8] /F 2 >>");
    b.set(n, "<< /T (n) /FT /Tx /Kids [" + b.ref(shown) + " " + b.ref(helper) + "] >>");
    const auto m = model_of(b, "<< /Fields [" + b.ref(n) + "] >>");
    ASSERT_EQ(m.size(), 1u);
    // Hiding marks a widget but does not remove it, so both kids are still counted and keep their
    // /Kids order.
    ASSERT_EQ(m[0].widgets.size(), 2u);
    EXPECT_FALSE(m[0].widgets[0].hidden);
    EXPECT_TRUE(m[0].widgets[1].hidden);
}

// Without /MK /R a widget's text runs as its normal appearance's /Matrix
// turns it (qpdf's shared-fields file draws "Text Box 2" up the page so);
// /MK /R, where given, says it; a mirror, skew or other angle is no turn.
TEST(FormModel, RotationFromTheAppearanceMatrix) {
    struct Case {
        const char* matrix;
        const char* mk;
        bool states;  // /N a dictionary of states, /AS naming the turned one
        std::uint32_t rotation;
    };
    // The first two numbers say where the x axis goes: 0 1 points it up, a turn of 90, and 0 -1
    // points it down, 270. Scale and offset don't matter, as 0 2 -2 0 5 7 shows. In 0 1 1 0 the
    // determinant is -1, a mirror, and four numbers make no matrix. An explicit /R 0 beats the
    // matrix, but an /MK holding just /BG leaves it in force.
    const Case cases[] = {
        {"[0 1 -1 0 0 0]", "", false, 90},
        {"[0 2 -2 0 5 7]", "", false, 90},
        {"[-1 0 0 -1 0 0]", "", false, 180},
        {"[0 -1 1 0 0 0]", "", false, 270},
        {"[1 0 0 1 0 0]", "", false, 0},
        {"[0 1 1 0 0 0]", "", false, 0},
        {"[0.7071 0.7071 -0.7071 0.7071 0 0]", "", false, 0},
        {"[0 1 -1 0]", "", false, 0},
        {"[0 1 -1 0 0 0]", "/MK << /R 0 >>", false, 0},
        {"[0 1 -1 0 0 0]", "/MK << /R 270 >>", false, 270},
        {"[0 1 -1 0 0 0]", "/MK << /BG [1] >>", false, 90},
        {"[0 -1 1 0 0 0]", "", true, 270},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        const auto turned =
            b.add_stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 140 14] /Matrix ") + c.matrix,
                         "BT /F1 18 Tf (x) Tj ET");
        // Has no /Matrix, so reading the /Off state in place of the one /AS names would give 0 and
        // fail the row that expects 270.
        const auto plain = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 14 140]", "");
        const std::string ap = c.states
                                   ? "/AP << /N << /Off " + b.ref(plain) + " /On " + b.ref(turned) + " >> >> /AS /On"
                                   : "/AP << /N " + b.ref(turned) + " >>";
        // The rectangle is 14 wide and 140 high, the 140 by 14 /BBox turned on its side.
        const auto f = b.add(std::string("<< /T (f) /FT /Tx /Rect [372 330 386 470] ") + ap + " " + c.mk + " >>");
        const auto m = model_of(b, "<< /Fields [" + b.ref(f) + "] >>");
        ASSERT_EQ(m.size(), 1u) << c.matrix;
        ASSERT_EQ(m[0].widgets.size(), 1u) << c.matrix;
        EXPECT_EQ(m[0].widgets[0].rotation, c.rotation) << c.matrix << " " << c.mk << " states " << c.states;
    }
}

// Radio buttons without an appearance of their own still stand for a state
// each, so that the group's value chooses one of them and picking one writes
// a value that chooses it again: its /AS when not Off, else the group's /Opt
// entry at its position (unless another entry has the same text), else its
// position; a /V naming a position, or the only kid's state, finds its kid.
struct RadioCase {
    const char* name;
    std::vector<std::string> kids;  // each kid's entries besides /Parent and /Rect
    std::string group;              // the group's entries besides /T, /FT, /Ff and /Kids
    // Expected options in the order of the kids; the member after it is the expected field value,
    // empty where the group has no /V.
    std::vector<std::string> states;
    std::optional<std::string> value;
};

TEST(FormModel, RadioButtonsWithoutAppearancesStandForAState) {
    // A /V that names a position overrides that kid's /Opt text: with /V /2 the third kid is "2",
    // not "c". Two entries reading Yes can't tell their kids apart, so these become 0 and 1, while
    // No is unique and stays. Positions count all kids, so the one after a kid with state A is 1,
    // not 0. A value that matches no kid, such as 7, is still reported unchanged.
    const RadioCase cases[] = {
        {"bare kids, value by position", {"", "", ""}, "/V /2", {"0", "1", "2"}, "2"},
        {"kids off, value by position", {"/AS /Off", "/AS /Off", "/AS /Off"}, "/V /2", {"0", "1", "2"}, "2"},
        {"kid on by /AS", {"/AS /Off", "/AS /Off", "/AS /Maybe"}, "", {"0", "1", "Maybe"}, std::nullopt},
        {"options", {"", "", ""}, "/V /b /Opt [(a) (b) (c)]", {"a", "b", "c"}, "b"},
        {"options, value by position", {"", "", ""}, "/V /2 /Opt [(a) (b) (c)]", {"a", "b", "2"}, "2"},
        {"repeated options", {"", "", ""}, "/Opt [(Yes) (Yes) (No)]", {"0", "1", "No"}, std::nullopt},
        {"with an appearance", {"/AP << /N << /Off 1 0 R /A 1 0 R >> >>", ""}, "/V /1", {"A", "1"}, "1"},
        {"position beyond the kids", {"", ""}, "/V /7", {"0", "1"}, "7"},
        {"only kid", {""}, "/V /Q", {"Q"}, "Q"},
    };
    for (const RadioCase& c : cases) {
        PdfBuilder b;
        const auto group = b.reserve();
        std::string kids;
        for (const auto& kid : c.kids)
            kids += b.ref(b.add("<< /Parent " + b.ref(group) + " /Rect [0 0 10 10] " + kid + " >>")) + " ";
        // 49152 is 32768 + 16384, the Radio and NoToggleToOff flags; without the first, a /Btn
        // field would not be modelled as a radio group.
        b.set(group, "<< /T (g) /FT /Btn /Ff 49152 " + c.group + " /Kids [" + kids + "] >>");
        const auto m = model_of(b, "<< /Fields [" + b.ref(group) + "] >>");
        ASSERT_EQ(m.size(), 1u) << c.name;
        // std::get throws when the field came out as another kind, which gtest reports as a
        // failure of the test.
        EXPECT_EQ(std::get<RadioGroupKind>(m[0].kind).options, c.states) << c.name;
        EXPECT_EQ(m[0].value, c.value) << c.name;
    }
}

TEST(FormModel, Kinds) {
    PdfBuilder b;
    const auto radio = b.reserve();
    std::string kids;
    // The empty string stands for a kid without /AP, placed in the middle so that its position, 1,
    // differs from both the first index and the count.
    for (const char* state : {"A", "", "C"}) {
        const std::string ap = *state ? std::string(" /AP << /N << /Off 1 0 R /") + state + " 1 0 R >> >>" : "";
        kids += b.ref(b.add("<< /Parent " + b.ref(radio) + " /Rect [0 0 1 1]" + ap + " >>")) + " ";
    }
    b.set(radio, "<< /T (radio) /FT /Btn /Ff 32768 /Kids [" + kids + "] >>");
    std::string refs = b.ref(radio) + " ";
    // The /Ff values are sums of flags. 98304 is Pushbutton 65536 + Radio 32768, and push button
    // wins. 393216 is Combo 131072 + Edit 262144. 16781315 is Comb 16777216 + Multiline 4096 +
    // Required 2 + ReadOnly 1. 2097152 is MultiSelect alone.
    for (const char* body : {
             "<< /T (push) /FT /Btn /Ff 98304 >>",
             "<< /T (box1) /FT /Btn /Rect [0 0 1 1] >>",
             "<< /T (box2) /FT /Btn /V /Off /AS /Yes /Rect [0 0 1 1] /AP << /N << /Ja 1 0 R /Off 1 0 R >> >> >>",
             "<< /T (box3) /FT /Btn /AS /Off /Rect [0 0 1 1] >>",
             "<< /T (box4) /FT /Btn /V /Yes /AS /Off /Rect [0 0 1 1] >>",
             "<< /T (list) /FT /Ch /Ff 2097152 /V [(x) (y)] /Opt [(x) (y)] >>",
             "<< /T (combo) /FT /Ch /Ff 393216 /Opt [[(1) (One)]] >>",
             "<< /T (text) /FT /Tx /Ff 16781315 /MaxLen 4 >>",
             "<< /T (sig) /FT /Sig >>",
         })
        refs += b.ref(b.add(body)) + " ";
    const auto m = model_of(b, "<< /Fields [" + refs + "] >>");
    // Nine bodies and the radio group. Fields without a /Rect, such as push and sig, are modelled
    // too.
    ASSERT_EQ(m.size(), 10u);
    // The kid without an appearance stands for its position.
    EXPECT_EQ(std::get<RadioGroupKind>(by_name(m, "radio")->kind).options, (std::vector<std::string>{"A", "1", "C"}));
    EXPECT_TRUE(std::holds_alternative<PushButtonKind>(by_name(m, "push")->kind));
    const auto box = [&](const char* name) { return std::get<CheckboxKind>(by_name(m, name)->kind); };
    // With no appearance to name the on state, it falls back to "Yes"; box2 takes Ja from the /N
    // key that is not Off.
    EXPECT_EQ(box("box1").on_state, "Yes");
    EXPECT_FALSE(box("box1").checked);
    EXPECT_EQ(box("box2").on_state, "Ja");
    EXPECT_FALSE(box("box2").checked);  // the value decides before the widgets
    EXPECT_FALSE(box("box3").checked);
    // /V /Yes outweighs /AS /Off, the reverse of box2.
    EXPECT_TRUE(box("box4").checked);
    const auto* list = by_name(m, "list");
    EXPECT_TRUE(std::get<ListBoxKind>(list->kind).multi_select);
    // The joined text is for the field as a whole; selected_values keeps the choices apart, so a
    // choice that itself contains a comma stays distinguishable there.
    EXPECT_EQ(list->value, "x, y");
    EXPECT_EQ(list->selected_values, (std::vector<std::string>{"x", "y"}));
    const auto combo = std::get<ComboBoxKind>(by_name(m, "combo")->kind);
    EXPECT_TRUE(combo.editable);
    // In an /Opt pair the first string is the export value and the second the text shown.
    EXPECT_EQ(combo.options[0].display, "One");
    const auto* text = by_name(m, "text");
    const auto tk = std::get<TextKind>(text->kind);
    EXPECT_TRUE(tk.multiline && tk.comb && !tk.password);
    EXPECT_TRUE(text->read_only && text->required);
    EXPECT_EQ(text->max_len, 4u);
    EXPECT_EQ(text->da.font_name, "Helv");  // the built-in default appearance
    EXPECT_TRUE(std::holds_alternative<SignatureKind>(by_name(m, "sig")->kind));
}

TEST(ParseDa, Table) {
    struct Case {
        std::string_view text;
        std::optional<std::string> font;
        float size;
        std::vector<float> color;
        std::optional<std::string> op;
    };
    // The last fill colour wins, so 0.5 g gives way to 1 0 0 rg. An operator short of operands
    // sets nothing, as in 1 0 rg. An unreadable size such as auto becomes 0 but the font is kept,
    // and a lone slash is an empty name, not a missing one. In the last row +-3 is no number, so
    // its rg leaves no colour.
    const Case cases[] = {
        {"/Helv 12 Tf 0 0 1 rg", "Helv", 12, {0, 0, 1}, "rg"},
        {"/F1 auto Tf", "F1", 0, {}, std::nullopt},
        {"0.5 g 1 0 0 rg", std::nullopt, 0, {1, 0, 0}, "rg"},
        {"1 0 rg", std::nullopt, 0, {}, std::nullopt},
        {"Tf", std::nullopt, 0, {}, std::nullopt},
        {"/ 9 Tf", "", 9, {}, std::nullopt},
        {"0 0 0 1 k /Helv 10 Tf", "Helv", 10, {0, 0, 0, 1}, "k"},
        {"", std::nullopt, 0, {}, std::nullopt},
        // A leading plus, runs of any Unicode white space, the stroking operators ignored.
        {"/Helv\xC2\xA0\xE2\x80\x83+1.5 Tf\t\n0 G .25 g", "Helv", 1.5, {0.25}, "g"},
        {"/F 5. Tf -.5 +2e1 3 RG 1 2 +-3 rg", "F", 5, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const DefaultAppearance da = parse_da(c.text);
        EXPECT_EQ(da.font_name, c.font) << c.text;
        EXPECT_EQ(da.font_size, c.size) << c.text;
        EXPECT_EQ(da.color, c.color) << c.text;
        EXPECT_EQ(da.color_operator, c.op) << c.text;
    }
    EXPECT_TRUE(std::isinf(parse_da("/F Infinity Tf").font_size));
    // NaN is unequal to itself, so an EXPECT_EQ could never pass here.
    EXPECT_TRUE(std::isnan(parse_da("/F NaN Tf").font_size));
    EXPECT_EQ(parse_da("/F -INF Tf").font_size, -INFINITY);
    // Hexadecimal is not read as a number: the size is 0, not 16.
    EXPECT_EQ(parse_da("/F 0x10 Tf").font_size, 0);
}

}  // namespace
