// Indirect objects, the resolution chain, its leniency events, and the
// ownership of the bytes values view.
#include "pdf_syntax/object/indirect.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pdf_syntax/leniency.hpp"
#include "test_util.hpp"

namespace indirect_test {

using namespace pdf_syntax;
using object::Array;
using object::Dict;
using object::IndirectObject;
using object::Object;
using object::String;
using reader::ReaderContext;
using tu::id;

namespace {

// Builds the expected log line for a refused cycle. The generation is fixed at 0, so it serves
// objects of generation 0 only.
std::string cycle_message(int obj) {
    return "cycle detected in indirect object: ObjectIdentifier { obj_number: " + std::to_string(obj) +
           ", gen_number: 0 }";
}

}  // namespace

// The offset tells how much was consumed: a missing endobj is accepted once the white space is
// passed (14), endobjX stops before the X (19), and a header without obj puts the reader back at
// 0.
TEST(IndirectObject, ReadsHeaderBodyAndOptionalEndobj) {
    struct Case {
        std::string_view text;
        bool ok;
        std::size_t offset;
    } cases[] = {
        {"12 0 obj (a) endobj", true, 19},
        {"12 0 obj (a) \n", true, 14},
        {"12 0 obj (a) endobjX", true, 19},
        {"12 0 foo (a) endobj", false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<IndirectObject<String>>(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed.value->identifier, id(12));
            EXPECT_EQ(parsed.value->value.view(), "a");
        }
    }
    // The header is right here and the body has the wrong type, so the reader stays at the body
    // instead of going back to 0 as after a bad header.
    auto as_dict = tu::parse<IndirectObject<Dict>>("12 0 obj (a) endobj");
    EXPECT_FALSE(as_dict.value);
    EXPECT_EQ(as_dict.offset, 9u) << "at the body";
}

TEST(IndirectObject, SkipResolvesNothing) {
    // There is no object 9 to find, yet the skip succeeds and ends after endobj at 29: the
    // reference is passed over without a lookup.
    EXPECT_EQ(tu::skip<IndirectObject<Object>>("3 0 obj << /P 9 0 R >> endobj"), std::make_pair(true, std::size_t{29}));
    auto bad = tu::skip<IndirectObject<Object>>("3 0 obj >> endobj");
    EXPECT_FALSE(bad.first);
    EXPECT_EQ(bad.second, 8u) << "after obj and its white space";
}

TEST(IndirectObject, DetachedReadsRecordNothing) {
    folivane_support::log::ScopedCapture cap;
    leniency::start_collecting();
    // No document stands behind these reads, so the reference from object 7 to itself stays
    // unfollowed and must leave neither an event nor a log line, however often it is read.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tu::read<IndirectObject<Object>>("7 0 obj << /A 7 0 R >>"));
    EXPECT_TRUE(leniency::take_collected().empty());
    EXPECT_TRUE(cap->records().empty());
}

TEST(IndirectObject, CyclesAreRefusedAndRecordedOncePerCollection) {
    folivane_support::log::ScopedCapture cap;
    auto doc = tu::make_doc({{1, "<< /Self 1 0 R >>"}, {2, "<< /B 3 0 R >>"}, {3, "<< /A 2 0 R >>"}});
    leniency::start_collecting();
    // A value read from the table carries the chain of objects it was reached through, and get on
    // it extends that chain. Object 1 is therefore already on the chain when Self leads back to
    // it.
    auto self = doc.xref.get<Dict>(id(1));
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->get<Dict>("Self"));
    auto a = doc.xref.get<Dict>(id(2));
    auto b = a->get<Dict>("B");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->get<Dict>("A")) << "A through B through A";
    auto events = leniency::take_collected();
    // Two cycles were refused, but the collector keeps a code once; the log still names both
    // objects.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], leniency::INDIRECT_CYCLE);
    EXPECT_EQ(cap->count(cycle_message(1)), 1u);
    EXPECT_EQ(cap->count(cycle_message(2)), 1u);
    EXPECT_FALSE(cap->contains("broken xref, attempting to repair")) << "a cycle is no damage";
}

TEST(IndirectObject, TheSameObjectTwiceIsNoCycle) {
    auto doc = tu::make_doc({{1, "[2 0 R 2 0 R]"}, {2, "<< /K 1 >>"}});
    auto array = doc.xref.get<Array>(id(1));
    // Both elements are resolved from the array's own chain, so the first does not count as an
    // ancestor of the second.
    EXPECT_EQ(array->iter<Dict>().collect().size(), 2u);
}

