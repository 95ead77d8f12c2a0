// "sign_pdf" through the dispatcher: the signed file becomes the open
// document; every refusal leaves the document, its history and the current
// path as they were.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/sign_identities.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "open_document_fixtures.hpp"

namespace sign_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

struct SignHarness : Harness {
    SignHarness() {
        register_document_commands(dispatcher);
        register_session_commands(dispatcher);
        register_session_info_commands(dispatcher);
    }
    nlohmann::json history() {
        const std::string answer = call("get_document_history");
        return nlohmann::json::parse(answer.substr(3));
    }
    std::optional<std::string> current_path() { return **state->current_path.lock(); }
    std::string sign(const fs::path& cert, std::string_view password, std::string_view reason, const fs::path& out,
                     std::optional<bool> repair = std::nullopt) {
        nlohmann::json args{{"certPath", cert.string()},
                            {"password", std::string(password)},
                            {"reason", std::string(reason)},
                            {"outputPath", out.string()}};
        if (repair) args["repair"] = *repair;
        return call("sign_pdf", args.dump());
    }
};

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// pdfsig's verdict on signature N (from 1) of the file.
std::string pdfsig_block(const fs::path& file, int n) {
    const auto out =
        folivane_test::run_tool(fmt::format("pdfsig -nocert '{}'", file.string()), folivane_test::Stderr::Merge);
    const std::string head = fmt::format("Signature #{}:", n);
    const std::size_t at = out.output.find(head);
    if (at == std::string::npos) return {};
    const std::size_t end = out.output.find("Signature #", at + head.size());
    return out.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// qpdf --check passes and pdfsig reads the first signature valid over the
// whole document.
void expect_peers_read_it_signed_whole(const fs::path& out) {
    if (folivane_test::have_tool("qpdf")) {
        const auto check =
            folivane_test::run_tool(fmt::format("qpdf --check '{}'", out.string()), folivane_test::Stderr::Merge);
        EXPECT_EQ(check.status, 0) << check.output;
    }
    if (folivane_test::have_tool("pdfsig")) {
        const std::string verdict = pdfsig_block(out, 1);
        EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
        EXPECT_NE(verdict.find("Total document signed"), std::string::npos) << verdict;
    }
}

TEST(SignPdfCommand, SignsTheCurrentStateAndCarriesOnAsTheSignedFile) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    fs::copy_file(sign_test::identities() / "second.p12", home.docs("second.pfx"));
    SignHarness h;
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"Hello"}))), home.docs("in.pdf").string());
    // An unsaved edit: the signature covers it, and the history goes.
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"DRAFT","opacity":0.5})").starts_with("ok:"));
    ASSERT_EQ(h.history()["canUndo"], true);
    h.handle->take();

    const fs::path out = home.docs("signed.pdf");
    EXPECT_EQ(h.sign(home.docs("id.p12"), "pw", "Approved", out), "ok:null");
    const auto events = h.handle->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "document-history");
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.history()["modified"], false);
    EXPECT_EQ(h.current_path(), out.string());
    const std::string file = folivane_test::read_file(out);
    ASSERT_TRUE(h.state->with_document([&](const OpenDocument& d) -> std::expected<void, std::string> {
        EXPECT_EQ(std::string(d.view_bytes().begin(), d.view_bytes().end()), file);
        EXPECT_TRUE(d.base_bytes() && std::string(d.base_bytes()->begin(), d.base_bytes()->end()) == file);
        EXPECT_EQ(d.saved_revision(), d.revision());
        EXPECT_FALSE(d.needs_full_rewrite());
        return {};
    }));
    if (folivane_test::have_tool("qpdf")) {
        // The watermark's text, in the content streams qpdf decompresses.
        const auto text = folivane_test::run_tool(
            fmt::format("qpdf --qdf --object-streams=disable '{}' -", out.string()), folivane_test::Stderr::Discard);
        EXPECT_NE(text.output.find("(DRAFT) Tj"), std::string::npos);
    }

    // Signing the signed document appends to it; the first signature stays.
    const fs::path twice = home.docs("twice.pdf");
    EXPECT_EQ(h.sign(home.docs("second.pfx"), "pw", "", twice), "ok:null");
    const std::string second = folivane_test::read_file(twice);
    EXPECT_EQ(second.substr(0, file.size()), file);
    if (folivane_test::have_tool("pdfsig")) {
        const std::string first = pdfsig_block(twice, 1);
        const std::string last = pdfsig_block(twice, 2);
        EXPECT_NE(first.find("Signature is Valid."), std::string::npos) << first;
        EXPECT_NE(first.find("Not total document signed"), std::string::npos) << first;
        EXPECT_NE(last.find("Signature Field Name: Signature2"), std::string::npos) << last;
        EXPECT_NE(last.find("Signature is Valid."), std::string::npos) << last;
        EXPECT_EQ(last.find("Reason"), std::string::npos) << "an empty reason writes no /Reason";
    }
}

