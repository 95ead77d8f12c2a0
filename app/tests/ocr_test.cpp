// Tesseract as a child process (with fake programs in its place, and the
// real one on a rendered page) and the OCR text-layer run.
#include "folivane_lib/ocr.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>

#include "folivane_objkit/content.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_ocr/pipeline.hpp"
#include "pdf_ocr/tesseract_cli.hpp"

namespace ocr_test {

namespace {

using namespace folivane_lib;
using namespace folivane_lib::ocr;
using folivane_test::TempDir;
using folivane_test::write_file;
using pdf_ocr::engine::OcrPageResult;
using pdf_ocr::engine::OcrWord;

// ---- PNG ------------------------------------------------------------------------

std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& png, std::uint32_t& w, std::uint32_t& h,
                                     png_uint_32 format = PNG_FORMAT_RGB) {
    // libpng wants the structure zeroed and the version set before reading starts. The first call
    // fills in size and format from the header; as the format is then left alone, the second call
    // gives the samples as the file stores them. The format check therefore tells what kind of PNG
    // was written, not what it was converted to.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.format, format);
    w = image.width;
    h = image.height;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which matches the size computed for the
    // buffer.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    return out;
}

TEST(OcrPng, RgbaAndRgbBuffers) {
    // The last pixel is fully transparent: its stored colour is kept.
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 255, 10, 11, 12, 0};
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // encode_png is told only width and height, so it has to tell the two layouts apart by length:
    // for 2 by 2 pixels, 16 bytes are four a pixel and 12 are three. Both must give the same RGB
    // image, with the alpha left out.
    for (const auto* buffer : {&rgba, &rgb}) {
        auto png = encode_png(*buffer, 2, 2);
        ASSERT_TRUE(png) << png.error();
        std::uint32_t w = 0, h = 0;
        EXPECT_EQ(decode_png(*png, w, h), rgb);
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 2u);
    }
    // 15 bytes fit neither layout, and the buffer is refused instead of being read past its end or
    // cut short.
    EXPECT_EQ(encode_png(std::vector<std::uint8_t>(15), 2, 2).error(),
              "OCR_ENGINE_FAILED: page image is 15 bytes for 2x2");
}

TEST(OcrPng, GreyPagesGoAsGreyPngs) {
    // Equal channels everywhere (alpha aside): one grey sample a pixel. One
    // pixel with a channel apart keeps the whole page RGB.
    struct Case {
        std::vector<std::uint8_t> pixels;
        std::size_t bytes_per_pixel;
        bool grey;
    };
    // The first case varies the alpha to show that it has no say in the choice. In the third only
    // the blue of the last pixel is off, by one (254), so the search for a colour must reach the
    // end of the page and allow no tolerance.
    const Case cases[] = {
        {{0, 0, 0, 255, 90, 90, 90, 0, 200, 200, 200, 7, 255, 255, 255, 255}, 4, true},
        {{0, 0, 0, 90, 90, 90, 200, 200, 200, 255, 255, 255}, 3, true},
        {{0, 0, 0, 255, 90, 90, 90, 255, 200, 200, 200, 255, 255, 255, 254, 255}, 4, false},
        {{0, 0, 0, 90, 91, 90, 200, 200, 200, 255, 255, 255}, 3, false},
    };
    for (const Case& c : cases) {
        auto png = encode_png(c.pixels, 2, 2);
        ASSERT_TRUE(png) << png.error();
        std::vector<std::uint8_t> expected;
        // Steps through the input a pixel at a time and keeps the first channel for a grey page or
        // the first three for a coloured one, so the alpha is dropped in both.
        for (std::size_t i = 0; i < c.pixels.size(); i += c.bytes_per_pixel)
            for (std::size_t k = 0; k < (c.grey ? 1u : 3u); ++k) expected.push_back(c.pixels[i + k]);
        std::uint32_t w = 0, h = 0;
        EXPECT_EQ(decode_png(*png, w, h, c.grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB), expected);
    }
}

