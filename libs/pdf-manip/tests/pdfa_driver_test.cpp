// The PDF/A conversion's spine: load failures, the step order and guard,
// the page-tree repair, the report, determinism.
#include "pdf_manip/pdfa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "folivane_objkit/writer.hpp"
#include "helpers.hpp"

namespace {

using namespace pdf_manip::pdfa;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using manip_test::PdfBuilder;

// The iterator range copies each char as one byte, NUL bytes included, so binary input such as the
// JPEG head in LoadFailures keeps its full length.
Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The clock stands still at 1,800,000,000 seconds after the epoch of system_clock. Tests that
// compare the bytes of two conversions need this, since with a running clock a difference could
// come from the time alone.
PdfAConvertOptions fixed_options() {
    PdfAConvertOptions o;
    o.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
    return o;
}

// The stage names that the progress callback gets between "load" and "save", 60 in all. Other
// tests cut this list by index, so a step added or removed here moves their bounds: indexes 0 to 2
// come before the font steps, 3 to 48 are the font steps, and 49 is "colorspace".
// "compact_storage" stands twice because that stage is announced twice, before and after
// "subset_fonts".
const std::vector<std::string> GOLDEN = {"page_tree",
                                         "cleanup",
                                         "preserve_single_cff_zero",
                                         "promote_inline_fonts",
                                         "preserve_custom_cff_encoding",
                                         "preserve_symbolic_text",
                                         "missing_fonts",
                                         "font_embed",
                                         "ucs2_reencode",
                                         "registry_cid_aim",
                                         "pfb_streams",
                                         "type1_stub_fonts",
                                         "mislabeled_truetype",
                                         "truetype_with_cff_program",
                                         "cff_invalid_bcd",
                                         "type1_charstrings",
                                         "type1_eexec_space",
                                         "cff_widths",
                                         "tt_cid_widths",
                                         "charset",
                                         "font_encoding",
                                         "symbolic_cmap",
                                         "unicode_cmap",
                                         "cff_tounicode",
                                         "type1_tounicode",
                                         "type0_tounicode",
                                         "cid_keyed_cff",
                                         "tounicode_forbidden",
                                         "classic_symbolic_encoding_pre",
                                         "notdef_refs",
                                         "type3_notdef",
                                         "cid_notdef",
                                         "symbolic_notdef",
                                         "simple_range_notdef",
                                         "subset_missing_glyphs",
                                         "undef_encoding",
                                         "symbolic_flags",
                                         "classic_symbolic_encoding",
                                         "missing_widths",
                                         "type3_widths",
                                         "width_mismatches",
                                         "symbolic_widths",
                                         "remaining_tt_widths",
                                         "cidset",
                                         "cidtogidmap",
                                         "width_mismatches_final",
                                         "cff_enc_supplements",
                                         "custom_cff_enc_widths",
                                         "font_file_lengths",
                                         "colorspace",
                                         "fixups",
                                         "cff_missing_space",
                                         "root_repair",
                                         "colorspace_post_fixups",
                                         "xmp_metadata",
                                         "blank_cid_zero",
                                         "compact_storage",
                                         "subset_fonts",
                                         "compact_storage",
                                         "cid_widths_after_subset"};

// Runs the public entry point on a two-page document and records what both callbacks hear. The
// progress names must match GOLDEN framed by "load" and "save"; the timings are checked by number
// and by two names, because a step can be timed under another name than the one it is announced
// under.
TEST(PdfaDriver, StagesInTheirOrder) {
    std::vector<std::string> seen;
    std::vector<std::string> timed;
    auto options = fixed_options();
    options.progress = [&](std::string_view s) { seen.emplace_back(s); };
    // The timing callback gets one call per stage, "load" and "save" included, so its list is as
    // long as the expected one: 60 steps and 2 make 62.
    options.step_time = [&](std::string_view s, double ms) {
        EXPECT_GE(ms, 0.0);
        timed.emplace_back(s);
    };
    auto out = convert_bytes_with_report(bytes_of(manip_test::text_document({"a", "b"})), options);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    std::vector<std::string> expected = {"load"};
    expected.insert(expected.end(), GOLDEN.begin(), GOLDEN.end());
    expected.push_back("save");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(timed.size(), expected.size());
    // "load" takes index 0, so an entry of GOLDEN sits one place later here: index 49,
    // "colorspace", is timed at 50 as "normalize_colorspaces", and index 53,
    // "colorspace_post_fixups", at 54.
    EXPECT_EQ(timed[50], "normalize_colorspaces");
    EXPECT_EQ(timed[54], "normalize_colorspaces (post-fixups)");
    EXPECT_EQ(out->second.page_count, 2u);
    // The 46 font steps are the slice from index 3 up to, but not including, index 49 of GOLDEN.
    // Adding a font step means changing this count, the list and the bounds in
    // FontStepsInTheirOrder together.
    EXPECT_EQ(font_steps().size(), 46u);
}

// The input is let go once it is loaded and before the first step: a file
// overwritten and freed then converts to the same bytes as one kept whole,
// and a file that does not load is let go as well.
TEST(PdfaDriver, InputReleasedAfterTheLoad) {
    const Bytes file = bytes_of(manip_test::text_document({"a", "b"}));
    const auto kept = convert_bytes_with_report(file, fixed_options());
    ASSERT_TRUE(kept.has_value());
    // The second round uses a file that has a header but no objects, so the load fails. The
    // release must happen on that path too, or a caller who waits for it to free memory would keep
    // the buffer.
    for (const bool loads : {true, false}) {
        // The buffer lives on the heap behind a pointer so that the callback can really free it
        // while the conversion is still running.
        auto input = std::make_unique<Bytes>(loads ? file : bytes_of(std::string("%PDF-1.7 nothing here")));
        auto options = fixed_options();
        std::vector<std::string> seen;
        options.progress = [&](std::string_view s) { seen.emplace_back(s); };
        int released = 0;
        // The callback checks the moment of release: "load" has been announced and no step has. It
        // then overwrites the bytes before freeing them, so a later read through a kept pointer or
        // view is likely to change the output or crash instead of passing unnoticed.
        const auto out = convert_bytes_releasing_input(*input, options, [&] {
            ++released;
            EXPECT_EQ(seen, std::vector<std::string>{"load"});
            std::fill(input->begin(), input->end(), std::uint8_t{'x'});
            input.reset();
        });
        // Exactly one call is required. A second one would go through the pointer that the first
        // has already reset.
        EXPECT_EQ(released, 1);
        ASSERT_EQ(out.has_value(), loads);
        if (loads) {
            // Equality with the run that kept its input shows that nothing in the result depends
            // on the buffer after the load.
            EXPECT_EQ(out->first, kept->first);
        }
    }
}

// The font steps alone, run as the driver runs them, announce the 46 names
// between "preserve_single_cff_zero" and "colorspace".
TEST(PdfaDriver, FontStepsInTheirOrder) {
    auto document = manip_test::load(manip_test::text_document({"a"}));
    PdfAConvertOptions options;
    std::vector<std::string> seen;
    options.progress = [&](std::string_view stage) { seen.emplace_back(stage); };
    // The conversion works on the document it is given, so the document has to outlive it. No
    // "load" or "save" shows up in the list here, because the font steps are run directly and not
    // through the entry point that reads and writes bytes.
    PdfAConversion conversion(document, options);
    ASSERT_TRUE(run_font_steps(conversion, options).has_value());
    // The end bound is exclusive: 49 - 3 = 46 names, from "promote_inline_fonts" to
    // "font_file_lengths". The two checks after it name the ends, so that a shifted slice is easy
    // to spot in a failure.
    EXPECT_EQ(seen, std::vector<std::string>(GOLDEN.begin() + 3, GOLDEN.begin() + 49));
    EXPECT_EQ(seen.front(), "promote_inline_fonts");
    EXPECT_EQ(seen.back(), "font_file_lengths");
}

// The whole pipeline run step by step, with or without the font steps'
// program cache; the bytes of the saved document and the cache's counts.
struct CachedRun {
    // The saved file is kept as a string next to the counters, so that two runs can be compared
    // both by result and by the work they took. The counters stay at 0 where the cache is not
    // used.
    std::string saved;
    std::size_t programs = 0;
    std::uint64_t reads = 0;
    std::uint64_t decodes = 0;
};

// Does by hand what the driver does, because the driver gives no access to the conversion and its
// counters: load, run each step in order through run_step, then save. The helper returns a value,
// so its checks are EXPECT and not ASSERT, which needs a void function; a failed step is reported
// and the loop goes on.
CachedRun run_all_steps(const std::string& pdf, bool cache) {
    auto document = manip_test::load(pdf);
    const auto options = fixed_options();
    PdfAConversion conversion(document, options);
    // The switch has to be set before the first step runs, or early steps would read their
    // programs in the other mode and the counts would mix both.
    conversion.cache_programs = cache;
    for (const PdfAStep& step : conversion_steps()) EXPECT_TRUE(run_step(conversion, options, step).has_value());
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    // Saving comes after the last step and writes the changed document itself; the conversion
    // holds no second copy of it.
    EXPECT_TRUE(document.save_internal(sink).has_value());
    return {std::string(out.begin(), out.end()), conversion.programs.size(), conversion.programs.reads(),
            conversion.programs.decodes()};
}

// The embedded programs are read many times over the steps and decoded once
// each (again only after a step rewrote one), and the cache changes no byte
// of the result. The page's font has no program, so "font_embed" gives it one.
TEST(PdfaDriver, FontProgramsDecodedOncePerConversion) {
    const std::string pdf = manip_test::text_document({"a", "b"});
    const CachedRun cached = run_all_steps(pdf, true);
    const CachedRun uncached = run_all_steps(pdf, false);
    EXPECT_GE(cached.programs, 1u);
    // Equal counts mean that for this document no program was decoded a second time. A change that
    // makes a step rewrite a program would raise the decodes above the programs and need a
    // different bound here.
    EXPECT_EQ(cached.decodes, cached.programs);
    // The factor of five proves that the steps share the cache: if each step decoded for itself,
    // reads and decodes would be close to each other. It is a lower bound, so added steps that
    // read programs do not break it.
    EXPECT_GE(cached.reads, 5 * cached.decodes);
    // Zero reads show that the second run really went past the cache. Without this check the byte
    // comparison below could be comparing two cached runs.
    EXPECT_EQ(uncached.reads, 0u);
    EXPECT_EQ(cached.saved, uncached.saved);
}

// Puts a failing step into the middle of the real sequence and checks three things: the error
// carries the step's name, no later step runs, and the program cache is detached from the
// document. Anything thrown becomes "panic in" plus the name, while a returned error keeps its own
// text after "failed:".
TEST(PdfaDriver, GuardEndsTheConversionWithTheStepsName) {
    struct Case {
        const char* what;
        std::function<StepResult(PdfAConversion&)> run;
        std::string message;
    };
    // The thrown int is the telling case: it does not derive from std::exception, so a guard that
    // catches by that base class would let it through and end the test program. The text "x" of
    // the length_error does not reach the message, whereas the "x" of the returned error does.
    const Case cases[] = {
        {"bad_alloc", [](PdfAConversion&) -> StepResult { throw std::bad_alloc(); }, "panic in test_step"},
        {"length_error", [](PdfAConversion&) -> StepResult { throw std::length_error("x"); }, "panic in test_step"},
        {"not even an exception", [](PdfAConversion&) -> StepResult { throw 7; }, "panic in test_step"},
        {"an error result",
         [](PdfAConversion&) -> StepResult { return std::unexpected(pdf_manip::ManipError::message("x")); },
         "test_step failed: x"},
    };
    for (const Case& c : cases) {
        // A fresh copy of the step list and a fresh document are needed for each case, because the
        // 47 steps before the failure have already changed the document by the time it ends.
        auto steps = conversion_steps();
        // Index 47 is inside the font steps, between "cff_enc_supplements" and
        // "custom_cff_enc_widths", where the cache is in play. The last field is false, which
        // makes a failure end the conversion; BestEffortFailureIsAWarning covers true.
        steps.insert(steps.begin() + 47, PdfAStep{"test_step", "test_step", c.run, false});
        std::vector<std::string> seen;
        auto options = fixed_options();
        options.progress = [&](std::string_view s) { seen.emplace_back(s); };
        auto doc = manip_test::load(manip_test::text_document({"a"}));
        auto out = convert_document_with_steps(doc, options, steps);
        ASSERT_FALSE(out.has_value()) << c.what;
        EXPECT_EQ(out.error().to_string(), c.message) << c.what;
        // The step that failed no longer reads through the conversion's cache.
        EXPECT_EQ(pdf_manip::pdfa_fonts::ProgramCache::in_use_for(doc), nullptr) << c.what;
        // The first 47 names of GOLDEN, then the inserted step, and nothing after it. A step is
        // announced before it runs, so the failing one is in the list. "load" is absent because
        // this entry point takes a document that is already loaded.
        std::vector<std::string> expected(GOLDEN.begin(), GOLDEN.begin() + 47);
        expected.push_back("test_step");
        EXPECT_EQ(seen, expected) << c.what;
    }
}

// A step whose last field is true may fail without ending the conversion: its error becomes a
// warning made of its name, "failed:" and the message, and the next step still runs. The second
// step leaves the field out and adds a warning of its own, which proves both that it ran and that
// warnings keep the order of the steps.
TEST(PdfaDriver, BestEffortFailureIsAWarning) {
    std::vector<PdfAStep> steps = {
        {"blank_cid_zero", "blank_cid_zero",
         [](PdfAConversion&) -> StepResult { return std::unexpected(pdf_manip::ManipError::message("no glyph")); },
         true},
        {"after", "after", [](PdfAConversion& c) -> StepResult {
             c.warn("went on");
             return {};
         }}};
    auto doc = manip_test::load(manip_test::text_document({"a"}));
    auto out = convert_document_with_steps(doc, fixed_options(), steps);
    ASSERT_TRUE(out.has_value());
    // The whole list is compared, so an extra or doubled warning fails the test as well.
    EXPECT_EQ(out->warnings, (std::vector<std::string>{"blank_cid_zero failed: no glyph", "went on"}));
}

// Replaces the real embedding with a step that fills in the font report by hand, so that the
// wording and order of the resulting warnings can be checked without any font files. The summary
// line comes first, followed by one line per failed font in the order of the report.
TEST(PdfaDriver, FontMessagesFollowTheEmbedding) {
    std::vector<PdfAStep> steps = {
        {"font_embed", "font_embed", [](PdfAConversion& c) -> StepResult {
             using folivane_support::text::coded;
             using folivane_support::text::param;
             // F1 has a reason with an empty code, F2 one built with a code and a parameter; the
             // two must come out differently below. Of the three numbers, the 2 is the count that
             // the summary warning prints and the 1 is read back as fonts_embedded.
             c.report.fonts = PdfAFontReport{
                 {{"F1", {"", "no face", {}}},
                  {"F2",
                   coded("no-descendant-font", "font {} has no descendant font to embed into", param("name", "F2"))}},
                 4,
                 2,
                 1};
             return {};
         }}};
    auto doc = manip_test::load(manip_test::text_document({"a"}));
    auto out = convert_document_with_steps(doc, fixed_options(), steps);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->warnings,
              (std::vector<std::string>{"2 fonts required embedding during conversion (including generated "
                                        "resources); resolved or fallback fonts may change glyph shapes and text "
                                        "geometry",
                                        "font embedding failed for F1: no face",
                                        "font embedding failed for F2: font F2 has no descendant font to embed into"}));
    // The failures carry their codes; a coded reason brings its own beside.
    using Params = std::vector<std::pair<std::string, std::string>>;
    // The coded list runs parallel to the plain one, with the same length and the same index for
    // the same message. The size is asserted first because the lines after it index into the list.
    ASSERT_EQ(out->coded_warnings.size(), 3u);
    EXPECT_EQ(out->coded_warnings[1].code, "font-embedding-failed");
    // With an empty code there is no "reason_code" entry: the font and the plain reason are all
    // that F1 carries.
    EXPECT_EQ(out->coded_warnings[1].params, (Params{{"font", "F1"}, {"reason", "no face"}}));
    EXPECT_EQ(out->coded_warnings[2].text, out->warnings[2]);
    // The reason's code and its parameters are appended after "font" and "reason". The order
    // counts, since the parameters are a vector of pairs and are compared place by place.
    EXPECT_EQ(out->coded_warnings[2].params, (Params{{"font", "F2"},
                                                     {"reason", "font F2 has no descendant font to embed into"},
                                                     {"reason_code", "no-descendant-font"},
                                                     {"name", "F2"}}));
    ASSERT_TRUE(out->fonts.has_value());
    // The report set by the step is still there at the end, so callers can read the counts and
    // need not parse the warning text.
    EXPECT_EQ(out->fonts->fonts_embedded, 1u);
}

