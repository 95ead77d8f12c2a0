// The storage optimisers moved out of the application.
#include "pdf_manip/optimize.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace {

using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using namespace pdf_manip::optimize;

TEST(Optimize, CompressMergeAndPrune) {
    Document doc;
    const Bytes plain(2000, 'x');
    const auto a = doc.add_object(Object(Stream(Dictionary{}, plain)));
    // Same dictionary and bytes as a, added later, so it has the higher id. The catalog lists b
    // before a, which shows that the survivor is picked by id and not by the order of reference.
    const auto b = doc.add_object(Object(Stream(Dictionary{}, plain)));
    Stream kept_plain(Dictionary{}, plain);
    kept_plain.allows_compression = false;
    const auto c = doc.add_object(Object(std::move(kept_plain)));
    const auto tiny = doc.add_object(Object(Stream(Dictionary{}, Bytes{'q'})));
    // A packet read back from a file allows compression, and still keeps no filter.
    const auto packet = doc.add_object(
        Object(Stream(Dictionary{{"Type", Object("Metadata")}, {"Subtype", Object("XML")}}, Bytes(3000, ' '))));
    const auto orphan = doc.add_object(Object(Dictionary{{"Unused", Object(true)}}));
    const auto root = doc.add_object(Object(Dictionary{
        {"Type", Object("Catalog")},
        {"Streams",
         Object(folivane_objkit::object::Array{Object(b), Object(a), Object(c), Object(tiny), Object(packet)})}}));
    doc.trailer.set("Root", Object(root));

    // The three passes build on each other: the counts expected from the later ones hold only
    // after the earlier ones have run on the same document.
    auto compressed = compress_streams(doc);
    ASSERT_TRUE(compressed.has_value());
    EXPECT_EQ(*compressed, 2u) << "a and b shrink; c may not be compressed, q would grow";
    EXPECT_FALSE(doc.objects.at(c).if_stream()->dict.has("Filter"));
    EXPECT_FALSE(doc.objects.at(tiny).if_stream()->dict.has("Filter"));
    EXPECT_FALSE(doc.objects.at(packet).if_stream()->dict.has("Filter"));

    // Three streams started with the same 2000 bytes, but c was left uncompressed and so no longer
    // equals a. Only b is a copy by now, hence 1.
    EXPECT_EQ(deduplicate_streams(doc), 1u);
    EXPECT_TRUE(doc.objects.contains(a));
    EXPECT_FALSE(doc.objects.contains(b)) << "the copy with the higher id goes";
    // The first slot held b before the merge, so finding a in both slots shows that references
    // were redirected and not just the object removed.
    const auto& refs = *doc.objects.at(root).if_dict()->find("Streams")->if_array();
    EXPECT_EQ(*refs[0].if_reference(), a);
    EXPECT_EQ(*refs[1].if_reference(), a);

    // b is already gone and the streams still hang on the catalog, which leaves the orphan as the
    // one object the trailer does not reach.
    EXPECT_EQ(remove_unused_objects(doc), 1u);
    EXPECT_FALSE(doc.objects.contains(orphan));
}

}  // namespace
