/*
 * Exercises the in-memory document with object maps built by hand, so that each rule can be seen
 * without parsing a PDF. Objects go straight into the map or through add_object, references are
 * then followed with a fixed limit, and the trailer is the root from which traversal, deletion and
 * pruning set out. Small checks of the cross-reference table and the load options follow. The last
 * two tests cover how the object map tracks changes: a journal or record must be started before
 * the writes it is to see, and asking for mutable access already counts as a write.
 */
#include "folivane_objkit/document.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "folivane_objkit/load_options.hpp"
#include "helpers.hpp"

namespace document_test {

namespace {

using namespace objkit_test;
namespace error = folivane_objkit::error;
using folivane_objkit::xref::Xref;
using folivane_objkit::xref::XrefEntry;
using folivane_objkit::xref::XrefFormat;

TEST(DocumentTest, NewDocument) {
    Document doc;
    EXPECT_EQ(doc.version, "1.4");
    // All four bytes are above 127, as the PDF format recommends for the comment after the header,
    // so that tools treat the output as binary.
    EXPECT_EQ(doc.binary_mark, (Bytes{0xBB, 0xAD, 0xC0, 0xDE}));
    EXPECT_TRUE(doc.trailer.empty());
    EXPECT_EQ(doc.reference_table.format, XrefFormat::Stream);
    EXPECT_EQ(doc.reference_table.size, 0u);
    EXPECT_EQ(doc.max_id, 0u);
    EXPECT_FALSE(doc.encryption_state);
    // Numbering starts at 1 because object 0 is reserved in PDF as the head of the free list.
    EXPECT_EQ(doc.add_object(Object(1)), (ObjectId{1, 0}));
    EXPECT_EQ(doc.add_object(Dictionary{}), (ObjectId{2, 0}));
}

TEST(DocumentTest, AddObjectNeverReplaces) {
    // max_id lagging behind the map (objects stored directly) must not make
    // add_object overwrite an existing object.
    Document doc;
    // Storing into the map directly leaves max_id at 0, so max_id + 1 would be the id of the first
    // object here.
    doc.objects.emplace(ObjectId{1, 0}, Object("first"));
    doc.objects.emplace(ObjectId{4, 2}, Object("fourth"));
    const ObjectId id = doc.add_object(Object("new"));
    // The highest number in the map is 4, so the new object gets 5. It starts at generation 0
    // whatever generations its neighbours have.
    EXPECT_EQ(id, (ObjectId{5, 0}));
    EXPECT_EQ(doc.max_id, 5u);
    EXPECT_EQ(*doc.objects.at(ObjectId{1, 0}).as_name(), "first");

    Document full;
    // One past this value would wrap round to 0. With the counter exhausted, add_object looks for
    // an unused number instead: 1 and 2 are taken, so it returns 3.
    full.max_id = std::numeric_limits<std::uint32_t>::max();
    full.objects.emplace(ObjectId{1, 0}, Object(1));
    full.objects.emplace(ObjectId{2, 0}, Object(2));
    EXPECT_EQ(full.add_object(Object(3)), (ObjectId{3, 0}));
    EXPECT_EQ(full.objects.size(), 3u);
}

TEST(DocumentTest, ReferenceChains) {
    Document doc;
    // 1 -> 2 -> ... -> 128 -> 129 (a dictionary): 128 references resolve.
    for (std::uint32_t i = 1; i <= 128; ++i) doc.objects.emplace(ObjectId{i, 0}, ObjectId{i + 1, 0});
    doc.objects.emplace(ObjectId{129, 0}, Dictionary{{"Ok", true}});
    auto ok = doc.get_object(ObjectId{1, 0});
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_TRUE((*ok)->is_dict());
    // Through dereference the reference itself is the first of the 128.
    auto deref = doc.dereference(Object(ObjectId{2, 0}));
    ASSERT_TRUE(deref);
    // The id handed back is that of the object finally reached, not that of the reference passed
    // in.
    EXPECT_EQ(deref->first, (ObjectId{129, 0}));
    // The reference passed in counts as well, so starting at object 1 takes 129 steps: one to
    // reach it and 128 along the chain. Starting at object 2 takes exactly 128.
    EXPECT_TRUE(doc.dereference(Object(ObjectId{1, 0})).error().is<error::ReferenceLimit>());

    // One more link is one too many.
    doc.objects.emplace(ObjectId{200, 0}, ObjectId{1, 0});
    EXPECT_TRUE(doc.get_object(ObjectId{200, 0}).error().is<error::ReferenceLimit>());

    Document self;
    // A reference to itself needs no cycle detection of its own. The limit on the number of steps
    // ends it.
    self.objects.emplace(ObjectId{1, 0}, ObjectId{1, 0});
    EXPECT_TRUE(self.get_object(ObjectId{1, 0}).error().is<error::ReferenceLimit>());

    Document missing;
    missing.objects.emplace(ObjectId{1, 0}, ObjectId{7, 3});
    auto e = missing.get_object(ObjectId{1, 0});
    // The error names the id at which the chain broke, 7 3, not the 1 0 that was asked for.
    EXPECT_EQ(e.error().message(), "object ID 7 3 not found");
    EXPECT_EQ(missing.get_object(ObjectId{9, 0}).error().message(), "object ID 9 0 not found");
    auto direct = missing.dereference(Object(5));
    ASSERT_TRUE(direct);
    // A value that is no reference comes back as it is, with no id, because it was not reached
    // through the object map.
    EXPECT_FALSE(direct->first);
}

TEST(DocumentTest, GetObjectMutChangesTheTarget) {
    Document doc;
    doc.objects.emplace(ObjectId{1, 0}, ObjectId{2, 0});
    doc.objects.emplace(ObjectId{2, 0}, Dictionary{});
    // The call follows the reference in object 1, so the pointer leads to the dictionary of object
    // 2. Object 1 must stay a reference and not turn into a copy of the target.
    auto target = doc.get_dictionary_mut(ObjectId{1, 0});
    ASSERT_TRUE(target);
    (*target)->set("X", 1);
    EXPECT_TRUE(doc.objects.at(ObjectId{2, 0}).if_dict()->has("X"));
    EXPECT_EQ(doc.objects.at(ObjectId{1, 0}), Object(ObjectId{2, 0}));
}

TEST(DocumentTest, CatalogAndDictionaryAccessors) {
    Document doc;
    EXPECT_EQ(doc.catalog().error().message(), "missing required dictionary key \"Root\"");
    // A catalog written directly into the trailer is refused: /Root has to be a reference.
    doc.trailer.set("Root", Dictionary{});
    // The result is kept in a variable because get_if returns a pointer into its error, and a
    // temporary would be gone by the next statement.
    const auto direct_result = doc.catalog();
    auto direct = direct_result.error().get_if<error::ObjectType>();
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->expected, "Reference");
    EXPECT_EQ(direct->found, "Dictionary");

