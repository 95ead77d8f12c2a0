// Objects in object streams, the per-document cache of decoded containers,
// and the walk over all objects.
#include <gtest/gtest.h>

#include <folivane_support/log.hpp>
#include <thread>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object_stream.hpp"
#include "pdf_syntax/xref.hpp"
#include "xref_fixtures.hpp"

namespace object_stream_test {

using namespace pdf_syntax;
using object::Dict;
using object::Object;
using xref::EntryType;

namespace {

object::ObjectIdentifier id(int n, int g = 0) { return {n, g}; }

// A container object 5 with the given dictionary entries and data, and a
// table that maps the listed objects into it.
struct Container {
    SharedBytes bytes;
    xref::XRef xref;
};

// The container starts at offset 0 of the text, and Length is taken from data, so the caller gives
// the other entries and must work out First itself. members pairs an object number with its index
// in the header, not with a byte offset. Nothing here checks that index, which lets a test map an
// object past the header's end.
Container container(const std::string& entries, const std::string& data,
                    std::vector<std::pair<int, std::uint32_t>> members) {
    const std::string text =
        fmt::format("5 0 obj << {} /Length {} >>\nstream\n{}\nendstream\nendobj\n", entries, data.size(), data);
    xref::MapRepr map;
    map.map.emplace(id(5), EntryType::normal(0));
    for (const auto& [n, index] : members) map.map.emplace(id(n), EntryType::obj_stream(5, index));
    Container c;
    c.bytes = SharedBytes::copy_of(text);
    c.xref = xref::XRef::from_map(c.bytes, std::move(map));
    return c;
}

// Gives nothing both when object 5 cannot be read as a stream and when its header is refused, so a
// slip in entries can look like an expected failure. The header is parsed from data itself, not
// from the stream's decoded bytes.
std::optional<data::ObjectStreamOffsets> header(const std::string& entries, const std::string& data) {
    auto c = container(entries, data, {});
    auto stream = c.xref.get<object::Stream>(id(5));
    if (!stream) return std::nullopt;
    return xref::parse_object_stream_offsets(*stream, as_bytes(data));
}

}  // namespace

// Offsets in the header count from First, and the table holds them with First added: 20 + 7 = 27.
// N decides how many pairs are read: too few pairs fail, surplus ones are ignored, and N 0 gives
// an empty table, which is not the same as none.
TEST(ObjectStreamHeader, PairsAndFailures) {
    using Offsets = data::ObjectStreamOffsets;
    struct Case {
        const char* name;
        std::string entries;
        std::string data;
        std::optional<Offsets> expect;
    };
    const std::vector<Case> cases = {
        {"three pairs", "/N 3 /First 20", "10 0 11 7 12 15", Offsets{{10, 20}, {11, 27}, {12, 35}}},
        {"comments and line ends", "/N 2 /First 0", "10 0 % note\n11 7", Offsets{{10, 0}, {11, 7}}},
        {"N 3 over two pairs", "/N 3 /First 0", "10 0 11 7", std::nullopt},
        {"N 2 over three pairs", "/N 2 /First 0", "10 0 11 7 12 9", Offsets{{10, 0}, {11, 7}}},
        {"N 0", "/N 0 /First 0", "", Offsets{}},
        {"no First", "/N 1", "10 0", std::nullopt},
        {"N -1", "/N -1 /First 0", "10 0", std::nullopt},
        {"a huge N over a short header", "/N 4000000000 /First 0", "10 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(header(c.entries, c.data), c.expect);
    }
}

TEST(ObjectStreamLookup, ObjectsAreReadByIndex) {
    // Header numbers that do not match the table are never compared.
    const std::string data = "99 0 98 10 97 16 << /A 1 >> /Name (str) <<";
    // The header is 17 characters long, hence First 17. The second offset, 10, leads to the space
    // before /Name, so white space before a member must be passed over. Object 10 is mapped to
    // index 3, while the header's last index is 2.
    auto c = container("/Type /ObjStm /N 3 /First 17", data, {{7, 0}, {8, 1}, {9, 2}, {10, 3}});
    auto a = c.xref.get<Dict>(id(7));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get<int>("A"), 1);
    EXPECT_FALSE(c.xref.get<Dict>(id(8))) << "a name asked for as a dictionary";
    EXPECT_EQ(c.xref.get<Object>(id(8))->as_name()->view(), "Name");
    EXPECT_FALSE(c.xref.get<Object>(id(10))) << "an index past the header";
    EXPECT_FALSE(c.xref.get<Object>(id(7, 1))) << "objects in object streams have generation 0";
    // Neither a wrong type nor an index or generation that finds nothing counts as damage, so no
    // repair may have run.
    EXPECT_FALSE(c.xref.is_repaired());
}

TEST(ObjectStreamLookup, AnIndexPastTheDataGivesNothingAndOthersStillRead) {
    // First 8 plus 99 is 107, far past the 13 bytes of data. The member at offset 0 must not
    // suffer from its neighbour.
    auto c = container("/Type /ObjStm /N 2 /First 8", "1 0 2 99 (ok)", {{7, 0}, {8, 1}});
    EXPECT_EQ(c.xref.get<object::String>(id(7))->view(), "ok");
    EXPECT_FALSE(c.xref.get<Object>(id(8)));
}

TEST(ObjectStreamLookup, StreamsInsideAnObjectStream) {
    const std::string data = "1 0 << /Length 3 >>\nstream\nabc\nendstream";
    // The member's dictionary, stream keyword and bytes all lie in the data of container 5, so its
    // stream is cut from there and not from a file offset of its own.
    auto c = container("/Type /ObjStm /N 1 /First 4", data, {{7, 0}});
    auto object = c.xref.get<Object>(id(7));
    ASSERT_TRUE(object && object->as_stream());
    EXPECT_EQ(as_text(object->as_stream()->data().bytes()), "abc");
    EXPECT_TRUE(c.xref.get<Dict>(id(7))) << "read as a dictionary, the stream's dictionary";
}

TEST(ObjectStreamLookup, CyclesEndInNothing) {
    folivane_support::log::ScopedCapture cap;
    // Object 6 is an object stream that claims to hold itself; object 7
    // refers to itself from inside container 5.
    const std::string data = "7 0 << /Self 7 0 R >>";
    auto c = container("/Type /ObjStm /N 1 /First 4", data, {{7, 0}});
    // The entry goes straight into the map of the finished table. Finding object 6 needs its
    // container, which is object 6 again.
    c.xref.inner()->map.map.emplace(id(6), EntryType::obj_stream(6, 0));
    EXPECT_FALSE(c.xref.get<Object>(id(6)));
    auto seven = c.xref.get<Dict>(id(7));
    ASSERT_TRUE(seven);
    EXPECT_FALSE(seven->get<Dict>("Self"));
    // One message comes from the lookup of object 6 and one from Self.
    EXPECT_EQ(cap->count("cycle detected in object stream"), 2u);
}

TEST(ObjectStreamLookup, NestedContainersAreFollowedButBounded) {
    // Container 5 holds container 6 (a stream object), which holds object 7.
    const std::string inner = "7 0 << /Deep true >>";
    const std::string outer =
        fmt::format("6 0 << /Type /ObjStm /N 1 /First 4 /Length {} >>\nstream\n{}\nendstream", inner.size(), inner);
    // Container 5 lists object 6 as its member, and object 7 is added below with 6 as its
    // container, so the lookup of 7 has to open 6 and, for that, 5.
    auto c = container("/Type /ObjStm /N 1 /First 4", outer, {{6, 0}});
    c.xref.inner()->map.map.emplace(id(7), EntryType::obj_stream(6, 0));
    auto deep = c.xref.get<Dict>(id(7));
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->contains_key("Deep"));

