// Device colour in shadings, groups, images, patterns and DeviceN spaces,
// and one definition per Separation colorant.
#include <gtest/gtest.h>

#include "../../src/pdfa_colorspace/steps.hpp"
#include "../helpers.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"

namespace colour_deep_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using manip_test::PdfBuilder;
using namespace pdf_manip::pdfa_colorspace;

ObjectId id(std::uint32_t n) { return {n, 0}; }

// Object 1 the catalog, 2 the page tree, 3 its one page with `resources`,
// then `bodies` numbered from 4 ("stream:dict|data" makes a stream).
Document make(const std::string& resources, const std::vector<std::string>& bodies) {
    // Catalog, tree and page are reserved before the bodies are added, which fixes them at 1, 2
    // and 3 and gives bodies[i] the number i + 4. The literal references 2 0 R and 3 0 R below
    // rely on that order.
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto page = b.reserve();
    for (const auto& body : bodies) {
        // The prefix is seven characters, so "stream:/A 1|xy" has its bar at 11 and splits into
        // the dictionary text /A 1 and the data xy. The first bar splits: the data may hold more
        // of them, the dictionary text none, and a stream body needs one even when its data is
        // empty.
        if (body.starts_with("stream:")) {
            const auto cut = body.find('|');
            b.add_stream(body.substr(7, cut - 7), body.substr(cut + 1));
        } else {
            b.add(body);
        }
    }
    b.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + resources + " >>");
    b.set(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return manip_test::load(b.build());
}

// For a stream its dictionary; otherwise the object must be a dictionary. The result refers into
// the document and holds only as long as that object is not replaced.
const Dictionary& dict_of(const Document& d, std::uint32_t n) {
    const Object& o = d.objects.at(id(n));
    return o.is_stream() ? o.if_stream()->dict : *o.if_dict();
}
// These helpers want the key or object to exist with the type asked for. sub does not follow
// references, so using it also states that the value is stored directly.
const Object& at(const Dictionary& d, std::string_view key) { return *d.find(key); }
const Dictionary& sub(const Dictionary& d, std::string_view key) { return *d.find(key)->if_dict(); }
const Array& array_of(const Document& d, std::uint32_t n) { return *d.objects.at(id(n)).if_array(); }
Object name(const char* n) { return Object::name(n); }

// A # with two hex digits stands for one byte, so a#62c is read as abc, and Deep#0ABlue has a line
// feed in the middle that counts as white space. A # without two hex digits after it stays as it
// is. Runs of white space shrink to one space and vanish at the ends, and ASCII letters go to
// upper case.
TEST(ColourSpotNames, CanonicalForms) {
    const struct {
        std::string stored;
        std::string canonical;
    } cases[] = {
        {"Spot#20Red", "SPOT RED"},
        {"spot red", "SPOT RED"},
        {" \tGold  \t Leaf \t", "GOLD LEAF"},
        {"a#62c", "ABC"},
        {"#4", "#4"},
        {"#zz", "#ZZ"},
        {"Deep#0ABlue", "DEEP BLUE"},
        {"ab#", "AB#"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},  // bytes above 127 keep their case
        {"a\fb", "A\fB"},                            // a form feed is no space here
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_spot_name(c.stored), c.canonical) << c.stored;
}

