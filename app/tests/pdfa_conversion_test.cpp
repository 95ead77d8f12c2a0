// The application's PDF/A conversion: the level text, the failures of each
// step (nothing written where the result cannot be opened or the folder is
// closed), and "convert_to_pdfa" over the command core with its answer,
// the protection check and the written file.
#include "folivane_lib/pdfa_conversion.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/pdfa_bodies.hpp"
#include "folivane_lib/image_decoders.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace pdfa_conversion_test {

namespace {

using namespace bodies_test;
using folivane_lib::convert_doc_to_pdfa;
using folivane_lib::parse_pdfa_level;
using folivane_objkit::document::Document;
using open_document_test::Bytes;
using pdf_manip::pdfa::PdfATarget;
namespace fs = std::filesystem;

// The argument is the text as the parser quotes it, trimmed and in lower case, not as the caller
// typed it.
std::string unknown(std::string_view quoted) {
    return fmt::format("Unknown PDF/A level: '{}'. Expected: 1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e", quoted);
}

TEST(PdfaConversion, LevelText) {
    // All of these name level 2b: case, outer blanks, an inner blank and the prefix with its
    // separators do not matter, and a bare "2" falls back to b.
    for (const std::string_view text : {"PDF/A-2B", " pdfa-2b ", "pdf/a2b", "PDFA2B", "A-2B", "2B", "2", "a 2b"}) {
        SCOPED_TRACE(std::string(text));
        const auto parsed = parse_pdfa_level(text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->level, pdf_compliance::PdfALevel::A2b);
        EXPECT_EQ(parsed->target, PdfATarget::Pdfa2b);
        // The target's numeric value is pinned as well as its name, so reordering the enumeration
        // would fail here.
        EXPECT_EQ(static_cast<int>(*parsed->target), 2);
    }
    // A part number alone means its b level, as "1" and "3" show; a letter that is given is kept.
    const struct {
        std::string_view text;
        PdfATarget target;
    } others[] = {{"1", PdfATarget::Pdfa1b},
                  {"3", PdfATarget::Pdfa3b},
                  {"pdf/a-1a", PdfATarget::Pdfa1a},
                  {"2U", PdfATarget::Pdfa2u},
                  {"3u", PdfATarget::Pdfa3u}};
    for (const auto& c : others) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_pdfa_level(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->target, c.target);
    }
    // Part 4 is a known level without a conversion target. Parsing therefore succeeds, and it is
    // left to the conversion to refuse it.
    const auto four = parse_pdfa_level("PDF/A-4F");
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->level, pdf_compliance::PdfALevel::A4f);
    EXPECT_FALSE(four->target.has_value());

    // Part 1 has no u level, and "pdf/a-" has nothing left after the prefix. The quoted column
    // shows the clean-up: "  PDF/A-5 " is reported as "pdf/a-5".
    const struct {
        std::string_view text;
        std::string quoted;
    } refused[] = {
        {"1u", "1u"},
        {"", ""},
        {"pdf/a-", "pdf/a-"},
        {"  PDF/A-5 ", "pdf/a-5"},
        // Full-width letters lower-case to full-width letters, which no
        // level is written with.
        {"\uFF30\uFF24\uFF26/A-2B", "\uFF50\uFF44\uFF46/a-2b"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_pdfa_level(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), unknown(c.quoted));
    }
}

Document simple() {
    const std::string text = folivane_test::simple_document(1, "BT /F1 12 Tf 72 700 Td (converted) Tj ET");
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // EXPECT rather than ASSERT, because the function returns a value. If loading failed, the
    // caller gets an empty document and the failure is already recorded.
    EXPECT_TRUE(doc.has_value());
    return doc ? std::move(*doc) : Document();
}

