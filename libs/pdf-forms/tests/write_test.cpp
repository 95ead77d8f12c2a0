/*
 * Fills form fields in documents built in memory and checks both the reported outcome and the
 * entries left in the file's dictionaries. make_form turns field bodies into an open document plus
 * its object numbers; a test then calls apply_field_value or apply_choice_multi and reads /V, /AS,
 * /AP or /I back through dict, name_at and text_at. Several fills may run on one document, and
 * each sees what the earlier ones wrote. The refusals are compared by their full message, so the
 * wording is part of what is checked.
 */
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "form_fixture.hpp"

namespace {

using namespace folivane_forms::writeback;
using folivane_forms::testing::form_document;
using folivane_forms::testing::open_write;
using folivane_test::PdfBuilder;

// The fields' bodies as objects; "$1", "$2" ... in a body name the objects
// added before it (1-based), so kids and parents can point at each other.
struct Form {
    Document doc;
    // Holds the numbers of the other objects first and then those of the roots, so "$1" in a body
    // is ids[0] and the first root is ids[others.size()].
    std::vector<std::uint32_t> ids;
};

// The roots are the fields listed in /Fields; the others are objects reached through a mark, such
// as kids. By default the form dictionary sits directly in the catalog, and with inline_form false
// it is an object of its own.
Form make_form(const std::vector<std::string>& roots, const std::vector<std::string>& others = {},
               bool inline_form = true) {
    PdfBuilder b;
    std::vector<std::uint32_t> ids;
    const std::size_t total = others.size() + roots.size();
    // Every number is reserved before a body is expanded, so a mark may point forward as well as
    // back.
    for (std::size_t i = 0; i < total; ++i) ids.push_back(b.reserve());
    const auto expand = [&](std::string body) {
        // Counts down so that longer marks go first: with 12 objects, replacing "$1" before "$12"
        // would leave a reference followed by a stray "2".
        for (std::size_t i = total; i >= 1; --i) {
            const std::string mark = "$" + std::to_string(i);
            // The search starts over after each replacement and ends because the inserted
            // reference contains no mark.
            for (std::size_t at; (at = body.find(mark)) != std::string::npos;)
                body.replace(at, mark.size(), b.ref(ids[i - 1]));
        }
        return body;
    };
    std::string refs;
    for (std::size_t i = 0; i < others.size(); ++i) b.set(ids[i], expand(others[i]));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        b.set(ids[others.size() + i], expand(roots[i]));
        refs += b.ref(ids[others.size() + i]) + " ";
    }
    std::string form = "<< /Fields [" + refs + "] >>";
    if (!inline_form) form = b.ref(b.add(form));
    return {open_write(form_document(b, form)), ids};
}

// Dereferences without a check, so the number must belong to a dictionary of the document, with
// generation 0.
const Dictionary& dict(const Document& doc, std::uint32_t id) { return **field_dict(doc, {id, 0}); }
std::string name_at(const Document& doc, std::uint32_t id, std::string_view key) {
    const Object* v = dict(doc, id).find(key);
    return v && v->if_name() ? *v->if_name() : std::string("<none>");
}
std::string text_at(const Document& doc, std::uint32_t id, std::string_view key) {
    const Object* v = dict(doc, id).find(key);
    if (!v) return "<none>";
    return folivane_objkit::common_data_structures::decode_text_string(*v).value_or("<bad>");
}

// The on state is called Ja and not Yes, so a test that finds Ja shows that the name was taken
// from the appearances.
const std::string AP_JA = "/AP << /N << /Off 1 0 R /Ja 1 0 R >> >>";

TEST(WriteBack, InlineFormPromotedEvenWhenNotFound) {
    auto f = make_form({"<< /T (t) /FT /Tx >>"});
    const auto r = apply_field_value(f.doc, "missing", FieldWriteValue::text_value("x"));
    EXPECT_EQ(r.error().message(), "form field 'missing' not found");
    // The fill fails, but the form dictionary has already been moved into an object of its own,
    // which is what acroform_id finds.
    EXPECT_TRUE(acroform_id(f.doc));
}