// Two Separation objects with the same canonical name become one: the definition in 12, the lower
// number, is kept, references to 15 are turned to 12, and 15 goes.
TEST(ColourSeparations, MergesSeparationObjectsOfOneName) {
    // 12 and 15 spell one ink differently; the page names both.
    std::vector<std::string> bodies(17, "<< >>");
    // The index is the object number minus 4, so 12 is bodies[8]. The 17 bodies are objects 4 to
    // 20; the tint transform 21 that object 15 names is not among them, which does not matter here
    // because the definition in 12 wins.
    bodies[12 - 4] = "[/Separation /Gold /DeviceCMYK 20 0 R]";
    bodies[15 - 4] = "[/Separation /GOLD /DeviceRGB 21 0 R]";
    bodies[20 - 4] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>";
    Document d = make("<< /ColorSpace << /CS0 12 0 R /CS1 15 0 R >> >>", bodies);
    const std::uint32_t before = d.max_id;

    EXPECT_EQ(normalize_separation_colorspaces(d, {}), 3u) << "two rewrites and one merge";
    EXPECT_FALSE(d.objects.contains(id(15)));
    EXPECT_EQ(at(sub(sub(dict_of(d, 3), "Resources"), "ColorSpace"), "CS1"), Object(id(12)));
    EXPECT_EQ(array_of(d, 12), (Array{name("Separation"), name("Gold"), name("DeviceCMYK"), Object(id(20))}));
    EXPECT_EQ(d.max_id, before) << "the canonical tint transform is a reference already";

    // The alternate is swapped by a separate step, here run on the one object left after merging.
    // Object 30 need not exist, as only a reference to it is written.
    ColorRunState state;
    state.cmyk_space = id(30);
    replace_device_separation_alternates(d, state);
    EXPECT_EQ(array_of(d, 12)[2], Object(id(30)));
}

// Element 2 of a Separation array is its alternate space, the one thing this step changes.
// /DeviceGray stays in all three rows.
TEST(ColourSeparations, DeviceAlternatesOfSeparationObjects) {
    Document d = make("<< /ColorSpace << /CS0 [/Separation /Inline /DeviceRGB 9 0 R] >> >>",
                      {
                          "[/Separation /Spot /DeviceRGB 9 0 R]",   // 4
                          "[/Separation /Ink /DeviceCMYK 9 0 R]",   // 5
                          "[/Separation /Gray /DeviceGray 9 0 R]",  // 6
                          "[/Separation /ByRef 8 0 R 9 0 R]",       // 7
                          "/DeviceCMYK",                            // 8
                      });
    // Expected alternates of objects 4, 5 and 7. Object 7 names its alternate through 8, and that
    // reference is followed to find the family. In the second row the run has no CMYK array, so 5
    // keeps its name and 7 its reference to 8, and only 4 changes.
    const struct {
        std::optional<ObjectId> cmyk, rgb;
        Object e4, e5, e7;
    } cases[] = {
        {id(40), id(41), Object(id(41)), Object(id(40)), Object(id(40))},
        {std::nullopt, id(41), Object(id(41)), name("DeviceCMYK"), Object(id(8))},
        {id(40), std::nullopt, name("DeviceRGB"), Object(id(40)), Object(id(40))},
    };
    for (const auto& c : cases) {
        // Each row starts from an untouched copy, since the step changes the document in place.
        Document copy = d.clone();
        ColorRunState state;
        state.cmyk_space = c.cmyk;
        state.rgb_space = c.rgb;
        replace_device_separation_alternates(copy, state);
        EXPECT_EQ(array_of(copy, 4)[2], c.e4);
        EXPECT_EQ(array_of(copy, 5)[2], c.e5);
        EXPECT_EQ(array_of(copy, 6)[2], name("DeviceGray"));
        EXPECT_EQ(array_of(copy, 7)[2], c.e7);
        EXPECT_EQ((*at(sub(sub(dict_of(copy, 3), "Resources"), "ColorSpace"), "CS0").if_array())[2], name("DeviceRGB"))
            << "an array inside resources is not this step's";
    }
}

