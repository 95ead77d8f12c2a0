// The OCR component's manifest rules, folder verification, language test,
// folder search and status.
#include "folivane_lib/ocr_component.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/commands/ocr_commands.hpp"
#include "folivane_test/peer_tools.hpp"

namespace ocr_component_test {

namespace {

using namespace folivane_lib::ocr_component;
using folivane_test::TempDir;
using folivane_test::write_file;
using nlohmann::ordered_json;

const std::string HEX64(64, 'a');

// A small published manifest for the platform "test-x" whose files are
// `files` (path → size) with the executable "bin/tesseract", and whose
// languages are eng and deu of the given sizes.
ordered_json small_manifest() {
    return ordered_json::parse(R"({
      "schema": 2, "component": "tesseract-ocr", "version": "5", "revision": 1, "published": true,
      "notices": [{"name": "n", "version": "1", "license": "Apache-2.0", "source": "example.org/n", "file": "LICENSES/n.txt"}],
      "platforms": {"test-x": {"binary": "bin/tesseract", "files": [
          {"path": "bin/tesseract", "sha256": ")" +
                               HEX64 + R"(", "size": 9, "executable": true},
          {"path": "LICENSES/n.txt", "sha256": ")" +
                               HEX64 + R"(", "size": 3}]}},
      "languages": {"eng": {"name": "English", "path": "eng.traineddata", "sha256": ")" +
                               HEX64 + R"(", "size": 5},
                    "deu": {"name": "Deutsch", "path": "deu.traineddata", "sha256": ")" +
                               HEX64 + R"(", "size": 4}}
    })");
}

// A folder that matches small_manifest.
void make_folder(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "LICENSES");
    std::filesystem::create_directories(dir / "tessdata");
    write_file(dir / "bin/tesseract", "#!/bin/sh");  // any size: only type and mode count here
    ::chmod((dir / "bin/tesseract").c_str(), 0755);
    write_file(dir / "LICENSES/n.txt", "abc");
    write_file(dir / "tessdata/eng.traineddata", "12345");
    write_file(dir / "tessdata/deu.traineddata", "1234");
}

Manifest parsed(const ordered_json& j) { return Manifest::parse(j.dump()).value(); }

TEST(OcrManifest, BuiltInManifestPasses) {
    const auto& manifest = built_in_manifest();
    ASSERT_TRUE(manifest) << manifest.error();
    const Manifest& m = **manifest;
    EXPECT_EQ(m.schema, 2u);
    EXPECT_EQ(m.component, "tesseract-ocr");
    EXPECT_TRUE(m.published);
    EXPECT_EQ(m.notices.size(), 5u);
    ASSERT_TRUE(m.platforms.contains(platform_key()));
    EXPECT_EQ(platform_key().rfind("linux-", 0), 0u);
    std::vector<std::string> codes;
    for (const auto& [code, l] : m.languages) codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string>{"deu", "eng", "fra", "ita", "nld", "spa"}));
}

