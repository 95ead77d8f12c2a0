// "folivane-tool markdown FILE [-o OUT.md] [--password P] [--headers]
//  [--footers] [--no-page-notes] [--no-code] [--tables auto|pipe|html]
//  [--pages 1,4,9] [--images-dir DIR | --embed-images]": the document as
// Markdown, with the application's export settings unless changed here.
// --images-dir writes each figure as "figure-PPPP-NN.png" into DIR (created
// when missing) and links the file; --embed-images links the PNG as a data
// URI instead. Without -o the Markdown goes to standard
// output; with it, the file is replaced atomically (a failure leaves an
// existing file as it was). Option errors exit 1, usage errors 2.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "open_document.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown.hpp"
#include "pdf_engine/markdown_images.hpp"
#include "stage_options.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

struct MarkdownArgs {
    pdf_engine::blocks::ExtractOptions options;
    std::optional<pdf_engine::markdown::TableStyle> tables;
    std::optional<std::string> out;
    std::optional<std::string> file;
    std::vector<char*> open_args;
};

std::expected<MarkdownArgs, std::string> parse_markdown_args(std::span<char*> args) {
    MarkdownArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string_view(args[++i]);
        };
        if (auto staged = take_stage_option(args, i, r.options); !staged) {
            return std::unexpected(staged.error());
        } else if (*staged) {
            continue;
        }
        if (arg == "-o") {
            const auto v = value();
            if (!v || v->empty()) return std::unexpected("-o needs an output file");
            r.out = std::string(*v);
        } else if (arg == "--headers") {
            r.options.markdown_page_headers = true;
        } else if (arg == "--footers") {
            r.options.markdown_page_footers = true;
        } else if (arg == "--no-page-notes") {
            r.options.markdown_page_notes = true;
        } else if (arg == "--tagged") {
            r.options.tagged = true;
        } else if (arg == "--no-code") {
            r.options.markdown_styles = false;
        } else if (arg == "--images-dir") {
            const auto v = value();
            if (!v || v->empty()) return std::unexpected("--images-dir needs a folder");
            r.options.images = 1;
            r.options.images_dir = std::filesystem::path(std::string(*v));
        } else if (arg == "--embed-images") {
            r.options.images = 1;
            r.options.embed_images = true;
        } else if (arg == "--tables") {
            const auto v = value();
            using pdf_engine::markdown::TableStyle;
            if (v == "auto")
                r.tables = TableStyle::Auto;
            else if (v == "pipe")
                r.tables = TableStyle::Pipe;
            else if (v == "html")
                r.tables = TableStyle::Html;
            else
                return std::unexpected("--tables needs auto, pipe or html");
        } else if (arg == "--pages") {
            const char* usage = "--pages needs page numbers from 1, separated by commas";
            const auto v0 = value();
            if (!v0) return std::unexpected(usage);
            std::string_view v = *v0;
            auto pages = parse_page_list(v);
            if (!pages) return std::unexpected(usage);
            r.options.pages = std::move(*pages);
        } else if (arg == "--password") {
            r.open_args.push_back(args[i]);
            if (i + 1 < args.size()) r.open_args.push_back(args[++i]);
        } else if (arg.starts_with("--") || arg == "-") {
            return std::unexpected(fmt::format("unknown option {}", arg));
        } else {
            if (!r.file) r.file = std::string(arg);
            r.open_args.push_back(args[i]);
        }
    }
    if (r.open_args.empty()) return std::unexpected("markdown needs a FILE");
    if (r.options.embed_images && r.options.images_dir)
        return std::unexpected("--images-dir and --embed-images exclude each other");
    // The figures' folder is made when missing; a file of that name would
    // only be told as "File exists" once the pages were read.
    if (std::error_code ec; r.options.images_dir && std::filesystem::exists(*r.options.images_dir, ec) &&
                            !std::filesystem::is_directory(*r.options.images_dir, ec))
        return std::unexpected(fmt::format("--images-dir {} is a file, not a folder", r.options.images_dir->string()));
    if (r.out && r.file)
        if (auto same = output_is_input(*r.file, *r.out)) return std::unexpected(same->message);
    return r;
}

}  // namespace

int run_markdown(std::span<char*> args) {
    auto parsed = parse_markdown_args(args);
    if (!parsed) {
        fmt::print(stderr, "folivane-tool markdown: {}\n", parsed.error());
        return EXIT_USAGE_ERROR;
    }
    auto pdf = open_document(parsed->open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});
    if (auto past = pages_past_end(parsed->options, std::nullopt, doc.page_count())) {
        fmt::print(stderr, "folivane-tool markdown: {}\n", *past);
        return EXIT_USAGE_ERROR;
    }

    std::expected<std::string, pdf_engine::EngineError> markdown;
    if (parsed->tables) {
        // A table style the extraction options cannot say: the same blocks,
        // written with that style.
        auto blocks = doc.extract_blocks(parsed->options);
        if (blocks && parsed->options.images == 1 && (parsed->options.embed_images || parsed->options.images_dir)) {
            if (auto resolved = pdf_engine::markdown_images::resolve_figure_texts(doc, *blocks, parsed->options);
                !resolved)
                blocks = std::unexpected(std::move(resolved.error()));
        }
        if (!blocks) {
            markdown = std::unexpected(std::move(blocks.error()));
        } else {
            auto settings = pdf_engine::markdown::options_from(parsed->options);
            settings.table_style = *parsed->tables;
            markdown = pdf_engine::markdown::render_markdown(*blocks, settings);
        }
    } else {
        markdown = doc.extract_markdown(parsed->options);
    }
    if (!markdown) {
        fmt::print(stderr, "folivane-tool markdown: {}\n", markdown.error().message());
        return EXIT_DOCUMENT_ERROR;
    }
    if (!parsed->out) {
        std::fwrite(markdown->data(), 1, markdown->size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(markdown->data());
    // The atomic replace takes whole paths; a relative one is taken from here.
    std::error_code ec;
    const auto target = std::filesystem::absolute(*parsed->out, ec);
    if (auto written = folivane_lib::atomic_file::replace(ec ? std::filesystem::path(*parsed->out) : target,
                                                          {data, markdown->size()});
        !written) {
        fmt::print(stderr, "folivane-tool markdown: Failed to save Markdown file: {}\n", written.error().message);
        return EXIT_DOCUMENT_ERROR;
    }
    return 0;
}

}  // namespace folivane_tool