    // A stream has a dictionary too, but get_dictionary does not hand it out. Only an object that
    // is itself a dictionary will do.
    const ObjectId s = doc.add_object(Stream(Dictionary{}, {}));
    const auto stream_result = doc.get_dictionary(s);
    auto stream = stream_result.error().get_if<error::ObjectType>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->expected, "Dictionary");
    EXPECT_EQ(stream->found, "Stream");

    const ObjectId inner = doc.add_object(Dictionary{{"Inner", true}});
    const Dictionary holder{{"Direct", Dictionary{{"D", 1}}}, {"Ref", inner}, {"Int", 3}};
    EXPECT_TRUE((*doc.get_dict_in_dict(holder, "Direct"))->has("D"));
    EXPECT_TRUE((*doc.get_dict_in_dict(holder, "Ref"))->has("Inner"));
    // A value of the wrong type and a missing key give different errors, so a caller can treat an
    // absent optional entry apart from a malformed one.
    EXPECT_TRUE(doc.get_dict_in_dict(holder, "Int").error().is<error::ObjectType>());
    EXPECT_TRUE(doc.get_dict_in_dict(holder, "None").error().is<error::DictKey>());
}

TEST(DocumentTest, GetEncrypted) {
    Document doc;
    // The steps below each remove the previous obstacle: no key, a direct dictionary, a reference
    // to nothing, a reference to a stream, and finally a reference to a dictionary. Decrypt itself
    // also accepts the direct form, so a refusal here does not mean that the document is
    // unencrypted.
    EXPECT_EQ(doc.get_encrypted().error().get_if<error::DictKey>()->key, "Encrypt");
    doc.trailer.set("Encrypt", Dictionary{});
    EXPECT_EQ(doc.get_encrypted().error().get_if<error::ObjectType>()->expected, "Reference");
    doc.trailer.set("Encrypt", ObjectId{9, 0});
    EXPECT_TRUE(doc.get_encrypted().error().is<error::ObjectNotFound>());
    doc.objects.emplace(ObjectId{9, 0}, Stream(Dictionary{}, {}));
    EXPECT_EQ(doc.get_encrypted().error().get_if<error::ObjectType>()->expected, "Dictionary");
    // emplace would leave the stream in place, since the id is already taken.
    doc.objects.insert_or_assign(ObjectId{9, 0}, Dictionary{{"Filter", "Standard"}});
    EXPECT_TRUE((*doc.get_encrypted())->has("Filter"));
}

