// DeviceN and NChannel spaces given the /Colorants their spot colorants
// need, stored as objects, written in other objects, and with attributes
// stored apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects_fixture.hpp"

namespace fixups_devicen_test {

using fixups_objects::Document;
using fixups_objects::expect_objects;
using fixups_objects::Numbered;
using fixups_objects::Object;
using fixups_objects::ObjectId;
using fixups_objects::one_page;
using fixups_objects::parse;
using fixups_objects::run_step;
using namespace pdf_manip::pdfa_fixups;

// These tests pin how a DeviceN or NChannel array gets a Separation entry under /Colorants for
// each spot name that lacks one. The first runs the document step on a table of object layouts and
// compares its count and the objects afterwards. The second calls the functions that work on a
// bare array or dictionary, where references can't be followed. The last reads the calculator
// programs the step writes when the DeviceN transform takes more than one input.
TEST(DeviceNFixups, ColorantsAdded) {
    // count is what the step must return, and expected lists the objects to compare afterwards. An
    // empty expected marks the stream case, which is checked by hand at the end of the loop.
    struct Case {
        const char* what;
        std::vector<Numbered> objects;
        std::uint64_t count;
        std::vector<Numbered> expected;
    };
    // An added entry takes over the DeviceN array's own alternate space and, in this table, its
    // tint transform reference unchanged.
    const std::string sep1 = "[/Separation /Spot1 /DeviceCMYK 7 0 R]";
    const std::string sep2 = "[/Separation /Spot2 /DeviceCMYK 7 0 R]";
    const std::vector<Case> cases = {
        {"only standard names",
         {{5, "[/DeviceN [/Cyan /Magenta /Red /All] /DeviceCMYK 7 0 R]"}},
         0,
         {{5, "[/DeviceN [/Cyan /Magenta /Red /All] /DeviceCMYK 7 0 R]"}}},
        {"a fifth element appended",
         {{5, "[/DeviceN [/Spot1 /Black] /DeviceCMYK 7 0 R]"}},
         1,
         {{5, "[/DeviceN [/Spot1 /Black] /DeviceCMYK 7 0 R << /Colorants << /Spot1 " + sep1 + " >> >>]"}}},
        {"NChannel alike",
         {{5, "[/NChannel [/Spot1] /DeviceCMYK 7 0 R]"}},
         1,
         {{5, "[/NChannel [/Spot1] /DeviceCMYK 7 0 R << /Colorants << /Spot1 " + sep1 + " >> >>]"}}},
        {"listed already",
         {{5, "[/DeviceN [/Spot1] /DeviceCMYK 7 0 R << /Colorants << /Spot1 1 >> >>]"}},
         0,
         {{5, "[/DeviceN [/Spot1] /DeviceCMYK 7 0 R << /Colorants << /Spot1 1 >> >>]"}}},
        {"only the missing one",
         {{5, "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 7 0 R << /Colorants << /Spot1 1 >> /Subtype /DeviceN >>]"}},
         1,
         {{5, "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 7 0 R << /Colorants << /Spot1 1 /Spot2 " + sep2 +
                  " >> /Subtype /DeviceN >>]"}}},
        {"attributes and colorants stored apart",
         {{5, "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 7 0 R 8 0 R]"},
          {8, "<< /Colorants 9 0 R >>"},
          {9, "<< /Spot1 1 >>"}},
         1,
         {{8, "<< /Colorants 9 0 R >>"}, {9, "<< /Spot1 1 /Spot2 " + sep2 + " >>"}}},
        {"attributes stored apart, colorants written in",
         {{5, "[/DeviceN [/Spot1] /DeviceCMYK 7 0 R 8 0 R]"}, {8, "<< /Subtype /NChannel >>"}},
         1,
         {{8, "<< /Subtype /NChannel /Colorants << /Spot1 " + sep1 + " >> >>"}}},
        {"attributes of another kind count but store nothing",
         {{5, "[/DeviceN [/Spot1] /DeviceCMYK 7 0 R 12]"}},
         1,
         {{5, "[/DeviceN [/Spot1] /DeviceCMYK 7 0 R 12]"}}},
        {"written in a resource dictionary",
         {{5,
           "<< /ColorSpace << /CS0 [/DeviceN [/Spot1 /Black] /DeviceCMYK 7 0 R] /CS1 [/DeviceN [/Cyan] "
           "/DeviceCMYK 7 0 R] >> >>"}},
         1,
         {{5, "<< /ColorSpace << /CS0 [/DeviceN [/Spot1 /Black] /DeviceCMYK 7 0 R << /Colorants << /Spot1 " + sep1 +
                  " >> >>] /CS1 [/DeviceN [/Cyan] /DeviceCMYK 7 0 R] >> >>"}}},
        {"written in, colorants by reference: a new dictionary",
         {{5, "<< /CS0 [/DeviceN [/Spot1] /DeviceCMYK 7 0 R << /Colorants 9 0 R >>] >>"}, {9, "<< /Spot1 1 >>"}},
         1,
         {{5, "<< /CS0 [/DeviceN [/Spot1] /DeviceCMYK 7 0 R << /Colorants << /Spot1 " + sep1 + " >> >>] >>"},
          {9, "<< /Spot1 1 >>"}}},
        // The pass has the document: attributes an array written in names
        // are extended where they are stored, as for arrays stored apart.
        {"written in, attributes by reference",
         {{5, "<< /CS0 [/DeviceN [/Spot1] /DeviceCMYK 7 0 R 8 0 R] >>"}, {8, "<< /Colorants << /Spot9 1 >> >>"}},
         1,
         {{5, "<< /CS0 [/DeviceN [/Spot1] /DeviceCMYK 7 0 R 8 0 R] >>"},
          {8, "<< /Colorants << /Spot9 1 /Spot1 " + sep1 + " >> >>"}}},
        {"in a stream's dictionary, its data kept",
         {{5,
           "<< /Resources << /ColorSpace << /C [/DeviceN [/Spot1] /DeviceCMYK 7 0 R] >> >> /Length 3 >>\nstream\n"
           "abc\nendstream"}},
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Numbered> objects = c.objects;
        // Each case's arrays name 7 0 R as their tint transform. This type 2 function takes a
        // single input, so a Separation can call it directly and the expected entries keep 7 0 R.
        objects.push_back({7, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"});
        auto doc = one_page("", objects);
        EXPECT_EQ(run_step(doc, analyze_devicen_colorants), c.count);
        expect_objects(doc, c.expected);
        if (c.expected.empty()) {
            const auto& stream = *fixups_objects::object_at(doc, 5).if_stream();
            EXPECT_EQ(std::string(stream.content.begin(), stream.content.end()), "abc");
            // Only /Resources is compared, so /Length is not pinned by this case.
            EXPECT_EQ(*stream.dict.find("Resources"),
                      parse("<< /ColorSpace << /C [/DeviceN [/Spot1] /DeviceCMYK 7 0 R << /Colorants << /Spot1 " +
                            sep1 + " >> >>] >> >>"));
        }
    }
}

TEST(DeviceNFixups, InlineFunctionsAlone) {
    auto array = *parse("[/DeviceN [/Spot1 /Black] /DeviceCMYK 7 0 R]").if_array();
    EXPECT_TRUE(try_fix_inline_devicen_array(array));
    // The first call changed the array in place: Spot1 is now listed and Black needs no entry, so
    // a repeated call finds nothing to add.
    EXPECT_FALSE(try_fix_inline_devicen_array(array));
    // The four original elements plus the appended attributes dictionary.
    EXPECT_EQ(array.size(), 5u);
    // Without the document an attributes reference cannot be followed.
    auto referenced = *parse("[/DeviceN [/Spot1] /DeviceCMYK 7 0 R 8 0 R]").if_array();
    EXPECT_FALSE(try_fix_inline_devicen_array(referenced));
    // One array sits in a nested dictionary and the other in a dictionary inside an array, so the
    // walk has to enter both kinds of container. The result is one count for each array changed.
    auto dict = *parse(
                     "<< /A << /B [/DeviceN [/S1] /DeviceGray 7 0 R] >> /C [<< /D [/NChannel [/S2] /DeviceGray "
                     "7 0 R] >>] >>")
                     .if_dict();
    EXPECT_EQ(fix_inline_devicen_in_dict(dict), 2u);
}

// A Separation calls its tint transform with one tint: the entries the step
// adds get a transform of their own colorant's tint, made from the DeviceN
// calculator program, for spaces stored apart and written in place alike.
TEST(DeviceNFixups, ColorantsGetOneInputTintTransforms) {
    Document doc = one_page("/Resources << /ColorSpace << /C [/DeviceN [/Black /Spot1] /DeviceCMYK 7 0 R] >> >>",
                            {{5, "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 7 0 R]"}});
    // Two /Domain pairs make this a two-input function and four /Range pairs give it the four CMYK
    // outputs, so a Separation's single tint is one operand short.
    folivane_objkit::object::Stream tint(
        *parse("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>").if_dict(), {});
    // The program sums both tints into cyan and pushes zeros for the rest: tints 0.3 and 0.4 give
    // 0.7 0 0 0.
    const std::string program = "{ add 0 0 0 }";
    tint.set_plain_content({program.begin(), program.end()});
    // Both arrays hold only the reference 7 0 R, so the function must be stored under that number
    // before the step runs.
    doc.objects.insert_or_assign(ObjectId{7, 0}, Object(std::move(tint)));
    // The count is by array, not by colorant: three entries are added here, two in object 5 and
    // one in the page's array.
    EXPECT_EQ(run_step(doc, analyze_devicen_colorants), 2u);

    // Index 4 is the DeviceN attributes dictionary and index 3 the Separation's tint transform.
    // The reference itself is returned, so callers can either follow it or compare which object it
    // names.
    const auto tint_of = [&](const folivane_objkit::object::Array& devicen, const char* spot) {
        const auto* colorants = devicen[4].if_dict()->find("Colorants")->if_dict();
        const Object& transform = (*colorants->find(spot)->if_array())[3];
        EXPECT_TRUE(transform.is_reference()) << spot;
        return transform;
    };
    // The stream's bytes are read without decoding, so the comparisons below hold only while new
    // programs are stored unfiltered, and they are exact down to the doubled spaces.
    const auto text_of = [&](const Object& reference) {
        const auto& content = doc.objects.at(*reference.if_reference()).if_stream()->content;
        return std::string(content.begin(), content.end());
    };
    const auto& stored = *doc.objects.at(ObjectId{5, 0}).if_array();
    // Spot1 is the first input, so its tint must lie under the zero: a tint of 0.6 becomes 0.6 0,
    // and add leaves 0.6 as cyan.
    EXPECT_EQ(text_of(tint_of(stored, "Spot1")), "{ 0  add 0 0 0  }") << "Spot2 pushed after the tint";
    // Spot2 is the second input, so exch turns 0.6 0 into 0 0.6 before the original program runs.
    EXPECT_EQ(text_of(tint_of(stored, "Spot2")), "{ 0 exch  add 0 0 0  }") << "Spot1 pushed under it";
    const auto& page = *doc.objects.at(ObjectId{3, 0}).if_dict();
    const auto& in_place = *page.find("Resources")->if_dict()->find("ColorSpace")->if_dict()->find("C")->if_array();
    // The names differ but both colorants are the second of two inputs to object 7, so they need
    // the same program. Comparing references checks that both entries share one object, not merely
    // equal text.
    EXPECT_EQ(tint_of(in_place, "Spot1"), tint_of(stored, "Spot2")) << "one transform per (transform, colorant)";
}

}  // namespace fixups_devicen_test