TEST(PdfaConversion, FailuresWriteNothing) {
    open_document_test::ScratchDir dir;
    int calls = 0;
    // A converter that reports success but hands back bytes that are no PDF. It takes the place of
    // the real one as the last argument, and its counter shows whether the conversion got that
    // far.
    const folivane_lib::PdfABytesConverter garbage = [&](std::span<const std::uint8_t>,
                                                         const pdf_manip::pdfa::PdfAConvertOptions&,
                                                         const std::function<void()>&) {
        ++calls;
        const std::string junk = "not a PDF at all";
        return std::expected<std::pair<Bytes, pdf_manip::pdfa::PdfAConvertReport>, pdf_manip::pdfa::PdfAConvertError>(
            std::pair{Bytes(junk.begin(), junk.end()), pdf_manip::pdfa::PdfAConvertReport{}});
    };
    Document doc = simple();
    const fs::path target = dir.path() / "out.pdf";

    auto four = convert_doc_to_pdfa(doc, "PDF/A-4F", target.string(), garbage);
    ASSERT_FALSE(four.has_value());
    EXPECT_EQ(four.error(), "PDF/A-4 is not supported by the converter; choose 1b, 2a, 2b, 2u, 3a, 3b or 3u");
    // The level is refused before the converter is run.
    EXPECT_EQ(calls, 0);

    auto reparsed = convert_doc_to_pdfa(doc, "2b", target.string(), garbage);
    ASSERT_FALSE(reparsed.has_value());
    EXPECT_TRUE(reparsed.error().starts_with("The PDF/A output could not be re-parsed: ")) << reparsed.error();
    // The converter ran once and its output was rejected before anything was written: the result
    // is opened again first, and only then saved.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(target));

    // A folder that cannot take the file: one without write permission
    // (root writes there anyway, so that case needs an ordinary user), and
    // a "folder" that is a file. Nothing is left beside the target.
    const fs::path closed = dir.path() / "closed";
    fs::create_directory(closed);
    ::chmod(closed.c_str(), 0555);
    // Asks whether the closed folder really refuses this user. For root it does not, and the
    // checks that depend on it are skipped.
    const bool enforced = ::access(closed.c_str(), W_OK) != 0;
    // Without a fourth argument the real converter runs, so the failure here comes from saving and
    // not from the converted bytes.
    auto unsaved = convert_doc_to_pdfa(doc, "2b", (closed / "out.pdf").string());
    ::chmod(closed.c_str(), 0755);
    // The permissions are already restored at this point, so an assertion that leaves the test
    // early does not leave a closed folder behind.
    if (enforced) {
        ASSERT_FALSE(unsaved.has_value());
        EXPECT_TRUE(unsaved.error().starts_with("Failed to save PDF/A document: ")) << unsaved.error();
        // An empty folder also rules out a temporary file left over from the failed save.
        EXPECT_TRUE(fs::is_empty(closed));
    }
    const fs::path not_a_folder = dir.path() / "file";
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is used as a folder.
    std::ofstream(not_a_folder) << "x";
    auto nowhere = convert_doc_to_pdfa(doc, "2b", (not_a_folder / "out.pdf").string());
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_TRUE(nowhere.error().starts_with("Failed to save PDF/A document: ")) << nowhere.error();
    // The two entries are "closed" and "file". The listing does not descend, so the count is the
    // same for root, whose output would lie inside "closed".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(PdfaConversion, ConvertsAndValidatesTheWrittenFile) {
    open_document_test::ScratchDir dir;
    Document doc = simple();
    Bytes serialised;
    folivane_objkit::writer::VecSink sink(serialised);
    // Saves a clone so that the document to be converted stays as it was loaded. The length of
    // these bytes is what the result must report as its input size.
    ASSERT_TRUE(doc.clone().save_internal(sink).has_value());
    const fs::path target = dir.path() / "out.pdf";
    // The level is given with blanks and a prefix, while the result names it in its standard form,
    // "PDF/A-1B".
    auto result = convert_doc_to_pdfa(doc, " PDF/A-1B ", target.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->output_path, target.string());
    EXPECT_EQ(result->input_bytes, serialised.size());
    EXPECT_EQ(result->output_bytes, fs::file_size(target));
    EXPECT_EQ(result->validation.conformance_level, "PDF/A-1B");
    EXPECT_EQ(result->report.page_count, 1u);
    const auto bytes = open_document_test::read_file(target);
    // PDF/A-1 is built on PDF 1.4, so the header must carry that version.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.4");
}