TEST(DocumentTest, TraversalVisitsEachReachableObjectOnce) {
    Document doc;
    // 1 <-> 2 refer to each other; 3 is only named inside stream content.
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Next", ObjectId{2, 0}}});
    doc.objects.emplace(ObjectId{2, 0},
                        Array{ObjectId{1, 0}, Stream(Dictionary{{"R", ObjectId{4, 0}}}, bytes_of("3 0 R"))});
    doc.objects.emplace(ObjectId{3, 0}, Object(3));
    doc.objects.emplace(ObjectId{4, 0}, Object(4));
    doc.trailer.set("Root", ObjectId{1, 0});
    doc.trailer.set("Missing", ObjectId{8, 0});
    int visits = 0;
    auto reached = doc.traverse_objects([&](Object&) { ++visits; });
    // The order is breadth first. The trailer gives 1 and 8, object 1 adds 2, and object 2 adds 4,
    // its reference back to 1 being known already. Object 8 is listed although it does not exist,
    // and object 3 is not, because stream content is not searched for references.
    EXPECT_EQ(reached, (std::vector<ObjectId>{{1, 0}, {8, 0}, {2, 0}, {4, 0}}));
    EXPECT_GT(visits, 0);
}

TEST(DocumentTest, DeleteObjectRemovesEveryReference) {
    Document doc;
    const ObjectId victim{5, 0};
    doc.objects.emplace(victim, Object("doomed"));
    Stream stream(Dictionary{{"Length", 1}, {"Keep", 1}}, bytes_of("x"));
    // /Length now refers to the victim, so the deletion has to reach into the dictionary of a
    // stream that is itself nested in another dictionary.
    stream.dict.set("Length", victim);
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"R1", victim},
                                                   {"A", 1},
                                                   {"R2", victim},
                                                   {"B", 2},
                                                   {"C", 3},
                                                   {"List", Array{victim, 7, victim, ObjectId{5, 1}}},
                                                   {"S", stream}});
    doc.trailer.set("Root", ObjectId{1, 0});
    doc.trailer.set("Info", victim);
    auto removed = doc.delete_object(victim);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed->as_name(), "doomed");
    const Dictionary& d = *doc.objects.at(ObjectId{1, 0}).if_dict();
    // The order starts as R1, A, R2, B, C, List, S. Removing R1 moves S to the front, and removing
    // R2 then moves List into the third place. The entry moved into a hole has to be examined as
    // well, or a reference in it would be missed.
    EXPECT_EQ(keys_of(d), "S,A,List,B,C");  // removal moves the last entry into each hole
    // Ids match on number and generation together, so 5 1 stays while both references to 5 0 go.
    // The array keeps the order of what remains.
    EXPECT_EQ(*d.find("List"), Object(Array{7, ObjectId{5, 1}}));
    EXPECT_EQ(keys_of(d.find("S")->if_stream()->dict), "Keep");
    EXPECT_EQ(keys_of(doc.trailer), "Root");

    // An absent id: nothing returned, references still removed.
    doc.objects.at(ObjectId{1, 0}).if_dict()->set("Gone", ObjectId{9, 0});
    EXPECT_FALSE(doc.delete_object(ObjectId{9, 0}));
    EXPECT_FALSE(doc.objects.at(ObjectId{1, 0}).if_dict()->has("Gone"));
}