// ---- the child process ---------------------------------------------------------------

// A component folder whose "tesseract" is a shell script: it answers
// --version with success, otherwise runs `body`.
struct FakeComponent {
    // The folder goes away with this object, so an engine made from it can only be used while the
    // object lives.
    TempDir dir{"ocr-fake"};
    ocr_component::Installed installed;

    explicit FakeComponent(std::string_view body) {
        std::filesystem::create_directories(dir.path() / "bin");
        std::filesystem::create_directories(dir.path() / "tessdata");
        // The language files hold a single letter, since the script in place of the program does
        // not load them; only their names and places matter.
        write_file(dir.path() / "tessdata/eng.traineddata", "x");
        write_file(dir.path() / "tessdata/deu.traineddata", "x");
        set_body(body);
        installed = {dir.path() / "bin/tesseract", dir.path() / "tessdata", {"deu", "eng"}};
    }
    // Writes the script anew under the same path, so an engine that already exists runs the new
    // body at its next recognition. The --version branch comes first, which keeps the body from
    // running, or failing, while an engine is created. Without the execute bit the script could
    // not be started.
    void set_body(std::string_view body) {
        write_file(
            dir.path() / "bin/tesseract",
            "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'tesseract 5'; exit 0; fi\n" + std::string(body) + "\n");
        ::chmod((dir.path() / "bin/tesseract").c_str(), 0755);
    }
};

// A shell command that prints a header and two word rows. The doubled backslashes reach the shell
// as \t and \n, and printf turns them into tabs and line ends. The last columns are left, top,
// width, height, confidence and text.
const std::string TSV_OK =
    "printf "
    "'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
    "5\\t1\\t1\\t1\\t1\\t1\\t10\\t20\\t30\\t12\\t90\\tHello\\n5\\t1\\t1\\t1\\t1\\t2\\t50\\t20\\t30\\t12\\t70\\tworld\\n"
    "'";

// Noise that does not compress: its PNG is larger than a pipe's buffer, so
// a child that never reads leaves the writer blocked until it ends.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h) {
    // The fixed seed gives the same bytes in every run. A page of 200 by 200 keeps 120,000 bytes
    // of colour noise once the alpha is dropped, well over the 64 KiB a Linux pipe usually holds.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    std::mt19937 rng(7);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    return px;
}

// The listing opens a descriptor of its own and counts it too. That happens at every call alike,
// so comparing two counts still shows a leak.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// True only if this process has no child of any kind. A child still running makes waitpid return
// 0, and one that ended without being collected makes it return its process number; both count as
// left behind.
bool no_child_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ComponentTesseract, ArgumentsEnvironmentAndWords) {
    // The script notes its arguments, two environment variables and its whole input beside itself,
    // then answers with the two words. It reads standard input to the end before it prints.
    FakeComponent fake(
        "d=$(dirname \"$0\"); printf '%s\\n' \"$@\" > \"$d/args\"; "
        "echo \"$TESSDATA_PREFIX $OMP_THREAD_LIMIT\" > \"$d/env\"; cat > \"$d/input.png\"; " +
        TSV_OK);
    const std::vector<std::string> langs = {"deu", "eng"};
    auto engine = ComponentTesseract::create(fake.installed, langs);
    ASSERT_TRUE(engine) << engine.error();
    // The languages are joined in the order they were asked for, in the form Tesseract takes after
    // -l.
    EXPECT_EQ(engine->languages(), "deu+eng");
    const std::vector<std::uint8_t> rgba(4 * 3 * 2, 200);
    auto result = engine->recognize(rgba, 3, 2, 300);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->words.size(), 2u);
    // The table gives left, top, width and height, while a word holds two corners: 50 + 30 = 80
    // and 20 + 12 = 32. The confidence of 70 becomes 0.7.
    EXPECT_EQ(result->words[1], (OcrWord{"world", 50, 20, 80, 32, 0.7f}));
    // The mean of 0.9 and 0.7.
    EXPECT_FLOAT_EQ(result->mean_confidence, 0.8f);
    EXPECT_EQ(result->width, 3u);
    EXPECT_EQ(result->height, 2u);

    const std::string bin = (fake.dir.path() / "bin").string();
    const std::string tessdata = (fake.dir.path() / "tessdata").string();
    // The script prints each argument on its own line, so this checks their order and also that
    // none was split or joined.
    EXPECT_EQ(folivane_test::read_file(bin + "/args"),
              "stdin\nstdout\n--tessdata-dir\n" + tessdata + "\n--dpi\n300\n-l\ndeu+eng\n-c\ntessedit_create_tsv=1\n");
    EXPECT_EQ(folivane_test::read_file(bin + "/env"), tessdata + " 1\n");
    // The page arrived whole, as the PNG encode_png makes.
    const std::string sent = folivane_test::read_file(bin + "/input.png");
    const auto png = encode_png(rgba, 3, 2).value();
    EXPECT_EQ(sent, std::string(png.begin(), png.end()));
}

