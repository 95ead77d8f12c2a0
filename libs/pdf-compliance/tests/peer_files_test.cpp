// The PDF/A validation on files other programs made: the committed
// LibreOffice exports, the ghostscript outputs made at test time, and the
// one-defect variants of variants.tsv, each validated at its level with the
// clauses its row expects. Rows that wait for a rule not built yet are
// counted and skipped; each rule issue turns its rows on. Beside them, the
// XMP text functions against independent readers of the same files
// (pikepdf, qpdf, pdfinfo, xmllint).
//
// The ghostscript files and the variants are made once into the build
// tree (pdfa-peers/) and kept while their sources do not change.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_compliance/xmp/dates.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "pdfa_fixture.hpp"

#ifndef FOLIVANE_PDFA_PEER_CACHE
// This fallback is a relative path, so without a definition from the build the files land under
// the directory the test process runs in.
#define FOLIVANE_PDFA_PEER_CACHE "pdfa-peers"
#endif

namespace peer_files_test {

namespace {

namespace fs = std::filesystem;
using folivane_test::run_tool;
using folivane_test::Stderr;
using pdf_compliance::PdfALevel;

fs::path fixtures() { return fs::path(FOLIVANE_SOURCE_DIR) / "tests" / "fixtures" / "pdfa"; }
fs::path cache() { return fs::path(FOLIVANE_PDFA_PEER_CACHE); }
constexpr const char* PYTHON = "/usr/bin/python3";

// Single-quotes a path for the shell, so that blanks and special characters stay inside one
// argument. A quote within the path closes the string, adds an escaped quote and opens it again:
// a'b becomes 'a'\''b'.
std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (const char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives nothing when the bytes do not parse and reports no failure itself, so each test asserts on
// the result.
std::optional<pdf_syntax::pdf::Pdf> open_file(const fs::path& path) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(folivane_test::read_file(path)));
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

// The ghostscript files and the variants, made once per test run; why not,
// when they could not be made.
struct Made {
    bool gs = false;
    bool variants = false;
    // Collects the output of the steps that failed, for skip and failure messages; it stays empty
    // when both steps succeed.
    std::string why;
};

// The static local runs the two scripts on the first call in a process, and later calls return the
// same result. A failed ghostscript step is noted but does not stop the variants step, so gs and
// variants have to be checked separately.
const Made& made() {
    static const Made m = [] {
        Made out;
        // This has to come before the first command: flock can create the lock file but not the
        // directory that holds it.
        fs::create_directories(cache());
        // Each test runs in a process of its own and CTest runs them side by side: the lock
        // lets one process make the files while the others wait and then find them made.
        const auto lock = quoted(cache() / ".lock");
        const auto gs = run_tool(fmt::format("flock {} bash {} --ghostscript {}", lock,
                                             quoted(fixtures() / "make_peer_files.sh"), quoted(cache() / "gs")),
                                 Stderr::Merge);
        out.gs = gs.status == 0;
        if (!out.gs) out.why = "ghostscript files: " + gs.output;
        // Checked after the ghostscript step, which needs bash and not Python, so that gs keeps
        // its result even when the variants cannot be made.
        if (!fs::exists(PYTHON)) {
            out.why += " no /usr/bin/python3";
            return out;
        }
        const auto variants = run_tool(
            fmt::format("flock {} {} {} {} {} --gs {}", lock, PYTHON, quoted(fixtures() / "mutate.py"),
                        quoted(fixtures() / "variants.tsv"), quoted(cache() / "variants"), quoted(cache() / "gs")),
            Stderr::Merge);
        out.variants = variants.status == 0;
        if (!out.variants) out.why += " variants: " + variants.output;
        return out;
    }();
    return m;
}

// The six columns of the manifest in file order, all kept as text. A "-" stands for no file, no
// expected issue or no message to look for, depending on the column. In state, "on" marks a row to
// validate and "missing-base" one without its base file; other values wait.
struct ManifestRow {
    std::string id, file, level, clauses, message, state;
};

std::vector<ManifestRow> manifest() {
    std::vector<ManifestRow> rows;
    std::ifstream in(cache() / "variants" / "manifest.tsv");
    std::string line;
    // Drops the header line. When the manifest does not exist, both reads fail and the result is
    // empty, which the first test catches with its check for rows.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        // Lines with another number of cells are passed over. getline yields no cell after a
        // trailing tab, so the last column, the state, has to hold text for a row to count.
        if (cells.size() != 6) continue;
        rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
    }
    return rows;
}

TEST(PeerFiles, EveryRowGivesItsClauses) {
    const Made& m = made();
    if (!m.variants) {
        // Without ghostscript there is nothing to make them from; with it, a failure to make
        // them is a fault of the harness and must not pass as a skip.
        if (folivane_test::have_tool("gs")) FAIL() << "the variants could not be made:" << m.why;
        GTEST_SKIP() << "the variants could not be made:" << m.why;
    }
    const auto rows = manifest();
    // Without this check an empty manifest would pass, since the loop would have nothing to
    // compare.
    ASSERT_FALSE(rows.empty());
    int checked = 0, waiting = 0, missing = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        if (row.state == "missing-base") {
            ++missing;
            continue;
        }
        if (row.state != "on") {
            ++waiting;
            continue;
        }
        const auto level = PdfALevel::from_name(row.level);
        // An unknown level name ends the whole test here, as does a file that does not open.
        // Differences in the clauses below are recorded and the loop goes on to the next row.
        ASSERT_TRUE(level);
        auto pdf = open_file(cache() / "variants" / row.file);
        ASSERT_TRUE(pdf) << row.file << " does not open";
        const auto report = pdf_compliance::pdfa::validate(*pdf, *level);
        std::vector<std::string> clauses;
        // A row with "-" asks for no particular message, so the flag starts out true. Otherwise
        // one issue has to carry exactly the row's text.
        bool message_found = row.message == "-";
        std::string all;
        for (const auto& issue : report.issues) {
            clauses.push_back(issue.rule);
            message_found = message_found || issue.message == row.message;
            all += fmt::format("\n  {} {}", issue.rule, issue.message);
        }
        // The clauses are joined in report order with repeats kept, so two issues under 7.2 give
        // "7.2,7.2" and a row that lists 7.2 once does not match. A report without issues becomes
        // "-", the same mark the manifest uses.
        const std::string got = clauses.empty() ? "-" : fmt::format("{}", fmt::join(clauses, ","));
        EXPECT_EQ(got, row.clauses) << all;
        EXPECT_TRUE(message_found) << "no issue says \"" << row.message << "\"" << all;
        ++checked;
    }
    // The test passes with rows left unchecked, so the counts are printed to show how much it
    // covered.
    std::printf("peer files: %d rows checked, %d rows wait for rules not built yet, %d without their base file\n",
                checked, waiting, missing);
    if (missing > 0 && !m.gs) std::printf("peer files: no ghostscript files (%s)\n", m.why.c_str());
}

