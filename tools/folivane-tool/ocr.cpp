// folivane-tool ocr: the road the OCR command takes, from the shell.
//
//   folivane-tool ocr IN OUT --lang CODE[+CODE...] [--pages N,M,...] [--password P]
//
// Opens IN as the application does, finds and checks the OCR component next
// to the program, recognises every selected page without text ("ocr
// {done}/{total}" on standard error per recognised page), installs the
// result into the open document, saves it to OUT and then prints the report
// as JSON: a run whose save fails prints no report.
#include <fmt/format.h>

#include <charconv>
#include <string>
#include <vector>

#include "folivane_lib/ocr.hpp"
#include "folivane_lib/ocr_component.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_ocr.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

int ocr_usage() {
    fmt::print(stderr, "usage: folivane-tool ocr IN OUT --lang CODE[+CODE...] [--pages N,M,...] [--password P]\n");
    return 2;
}

int ocr_fail(std::string_view text) {
    fmt::print(stderr, "folivane-tool ocr: {}\n", text);
    return 1;
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto at = text.find(sep);
        out.emplace_back(text.substr(0, at));
        text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    }
    return out;
}

}  // namespace

int run_ocr(std::span<char*> args) {
    std::vector<std::string> paths;
    std::optional<std::string> lang, pages_text, password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--lang" && i + 1 < args.size()) {
            lang = args[++i];
        } else if (a == "--pages" && i + 1 < args.size()) {
            pages_text = args[++i];
        } else if (a == "--password" && i + 1 < args.size()) {
            password = args[++i];
        } else if (a.starts_with("--")) {
            return ocr_usage();
        } else {
            paths.emplace_back(a);
        }
    }
    if (paths.size() != 2 || !lang) return ocr_usage();
    std::vector<std::uint32_t> pages;
    if (pages_text) {
        for (const std::string& item : split(*pages_text, ',')) {
            std::uint32_t n = 0;
            auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
            if (ec != std::errc() || ptr != item.data() + item.size()) return ocr_usage();
            pages.push_back(n);
        }
    }
    const std::vector<std::string> languages = split(*lang, '+');
    // Before the recognition, which can take minutes: an OUT no file can be
    // written at would throw its work away.
    if (auto refused = output_path_refused(paths[1])) return ocr_fail(*refused);

    auto opened = folivane_lib::pdf_session::OpenDocument::open_checked(paths[0], password);
    if (!opened) return ocr_fail(opened.error().to_json().dump());
    folivane_lib::pdf_session::OpenDocument& doc = *opened;

    auto folder = folivane_lib::ocr_bundle_dir(nullptr);
    if (!folder) return ocr_fail(folder.error());
    const auto& manifest = folivane_lib::ocr_component::built_in_manifest();
    if (!manifest) return ocr_fail(manifest.error());
    auto installed =
        folivane_lib::ocr_component::resolve(*folder, **manifest, folivane_lib::ocr_component::platform_key());
    if (!installed) return ocr_fail(installed.error());
    auto engine = folivane_lib::ocr::ComponentTesseract::create(*installed, languages);
    if (!engine) return ocr_fail(engine.error());

    auto inputs = folivane_lib::pdf_session::ocr_inputs(doc);
    if (!inputs) return ocr_fail(inputs.error());
    auto report = folivane_lib::ocr::add_text_layer(
        inputs->document, *inputs->engine, *engine, pages, engine->languages(),
        [](std::uint32_t done, std::uint32_t total) { fmt::print(stderr, "ocr {}/{}\n", done, total); });
    if (!report) return ocr_fail(report.error());
    if (auto applied =
            folivane_lib::pdf_session::apply_ocr_result(doc, std::move(inputs->document), inputs->fingerprint);
        !applied)
        return ocr_fail(applied.error());
    if (auto saved = doc.save_to(std::filesystem::absolute(paths[1])); !saved) return ocr_fail(saved.error().message());
    fmt::print("{}\n", report->to_json().dump());
    return 0;
}

}  // namespace folivane_tool
