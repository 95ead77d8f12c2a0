// Object streams: reading, building and the save that packs objects.
#include "folivane_objkit/object_stream.hpp"

#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "helpers.hpp"

namespace object_stream_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::object_stream::ObjectStream;
namespace error = folivane_objkit::error;

// Logged when /N and the pairs in the header disagree. It is a warning and the read goes on, so
// the lenient cases look for it in the log, and the cases that list no warnings check that it
// stays away.
constexpr std::string_view WRONG_COUNT =
    "object stream: the object stream dictionary specifies a wrong number of objects";

// An empty `n` or `first` leaves its key out of the dictionary altogether, which is how the
// refusal cases get a stream without /N or without /First.
Stream obj_stm(std::string_view content, std::optional<std::int64_t> n, std::optional<std::int64_t> first) {
    Dictionary d{{"Type", "ObjStm"}};
    if (n) d.set("N", *n);
    if (first) d.set("First", *first);
    return Stream(std::move(d), bytes_of(content));
}

// Reads with no decoding limit. The stream has to be a named variable, since new_with_limit may
// decode it in place and rewrite its dictionary.
std::expected<ObjectStream, Error> read(std::string_view content, std::optional<std::int64_t> n,
                                        std::optional<std::int64_t> first) {
    Stream s = obj_stm(content, n, first);
    return ObjectStream::new_with_limit(s, std::nullopt);
}

// The objects go in as 9, 4 and come out as 4, 9: the header is sorted by number. Each pair is a
// number and an offset counted from /First. "4 0 9 2 " takes 8 bytes, hence /First 8; "7 " takes
// the next 2, so object 9 starts at offset 2.
TEST(ObjectStreamTest, BuildsTheDocumentedLayout) {
    ObjectStream os;
    ASSERT_TRUE(os.add_object({9, 0}, Dictionary{{"A", 1}}));
    ASSERT_TRUE(os.add_object({4, 0}, 7));
    auto content = os.build_stream_content();
    ASSERT_TRUE(content);
    EXPECT_EQ(text_of(*content), "4 0 9 2 7 <</A 1>> ");

    // Level 0 stores the content as it is and writes no /Filter.
    os.compression_level = 0;
    auto plain = os.to_stream_object();
    ASSERT_TRUE(plain);
    EXPECT_EQ(keys_of(plain->dict), "Type,N,First,Length");
    EXPECT_EQ(*plain->dict.find("N"), Object(2));
    EXPECT_EQ(*plain->dict.find("First"), Object(8));

    // The same objects at level 6 gain a /Filter after /Length, although the content is just 19
    // bytes long.
    os.compression_level = 6;
    auto packed = os.to_stream_object();
    ASSERT_TRUE(packed);
    EXPECT_EQ(keys_of(packed->dict), "Type,N,First,Length,Filter");
    // Read back through the filter chain: the same objects.
    auto back = ObjectStream::new_with_limit(*packed, std::size_t{1} << 20);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->objects, os.objects);
    EXPECT_FALSE(packed->dict.has("Filter"));  // decoded in place
}

