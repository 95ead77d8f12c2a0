// Fixtures of the document command tests: text pages made in code, and a
// scratch home whose Documents, Downloads, Desktop and temporary folder are
// the only export locations while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_test/pdf_builder.hpp"

namespace doc_fixtures {

namespace fs = std::filesystem;

struct TextDocOptions {
    // Entries added to the catalog ("/AcroForm << … >>" and the like).
    std::string catalog_extra;
    // The trailer's /Info, as written ("<< /Title (T) >>" or a reference
    // made by `extra_objects`); empty for none.
    std::string info;
    // Annotation dictionaries of the first page.
    std::vector<std::string> first_page_annots;
    // Bodies of further objects, numbered from `first_extra` (set by the
    // builder): lets catalog_extra refer to them as "{n} 0 R".
    std::vector<std::string> extra_objects;
};

// One US-letter page per text, each showing its text in Helvetica.
inline std::string text_document(const std::vector<std::string>& texts, const TextDocOptions& options = {}) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<std::uint32_t> extras;
    for (const auto& body : options.extra_objects) extras.push_back(b.add(body));
    std::string kids;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto content = b.add_stream("", "BT /F1 24 Tf 72 700 Td (" + texts[i] + ") Tj ET");
        std::string annots;
        if (i == 0 && !options.first_page_annots.empty()) {
            annots = " /Annots [";
            for (const auto& a : options.first_page_annots) annots += b.ref(b.add(a)) + " ";
            annots += "]";
        }
        const auto page =
            b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                  b.ref(font) + " >> >> /Contents " + b.ref(content) + annots + " >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " " + options.catalog_extra + " >>");
    std::string trailer = "/Root " + b.ref(catalog);
    if (!options.info.empty()) trailer += " /Info " + options.info;
    b.trailer(trailer);
    return b.build();
}

// Object numbers that text_document gives the extra objects: 1 is the page
// tree, 2 the font, then the extras in order.
inline std::string extra_ref(std::size_t n) { return std::to_string(3 + n) + " 0 R"; }

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// HOME with Documents, Downloads, Desktop and Music, a temporary folder and
// an XDG state folder of its own; removed at the end.
class ScratchHome {
public:
    ScratchHome() {
        std::string tmpl = (fs::temp_directory_path() / "folivane-home-XXXXXX").string();
        root_ = fs::canonical(::mkdtemp(tmpl.data()));
        home_ = root_ / "home";
        for (const char* d : {"Documents", "Downloads", "Desktop", "Music"}) fs::create_directories(home_ / d);
        fs::create_directories(root_ / "tmp");
        home_env_.emplace("HOME", home_.string());
        tmp_env_.emplace("TMPDIR", (root_ / "tmp").string());
        state_env_.emplace("XDG_STATE_HOME", (root_ / "state").string());
    }
    ~ScratchHome() {
        home_env_.reset();
        tmp_env_.reset();
        state_env_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const fs::path& root() const { return root_; }
    fs::path docs(std::string_view name = "") const { return home_ / "Documents" / name; }
    fs::path desktop(std::string_view name = "") const { return home_ / "Desktop" / name; }
    fs::path music(std::string_view name = "") const { return home_ / "Music" / name; }

private:
    fs::path root_, home_;
    std::optional<ScopedEnv> home_env_, tmp_env_, state_env_;
};

}  // namespace doc_fixtures