TEST(DocumentTest, PruneObjects) {
    Document doc = pages_document(2);
    const ObjectId orphan = doc.add_object(Dictionary{{"Orphan", true}});
    const ObjectId orphan_child = doc.add_object(Object(1));
    doc.objects.at(orphan).if_dict()->set("Child", orphan_child);
    // The child is referred to, but only by an object that cannot be reached itself. What counts
    // is a path from the trailer, not whether some reference exists.
    EXPECT_EQ(doc.prune_objects(), (std::vector<ObjectId>{orphan, orphan_child}));
    EXPECT_EQ(doc.objects.size(), 4u);

    // An empty trailer reaches nothing, so pruning empties the document. Anyone building a
    // document by hand has to set /Root before pruning.
    Document bare;
    bare.add_object(Object(1));
    bare.add_object(Object(2));
    EXPECT_EQ(bare.prune_objects(), (std::vector<ObjectId>{{1, 0}, {2, 0}}));
    EXPECT_TRUE(bare.objects.empty());
}

TEST(DocumentTest, NewFromPrev) {
    Document prev = pages_document(1);
    prev.trailer.set("Prev", 10);
    prev.trailer.set("Info", ObjectId{1, 0});
    prev.xref_start = 4321;
    prev.reference_table.format = XrefFormat::Table;
    prev.version = "1.7";
    const Document next = Document::new_from_prev(prev);
    // /Prev keeps its place between the other keys, but its value changes from 10 to 4321, the
    // start of the previous cross-reference section, which links the new section to the old one.
    EXPECT_EQ(keys_of(next.trailer), "Root,Prev,Info");
    EXPECT_EQ(*next.trailer.find("Prev"), Object(4321));
    EXPECT_EQ(next.version, "1.4");
    EXPECT_EQ(next.reference_table.format, XrefFormat::Table);
    EXPECT_TRUE(next.objects.empty());
    // The object map starts empty, but the counter is carried over so that new objects do not take
    // numbers already used in the previous part. The version, in contrast, falls back to the
    // default.
    EXPECT_EQ(next.max_id, prev.max_id);
    EXPECT_EQ(next.xref_start, 0u);
}

TEST(DocumentTest, CloneIsIndependent) {
    Document doc = pages_document(1);
    doc.reference_table.insert(3, XrefEntry::in_use(10, 0));
    Document copy = doc.clone();
    copy.objects.at(ObjectId{1, 0}).if_dict()->set("Changed", true);
    copy.trailer.set("X", 1);
    copy.add_object(Object(1));
    EXPECT_FALSE(doc.objects.at(ObjectId{1, 0}).if_dict()->has("Changed"));
    EXPECT_FALSE(doc.trailer.has("X"));
    EXPECT_EQ(copy.reference_table, doc.reference_table);
    // The object added to the copy raised only the copy's counter.
    EXPECT_NE(copy.max_id, doc.max_id);
}