    // Two containers each of which holds the other: a Detached lookup has no
    // chain to notice, the nesting bound stops it.
    xref::MapRepr map;
    map.map.emplace(id(20), EntryType::obj_stream(21, 0));
    map.map.emplace(id(21), EntryType::obj_stream(20, 0));
    map.map.emplace(id(22), EntryType::obj_stream(20, 0));
    // None of the three entries has a file offset, so one byte is enough as the file.
    auto loop = xref::XRef::from_map(SharedBytes::copy_of(std::string_view("x")), std::move(map));
    folivane_support::log::ScopedCapture cap;
    // Object 22 leads to 20, then 21, then 20 again. It is asked for through the plain get and
    // with a default context, and both calls must return.
    EXPECT_FALSE(loop.get<Object>(id(22)));
    EXPECT_FALSE(loop.get_with<Object>(id(22), reader::ReaderContext()));
}

TEST(ObjectStreamCache, EachContainerIsDecodedOnceAndTheCacheIsBounded) {
    const auto file = SharedBytes::copy_of(std::string_view("x"));
    // The second argument is the cache budget in bytes. One container of 60 fits; a second one
    // makes 120 and forces the first out.
    data::Data d(file, 100);
    auto a = d.store(id(1), std::vector<std::uint8_t>(60, 'a'));
    // Equal data pointers show that the cache hands out the stored bytes themselves, not a copy.
    EXPECT_EQ(d.cached(id(1))->data(), a.data());
    auto again = d.store(id(1), std::vector<std::uint8_t>(60, 'z'));
    EXPECT_EQ(again.data(), a.data()) << "the first stored result stays";
    d.store(id(2), std::vector<std::uint8_t>(60, 'b'));
    EXPECT_LE(d.cached_bytes(), 100u);
    EXPECT_FALSE(d.cached(id(1))) << "the least recently used container goes";
    EXPECT_TRUE(d.cached(id(2)));
    EXPECT_EQ(a.bytes()[0], 'a') << "bytes handed out stay valid after eviction";
    // One container larger than the whole budget is still kept, alone.
    d.store(id(3), std::vector<std::uint8_t>(500, 'c'));
    EXPECT_TRUE(d.cached(id(3)));
    EXPECT_EQ(d.cached_containers(), 1u);

    int computed = 0;
    // The counter shows that the offsets are computed on the first request for an id and reused on
    // the second.
    auto compute = [&]() -> std::optional<data::ObjectStreamOffsets> {
        ++computed;
        return data::ObjectStreamOffsets{{1, 2}};
    };
    auto t1 = d.get_object_stream_offsets_or_init(id(3), compute);
    auto t2 = d.get_object_stream_offsets_or_init(id(3), compute);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(computed, 1);
    EXPECT_FALSE(d.get_object_stream_offsets_or_init(id(4), [] { return std::optional<data::ObjectStreamOffsets>(); }));
}