TEST(ComponentTesseract, FailingProgramsGiveTheirTexts) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // A failing status gives all of standard error, trimmed at both ends but with its inner line
    // break kept. A program that ends well but prints no table is a failure too, with the last
    // line of its messages or "no message". The flood of 700,000 lines of 15 bytes is about 10 MB:
    // it has to be read while the program runs, or the program would block on a full pipe and
    // never end.
    const Case cases[] = {
        {"exit 1 with a message", "cat > /dev/null; echo 'Error in pixRead: bad' >&2; echo ' cannot read ' >&2; exit 1",
         "OCR_ENGINE_FAILED: Tesseract exited with exit status: 1: Error in pixRead: bad\n cannot read"},
        {"exit 2, nothing said", "cat > /dev/null; exit 2",
         "OCR_ENGINE_FAILED: Tesseract exited with exit status: 2: "},
        {"exit 0 without output", "cat > /dev/null; exit 0",
         "OCR_ENGINE_FAILED: Tesseract produced no recognition output: no message"},
        {"never reads its input", "exit 0",
         "OCR_ENGINE_FAILED: the page could not be handed to Tesseract: Broken pipe (os error 32)"},
        {"sleeps for ever", "exec sleep 1000", "OCR_ENGINE_FAILED: Tesseract did not finish: no answer within 1 s"},
        {"10 MB on standard error",
         "cat > /dev/null; yes 'Error in noise' | head -n 700000 >&2; echo '  the real problem ' >&2; exit 0",
         "OCR_ENGINE_FAILED: Tesseract produced no recognition output: the real problem"},
        {"killed by a signal", "cat > /dev/null; kill -9 $$", "OCR_ENGINE_FAILED: Tesseract exited with signal: 9: "},
    };
    // Larger than the pipe, so the program that exits without reading surely breaks the write.
    // With a small page the write could succeed and the failure would read differently.
    const auto page = noise(200, 200);
    for (const Case& c : cases) {
        FakeComponent fake(c.body);
        // The sleeper uses exec so that sleep takes the place of the shell. Killing the child then
        // ends sleep itself, and no grandchild stays behind with the pipes open. It does not read
        // its input either, so the time limit has to hold while the page is still being written.
        const std::vector<std::string> langs = {"eng"};
        // Only the sleeper meets the limit; the others get room on a busy machine.
        const bool sleeper = c.body.starts_with("exec sleep");
        auto engine = ComponentTesseract::create(fake.installed, langs, std::chrono::seconds(sleeper ? 1 : 60));
        ASSERT_TRUE(engine) << c.name << ": " << engine.error();
        const auto start = std::chrono::steady_clock::now();
        auto result = engine->recognize(page, 200, 200, 300);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        if (sleeper) {
            // A wide bound for a slow machine, yet far below the 1000 seconds the program would
            // sleep if it were waited for and not killed.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
        }
        // Each way of failing, the killed ones included, must also collect the child.
        EXPECT_TRUE(no_child_left()) << c.name;
    }
}

