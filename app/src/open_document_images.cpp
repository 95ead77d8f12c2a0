// Writing the open document's images into a folder.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "folivane_extract/images.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "pdf_manip/output_file.hpp"

namespace folivane_lib::pdf_session {

namespace images = folivane_extract::images;
namespace output = pdf_manip::output_file;

// Extracts the images of an open document into files in a folder and returns one record per file,
// which can then be turned into JSON. JPEG and JPX data goes to disk unchanged, and other data is
// converted to PNG where that works.
nlohmann::ordered_json ExtractedImageInfo::to_json() const {
    nlohmann::ordered_json j;
    j["page"] = page;
    j["width"] = width;
    j["height"] = height;
    j["color_space"] = color_space;
    j["path"] = path;
    return j;
}

// The first failure ends the call with an error text; files written before it stay in the folder,
// and their records are not returned. A document without images gives an empty list, with the
// folder already ensured.
std::expected<std::vector<ExtractedImageInfo>, std::string> extract_images(const OpenDocument& doc,
                                                                           const fs::path& folder) {
    if (auto r = output::ensure_folder(folder); !r)
        return std::unexpected(fmt::format("Failed to create output directory: {}", r.error().to_string()));
    auto found = images::extract_all_images(doc.document());
    if (!found) return std::unexpected(fmt::format("Failed to extract images: {}", found.error().message()));

    std::vector<ExtractedImageInfo> written;
    for (std::size_t n = 0; n < found->size(); ++n) {
        const images::ExtractedImage& image = (*found)[n];
        const bool stored_as_file =
            image.data_format == images::DataFormat::Jpeg || image.data_format == images::DataFormat::Jpx;
        // Starts as an error, so it holds a value only after a successful conversion below.
        std::expected<std::vector<std::uint8_t>, std::string> png = std::unexpected(std::string());
        std::string_view extension = image.data_format == images::DataFormat::Jpeg ? "jpg" : "jp2";
        if (!stored_as_file) {
            png = images::to_png(image);
            // Data that cannot become pixels is kept as it is, under a name
            // that does not claim it is a picture.
            extension = png ? "png" : "bin";
        }
        // The number n counts through the whole document, not per page, so names cannot collide
        // within one call: the third image found, with page value 2, becomes image_p2_2.png.
        const std::string name = fmt::format("image_p{}_{}.{}", image.page, n, extension);
        const fs::path path = folder / name;
        if (stored_as_file) {
            if (auto r = output::write_atomic(path, image.data); !r)
                return std::unexpected(fmt::format("Failed to write image {}: {}", name, r.error().to_string()));
        } else if (png) {
            if (auto r = output::write_atomic(path, *png); !r)
                return std::unexpected(fmt::format("Failed to save image {}: {}", name, r.error().to_string()));
        } else if (auto r = output::write_atomic(path, image.data); !r) {
            return std::unexpected(fmt::format("Failed to write raw image {}: {}", name, r.error().to_string()));
        }
        // The path text may differ from the real file name where that is not valid UTF-8.
        written.push_back(ExtractedImageInfo{image.color_space, pdf_manip::attachments::lossy_utf8(path.string()),
                                             image.page, image.width, image.height});
    }
    return written;
}

}  // namespace folivane_lib::pdf_session