TEST(WriteBack, Checkboxes) {
    auto f = make_form({"<< /T (ja) /FT /Btn " + AP_JA + " >>", "<< /T (plain) /FT /Btn >>",
                        "<< /T (pair) /FT /Btn /Kids [$1 $2] >>", "<< /T (pair2) /FT /Btn /Kids [$3 $4] >>"},
                       {"<< " + AP_JA + " >>", "<< /AP << /N << /Off 1 0 R >> >> >>", "<< " + AP_JA + " >>", "<< >>"});
    // The four kids are ids[0] to ids[3], and the roots ja, plain, pair and pair2 follow as ids[4]
    // to ids[7].
    const auto& ids = f.ids;
    EXPECT_EQ(*apply_field_value(f.doc, "ja", FieldWriteValue::checkbox(true)), (WritebackOutcome{0, 1, false, 1, 1}));
    EXPECT_EQ(name_at(f.doc, ids[4], "V"), "Ja");
    EXPECT_EQ(name_at(f.doc, ids[4], "AS"), "Ja");
    ASSERT_TRUE(apply_field_value(f.doc, "plain", FieldWriteValue::checkbox(true)));
    // Without appearances there is no state name to take, so Yes is written.
    EXPECT_EQ(name_at(f.doc, ids[5], "V"), "Yes");
    // Both kids get an /AS, hence the 2 in second place; the last two numbers are one field and
    // two widgets.
    EXPECT_EQ(*apply_field_value(f.doc, "pair", FieldWriteValue::checkbox(true)),
              (WritebackOutcome{0, 2, false, 1, 2}));
    EXPECT_EQ(name_at(f.doc, ids[0], "AS"), "Ja");
    // This kid has no appearance but Off, so it stays off although the field's value turns to Ja.
    EXPECT_EQ(name_at(f.doc, ids[1], "AS"), "Off");
    ASSERT_TRUE(apply_field_value(f.doc, "pair2", FieldWriteValue::checkbox(true)));
    EXPECT_EQ(name_at(f.doc, ids[3], "AS"), "Ja");  // no /AP /N: the on state
    ASSERT_TRUE(apply_field_value(f.doc, "ja", FieldWriteValue::checkbox(false)));
    EXPECT_EQ(name_at(f.doc, ids[4], "V"), "Off");
}

TEST(WriteBack, Radios) {
    auto f = make_form(
        {"<< /T (r) /FT /Btn /Ff 32768 /Kids [$1 $2] >>", "<< /T (bare) /FT /Btn /Ff 32768 /Kids [$3] >>",
         "<< /T (box) /FT /Btn >>"},
        {"<< /AP << /N << /Off 1 0 R /#C4 1 0 R >> >> >>", "<< /AP << /N << /Off 1 0 R /B 1 0 R >> >> >>", "<< >>"});
    const auto& ids = f.ids;
    // The value comes in as UTF-8, C3 84, while the state in the file is the single byte C4. The
    // two must match, and the file's own byte is what gets written to /V and /AS.
    EXPECT_EQ(*apply_field_value(f.doc, "r", FieldWriteValue::radio("\xC3\x84")),
              (WritebackOutcome{0, 2, false, 1, 2}));
    EXPECT_EQ(name_at(f.doc, ids[3], "V"), "\xC4");
    EXPECT_EQ(name_at(f.doc, ids[0], "AS"), "\xC4");
    EXPECT_EQ(name_at(f.doc, ids[1], "AS"), "Off");
    // The buttons of r do have appearances, so a value outside their states is refused.
    EXPECT_EQ(apply_field_value(f.doc, "r", FieldWriteValue::radio("Z")).error().message(),
              "value 'Z' is not a valid option for field 'r'");
    EXPECT_EQ(name_at(f.doc, ids[3], "V"), "\xC4");  // nothing written
    // The one button of bare lists no states to check against. The value is stored, and the button
    // stays off since Q does not stand for it.
    ASSERT_TRUE(apply_field_value(f.doc, "bare", FieldWriteValue::radio("Q")));
    EXPECT_EQ(name_at(f.doc, ids[4], "V"), "Q");
    EXPECT_EQ(name_at(f.doc, ids[2], "AS"), "Off");
    // No radio bit is set in box, so it counts as a checkbox and a radio value is refused; the
    // next check is the reverse case.
    EXPECT_EQ(apply_field_value(f.doc, "box", FieldWriteValue::radio("x")).error().message(),
              "form field 'box' is a checkbox field; cannot apply a radio value");
    EXPECT_EQ(apply_field_value(f.doc, "r", FieldWriteValue::checkbox(true)).error().message(),
              "form field 'r' is a radio field; cannot apply a checkbox value");
}