TEST(OcrManifest, Rules) {
    struct Case {
        const char* name;
        std::function<void(ordered_json&)> change;
        std::string error;  // empty: accepted
    };
    const std::string prefix = "OCR component manifest: ";
    const Case cases[] = {
        {"as made", [](ordered_json&) {}, ""},
        {"schema 3", [](ordered_json& j) { j["schema"] = 3; }, prefix + "unknown schema 3"},
        {"missing executable flag", [](ordered_json& j) { j["platforms"]["test-x"]["files"][0].erase("executable"); },
         prefix + "test-x: the binary is not an executable file of the platform"},
        {"binary path with ..", [](ordered_json& j) { j["platforms"]["test-x"]["binary"] = "bin/../tesseract"; },
         prefix + "test-x: bad path \"bin/../tesseract\""},
        {"file digest of 63 digits",
         [](ordered_json& j) { j["platforms"]["test-x"]["files"][1]["sha256"] = std::string(63, 'a'); },
         prefix + "test-x: LICENSES/n.txt: sha256 is not pinned"},
        {"file size 0", [](ordered_json& j) { j["platforms"]["test-x"]["files"][1]["size"] = 0; },
         prefix + "test-x: LICENSES/n.txt: size is not pinned"},
        {"upper-case digest", [](ordered_json& j) { j["languages"]["eng"]["sha256"] = std::string(64, 'F'); }, ""},
        {"digest with g", [](ordered_json& j) { j["languages"]["eng"]["sha256"] = std::string(63, 'f') + "g"; },
         prefix + "eng: eng.traineddata: sha256 is not pinned"},
        {"code of two letters", [](ordered_json& j) { j["languages"]["en"] = j["languages"]["eng"]; },
         prefix + "bad language code \"en\""},
        {"code with a capital", [](ordered_json& j) { j["languages"]["Eng"] = j["languages"]["eng"]; },
         prefix + "bad language code \"Eng\""},
        {"code of nine bytes", [](ordered_json& j) { j["languages"]["abcdefghi"] = j["languages"]["eng"]; },
         prefix + "bad language code \"abcdefghi\""},
        {"code of seven bytes with _",
         [](ordered_json& j) {
             j["languages"]["chi_sim"] = j["languages"]["eng"];
             j["languages"]["chi_sim"]["path"] = "chi_sim.traineddata";
         },
         ""},
        {"language path", [](ordered_json& j) { j["languages"]["eng"]["path"] = "english.traineddata"; },
         prefix + "eng: the file must be eng.traineddata"},
        {"unpublished with empty pins",
         [](ordered_json& j) {
             j["published"] = false;
             for (auto& f : j["platforms"]["test-x"]["files"]) f["sha256"] = "", f["size"] = 0;
             for (auto& [k, l] : j["languages"].items()) l["sha256"] = "", l["size"] = 0;
         },
         ""},
        {"unknown key skipped",
         [](ordered_json& j) {
             j["extra"] = {1, 2};
         },
         ""},
        {"missing key", [](ordered_json& j) { j.erase("revision"); }, prefix + "missing field `revision`"},
    };
    for (const Case& c : cases) {
        ordered_json j = small_manifest();
        c.change(j);
        const auto m = Manifest::parse(j.dump());
        if (c.error.empty())
            EXPECT_TRUE(m) << c.name << ": " << m.error();
        else
            EXPECT_EQ(m ? std::string("accepted") : m.error(), c.error) << c.name;
    }
    // Reading rules the JSON value cannot show.
    const std::string text = small_manifest().dump();
    const auto dup = Manifest::parse("{\"schema\": 2, " + text.substr(1));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), prefix + "duplicate field `schema`");
    const auto trailing = Manifest::parse(text + " x");
    ASSERT_FALSE(trailing);
    EXPECT_TRUE(trailing.error().starts_with(prefix)) << trailing.error();
    EXPECT_TRUE(Manifest::parse(text + " \n"));
}

TEST(OcrManifest, PathRule) {
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"bin/tesseract", true},
        {"a/./b", true},
        {"bin//tesseract", false},
        {"/bin", false},
        {"bin/", false},
        {"./bin", false},
        {"..", false},
        {"a/../b", false},
        {"bin/tëss", false},
        {"", false},
        {std::string(200, 'a'), true},
        {std::string(201, 'a'), false},
        {"a b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(check_relative_path(c.path).has_value(), c.ok) << c.path;
    EXPECT_EQ(check_relative_path("a//b").error(), "bad path \"a//b\"");
}