TEST(XrefTest, InsertMergeAndMaxId) {
    Xref a;
    EXPECT_EQ(a.max_id(), 0u);
    a.insert(1, XrefEntry::in_use(10, 0));
    a.insert(2, XrefEntry::in_use(20, 0));
    // The size is one more than the highest number inserted: 2 + 1 = 3.
    EXPECT_EQ(a.size, 3u);
    Xref b;
    b.insert(1, XrefEntry::in_use(99, 0));
    b.insert(3, XrefEntry::compressed(7, 2));
    // Merging fills gaps and does not replace. Entry 1 keeps offset 10 instead of taking 99, which
    // lets a newer table absorb an older one. Entry 3 is added without raising size, so size stays
    // at 3 while max_id, taken from the entries, becomes 3.
    a.merge(b);
    EXPECT_EQ(*a.get(1), XrefEntry::in_use(10, 0));
    EXPECT_EQ(*a.get(3), XrefEntry::compressed(7, 2));
    EXPECT_EQ(a.size, 3u);
    EXPECT_EQ(a.max_id(), 3u);

    Xref top;
    top.insert(4294967295u, XrefEntry::free());
    // Adding one to the highest 32-bit number would wrap to 0, so the size stops at the maximum.
    EXPECT_EQ(top.size, 4294967295u);
}

TEST(LoadOptionsTest, Defaults) {
    using folivane_objkit::load_options::LoadOptions;
    const LoadOptions o;
    // The limit is 256 × 1024 × 1024. Decompressed data has its own limit of the same value, and
    // with_password changes neither.
    EXPECT_EQ(o.max_document_size, 268435456u);
    EXPECT_EQ(o.max_decompressed_size, 268435456u);
    EXPECT_FALSE(o.password);
    EXPECT_FALSE(o.strict_header);
    const LoadOptions p = LoadOptions::with_password("secret");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.max_document_size, 268435456u);
}