// Runs whole files through the byte entry point and checks either the exact error text or a good
// result. Each failure has its own message: no header and nothing to read, a header with nothing
// loadable after it, and a file that loads but has no pages.
TEST(PdfaDriver, LoadFailures) {
    const std::string valid = manip_test::text_document({"a"});
    // A catalog without a /Pages entry is a file that loads and still has no page. It therefore
    // gets past the load failures and reaches the later error about pages.
    PdfBuilder no_pages;
    no_pages.trailer("/Root " + PdfBuilder::ref(no_pages.add("<< /Type /Catalog >>")));
    struct Case {
        const char* what;
        std::string bytes;
        // Without a value the input must convert; with one, the conversion must fail with exactly
        // this text.
        std::optional<std::string> error;
    };
    // The length 11 is given for the JPEG head because the literal contains NUL bytes, at which a
    // plain C string would stop. The two cases with bytes put in front also shift each object by
    // 1100 or 500 bytes from the offset its file records, so they only convert if the reader copes
    // with wrong offsets.
    const Case cases[] = {
        {"a JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(3000, '\x11'),
         "not a PDF file (missing %PDF header)"},
        {"text without a header", "hello, not a PDF\n", "not a PDF file (missing %PDF header)"},
        // The reader finds the objects of a file without a header, or with
        // its header past the first kilobyte, as the other verbs open it.
        {"the header after 1024 bytes", std::string(1100, ' ') + valid, std::nullopt},
        {"no header at all", valid.substr(valid.find('\n') + 1), std::nullopt},
        {"a header and nothing", "%PDF-1.7\n", "load failed (all repair strategies exhausted)"},
        {"no pages", no_pages.build(), "no pages could be recovered from the input"},
        {"garbage before the header", std::string(500, 'x') + valid, std::nullopt},
    };
    for (const Case& c : cases) {
        auto out = convert_bytes_with_report(bytes_of(c.bytes), fixed_options());
        if (c.error) {
            ASSERT_FALSE(out.has_value()) << c.what;
            EXPECT_EQ(out.error().to_string(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error().to_string();
            // The inputs that convert are all built from the same one-page document, so one page
            // must be left whatever was put in front of it or cut away.
            EXPECT_EQ(out->second.page_count, 1u);
            // The copy starts with the header of the level and a line of
            // four bytes above 127.
            const std::string head(out->first.begin(), out->first.begin() + 14);
            // The first 14 bytes are 8 for "%PDF-1.7", 1 for the newline, 1 for the percent sign
            // that opens the comment line, and 4 for its high bytes.
            EXPECT_EQ(head.substr(0, 10), "%PDF-1.7\n%") << c.what;
            // The top bit is tested by mask because char may be signed: a byte such as 0xE2 would
            // then be negative, and a comparison with 127 would miss it.
            EXPECT_TRUE(std::all_of(head.begin() + 10, head.end(), [](char b) { return (b & 0x80) != 0; })) << c.what;
        }
    }
}

// Takes one plain file, encrypts it in two ways with qpdf, and checks which of the results
// convert: with a user password the right one has to be supplied, with an empty user password none
// is needed. The copies are then read by outside tools, so the test does not rely on the library's
// own view of encryption.
TEST(PdfaDriver, EncryptedInputs) {
    if (!manip_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf missing";
    manip_test::TempDir dir("pdfa-enc");
    manip_test::write_file(dir.file("plain.pdf"), manip_test::text_document({"secret"}));
    // Encrypts the plain file with the given user password, a fixed owner password and a 256-bit
    // key, and returns the new file's bytes. An empty user password stays a separate argument
    // thanks to the single quotes around it.
    const auto enc = [&](const std::string& user, const char* out) {
        const auto r =
            manip_test::run_tool("qpdf --encrypt '" + user + "' owner 256 -- " +
                                 manip_test::quoted(dir.file("plain.pdf")) + " " + manip_test::quoted(dir.file(out)));
        EXPECT_EQ(r.status, 0) << r.output;
        return bytes_of(manip_test::read_file(dir.file(out)));
    };
    const auto user_locked = enc("user", "user.pdf");
    auto locked = convert_bytes_with_report(user_locked, fixed_options());
    ASSERT_FALSE(locked.has_value());
    // A missing password and a wrong one give the same error text, so a caller cannot tell the two
    // apart by the message.
    EXPECT_EQ(locked.error().to_string(), "encrypted PDF (decryption failed)");
    // With its password the same file converts, into a copy without encryption.
    auto with = fixed_options();
    with.password = "wrong";
    auto wrong = convert_bytes_with_report(user_locked, with);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().to_string(), "encrypted PDF (decryption failed)");
    with.password = "user";
    auto unlocked = convert_bytes_with_report(user_locked, with);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().to_string();
    // The flag reports that the input was encrypted and the copy is not. PDF/A does not allow
    // encryption, so the copy cannot keep it.
    EXPECT_TRUE(unlocked->second.encryption_removed);
    manip_test::write_file(dir.file("unlocked.pdf"), std::string(unlocked->first.begin(), unlocked->first.end()));
    EXPECT_NE(manip_test::run_tool("qpdf --show-encryption " + manip_test::quoted(dir.file("unlocked.pdf")))
                  .output.find("File is not encrypted"),
              std::string::npos);
    // Finding the page's text again shows that the content was decrypted and not merely stripped
    // of its encryption entry, which would leave unreadable streams.
    EXPECT_NE(manip_test::pdftotext_page(dir.file("unlocked.pdf"), 1).find("secret"), std::string::npos);

    // A file with an owner password and an empty user password opens for anyone, so the default
    // options without a password are enough. The removal must be reported here too, although the
    // caller never gave a password.
    auto open = convert_bytes_with_report(enc("", "owner.pdf"), fixed_options());
    ASSERT_TRUE(open.has_value()) << open.error().to_string();
    EXPECT_TRUE(open->second.encryption_removed);
    manip_test::write_file(dir.file("out.pdf"), std::string(open->first.begin(), open->first.end()));
    const auto shown = manip_test::run_tool("qpdf --show-encryption " + manip_test::quoted(dir.file("out.pdf")));
    EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
    EXPECT_NE(manip_test::pdftotext_page(dir.file("out.pdf"), 1).find("secret"), std::string::npos);
}

// Pages with labels under a tree written as `tree` says.
std::string pages_file(
    int pages,
    const std::function<std::string(PdfBuilder&, const std::vector<std::uint32_t>&, std::uint32_t root)>& tree) {
    // The order of the first two objects matters: the root is reserved as object 1 and the font
    // becomes object 2, which the tree texts name literally as "2 0 R". An object added between
    // them would leave /F1 pointing at the wrong thing.
    PdfBuilder b;
    const auto root = b.reserve();
    std::vector<std::uint32_t> ids;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Each page takes two numbers, first its content stream and then itself. With three pages the
    // streams are 3, 5 and 7 and the pages 4, 6 and 8. The printed label lets a test check the
    // page order later.
    for (int i = 0; i < pages; ++i) {
        const auto c = b.add_stream("", fmt::format("BT /F1 24 Tf 30 100 Td (page {}) Tj ET", i + 1));
        ids.push_back(b.reserve());
        b.set(ids.back(), fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} >>", root, PdfBuilder::ref(c)));
    }
    // The root is written last because its text needs the page ids. The callback may add nodes of
    // its own, which then take the numbers after the pages.
    b.set(root, tree(b, ids, root) + "");
    (void)font;
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    std::string out = b.build();
    // Every page finds its font and box on the root.
    return out;
}

// The count is passed separately from the ids so that a test can write a /Count that disagrees
// with /Kids, such as 5 over three pages. The root carries the box and the font that the pages
// from pages_file leave out.
std::string flat_root(const std::vector<std::uint32_t>& ids, std::size_t count) {
    std::string kids;
    for (auto id : ids) kids += PdfBuilder::ref(id) + " ";
    return fmt::format(
        "<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 300 300] /Resources << /Font << /F1 2 0 R "
        ">> >> >>",
        kids, count);
}

// Looks at each object in the file and not just those reachable from the catalog, so an old,
// oversized node left behind by a rebuild would still be found. Only a /Kids array written
// directly in its node is measured; the result is 0 when there is none.
std::size_t longest_kids(const Document& doc) {
    std::size_t longest = 0;
    for (const auto& [id, obj] : doc.objects)
        if (const auto* d = obj.if_dict(); d && d->has_type("Pages"))
            if (const auto* kids = d->find("Kids"); kids && kids->if_array())
                longest = std::max(longest, kids->if_array()->size());
    return longest;
}

// Feeds trees with a wrong count, a cycle, or far too many kids in one node to the full
// conversion. Each has to be reported as repaired, keep all its pages in order, and end with no
// node above 256 kids.
TEST(PdfaPageTree, BrokenTreesAreRebuilt) {
    struct Case {
        const char* what;
        int pages;
        std::function<std::string(PdfBuilder&, const std::vector<std::uint32_t>&, std::uint32_t)> tree;
    };
    // In the cycle case the third page still names the root as its /Parent although the middle
    // node lists it, and the middle node leads back to the root. A walk that does not remember
    // visited nodes would never end. In the last case 10,000 pages at 256 per node need at least
    // 40 nodes above them.
    const Case cases[] = {
        {"/Count 5 over 3 pages", 3, [](PdfBuilder&, const auto& ids, auto) { return flat_root(ids, 5); }},
        {"a /Parent cycle", 3,
         [](PdfBuilder& b, const auto& ids, auto root) {
             // A middle node lists the root again as its kid.
             const auto middle = b.reserve();
             b.set(middle, fmt::format("<< /Type /Pages /Parent {} 0 R /Kids [{} {} 0 R] /Count 2 >>", root,
                                       PdfBuilder::ref(ids[2]), root));
             return fmt::format(
                 "<< /Type /Pages /Kids [{} {} {}] /Count 3 /MediaBox [0 0 300 300] /Resources << "
                 "/Font << /F1 2 0 R >> >> >>",
                 PdfBuilder::ref(ids[0]), PdfBuilder::ref(ids[1]), PdfBuilder::ref(middle));
         }},
        {"10,000 pages in one /Kids", 10000,
         [](PdfBuilder&, const auto& ids, auto) { return flat_root(ids, ids.size()); }},
    };
    // The outside tools are optional: without them the library's own checks still run, and the
    // rest of the loop body is skipped.
    const bool peers = manip_test::have_tool("qpdf") && manip_test::have_tool("pdfinfo");
    manip_test::TempDir dir("pdfa-tree");
    for (const Case& c : cases) {
        auto out = convert_bytes_with_report(bytes_of(pages_file(c.pages, c.tree)), fixed_options());
        ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error().to_string();
        EXPECT_TRUE(out->second.page_tree_repaired) << c.what;
        auto doc = manip_test::load(std::string(out->first.begin(), out->first.end()));
        EXPECT_LE(longest_kids(doc), 256u) << c.what;
        if (!peers) continue;
        manip_test::write_file(dir.file("out.pdf"), std::string(out->first.begin(), out->first.end()));
        const auto check = manip_test::run_tool("qpdf --check " + manip_test::quoted(dir.file("out.pdf")));
        EXPECT_EQ(check.status, 0) << c.what << check.output;
        // An exit status of 0 is checked above; the search for "WARNING" is a second test on what
        // the tool prints, so that neither a failing status nor a printed complaint passes.
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << c.what << check.output;
        const auto info = manip_test::run_tool("pdfinfo " + manip_test::quoted(dir.file("out.pdf")));
        const std::size_t expected_pages = c.pages == 3 ? 3 : 10000;
        EXPECT_NE(info.output.find(fmt::format("Pages:           {}\n", expected_pages)), std::string::npos)
            << c.what << info.output;
        // Page 3 is the page that hangs under the middle node in the cycle case, so its label
        // shows that the page was kept and stayed in its place.
        EXPECT_NE(manip_test::pdftotext_page(dir.file("out.pdf"), 3).find("page 3"), std::string::npos) << c.what;
        // pikepdf's own count over every object of the file.
        const auto kids = manip_test::run_tool(
            "/usr/bin/python3 -c 'import sys,pikepdf; p=pikepdf.open(sys.argv[1]); "
            "print(max(len(o.Kids) for o in p.objects if isinstance(o,pikepdf.Dictionary) and "
            "o.get(\"/Type\")==\"/Pages\"))' " +
            manip_test::quoted(dir.file("out.pdf")));
        // A machine without Python or pikepdf gives another status, and the check is then skipped
        // instead of failing.
        if (kids.status == 0) {
            EXPECT_LE(std::stoul(kids.output), 256u) << c.what;
        }
    }
}

// Kids of the root that are no pages: what the conversion keeps as pages,
// and whether the document is found to have none at all.
TEST(PdfaPageTree, KidsThatAreNoPages) {
    struct Case {
        const char* what;
        // Objects 4 and 5 (the kids), written after the catalog (1), the
        // root (2) and a content stream (3).
        std::string kid4;
        // The text "null" writes a null object, so that number 5 exists in each file and the
        // numbering does not depend on the case.
        std::string kid5;
        std::string kids;
        // This and no_pages are separate expectations because they can differ: when the root lists
        // itself, has_no_pages answers false, yet the conversion still ends without a page.
        std::size_t pages;  // 0: the conversion finds no page
        bool no_pages;      // has_no_pages
    };
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // A kid 5 of "null" keeps the file free of a page outside the tree.
    const Case cases[] = {
        {"a font", font, "null", "4 0 R", 0, true},
        {"a font without /Type", "<< /Subtype /Type1 /BaseFont /Helvetica >>", "null", "4 0 R", 0, true},
        {"an image stream", "", "null", "4 0 R", 0, true},
        {"a font beside a page", font, page, "4 0 R 5 0 R", 1, false},
        // The reader's own repair takes a dictionary with /Contents for a page.
        {"a page without /Type", "<< /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>", "null", "4 0 R", 1,
         false},
        {"the root as its own kid", font, "null", "2 0 R", 0, false},
        {"no kids", font, "null", "", 0, true},
    };
    const bool qpdf = manip_test::have_tool("qpdf");
    manip_test::TempDir dir("pdfa-kids");
    for (const Case& c : cases) {
        // The add calls must stay in this order, since the texts name the objects by number: the
        // kids point to the root as "2 0 R" and to the stream as "3 0 R".
        PdfBuilder b;
        b.add("<< /Type /Catalog /Pages 2 0 R >>");
        // The /Count of 1 is the same in each case, so it says nothing about the real number of
        // pages. For the root without kids and for the font beside a page it does not match /Kids
        // either.
        b.add(fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", c.kids));
        b.add_stream("", "0 0 1 rg 10 10 50 50 re f");
        // An empty kid4 stands for the image case, because a stream cannot be written as a plain
        // object text. One gray pixel of 8 bits needs exactly one byte of data.
        if (c.kid4.empty())
            b.add_stream(
                "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(1, '\x80'));
        else
            b.add(c.kid4);
        b.add(c.kid5);
        b.trailer("/Root 1 0 R");
        const std::string file = b.build();
        // This asks the freshly loaded file, before any step has changed it; the conversion below
        // starts again from the bytes.
        EXPECT_EQ(has_no_pages(manip_test::load(file)), c.no_pages) << c.what;
        auto out = convert_bytes_with_report(bytes_of(file), fixed_options());
        if (c.pages == 0) {
            ASSERT_FALSE(out.has_value()) << c.what;
            // The kind is compared and not the text, so this test does not depend on the wording
            // that LoadFailures checks.
            EXPECT_EQ(out.error().kind(), PdfAConvertError::Kind::NoPages) << c.what << ": " << out.error().to_string();
            continue;
        }
        ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error().to_string();
        EXPECT_EQ(out->second.page_count, c.pages) << c.what;
        const std::string copy(out->first.begin(), out->first.end());
        auto doc = manip_test::load(copy);
        // Each page that is left must say that it is one. The case without /Type shows the point:
        // the entry was absent in the input and has to be present in the copy.
        for (const auto& [number, id] : doc.get_pages()) {
            const auto dict = doc.get_dictionary(id);
            ASSERT_TRUE(dict.has_value()) << c.what;
            EXPECT_TRUE((*dict)->has_type("Page")) << c.what << ": page " << number;
        }
        if (!qpdf) continue;
        manip_test::write_file(dir.file("out.pdf"), copy);
        const auto check = manip_test::run_tool("qpdf --check " + manip_test::quoted(dir.file("out.pdf")));
        EXPECT_EQ(check.status, 0) << c.what << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << c.what << check.output;
        const auto count = manip_test::run_tool("qpdf --show-npages " + manip_test::quoted(dir.file("out.pdf")));
        // The tool prints the bare number and a newline, so the whole output can be compared; for
        // a font beside a page that is "1", which shows the font is no longer counted.
        EXPECT_EQ(count.output, fmt::format("{}\n", c.pages)) << c.what;
    }
}

// Checks that the step changes nothing when there is nothing to mend. The comparison covers all
// objects of the document, so even a harmless rewrite of one page would fail it.
TEST(PdfaPageTree, HealthyTreeIsLeftAlone) {
    auto doc = manip_test::load(manip_test::text_document({"a", "b", "c"}));
    // Pages with resources of their own: nothing for the step to change.
    const Object parent = *doc.get_dictionary(doc.get_pages().at(1)).value()->find("Parent");
    // The value is copied out of the parent first, because the loop below then changes
    // dictionaries of the same document.
    const Object shared = *doc.get_dictionary(*parent.if_reference()).value()->find("Resources");
    for (const auto& [number, page] : doc.get_pages()) doc.get_dictionary_mut(page).value()->set("Resources", shared);
    EXPECT_EQ(page_tree_health(doc), PageTreeHealth::Healthy);
    // The copy is taken after the pages got their resources, so the comparison sees the changes of
    // the step and not those of the test's own setup.
    const auto before = doc.clone();
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    auto out = convert_document_with_steps(doc, fixed_options(), steps);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->page_tree_repaired);
    EXPECT_TRUE(doc.objects == before.objects);
}

// Resources a page inherits from the page tree become its own (validators
// of part 2 and later want them associated explicitly), shared by
// reference: the root's direct dictionary becomes one object, a middle
// node's resources reach only its pages, and a page's own stay. The tree
// itself is unchanged.
TEST(PdfaPageTree, InheritedResourcesBecomeThePagesOwn) {
    PdfBuilder b;
    const auto root = b.reserve();
    const auto middle = b.reserve();
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto courier = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    const auto own = b.add(fmt::format("<< /Font << /F1 {} >> >>", PdfBuilder::ref(courier)));
    std::vector<std::uint32_t> pages;
    // Pages 1 and 2 hang on the root, pages 3 and 4 on the middle node, and page 4 alone has its
    // own /Resources. This covers the three sources: the root, a nearer node that hides the
    // root's, and the page itself.
    for (int i = 0; i < 4; ++i) {
        const auto content = b.add_stream("", fmt::format("BT /F1 24 Tf 30 100 Td (page {}) Tj ET", i + 1));
        const auto parent = i < 2 ? root : middle;
        const std::string extra = i == 3 ? " /Resources " + PdfBuilder::ref(own) : "";
        pages.push_back(b.add(fmt::format("<< /Type /Page /Parent {} /Contents {}{} >>", PdfBuilder::ref(parent),
                                          PdfBuilder::ref(content), extra)));
    }
    b.set(middle, fmt::format("<< /Type /Pages /Parent {} /Kids [{} {}] /Count 2 /Resources << /Font << /F1 {} >> "
                              ">> >>",
                              PdfBuilder::ref(root), PdfBuilder::ref(pages[2]), PdfBuilder::ref(pages[3]),
                              PdfBuilder::ref(courier)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{} {} {}] /Count 4 /MediaBox [0 0 300 300] /Resources << /Font "
                            "<< /F1 {} >> >> >>",
                            PdfBuilder::ref(pages[0]), PdfBuilder::ref(pages[1]), PdfBuilder::ref(middle),
                            PdfBuilder::ref(helvetica)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto doc = manip_test::load(b.build());
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    auto out = convert_document_with_steps(doc, fixed_options(), steps);
    ASSERT_TRUE(out.has_value());
    // The flag speaks of the tree's structure. Giving pages their own /Resources does not set it,
    // even though the objects have changed.
    EXPECT_FALSE(out->page_tree_repaired);
    const auto dict_of = [&](ObjectId id) -> const folivane_objkit::object::Dictionary* {
        const auto dict = doc.get_dictionary(id);
        return dict ? *dict : nullptr;
    };
    // Gives a value only when /Resources is a reference. A dictionary written directly and a
    // missing entry both come back empty, so a value here means that the resources are a shared
    // object.
    const auto resources_of = [&](std::uint32_t id) -> std::optional<ObjectId> {
        const auto* dict = dict_of(ObjectId{id, 0});
        const Object* value = dict ? dict->find("Resources") : nullptr;
        if (value == nullptr || !value->if_reference()) return std::nullopt;
        return *value->if_reference();
    };
    // Follows the chain from the resources over /Font and /F1 to /BaseFont and gives "?" as soon
    // as a link is missing, so a broken chain shows up as a failed comparison and not as a crash.
    const auto font_of = [&](std::optional<ObjectId> resources) -> std::string {
        const auto* dict = resources ? dict_of(*resources) : nullptr;
        const Object* fonts = dict ? dict->find("Font") : nullptr;
        const Object* f1 = fonts && fonts->if_dict() ? fonts->if_dict()->find("F1") : nullptr;
        const auto* font = f1 && f1->if_reference() ? dict_of(*f1->if_reference()) : nullptr;
        const Object* base = font ? font->find("BaseFont") : nullptr;
        return base && base->if_name() ? *base->if_name() : "?";
    };
    // This has to hold before the comparisons, since two empty results would count as equal. The
    // root started with a direct dictionary, so a reference here proves that it was moved into an
    // object of its own.
    ASSERT_TRUE(resources_of(root).has_value());
    EXPECT_EQ(resources_of(pages[0]), resources_of(root));
    EXPECT_EQ(resources_of(pages[1]), resources_of(root));
    EXPECT_EQ(resources_of(pages[2]), resources_of(middle));
    EXPECT_EQ(resources_of(pages[3]), std::optional<ObjectId>(ObjectId{own, 0}));
    EXPECT_EQ(font_of(resources_of(pages[0])), "Helvetica");
    // Also covers the case in which page 3 and the middle node both gave an empty result above:
    // the font would then be "?" and not "Courier".
    EXPECT_EQ(font_of(resources_of(pages[2])), "Courier");
    EXPECT_EQ(page_tree_health(doc), PageTreeHealth::Healthy);
    EXPECT_EQ(doc.get_pages().size(), 4u);
    // A tree whose pages inherit nothing is not touched.
    const auto before = doc.clone();
    // A second run over the already mended document must find nothing more to do, which shows that
    // the step can be repeated without piling up objects.
    ASSERT_TRUE(convert_document_with_steps(doc, fixed_options(), steps).has_value());
    EXPECT_TRUE(doc.objects == before.objects);
}

// A page with no resources, its own or inherited, gets an empty dictionary
// (the entry is required; Preflight refuses the page without it); one that
// inherits them gets them as before, and one with its own keeps them.
TEST(PdfaPageTree, PageWithoutResourcesGetsAnEmptyDictionary) {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
    b.add("<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>");
    b.add("<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [/PDF] >> >>");
    b.add("<< /Type /Annot /Subtype /FreeText /Rect [10 10 90 90] /DA (/Helv 12 Tf 0 g) /Contents (a) >>");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    ASSERT_TRUE(convert_document_with_steps(doc, fixed_options(), steps).has_value());
    // Gives the entry as it stands on the page itself, or null, without looking at the parent, so
    // inherited resources could not pass for the page's own.
    const auto resources = [&](std::uint32_t page) -> const Object* {
        return doc.get_dictionary(ObjectId{page, 0}).value()->find("Resources");
    };
    ASSERT_TRUE(resources(3) && resources(3)->if_dict());
    // An empty dictionary is asked for, not just any: the page uses no resource, and nothing
    // should be made up for it.
    EXPECT_TRUE(resources(3)->if_dict()->empty());
    ASSERT_TRUE(resources(4) && resources(4)->if_dict());
    EXPECT_TRUE(resources(4)->if_dict()->has("ProcSet"));
}

// A file cut short refers to objects it no longer holds; the highest number
// present can be just below one of them. The objects the conversion adds
// take numbers above every referenced one: the reference to the missing
// font stays a reference to nothing, not to the colour profile added next.
TEST(PdfaDriver, AddedObjectsTakeNoNumberAReferenceNames) {
    PdfBuilder b;
    // The objects are set under fixed numbers to leave the gap: 1 to 4 exist, and the page names 5
    // as its font. Counting up from the highest number present would hand out 5 next.
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
    b.set_stream(4, "", "BT /F1 12 Tf 10 10 Td (Hello) Tj ET");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    std::vector<PdfAStep> steps = {{"add", "add", [](PdfAConversion& c) -> StepResult {
                                        c.document.add_object(Object(folivane_objkit::object::Dictionary{}));
                                        return {};
                                    }}};
    ASSERT_TRUE(convert_document_with_steps(doc, fixed_options(), steps).has_value());
    // The new object must land on 6, one above the highest number that is referenced. At 5 the
    // page's /F1 would suddenly point to this dictionary.
    EXPECT_FALSE(doc.objects.contains(ObjectId{5, 0}));
    EXPECT_TRUE(doc.objects.contains(ObjectId{6, 0}));
}

// A truncated file's pages list content streams it no longer holds: the
// missing ones leave /Contents, the present one stays.
TEST(PdfaPageTree, ContentReferencesToNoStreamAreDropped) {
    auto doc = manip_test::load(manip_test::text_document({"a", "b"}));
    const auto first = doc.get_pages().at(1);
    const auto second = doc.get_pages().at(2);
    const auto kept = doc.get_page_contents(first);
    ASSERT_EQ(kept.size(), 1u);
    // Numbers 900 and 901 are far above those of the small document, so both are references to
    // nothing. The first page mixes one with a real stream, the second has nothing else.
    doc.get_dictionary_mut(first).value()->set(
        "Contents", Object(folivane_objkit::object::Array{Object(ObjectId{900, 0}), Object(kept[0])}));
    doc.get_dictionary_mut(second).value()->set("Contents", Object(ObjectId{901, 0}));
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    ASSERT_TRUE(convert_document_with_steps(doc, fixed_options(), steps).has_value());
    const auto* contents = doc.get_dictionary_mut(first).value()->find("Contents");
    ASSERT_TRUE(contents && contents->if_array());
    // The array stays an array even with one entry left; it is not folded into a single reference.
    EXPECT_EQ(*contents->if_array(), folivane_objkit::object::Array{Object(kept[0])});
    // With no stream left the entry is removed altogether. /Contents is optional on a page, so the
    // page simply counts as empty.
    EXPECT_FALSE(doc.get_dictionary_mut(second).value()->has("Contents"));
}

// /Contents naming an array object of streams is the page's content, not a
// reference to no stream: the streams stay, in the page's own array.
TEST(PdfaPageTree, ContentsNamingAnArrayObjectKeepItsStreams) {
    auto doc = manip_test::load(manip_test::text_document({"a"}));
    const auto page = doc.get_pages().at(1);
    const auto kept = doc.get_page_contents(page);
    ASSERT_EQ(kept.size(), 1u);
    // The array object also holds a reference to nothing, so the test covers both rules at once:
    // look through the reference to the array, and drop the dead entry inside it.
    const ObjectId array =
        doc.add_object(Object(folivane_objkit::object::Array{Object(kept[0]), Object(ObjectId{900, 0})}));
    doc.get_dictionary_mut(page).value()->set("Contents", Object(array));
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    ASSERT_TRUE(convert_document_with_steps(doc, fixed_options(), steps).has_value());
    const auto* contents = doc.get_dictionary_mut(page).value()->find("Contents");
    ASSERT_TRUE(contents && contents->if_array());
    // The page now holds the array directly and no longer names the array object, and just the
    // stream that exists is left in it.
    EXPECT_EQ(*contents->if_array(), folivane_objkit::object::Array{Object(kept[0])});
    EXPECT_EQ(doc.get_page_contents(page), kept);
}

// Makes a page its own parent while /Kids and /Count stay right. This is the milder state
// ParentsOnly: the step corrects the links and does not report a repaired tree, in contrast to the
// cases in BrokenTreesAreRebuilt.
TEST(PdfaPageTree, WrongParentsAreMended) {
    auto file = manip_test::text_document({"a", "b"});
    auto doc = manip_test::load(file);
    const auto page = doc.get_pages().at(2);
    doc.get_dictionary_mut(page).value()->set("Parent", Object(page));
    EXPECT_EQ(page_tree_health(doc), PageTreeHealth::ParentsOnly);
    std::vector<PdfAStep> steps = {{"page_tree", "page_tree", repair_page_tree}};
    auto out = convert_document_with_steps(doc, fixed_options(), steps);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->page_tree_repaired);
    EXPECT_EQ(page_tree_health(doc), PageTreeHealth::Healthy);
}

// Converts the same bytes four times, twice in a row and twice side by side, and wants identical
// files. The two threads share nothing but the input, which they only read, so a difference would
// point to state kept outside the conversion or to an order that changes between runs.
TEST(PdfaDriver, SameInputSameOutputAlsoOnTwoThreads) {
    // The wrong /Count of 5 over three pages makes the rebuilding of the tree part of the
    // comparison, so the objects it creates must come out the same as well.
    const Bytes in = bytes_of(pages_file(3, [](PdfBuilder&, const auto& ids, auto) { return flat_root(ids, 5); }));
    auto first = convert_bytes_with_report(in, fixed_options());
    auto second = convert_bytes_with_report(in, fixed_options());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first, second->first);
    // The threads fill optionals so that a result that was never written differs from each real
    // file. Both threads are joined before the values are read, which makes the reads free of a
    // race.
    std::optional<Bytes> a, b;
    std::thread ta([&] { a = convert_bytes_with_report(in, fixed_options())->first; });
    std::thread tb([&] { b = convert_bytes_with_report(in, fixed_options())->first; });
    ta.join();
    tb.join();
    EXPECT_EQ(a, first->first);
    EXPECT_EQ(b, first->first);
}

}  // namespace