TEST(OcrComponent, VerifiesTheFolder) {
    TempDir tmp("ocr-component");
    const auto dir = tmp.path() / "ocr";
    make_folder(dir);
    const Manifest m = parsed(small_manifest());

    auto ok = resolve(dir, m, "test-x");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->executable, dir / "bin/tesseract");
    EXPECT_EQ(ok->tessdata, dir / "tessdata");
    EXPECT_EQ(ok->languages, (std::vector<std::string>{"deu", "eng"}));

    // Reached through a symbolic link.
    std::filesystem::create_directory_symlink(dir, tmp.path() / "link");
    EXPECT_TRUE(resolve(tmp.path() / "link", m, "test-x"));

    EXPECT_EQ(resolve(dir, m, "test-y").error(), "OCR_COMPONENT_UNSUPPORTED_PLATFORM:test-y");
    ordered_json unpublished = small_manifest();
    unpublished["published"] = false;
    EXPECT_EQ(resolve(dir, parsed(unpublished), "test-x").error(),
              "OCR_COMPONENT_NOT_INSTALLED:bundle: the manifest is not published, so the bundle cannot be checked");

    // One byte short.
    write_file(dir / "tessdata/deu.traineddata", "123");
    EXPECT_EQ(resolve(dir, m, "test-x").error(),
              "OCR_COMPONENT_NOT_INSTALLED:bundle: tessdata/deu.traineddata: 3 bytes, the manifest pins 4");
    // Deleted.
    std::filesystem::remove(dir / "tessdata/deu.traineddata");
    EXPECT_EQ(resolve(dir, m, "test-x").error(),
              "OCR_COMPONENT_NOT_INSTALLED:bundle: tessdata/deu.traineddata: No such file or directory (os error 2)");
    write_file(dir / "tessdata/deu.traineddata", "1234");
    // A licence text that is a folder.
    std::filesystem::remove(dir / "LICENSES/n.txt");
    std::filesystem::create_directory(dir / "LICENSES/n.txt");
    EXPECT_TRUE(resolve(dir, m, "test-x").error().starts_with("OCR_COMPONENT_NOT_INSTALLED:bundle: LICENSES/n.txt: "));
    std::filesystem::remove(dir / "LICENSES/n.txt");
    write_file(dir / "LICENSES/n.txt", "abc");
    // No execute bit.
    ::chmod((dir / "bin/tesseract").c_str(), 0644);
    EXPECT_EQ(resolve(dir, m, "test-x").error(), "OCR_COMPONENT_NOT_INSTALLED:bundle: bin/tesseract is not executable");
    ::chmod((dir / "bin/tesseract").c_str(), 0700);
    EXPECT_TRUE(resolve(dir, m, "test-x"));
}

TEST(OcrComponent, RequiresLanguages) {
    TempDir tmp("ocr-languages");
    make_folder(tmp.path());
    const Installed installed = resolve(tmp.path(), parsed(small_manifest()), "test-x").value();
    const std::vector<std::string> both = {"deu", "eng"}, none, unknown = {"eng", "fra"};
    EXPECT_TRUE(installed.require_languages(both));
    EXPECT_EQ(installed.require_languages(none).error(), "OCR_LANGUAGE_MISSING: no language chosen");
    EXPECT_EQ(installed.require_languages(unknown).error(), "OCR_LANGUAGE_MISSING:fra");
    std::filesystem::remove(tmp.path() / "tessdata/eng.traineddata");
    EXPECT_EQ(installed.require_languages(both).error(), "OCR_LANGUAGE_MISSING:eng");
}

TEST(OcrComponent, StatusOfAFolder) {
    TempDir tmp("ocr-status");
    make_folder(tmp.path());
    const Manifest m = parsed(small_manifest());
    const auto good = status(tmp.path(), m, "test-x");
    EXPECT_TRUE(good.installed);
    EXPECT_FALSE(good.problem);
    EXPECT_EQ(good.component_size, 12u);
    ASSERT_EQ(good.languages.size(), 2u);
    EXPECT_EQ(good.languages[0].code, "deu");
    EXPECT_TRUE(good.languages[0].installed && good.languages[1].installed);
    const std::string json = good.to_json().dump();
    EXPECT_TRUE(json.starts_with(
        R"({"published":true,"platform_supported":true,"platform":"test-x","installed":true,"problem":null,)"))
        << json;

    const auto other = status(tmp.path(), m, "test-y");
    EXPECT_FALSE(other.installed);
    EXPECT_FALSE(other.platform_supported);
    EXPECT_EQ(other.problem, "OCR_COMPONENT_UNSUPPORTED_PLATFORM:test-y");
    EXPECT_EQ(other.component_size, 0u);
    EXPECT_TRUE(other.files.empty());
    EXPECT_EQ(other.notices.size(), 1u);
    EXPECT_FALSE(other.languages[0].installed);
}