TEST(SignPdfCommand, RefusalsLeaveEverythingAsItWas) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    fs::copy_file(sign_test::identities() / "leaf.pem", home.docs("id.cer"));
    folivane_test::write_file(home.docs("broken.p12"), "not a PKCS#12 file");
    SignHarness h;
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"Hello"}))), home.docs("in.pdf").string());
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"DRAFT","opacity":0.5})").starts_with("ok:"));
    h.handle->take();
    const fs::path out = home.docs("out.pdf");
    struct Case {
        fs::path cert;
        const char* password;
        fs::path output;
        std::string answer_start;
    };
    const Case cases[] = {
        {home.docs("id.p12"), "wrong", out,
         "err:\"Failed to load PKCS#12 certificate: PKCS#12 load error: MAC verification failed (wrong password?)\""},
        {home.docs("id.cer"), "pw", out, "err:\"Unsupported file extension '.cer'. Allowed: p12, pfx\""},
        {home.docs("broken.p12"), "pw", out, "err:\"Failed to load PKCS#12 certificate: PKCS#12 load error: "},
        {home.docs("missing.p12"), "pw", out, "err:"},
        {home.docs("id.p12"), "pw", home.docs("out.txt"), "err:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert.string());
        const std::string answer = h.sign(c.cert, c.password, "", c.output);
        EXPECT_TRUE(answer.starts_with(c.answer_start)) << answer;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(h.history()["canUndo"], true);
        EXPECT_EQ(h.history()["modified"], true);
        EXPECT_EQ(h.current_path(), home.docs("in.pdf").string());
        EXPECT_TRUE(h.handle->take().empty());
    }
    // The password never shows in an answer.
    EXPECT_EQ(h.sign(home.docs("id.p12"), "s3cret-pass", "", out).find("s3cret"), std::string::npos);
}

// A damaged file (its "startxref" off the table, a stream whose /Length
// misses its data): signing it as it lies would append to the damage, so
// it is refused in the user's words and nothing is written; with the user's
// consent the repaired copy, written whole, is signed, and peers read it
// without a warning, the signature valid over the whole document.
TEST(SignPdfCommand, ADamagedFileIsSignedOnlyAsItsRepairedCopy) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    std::string damaged = df::text_document({"Hello"});
    const std::size_t start = damaged.rfind("startxref\n");
    ASSERT_NE(start, std::string::npos);
    damaged.replace(start + 10, damaged.find('\n', start + 10) - start - 10, "17");
    const std::size_t length = damaged.find("/Length ");
    ASSERT_NE(length, std::string::npos);
    damaged.replace(length, 8, "/Length 1");
    SignHarness h;
    h.open(odt::open_ok(odt::to_bytes(damaged)), home.docs("in.pdf").string());
    EXPECT_EQ(nlohmann::json::parse(h.call("get_document_info").substr(3)).value("repaired", false), true);

    const fs::path out = home.docs("signed.pdf");
    for (const std::optional<bool> repair : {std::optional<bool>(), std::optional<bool>(false)}) {
        EXPECT_EQ(h.sign(home.docs("id.p12"), "pw", "", out, repair),
                  err("This file is damaged; it has to be saved repaired before it can be signed."));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(h.current_path(), home.docs("in.pdf").string());
        EXPECT_TRUE(h.handle->take().empty());
    }

    ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", out, true), "ok:null");
    EXPECT_EQ(h.current_path(), out.string());
    const std::string file = folivane_test::read_file(out);
    EXPECT_NE(file.substr(0, 64), damaged.substr(0, 64));
    EXPECT_EQ(nlohmann::json::parse(h.call("get_document_info").substr(3)).value("repaired", false), false);
    expect_peers_read_it_signed_whole(out);
}