// All three colorants come to GOLD: in /G#6Fld the 6F is the letter o. The page, object 3, is the
// owner with the lowest number, so the image and object 5 take over its alternate and tint
// transform.
TEST(ColourSeparations, OwnersThatAreMoreThanTheArrayAreRewrittenNotMerged) {
    // The page holds a Gold definition directly; an image's /ColorSpace
    // holds another. Neither may be replaced by a reference to the other.
    std::vector<std::string> bodies = {
        "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation "
        "/gold /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]|\xff",  // 4
        "[/Separation /G#6Fld /DeviceGray 4 0 R]",  // 5: the owner of the lowest id after the page
    };
    Document d = make(
        "<< /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 "
        "0 1 0] /N 1 >>] /CS1 5 0 R >> /XObject << /Im0 4 0 R >> >>",
        bodies);
    const std::uint32_t before = d.max_id;
    EXPECT_EQ(normalize_separation_colorspaces(d, {}), 3u) << "page, image and object 5, nothing merged";
    // A direct dictionary cannot be shared, so the tint transform gets a number, and the page's
    // own array is rewritten to name it. That is why the page is one of the three changes.
    ASSERT_EQ(d.max_id, before + 1) << "the page's direct tint transform became an object";
    const Object tint(id(before + 1));
    EXPECT_TRUE(d.objects.at(tint.as_reference().value()).is_dict());
    const Array expected_tail{name("DeviceCMYK"), tint};
    const Array& on_page = *at(sub(sub(dict_of(d, 3), "Resources"), "ColorSpace"), "CS0").if_array();
    const Array& on_image = *at(dict_of(d, 4), "ColorSpace").if_array();
    // Only the last two elements are shared; the family name and the colorant stay with their
    // owner.
    for (const Array* a : {&on_page, &on_image, &array_of(d, 5)}) {
        ASSERT_EQ(a->size(), 4u);
        EXPECT_EQ((Array{(*a)[2], (*a)[3]}), expected_tail);
    }
    EXPECT_EQ(on_image[1], name("gold")) << "the colorant keeps its spelling";
    EXPECT_TRUE(d.objects.contains(id(4)));
    // Object 5 is a Separation array of its own and stays all the same. The kept definition lies
    // inside the page, so there is no object that references to 5 could be turned to.
    EXPECT_TRUE(d.objects.contains(id(5)));
}

TEST(ColourSeparations, NothingToShareAndDepthLimit) {
    // One Gold; two differing Reds held by one owner; a Separation nested
    // deeper than the walkers go.
    std::string deep = "[/Separation /Blue /DeviceCMYK 9 0 R]";
    // Puts 130 arrays around the Blue definition, more than the walkers descend. Object 5 holds
    // another Blue with a different alternate, so if the buried one were found, the two would have
    // to be made alike and the count would not be 0.
    for (int i = 0; i < 130; ++i) deep = "[" + deep + "]";
    Document d = make(
        "<< /ColorSpace << /A [/Separation /Gold /DeviceCMYK 9 0 R] /B [/Separation /Red /DeviceRGB "
        "9 0 R] /C [/Separation /RED /DeviceCMYK 9 0 R] >> >>",
        {"<< /Deep " + deep + " >>", "[/Separation /Blue /DeviceRGB 9 0 R]"});
    const Document before = d.clone();
    // The two Reds differ in their alternates but both belong to the page, so there is no second
    // owner to bring into line and they are left as they are.
    EXPECT_EQ(normalize_separation_colorspaces(d, {}), 0u);
    EXPECT_EQ(d.objects, before.objects);

    // The walkers are also called directly. An empty map shows that the depth kept Blue out, and
    // not the lack of a partner.
    SeparationGroups groups;
    std::set<ObjectId> visited;
    collect_separations_recursive(d, id(4), d.objects.at(id(4)), groups, visited, 0);
    EXPECT_TRUE(groups.empty());
    Object copy = d.objects.at(id(4));
    // Alternate and transform would both change in a Blue that was reached, so an equal copy means
    // the depth limit held here too.
    fix_separation_recursive(copy, "BLUE", name("DeviceGray"), Object(id(7)), 0);
    EXPECT_EQ(copy, d.objects.at(id(4)));

    // A reference matches on number and generation: 12 0 is turned to 13, also inside a dictionary
    // value, while 12 1 stays.
    Object refs(Array{Object(id(12)), Object(ObjectId{12, 1}), Object(Dictionary{{"K", Object(id(12))}})});
    redirect_references_recursive(refs, id(12), id(13), 0);
    EXPECT_EQ(refs, Object(Array{Object(id(13)), Object(ObjectId{12, 1}), Object(Dictionary{{"K", Object(id(13))}})}));
}