// Damaged headers still give up whatever objects they can. A bad pair or a bad object costs that
// one object, and the rest of the stream is read.
TEST(ObjectStreamTest, ReadsHeaderPairsLeniently) {
    struct Case {
        const char* name;
        std::string content;
        std::int64_t n;
        std::int64_t first;
        std::vector<std::pair<std::uint32_t, Object>> expected;
        std::vector<std::string_view> warnings;
    };
    // /First has to equal the byte length of the header text, so changing a header means
    // recounting it. In the first case "1 0 2 3 3 6 " is 12 bytes and offsets 0, 3 and 6 reach 10,
    // 20 and 30. A pair dropped for a bad number still counts towards /N: "x2 3" is skipped, yet
    // /N 3 draws no warning. The vertical tab ends its literal because the 3 after it would
    // otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"one pair more than /N", "1 0 2 3 3 6 10 20 30 ", 2, 12, {{1, 10}, {2, 20}, {3, 30}}, {WRONG_COUNT}},
        {"a number twice: the later pair wins", "5 0 5 3 11 22 ", 2, 8, {{5, 22}}, {}},
        {"a token with letters", "1 0 x2 3 6 6 10 20 30 ", 3, 13, {{1, 10}, {6, 30}}, {}},
        {"a plus sign and other white space",
         "+1\t0\n2\x0b"
         "3 10 20 ",
         2,
         9,
         {{1, 10}, {2, 20}},
         {}},
        {"a minus sign", "-1 0 2 3 10 20 ", 2, 9, {{2, 20}}, {}},
        {"a number above 32 bits", "4294967296 0 2 3 10 20 ", 2, 17, {{2, 20}}, {}},
        {"/First at the end", "1 0 2 3 ", 2, 8, {}, {"out-of-bounds offset in object stream"}},
        {"only white space left",
         "1 0 2 4 10  \n ",
         2,
         8,
         {{1, 10}},
         {"only whitespace after offset in object stream"}},
        {"an odd last token", "1 0 7 10 ", 2, 6, {{1, 10}}, {WRONG_COUNT}},
        {"an object that does not parse", "1 0 2 3 )  20 ", 2, 8, {{2, 20}}, {}},
        {"a negative /N", "1 0 10 ", -1, 4, {{1, 10}}, {WRONG_COUNT}},
        // Comments are white space: in the header and before an object.
        {"comments", "1 0 2 3 %% h 9 9\n10 %% Page 1\n%% more\r\n20 ", 2, 17, {{1, 10}, {2, 20}}, {}},
    };
    for (const Case& c : cases) {
        // Opened before the read and renewed for each case, so a warning from one case cannot
        // satisfy the next.
        folivane_support::log::ScopedCapture cap;
        auto os = read(c.content, c.n, c.first);
        ASSERT_TRUE(os) << c.name << ": " << os.error().message();
        std::vector<std::pair<std::uint32_t, Object>> got;
        for (const auto& [id, obj] : os->objects) {
            // A header pair has no room for a generation, so an object read from a stream gets
            // generation 0.
            EXPECT_EQ(id.generation, 0) << c.name;
            got.emplace_back(id.number, obj);
        }
        // The comparison minds the order: the expected pairs are listed by rising number, as the
        // objects have to come out.
        EXPECT_EQ(got, c.expected) << c.name;
        for (std::string_view w : c.warnings) EXPECT_TRUE(cap->contains(w)) << c.name << ": " << w;
        // An empty list rules out the count warning alone. Other messages may still be logged, as
        // for the object that does not parse.
        if (c.warnings.empty()) {
            EXPECT_FALSE(cap->contains(WRONG_COUNT)) << c.name;
        }
    }
}

// These faults end the read with an error, unlike the ones above. A negative /First is refused
// where a negative /N is merely warned about, because without a usable /First the header cannot be
// told from the objects.
TEST(ObjectStreamTest, RefusesBrokenDictionariesAndHeaders) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::int64_t> n;
        std::optional<std::int64_t> first;
        std::string message;
    };
    // The wanted text is built from the error value, so rewording a message needs no change here.
    // "1 0 5 " is 6 bytes, so /First 7 lies past its end; a /First equal to the length is
    // accepted, as the lenient cases show. The UTF-8 cases name the index of the first bad byte: 2
    // for the lone \xFF, 3 for the sequence that /First cuts short.
    const std::vector<Case> cases = {
        {"/First missing", "1 0 5 ", 1, std::nullopt, Error(error::DictKey{"First"}).message()},
        {"/N missing", "1 0 5 ", std::nullopt, 4, Error(error::DictKey{"N"}).message()},
        {"/First negative", "1 0 5 ", 1, -1,
         Error(error::NumericCast{"number too small to fit in target type"}).message()},
        {"/First beyond the content", "1 0 5 ", 1, 7, Error(error::InvalidOffset{7}).message()},
        {"header not UTF-8", "1 \xFF 5 ", 1, 4,
         Error(error::InvalidObjectStream{"invalid utf-8 sequence of 1 bytes from index 2"}).message()},
        {"header cut inside a sequence", "1 0\xE2\x82", 1, 5,
         Error(error::InvalidObjectStream{"incomplete utf-8 byte sequence from index 3"}).message()},
    };
    for (const Case& c : cases) {
        auto os = read(c.content, c.n, c.first);
        ASSERT_FALSE(os) << c.name;
        EXPECT_EQ(os.error().message(), c.message) << c.name;
    }
    // obj_stm takes integers only, so the /First of a wrong type is set afterwards. A key that is
    // present with the wrong type gives ObjectType, not the DictKey of a missing one.
    Stream typed = obj_stm("1 0 5 ", 1, std::nullopt);
    typed.dict.set("First", Object::name("four"));
    auto os = ObjectStream::new_with_limit(typed, std::nullopt);
    ASSERT_FALSE(os);
    ASSERT_TRUE(os.error().is<error::ObjectType>());
    EXPECT_EQ(os.error().get_if<error::ObjectType>()->expected, "Integer");

    // No data: nothing is read, not even the dictionary.
    auto empty = read("", std::nullopt, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->objects.empty());
}