TEST(ObjectStreamCache, ThreadsReadingOneContainerShareOneDecode) {
    std::string data;
    std::string head;
    std::vector<std::pair<int, std::uint32_t>> members;
    std::string bodies;
    for (int i = 0; i < 50; ++i) {
        // The offset is the length of bodies before this member is added, and head ends with a
        // space, so its final size serves as First. Object 100 + i sits at index i.
        head += fmt::format("{} {} ", 100 + i, bodies.size());
        bodies += fmt::format("<< /I {} >> ", i);
        members.emplace_back(100 + i, static_cast<std::uint32_t>(i));
    }
    const std::string all = head + bodies;
    auto c = container(fmt::format("/Type /ObjStm /N 50 /First {}", head.size()), all, members);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // A read counts only when the member has its own value, so 8 threads times 50 objects
            // must give 400; a mix-up between threads lowers the sum.
            for (int i = 0; i < 50; ++i)
                if (c.xref.get<Dict>(id(100 + i))->get<int>("I") == i) good.fetch_add(1);
        });
    // The threads refer to c and good in this frame, so they are joined before good is read and
    // before either is destroyed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 400);
    EXPECT_EQ(c.xref.data()->cached_containers(), 1u);
}

TEST(ObjectWalk, FileOrderWithMembersAtTheirContainer) {
    // Objects at 500, 100, 300 (by their place in the text) and a container
    // at 200 holding members at indices 1 and 0; member 40 of a container
    // that has no entry comes last.
    std::string text(600, ' ');
    // Replaces as many characters as it writes, so the text stays 600 bytes long and the offsets
    // in the map hold, provided that no two pieces overlap.
    auto place = [&](std::size_t at, const std::string& s) { text.replace(at, s.size(), s); };
    place(100, "1 0 obj (one) endobj");
    const std::string data = "3 0 4 8 (three) (four)";
    place(200, fmt::format("2 0 obj << /Type /ObjStm /N 2 /First 8 /Length {} >> stream\n{}\nendstream endobj",
                           data.size(), data));
    place(380, "5 0 obj (five) endobj");
    place(500, "6 0 obj (six) endobj");
    xref::MapRepr map;
    // Entered in an order other than that of the file, so the expected order has to come from the
    // walk.
    map.map.emplace(id(6), EntryType::normal(500));
    map.map.emplace(id(1), EntryType::normal(100));
    map.map.emplace(id(5), EntryType::normal(380));
    map.map.emplace(id(2), EntryType::normal(200));
    map.map.emplace(id(4), EntryType::obj_stream(2, 1));
    map.map.emplace(id(3), EntryType::obj_stream(2, 0));
    map.map.emplace(id(40), EntryType::obj_stream(77, 0));
    map.map.emplace(id(41), EntryType::normal(590));  // nothing readable there: skipped
    auto table = xref::XRef::from_map(SharedBytes::copy_of(text), std::move(map));
    table.inner()->map.repaired = true;  // no repair scan for the unreadable one

    std::vector<int> order;
    auto walk = table.objects();
    while (walk.next()) order.push_back(walk.last_id()->obj_number);
    // Members 3 and 4 follow container 2 by index, before object 5 at 380. Object 41 gives nothing
    // and is passed over without ending the walk; 40 is not returned either, though entries lists
    // it.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(walk.entries().back().id, id(40)) << "unplaceable members are listed last";
    EXPECT_FALSE(walk.next()) << "an exhausted walk stays ended";
}

}  // namespace object_stream_test