// Usage rights are no one's signature: a file that carries only them, and
// whose content stream's /Length misses its data, is damaged like any other
// and asks first; its repaired copy drops the rights (the rewrite no longer
// matches them) and is signed valid over the whole document.
TEST(SignPdfCommand, AFileWithUsageRightsOnlyAndAMendedStreamAsksForRepair) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    folivane_test::PdfBuilder b;
    const std::string text = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    ASSERT_EQ(text.size(), 36u);
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto content = b.add_stream("", text);
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                            b.ref(content) + " /Resources << /Font << /F1 " + b.ref(font) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto rights = b.add(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
        "/Contents <3082> /Reference [<< /Type /SigRef /TransformMethod /UR3 >>] >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /Perms << /UR3 " + b.ref(rights) + " >> >>")));
    std::string damaged = b.build();
    // Same width, so that every offset of the table still holds.
    const std::size_t length = damaged.find("/Length 36");
    ASSERT_NE(length, std::string::npos);
    damaged.replace(length, 10, "/Length 1 ");
    SignHarness h;
    h.open(odt::open_ok(odt::to_bytes(damaged)), home.docs("in.pdf").string());
    ASSERT_TRUE(h.state->with_document([&](const OpenDocument& d) -> std::expected<void, std::string> {
        EXPECT_FALSE(d.document().repaired.structure);
        EXPECT_TRUE(d.document().repaired.streams);
        return {};
    }));

    const fs::path out = home.docs("signed.pdf");
    EXPECT_EQ(h.sign(home.docs("id.p12"), "pw", "", out),
              err("This file is damaged; it has to be saved repaired before it can be signed."));
    EXPECT_FALSE(fs::exists(out));
    ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", out, true), "ok:null");
    const std::string file = folivane_test::read_file(out);
    EXPECT_EQ(file.find("/UR3"), std::string::npos);
    EXPECT_NE(file.find("Hello"), std::string::npos);
    expect_peers_read_it_signed_whole(out);
    if (folivane_test::have_tool("pdfsig")) {
        EXPECT_EQ(pdfsig_block(out, 2), "");
    }
}