// The limit applies to the decoded size: 5000 letters go well past 100 however small they pack.
TEST(ObjectStreamTest, DecodingLimitIsReturnedButIgnoredWithoutLimit) {
    ObjectStream os;
    ASSERT_TRUE(os.add_object({1, 0}, Object::string(std::string(5000, 'a'))));
    auto packed = os.to_stream_object();
    ASSERT_TRUE(packed);
    Stream limited = *packed;
    auto r = ObjectStream::new_with_limit(limited, 100);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<error::Decompress>()) << r.error().debug();

    // Without a limit a decoding failure is ignored: the stored bytes are read.
    Stream broken = obj_stm("1 0 (x) ", 1, 4);
    // The content is plain text under a FlateDecode label, so decoding fails. The stored bytes
    // then serve as they are: "1 0 " is the header and (x) the one object.
    broken.dict.set("Filter", Object::name("FlateDecode"));
    auto lenient = ObjectStream::new_with_limit(broken, std::nullopt);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->objects.size(), 1u);
}

TEST(ObjectStreamTest, AddingRefusesStreamsAndTheHundredAndFirstObject) {
    ObjectStream os;
    auto s = os.add_object({1, 0}, Stream(Dictionary{}, {}));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(),
              Error(error::InvalidObjectStream{"Stream objects cannot be stored in object streams"}).message());
    // Numbers 1 to 100 are distinct, so this fills the stream to exactly its capacity. Repeating a
    // number would replace an object and leave room.
    for (std::uint32_t i = 1; i <= 100; ++i) ASSERT_TRUE(os.add_object({i, 0}, Object(static_cast<int>(i))));
    auto full = os.add_object({1, 0}, 5);  // even a replacement is refused once full
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(),
              Error(error::InvalidObjectStream{"Object stream has reached maximum capacity of 100 objects"}).message());
}

// The verdict comes from the id, the value and the document's trailer and objects together. Object
// 50 is not in the document; the checks judge the value passed in.
TEST(ObjectStreamTest, EligibilityForPacking) {
    Document doc = pages_document(1);
    const ObjectId catalog = *doc.trailer.find("Root")->if_reference();
    const ObjectId encrypt = doc.add_object(Dictionary{{"Filter", "Standard"}});
    doc.trailer.set("Encrypt", encrypt);
    const Object& catalog_obj = doc.objects.at(catalog);
    EXPECT_TRUE(ObjectStream::can_be_compressed(catalog, catalog_obj, doc));
    // A reader needs the encryption dictionary before it can decrypt any object stream, so it has
    // to stay outside them.
    EXPECT_FALSE(ObjectStream::can_be_compressed(encrypt, doc.objects.at(encrypt), doc));
    EXPECT_FALSE(ObjectStream::can_be_compressed({50, 0}, Stream(Dictionary{}, {}), doc));
    // The cross-reference entry of a packed object implies generation 0, so an object of another
    // generation would lose its id.
    EXPECT_FALSE(ObjectStream::can_be_compressed({50, 1}, 5, doc));
    EXPECT_FALSE(ObjectStream::can_be_compressed({50, 0}, Dictionary{{"Type", "XRef"}}, doc));
    EXPECT_FALSE(ObjectStream::can_be_compressed({50, 0}, Dictionary{{"Type", "ObjStm"}}, doc));
    // /Type counts only as a name. The string (XRef) does not mark a cross-reference stream, so
    // this dictionary may be packed.
    EXPECT_TRUE(ObjectStream::can_be_compressed({50, 0}, Dictionary{{"Type", Object::string("XRef")}}, doc));
    EXPECT_TRUE(ObjectStream::can_be_compressed({50, 0}, Object::string("text"), doc));

    EXPECT_FALSE(ObjectStream::is_linearized(doc));
    // catalog_obj refers into doc.objects and is read again after this insertion, so the container
    // has to keep its elements in place as it grows.
    doc.add_object(Dictionary{{"Linearized", 1}});
    EXPECT_TRUE(ObjectStream::is_linearized(doc));
    // The same catalog was accepted above; one /Linearized dictionary anywhere in the document
    // turns the answer.
    EXPECT_FALSE(ObjectStream::can_be_compressed(catalog, catalog_obj, doc));
}

// A failure comes back as text starting with "ERROR", which no saved file does as it starts with
// "%PDF-". The save also changes `doc`: the tests read its max_id and reference_table afterwards.
std::string save_packed(Document& doc) {
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    auto r = doc.save_with_object_streams(sink);
    if (!r) return "ERROR: " + r.error().message;
    return text_of(out);
}