TEST(IndirectObject, ChainDepthBoundIs512) {
    // More than the 514 objects the test needs, so the walk is ended by the bound and not by a
    // missing object.
    constexpr int N = 520;
    std::vector<std::pair<int, std::string>> objects;
    for (int k = 1; k <= N; ++k) objects.emplace_back(k, "<< /Next " + std::to_string(k + 1) + " 0 R >>");
    auto doc = tu::make_doc(objects);
    folivane_support::log::ScopedCapture cap;
    leniency::start_collecting();
    auto current = doc.xref.get<Dict>(id(1));
    int resolved = current ? 1 : 0;
    while (current) {
        current = current->get<Dict>("Next");
        if (current) ++resolved;
    }
    EXPECT_EQ(resolved, 513) << "the 513th level resolves, the 514th is refused";
    auto events = leniency::take_collected();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], leniency::INDIRECT_DEPTH_EXCEEDED);
    EXPECT_TRUE(cap->contains(
        "indirect object resolution depth exceeds 512 for ObjectIdentifier { obj_number: 514, gen_number: 0 }"));

    // Without its chain the 513th dictionary resolves its successor again.
    auto walk = doc.xref.get<Dict>(id(1));
    // 512 steps lead from object 1 to object 513, the last one within the bound.
    for (int k = 1; k < 513; ++k) walk = walk->get<Dict>("Next");
    ASSERT_TRUE(walk);
    EXPECT_FALSE(walk->get<Dict>("Next"));
    // The same reference now resolves, which shows that the bound belongs to the chain in the
    // value and not to object 514.
    EXPECT_TRUE(walk->without_parent_chain().get<Dict>("Next"));
}

TEST(IndirectObject, EventsOnAnotherThreadAreDropped) {
    auto doc = tu::make_doc({{1, "<< /Self 1 0 R >>"}});
    leniency::start_collecting();
    // Joining before the events are taken rules out a late emission, so the empty list means that
    // the other thread's event was dropped.
    std::thread([&] {
        auto d = doc.xref.get<Dict>(id(1));
        EXPECT_FALSE(d->get<Dict>("Self"));
    }).join();
    EXPECT_TRUE(leniency::take_collected().empty());
}

// Values keep what they view alive: a dictionary, array, string or stream
// outlives its document, its buffer and every other handle, and stays safe to
// read (AddressSanitizer watches this test in the sanitizer build).
TEST(Ownership, ValuesOutliveTheirDocument) {
    std::optional<Dict> dict;
    std::optional<Array> array;
    std::optional<object::Stream> stream;
    std::optional<Dict> detached_dict;
    // Watches the table without keeping it alive, so that expired() tells whether some value still
    // holds it.
    std::weak_ptr<xref::XRefInner> table;
    {
        auto doc = tu::make_doc(
            {{1, "<< /A [1 2 (three)] /S 2 0 R /Name /Value >>"}, {2, "<< /Length 4 >>\nstream\nDATA\nendstream"}});
        table = doc.xref.inner();
        dict = doc.xref.get<Dict>(id(1));
        array = dict->get<Array>("A");
        stream = dict->get<object::Stream>("S");
        auto buffer = SharedBytes::copy_of(std::string_view("<< /K (v) /L [4 5] >>"));
        byte_reader::Reader r(buffer);
        // A default context has no table behind it, so this dictionary does not keep the
        // document's table alive and need not be reset before the table is expected to be gone.
        detached_dict = Dict::read(r, ReaderContext());
    }
    ASSERT_TRUE(dict && array && stream && detached_dict);
    EXPECT_FALSE(table.expired()) << "the values hold the table";
    EXPECT_EQ(dict->get<object::Name>("Name"), object::Name("Value"));
    EXPECT_EQ(array->iter<Object>().collect().size(), 3u);
    EXPECT_EQ(array->debug_string(),
              "[Number(Number(Integer(1))), Number(Number(Integer(2))), "
              "String(String([116, 104, 114, 101, 101]))]");
    EXPECT_EQ(as_text(stream->data().bytes()), "DATA");
    EXPECT_EQ(detached_dict->get<object::String>("K")->view(), "v");
    EXPECT_EQ(detached_dict->get<Array>("L")->iter<int>().collect(), (std::vector<int>{4, 5}));
    EXPECT_EQ(detached_dict->get<Object>("L")->debug_string(),
              "Array([Number(Number(Integer(4))), Number(Number(Integer(5)))])");
    // The table can be expected to expire once the three values read from the document are gone.
    dict.reset();
    array.reset();
    stream.reset();
    EXPECT_TRUE(table.expired()) << "no cycle keeps the table alive";
}

}  // namespace indirect_test