TEST(PeerFiles, VariantsOpenInPdfinfoAndCommittedFilesPassQpdf) {
    if (!made().variants) {
        if (folivane_test::have_tool("gs")) FAIL() << "the variants could not be made:" << made().why;
        GTEST_SKIP() << "the variants could not be made";
    }
    if (!folivane_test::have_tool("pdfinfo") || !folivane_test::have_tool("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
    // The state is not looked at here, so rows that wait for a rule have to open in pdfinfo too,
    // provided they name a file.
    for (const auto& row : manifest()) {
        if (row.file == "-") continue;
        const auto r = run_tool("pdfinfo " + quoted(cache() / "variants" / row.file), Stderr::Merge);
        EXPECT_EQ(r.status, 0) << row.id << ": " << r.output;
    }
    for (const auto& entry : fs::recursive_directory_iterator(fixtures() / "peer")) {
        if (entry.path().extension() != ".pdf") continue;
        // qpdf exits with 3 when it has only warnings, so asking for status 0 refuses warnings as
        // well as errors.
        const auto r = run_tool("qpdf --check " + quoted(entry.path()), Stderr::Merge);
        EXPECT_EQ(r.status, 0) << entry.path() << ": " << r.output;
    }
}

// The PdfaFixture documents, written where compare.sh can take them to
// Preflight (bench/pdfa/compare.sh build/<preset>/pdfa-peers/fixtures),
// open in qpdf --check and pdfinfo without complaint.
TEST(PeerFiles, FixturesPassQpdfAndPdfinfo) {
    if (!folivane_test::have_tool("pdfinfo") || !folivane_test::have_tool("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
    for (const PdfALevel level : {PdfALevel::A1b, PdfALevel::A2b, PdfALevel::A2u, PdfALevel::A3b, PdfALevel::A4}) {
        SCOPED_TRACE(level.name());
        // The folder names the level in the form PDF_A-1b, the same layout as the peer files, and
        // the file repeats it: PDF_A-1b/fixture-pass-1b.pdf.
        const fs::path dir = cache() / "fixtures" / fmt::format("PDF_A-{}", level.name());
        fs::create_directories(dir);
        const fs::path file = dir / fmt::format("fixture-pass-{}.pdf", level.name());
        folivane_test::write_file(file, pdfa_test::PdfaFixture(level).build());
        const auto check = run_tool("qpdf --check " + quoted(file), Stderr::Merge);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        const auto info = run_tool("pdfinfo " + quoted(file), Stderr::Merge);
        EXPECT_EQ(info.status, 0) << info.output;
        // pdfinfo can print a syntax error or warning and still exit with 0, so the text is
        // searched as well. That works because stderr is merged into the output.
        EXPECT_EQ(info.output.find("Syntax"), std::string::npos) << info.output;
    }
}

// The claims, dates and packets of the peer files as pikepdf reads them
// (its XMP support parses the packet as XML), one line per file: path,
// pdfaid:part, pdfaid:conformance, xmp:CreateDate ("-" when absent).
std::map<std::string, std::vector<std::string>> pikepdf_reading(const std::vector<fs::path>& files) {
    // One Python process reads all the files and prints a tab-separated line for each. An absent
    // or empty value is printed as "-", so a line keeps its four cells when it is split below.
    std::string script =
        "import sys, pikepdf\n"
        "for path in sys.argv[1:]:\n"
        "    with pikepdf.open(path) as pdf:\n"
        "        meta = pdf.open_metadata()\n"
        "        get = lambda k: str(meta.get(k, '-')) or '-'\n"
        "        print('\\t'.join([path, get('pdfaid:part'), get('pdfaid:conformance'), get('xmp:CreateDate')]))\n";
    folivane_test::TempDir dir("pdfa-pikepdf");
    folivane_test::write_file(dir.file("read.py"), script);
    std::string command = fmt::format("{} {}", PYTHON, quoted(dir.file("read.py")));
    for (const auto& f : files) command += " " + quoted(f);
    // The exit status is not checked. If the script stops early, the files it did not reach are
    // missing from the map, and the caller notices when it looks them up.
    const auto r = run_tool(command, Stderr::Discard);
    std::map<std::string, std::vector<std::string>> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);) {
        std::vector<std::string> cells;
        std::stringstream cs(line);
        for (std::string cell; std::getline(cs, cell, '\t');) cells.push_back(cell);
        // Keyed by the path just as it was passed on the command line, so a lookup has to use the
        // same string, file.string().
        if (cells.size() == 4) out[cells[0]] = {cells[1], cells[2], cells[3]};
    }
    return out;
}

// The three LibreOffice exports are in the list every time; the ghostscript files join when they
// could be made. Calling this therefore triggers made() and its scripts. The tests that use it
// tell the two kinds apart by file name or by folder and name.
std::vector<fs::path> claimed_files() {
    std::vector<fs::path> files;
    for (const char* f : {"PDF_A-1a/latin-pass-lo74.pdf", "PDF_A-2b/latin-lo74.pdf", "PDF_A-3b/latin-lo74.pdf"}) {
        files.push_back(fixtures() / "peer" / f);
    }
    if (made().gs) {
        for (const char* f : {"PDF_A-1b/rgb-gs10.pdf", "PDF_A-2b/rgb-gs10.pdf", "PDF_A-3b/rgb-gs10.pdf"}) {
            files.push_back(cache() / "gs" / f);
        }
    }
    return files;
}

// Trying the import covers a missing interpreter and a missing module at once, since either gives
// a status other than 0.
bool have_pikepdf() { return run_tool(fmt::format("{} -c 'import pikepdf'", PYTHON), Stderr::Discard).status == 0; }

TEST(PeerFiles, ClaimedLevelsAgreeWithAnXmlReadingOfThePacket) {
    if (!have_pikepdf()) GTEST_SKIP() << "python3-pikepdf is not installed";
    const auto files = claimed_files();
    const auto reading = pikepdf_reading(files);
    const std::map<std::string, std::string> expected = {
        {"PDF_A-1a/latin-pass-lo74.pdf", "1a"}, {"PDF_A-2b/latin-lo74.pdf", "2b"}, {"PDF_A-3b/latin-lo74.pdf", "3b"},
        {"PDF_A-1b/rgb-gs10.pdf", "1b"},        {"PDF_A-2b/rgb-gs10.pdf", "2b"},   {"PDF_A-3b/rgb-gs10.pdf", "3b"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        // The last folder and the file name form the key, so both roots share one table:
        // gs/PDF_A-1b/rgb-gs10.pdf under the cache becomes "PDF_A-1b/rgb-gs10.pdf". The at() below
        // throws for a key not in the table, so a file added to claimed_files needs an entry
        // there.
        const std::string key = file.parent_path().filename().string() + "/" + file.filename().string();
        auto pdf = open_file(file);
        ASSERT_TRUE(pdf);
        const auto level = pdf_compliance::detect_pdfa_level(*pdf);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->name(), expected.at(key));
        const auto it = reading.find(file.string());
        ASSERT_NE(it, reading.end()) << "pikepdf read nothing";
        // Builds the level from what pikepdf read and compares it with our own detection. A packet
        // without a part would come as "-", on which stoi throws, so the claim has to be present.
        const auto peer = PdfALevel::from_parts(static_cast<std::uint8_t>(std::stoi(it->second[0])), it->second[1]);
        EXPECT_EQ(peer, level);
    }
}

// The object number of the catalog's /Metadata, read with qpdf.
std::optional<int> metadata_object(const fs::path& file) {
    // Follows the file's own links in two steps: the trailer gives the catalog's number, and the
    // catalog gives that of the metadata stream. A key that is not found at either step gives no
    // number.
    const auto r = run_tool("qpdf --show-object=trailer " + quoted(file), Stderr::Discard);
    const auto root_at = r.output.find("/Root ");
    if (root_at == std::string::npos) return std::nullopt;
    // The 6 skips "/Root " with its blank, and atoi stops at the next blank, so "/Root 12 0 R"
    // gives 12. The 10 below does the same for "/Metadata ".
    const int root = std::atoi(r.output.c_str() + root_at + 6);
    const auto catalog = run_tool(fmt::format("qpdf --show-object={} {}", root, quoted(file)), Stderr::Discard);
    const auto at = catalog.output.find("/Metadata ");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(catalog.output.c_str() + at + 10);
}

TEST(PeerFiles, PacketBytesAreTheFilteredStreamQpdfShows) {
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const fs::path latin = fixtures() / "peer" / "PDF_A-1a" / "latin-pass-lo74.pdf";
    const auto number = metadata_object(latin);
    ASSERT_TRUE(number);
    // Stderr is dropped because the output is compared byte for byte with our packet, and a
    // warning mixed into it would spoil the match.
    const auto qpdf = run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {}", *number, quoted(latin)),
                               Stderr::Discard);
    auto pdf = open_file(latin);
    ASSERT_TRUE(pdf);
    const auto packet = pdf_compliance::check::get_xmp_metadata(*pdf);
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::string(packet->begin(), packet->end()), qpdf.output);

    // /Metadata pointed at a missing object by a same-length edit: the first
    // packet of the file, "<?xpacket" through the "?>" after "<?xpacket end".
    std::string bytes = folivane_test::read_file(latin);
    const std::string reference = fmt::format("/Metadata {} 0 R", *number);
    const auto at = bytes.find(reference);
    ASSERT_NE(at, std::string::npos);
    std::string dangling = bytes;
    // The 95 is padded on the right to the width of the old number, so 123 becomes "95 " and no
    // byte after it moves. The offsets in the cross-reference table therefore stay right. This
    // needs an old number of two digits or more.
    dangling.replace(at, reference.size(), fmt::format("/Metadata {:<{}} 0 R", 95, std::to_string(*number).size()));
    auto pdf2 = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(dangling));
    ASSERT_TRUE(pdf2);
    const auto scanned = pdf_compliance::check::get_xmp_metadata(*pdf2);
    ASSERT_TRUE(scanned);
    const auto begin = bytes.find("<?xpacket");
    // The search for "?>" starts at the end marker, because the opening "<?xpacket" instruction
    // has a "?>" of its own. Adding 2 takes the closing characters into the range.
    const auto end = bytes.find("?>", bytes.find("<?xpacket end")) + 2;
    EXPECT_EQ(std::string(scanned->begin(), scanned->end()), bytes.substr(begin, end - begin));
    // The key renamed: nothing.
    std::string renamed = bytes;
    // Both names are 9 bytes long, so offsets hold here too. The packet is still in the file, but
    // without the key the scan that served the dangling reference is not expected to happen.
    renamed.replace(at, 9, "/Metadatx");
    auto pdf3 = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(renamed));
    ASSERT_TRUE(pdf3);
    EXPECT_FALSE(pdf_compliance::check::get_xmp_metadata(*pdf3));
}