TEST(ObjectStreamTest, SaveNumbersStreamsAfterTheLargestObject) {
    Document doc;
    // Ids start at 1, so object k holds the value k - 1; the last check relies on it with object
    // 250 and 249.
    for (int i = 0; i < 250; ++i) doc.add_object(Dictionary{{"Value", i}});
    doc.add_object(Stream(Dictionary{}, bytes_of("data")));  // 251: written directly
    doc.trailer.set("Root", ObjectId{1, 0});
    const std::string file = save_packed(doc);
    ASSERT_FALSE(file.starts_with("ERROR")) << file;
    EXPECT_TRUE(file.starts_with("%PDF-1.5\n"));
    EXPECT_EQ(doc.max_id, 255u);  // three object streams and the cross-reference stream

    auto loaded = Document::load_mem(bytes_of(file));
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto& table = loaded->reference_table;
    std::map<std::uint32_t, std::size_t> per_stream;
    for (const auto& [number, entry] : table.entries) {
        if (entry.kind == folivane_objkit::xref::XrefEntry::Kind::Compressed) ++per_stream[entry.container()];
    }
    // 250 packable objects at 100 to a stream make 100, 100 and 50. Object 251 is a stream itself
    // and stays out, so the containers take 252 to 254 and the cross-reference stream 255.
    EXPECT_EQ(per_stream, (std::map<std::uint32_t, std::size_t>{{252, 100}, {253, 100}, {254, 50}}));
    EXPECT_EQ(table.get(255)->kind, folivane_objkit::xref::XrefEntry::Kind::InUse);
    EXPECT_EQ(table.get(251)->kind, folivane_objkit::xref::XrefEntry::Kind::InUse);
    // 250 dictionaries, the data stream and the cross-reference stream: the three containers are
    // not kept as objects once unpacked.
    EXPECT_EQ(loaded->objects.size(), 252u);  // the cross-reference stream is read as an object too
    EXPECT_TRUE(loaded->objects.at({255, 0}).if_stream()->dict.has_type("XRef"));
    EXPECT_EQ(loaded->objects.at({250, 0}), Object(Dictionary{{"Value", 249}}));
}

// Object streams arrived with PDF 1.5, so anything older is raised to that and newer versions
// stay. The table format is checked on the document that was saved, which the save switches to
// Stream.
TEST(ObjectStreamTest, SaveRaisesOnlyOlderVersions) {
    for (auto [given, header] : std::vector<std::pair<std::string, std::string>>{
             {"1.4", "%PDF-1.5\n"}, {"1.7", "%PDF-1.7\n"}, {"2.0", "%PDF-2.0\n"}, {"1.0", "%PDF-1.5\n"}}) {
        Document doc = pages_document(1);
        doc.version = given;
        EXPECT_TRUE(save_packed(doc).starts_with(header)) << given;
        EXPECT_EQ(doc.reference_table.format, folivane_objkit::xref::XrefFormat::Stream);
    }
}

TEST(ObjectStreamTest, SaveLeavesOutOldCrossReferenceStreamsAndLinearization) {
    Document doc = pages_document(2);
    const ObjectId lin = doc.add_object(Dictionary{{"Linearized", 1}, {"L", 1000}});
    const ObjectId old_xref =
        doc.add_object(Stream(Dictionary{{"Type", "XRef"}, {"W", Array{1, 2, 1}}, {"Size", 3}}, bytes_of("abcd")));
    const ObjectId old_objstm = doc.add_object(Stream(Dictionary{{"Type", "ObjStm"}, {"N", 0}, {"First", 0}}, {}));
    const std::string file = save_packed(doc);
    ASSERT_FALSE(file.starts_with("ERROR")) << file;
    // This search sees only bytes that are not compressed; the lookup of `lin` after loading
    // covers a dictionary that was packed.
    EXPECT_EQ(file.find("/Linearized"), std::string::npos);
    auto loaded = Document::load_mem(bytes_of(file));
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->objects.contains(lin));
    // The new cross-reference stream is itself read back as an object, so this would also fail if
    // the save gave it the number of the old one.
    EXPECT_FALSE(loaded->objects.contains(old_xref));
    EXPECT_FALSE(loaded->objects.contains(old_objstm));
    EXPECT_EQ(loaded->get_pages().size(), 2u);
    // The catalog of a document that was linearized stays out of object
    // streams; the pages go in.
    const ObjectId catalog = *loaded->trailer.find("Root")->if_reference();
    EXPECT_EQ(loaded->reference_table.get(catalog.number)->kind, folivane_objkit::xref::XrefEntry::Kind::InUse);
    const ObjectId page = loaded->get_pages().begin()->second;
    EXPECT_EQ(loaded->reference_table.get(page.number)->kind, folivane_objkit::xref::XrefEntry::Kind::Compressed);
}

}  // namespace

}  // namespace object_stream_test