TEST(ComponentTesseract, CreationFailures) {
    // The program itself would start without trouble, so the first two errors can come only from
    // the choice of languages.
    FakeComponent fake("exit 0");
    const std::vector<std::string> eng = {"eng"}, none, fra = {"fra"};
    EXPECT_EQ(ComponentTesseract::create(fake.installed, none).error(), "OCR_LANGUAGE_MISSING: no language chosen");
    EXPECT_EQ(ComponentTesseract::create(fake.installed, fra).error(), "OCR_LANGUAGE_MISSING:fra");

    // This script lacks the --version branch that set_body puts in front, so the trial run at
    // creation gets the status 3.
    write_file(fake.installed.executable, "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(ComponentTesseract::create(fake.installed, eng).error(),
              "OCR_ENGINE_FAILED: Tesseract --version exited with exit status: 3");
    ::chmod(fake.installed.executable.c_str(), 0644);
    // The file is there but has lost its execute bit, which is reported as a different system
    // error from the missing file below.
    EXPECT_EQ(ComponentTesseract::create(fake.installed, eng).error(),
              "OCR_ENGINE_FAILED: could not start Tesseract: Permission denied (os error 13)");
    // Works on a copy, so the fake component keeps its own path.
    auto missing = fake.installed;
    missing.executable = fake.dir.path() / "bin/none";
    EXPECT_EQ(ComponentTesseract::create(missing, eng).error(),
              "OCR_ENGINE_FAILED: could not start Tesseract: No such file or directory (os error 2)");
    // A child may have been made before the program turned out not to start; it must have been
    // collected as well.
    EXPECT_TRUE(no_child_left());
}

TEST(ComponentTesseract, HundredRecognitionsLeaveNothingBehind) {
    FakeComponent fake("cat > /dev/null; " + TSV_OK);
    const std::vector<std::string> eng = {"eng"};
    auto engine = ComponentTesseract::create(fake.installed, eng, std::chrono::seconds(60));
    ASSERT_TRUE(engine);
    // Its 12,288 bytes of colour noise fit into a pipe, unlike the larger page used for the
    // sleeper below. The program that exits without reading may therefore fail at the write or for
    // lack of output, and the loop checks only that it fails.
    const auto page = noise(64, 64);
    // Counted after the engine exists, so whatever it keeps open for its lifetime is in the figure
    // and only what recognitions add would show.
    const std::size_t before = open_descriptors();
    // The null entry stands for the script that answers. Over 100 rounds each entry gets 25 turns,
    // so 25 recognitions succeed and 75 fail.
    const char* bodies[] = {"cat > /dev/null; exit 1", "exit 0", "cat > /dev/null; exit 0", nullptr};
    for (int i = 0; i < 100; ++i) {
        // Mostly answers, some failures of every quick kind.
        const char* body = bodies[i % 4];
        fake.set_body(body ? std::string(body) : "cat > /dev/null; " + TSV_OK);
        auto result = engine->recognize(page, 64, 64, 300);
        EXPECT_EQ(result.has_value(), body == nullptr) << i;
    }
    // One that has to be killed.
    fake.set_body("exec sleep 1000");
    // The limit is given when an engine is created, so the kill needs a second engine with a short
    // one. The first keeps its 60 seconds and does not fail on a busy machine.
    auto impatient = ComponentTesseract::create(fake.installed, eng, std::chrono::seconds(1));
    ASSERT_TRUE(impatient);
    EXPECT_FALSE(impatient->recognize(noise(200, 200), 200, 200, 300));
    // Each recognition needs pipes to the child, and one end forgotten on any path, the killed one
    // included, would make this count grow.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(no_child_left());
}