// "CreationDate: 2024-03-15T10:15:00+01" and the like, from pdfinfo -isodates.
std::string pdfinfo_creation_digits(const fs::path& file) {
    // Reduces pdfinfo's date to bare digits, the form xmp_date_to_comparable gives, so the two can
    // be compared as strings. No CreationDate line gives an empty string.
    const auto r = run_tool("pdfinfo -isodates " + quoted(file), Stderr::Discard);
    const auto at = r.output.find("CreationDate:");
    if (at == std::string::npos) return {};
    std::string digits;
    // Stops at 14 digits: four for the year and two each for month, day, hour, minute and second.
    // The digits of the zone offset come after those and stay out.
    for (std::size_t i = at; i < r.output.size() && r.output[i] != '\n' && digits.size() < 14; ++i) {
        if (r.output[i] >= '0' && r.output[i] <= '9') digits += r.output[i];
    }
    return digits;
}

TEST(PeerFiles, XmpDatesAgreeWithPdfinfo) {
    if (!folivane_test::have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils is not installed";
    for (const auto& file : claimed_files()) {
        SCOPED_TRACE(file.string());
        auto pdf = open_file(file);
        ASSERT_TRUE(pdf);
        const auto packet = pdf_compliance::check::get_xmp_metadata(*pdf);
        ASSERT_TRUE(packet);
        const auto text = pdf_compliance::check::xmp_packet_text(*packet);
        ASSERT_TRUE(text);
        auto created = pdf_compliance::check::extract_xmp_value(*text, "xmp:CreateDate");
        // RDF lets a simple property stand as an element or as an attribute of its Description,
        // and the files come from different writers, so the attribute is tried when there is no
        // element.
        if (!created) created = pdf_compliance::check::extract_xmp_attr(*text, "xmp:CreateDate");
        ASSERT_TRUE(created);
        EXPECT_EQ(pdf_compliance::xmp::xmp_date_to_comparable(*created), pdfinfo_creation_digits(file));
        if (file.filename().string().find("gs10") != std::string::npos) {
            // ghostscript: XMP "...Z", Info "D:...Z00'00'": both at offset 0.
            EXPECT_TRUE(created->ends_with("Z")) << *created;
            EXPECT_EQ(pdf_compliance::xmp::parse_xmp_tz_offset_minutes(*created), 0);
            const auto& info = pdf->xref().metadata().creation_date;
            // Ends the test before the two lines below would read through an empty optional.
            ASSERT_TRUE(info);
            EXPECT_EQ(info->utc_offset_hour, 0);
            EXPECT_EQ(info->utc_offset_minute, 0);
        }
    }
}

// The check module's metadata rules find nothing on the LibreOffice
// exports and the ghostscript outputs at their levels. On the ghostscript
// PDF/A-1 files, whose Info and XMP dates Preflight reports (7.2) though they
// are the same instant, pdfinfo's reading of the Info dates and exiftool's of
// the XMP dates agree on the day, as the date rule does.
TEST(PeerFiles, CheckModuleMetadataRulesFindNothing) {
    std::vector<std::pair<fs::path, PdfALevel>> files;
    for (const auto& [folder, level] : {std::pair{"PDF_A-1a", PdfALevel::A1a}, std::pair{"PDF_A-2b", PdfALevel::A2b},
                                        std::pair{"PDF_A-3b", PdfALevel::A3b}}) {
        for (const char* name : {"latin", "cjk", "alpha", "form"}) {
            const fs::path dir = fixtures() / "peer" / folder;
            for (const auto& entry : fs::directory_iterator(dir)) {
                // Matches by prefix, so the exact names of the exports need not be listed. No
                // listed name is a prefix of another, so a file is taken at most once.
                if (entry.path().filename().string().starts_with(name)) files.emplace_back(entry.path(), level);
            }
        }
    }
    const bool peers = folivane_test::have_tool("pdfinfo") && folivane_test::have_tool("exiftool");
    if (made().gs) {
        for (const auto& [folder, level] :
             {std::pair{"PDF_A-1b", PdfALevel::A1b}, std::pair{"PDF_A-2b", PdfALevel::A2b},
              std::pair{"PDF_A-3b", PdfALevel::A3b}}) {
            for (const char* name : {"rgb-gs10.pdf", "cmyk-gs10.pdf", "gold-gs10.pdf"}) {
                files.emplace_back(cache() / "gs" / folder / name, level);
            }
        }
    }
    // "form" also finds the form-controls exports.
    ASSERT_EQ(files.size(), made().gs ? 24u : 15u);
    int days_compared = 0;
    for (const auto& [file, level] : files) {
        SCOPED_TRACE(fmt::format("{} at {}", file.string(), level.name()));
        auto pdf = open_file(file);
        ASSERT_TRUE(pdf);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        pdf_compliance::check::check_xmp_pdfa_identification(*pdf, issues);
        pdf_compliance::check::check_info_xmp_consistency(*pdf, level.part(), issues);
        pdf_compliance::check::check_xmp_lang_alt_properties(*pdf, issues);
        pdf_compliance::check::check_xmp_extension_schema(*pdf, issues);
        // The four checks share one list, and each entry in it becomes a failure of its own, so
        // one run shows all findings for a file.
        for (const auto& issue : issues) ADD_FAILURE() << issue.rule << " " << issue.message;
        // The comparison of days is for the ghostscript PDF/A-1 files; the others are done once
        // the rules have run.
        if (level.part() != 1 || file.string().find("gs10") == std::string::npos || !peers) continue;
        const auto info = run_tool("pdfinfo -isodates " + quoted(file), Stderr::Discard).output;
        const auto xmp =
            run_tool("exiftool -s3 -XMP:CreateDate -XMP:ModifyDate -d %Y-%m-%d " + quoted(file), Stderr::Discard)
                .output;
        for (const char* key : {"CreationDate:", "ModDate:"}) {
            const auto at = info.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            // Skips the blanks that pdfinfo puts after the key and takes 10 characters, the year,
            // month and day with their hyphens. The -d format given to exiftool above has to keep
            // that same shape.
            const std::string info_day = info.substr(info.find_first_not_of(' ', at + std::strlen(key)), 10);
            EXPECT_NE(xmp.find(info_day), std::string::npos) << key << " " << info_day << " against " << xmp;
            ++days_compared;
        }
    }
    if (made().gs && peers) {
        // Three files with two dates each. The count makes sure the comparison really ran and was
        // not passed over by the condition above.
        EXPECT_EQ(days_compared, 6);
    }
}

TEST(PeerFiles, PdfDocEncodedTitleReadsAsPdfinfoShowsIt) {
    if (!folivane_test::have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils is not installed";
    pdfa_test::PdfaFixture f(PdfALevel::A1b);
    // 0x84 is the em dash and 0xA0 the euro sign in PDFDocEncoding.
    f.info.set("Title",
               "(A\x84"
               "B \xA0)");
    // The literals are split before the B because a hex escape takes every hex digit that follows
    // it: written together, the B would become part of the escape. The Info title above is split
    // for the same reason.
    const std::string title =
        "A\xE2\x80\x94"
        "B \xE2\x82\xAC";
    // 22 is the length of the fixture's default title, which this line has to find in the packet;
    // a change to that title means changing both. With the replacement, packet and Info hold the
    // same text.
    f.xmp.replace(f.xmp.find("Folivane PDF/A fixture"), 22, title);
    folivane_test::TempDir dir("pdfa-title");
    folivane_test::write_file(dir.file("t.pdf"), f.build());
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto& raw = *pdf->xref().metadata().title;
    EXPECT_EQ(pdf_compliance::check::decode_pdf_info_string(raw), title);
    EXPECT_EQ(pdf_compliance::xmp::decode_pdf_string(raw), title);
    EXPECT_EQ(pdf_compliance::check::extract_rdf_alt_value(f.xmp, "dc:title"), title);
    const auto r = run_tool("pdfinfo -enc UTF-8 " + quoted(dir.file("t.pdf")), Stderr::Discard);
    const auto at = r.output.find("Title:");
    ASSERT_NE(at, std::string::npos) << r.output;
    // Takes what lies between "Title:", 6 characters long, and the end of the line. With the key
    // at 0 and the newline at 20 that is 20 - 0 - 6 = 14 bytes, whose leading blanks the next line
    // drops.
    const auto line = r.output.substr(at + 6, r.output.find('\n', at) - at - 6);
    EXPECT_EQ(line.substr(line.find_first_not_of(' ')), title) << r.output;
}

TEST(PeerFiles, ReEncodedPacketsReadAsOneText) {
    if (!fs::exists(PYTHON) || !folivane_test::have_tool("xmllint") || !folivane_test::have_tool("qpdf")) {
        GTEST_SKIP() << "python3, xmllint or qpdf is missing";
    }
    // The LibreOffice PDF/A-1 export's packet, re-encoded by Python.
    const fs::path latin = fixtures() / "peer" / "PDF_A-1a" / "latin-pass-lo74.pdf";
    const auto number = metadata_object(latin);
    ASSERT_TRUE(number);
    folivane_test::TempDir dir("pdfa-encodings");
    const auto packet = run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {}", *number, quoted(latin)),
                                 Stderr::Discard);
    folivane_test::write_file(dir.file("utf-8.xmp"), packet.output);
    // The codecs with a named byte order write no mark, so the mark is put in front of the text
    // and encoded along with it. The utf-8-sig codec adds its own, which is why its entry has
    // none.
    const char* script =
        "import sys, os\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "for name, codec, mark in [('utf-8-sig', 'utf-8-sig', ''), ('utf-16le', 'utf-16-le', ''),\n"
        "        ('utf-16le-mark', 'utf-16-le', '\\ufeff'), ('utf-16be', 'utf-16-be', ''),\n"
        "        ('utf-16be-mark', 'utf-16-be', '\\ufeff'), ('utf-32le', 'utf-32-le', ''),\n"
        "        ('utf-32le-mark', 'utf-32-le', '\\ufeff'), ('utf-32be', 'utf-32-be', ''),\n"
        "        ('utf-32be-mark', 'utf-32-be', '\\ufeff')]:\n"
        "    open(os.path.join(sys.argv[2], name + '.xmp'), 'wb').write((mark + text).encode(codec))\n";
    folivane_test::write_file(dir.file("encode.py"), script);
    const auto encoded = run_tool(fmt::format("{} {} {} {}", PYTHON, quoted(dir.file("encode.py")),
                                              quoted(dir.file("utf-8.xmp")), quoted(dir.path())),
                                  Stderr::Merge);
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    int forms = 0;
    for (const char* name : {"utf-8-sig", "utf-16le", "utf-16le-mark", "utf-16be", "utf-16be-mark", "utf-32le",
                             "utf-32le-mark", "utf-32be", "utf-32be-mark"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.file(std::string(name) + ".xmp");
        // The XML reading: libxml2 2.9.14 (Debian 12) refuses UTF-32LE, and
        // UTF-32 behind a byte-order mark, which the XMP specification
        // allows ("switching encoding: encoder error", "Document is empty"):
        // those three are read by us alone.
        const std::string_view form = name;
        const bool libxml_reads = form != "utf-32le" && form != "utf-32le-mark" && form != "utf-32be-mark";
        const auto lint = run_tool("xmllint --noout " + quoted(file), Stderr::Merge);
        // For the forms that xmllint is known to refuse, its result decides nothing; success there
        // just prints a note that the list can be shortened.
        if (libxml_reads) {
            EXPECT_EQ(lint.status, 0) << lint.output;
        } else if (lint.status == 0) {
            std::printf("xmllint now reads the %s packet: check it in this test too\n", name);
        }
        pdfa_test::PdfaFixture f(PdfALevel::A1b);
        // The raw bytes replace the fixture's packet and build() stores them unfiltered, so the
        // reader has to work out the encoding from the bytes alone.
        f.xmp = folivane_test::read_file(file);
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto bytes = pdf_compliance::check::get_xmp_metadata(*pdf);
        ASSERT_TRUE(bytes);
        // The expected text is the UTF-8 packet without a mark, so decoding has to drop the mark
        // as well as convert the characters.
        EXPECT_EQ(pdf_compliance::check::xmp_packet_text(*bytes), packet.output);
        // The fixture was made for 1b but the packet comes from a 1a export, so 1a shows that the
        // claim was read from the re-encoded packet.
        EXPECT_EQ(pdf_compliance::detect_pdfa_level(*pdf), PdfALevel::A1a);
        ++forms;
    }
    EXPECT_EQ(forms, 9);
}

}  // namespace

}  // namespace peer_files_test
