// folivane-tool xfa-fonts: where each typeface of an XFA template is found
// (a font embedded in the document, the font folder, fontconfig, or the
// built-in face of its family), and the metrics layout will measure with.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/flatten.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

int run_xfa_fonts(std::span<char*> args) {
    std::optional<std::string> path;
    std::string password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            password = args[++i];
        } else if (!path && !arg.starts_with("--")) {
            path = std::string(arg);
        } else {
            pdf_syntax::crypto::wipe(password);
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!path) {
        pdf_syntax::crypto::wipe(password);
        return report_failure({"usage", "no file given"});
    }
    std::string template_text;
    {
        auto packets =
            read_xfa_packets(*path, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
        if (!packets) {
            pdf_syntax::crypto::wipe(password);
            return report_failure(packets.error());
        }
        const auto* packet = packets->template_packet();
        if (!packet) {
            pdf_syntax::crypto::wipe(password);
            return report_failure({"PacketNotFound", "XFA packet not found: template"});
        }
        template_text = packet->content;
    }
    // The writable model reads the embedded font programs (decrypted with
    // the password); a document it cannot load only loses that step.
    auto doc = open_writable(*path, std::move(password));
    const auto fonts = pdf_xfa::flatten::resolve_template_fonts_in_document(template_text, doc ? &*doc : nullptr);
    for (const auto& wanted : pdf_xfa::flatten::template_fonts(template_text)) {
        const auto it = fonts.find(wanted.key);
        std::string name = wanted.key.typeface;
        if (wanted.key.bold) name += " bold";
        if (wanted.key.italic) name += " italic";
        if (it == fonts.end()) {
            fmt::print("{}\tunresolved\n", name);
            continue;
        }
        const auto& f = it->second;
        fmt::print("{}\t{}\t{}\t{} ({})\tupem {}\tascender {}\tdescender {}\twidths {}\n", name,
                   pdf_xfa::flatten::font_source_name(f.source), f.origin, f.family_name, f.style_name, f.units_per_em,
                   f.ascender, f.descender, f.widths ? f.widths->size() : 0);
    }
    return 0;
}

}  // namespace folivane_tool