// ---- the real Tesseract on a page our renderer drew -----------------------------------

std::string hello_document() {
    // One line in 48 point type, which is 200 pixels at 300 dpi, large enough to be read without
    // doubt, so the test turns on how Tesseract is run and not on how well it reads.
    const std::string content = "BT /F1 48 Tf 72 600 Td (HELLO 42) Tj ET";
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto page =
        b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
              b.ref(font) + " >> >> /Contents " + b.ref(stream) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

TEST(ComponentTesseract, MatchesTesseractOnTheSamePng) {
    const auto& manifest = ocr_component::built_in_manifest();
    ASSERT_TRUE(manifest);
    // The staged component of this build tree.
    const auto folder = std::filesystem::path(FOLIVANE_BUILD_DIR) / "share/folivane/resources/ocr";
    auto installed = ocr_component::resolve(folder, **manifest, ocr_component::platform_key());
    ASSERT_TRUE(installed) << installed.error();

    const std::string pdf = hello_document();
    auto view = pdf_engine::document::PdfDocument::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    ASSERT_TRUE(view);
    pdf_engine::document::RenderOptions options;
    options.dpi = 300;
    options.annotations = false;
    auto image = view->render_page(0, options);
    ASSERT_TRUE(image);
    // 612 points at 300 dpi: 612 / 72 × 300 = 2550.
    EXPECT_EQ(image->width, 2550u);

    const std::vector<std::string> eng = {"eng"};
    auto engine = ComponentTesseract::create(*installed, eng);
    ASSERT_TRUE(engine) << engine.error();
    auto ours = engine->recognize(image->pixels, image->width, image->height, 300);
    ASSERT_TRUE(ours) << ours.error();

    TempDir tmp("ocr-hello");
    // The same encoder makes the file for the command line, so both runs see the same image and a
    // difference can come only from the way the program is started or its output read.
    const auto png = encode_png(image->pixels, image->width, image->height).value();
    write_file(tmp.file("page.png"), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    const auto cli = folivane_test::run_tool(
        // Debian's own data folder (the staged one links to its files), which
        // also holds the "tsv" configuration the command line names.
        fmt::format("OMP_THREAD_LIMIT=1 tesseract {} - --dpi 300 -l eng tsv", tmp.file("page.png").string()),
        folivane_test::Stderr::Discard);
    ASSERT_EQ(cli.status, 0);
    // The text, box and confidence of each word are compared, not only the text. Both runs use one
    // thread, 300 dpi and English.
    const auto theirs = pdf_ocr::tesseract_cli::parse_tsv(cli.output);
    ASSERT_EQ(ours->words.size(), 2u);
    EXPECT_EQ(ours->words, theirs);
    EXPECT_EQ(ours->words[0].text, "HELLO");
    EXPECT_EQ(ours->words[1].text, "42");
}

// ---- the run ----------------------------------------------------------------------

// An engine that answers from a list, one entry per call, and counts calls.
class ScriptedEngine : public pdf_ocr::engine::OcrEngine {
public:
    // The list must not be empty, because the call number is taken modulo its size. After the last
    // entry it starts again from the first, and an entry that holds an error makes that call fail.
    std::vector<std::expected<std::vector<OcrWord>, std::string>> answers;
    // Mutable because recognize is const. Its length is also the number of calls so far, so the
    // answer has to be picked before the new width is added.
    mutable std::vector<std::uint32_t> sizes;  // width of each image seen

    std::expected<OcrPageResult, std::string> recognize(std::span<const std::uint8_t>, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t) const override {
        const auto& answer = answers.at(sizes.size() % answers.size());
        sizes.push_back(width);
        if (!answer) return std::unexpected(answer.error());
        OcrPageResult r{*answer, pdf_ocr::engine::mean_confidence(*answer), width, height};
        return r;
    }
};

// Pages of 72 × 72 points whose contents show the given texts.
struct RunFixture {
    // The same bytes are loaded twice: the document receives the text layer, while the view is
    // what the pages are drawn from.
    folivane_objkit::document::Document document;
    std::optional<pdf_engine::document::PdfDocument> view;

    explicit RunFixture(const std::vector<std::string>& texts) {
        folivane_test::PdfBuilder b;
        const auto pages = b.reserve();
        std::string kids;
        for (const std::string& t : texts) {
            // An empty text gives a page with a filled rectangle and no text at all. The texts go
            // in unescaped and no font is set, which is enough for counting the bytes shown.
            const auto stream = b.add_stream("", t.empty() ? std::string("0 0 1 1 re f") : "BT (" + t + ") Tj ET");
            kids += b.ref(b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 72 72] /Contents " +
                                b.ref(stream) + " >>")) +
                    " ";
        }
        b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>");
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
        const std::string pdf = b.build();
        const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
        document = folivane_objkit::document::Document::load_mem(bytes).value();
        // The view is an optional because it can be opened only after the bytes are built in the
        // constructor's body.
        view.emplace(pdf_engine::document::PdfDocument::open(bytes).value());
    }
};