// A group whose buttons have no appearances: the button picked by the state
// the field model lists for it turns on, the others off; an /Opt entry
// names its button. A value no button stands for is still kept, as before.
TEST(WriteBack, RadiosWithoutAppearances) {
    auto f = make_form({"<< /T (g) /FT /Btn /Ff 49152 /V /2 /Kids [$1 $2 $3] >>",
                        "<< /T (o) /FT /Btn /Ff 49152 /Opt [(a) (b) (c)] /Kids [$4 $5 $6] >>"},
                       {"<< /AS /Off >>", "<< /AS /Off >>", "<< /AS /Off >>", "<< >>", "<< >>", "<< >>"});
    // The kids of g are ids[0] to ids[2], those of o ids[3] to ids[5], and the groups themselves
    // are ids[6] and ids[7].
    const auto& ids = f.ids;
    // With neither appearances nor /Opt, a button is known by its position from 0: "0" turns on
    // the first, and "1" below turns it off again and the second on.
    EXPECT_EQ(*apply_field_value(f.doc, "g", FieldWriteValue::radio("0")), (WritebackOutcome{0, 3, false, 1, 3}));
    EXPECT_EQ(name_at(f.doc, ids[6], "V"), "0");
    EXPECT_EQ(name_at(f.doc, ids[0], "AS"), "0");
    EXPECT_EQ(name_at(f.doc, ids[1], "AS"), "Off");
    EXPECT_EQ(name_at(f.doc, ids[2], "AS"), "Off");
    ASSERT_TRUE(apply_field_value(f.doc, "g", FieldWriteValue::radio("1")));
    EXPECT_EQ(name_at(f.doc, ids[0], "AS"), "Off");
    EXPECT_EQ(name_at(f.doc, ids[1], "AS"), "1");
    // "c" is the third /Opt entry, so it picks the third button, ids[5], whose state becomes the
    // option's text.
    ASSERT_TRUE(apply_field_value(f.doc, "o", FieldWriteValue::radio("c")));
    EXPECT_EQ(name_at(f.doc, ids[7], "V"), "c");
    EXPECT_EQ(name_at(f.doc, ids[3], "AS"), "Off");
    EXPECT_EQ(name_at(f.doc, ids[5], "AS"), "c");
    ASSERT_TRUE(apply_field_value(f.doc, "o", FieldWriteValue::radio("z")));
    EXPECT_EQ(name_at(f.doc, ids[7], "V"), "z");
    // The button turned on by the earlier fill must go off, or it would contradict the stored
    // value z.
    EXPECT_EQ(name_at(f.doc, ids[5], "AS"), "Off");
}

