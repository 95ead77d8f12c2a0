/*
 * Builds small AcroForm documents in memory and checks how the writeback code finds their fields,
 * widgets, inherited values and appearance states. The bytes go through open_write, then
 * ensure_indirect_acroform, and only then collect_fields, whose list find_located searches by full
 * name. expect_sides_agree opens the same bytes a second time as a read-only field tree and
 * compares object numbers, so the two models have nothing in common but the file. The error cases
 * pin the exact message texts.
 */
#include <gtest/gtest.h>

#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "form_fixture.hpp"

namespace {

using namespace folivane_forms::writeback;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_read;
using folivane_forms::testing::open_write;
using folivane_test::PdfBuilder;

// Keeps the order of the collection, so comparing the result with a literal list pins the order of
// the walk as well as the names.
std::vector<std::string> names_of(const std::vector<Located>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.name);
    return out;
}

// Every terminal field of the read side names, on the writable side, the
// dictionary of the field its node belongs to.
void expect_sides_agree(const std::string& bytes) {
    const auto pdf = open_read(bytes);
    const auto tree = folivane_forms::parse::parse_acroform(pdf);
    ASSERT_TRUE(tree);
    auto doc = open_write(bytes);
    // Promotion gives the form dictionary a new number after the highest one in use, so the
    // numbers already in the file still match those on the read side.
    ensure_indirect_acroform(doc);
    const auto fields = collect_fields(doc);
    ASSERT_TRUE(fields) << fields.error().message();
    for (const auto id : tree->terminal_fields()) {
        const std::string name = tree->fully_qualified_name(id);
        // The lookup goes back through the name instead of using the id directly. With two fields
        // called "dup" both ids give the same name, and both rounds then compare the one field
        // that a lookup by name returns.
        const auto found = tree->find_by_name(name);
        ASSERT_TRUE(found);
        const auto& object_id = tree->node(tree->field_of(*found)).object_id;
        const Located* located = find_located(*fields, name);
        // A field without an object number of its own cannot be addressed on the writable side, so
        // there the name must find nothing.
        if (!object_id) {
            EXPECT_EQ(located, nullptr) << name;
            continue;
        }
        ASSERT_NE(located, nullptr) << name;
        EXPECT_EQ(located->id.number, static_cast<std::uint32_t>(object_id->obj_number)) << name;
    }
}

TEST(LocateFields, NamesKidsAndWidgets) {
    PdfBuilder b;
    // Parent and kid refer to each other, so their numbers are reserved first and their
    // dictionaries filled in afterwards.
    const auto a = b.reserve();
    const auto ab = b.reserve();
    const auto w = b.add("<< /Parent " + b.ref(ab) + " /Rect [0 0 1 1] >>");
    b.set(ab, "<< /T (b) /Parent " + b.ref(a) + " /Kids [" + b.ref(w) + "] >>");
    b.set(a, "<< /T (a) /FT /Tx /Ff 1 /Kids [" + b.ref(ab) + "] >>");
    const auto own = b.add("<< /T (own) /FT /Tx /Rect [0 0 1 1] >>");
    const auto bytes = form_document(b, "<< /Fields [" + b.ref(a) + " " + b.ref(own) + "] >>");
    auto doc = open_write(bytes);
    ensure_indirect_acroform(doc);
    const auto fields = collect_fields(doc);
    ASSERT_TRUE(fields);
    // A parent comes before its kids. The widget has no /T and so adds no entry, while "own" is
    // field and widget in one dictionary and is later listed as its own widget.
    EXPECT_EQ(names_of(*fields), (std::vector<std::string>{"a", "a.b", "own"}));
    EXPECT_FALSE((*fields)[0].is_terminal());
    const Located* found = find_located(*fields, "a.b");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(widget_ids(doc, *found), (std::vector<ObjectId>{{w, 0}}));
    EXPECT_EQ(widget_ids(doc, *find_located(*fields, "own")), (std::vector<ObjectId>{{own, 0}}));
    EXPECT_EQ(find_located(*fields, "a"), nullptr);  // not a terminal field
    const Dictionary* kid = *field_dict(doc, found->id);
    // The kid holds only /T, /Parent and /Kids, so /Ff 1 here and /FT below can only come from "a"
    // through /Parent.
    const auto ff = inherited(doc, *kid, "Ff");
    ASSERT_TRUE(ff && ff->if_integer());
    EXPECT_EQ(*ff->if_integer(), 1);
    EXPECT_EQ(effective_field_type(doc, *kid), "Tx");
    expect_sides_agree(bytes);
}

TEST(LocateFields, InlineFormIsPromoted) {
    PdfBuilder b;
    const auto f = b.add("<< /T (f) /FT /Tx >>");
    auto doc = open_write(form_document(b, "<< /Fields [" + b.ref(f) + "] >>"));
    EXPECT_EQ(acroform_id(doc).error().message(),
              "malformed form structure: inline /AcroForm dictionary; promote it first via ensure_indirect_acroform");
    // Taken before the promotion, so that the new object can be shown to be the very next number
    // and the second call to add none.
    const auto before = doc.max_id;
    ensure_indirect_acroform(doc);
    const auto id = acroform_id(doc);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->number, before + 1);
    EXPECT_TRUE(collect_fields(doc));
    ensure_indirect_acroform(doc);  // already a reference: nothing happens
    EXPECT_EQ(doc.max_id, before + 1);
}