TEST(ColourSeparations, GroupsComeOutInOneOrder) {
    // Direct tint transforms make one new object per group: their numbers
    // follow the canonical names, whatever order the groups are found in.
    const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    // The page lists Zinc before Amber, and so do objects 4 and 6. Numbering the groups as they
    // are found would give Zinc the first new object.
    Document d = make("<< /ColorSpace << /A [/Separation /Zinc /DeviceGray " + fn + "] /B [/Separation /Amber " +
                          "/DeviceGray " + fn + "] >> >>",
                      {"[/Separation /zinc /DeviceGray 5 0 R]", fn, "[/Separation /amber /DeviceGray 5 0 R]"});
    const std::uint32_t before = d.max_id;
    normalize_separation_colorspaces(d, {});
    const auto& spaces = sub(sub(dict_of(d, 3), "Resources"), "ColorSpace");
    EXPECT_EQ((*at(spaces, "B").if_array())[3], Object(id(before + 1))) << "AMBER first";
    EXPECT_EQ((*at(spaces, "A").if_array())[3], Object(id(before + 2)));
}

// Bodies run from 4 to 21. The arrays 40 and 41 do not exist in the document, as the step only
// writes references to them. What it replaces is a plain device name; gray stays here, and so does
// an array such as /Indexed with a device name inside.
TEST(ColourDeep, DeviceSpacesInStructuresNameTheRunsArrays) {
    const std::string shading = "/ShadingType 2 /Coords [0 0 1 0] /Function 21 0 R";
    Document d = make("<< >>", {
                                   "<< " + shading + " /ColorSpace /DeviceRGB >>",                                 // 4
                                   "<< /PatternType 2 /Shading << " + shading + " /ColorSpace /DeviceCMYK >> >>",  // 5
                                   "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency "
                                   "/CS /DeviceRGB >>|",  // 6
                                   "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                   "/ColorSpace /DeviceCMYK|\x01\x02\x03\x04",                            // 7
                                   "[/DeviceN [/Spot1 /Cyan] /DeviceCMYK 21 0 R]",                        // 8
                                   "<< " + shading + " /ColorSpace /DeviceGray >>",                       // 9
                                   "<< " + shading + " /ColorSpace [/Indexed /DeviceRGB 0 <000000>] >>",  // 10
                                   "stream:" + shading + " /ColorSpace 13 0 R|",                          // 11
                                   "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                   "/ColorSpace 13 0 R|\x01\x02\x03",                                            // 12
                                   "/DeviceRGB",                                                                 // 13
                                   "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group 15 0 R|",        // 14
                                   "<< /S /Transparency /CS /DeviceCMYK >>",                                     // 15
                                   "<< /Type /Pattern /PatternType 2 /Shading 4 0 R /ColorSpace /DeviceRGB >>",  // 16
                                   "<< /Process << /ColorSpace /DeviceCMYK /Components [/Cyan] >> >>",           // 17
                                   "<< /Process 19 0 R >>",                                                      // 18
                                   "<< /ColorSpace /DeviceRGB /Components [/Red] >>",                            // 19
                                   "[/DeviceN [/Spot2] /DeviceRGB 21 0 R << /Process << /ColorSpace /DeviceCMYK >> "
                                   ">>]",                                                       // 20
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",  // 21
                               });
    ColorRunState state;
    state.cmyk_space = id(40);
    state.rgb_space = id(41);
    fix_device_colorspaces_in_deep_structures(d, state);
    const Object cmyk(id(40));
    const Object rgb(id(41));

    EXPECT_EQ(at(dict_of(d, 4), "ColorSpace"), rgb) << "axial shading";
    EXPECT_EQ(at(sub(dict_of(d, 5), "Shading"), "ColorSpace"), cmyk) << "direct shading of a pattern";
    EXPECT_EQ(at(sub(dict_of(d, 6), "Group"), "CS"), rgb) << "form group";
    EXPECT_EQ(at(dict_of(d, 7), "ColorSpace"), cmyk) << "image";
    EXPECT_EQ(at(dict_of(d, 9), "ColorSpace"), name("DeviceGray"));
    EXPECT_TRUE(at(dict_of(d, 10), "ColorSpace").is_array()) << "an Indexed space is no plain name";
    EXPECT_EQ(at(dict_of(d, 11), "ColorSpace"), rgb) << "a shading follows a reference to a name";
    EXPECT_EQ(at(dict_of(d, 12), "ColorSpace"), Object(id(13))) << "an image does not";
    // Where a group or process dictionary is reached by reference, the change is looked for in the
    // object that holds the name: 15 for the form in 14, and 19 for the entry in 18.
    EXPECT_EQ(at(dict_of(d, 15), "CS"), cmyk) << "group of its own";
    EXPECT_EQ(at(dict_of(d, 16), "ColorSpace"), rgb) << "pattern dictionary";
    EXPECT_EQ(at(sub(dict_of(d, 17), "Process"), "ColorSpace"), cmyk);
    EXPECT_EQ(at(dict_of(d, 19), "ColorSpace"), rgb) << "process dictionary of its own";

    const Object tint(id(21));
    // The four-element DeviceN array gains a fifth, an attributes dictionary whose /Colorants
    // holds a Separation for the spot. That entry gets the new alternate, not the old device name,
    // and names transform 21 itself, a type 2 function, which takes a single input anyway.
    EXPECT_EQ(
        array_of(d, 8),
        (Array{name("DeviceN"), Object(Array{name("Spot1"), name("Cyan")}), cmyk, tint,
               Object(Dictionary{
                   {"Colorants",
                    Object(Dictionary{{"Spot1", Object(Array{name("Separation"), name("Spot1"), cmyk, tint})}})}})}))
        << "Cyan gets no colorant entry";
    // A direct attributes dictionary gets the spots it lacks as well.
    const Array& with_attributes = array_of(d, 20);
    // Here the attributes exist already. The process space in them is replaced and /Colorants is
    // added beside it; Spot2 gets the alternate of its DeviceN space, RGB, although the process
    // space is CMYK.
    EXPECT_EQ(with_attributes[2], rgb);
    EXPECT_EQ(at(sub(*with_attributes[4].if_dict(), "Process"), "ColorSpace"), cmyk);
    EXPECT_EQ(sub(*with_attributes[4].if_dict(), "Colorants"),
              (Dictionary{{"Spot2", Object(Array{name("Separation"), name("Spot2"), rgb, tint})}}));
}