// Runs the conversion as a command on the document held in the session, with a fresh state for
// each test. The conversion writes to a path of the test's choosing, so both the reply and the
// file can be examined.
class PdfaConvertCommand : public ::testing::Test {
protected:
    PdfaConvertCommand() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        bodies::register_pdfa_bodies(dispatcher);
    }
    // The password matters beyond opening the file: the same encrypted bytes opened with the user
    // or the owner password give the command different rights.
    void open(const Bytes& bytes, std::optional<std::string> password = std::nullopt) {
        auto doc = OpenDocument::open_bytes_with_password(bytes, password);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    std::string convert(const fs::path& out, std::string_view level = "2b") {
        // The request spells its key "outputPath", while the reply has "output_path".
        return call_and_wait(dispatcher, handle, "convert_to_pdfa",
                             nlohmann::json{{"level", level}, {"outputPath", out.string()}}.dump());
    }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(PdfaConvertCommand, AnswersInTheRecordsOrder) {
    open_document_test::ScratchDir dir;
    open(open_document_test::to_bytes(folivane_test::simple_document(2)));
    const fs::path out = dir.path() / "converted.pdf";
    const std::string answer = convert(out);
    ASSERT_TRUE(answer.starts_with("ok:{\"validation\":{")) << answer;
    const auto json = nlohmann::json::parse(answer.substr(3));
    // nlohmann's map sorts its keys: the order is checked on the text.
    std::size_t at = 0;
    // Each search starts where the previous key was found, so a key that comes too early in the
    // text is not found and fails the test.
    for (const std::string_view key : {"\"validation\"", "\"report\"", "\"output_path\"", "\"input_bytes\"",
                                       "\"output_bytes\"", "\"size_ratio\"", "\"elapsed_ms\""}) {
        const auto found = answer.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_EQ(json["output_bytes"].get<std::uint64_t>(), fs::file_size(out));
    EXPECT_EQ(json["output_path"], out.string());
    EXPECT_EQ(json["validation"]["conformance_level"], "PDF/A-2B");
}

TEST_F(PdfaConvertCommand, ProtectionDecidesWhetherToConvert) {
    if (!open_document_test::have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    open_document_test::ScratchDir dir;
    const fs::path plain = dir.path() / "plain.pdf";
    const fs::path locked = dir.path() / "locked.pdf";
    {
        const auto bytes = open_document_test::to_bytes(folivane_test::simple_document(1));
        // The unnamed stream is closed when the statement ends, so qpdf finds the whole file on
        // disk.
        std::ofstream(plain, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The two passwords differ so that each role can be tried on one file. The lone "--" ends the
    // encryption options; the input and output paths follow it.
    const auto made = open_document_test::run_qpdf(
        {"--encrypt", "user", "owner", "256", "--modify=none", "--extract=n", "--", plain.string(), locked.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const Bytes encrypted = open_document_test::read_file(locked);

    // With the user password the restrictions apply, so the command must refuse and write nothing.
    open(encrypted, "user");
    const fs::path refused = dir.path() / "refused.pdf";
    EXPECT_EQ(convert(refused),
              "err:\"PDF/A conversion would remove this document's protection; open it with its owner password to "
              "convert it\"");
    EXPECT_FALSE(fs::exists(refused));

    // The same bytes opened with the owner password may be converted. Encryption is not allowed in
    // PDF/A, so the output loses it, and the report has to say so.
    open(encrypted, "owner");
    const fs::path out = dir.path() / "owner.pdf";
    const std::string answer = convert(out);
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    const auto json = nlohmann::json::parse(answer.substr(3));
    const auto& warnings = json["report"]["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "the document's password protection was removed: PDF/A does not allow encryption"),
              warnings.end());
    // qpdf confirms from the written file itself that the encryption is gone, independently of
    // what the reply claims.
    const auto shown = open_document_test::run_qpdf({"--show-encryption", out.string()});
    EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
}

// An XFA form is converted as the static form it draws: the packets go, the
// laid-out content stays, and the report does not speak of a removed form.
TEST_F(PdfaConvertCommand, XfaFormIsConvertedAsItsStaticCopy) {
    // Installed before the form is opened and converted; no other test here does it, so this one
    // must not rely on their having run.
    folivane_lib::install_xfa_flattener();
    folivane_test::xfa::GeneratorOptions options;
    options.mix = folivane_test::xfa::Mix::Static;
    const auto form = folivane_test::xfa::generate(3, options);
    // The array shape stores the form as a list of named packets under /XFA instead of one stream.
    const std::string pdf = folivane_test::xfa::generated_pdf(form, folivane_test::XfaShape::Array).bytes;
    open(open_document_test::to_bytes(pdf));
    open_document_test::ScratchDir dir;
    const fs::path out = dir.path() / "form.pdf";
    const std::string answer = convert(out);
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    const auto json = nlohmann::json::parse(answer.substr(3));
    for (const auto& warning : json["report"]["warnings"])
        EXPECT_EQ(warning.get<std::string>().find("XFA"), std::string::npos) << warning;
    // In PDF/A-2, rule 6.4.2 is the one on XFA forms, so an issue under it would mean that packets
    // had survived. Other issues are tolerated here.
    for (const auto& issue : json["validation"]["issues"]) EXPECT_NE(issue["rule"], "6.4.2") << issue;
    const auto bytes = open_document_test::read_file(out);
    const std::string text(bytes.begin(), bytes.end());
    // Searches the bytes of the written file rather than the reply, so the check does not depend
    // on the validator.
    EXPECT_EQ(text.find("/XFA"), std::string::npos);
    // The static copy has no form left; the writable model still had one.
    EXPECT_EQ(text.find("/AcroForm"), std::string::npos);
}

}  // namespace

}  // namespace pdfa_conversion_test