// An owner-password-only document signs, keeps its protection and carries on
// as the signed file. Its /Encrypt dictionary is the file's last object, and
// decryption takes it out of the model: the signature's objects must not be
// numbered over it, or the reloaded file names the signature as its handler.
TEST(SignPdfCommand, SignsAnOwnerPasswordOnlyDocumentAndCarriesOnAsIt) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    SignHarness h;
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"Hello"}))));
    const fs::path guarded = home.docs("guarded.pdf");
    ASSERT_EQ(
        h.call(
            "encrypt_pdf",
            nlohmann::json{{"userPassword", ""}, {"ownerPassword", "owner"}, {"outputPath", guarded.string()}}.dump()),
        "ok:null");
    const std::string input = folivane_test::read_file(guarded);
    h.open(odt::open_ok(odt::to_bytes(input)), guarded.string());
    const fs::path out = home.docs("guarded-signed.pdf");
    ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "Approval", out), "ok:null");
    EXPECT_EQ(h.current_path(), out.string());
    EXPECT_EQ(h.history()["modified"], false);
    const std::string file = folivane_test::read_file(out);
    EXPECT_EQ(file.substr(0, input.size()), input);
    ASSERT_TRUE(h.state->with_document([&](const OpenDocument& d) -> std::expected<void, std::string> {
        EXPECT_EQ(std::string(d.view_bytes().begin(), d.view_bytes().end()), file);
        EXPECT_TRUE(d.document().encryption_state.has_value());
        return {};
    }));
    // The open document is the signed file: the check finds its signature.
    const std::string verdicts = h.call("verify_signatures", "{}");
    EXPECT_NE(verdicts.find("\"field_name\":\"Signature1\""), std::string::npos) << verdicts;
    // Saving an edit of it appends a second update that peers still read.
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"SEEN","opacity":0.5})").starts_with("ok:"));
    const fs::path again = home.docs("guarded-edited.pdf");
    ASSERT_EQ(h.call("save_pdf", nlohmann::json{{"path", again.string()}}.dump()), "ok:null");
    if (folivane_test::have_tool("qpdf")) {
        for (const fs::path& f : {out, again}) {
            const auto check =
                folivane_test::run_tool(fmt::format("qpdf --check '{}'", f.string()), folivane_test::Stderr::Merge);
            EXPECT_EQ(check.status, 0) << f << ": " << check.output;
            const auto shown = folivane_test::run_tool(fmt::format("qpdf --show-encryption '{}'", f.string()),
                                                       folivane_test::Stderr::Merge);
            EXPECT_NE(shown.output.find("R = 6"), std::string::npos) << shown.output;
        }
    }
    if (folivane_test::have_tool("pdfsig")) {
        const std::string block = pdfsig_block(out, 1);
        EXPECT_NE(block.find("Signature is Valid."), std::string::npos) << block;
        EXPECT_NE(block.find("Total document signed"), std::string::npos) << block;
        const std::string later = pdfsig_block(again, 1);
        EXPECT_NE(later.find("Signature is Valid."), std::string::npos) << later;
    }
}

// The document opened with its user password as the user's files come:
// protected by us (AES-256) or by qpdf (AES-128, RC4-128). Empty when qpdf
// is missing for the ones it makes.
std::string protected_copy(SignHarness& h, df::ScratchHome& home, std::string_view method) {
    const fs::path ours = home.docs("locked.pdf");
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"Hello"}))));
    EXPECT_EQ(
        h.call(
            "encrypt_pdf",
            nlohmann::json{{"userPassword", "user"}, {"ownerPassword", "owner"}, {"outputPath", ours.string()}}.dump()),
        "ok:null");
    if (method == "aes-256") return folivane_test::read_file(ours);
    if (!folivane_test::have_tool("qpdf")) return {};
    const fs::path plain = home.docs("plain.pdf");
    const fs::path made = home.docs("locked-qpdf.pdf");
    const auto run = folivane_test::run_tool(
        fmt::format("qpdf --password=user --decrypt '{}' '{}' && qpdf --allow-weak-crypto --encrypt user owner 128 "
                    "--use-aes={} -- '{}' '{}'",
                    ours.string(), plain.string(), method == "aes-128" ? "y" : "n", plain.string(), made.string()),
        folivane_test::Stderr::Merge);
    EXPECT_EQ(run.status, 0) << run.output;
    return folivane_test::read_file(made);
}