struct Progressed {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    // The function returned keeps a pointer to this object, so the object must stay in place and
    // outlive the run.
    Progress receiver() {
        return [this](std::uint32_t d, std::uint32_t t) { calls.emplace_back(d, t); };
    }
};

// The mean confidence is (0.5 + 1.0) / 2 = 0.75. The boxes are in pixels and lie within the 300 by
// 300 image of a fixture page.
const std::vector<OcrWord> WORDS = {{"scanned", 10, 10, 200, 60, 0.5f}, {"words", 10, 100, 150, 150, 1.0f}};

TEST(AddTextLayer, ReportsEveryPageAndProgressesPerRecognition) {
    // Pages: no text, 10 bytes (has text), 9 bytes (needs OCR).
    RunFixture f({"", "0123456789", "012345678"});
    ScriptedEngine engine;
    // The second call, which is for page 3, answers with no words. That is a valid result and no
    // failure.
    engine.answers = {WORDS, std::vector<OcrWord>{}};
    Progressed progress;
    // An empty selection stands for all pages of the document.
    const std::vector<std::uint32_t> pages;
    auto report = add_text_layer(f.document, *f.view, engine, pages, "eng+deu", progress.receiver());
    ASSERT_TRUE(report) << report.error();
    // The two pages without new words differ: page 2 was left alone and has confidence 1.0, while
    // page 3 was recognised and found empty and has 0.0.
    EXPECT_EQ(
        report->to_json().dump(),
        R"({"pages_considered":3,"pages_recognised":2,"pages_with_text_already":1,"words":2,"language":"eng+deu",)"
        R"("pages":[{"page":1,"recognised":true,"words":2,"confidence":0.75},)"
        R"({"page":2,"recognised":false,"words":0,"confidence":1.0},)"
        R"({"page":3,"recognised":true,"words":0,"confidence":0.0}]})");
    // The first number counts the pages handed to the engine and the second the pages considered.
    // Page 3 is reported as 2 of 3, since page 2 causes no call.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}}));
    // 72 points at 300 dpi.
    EXPECT_EQ(engine.sizes, (std::vector<std::uint32_t>{300, 300}));
    const auto ids = f.document.get_pages();
    // The first page now shows text; the third (no words) is unchanged.
    EXPECT_FALSE(pdf_ocr::pipeline::page_needs_ocr(f.document, ids.at(1), 10));
    EXPECT_TRUE(pdf_ocr::pipeline::page_needs_ocr(f.document, ids.at(3), 10));
}

