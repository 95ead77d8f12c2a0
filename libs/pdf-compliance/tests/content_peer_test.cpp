// The content tokenizer and the undefined-operator scan against pikepdf's
// content parser (qpdf) on the committed peer files and on small pages of
// awkward content: the operators among our tokens are pikepdf's operators,
// an inline image being one unit on both sides, and the scan answers true
// exactly where pikepdf finds an operator outside the content syntax.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/page_content.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_syntax/pdf.hpp"

namespace content_peer_test {

namespace {

namespace fs = std::filesystem;
using folivane_test::run_tool;
using folivane_test::Stderr;

// A full path, used both for the import probe and for the real run, so the interpreter that was
// probed is the one that parses the files.
constexpr const char* PYTHON = "/usr/bin/python3";

// pikepdf's operators of each page of each file, one line per page:
// "file<TAB>page<TAB>op op ...".
constexpr std::string_view PEER = R"(
import sys, pikepdf
for path in sys.argv[1:]:
    with pikepdf.open(path) as pdf:
        for n, page in enumerate(pdf.pages, 1):
            ops = []
            for item in pikepdf.parse_content_stream(page):
                op = str(item.operator)
                ops.append("INLINE_IMAGE" if op == "INLINE IMAGE" else op)
            print(f"{path}\t{n}\t{' '.join(ops)}")
)";

// The operators among our tokens, an inline image from "BI" to "EI" as one.
std::string ours(pdf_syntax::Bytes content) {
    // Gives the same form as the script's join: operators in order with single spaces between
    // them. "q BI /W 3 ... EI Q" becomes "q INLINE_IMAGE Q".
    std::string out;
    bool in_image = false;
    for (const std::string_view token : pdf_compliance::check::tokenize_pdf_content(content)) {
        // Operands are known by their first character: names, strings, arrays, dictionaries and
        // numbers. Of "/F1 12 Tf" only Tf is left. The operators ' and " are not in the list and
        // so stay. The tokens must not be empty, as the first character is read unchecked.
        if (std::string_view("/(<>[]{})+-.0123456789").find(token[0]) != std::string_view::npos) continue;
        // These operands start with a letter like an operator, so they need a test of their own.
        if (token == "true" || token == "false" || token == "null") continue;
        std::string_view op = token;
        // From BI on, everything up to EI is dropped, including ID and the image's keys. The image
        // is written once, at its EI, which keeps it in its place among the operators.
        if (in_image) {
            if (token != "EI") continue;
            in_image = false;
            op = "INLINE_IMAGE";
        } else if (token == "BI") {
            in_image = true;
            continue;
        }
        if (!out.empty()) out += ' ';
        out += op;
    }
    return out;
}

TEST(ContentPeer, OperatorsAndUndefinedOperatorsAgreeWithPikepdf) {
    // Only a failed import skips the test; once pikepdf is there, a failure of the script counts
    // as a failure. The traceback of the probe is discarded.
    if (run_tool(fmt::format("{} -c 'import pikepdf'", PYTHON), Stderr::Discard).status != 0) {
        GTEST_SKIP() << "python3-pikepdf is not installed";
    }
    folivane_test::TempDir dir("pdfa-content-peer");
    std::vector<fs::path> files;
    const fs::path peer = fs::path(FOLIVANE_SOURCE_DIR) / "tests" / "fixtures" / "pdfa" / "peer";
    for (const auto& entry : fs::recursive_directory_iterator(peer)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    // Awkward pages: strings, comments and hexadecimal strings that hold
    // operator words, inline images whose samples hold parentheses, "%",
    // false "EI"s and letters, unknown operators, compatibility sections.
    const std::string contents[] = {
        "BT /F1 12 Tf (rg k foo) Tj ET % foo bar\n<666F6F> Tj",
        std::string("q BI /W 4 /H 1 /BPC 8 /CS /G ID (%\xFF") + "EIx foo\x00 EI Q 0 g",
        "q BI /W 3 /H 1 /BPC 8 /CS /G /F /AHx ID 414243> EI Q",
        "q 1 0 0 1 0 0 cm foo Q",
        "BX /Sh0 sh xyz EX",
        "/P <</MCID 0>>BDC EMC [(a) -20 (b)]TJ",
        "0 0 m 10 10 l S ' \" T* W* n f* B* b*",
    };
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        folivane_test::PdfBuilder b;
        // The page and the page tree refer to each other, so the tree's number is reserved first
        // and its content set once the page exists.
        const auto pages = b.reserve();
        const auto content = b.add_stream("", contents[i]);
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Contents {} >>",
                              folivane_test::PdfBuilder::ref(pages), folivane_test::PdfBuilder::ref(content)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", folivane_test::PdfBuilder::ref(page)));
        b.trailer("/Root " + folivane_test::PdfBuilder::ref(b.add(fmt::format("<< /Type /Catalog /Pages {} >>",
                                                                              folivane_test::PdfBuilder::ref(pages)))));
        const fs::path path = dir.file(fmt::format("awkward-{}.pdf", i));
        folivane_test::write_file(path, b.build());
        files.push_back(path);
    }
    // Written to a file because the script holds both kinds of quotes, which would not survive
    // being passed on the command line.
    folivane_test::write_file(dir.file("peer.py"), std::string(PEER));
    std::string command = fmt::format("{} '{}'", PYTHON, dir.file("peer.py").string());
    // All files go to one Python process. The paths stand in single quotes, so none of them may
    // contain one.
    for (const auto& f : files) command += fmt::format(" '{}'", f.string());
    // Merged so that a traceback shows up in the failure message. The price is that any warning on
    // stderr also lands among the lines parsed below.
    const auto result = run_tool(command, Stderr::Merge);
    ASSERT_EQ(result.status, 0) << result.output;
    std::map<std::pair<std::string, std::size_t>, std::string> theirs;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto a = line.find('\t');
        const auto b = line.find('\t', a + 1);
        // Covers a missing first tab too: `a` is then npos, a + 1 wraps to 0, and the second
        // search finds nothing either. A line in another form stops the test here with its text.
        ASSERT_NE(b, std::string::npos) << line;
        // The key is the path exactly as it was passed to the script, with the page number counted
        // from 1. A page without operators has an empty rest after the second tab.
        theirs[{line.substr(0, a), std::stoul(line.substr(a + 1, b - a - 1))}] = line.substr(b + 1);
    }
    // Written out here and not taken from content_operators(), so that a gap in that table shows
    // as a disagreement. INLINE_IMAGE is the script's own word for a whole image.
    static const std::set<std::string> syntax = {
        "w",  "J",  "j",  "M",  "d",  "ri",  "i",   "gs",  "q",   "Q",  "cm", "m",  "l",  "c",           "v",
        "y",  "h",  "re", "S",  "s",  "f",   "F",   "f*",  "B",   "B*", "b",  "b*", "n",  "W",           "W*",
        "BT", "ET", "Tc", "Tw", "Tz", "TL",  "Tf",  "Tr",  "Ts",  "Td", "TD", "Tm", "T*", "Tj",          "TJ",
        "d0", "d1", "CS", "cs", "SC", "SCN", "sc",  "scn", "G",   "g",  "RG", "rg", "K",  "k",           "sh",
        "BI", "ID", "EI", "Do", "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX", "'",  "\"", "INLINE_IMAGE"};
    std::size_t pages = 0;
    for (const auto& f : files) {
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(folivane_test::read_file(f)));
        ASSERT_TRUE(pdf) << f;
        std::size_t number = 0;
        for (const auto& page : pdf->pages()) {
            // Raised before use, to count from 1 as the script does.
            ++number;
            ++pages;
            SCOPED_TRACE(fmt::format("{} page {}", f.string(), number));
            const auto content = pdf_compliance::check::page_content(page);
            ASSERT_TRUE(content);
            // A page that the script did not list yields an empty string here, so it differs from
            // ours as soon as the page has an operator.
            const std::string peer_ops = theirs[{f.string(), number}];
            EXPECT_EQ(ours(*content), peer_ops);
            // One word outside the set is enough: "q 1 0 0 1 0 0 cm foo Q" makes this true through
            // foo. The xyz between BX and EX counts as well; a compatibility section does not
            // excuse it.
            bool unknown = false;
            std::istringstream ops(peer_ops);
            for (std::string op; ops >> op;) unknown = unknown || !syntax.contains(op);
            EXPECT_EQ(
                pdf_compliance::check::scan_for_undefined_ops(*content, pdf_compliance::check::content_operators()),
                unknown);
        }
    }
    // Holds while each file has a single page, and catches a file whose pages were not visited. A
    // peer file with more pages would need another count here.
    EXPECT_EQ(pages, files.size());
}

}  // namespace

}  // namespace content_peer_test