// Opened with its user password, a protected document signs: the signature
// is appended under the file's own key (its reason encrypted, its CMS in
// the clear where every reader finds it), the signed file carries on as the
// open document and verifies, and a second signature on it keeps the first.
TEST(SignPdfCommand, SignsADocumentOpenedWithItsUserPassword) {
    REQUIRE_IDENTITIES();
    for (const std::string_view method : {"aes-256", "aes-128", "rc4-128"}) {
        SCOPED_TRACE(method);
        df::ScratchHome home;
        df::ScopedEnv trust("FOLIVANE_TRUST_BUNDLE", (sign_test::identities() / "ca.pem").string());
        fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
        SignHarness h;
        const std::string input = protected_copy(h, home, method);
        if (input.empty()) continue;
        h.open(odt::open_ok(odt::to_bytes(input), std::string("user")), home.docs("locked.pdf").string());
        const fs::path out = home.docs("signed.pdf");
        ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "Checked under password", out), "ok:null");
        const std::string file = folivane_test::read_file(out);
        EXPECT_EQ(file.substr(0, input.size()), input);
        EXPECT_EQ(file.find("Checked under password"), std::string::npos);
        EXPECT_EQ(h.history()["modified"], false);
        const auto verdicts = nlohmann::json::parse(h.call("verify_signatures").substr(3));
        ASSERT_EQ(verdicts.size(), 1u) << verdicts;
        EXPECT_EQ(verdicts[0]["status"], "valid") << verdicts;

        // Signed again in the same session, on the kept key.
        const fs::path twice = home.docs("twice.pdf");
        ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", twice), "ok:null");
        const std::string second = folivane_test::read_file(twice);
        EXPECT_EQ(second.substr(0, file.size()), file);
        const auto both = nlohmann::json::parse(h.call("verify_signatures").substr(3));
        ASSERT_EQ(both.size(), 2u) << both;
        for (const auto& verdict : both) EXPECT_EQ(verdict["status"], "valid") << both;

        // The file needs its password; with it, it reads back signed.
        EXPECT_FALSE(OpenDocument::open_bytes_with_password(odt::to_bytes(second), std::nullopt).has_value());
        h.open(odt::open_ok(odt::to_bytes(second), std::string("user")));
        const auto reopened = nlohmann::json::parse(h.call("verify_signatures").substr(3));
        ASSERT_EQ(reopened.size(), 2u) << reopened;
        for (const auto& verdict : reopened) EXPECT_EQ(verdict["status"], "valid") << reopened;
        // Edited, it is judged over the update a save would append (read
        // with the kept key), not over a rewrite in which it looks broken.
        ASSERT_TRUE(h.call("add_watermark", R"({"text":"SEEN","opacity":0.5})").starts_with("ok:"));
        const auto edited = nlohmann::json::parse(h.call("verify_signatures").substr(3));
        ASSERT_EQ(edited.size(), 2u) << edited;
        EXPECT_EQ(edited[1]["intact"], true) << edited;
        EXPECT_EQ(edited[1]["changed_after"], true) << edited;
        if (folivane_test::have_tool("qpdf")) {
            const auto check = folivane_test::run_tool(fmt::format("qpdf --check --password=user '{}'", twice.string()),
                                                       folivane_test::Stderr::Merge);
            EXPECT_EQ(check.status, 0) << check.output;
        }
        if (folivane_test::have_tool("pdfsig")) {
            const auto report = folivane_test::run_tool(fmt::format("pdfsig -nocert -upw user '{}'", twice.string()),
                                                        folivane_test::Stderr::Merge);
            std::size_t valid = 0;
            for (std::size_t at = report.output.find("Signature is Valid."); at != std::string::npos;
                 at = report.output.find("Signature is Valid.", at + 1))
                ++valid;
            EXPECT_EQ(valid, 2u) << report.output;
        }
    }
}

// An XFA form opened with its user password is laid out from its packets,
// which the view reads by opening the bytes again with that password: once
// signed, the form still shows its laid-out pages, not the one fallback page
// the file stores.
TEST(SignPdfCommand, AnXfaFormOpenedWithItsUserPasswordKeepsItsPagesOnceSigned) {
    REQUIRE_IDENTITIES();
    const std::string xdp = folivane_test::xdp_of_rows(40);
    folivane_test::XfaPdfOptions shape(folivane_test::XfaShape::Array);
    shape.page_content = std::string(folivane_test::PLEASE_WAIT_CONTENT);
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    SignHarness h;
    register_page_reading_commands(h.dispatcher);
    const fs::path locked = home.docs("locked.pdf");
    h.open(odt::open_ok(odt::to_bytes(folivane_test::xfa_pdf(xdp, shape).bytes)));
    ASSERT_EQ(
        h.call("encrypt_pdf",
               nlohmann::json{{"userPassword", "user"}, {"ownerPassword", "owner"}, {"outputPath", locked.string()}}
                   .dump()),
        "ok:null");
    for (const char* password : {"user", "owner"}) {
        SCOPED_TRACE(password);
        h.open(odt::open_ok(odt::to_bytes(folivane_test::read_file(locked)), std::string(password)), locked.string());
        const auto pages = [&h] {
            const std::string info = h.call("get_document_info");
            EXPECT_TRUE(info.starts_with("ok:")) << info;
            return info.starts_with("ok:") ? nlohmann::json::parse(info.substr(3))["page_count"].get<int>() : 0;
        };
        const int laid_out = pages();
        ASSERT_GE(laid_out, 2);
        const std::string last = fmt::format(R"({{"pageIndex":{}}})", laid_out - 1);
        ASSERT_NE(h.call("extract_page_text", last).find("Row 39"), std::string::npos);

        ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", home.docs("signed.pdf")), "ok:null");
        EXPECT_EQ(pages(), laid_out);
        const std::string text = h.call("extract_page_text", last);
        EXPECT_NE(text.find("Row 39"), std::string::npos) << text.substr(0, 300);
        // A second signature on the signed view, and an edit after it.
        ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", home.docs("twice.pdf")), "ok:null");
        EXPECT_EQ(pages(), laid_out);
        ASSERT_TRUE(h.call("add_watermark", R"({"text":"SEEN","opacity":0.5})").starts_with("ok:"));
        EXPECT_EQ(pages(), laid_out);
    }
}