TEST(AddTextLayer, SelectionOrderRepeatsAndRefusals) {
    RunFixture f({"", "", "", "", ""});
    ScriptedEngine engine;
    engine.answers = {WORDS};
    Progressed progress;
    // The selection is worked through in the order given, neither sorted nor freed of repeats, so
    // the report has an entry for each visit.
    const std::vector<std::uint32_t> order = {5, 2, 5};
    auto report = add_text_layer(f.document, *f.view, engine, order, "eng", progress.receiver());
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->pages.size(), 3u);
    EXPECT_EQ(report->pages[0].page, 5u);
    EXPECT_EQ(report->pages[1].page, 2u);
    // The second visit sees the layer of the first.
    EXPECT_FALSE(report->pages[2].recognised);
    // Three visits but two recognitions: the second visit to page 5 makes no call.
    EXPECT_EQ(progress.calls.size(), 2u);

    // The pages count from 1 to 5 here, so these are the nearest numbers outside the range on
    // either side.
    for (const std::uint32_t bad : {0u, 6u}) {
        ScriptedEngine unused;
        unused.answers = {WORDS};
        // Page 1 is valid and still without text, so it would be recognised if the run started.
        // That the engine is never called shows the whole selection is checked first.
        const std::vector<std::uint32_t> sel = {1, bad};
        EXPECT_EQ(add_text_layer(f.document, *f.view, unused, sel, "eng", {}).error(),
                  fmt::format("OCR_PAGE_OUT_OF_RANGE:{}", bad));
        EXPECT_TRUE(unused.sizes.empty());
    }
}

TEST(AddTextLayer, EngineFailureEndsTheRun) {
    RunFixture f({"", "", ""});
    ScriptedEngine engine;
    engine.answers = {WORDS,
                      std::unexpected(std::string("OCR_ENGINE_FAILED: Tesseract exited with exit status: 1: x"))};
    Progressed progress;
    const std::vector<std::uint32_t> all;
    auto report = add_text_layer(f.document, *f.view, engine, all, "eng", progress.receiver());
    ASSERT_FALSE(report);
    // The run puts its own code and words in front of the engine's message and leaves that message
    // whole, so the code appears twice.
    EXPECT_EQ(report.error(),
              "OCR_ENGINE_FAILED: OCR engine error: OCR_ENGINE_FAILED: Tesseract exited with exit status: 1: x");
    // The call for the second page is made although its recognition fails, so a progress call does
    // not mean that the page succeeded. The third page is never reached.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}}));
}

// An engine in two steps that notes when each step runs. A recognition
// waits (a while at most) for the next page to be prepared: with the next
// page drawn during the recognition, it is.
class TwoStepEngine : public pdf_ocr::engine::OcrEngine {
public:
    std::uint32_t failing_prepare = 0;  // 1-based; 0: none fails
    std::uint32_t pages = 0;            // pages the run will recognise
    // Guards the counter and the events, since a page can be prepared while another is being
    // recognised, on different threads.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::uint32_t prepared = 0;
    mutable std::vector<std::string> events;