TEST(WriteBack, TextValues) {
    auto f = make_form({"<< /T (m3) /FT /Tx /MaxLen 3 /Rect [0 0 100 20] >>", "<< /T (m0) /FT /Tx /MaxLen 0 >>",
                        "<< /T (u) /FT /Tx /Rect [0 0 100 20] /AP << /N 1 0 R >> >>"},
                       {}, false);
    // The value is cut to /MaxLen: "abcdef" with a limit of 3 is stored as "abc". The leading 1 is
    // the appearance drawn for the field's one widget.
    EXPECT_EQ(*apply_field_value(f.doc, "m3", FieldWriteValue::text_value("abcdef")),
              (WritebackOutcome{1, 0, false, 1, 1}));
    EXPECT_EQ(text_at(f.doc, f.ids[0], "V"), "abc");
    // A /MaxLen of 0 is no limit: a field that could hold nothing would
    // answer success with the value emptied.
    ASSERT_TRUE(apply_field_value(f.doc, "m0", FieldWriteValue::text_value("abc")));
    EXPECT_EQ(text_at(f.doc, f.ids[1], "V"), "abc");
    // The snowman cannot be drawn with the field's font, so no appearance is made and the third
    // member reports that the viewer has to draw the field.
    EXPECT_EQ(*apply_field_value(f.doc, "u", FieldWriteValue::text_value("\xE2\x98\x83 snow")),
              (WritebackOutcome{0, 0, true, 1, 1}));
    EXPECT_EQ(text_at(f.doc, f.ids[2], "V"), "\xE2\x98\x83 snow");
    // The old appearance has to go, since it would still show the text from before the fill.
    EXPECT_EQ(dict(f.doc, f.ids[2]).find("AP"), nullptr);
    // The form is an object of its own here, so the flag is looked up there and not in the
    // catalog.
    const Dictionary& form = **field_dict(f.doc, *acroform_id(f.doc));
    ASSERT_NE(form.find("NeedAppearances"), nullptr);
    EXPECT_TRUE(*form.find("NeedAppearances")->if_bool());
}

