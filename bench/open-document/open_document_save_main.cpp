// open-document-save IN OUTDIR [--password P]: opens IN as the application
// does, changes its title and writes what the save paths give:
//   OUTDIR/full.pdf         save_to (a full rewrite, keeping the encryption;
//                           an incremental update for signed files)
//   OUTDIR/incremental.pdf  the input's bytes with one update section
//   OUTDIR/decrypted.pdf    for encrypted inputs opened as owner: decrypt,
//                           then save_to
// and prints one JSON line with what it did (or {"error": …}).
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"

namespace {

int fail(std::string_view step, std::string_view message) {
    nlohmann::ordered_json out;
    out["error"] = step;
    out["message"] = message;
    fmt::print("{}\n", out.dump());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using folivane_lib::pdf_session::OpenDocument;
    if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--password")) {
        fmt::print(stderr, "usage: open-document-save IN OUTDIR [--password P]\n");
        return 2;
    }
    const std::string in = argv[1];
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    std::optional<std::string> password;
    if (argc == 5) password = argv[4];

    auto doc = OpenDocument::open_checked(in, password);
    if (!doc)
        return fail("open",
                    fmt::format("{}: {}", folivane_lib::open_error::code_text(doc.error().code), doc.error().detail));
    std::ifstream file{in, std::ios::binary};
    const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    nlohmann::ordered_json result;
    result["pages"] = doc->engine()->page_count();
    result["encrypted"] = doc->access().encrypted;
    result["owner"] = doc->access().owner;
    result["signed"] = doc->base_bytes().has_value();
    if (doc->access().read_only) {
        result["read_only"] = true;
        fmt::print("{}\n", result.dump());
        return 0;
    }
    if (auto set = doc->set_document_info(std::string("Saved by open-document-save"), std::nullopt); !set)
        return fail("edit", set.error());

    auto incremental = folivane_lib::pdf_session::incremental_update(original, doc->document());
    if (incremental) {
        std::ofstream inc{out / "incremental.pdf", std::ios::binary | std::ios::trunc};
        inc.write(reinterpret_cast<const char*>(incremental->data()),
                  static_cast<std::streamsize>(incremental->size()));
        result["incremental_appended"] = incremental->size() - original.size();
    } else {
        result["incremental_error"] = incremental.error().message();
    }

    if (auto saved = doc->save_to(out / "full.pdf"); !saved) return fail("save", saved.error().message());
    result["full_bytes"] = doc->view_bytes().size();

    if (doc->access().encrypted && doc->access().owner) {
        if (auto d = doc->decrypt(""); !d) return fail("decrypt", d.error().message());
        if (auto saved = doc->save_to(out / "decrypted.pdf"); !saved)
            return fail("save decrypted", saved.error().message());
        result["decrypted_bytes"] = doc->view_bytes().size();
    }
    fmt::print("{}\n", result.dump());
    return 0;
}
