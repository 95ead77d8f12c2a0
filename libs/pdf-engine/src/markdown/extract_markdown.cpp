// Markdown extraction of a whole document: the block pipeline, the figure
// images when asked for, then the Markdown writer.
#include <fmt/format.h>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown.hpp"
#include "pdf_engine/markdown_images.hpp"

namespace pdf_engine::document {

namespace {

// The layout model behind quality `balanced` is an optional part of the
// build that this build leaves out; the text says which feature brings it.
error::ModelError layout_model_not_compiled() {
    return error::ModelError{fmt::format(
        "the model {} is not available: this build was made without the optional feature \"{}\"; a build made with "
        "that feature enabled provides it",
        "layout", "ort-layout")};
}

}  // namespace

std::expected<std::string, EngineError> PdfDocument::extract_markdown(const blocks::ExtractOptions& options) const {
    if (options.quality != 0) return std::unexpected(EngineError(error::IoError::model(layout_model_not_compiled())));
    auto blocks = extract_blocks(options);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    // Without a folder or embedding, figure blocks keep their empty text and
    // the writer links them by the file names a folder would hold.
    if (options.images == 1 && (options.embed_images || options.images_dir)) {
        if (auto resolved = markdown_images::resolve_figure_texts(*this, *blocks, options); !resolved)
            return std::unexpected(std::move(resolved.error()));
    }
    return markdown::render_markdown(*blocks, markdown::options_from(options));
}

}  // namespace pdf_engine::document
