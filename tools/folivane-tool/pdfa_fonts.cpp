// "folivane-tool pdfa-fonts FILE [--password P]": every font dictionary of
// the writable model as the PDF/A font steps see it through their readers,
// one JSON line each in object order: the font's id, /Subtype, /BaseFont,
// its descendant (Type0) and descriptor, the embedded program (the key it is
// read from, the FontFile3 /Subtype, its decoded size), /Encoding as read,
// whether it has a /ToUnicode, /FirstChar, /LastChar, the length of /Widths,
// the descriptor's /Flags, and whether a form or tiling pattern names it.
// With --programs DIR each program read is also written to DIR as
// "font-NNNN.bin", NNNN the descriptor's object number (as mutool extract names its files).
#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "open_document.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace fonts = pdf_manip::pdfa_fonts;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using Json = nlohmann::ordered_json;

std::string id_text(ObjectId id) { return fmt::format("{} {}", id.number, id.generation); }

const Object* resolved(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    auto found = document.get_object(*value->as_reference());
    return found ? *found : nullptr;
}

Json name_or_null(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value == nullptr || !value->is_name()) return nullptr;
    return std::string(*value->as_name());
}

Json integer_or_null(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* value = resolved(document, dict.find(key));
    if (value == nullptr || !value->is_integer()) return nullptr;
    return *value->as_i64();
}

// /Encoding as the font steps read it (extract_encoding_info): the base
// name, the number of Differences entries and the encoding object's id.
Json encoding_of(const Document& document, const Dictionary& font) {
    if (!font.has("Encoding")) return nullptr;
    const auto info = fonts::extract_encoding_info(document, font);
    Json out = Json::object();
    out["base"] = info.base_encoding;
    out["differences"] = info.differences.size();
    if (info.encoding_id) out["id"] = id_text(*info.encoding_id);
    return out;
}

// The descriptor the font's program hangs on: its own, or its descendant's.
struct DescriptorRef {
    std::optional<ObjectId> id;
    const Dictionary* dict = nullptr;
};

DescriptorRef descriptor_of(const Document& document, const Dictionary& font) {
    const Object* stored = font.find("FontDescriptor");
    const Object* value = resolved(document, stored);
    if (value == nullptr || !value->is_dict()) return {};
    return {stored->is_reference() ? std::optional(*stored->as_reference()) : std::nullopt, *value->as_dict()};
}

// `write_failure` takes the first program file that could not be written.
Json font_line(const Document& document, ObjectId id, const Dictionary& font, const std::string& programs_dir,
               std::optional<std::string>& write_failure) {
    Json line = Json::object();
    line["id"] = id_text(id);
    line["subtype"] = name_or_null(font, "Subtype");
    line["base_font"] = name_or_null(font, "BaseFont");
    const Dictionary* program_owner = &font;
    std::optional<ObjectId> descendant;
    if (fonts::get_name(font, "Subtype") == "Type0") {
        descendant = fonts::type0_descendant_id(document, font);
        line["descendant"] = descendant ? Json(id_text(*descendant)) : Json(nullptr);
        program_owner = nullptr;
        if (descendant) {
            auto found = document.get_dictionary(*descendant);
            if (found) program_owner = *found;
        }
    }
    const DescriptorRef descriptor = program_owner ? descriptor_of(document, *program_owner) : DescriptorRef{};
    line["descriptor"] = descriptor.id ? Json(id_text(*descriptor.id)) : Json(nullptr);
    Json program = nullptr;
    if (descriptor.id) {
        if (const auto key = fonts::embedded_font_program_key(document, *descriptor.id)) {
            program = Json::object();
            program["key"] = std::string(key->first);
            program["id"] = id_text(key->second);
            const auto stream = document.get_object(key->second);
            program["subtype"] = name_or_null((*(*stream)->as_stream())->dict, "Subtype");
            const auto data = fonts::read_embedded_font_data(document, *descriptor.id);
            program["size"] = data ? data->size() : 0;
            if (data && !programs_dir.empty() && !write_failure) {
                // Whole or not at all: a full disk must not leave a cut
                // program that reads as the font's own.
                const auto file =
                    (std::filesystem::path(programs_dir) / fmt::format("font-{:04}.bin", descriptor.id->number))
                        .string();
                if (auto written = write_output(file, *data); !written)
                    write_failure = cannot_write(file, written.error());
            }
        }
    }
    line["program"] = program;
    line["embedded"] = descriptor.dict != nullptr && fonts::has_valid_font_file(document, *descriptor.dict);
    line["encoding"] = encoding_of(document, font);
    line["to_unicode"] = font.has("ToUnicode");
    line["first_char"] = integer_or_null(document, font, "FirstChar");
    line["last_char"] = integer_or_null(document, font, "LastChar");
    const Object* widths = resolved(document, font.find("Widths"));
    line["widths"] = widths != nullptr && widths->is_array() ? Json((*widths->as_array())->size()) : Json(nullptr);
    line["flags"] = descriptor.dict ? integer_or_null(document, *descriptor.dict, "Flags") : Json(nullptr);
    line["in_form_or_pattern"] = fonts::font_is_reachable_from_an_unread_stream(document, id);
    return line;
}

}  // namespace

int run_pdfa_fonts(std::span<char*> args) {
    std::string path;
    std::optional<std::string> password;
    std::string programs_dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            password = take_secret(args[++i]);
        } else if (arg == "--programs") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--programs needs a folder"});
            programs_dir = args[++i];
            std::error_code made;
            std::filesystem::create_directories(programs_dir, made);
            if (made) return report_failure({"io", fmt::format("cannot make {}: {}", programs_dir, made.message())});
        } else if (path.empty() && !arg.starts_with("--")) {
            path = arg;
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (path.empty()) return report_failure({"usage", "no file given"});
    // A password wanted or wrong, a file that is no PDF: told in the shared words.
    auto document = open_writable(path, std::move(password).value_or(""));
    if (!document) return report_failure(document.error());
    std::string out;
    std::optional<std::string> write_failure;
    for (const auto& [id, object] : std::as_const(document->objects)) {
        if (!object.is_dict()) continue;
        const Dictionary& dict = **object.as_dict();
        if (!fonts::is_font_dict(dict)) continue;
        out += font_line(*document, id, dict, programs_dir, write_failure)
                   .dump(-1, ' ', false, Json::error_handler_t::replace);
        out += '\n';
    }
    if (write_failure) return report_failure({"io", *write_failure});
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace folivane_tool