// Removing the password of a signed file cannot be saved over it: an update
// would stay under the file's key, and the whole rewrite breaks the
// signature. The refusal says so and the file stays as it was; undoing the
// removal saves in place again, and the copy without the signature is
// written in the clear.
TEST(SignPdfCommand, RemovingThePasswordOfASignedFileIsSavedOnlyAsACopy) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    SignHarness h;
    const std::string input = protected_copy(h, home, "aes-256");
    h.open(odt::open_ok(odt::to_bytes(input), std::string("user")), home.docs("locked.pdf").string());
    const fs::path signed_path = home.docs("signed.pdf");
    ASSERT_EQ(h.sign(home.docs("id.p12"), "pw", "", signed_path), "ok:null");
    const std::string signed_file = folivane_test::read_file(signed_path);
    h.open(odt::open_ok(odt::to_bytes(signed_file), std::string("owner")), signed_path.string());

    ASSERT_EQ(h.call("decrypt_pdf", "{}"), "ok:null");
    const std::string save = nlohmann::json{{"path", signed_path.string()}}.dump();
    EXPECT_EQ(h.call("save_pdf", save),
              err("signed-document-password-removed: this document is signed, and removing its password means "
                  "writing the whole file again, which would break the signature. Save a copy without the signature "
                  "instead, or undo the password removal to save over the original."));
    EXPECT_EQ(folivane_test::read_file(signed_path), signed_file);
    // Signing it would build on such an update too.
    const fs::path resigned = home.docs("resigned.pdf");
    const std::string refused = h.sign(home.docs("id.p12"), "pw", "", resigned);
    EXPECT_TRUE(refused.starts_with("err:\"Failed to sign PDF: signed-document-password-removed: ")) << refused;
    EXPECT_FALSE(fs::exists(resigned));

    const fs::path copy = home.docs("copy.pdf");
    ASSERT_TRUE(h.state->with_document_mut([&](OpenDocument& d) -> std::expected<void, std::string> {
        EXPECT_TRUE(d.password_removed_from_signed());
        auto written = d.save_unsigned_copy(copy);
        EXPECT_TRUE(written) << written.error().message();
        return {};
    }));
    const std::string plain = folivane_test::read_file(copy);
    EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(plain.find("/ByteRange"), std::string::npos);
    EXPECT_TRUE(OpenDocument::open_bytes_with_password(odt::to_bytes(plain), std::nullopt).has_value());

    // Undone, the removal leaves the signed file to be saved in place.
    h.open(odt::open_ok(odt::to_bytes(signed_file), std::string("owner")), signed_path.string());
    ASSERT_EQ(h.call("decrypt_pdf", "{}"), "ok:null");
    ASSERT_TRUE(h.call("undo_document").starts_with("ok:"));
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"SEEN","opacity":0.5})").starts_with("ok:"));
    EXPECT_EQ(h.call("save_pdf", save), "ok:null");
    const std::string saved = folivane_test::read_file(signed_path);
    EXPECT_EQ(saved.substr(0, signed_file.size()), signed_file);
}

