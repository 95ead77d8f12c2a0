/*
 * Checks what the document writer puts out, down to single bytes and offsets, both in memory and
 * on disk. The first tests build small models by hand, save them to a string and look for expected
 * headers, objects and cross-reference rows, and some load the result back. The fixture tests save
 * into a folder of their own and check that a failed save leaves the old file and no temporary
 * behind. The last group saves a base, loads it as the previous revision, edits a clone and
 * appends an update to the base's bytes. Saving can change the model it is given, so tests that
 * compare two saves clone first.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "folivane_objkit/document.hpp"
#include "helpers.hpp"
#include "peer.hpp"

namespace save_test {

namespace {

using namespace objkit_test;
using folivane_objkit::writer::IoError;
using folivane_objkit::xref::XrefFormat;
namespace fs = std::filesystem;

// The second header line, six bytes long. After the nine bytes of "%PDF-1.x\n" the first object
// therefore starts at offset 15, the number the byte-exact tests expect.
const std::string MARK = "%\xBB\xAD\xC0\xDE\n";

// A document without objects still gets one, the cross-reference stream, whose single row
// describes the stream itself.
TEST(SaveTest, EmptyDocumentWithCrossReferenceStream) {
    Document doc;
    // The row is split by /W into 1, 4 and 2 bytes: type 1 (in use), offset 0x0F = 15, generation
    // 0. The explicit length 7 is needed because the row holds zero bytes, at which a plain C
    // string would end.
    const std::string expected =
        "%PDF-1.5\n" + MARK + "1 0 obj\n<</Type/XRef/Size 2/W[1 4 2]/Index[1 1]/Length 7>>stream\n" +
        std::string("\x01\x00\x00\x00\x0F\x00\x00", 7) + "\nendstream \nendobj\n\nstartxref\n15\n%%EOF";
    EXPECT_EQ(saved(doc), expected);
    // The stream's number is taken from the model and stays taken after the save, which is why a
    // second save of the same document differs from the first.
    EXPECT_EQ(doc.max_id, 1u);
    EXPECT_EQ(doc.version, "1.4");  // only the written header says 1.5

    // Saving again allocates a new number for the stream.
    const std::string second = saved(doc);
    // /Index starts at 2: the stream of the first save was never put among the objects, so number
    // 1 is not listed.
    EXPECT_NE(second.find("2 0 obj\n<</Type/XRef/Size 3/W[1 4 2]/Index[2 1]/Length 7>>"), std::string::npos) << second;
}

// A cross-reference stream needs at least PDF 1.5, so a lower version is raised in the header; a
// table leaves the version as it is.
TEST(SaveTest, HeaderVersionFollowsTheCrossReferenceForm) {
    struct Case {
        std::string version;
        XrefFormat format;
        std::string header;
    };
    // "1.10" must compare by its parts, minor 10 against 5. Read as a decimal fraction it would be
    // below 1.5 and be raised wrongly. A version that cannot be parsed falls back to 1.5.
    const Case cases[] = {
        {"1.4", XrefFormat::Table, "%PDF-1.4\n"},    {"1.4", XrefFormat::Stream, "%PDF-1.5\n"},
        {"1.7", XrefFormat::Stream, "%PDF-1.7\n"},   {"2.0", XrefFormat::Stream, "%PDF-2.0\n"},
        {"1.10", XrefFormat::Stream, "%PDF-1.10\n"}, {"junk", XrefFormat::Stream, "%PDF-1.5\n"},
    };
    for (const auto& c : cases) {
        Document doc;
        doc.version = c.version;
        doc.reference_table.format = c.format;
        EXPECT_TRUE(saved(doc).starts_with(c.header)) << c.version;
    }
}

TEST(SaveTest, ClassicTableByteExact) {
    Document doc;
    doc.reference_table.format = XrefFormat::Table;
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
    doc.max_id = 1;
    doc.trailer.set("Root", ObjectId{1, 0});
    // Offsets by hand: header and mark take 15 bytes, the object 8 + 18 + 7 = 33, so "xref" starts
    // at 48. Each row is exactly 20 bytes with its \r\n, as the classic format demands.
    const std::string expected = "%PDF-1.4\n" + MARK +
                                 "1 0 obj\n<</Type/Catalog>>\nendobj\n"
                                 "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\n"
                                 "trailer\n<</Root 1 0 R/Size 2>>\nstartxref\n48\n%%EOF";
    EXPECT_EQ(saved(doc), expected);
}

TEST(SaveTest, LargeCrossReferenceStreamIsCompressed) {
    // Thousands of entries: the rows go behind the Up predictor and Flate
    // (a table written plain made saves of large files grow by hundreds of
    // kilobytes), and our reader and qpdf read the table back.
    Document doc;
    doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}, {"Pages", ObjectId{2, 0}}});
    doc.objects.emplace(ObjectId{2, 0}, Dictionary{{"Type", "Pages"}, {"Kids", Array{}}, {"Count", 0}});
    // Objects 1 to 2999 are stored, so the cross-reference stream takes number 3000 and the table
    // has 3000 rows.
    constexpr std::uint32_t COUNT = 3000;
    for (std::uint32_t n = 3; n < COUNT; ++n) doc.objects.emplace(ObjectId{n, 0}, Object(std::int64_t{n} * 7));
    doc.max_id = COUNT - 1;
    doc.trailer.set("Root", ObjectId{1, 0});
    const std::string out = saved(doc);
    // The stream is found by its number, the one after max_id; the search would miss it if the
    // writer numbered it otherwise.
    const std::size_t head = out.find(fmt::format("{} 0 obj\n<<", COUNT));
    ASSERT_NE(head, std::string::npos);
    const std::string dict = out.substr(head, out.find(">>stream", head) - head);
    // Columns must equal the row width, 1 + 4 + 2 = 7; with another value the Up predictor would
    // subtract bytes of different fields and a reader would get shifted rows.
    EXPECT_NE(dict.find("/Filter/FlateDecode/DecodeParms<</Columns 7/Predictor 12>>"), std::string::npos) << dict;
    const std::size_t rows_end = out.rfind("\nendstream");
    // Plain rows would take 3000 * 7 = 21000 bytes; the packed ones must stay below a tenth of
    // that, 2100.
    EXPECT_LT(rows_end - out.find(">>stream\n", head), std::size_t{COUNT} * 7 / 10);

    auto back = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->objects.size(), std::size_t{COUNT});  // the stream itself is object COUNT
    const std::int64_t* value = back->objects.at(ObjectId{1234, 0}).if_integer();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1234 * 7);

    // Placed after the checks with the library's own reader, so those run even where qpdf is
    // missing.
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir("xref-stream");
    write_file(dir.file("saved.pdf"), out);
    // The shell prints qpdf's exit status into the output, where it is checked next to the
    // message. qpdf exits with 3 on mere warnings, so rc=0 rules those out too.
    const auto check = run_tool(fmt::format("qpdf --check '{}'; echo rc=$?", dir.file("saved.pdf").string()));
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("rc=0"), std::string::npos) << check.output;
}

// The two forms treat a missing number differently: the table fills it with a free row, the stream
// leaves it out through /Index.
TEST(SaveTest, GapsInNumbering) {
    Document doc;
    doc.reference_table.format = XrefFormat::Table;
    doc.objects.emplace(ObjectId{2, 0}, Object(1));
    doc.objects.emplace(ObjectId{3, 0}, Object(2));
    doc.max_id = 3;
    const std::string classic = saved(doc);
    // One subsection from 0: the missing number 1 is a free entry.
    EXPECT_NE(classic.find("xref\n0 4\n0000000000 65535 f\r\n0000000000 00000 f\r\n"), std::string::npos) << classic;
    EXPECT_NE(classic.find("trailer\n<</Size 4>>"), std::string::npos);

    doc.reference_table.format = XrefFormat::Stream;
    const std::string stream = saved(doc);
    // Rows for numbers 2, 3 and the stream's own 4: /Index[2 3] is first number and count, and 3
    // rows of 7 bytes give /Length 21. Number 1 gets no row.
    EXPECT_NE(stream.find("4 0 obj\n<</Size 5/Type/XRef/W[1 4 2]/Index[2 3]/Length 21>>"), std::string::npos) << stream;
}

TEST(SaveTest, NumberingTooSparseToFillKeepsSubsections) {
    // Beyond the most objects a file may number, or with more than a million
    // numbers missing, gaps are not filled: a table of millions of free
    // lines would be written for two objects. A million missing is filled.
    const struct {
        // With objects 1 and last only, last - 2 numbers are missing: 1000003 leaves 1000001, one
        // too many to fill, while 1000002 leaves exactly a million.
        std::uint32_t last;
        const char* subsections;  // none: one subsection from 0
    } cases[] = {
        {9'000'000, "\n9000000 1\n"},
        {8'000'000, "\n8000000 1\n"},
        {1'000'003, "\n1000003 1\n"},
        {1'000'002, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        Document doc;
        doc.reference_table.format = XrefFormat::Table;
        doc.objects.emplace(ObjectId{1, 0}, Object(1));
        doc.objects.emplace(ObjectId{c.last, 0}, Object(2));
        const std::string out = saved(doc);
        if (c.subsections) {
            // Row 0 and object 1 form the first subsection; the far object gets a second one of a
            // single row.
            EXPECT_NE(out.find("xref\n0 2\n"), std::string::npos);
            EXPECT_NE(out.find(c.subsections), std::string::npos);
            // Guards against filling by size: at 20 bytes a row, a filled table would take some 20
            // MB even for the smallest of these cases.
            EXPECT_LT(out.size(), 400u);
        } else {
            EXPECT_NE(out.find(fmt::format("xref\n0 {}\n", c.last + 1)), std::string::npos);
        }
        auto back = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
        ASSERT_TRUE(back) << back.error().message();
        // Free rows must not turn into objects on loading, however many there are.
        EXPECT_EQ(back->objects.size(), 2u);
    }
}

// The table's extent comes from the highest stored number when max_id lags behind it; here object
// 5 gives six rows, 0 to 5, and /Size 6.
TEST(SaveTest, MaxIdBelowStoredNumbersStillCoversThem) {
    // Objects put straight into the map: the table must still cover them.
    Document doc;
    doc.reference_table.format = XrefFormat::Table;
    doc.objects.emplace(ObjectId{5, 0}, Object(1));
    const std::string out = saved(doc);
    EXPECT_NE(out.find("xref\n0 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/Size 6"), std::string::npos);
}

// Containers of the file a model came from (cross-reference streams, object streams, the
// linearization dictionary) describe that file's layout, which a rewrite does not keep. They are
// recognised by /Type or by the /Linearized key.
TEST(SaveTest, SkipsStructuralObjects) {
    Document doc;
    doc.reference_table.format = XrefFormat::Table;
    doc.objects.emplace(ObjectId{1, 0}, Stream(Dictionary{{"Type", "XRef"}}, {}));
    doc.objects.emplace(ObjectId{2, 0}, Stream(Dictionary{{"Type", "ObjStm"}}, {}));
    doc.objects.emplace(ObjectId{3, 0}, Dictionary{{"Linearized", 1}});
    doc.objects.emplace(ObjectId{4, 0}, Dictionary{{"Type", "Catalog"}});
    const std::string out = saved(doc);
    EXPECT_EQ(out.find("1 0 obj"), std::string::npos);
    EXPECT_EQ(out.find("2 0 obj"), std::string::npos);
    EXPECT_EQ(out.find("3 0 obj"), std::string::npos);
    EXPECT_NE(out.find("4 0 obj"), std::string::npos);
    const std::string free = "0000000000 00000 f\r\n";
    // The skipped numbers 1 to 3 stay in the table as free rows, so the catalog keeps number 4 and
    // references to it still hold.
    EXPECT_NE(out.find("xref\n0 5\n0000000000 65535 f\r\n" + free + free + free), std::string::npos) << out;
}

// Both bodies are written, lower generation first, but a table has one row per number.
TEST(SaveTest, TwoGenerationsOfOneNumber) {
    Document doc;
    doc.reference_table.format = XrefFormat::Table;
    doc.objects.emplace(ObjectId{1, 0}, Object(10));
    doc.objects.emplace(ObjectId{1, 1}, Object(11));
    const std::string out = saved(doc);
    const auto first = out.find("1 0 obj");
    const auto second = out.find("1 1 obj");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // The row must carry generation 1 together with the offset of the second body; mixing the two
    // would send a reader to the wrong object.
    EXPECT_NE(out.find(fmt::format("{:010} 00001 n", second)), std::string::npos) << out;
}

TEST(SaveTest, StaleTrailerKeysAreNotWritten) {
    // Keys describing the file a document came from point into that file;
    // a full rewrite must not carry them over.
    for (XrefFormat format : {XrefFormat::Table, XrefFormat::Stream}) {
        Document doc;
        doc.reference_table.format = format;
        doc.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
        // What a trailer looks like when it was the dictionary of a cross-reference stream:
        // besides /Root it holds keys that describe that stream's own encoding and the older
        // sections.
        doc.trailer =
            Dictionary{{"Type", "XRef"}, {"Root", ObjectId{1, 0}},  {"Prev", 1234},
                       {"XRefStm", 99},  {"W", Array{1, 2, 1}},     {"Index", Array{0, 1}},
                       {"Length", 80},   {"Filter", "FlateDecode"}, {"DecodeParms", Dictionary{{"Predictor", 12}}}};
        const std::string out = saved(doc);
        EXPECT_EQ(out.find("/Prev"), std::string::npos) << out;
        EXPECT_EQ(out.find("/XRefStm"), std::string::npos);
        // Holds for the stream form as well, because a table of two rows is written plain. A large
        // one, as in LargeCrossReferenceStreamIsCompressed, would rightly carry its own /Filter
        // and /DecodeParms.
        EXPECT_EQ(out.find("/DecodeParms"), std::string::npos);
        EXPECT_EQ(out.find("/Filter"), std::string::npos);
        if (format == XrefFormat::Table) {
            EXPECT_NE(out.find("trailer\n<</Root 1 0 R/Size 2>>"), std::string::npos) << out;
        } else {
            // The writer's own widths, in place of the [1 2 1] the old trailer had.
            EXPECT_NE(out.find("/W[1 4 2]"), std::string::npos) << out;
        }
    }
}

TEST(SaveTest, InvalidBinaryMark) {
    // Mark bytes must be 0x80 or above. The second case shows that one lower byte, 0x41, is enough
    // to refuse the mark.
    for (const Bytes& mark : {bytes_of("AB"), Bytes{0x80, 0x41}}) {
        Document doc;
        doc.binary_mark = mark;
        Bytes out;
        folivane_objkit::writer::VecSink sink(out);
        auto r = doc.save_internal(sink);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IoError::Kind::InvalidData);
        EXPECT_EQ(r.error().message, "Invalid binary mark");
        // The version line has gone out before the mark is checked, so a failed save can leave
        // partial output in its sink. A caller must discard it, as the file save does.
        EXPECT_EQ(text_of(out), "%PDF-1.5\n");
    }
    // An empty mark has no byte to break the rule: it is accepted and leaves a bare "%" line.
    Document empty_mark;
    empty_mark.binary_mark.clear();
    EXPECT_TRUE(saved(empty_mark).starts_with("%PDF-1.5\n%\n1 0 obj"));
}

// ---------------------------------------------------------------------------
// Saving into files

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run in parallel out of each other's folders.
        dir_ = fs::temp_directory_path() / fmt::format("objkit-save-{}-{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed run with the same process id may have left, since the tests
        // compare the folder's whole listing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file that cannot be opened reads as an empty string, so a missing target shows up as a
    // content mismatch.
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Sorted because directory iteration has no fixed order. Comparing the full list is how the
    // tests notice a leftover temporary file.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(SaveFileTest, WritesTheSameBytesAsInMemory) {
    Document doc = pages_document(2);
    // Cloned before the first save: saving with a cross-reference stream raises max_id, so a
    // second save of the same document would not write the same bytes.
    Document copy = doc.clone();
    const fs::path target = dir_ / "out.pdf";
    ASSERT_TRUE(doc.save(target));
    EXPECT_EQ(read_file(target), saved(copy));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});  // no temporary left
}

TEST_F(SaveFileTest, ReplacesAnExistingFileAndKeepsItsMode) {
    const fs::path target = dir_ / "doc.pdf";
    { std::ofstream(target) << "old contents that are longer than nothing"; }
    // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so the check
    // fails if the mode is not carried over from the replaced file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Document doc = pages_document(1);
    ASSERT_TRUE(doc.save(target));
    EXPECT_TRUE(read_file(target).starts_with("%PDF-"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The save must follow the link before it replaces anything; a rename onto the link's own path
// would put a regular file in its place and leave real.pdf old.
TEST_F(SaveFileTest, SaveThroughALinkReplacesTheLinkedFile) {
    const fs::path real = dir_ / "real.pdf";
    const fs::path link = dir_ / "link.pdf";
    { std::ofstream(real) << "old"; }
    fs::create_symlink(real, link);
    Document doc = pages_document(1);
    ASSERT_TRUE(doc.save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(read_file(real).starts_with("%PDF-"));
}

TEST_F(SaveFileTest, FailedWriteLeavesTheOldFileUntouched) {
    // Tests run as root, so permissions cannot make a write fail; a file-size
    // limit can. The big stream pushes the output past it.
    const fs::path target = dir_ / "keep.pdf";
    const std::string old = "the previous document";
    { std::ofstream(target) << old; }
    Document doc = pages_document(1);
    // One MiB without a filter, so it goes out at full size, far beyond the 64 KiB limit set
    // below.
    doc.add_object(Stream(Dictionary{}, Bytes(1 << 20, 'x')));

    struct rlimit saved_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with EFBIG, the error expected below as FileTooLarge.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_limit;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = doc.save(target);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    // Limit and handler are put back before the first assertion: a failing ASSERT returns at once
    // and would leave both changed for the tests that follow in this process.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoError::Kind::FileTooLarge) << r.error().message;
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.pdf"});
}

// Here the serialiser fails, not the disk, and it does so after the version line has been written
// (see InvalidBinaryMark).
TEST_F(SaveFileTest, FailedSerialisationLeavesTheOldFileUntouched) {
    const fs::path target = dir_ / "keep.pdf";
    { std::ofstream(target) << "old"; }
    Document doc;
    doc.binary_mark = bytes_of("no");
    auto r = doc.save(target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Invalid binary mark");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.pdf"});
}

TEST_F(SaveFileTest, RenameFailureCleansUp) {
    // A folder in the way cannot be replaced by a file.
    const fs::path target = dir_ / "busy";
    fs::create_directories(target / "inner");
    Document doc;
    EXPECT_FALSE(doc.save(target));
    // The document was written without trouble and only the last step failed, so the temporary
    // must be removed on that path too.
    EXPECT_EQ(entries(), std::vector<std::string>{"busy"});
    // A missing parent folder is an error; the save does not create it.
    EXPECT_FALSE(doc.save(dir_ / "missing-folder" / "x.pdf"));
}

TEST_F(SaveFileTest, TemporaryNameBesideTheTarget) {
    // Watch the folder to see which files the save creates.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Must be in place before the save. IN_CREATE reports the new temporary, IN_MOVED_TO the name
    // it is renamed to.
    ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const fs::path target = dir_ / "t.pdf";
    Document doc;
    ASSERT_TRUE(doc.save(target));

    std::vector<std::string> created;
    // The buffer is read through inotify_event pointers and so needs that type's alignment.
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(watch, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(p);
            if (ev->len > 0) created.emplace_back(ev->name);
            // Records vary in length: a fixed header followed by len bytes of padded name.
            // Stepping by the header size alone would land inside the name.
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
    ::close(watch);
    ASSERT_EQ(created.size(), 2u);  // the temporary, then the rename onto the target
    // Two numbers follow the target's name, as in ".t.pdf.folivane-save-12-0.tmp". Lying in the
    // target's own folder keeps the file on the same filesystem, where a rename replaces the
    // target in one step.
    EXPECT_TRUE(std::regex_match(created[0], std::regex(R"(\.t\.pdf\.folivane-save-[0-9]+-[0-9]+\.tmp)")))
        << created[0];
    EXPECT_EQ(created[1], "t.pdf");
    EXPECT_EQ(entries(), std::vector<std::string>{"t.pdf"});
}

// An incremental update over a classic-table file: the base bytes as they
// are, the changed object, the removed number freed as the head of the free
// list, the trailer's /Prev at the base's own cross-reference section.
TEST(SaveTest, IncrementalUpdateByteExact) {
    Document base;
    base.reference_table.format = XrefFormat::Table;
    base.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
    base.objects.emplace(ObjectId{2, 0}, Dictionary{{"Title", Object::string("old")}});
    base.max_id = 2;
    base.trailer.set("Root", ObjectId{1, 0});
    const std::string file = saved(base);
    auto previous = loaded(file);
    ASSERT_TRUE(previous) << previous.error().message();

    Document current = previous->clone();
    current.objects.erase(ObjectId{2, 0});
    current.objects.insert_or_assign(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}, {"Lang", "en"}});
    const Bytes base_bytes = bytes_of(file);
    auto update = Document::save_incremental(base_bytes, *previous, current);
    ASSERT_TRUE(update) << update.error().message;
    const std::string text = text_of(*update);
    // The base ends in "%%EOF" without a line end, so the update starts with one. That extra byte
    // is the + 1 in the offsets below.
    ASSERT_TRUE(text.starts_with(file + "\n"));
    const std::string object = "1 0 obj\n<</Type/Catalog/Lang/en>>\nendobj\n";
    // Row 0 heads the free list and points to number 2. Row 1 gives the new catalog's offset. Row
    // 2 ends the list with next number 0, and its generation goes up to 1, the one a later reuse
    // of the number must take.
    const std::string xref = "xref\n0 3\n0000000002 65535 f\r\n" + fmt::format("{:010} 00000 n\r\n", file.size() + 1) +
                             "0000000000 00001 f\r\ntrailer\n";
    EXPECT_EQ(text.substr(file.size() + 1, object.size() + xref.size()), object + xref);
    // The new section follows the line end and the one rewritten object.
    EXPECT_TRUE(text.ends_with(fmt::format("\nstartxref\n{}\n%%EOF", file.size() + 1 + object.size())));
    // Skips the ten bytes of "startxref\n"; the conversion stops at the line end after the digits.
    const std::size_t base_start = std::stoul(file.substr(file.rfind("startxref\n") + 10));
    const std::string trailer = text.substr(text.rfind("trailer\n"));
    EXPECT_NE(trailer.find(fmt::format("/Prev {}", base_start)), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("/Size 3"), std::string::npos) << trailer;

    // The update reads back: the new catalog, and number 2 free.
    auto reread = loaded(text);
    ASSERT_TRUE(reread) << reread.error().message();
    EXPECT_EQ(reread->objects.count(ObjectId{2, 0}), 0u);
    EXPECT_TRUE(reread->objects.at(ObjectId{1, 0}).if_dict()->has("Lang"));
}

// The update made from a known change writes the same bytes as the one that
// compares the two models, given what changed (a changed object, a removed
// one, one number kept under another generation, an added object) and a
// previous model of which only the fields beside the objects are left.
TEST(SaveTest, IncrementalUpdateFromKnownChangesMatchesTheComparingOne) {
    for (const XrefFormat format : {XrefFormat::Table, XrefFormat::Stream}) {
        SCOPED_TRACE(format == XrefFormat::Table ? "table" : "stream");
        Document base;
        base.reference_table.format = format;
        base.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
        base.objects.emplace(ObjectId{2, 0}, Dictionary{{"Title", Object::string("old")}});
        base.objects.emplace(ObjectId{3, 0}, Dictionary{{"Gone", true}});
        base.objects.emplace(ObjectId{4, 0}, Dictionary{{"Kept", true}});
        base.objects.emplace(ObjectId{5, 0}, Dictionary{{"Reused", true}});
        base.max_id = 5;
        base.trailer.set("Root", ObjectId{1, 0});
        const std::string file = saved(base);
        auto previous = loaded(file);
        ASSERT_TRUE(previous) << previous.error().message();

        Document current = previous->clone();
        current.objects.insert_or_assign(ObjectId{2, 0}, Dictionary{{"Title", Object::string("new")}});
        current.objects.erase(ObjectId{3, 0});
        current.objects.erase(ObjectId{5, 0});
        current.objects.emplace(ObjectId{5, 1}, Dictionary{{"Again", true}});
        // The id is kept because its number depends on the form: in the stream case the base's
        // cross-reference stream already occupies number 6.
        const ObjectId added = current.add_object(Dictionary{{"Added", true}});

        // Pairs each id with its value in the previous revision. Whether it was changed or removed
        // shows in the current model: 2 0 is still there, 3 0 and 5 0 are not.
        std::vector<std::pair<ObjectId, Object>> changed;
        for (const ObjectId id : {ObjectId{2, 0}, ObjectId{3, 0}, ObjectId{5, 0}})
            changed.emplace_back(id, previous->objects.at(id));
        // A number reused under a new generation counts twice: 5 0 among the changes as removed, 5
        // 1 here as added.
        const std::vector<ObjectId> added_ids{ObjectId{5, 1}, added};
        // With its objects gone, this model makes the call depend on the two lists; an attempt to
        // look up an old object in it would find nothing.
        Document fields_only = previous->clone();
        fields_only.objects.clear();

        const Bytes base_bytes = bytes_of(file);
        auto compared = Document::save_incremental(base_bytes, *previous, current);
        auto known = Document::save_incremental_changes(base_bytes, fields_only, changed, added_ids, current);
        ASSERT_TRUE(compared) << compared.error().message;
        ASSERT_TRUE(known) << known.error().message;
        EXPECT_EQ(text_of(*known), text_of(*compared));
        // The tails alone are the bytes after the base, offsets and all, for
        // a base with its final line end and one without.
        for (const std::string& base_text : {file, file + "\n"}) {
            SCOPED_TRACE(base_text.back() == '\n' ? "final line end" : "no final line end");
            const Bytes base_part = bytes_of(base_text);
            auto whole = Document::save_incremental(base_part, *previous, current);
            auto tail = Document::incremental_tail(base_part, *previous, current);
            auto known_tail = Document::incremental_changes_tail(base_part, fields_only, changed, added_ids, current);
            ASSERT_TRUE(whole && tail && known_tail);
            // The tail must bring its own separating line end when the base lacks one, and its
            // offsets must count from the start of the whole file, not of the tail.
            EXPECT_EQ(base_text + text_of(*tail), text_of(*whole));
            EXPECT_EQ(base_text + text_of(*known_tail), text_of(*whole));
        }
        auto reread = loaded(text_of(*known));
        ASSERT_TRUE(reread) << reread.error().message();
        EXPECT_EQ(reread->objects.count(ObjectId{3, 0}), 0u);
        EXPECT_TRUE(reread->objects.at(ObjectId{5, 1}).if_dict()->has("Again"));
        EXPECT_TRUE(reread->objects.at(added).if_dict()->has("Added"));
        // Object 4 is not in the update at all; it is reached through /Prev in the base's section.
        EXPECT_TRUE(reread->objects.at(ObjectId{4, 0}).if_dict()->has("Kept"));
    }
}

// The update's trailer names the /Info the current model has, and none when
// the model dropped it: the previous trailer's would still be read.
TEST(SaveTest, IncrementalUpdateTrailerFollowsTheModelsInfo) {
    Document base;
    base.reference_table.format = XrefFormat::Table;
    base.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
    base.objects.emplace(ObjectId{2, 0}, Dictionary{{"Title", Object::string("secret")}});
    base.max_id = 2;
    base.trailer.set("Root", ObjectId{1, 0});
    base.trailer.set("Info", ObjectId{2, 0});
    const std::string file = saved(base);
    auto previous = loaded(file);
    ASSERT_TRUE(previous) << previous.error().message();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        Document current = previous->clone();
        // Gives both cases a changed object, so the update has something to write besides its
        // trailer.
        current.objects.insert_or_assign(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}, {"Changed", true}});
        // Only the trailer key goes; object 2 stays in the model, so the trailer has to follow the
        // key and not the object's presence.
        if (!keep) current.trailer.remove("Info");
        // The tail is searched, not the whole file, because the base's trailer has an /Info of its
        // own.
        auto tail = Document::incremental_tail(bytes_of(file), *previous, current);
        ASSERT_TRUE(tail) << tail.error().message;
        const std::string text = text_of(*tail);
        const std::size_t trailer = text.rfind("trailer");
        ASSERT_NE(trailer, std::string::npos);
        EXPECT_EQ(text.find("/Info", trailer) != std::string::npos, keep);
    }
}

// An owner-password-only file whose /Encrypt dictionary is its last object:
// loading takes that dictionary out of the model, but a new object must not
// be given its number, or the update's trailer names the new object as the
// encryption dictionary and the file no longer opens.
TEST(SaveTest, IncrementalUpdateOfAnEncryptedFileKeepsTheEncryptNumber) {
    Document base;
    base.reference_table.format = XrefFormat::Table;
    base.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
    base.objects.emplace(ObjectId{2, 0}, Dictionary{{"Title", Object::string("kept")}});
    base.max_id = 2;
    base.trailer.set("Root", ObjectId{1, 0});
    // The empty user password lets the file load below without a password being given.
    auto state = folivane_objkit::encryption::aes256_encryption_state("owner", "", 0);
    ASSERT_TRUE(state) << state.error().message();
    ASSERT_TRUE(base.encrypt(*state));
    const ObjectId encrypt_id = *base.trailer.find("Encrypt")->if_reference();
    // Encrypting adds its dictionary under the next free number, 2 + 1 = 3, and makes it the last
    // object.
    ASSERT_EQ(encrypt_id.number, 3u);
    const std::string file = saved(base);
    auto previous = loaded(file);
    ASSERT_TRUE(previous) << previous.error().message();
    // Still 3 although the dictionary is no longer among the objects; without this, the next
    // object added would take number 3.
    EXPECT_EQ(previous->max_id, 3u);

    Document current = previous->clone();
    const ObjectId added = current.add_object(Dictionary{{"Note", Object::string("new")}});
    EXPECT_EQ(added.number, 4u);
    auto update = Document::save_incremental(bytes_of(file), *previous, current);
    ASSERT_TRUE(update) << update.error().message;
    auto reread = loaded(text_of(*update));
    ASSERT_TRUE(reread) << reread.error().message();
    ASSERT_TRUE(reread->encryption_state);
    EXPECT_EQ(reread->encryption_state->encrypt_object_id, encrypt_id);
    // One string comes from the base and one from the update, and both must decrypt, so the update
    // has to be written under the base's key.
    EXPECT_EQ(*reread->objects.at(ObjectId{2, 0}).if_dict()->find("Title"), Object::string("kept"));
    EXPECT_EQ(*reread->objects.at(added).if_dict()->find("Note"), Object::string("new"));
}

TEST(SaveTest, IncrementalUpdateRefusals) {
    Document base;
    base.objects.emplace(ObjectId{1, 0}, Dictionary{{"Type", "Catalog"}});
    base.trailer.set("Root", ObjectId{1, 0});
    // Neither a "startxref" in the bytes nor a section the reader found.
    const Bytes no_section = bytes_of("%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n");
    auto refused = Document::save_incremental(no_section, base, base);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the signed revision has no cross-reference section to build on");

    Document encrypted = base.clone();
    // Number 9 does not exist: the key in the previous revision's trailer is enough for the
    // refusal, even though the current model has none.
    encrypted.trailer.set("Encrypt", ObjectId{9, 0});
    const Bytes file = bytes_of(saved(base));
    auto still_encrypted = Document::save_incremental(file, encrypted, base);
    ASSERT_FALSE(still_encrypted);
    EXPECT_EQ(still_encrypted.error().message,
              "an incremental update of a still-encrypted document is not supported; the previous revision must be "
              "decrypted first");

    // A base whose load rebuilt its table (a "startxref" past the end).
    std::string damaged = saved(base);
    // Replaces everything after the last "startxref" line, offset included, so the reader has no
    // usable pointer and must rebuild the table from the objects.
    damaged.replace(damaged.rfind("startxref\n") + 10, std::string::npos, "99999999\n%%EOF\n");
    auto mended = loaded(damaged);
    ASSERT_TRUE(mended) << mended.error().message();
    // A precondition for the next step: were the file read without repair, the refusal below would
    // not be tested.
    ASSERT_TRUE(mended->repaired.structure);
    auto on_damage = Document::save_incremental(bytes_of(damaged), *mended, *mended);
    ASSERT_FALSE(on_damage);
    EXPECT_EQ(on_damage.error().message,
              "the revision to update had to be repaired on loading; it must be saved whole first");
}

}  // namespace

}  // namespace save_test