// Two distinct fields with one name (a form whose pages were copied in with
// their fields): a fill by that name sets both, and says how many fields and
// widgets took the value. One that cannot take it (read-only, another kind)
// keeps its own value; the first field still answers for the name.
TEST(WriteBack, EveryFieldOfTheNameTakesTheValue) {
    auto f = make_form(
        {"<< /T (same) /FT /Tx /Rect [0 0 100 20] >>", "<< /T (other) /FT /Tx >>",
         "<< /T (same) /FT /Tx /Kids [$1 $2] >>", "<< /T (same) /FT /Tx /Ff 1 >>", "<< /T (same) /FT /Btn >>"},
        {"<< /Rect [0 0 100 20] >>", "<< /Rect [0 30 100 50] >>"});
    // The kids are ids[0] and ids[1]; the roots follow in order, from the first field called same
    // at ids[2] to the button at ids[6].
    const auto& ids = f.ids;
    const auto r = apply_field_value(f.doc, "same", FieldWriteValue::text_value("both"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->fields, 2u);
    // One widget from the first field, which is its own widget, plus the two kids of the third
    // root make 3.
    EXPECT_EQ(r->widgets, 3u);
    EXPECT_EQ(text_at(f.doc, ids[2], "V"), "both");
    EXPECT_EQ(text_at(f.doc, ids[4], "V"), "both");
    EXPECT_EQ(text_at(f.doc, ids[3], "V"), "<none>");
    EXPECT_EQ(text_at(f.doc, ids[5], "V"), "<none>");
    EXPECT_EQ(text_at(f.doc, ids[6], "V"), "<none>");
}

// A field of the name that cannot take the value (read-only, another kind,
// an option it does not offer) blocks none after it, wherever it stands: the
// fill goes to every one of the name that can take it, of the kind of the
// first that did, and is refused, as the first field refuses it, only when
// none can.
TEST(WriteBack, AFieldThatCannotTakeTheValueBlocksNoNamesakeAfterIt) {
    const std::string ro = "<< /T (same) /FT /Tx /Ff 1 >>";
    const std::string text = "<< /T (same) /FT /Tx >>";
    const std::string box = "<< /T (same) /FT /Btn " + AP_JA + " >>";
    // The flag 2097152 makes the list multi-select. One case below uses 2097153, which is the same
    // flag with the read-only bit 1 added.
    const std::string multi = "<< /T (same) /FT /Ch /Ff 2097152 /Opt [(a) (b)] >>";
    struct Case {
        std::string what;
        std::vector<std::string> roots;
        // A stored function lets one table mix plain fills with multi-select fills, which go
        // through a different call.
        std::function<std::expected<WritebackOutcome, WritebackError>(Document&)> fill;
        // Each field's /V afterwards (text or name), or the refusal.
        std::vector<std::string> values;
        std::uint32_t fields = 0;
        // Empty when the fill should succeed; otherwise it holds the expected message, and the
        // field count is not compared.
        std::string refusal;
    };
    const auto typed = [](Document& d) { return apply_field_value(d, "same", FieldWriteValue::text_value("typed")); };
    // In the last two cases no field can take the value, and the order of the roots decides the
    // message: read-only when ro comes first, a type mismatch when the checkbox does.
    const Case cases[] = {
        {"read-only first", {ro, text}, typed, {"<none>", "typed"}, 1, {}},
        {"read-only first, two after it", {ro, text, box, text}, typed, {"<none>", "typed", "<none>", "typed"}, 2, {}},
        {"another kind first", {box, text}, typed, {"<none>", "typed"}, 1, {}},
        {"a checkbox after a text field",
         {ro, text, box},
         [](Document& d) { return apply_field_value(d, "same", FieldWriteValue::checkbox(true)); },
         {"<none>", "<none>", "Ja"},
         1,
         {}},
        {"an option the first does not offer",
         {"<< /T (same) /FT /Ch /Opt [(x)] >>", "<< /T (same) /FT /Ch /Opt [(y)] >>"},
         [](Document& d) { return apply_field_value(d, "same", FieldWriteValue::choice("y")); },
         {"<none>", "y"},
         1,
         {}},
        {"a multi-select list after a read-only one",
         {"<< /T (same) /FT /Ch /Ff 2097153 /Opt [(a) (b)] >>", multi},
         [](Document& d) { return apply_choice_multi(d, "same", {"b"}); },
         {"<none>", "[b]"},
         1,
         {}},
        {"none can take it", {ro, box, ro}, typed, {"<none>", "<none>", "<none>"}, 0, "form field 'same' is read-only"},
        {"none can take it, another kind first",
         {box, ro},
         typed,
         {"<none>", "<none>"},
         0,
         WritebackError::type_mismatch("same", "checkbox", "text").message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh document, so no value carries over from the case before.
        auto f = make_form(c.roots);
        const auto r = c.fill(f.doc);
        if (c.refusal.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->fields, c.fields);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.refusal);
        }
        // The values are read after a refusal as well, which shows that a refused fill left every
        // field without a /V.
        std::vector<std::string> values;
        for (const std::uint32_t id : f.ids) {
            const Object* v = dict(f.doc, id).find("V");
            if (!v) {
                values.push_back("<none>");
            } else if (v->if_name()) {
                values.push_back(*v->if_name());
            } else if (const auto* list = v->if_array()) {
                // The items are joined without a separator and put in brackets, so "[b]" tells an
                // array holding b from a plain string b.
                std::string joined;
                for (const auto& item : *list)
                    joined += folivane_objkit::common_data_structures::decode_text_string(item).value_or("<bad>");
                values.push_back("[" + joined + "]");
            } else {
                values.push_back(text_at(f.doc, id, "V"));
            }
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST(WriteBack, Choices) {
    auto f = make_form({"<< /T (combo) /FT /Ch /Ff 131072 /Opt [[(1) (One)] [(2) (Two)]] /Rect [0 0 100 20] >>",
                        "<< /T (multi) /FT /Ch /Ff 2097152 /Opt [(a) (b) (c)] /I [2] /Rect [0 0 100 60] >>",
                        "<< /T (multi0) /FT /Ch /Ff 2097152 >>", "<< /T (single0) /FT /Ch /Rect [0 0 100 60] >>",
                        "<< /T (list) /FT /Ch /Opt [(x) (y)] /Rect [0 0 100 60] >>"});
    // With no other objects, ids follows the roots: combo 0, multi 1, multi0 2, single0 3 and list
    // 4.
    const auto& ids = f.ids;
    EXPECT_EQ(*apply_field_value(f.doc, "combo", FieldWriteValue::choice("1")), (WritebackOutcome{1, 0, false, 1, 1}));
    EXPECT_EQ(text_at(f.doc, ids[0], "V"), "1");
    // The display text stores the export value and still draws the display text.
    ASSERT_TRUE(apply_field_value(f.doc, "combo", FieldWriteValue::choice("Two")));
    EXPECT_EQ(text_at(f.doc, ids[0], "V"), "2");
    // /N is followed through resolve because the appearance is referred to and not held directly
    // in /AP.
    const Object* ap = resolve(f.doc, dict(f.doc, ids[0]).find("AP")->if_dict()->find("N"));
    EXPECT_NE(std::string(ap->if_stream()->content.begin(), ap->if_stream()->content.end()).find("(Two) Tj"),
              std::string::npos);
    EXPECT_EQ(apply_field_value(f.doc, "combo", FieldWriteValue::choice("3")).error().message(),
              "value '3' is not a valid option for field 'combo'");
    // /V keeps the values as given, b, a, b, while /I holds each chosen index once in rising
    // order: 0 for a and 1 for b. The old /I [2] is replaced.
    EXPECT_EQ(*apply_choice_multi(f.doc, "multi", {"b", "a", "b"}), (WritebackOutcome{1, 0, false, 1, 1}));
    // This reference and the one to /I point into the document, so they are read before the next
    // fill replaces the entries.
    const auto& v = *dict(f.doc, ids[1]).find("V")->if_array();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(*v[0].as_str(), "b");
    const auto& i = *dict(f.doc, ids[1]).find("I")->if_array();
    ASSERT_EQ(i.size(), 2u);
    EXPECT_EQ(*i[0].if_integer(), 0);
    EXPECT_EQ(*i[1].if_integer(), 1);
    // An empty selection is valid: /V becomes an empty array, and /I is removed instead of being
    // left with old indices.
    ASSERT_TRUE(apply_choice_multi(f.doc, "multi", {}));
    EXPECT_TRUE(dict(f.doc, ids[1]).find("V")->if_array()->empty());
    EXPECT_EQ(dict(f.doc, ids[1]).find("I"), nullptr);
    // Neither multi0 nor single0 has an /Opt. The multi-select fill refuses a value it cannot find
    // there, whereas the single choice accepts any text.
    EXPECT_EQ(apply_choice_multi(f.doc, "multi0", {"q"}).error().message(),
              "value 'q' is not a valid option for field 'multi0'");
    EXPECT_TRUE(apply_field_value(f.doc, "single0", FieldWriteValue::choice("anything")));
    EXPECT_EQ(apply_choice_multi(f.doc, "list", {"x"}).error().message(),
              "form field 'list' is a single-select choice field; cannot apply a multi-select choice value");
    EXPECT_TRUE(apply_field_value(f.doc, "list", FieldWriteValue::choice("y")));
}

TEST(WriteBack, RefusedKinds) {
    // There is one other object, so "$1" is the kid and "$4" is lock, the third root.
    auto f = make_form(
        {"<< /T (push) /FT /Btn /Ff 65536 >>", "<< /T (sig) /FT /Sig >>", "<< /T (lock) /FT /Tx /Ff 1 /Kids [$1] >>"},
        {"<< /T (kid) /Parent $4 >>"});
    // The name is looked up before the flags are checked: lock is read-only, but a missing kid
    // below it is reported as not found.
    EXPECT_EQ(apply_field_value(f.doc, "lock.nokid", FieldWriteValue::text_value("x")).error().message(),
              "form field 'lock.nokid' not found");
    EXPECT_EQ(apply_field_value(f.doc, "push", FieldWriteValue::checkbox(true)).error().message(),
              "form field 'push' is a push-button field; cannot apply a checkbox value");
    EXPECT_EQ(apply_field_value(f.doc, "sig", FieldWriteValue::text_value("x")).error().message(),
              "form field 'sig' is a signature field; cannot apply a text value");
    // The kid has neither /FT nor /Ff; the read-only bit comes from its parent.
    EXPECT_EQ(apply_field_value(f.doc, "lock.kid", FieldWriteValue::text_value("x")).error().message(),
              "form field 'lock.kid' is read-only");
}

}  // namespace
