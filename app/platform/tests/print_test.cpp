// Printing with a scripted print panel: the job options, the page ranges,
// "Print to File", and real jobs on a private CUPS scheduler with a file
// queue (skipped where cupsd cannot run as this user).
#include <cups/cups.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "folivane_platform/main_thread.hpp"
#include "folivane_platform/print.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_engine/document.hpp"

namespace print_test {

namespace {

namespace fs = std::filesystem;
namespace print = folivane_platform::print;
using print::PrintChoice;
using print::ScriptedPanel;
using Options = std::vector<std::pair<std::string, std::string>>;

// Gives an empty string when the file cannot be opened, so the wait for the queue's output can
// poll a path that does not exist yet.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch folder others may pass through (a scheduler running as root
// reads the spool inside it as "lp").
class Scratch {
public:
    Scratch() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a mutable string.
        std::string pattern = (fs::temp_directory_path() / "folivane-print-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        // mkdtemp makes the folder 0700. This makes it 0711: others can reach a path they know
        // inside it but cannot list it.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ~Scratch() {
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A three-page PDF file the engine reads.
fs::path three_pages(const fs::path& dir) {
    const fs::path p = dir / "copy.pdf";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed out.
    std::ofstream(p, std::ios::binary) << folivane_test::simple_document(3);
    return p;
}

TEST(PrintOptions, ChoiceBecomesCupsOptions) {
    // The options are compared as an ordered list, so their order counts too. Collation, ranges,
    // sides and colour are absent when the choice leaves them at their defaults.
    EXPECT_EQ(print::cups_options(PrintChoice{}), (Options{{"copies", "1"}, {"print-scaling", "auto-fit"}}));
    PrintChoice full;
    full.copies = 2;
    full.collate = false;
    full.page_ranges = "2-3";
    full.sides = "two-sided-long-edge";
    full.color_mode = "monochrome";
    EXPECT_EQ(print::cups_options(full), (Options{{"copies", "2"},
                                                  {"collate", "false"},
                                                  {"page-ranges", "2-3"},
                                                  {"sides", "two-sided-long-edge"},
                                                  {"print-color-mode", "monochrome"},
                                                  {"print-scaling", "auto-fit"}}));
}

TEST(PrintOptions, PageRangesAreClippedToTheDocument) {
    const struct {
        // Both ends are inclusive, and the text counts from 1. In five pages {0,0} gives "1" and
        // {2,-1} gives "3-5". In three pages {1,99} is cut to "2-3", while {5,7} lies wholly past
        // the end and is dropped; if no range is left, the answer is an error.
        std::vector<std::pair<int, int>> ranges;  // 0-based, -1: to the end
        std::size_t pages;
        const char* want;  // nullptr: refused
    } cases[] = {
        {{{1, 2}}, 3, "2-3"},       {{{0, 0}, {2, -1}}, 5, "1,3-5"}, {{{1, 99}}, 3, "2-3"},
        {{{5, 7}, {1, 1}}, 3, "2"}, {{{5, 7}}, 3, nullptr},          {{{-3, 0}}, 1, "1"},
    };
    for (const auto& c : cases) {
        auto got = print::page_ranges_text(c.ranges, c.pages);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            // The page count in this text is fixed at 3, so a new refused case needs a three-page
            // document as well.
            EXPECT_EQ(got.error(), "the chosen pages are not in the document, which has 3 pages");
        }
    }
}

class PrintPdf : public ::testing::Test {
protected:
    // print_pdf refuses any thread but the main one, so the thread running the test is registered
    // as that before each test.
    void SetUp() override { folivane_platform::main_thread::adopt_current_thread(); }
    Scratch scratch;
};

TEST_F(PrintPdf, RefusedOffTheMainThread) {
    const fs::path copy = three_pages(scratch.path());
    ScriptedPanel panel(std::nullopt);
    // A default expected<bool> holds the value false, so finding an error in it later proves that
    // the thread's call stored one.
    std::expected<bool, std::string> got;
    std::thread([&] { got = print::imp::print_pdf(copy.string(), panel); }).join();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "printing must run on the main thread");
    // The thread check comes before the panel: a refused call never shows it.
    EXPECT_TRUE(panel.asked().empty());
}

TEST_F(PrintPdf, CancelPrintToFileAndUnreadableCopies) {
    const fs::path copy = three_pages(scratch.path());
    ScriptedPanel cancel(std::nullopt);
    // Cancelling is an outcome, not an error: the result holds false. Comparing with a bool would
    // fail if it held an error.
    EXPECT_EQ(print::imp::print_pdf(copy.string(), cancel), false);
    ASSERT_EQ(cancel.asked().size(), 1u);
    EXPECT_EQ(cancel.asked()[0].page_count, 3u);

    PrintChoice to_file;
    to_file.output_file = (scratch.path() / "saved.pdf").string();
    ScriptedPanel file_panel(to_file);
    EXPECT_EQ(print::imp::print_pdf(copy.string(), file_panel), true);
    // One copy of all pages is written byte for byte as the print copy, not rebuilt.
    EXPECT_EQ(slurp(*to_file.output_file), slurp(copy));
    struct stat st {};
    ASSERT_EQ(::stat(to_file.output_file->c_str(), &st), 0);
    // A file the user prints to is the user's document: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can be read only by setting it, hence the pair of calls above, the second
    // restoring it at once. With a umask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // Some pages to a file: those pages alone, in the engine's reading.
    PrintChoice some = to_file;
    some.output_file = (scratch.path() / "some.pdf").string();
    some.page_ranges = "1,3";
    ScriptedPanel some_panel(some);
    EXPECT_EQ(print::imp::print_pdf(copy.string(), some_panel), true);
    const std::string written = slurp(*some.output_file);
    auto read = pdf_engine::document::PdfDocument::open(std::vector<std::uint8_t>(written.begin(), written.end()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->page_count(), 2u);

    // A fresh name, because saved.pdf already exists and the check below that nothing was written
    // needs a path no earlier step made.
    to_file.output_file = (scratch.path() / "saved.ps").string();
    to_file.output_format = "ps";
    ScriptedPanel ps_panel(to_file);
    EXPECT_EQ(print::imp::print_pdf(copy.string(), ps_panel).error(),
              "the print copy can only be saved as PDF, not as ps");
    EXPECT_FALSE(fs::exists(*to_file.output_file));

    std::ofstream(scratch.path() / "notes.pdf") << "not a PDF at all";
    // A file that does not parse and one that does not exist give the same error, and both are
    // found out before the panel is asked.
    for (const fs::path& bad : {scratch.path() / "notes.pdf", scratch.path() / "missing.pdf"}) {
        ScriptedPanel panel(PrintChoice{});
        EXPECT_EQ(print::imp::print_pdf(bad.string(), panel).error(), "the print copy could not be read");
        EXPECT_TRUE(panel.asked().empty());
    }
}

// Three pages told apart by their widths (100, 200 and 300 points).
fs::path three_widths(const fs::path& dir) {
    folivane_test::PdfBuilder b;
    // Each page names its parent, while the parent lists the pages. Reserving the parent's object
    // number first lets both refer to each other; its content is set once the list of kids is
    // complete.
    const auto pages = b.reserve();
    std::string kids;
    for (int width : {100, 200, 300})
        kids += b.ref(b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 " + std::to_string(width) +
                            " 400] >>")) +
                " ";
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    const fs::path p = dir / "widths.pdf";
    std::ofstream(p, std::ios::binary) << b.build();
    return p;
}

// The page widths pdfinfo reads in a file, in page order ("1 2 1 2" for
// widths 100 200 100 200).
std::string widths_by_pdfinfo(const fs::path& file) {
    // Giving a page range makes pdfinfo print one numbered size line for each page instead of a
    // single "Page size" line, which the pattern below would not match.
    const auto info =
        folivane_test::run_tool("pdfinfo -f 1 -l 999 '" + file.string() + "'", folivane_test::Stderr::Discard);
    static const std::regex page_size(R"(Page +\d+ size: +(\d+))");
    std::string order;
    for (auto it = std::sregex_iterator(info.output.begin(), info.output.end(), page_size);
         it != std::sregex_iterator(); ++it)
        order += (order.empty() ? "" : " ") + std::to_string(std::stoi((*it)[1].str()) / 100);
    return order;
}

// Copies printed to a file are in the file, as GTK's own print to file
// writes them: collated copy after copy, else each page that many times.
TEST_F(PrintPdf, PrintToFileWritesTheCopies) {
    if (!folivane_test::have_tool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
    const fs::path copy = three_widths(scratch.path());
    // Checks the reading helper on the source itself first, so a wrong order further down comes
    // from the printing.
    ASSERT_EQ(widths_by_pdfinfo(copy), "1 2 3");
    const struct {
        int copies;
        bool collate;
        std::string ranges;
        // Ranges apply before copies: three collated copies of "1,3" read 1 3 1 3 1 3, and two
        // uncollated copies of "2-3" read 2 2 3 3.
        std::string order;
    } cases[] = {
        {1, false, "", "1 2 3"},         {2, true, "", "1 2 3 1 2 3"}, {2, false, "", "1 1 2 2 3 3"},
        {3, true, "1,3", "1 3 1 3 1 3"}, {2, false, "2-3", "2 2 3 3"}, {2, true, "2", "2 2"},
    };
    for (const auto& c : cases) {
        PrintChoice choice;
        choice.copies = c.copies;
        choice.collate = c.collate;
        choice.page_ranges = c.ranges;
        // Every case prints to the same path, so each run must also replace the file left by the
        // one before.
        choice.output_file = (scratch.path() / "copies.pdf").string();
        ScriptedPanel panel(choice);
        const std::string label = std::to_string(c.copies) + (c.collate ? " collated " : " ") + c.ranges;
        ASSERT_EQ(print::imp::print_pdf(copy.string(), panel), true) << label;
        EXPECT_EQ(widths_by_pdfinfo(*choice.output_file), c.order) << label;
        if (folivane_test::have_tool("qpdf")) {
            const auto check =
                folivane_test::run_tool("qpdf --check '" + *choice.output_file + "'", folivane_test::Stderr::Merge);
            EXPECT_EQ(check.status, 0) << label << check.output;
        }
    }
}

// ---- a private scheduler --------------------------------------------------

class PrivateCups : public ::testing::Test {
protected:
    // Runs once for the suite and only records what happened: SetUp turns skip_ into a skipped
    // test and broken_ into a failed one.
    static void SetUpTestSuite() {
        scratch_ = new Scratch();
        const fs::path dir = scratch_->path() / "cups";
        const std::string start =
            fmt::format("bash '{}/app/platform/tests/private_cupsd.sh' '{}'", FOLIVANE_SOURCE_DIR, dir.string());
        const int status = std::system(start.c_str());
        // The pid is read before the status is judged, so that teardown also stops a scheduler
        // left running by a start that reported failure.
        if (fs::exists(dir / "cupsd.pid")) pid_ = std::stoi(slurp(dir / "cupsd.pid"));
        // Exit status 77 from the script means skip; any other non-zero status, or death by a
        // signal, counts as broken.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            skip_ = "cupsd cannot run as this user here (see above)";
            return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            broken_ = "the private cupsd did not start (see above)";
            return;
        }
        const std::string socket = (dir / "cups.sock").string();
        ::setenv("CUPS_SERVER", socket.c_str(), 1);
        // A server name starting with a slash is taken as a domain socket. This call sets it for
        // the CUPS library directly, in case it has already settled on a server, and the
        // environment variable serves whatever reads it later.
        cupsSetServer(socket.c_str());
        out_ = dir / "out" / "testpdf.pdf";
    }
    static void TearDownTestSuite() {
        // Without a pid file pid_ stays 0, and kill with 0 would signal the test's own process
        // group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Signal 0 only asks whether the process still exists. The wait lasts at most 100 × 50
            // ms = 5 s and comes before the scheduler's folder is deleted.
            for (int i = 0; i < 100 && ::kill(pid_, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        // A fatal failure in SetUp keeps the test body from running, so no test prints without the
        // private scheduler.
        ASSERT_TRUE(broken_.empty()) << broken_;
        folivane_platform::main_thread::adopt_current_thread();
    }

    // The newest job of the queue.
    static int last_job() {
        cups_job_t* jobs = nullptr;
        // Asks for finished jobs too, since a job to a file queue may be done before this query,
        // and for those of all users. With no jobs, or on an error, the result is 0.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "testpdf", 0, CUPS_WHICHJOBS_ALL);
        int id = 0;
        for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
        cupsFreeJobs(n, jobs);
        return id;
    }

    // Static because the scheduler and its folder outlive the single tests, each of which gets its
    // own fixture object.
    static Scratch* scratch_;
    static int pid_;
    static std::string skip_;
    static std::string broken_;
    static fs::path out_;
};
Scratch* PrivateCups::scratch_ = nullptr;
int PrivateCups::pid_ = 0;
std::string PrivateCups::skip_;
std::string PrivateCups::broken_;
fs::path PrivateCups::out_;

TEST_F(PrivateCups, TheQueueReceivesThePrintCopyUnchanged) {
    const fs::path copy = three_pages(scratch_->path());
    PrintChoice choice;
    choice.printer = "testpdf";
    ScriptedPanel panel(choice);
    EXPECT_EQ(print::imp::print_pdf(copy.string(), panel), true);
    const std::string want = slurp(copy);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // print_pdf returns once the job is sent, and the scheduler writes the file later. The size
    // only decides when to stop waiting, at most 20 seconds; the content is compared afterwards.
    while (slurp(out_).size() < want.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not dump two binary PDFs into the test
    // output.
    EXPECT_TRUE(slurp(out_) == want) << "the queue's file differs from the print copy";

    PrintChoice unknown;
    unknown.printer = "nosuch";
    ScriptedPanel unknown_panel(unknown);
    EXPECT_EQ(print::imp::print_pdf(copy.string(), unknown_panel).error(),
              "the print job could not be sent: The printer or class does not exist.");
}

TEST_F(PrivateCups, PanelChoicesReachTheJobAttributes) {
    const fs::path copy = three_pages(scratch_->path());
    PrintChoice choice;
    choice.printer = "testpdf";
    choice.copies = 2;
    // The 0-based pages 1 to 2 become "2-3", the form the job attribute is checked against below.
    choice.page_ranges = *print::page_ranges_text({{1, 2}}, 3);
    ScriptedPanel panel(choice);
    // Other tests may have left jobs in this queue, so only an id above this one proves that the
    // call made a new job.
    const int before = last_job();
    EXPECT_EQ(print::imp::print_pdf(copy.string(), panel), true);
    const int job = last_job();
    ASSERT_GT(job, before);

    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = fmt::format("ipp://localhost/jobs/{}", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request itself, which leaves only the response to delete.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ASSERT_NE(response, nullptr) << cupsLastErrorString();
    // The lookup matches the value type as well as the name, so an attribute sent with another
    // type is reported as missing.
    ipp_attribute_t* copies = ippFindAttribute(response, "copies", IPP_TAG_INTEGER);
    ipp_attribute_t* ranges = ippFindAttribute(response, "page-ranges", IPP_TAG_RANGE);
    ipp_attribute_t* scaling = ippFindAttribute(response, "print-scaling", IPP_TAG_KEYWORD);
    ASSERT_NE(copies, nullptr);
    ASSERT_NE(ranges, nullptr);
    ASSERT_NE(scaling, nullptr);
    EXPECT_EQ(ippGetInteger(copies, 0), 2);
    int upper = 0;
    // ippGetRange returns the lower bound and stores the upper one through the pointer.
    EXPECT_EQ(ippGetRange(ranges, 0, &upper), 2);
    EXPECT_EQ(upper, 3);
    // The choice never mentions scaling; this is the value cups_options adds to every job shown
    // above.
    EXPECT_STREQ(ippGetString(scaling, 0, nullptr), "auto-fit");
    ippDelete(response);
}

}  // namespace

}  // namespace print_test