TEST(OcrComponent, FolderSearch) {
    TempDir tmp("ocr-search");
    const auto res = tmp.path() / "res";
    const auto exe = tmp.path() / "prefix/bin/folivane";
    std::filesystem::create_directories(tmp.path() / "prefix/share/folivane/resources/ocr");

    // Next to the executable when the resource folder has none.
    SearchInputs inputs{std::expected<std::filesystem::path, std::string>(res), exe};
    EXPECT_EQ(search_bundle_dir(inputs).value(), tmp.path() / "prefix/share/folivane/resources/ocr");
    // The resource folder first.
    std::filesystem::create_directories(res / "resources/ocr");
    EXPECT_EQ(search_bundle_dir(inputs).value(), res / "resources/ocr");

    SearchInputs no_folder{std::expected<std::filesystem::path, std::string>(std::unexpected(std::string("no host"))),
                           std::nullopt};
    const auto none = search_bundle_dir(no_folder);
    ASSERT_FALSE(none);
    EXPECT_TRUE(
        none.error().starts_with("OCR_COMPONENT_NOT_INSTALLED:bundle: OCR bundle folder not found; tried: "
                                 "the application's resource folder (not available: no host)."))
        << none.error();
    EXPECT_TRUE(search_bundle_dir(SearchInputs{})
                    .error()
                    .starts_with("OCR_COMPONENT_NOT_INSTALLED:bundle: OCR bundle folder not found; tried: no location "
                                 "could be derived."));

    SearchInputs missing{std::expected<std::filesystem::path, std::string>(tmp.path() / "nowhere"),
                         std::filesystem::path("/x/bin/tool")};
    const std::string text = search_bundle_dir(missing).error();
    EXPECT_NE(text.find((tmp.path() / "nowhere/resources/ocr").string() +
                        " (the application's resource folder); "
                        "/x/share/folivane/resources/ocr (next to the executable)."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("stage_ocr_component"), std::string::npos);
    EXPECT_NE(text.find("FOLIVANE_OCR_BUNDLE_DIR"), std::string::npos);
    EXPECT_NE(text.find("FOLIVANE_OCR_COMPONENT_DIR"), std::string::npos);
}

}  // namespace

namespace {

TEST(OcrCommands, StatusAndCapabilitiesThroughTheDispatcher) {
    command_test::Harness h;
    folivane_lib::commands::register_ocr_commands(h.dispatcher);
    // The test program lives in bin/ of the build tree, so the staged
    // component is found next to it; arguments are ignored.
    const std::string status = h.call("ocr_component_status", R"({"junk":[1,2]})");
    EXPECT_TRUE(status.starts_with(R"(ok:{"published":true,"platform_supported":true,"platform":")" + platform_key() +
                                   R"(","installed":true,"problem":null,)"))
        << status;
    const std::string caps = h.call("get_native_capabilities", R"({"x":1})");
    EXPECT_TRUE(caps.starts_with(R"(ok:{"platform":"linux","ocr":{"status":"available","available":true,)")) << caps;

    const auto missing = folivane_lib::commands::native_capabilities(false).to_json();
    const std::string unavailable =
        R"j({"status":"unavailable","available":false,"provider":"Tesseract (built in)","detail":"The Tesseract )j"
        R"j(component that belongs to this build is missing or incomplete.","localOnly":true})j";
    EXPECT_EQ(missing["ocr"].dump(), unavailable);
    EXPECT_EQ(missing["spellcheck"]["available"], true);
    for (const char* planned : {"scanner", "dictation", "secureStorage"}) {
        EXPECT_EQ(missing[planned]["status"], "planned") << planned;
        EXPECT_EQ(missing[planned]["available"], false) << planned;
    }
}

}  // namespace

}  // namespace ocr_component_test
