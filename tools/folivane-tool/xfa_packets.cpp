// folivane-tool xfa-packets: the XFA packets of a document, as extraction finds them.
#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/extract.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

// Packet names come from the document: only letters, digits, '-', '_' and
// '.' (not leading) reach the file name, so no name can leave the folder.
std::string file_name_for(std::size_t index, std::string_view name) {
    // Works byte by byte, so a multi-byte UTF-8 letter becomes several underscores. For index 2,
    // "../form" gives "2-_._form.xml": the first dot leads and is replaced, the second is kept
    // because the result is no longer empty, and the slash is replaced.
    std::string safe;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || (c == '.' && !safe.empty());
        safe += keep ? c : '_';
    }
    // The index keeps files apart when two packets share a name or their names become equal after
    // the replacement. An empty name still gives a usable file, such as "3-.xml".
    return fmt::format("{}-{}.xml", index, safe);
}

}  // namespace

// Reads the packets, writes them to a folder when one is named, then lists names and sizes as text
// or JSON. The dump comes before the listing, so a failed write returns without printing the list.
int run_xfa_packets(std::span<char*> args) {
    std::string path, password, dump;
    bool have_path = false, have_password = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--dump") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            if (arg == "--password") {
                password = take_secret(args[++i]);
                // Kept apart from the string, so that an empty password that was given is passed
                // on as a password and not as none.
                have_password = true;
            } else {
                dump = args[++i];
            }
        } else if (arg == "--json") {
            json = true;
        } else if (!have_path && !arg.starts_with("--")) {
            path = arg;
            have_path = true;
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) return report_failure({"usage", "no file given"});

    auto packets = read_xfa_packets(path, have_password ? std::optional<std::string_view>(password) : std::nullopt);
    if (!packets) {
        // The reader got just a view of this string, so wiping has to wait until it returns. It is
        // done on the failure path too, before the error is reported.
        pdf_syntax::crypto::wipe(password);
        return report_failure(packets.error());
    }
    pdf_syntax::crypto::wipe(password);

    if (!dump.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dump, ec);
        // The second test catches a path that exists but is no folder when create_directories
        // itself sets no error; the message then has no error code to quote.
        if (ec || !std::filesystem::is_directory(dump))
            return report_failure({"io", fmt::format("cannot use {} as the output folder: {}", dump,
                                                     ec ? ec.message() : "Not a directory")});
        // Stops at the first packet that cannot be written; files written before it stay in the
        // folder. Numbering starts at 1, in the order of extraction.
        for (std::size_t i = 0; i < packets->packets.size(); ++i) {
            const auto& packet = packets->packets[i];
            const auto file = std::filesystem::path(dump) / file_name_for(i + 1, packet.name);
            // Whole or not at all, and the packet dumped by an earlier run
            // stays when this one cannot be written.
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packet.content.data()),
                                                      packet.content.size());
            if (auto written = write_output(file.string(), bytes); !written)
                return report_failure({"io", cannot_write(file.string(), written.error())});
        }
    }

    if (json) {
        nlohmann::ordered_json out;
        out["packets"] = nlohmann::json::array();
        for (const auto& packet : packets->packets)
            out["packets"].push_back({{"name", packet.name}, {"bytes", packet.content.size()}});
        out["full_xml"] = packets->full_xml.has_value();
        fmt::print("{}\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return 0;
    }
    for (const auto& packet : packets->packets) fmt::print("{}\t{} bytes\n", packet.name, packet.content.size());
    if (packets->full_xml)
        fmt::print("full_xml\t{} bytes\n", packets->full_xml->size());
    else
        fmt::print("full_xml\tnone (the packets came from an array)\n");
    return 0;
}

}  // namespace folivane_tool
