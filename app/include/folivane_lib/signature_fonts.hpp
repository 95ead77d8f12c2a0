// The handwriting faces the application carries for typed signatures: the
// entries of "manifest.json" in the signature-font folder, their files, and
// the faces opened for drawing.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "folivane_lib/signature_fonts_dir.hpp"
#include "pdf_manip/font_embed.hpp"

namespace folivane_lib::signature_fonts {

struct SignatureFont {
    std::string id;
    std::string family;
    nlohmann::ordered_json to_json() const { return {{"id", id}, {"family", family}}; }
};

// The folder set at start-up, else the build tree's staged folder.
std::filesystem::path font_dir();

// The manifest's entries whose file exists in the folder as a regular file,
// in manifest order. A manifest that is missing or cannot be read or parsed
// gives an empty list and the line "signature fonts: {} is not usable: {}"
// on standard error. An entry whose file is not a plain file name (a path)
// is left out.
std::vector<SignatureFont> list();

// The whole font file as standard Base64 with padding: "Unknown signature
// font: {}" (no manifest entry has the id), "The signature font could not
// be read: {}" (the file system's error).
std::expected<std::string, std::string> file_base64(std::string_view id);

// The face for drawing typed signatures, with the same two refusals.
std::expected<pdf_manip::font_embed::Face, std::string> load(std::string_view id);

// list and file_base64 over the fonts of a given folder.
std::vector<SignatureFont> list_in(const std::filesystem::path& dir);
std::expected<std::string, std::string> file_base64_in(const std::filesystem::path& dir, std::string_view id);

}  // namespace folivane_lib::signature_fonts