// While a journal is open every way of reaching an object for writing
// keeps its value from before the first write (none when it was absent);
// reads keep nothing, and a copy of the map carries no journal.
TEST(ObjectJournal, EveryWayOfWritingKeepsTheValueFromBefore) {
    using folivane_objkit::document::ObjectMap;
    using Id = folivane_objkit::object::ObjectId;
    using Obj = folivane_objkit::object::Object;
    // The id fresh is not in the map at the start, so a write to it must be noted as absent
    // before.
    const Id a{1, 0}, b{2, 0}, c{3, 0}, fresh{9, 0};
    struct Case {
        const char* name;
        std::function<void(ObjectMap&)> write;
        // The ids the journal must hold, each with its value from before the write. nullopt means
        // that there was no object, so undoing the change would have to erase it.
        std::vector<std::pair<Id, std::optional<Obj>>> kept;
    };
    const std::vector<Case> cases = {
        {"subscript", [&](ObjectMap& m) { m[a] = Obj(std::int64_t{7}); }, {{a, Obj("a")}}},
        {"subscript of a new id", [&](ObjectMap& m) { m[fresh] = Obj("n"); }, {{fresh, std::nullopt}}},
        {"find then write", [&](ObjectMap& m) { m.find(b)->second = Obj("x"); }, {{b, Obj("b")}}},
        {"at", [&](ObjectMap& m) { m.at(c) = Obj("x"); }, {{c, Obj("c")}}},
        {"emplace", [&](ObjectMap& m) { m.emplace(fresh, Obj("n")); }, {{fresh, std::nullopt}}},
        {"insert_or_assign", [&](ObjectMap& m) { m.insert_or_assign(a, Obj("y")); }, {{a, Obj("a")}}},
        {"erase", [&](ObjectMap& m) { m.erase(b); }, {{b, Obj("b")}}},
        {"extract", [&](ObjectMap& m) { m.extract(std::as_const(m).find(c)); }, {{c, Obj("c")}}},
        {"twice: the first value",
         [&](ObjectMap& m) {
             // The second write finds an entry already there and must not replace it with "1", or
             // undoing would stop half way.
             m[a] = Obj("1");
             m[a] = Obj("2");
         },
         {{a, Obj("a")}}},
        {"mutable iteration",
         [&](ObjectMap& m) { m.begin()->second = Obj("z"); },
         {{a, Obj("a")}, {b, Obj("b")}, {c, Obj("c")}}},
        {"assignment",
         [&](ObjectMap& m) {
             // Replacing the contents drops three objects and brings in one, so the journal needs
             // both the old values and a note that the new id was absent.
             m = ObjectMap::Base{{fresh, Obj("n")}};
         },
         {{a, Obj("a")}, {b, Obj("b")}, {c, Obj("c")}, {fresh, std::nullopt}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ObjectMap map(ObjectMap::Base{{a, Obj("a")}, {b, Obj("b")}, {c, Obj("c")}});
        map.start_journal();
        // Lookup through a const reference picks the const overloads. On the mutable map find
        // would itself count as reaching for a write, which is also why the extract case searches
        // through std::as_const.
        const ObjectMap& reader = map;
        EXPECT_NE(reader.find(a), reader.end());
        EXPECT_TRUE(map.contains(b));
        const ObjectMap copy = map;
        EXPECT_FALSE(copy.journaling());
        test.write(map);
        // Taking the journal also ends it, so later writes are no longer kept.
        auto journal = map.take_journal();
        ASSERT_TRUE(journal);
        EXPECT_FALSE(map.journaling());
        const std::map<Id, std::optional<Obj>> expected(test.kept.begin(), test.kept.end());
        // The maps are compared whole, so an entry too many, such as one caused by the reads or
        // the copy above, fails as surely as a missing one.
        EXPECT_EQ(journal->before, expected);
    }
}

// A record lists the ids reached for writing under its tag and survives a
// full save's reading; a copy starts without it, a move takes it along, and
// mutable iteration or a replaced map loses it (the owner then compares).
TEST(ObjectRecord, ListsWhatWasReachedForWritingUntilItCannotTell) {
    using folivane_objkit::document::ObjectMap;
    using Id = folivane_objkit::object::ObjectId;
    using Obj = folivane_objkit::object::Object;
    const Id a{1, 0}, b{2, 0}, fresh{9, 0};
    Document doc;
    doc.objects.emplace(a, Dictionary{{"Type", "Catalog"}});
    doc.objects.emplace(b, Obj("b"));
    doc.trailer.set("Root", a);
    // Started after the first objects are in place, so their insertion is not listed. The tag
    // names the holder of the record, and asking with another tag gives null, not somebody else's
    // list.
    doc.objects.start_record(7);
    EXPECT_EQ(doc.objects.record(8), nullptr);
    doc.objects.find(b)->second = Obj("x");
    doc.objects.emplace(fresh, Obj("n"));
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    // Saving visits all the objects, the catalog included. If it did so through mutable access,
    // object a would turn up in the record or the record would be lost.
    ASSERT_TRUE(doc.save_internal(sink));
    ASSERT_NE(doc.objects.record(7), nullptr);
    EXPECT_EQ(*doc.objects.record(7), (std::set<Id>{b, fresh}));

    const ObjectMap copy = doc.objects;
    EXPECT_EQ(copy.record(7), nullptr);
    ObjectMap moved = std::move(doc.objects);
    ASSERT_NE(moved.record(7), nullptr);
    // Mutable iteration, clearing and assignment each end the record. It then answers null instead
    // of an incomplete list, so null has to be read as unknown, not as unchanged.
    for (const auto& lose : std::vector<std::function<void(ObjectMap&)>>{
             [](ObjectMap& m) { m.begin()->second = Obj("z"); }, [](ObjectMap& m) { m.clear(); },
             [&](ObjectMap& m) { m = copy; }}) {
        ObjectMap map = moved;
        // The map is a copy and so has no record of its own. One is started here, or the check
        // below would pass without testing anything.
        map.start_record(7);
        lose(map);
        EXPECT_EQ(map.record(7), nullptr);
    }
}

}  // namespace

}  // namespace document_test