// The identity and its password are checked before the user is asked where
// the signed copy goes; the answers are the ones signing would give.
TEST(SignPdfCommand, TheIdentityIsCheckedBeforeAnyFileIsChosen) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
    // A real identity cut short: damaged on the way.
    const std::string whole = folivane_test::read_file(home.docs("id.p12"));
    folivane_test::write_file(home.docs("damaged.p12"), whole.substr(0, whole.size() / 2));
    SignHarness h;
    const auto check = [&](const fs::path& cert, std::string_view password) {
        return h.call("check_signing_certificate",
                      nlohmann::json{{"certPath", cert.string()}, {"password", std::string(password)}}.dump());
    };
    EXPECT_EQ(check(home.docs("id.p12"), "pw"), R"(ok:{"signer":"José Signer"})");
    EXPECT_EQ(check(home.docs("id.p12"), "wrong"),
              err("Failed to load PKCS#12 certificate: PKCS#12 load error: MAC verification failed (wrong password?)"));
    // The reader's own words follow (the front end puts the user's in their
    // place); no MAC was there to check.
    const std::string damaged = check(home.docs("damaged.p12"), "pw");
    EXPECT_TRUE(damaged.starts_with("err:\"Failed to load PKCS#12 certificate: PKCS#12 load error: ")) << damaged;
    EXPECT_EQ(damaged.find("MAC verification"), std::string::npos) << damaged;
    EXPECT_TRUE(check(home.docs("missing.p12"), "pw").starts_with("err:")) << check(home.docs("missing.p12"), "pw");
}

// Trusting a signer takes the fingerprint the user was shown: a different
// one is refused and writes nothing; the right one adds the certificate to
// the user's trust list once, and the signature is then trusted.
TEST(SignPdfCommand, TrustingASignerNeedsTheFingerprintShown) {
    REQUIRE_IDENTITIES();
    df::ScratchHome home;
    const fs::path bundle = home.root() / "config" / "trust-anchors.pem";
    df::ScopedEnv trust("FOLIVANE_TRUST_BUNDLE", bundle.string());
    SignHarness h;
    h.open(odt::open_ok(odt::signed_document().bytes));
    const auto listed = nlohmann::json::parse(h.call("verify_signatures").substr(3));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["intact"], true);
    EXPECT_EQ(listed[0]["trusted"], false);
    const std::string shown = listed[0]["signer_sha256"];
    const auto trust_with = [&](std::string_view field, std::string_view fingerprint) {
        return h.call(
            "trust_signer",
            nlohmann::json{{"fieldName", std::string(field)}, {"fingerprint", std::string(fingerprint)}}.dump());
    };
    EXPECT_EQ(trust_with("Signature1", std::string(64, '0')),
              err("The signature's certificate is not the one shown: check the signature again."));
    EXPECT_EQ(trust_with("Nothing", shown), err("There is no signature named Nothing."));
    EXPECT_FALSE(fs::exists(bundle));

    EXPECT_EQ(trust_with("Signature1", shown), ("ok:" + nlohmann::json{{"file", bundle.string()}}.dump()));
    const std::string pem = folivane_test::read_file(bundle);
    EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n")) << pem;
    EXPECT_EQ((fs::status(bundle).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // Upper case with colons, as fingerprints are often written: the same one.
    std::string spaced;
    for (std::size_t i = 0; i < shown.size(); i += 2) spaced += (i ? ":" : "") + shown.substr(i, 2);
    std::ranges::transform(spaced, spaced.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(trust_with("Signature1", spaced).starts_with("ok:"));
    EXPECT_EQ(folivane_test::read_file(bundle), pem);
    const auto again = nlohmann::json::parse(h.call("verify_signatures").substr(3));
    EXPECT_EQ(again[0]["trusted"], true);
    EXPECT_EQ(again[0]["status"], "valid");
}

}  // namespace

}  // namespace sign_commands_test