    std::expected<OcrPageResult, std::string> recognize(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
                                                        std::uint32_t) const override {
        // Makes a run fail if it takes the one-step way, so the tests below cannot pass without
        // the two steps.
        return std::unexpected(std::string("not in two steps"));
    }
    std::expected<pdf_ocr::engine::PreparedPage, std::string> prepare(std::span<const std::uint8_t>,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height) const override {
        std::lock_guard lock(mutex);
        // The count, the event and the wake-up come before the failure is decided. A recognition
        // waiting for this page is thus released even when the preparation fails, and does not sit
        // out its time limit.
        ++prepared;
        events.push_back(fmt::format("prepare {}", prepared));
        changed.notify_all();
        if (prepared == failing_prepare)
            return std::unexpected(std::string("OCR_ENGINE_FAILED: could not encode the page image: test"));
        // No image data is kept, as the recognition below uses only the size.
        return pdf_ocr::engine::PreparedPage{{}, width, height};
    }
    std::expected<OcrPageResult, std::string> recognize_prepared(const pdf_ocr::engine::PreparedPage& page,
                                                                 std::uint32_t) const override {
        // The wait gives this lock up while it sleeps; otherwise prepare could never enter to
        // raise the count.
        std::unique_lock lock(mutex);
        // The number of this recognition, from 1, found by counting those already noted.
        const std::uint32_t mine =
            static_cast<std::uint32_t>(std::count_if(events.begin(), events.end(),
                                                     [](const std::string& e) { return e.starts_with("recognise"); }) +
                                       1);
        // The first recognition waits until a second page has been prepared, and so on; the last
        // has no next page and does not wait. If nothing comes in 20 seconds the event is marked
        // "alone", so a run without drawing ahead fails on the list of events and does not hang.
        const bool next_drawn =
            mine >= pages || changed.wait_for(lock, std::chrono::seconds(20), [&] { return prepared > mine; });
        events.push_back(fmt::format("recognise {}{}", mine, next_drawn ? "" : " alone"));
        return OcrPageResult{WORDS, pdf_ocr::engine::mean_confidence(WORDS), page.width, page.height};
    }
};

TEST(AddTextLayer, NextPageIsDrawnDuringARecognitionWithTheSameEffects) {
    {
        RunFixture f({"", "0123456789", "", ""});
        TwoStepEngine engine;
        // Three of the four pages, as the second already has text. A higher number would make the
        // last recognition wait for a page that never comes.
        engine.pages = 3;
        Progressed progress;
        auto report = add_text_layer(f.document, *f.view, engine, {}, "eng", progress.receiver());
        ASSERT_TRUE(report) << report.error();
        // Each page is prepared before the recognition ahead of it ends, and only one page is
        // drawn ahead: the third waits until the first recognition is over. The page with text is
        // neither prepared nor recognised.
        EXPECT_EQ(engine.events, (std::vector<std::string>{"prepare 1", "prepare 2", "recognise 1", "prepare 3",
                                                           "recognise 2", "recognise 3"}));
        EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4}, {2, 4}, {3, 4}}));
        EXPECT_EQ(report->pages_recognised, 3u);
        EXPECT_FALSE(report->pages[1].recognised);
    }
    {
        // The page drawn ahead fails to be prepared: its failure comes at its
        // turn, after the page before it was recognised and reported.
        RunFixture f({"", "", ""});
        TwoStepEngine engine;
        engine.pages = 3;
        engine.failing_prepare = 2;
        Progressed progress;
        auto report = add_text_layer(f.document, *f.view, engine, {}, "eng", progress.receiver());
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error(),
                  "OCR_ENGINE_FAILED: OCR engine error: OCR_ENGINE_FAILED: could not encode the page image: test");
        // The second call is made when the page's turn comes, although its preparation had failed
        // earlier.
        EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}}));
        EXPECT_EQ(engine.events, (std::vector<std::string>{"prepare 1", "prepare 2", "recognise 1"}));
    }
    {
        // A page chosen twice is drawn ahead, then dropped once the first
        // visit's layer shows it needs nothing more.
        RunFixture f({"", ""});
        TwoStepEngine engine;
        // Counts recognitions and not visits: page 1 is recognised once and page 2 once.
        engine.pages = 2;
        Progressed progress;
        const std::vector<std::uint32_t> order = {1, 1, 2};
        auto report = add_text_layer(f.document, *f.view, engine, order, "eng", progress.receiver());
        ASSERT_TRUE(report) << report.error();
        EXPECT_FALSE(report->pages[1].recognised);
        EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}}));
        // The second preparation is page 1 drawn again for its repeated visit. It releases the
        // first recognition and then goes unused; the third is page 2, which becomes the second
        // recognition.
        EXPECT_EQ(engine.events,
                  (std::vector<std::string>{"prepare 1", "prepare 2", "recognise 1", "prepare 3", "recognise 2"}));
    }
}

}  // namespace

}  // namespace ocr_test