TEST(LocateFields, Errors) {
    struct Case {
        std::string acroform;
        std::string message;
    };
    PdfBuilder probe;
    const Case cases[] = {
        {"5", "malformed form structure: document has no /AcroForm dictionary"},
        {"<< >>", "malformed form structure: /AcroForm has no /Fields"},
    };
    // In the first case /AcroForm is the number 5: a value that is no dictionary is reported like
    // an absent one, and ensure_indirect_acroform leaves it for collect_fields to report.
    for (const auto& c : cases) {
        PdfBuilder b;
        auto doc = open_write(form_document(b, c.acroform));
        ensure_indirect_acroform(doc);
        const auto r = collect_fields(doc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    PdfBuilder b;
    const auto fields = b.add("(not an array)");
    auto doc = open_write(form_document(b, "<< /Fields " + b.ref(fields) + " >>"));
    ensure_indirect_acroform(doc);
    EXPECT_EQ(collect_fields(doc).error().message(), "malformed form structure: /Fields is not an array");
    EXPECT_EQ(WritebackError::type_mismatch("x", "checkbox", "radio").message(),
              "form field 'x' is a checkbox field; cannot apply a radio value");
    EXPECT_EQ(WritebackError::invalid_option("f", "v").message(), "value 'v' is not a valid option for field 'f'");
    EXPECT_EQ(WritebackError::read_only("f").message(), "form field 'f' is read-only");
    EXPECT_EQ(WritebackError::field_not_found("f").message(), "form field 'f' not found");
}

// The faults of two separate walks: options and kids stored by reference,
// a /T that is not valid PDF text, a kid with an empty /T before its parent's
// widget, a duplicate name, and keys of /AP /N in file order.
TEST(LocateFields, BothSidesAgree) {
    PdfBuilder b;
    // Three shapes of option: a lone string serves as both export value and label, a pair gives
    // them separately, and the number 5 is dropped. Two entries remain.
    const auto opt = b.add("[ (x) [ (1) (One) ] 5 ]");
    const auto choice = b.add("<< /T (choice) /FT /Ch /Opt " + b.ref(opt) + " >>");
    const auto parent = b.reserve();
    const auto kids = b.reserve();
    const auto empty_t = b.add("<< /T () /Parent " + b.ref(parent) + " /Rect [0 0 1 1] >>");
    const auto widget = b.add("<< /Parent " + b.ref(parent) + " /Rect [0 0 1 1] >>");
    b.set(kids, "[" + b.ref(empty_t) + " " + b.ref(widget) + "]");
    b.set(parent, "<< /T (p) /FT /Tx /Kids " + b.ref(kids) + " >>");
    const auto odd = b.add("<< /T <FEFFD800> /FT /Tx >>");
    const auto dup1 = b.add("<< /T (dup) /FT /Tx >>");
    const auto dup2 = b.add("<< /T (dup) /FT /Tx >>");
    const auto bytes = form_document(b, "<< /Fields [" + b.ref(choice) + " " + b.ref(parent) + " " + b.ref(odd) + " " +
                                            b.ref(dup1) + " " + b.ref(dup2) + "] >>");
    auto doc = open_write(bytes);
    ensure_indirect_acroform(doc);
    const auto fields = collect_fields(doc);
    ASSERT_TRUE(fields);
    const auto options = choice_options(doc, *(*field_dict(doc, find_located(*fields, "choice")->id)));
    EXPECT_EQ(options, (std::vector<std::pair<std::string, std::string>>{{"x", "x"}, {"1", "One"}}));
    // Gives 0 for a name that is not found, which no field can have, since object number 0 is
    // reserved in PDF.
    const auto id_of = [&](const std::string& name) {
        const Located* l = find_located(*fields, name);
        return l ? l->id.number : 0u;
    };
    // An empty /T adds nothing to the name, so the kid that has it answers to "p", not its parent
    // or the bare widget.
    EXPECT_EQ(id_of("p"), empty_t);
    EXPECT_EQ(id_of("dup"), dup1);
    // FEFF announces UTF-16, but D800 is half a surrogate pair. The name expected is one
    // replacement character for each of the bytes FE, FF and D8, then the zero byte. The length 10
    // is given because a plain literal would end at that zero.
    EXPECT_EQ(id_of(std::string("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x00", 10)), odd);
    expect_sides_agree(bytes);
}

TEST(LocateFields, AppearanceStates) {
    PdfBuilder b;
    const auto on = b.add_stream("", "");
    const auto box = b.add("<< /T (box) /FT /Btn /AP << /N << /Off " + b.ref(on) + " /Ja " + b.ref(on) + " >> >> >>");
    auto doc = open_write(form_document(b, "<< /Fields [" + b.ref(box) + "] >>"));
    ensure_indirect_acroform(doc);
    EXPECT_TRUE(widget_has_state(doc, {box, 0}, "Ja"));
    EXPECT_FALSE(widget_has_state(doc, {box, 0}, "Yes"));
    // "Ja" sorts before "Off", so finding "Off" first shows that the keys were not reordered.
    const Dictionary* n = appearance_normal_dict(doc, *(*field_dict(doc, {box, 0})));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->begin()->key, "Off");  // stored in file order
}

}  // namespace