// The two families are decided apart: without a CMYK array the image keeps its device name, and
// the shading still gets the RGB array.
TEST(ColourDeep, AnAbsentFamilyKeepsItsDeviceSpace) {
    Document d = make("<< >>", {"stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                "/ColorSpace /DeviceCMYK|\x01\x02\x03\x04",
                                "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceRGB >>",
                                "[/DeviceN [/Black /None /All] /DeviceCMYK 5 0 R]"});
    ColorRunState state;
    state.rgb_space = id(41);
    fix_device_colorspaces_in_deep_structures(d, state);
    EXPECT_EQ(at(dict_of(d, 4), "ColorSpace"), name("DeviceCMYK"));
    EXPECT_EQ(at(dict_of(d, 5), "ColorSpace"), Object(id(41)));
    // /None and /All count as no spots either, so the array does not gain a dictionary with an
    // empty /Colorants.
    EXPECT_EQ(array_of(d, 6).size(), 4u) << "process colorants only: no attributes";
}

}  // namespace colour_deep_test

namespace colour_deep_test {

// The Separation a /Colorants entry names calls its tint transform with one
// tint; the DeviceN transform takes one input per colorant, so each entry
// gets a transform of its own tint with the other colorants at 0.
TEST(ColourDeep, ColorantEntriesGetOneInputTintTransforms) {
    // Spot1 and Spot2 over a calculator program; SpotA, Cyan and SpotB over
    // a sampled table of 2 x 2 x 2 samples with two outputs (the second
    // axis's domain [0.5 1] holds Cyan at 0.5, its first sample).
    std::string table;
    // Sample i carries the bytes 10 i and 10 i + 1, so a byte tells which sample it came from: 40
    // and 41 can only be sample 4. The largest, 71, fits a signed char.
    for (int i = 0; i < 8; ++i) table += {static_cast<char>(10 * i), static_cast<char>(10 * i + 1)};
    Document d = make("<< >>", {"[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 5 0 R]",  // 4
                                "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]|"
                                "{ add 0 0 0 }",                                      // 5
                                "[/DeviceN [/SpotA /Cyan /SpotB] /DeviceRGB 7 0 R]",  // 6
                                "stream:/FunctionType 0 /Domain [0 1 0.5 1 0 1] /Range [0 1 0 1] /Size [2 2 2] "
                                "/BitsPerSample 8|" +
                                    table,                                         // 7
                                "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 5 0 R]"});  // 8
    // An empty state has no array to put in place of a device name, yet the colorant entries are
    // still made.
    fix_device_colorspaces_in_deep_structures(d, ColorRunState{});

    // Element 4 of the space is its attributes dictionary and element 3 of the entry its tint
    // transform, which must be a reference to a stream. The pointer leads into the document, so
    // two equal pointers mean one object.
    const auto colorant = [&](std::uint32_t space, const char* spot) {
        const Array& entry = *sub(*array_of(d, space)[4].if_dict(), "Colorants").find(spot)->if_array();
        EXPECT_EQ(entry[0], name("Separation"));
        return d.objects.at(*entry[3].if_reference()).if_stream();
    };
    const auto text = [](const folivane_objkit::object::Stream* s) {
        return std::string(s->content.begin(), s->content.end());
    };

    const auto* spot1 = colorant(4, "Spot1");
    const auto* spot2 = colorant(4, "Spot2");
    // The tint t lies on the stack when the program starts. Pushing 0 gives t 0, add leaves t and
    // three zeros follow: t 0 0 0, which is what the two-ink program gives for (t, 0).
    EXPECT_EQ(text(spot1), "{ 0  add 0 0 0  }") << "Spot2 pushed after the tint";
    // For the second ink the 0 must lie below the tint: t 0 becomes 0 t through exch. With add the
    // order makes no difference to the value, so the program text is compared.
    EXPECT_EQ(text(spot2), "{ 0 exch  add 0 0 0  }") << "Spot1 pushed under the tint";
    // One input needs one pair of limits out of the four numbers in object 5. The outputs are the
    // same as before, so /Range is taken over whole.
    EXPECT_EQ(at(spot1->dict, "Domain"), Object(Array{Object(0), Object(1)}));
    EXPECT_EQ(at(spot1->dict, "Range"), at(dict_of(d, 5), "Range"));
    // Spaces 4 and 8 both name transform 5, so they share what is made from it.
    EXPECT_EQ(colorant(8, "Spot1"), spot1) << "one transform per colorant of one DeviceN transform";

    // Samples run with the first axis fastest: sample (a, c, b) is at
    // a + 2c + 4b. SpotA keeps c = 0 and b = 0: samples 0 and 1.
    const auto* spot_a = colorant(6, "SpotA");
    // Two samples at two bytes each. Cyan at 0 lies below its domain and is clipped to 0.5, its
    // first sample, hence c = 0. The string is built from a list because a literal would end at
    // the leading 0.
    EXPECT_EQ(text(spot_a), std::string({0, 1, 10, 11}));
    EXPECT_EQ(at(spot_a->dict, "Size"), Object(Array{Object(2)}));
    // SpotB keeps a = 0 and c = 0: samples 0 and 4.
    EXPECT_EQ(text(colorant(6, "SpotB")), std::string({0, 1, 40, 41}));
    // The pair kept is the third one, SpotB's, and not Cyan's [0.5 1] next to it.
    EXPECT_EQ(at(colorant(6, "SpotB")->dict, "Domain"), Object(Array{Object(0), Object(1)}));
}

}  // namespace colour_deep_test
