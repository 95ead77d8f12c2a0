// "folivane-tool blocks FILE [--password P] [--json] [--text] [--raw] [--tagged]
//  [--pages 1,4,9 | --first A --count N] [--clip L,T,R,B] [--page N]":
// the document's structured blocks. --json prints one JSON line per block;
// --text prints the body blocks as minimal Markdown (a heading as "#" times
// its level and its text, every other block as its text), blocks separated
// by blank lines; without either, one line per block with its page, kind and
// text. --page N extracts that single page the way the editor's page blocks
// do. --tagged uses the document's structure tree as evidence. Option
// errors print their message and exit 1, usage errors exit 2.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "open_document.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "stage_options.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using pdf_engine::blocks::Block;

// Turns the command line into extraction options, runs the extraction on the opened document and
// prints the resulting blocks in one of three forms. parse_blocks_args keeps the extraction
// options apart from open_args, which it passes on unread for open_document to interpret. Page
// numbers given to --first and --page count from 1 and are stored from 0, and the printed page
// adds the 1 back. run_blocks checks the requested pages between opening and extracting, because
// the page count is known only then.
constexpr int BLOCKS_USAGE_STATUS = 2;

// open_args holds the caller's argument pointers, not copies, so the argument array must outlive
// this struct. An empty page means the extraction follows options.
struct BlocksArgs {
    pdf_engine::blocks::ExtractOptions options;
    bool json = false;
    bool text = false;
    std::optional<std::size_t> page;
    std::vector<char*> open_args;
};

// The whole text must be digits: "12" gives 12, while "", "12a", "-1" and a value too large for
// size_t give nullopt. Without the end test "12a" would pass as 12.
std::optional<std::size_t> parse_blocks_number(std::string_view s) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept, so "1,,2" gives three pieces and "" gives one empty piece; the --clip
// count of four relies on that. The pieces are views into the caller's text.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        const auto comma = s.find(',');
        out.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return out;
}

std::expected<BlocksArgs, std::string> parse_blocks_args(std::span<char*> args) {
    BlocksArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Advances i past the value it returns, so the loop does not read that value again as an
        // option. It must be called once at most per option.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string_view(args[++i]);
        };
        // The stage options get the first look at each argument. An error ends the parse, true
        // means the argument is dealt with, and false lets the chain below try it.
        if (auto staged = take_stage_option(args, i, r.options); !staged) {
            return std::unexpected(staged.error());
        } else if (*staged) {
            continue;
        }
        if (arg == "--json") {
            r.json = true;
        } else if (arg == "--text") {
            r.text = true;
        } else if (arg == "--raw") {
            r.options.raw = true;
        } else if (arg == "--tagged") {
            r.options.tagged = true;
        } else if (arg == "--pages") {
            const auto v = value();
            auto pages = v ? parse_page_list(*v) : std::nullopt;
            if (!pages) return std::unexpected("--pages needs page numbers from 1, separated by commas");
            r.options.pages = std::move(*pages);
        } else if (arg == "--first" || arg == "--count" || arg == "--page") {
            const auto v = value();
            const auto n = v ? parse_blocks_number(*v) : std::nullopt;
            // --count 0 is let through, but 0 is refused for --first and --page, where the
            // subtraction below would wrap round to the largest size_t.
            if (!n || (*n == 0 && arg != "--count"))
                return std::unexpected(fmt::format("{} needs a number from 1", arg));
            if (arg == "--first") r.options.first_page = *n - 1;
            if (arg == "--count") r.options.page_count = *n;
            if (arg == "--page") r.page = *n - 1;
        } else if (arg == "--clip") {
            const auto v = value();
            const auto parts = v ? split(*v) : std::vector<std::string_view>{};
            double m[4] = {};
            bool ok = parts.size() == 4;
            for (std::size_t k = 0; ok && k < 4; ++k) {
                // Any number is taken here, so the extraction's own check reports bad margins.
                const std::string piece(parts[k]);
                // strtod needs a terminated string, hence the copy of the piece. The end must land
                // on the terminator, so "10pt" is refused; an empty piece would meet that
                // condition too and is therefore tested separately.
                char* end = nullptr;
                m[k] = std::strtod(piece.c_str(), &end);
                ok = !piece.empty() && end == piece.c_str() + piece.size();
            }
            if (!ok) return std::unexpected("--clip needs four numbers: left,top,right,bottom");
            r.options.clip_margins = pdf_engine::blocks::ClipMargins{m[0], m[1], m[2], m[3]};
        } else if (arg == "--password") {
            // The value travels along with the option, so a password that itself starts with "--"
            // is not taken for an unknown option. A --password without a value is passed on alone.
            r.open_args.push_back(args[i]);
            if (i + 1 < args.size()) r.open_args.push_back(args[++i]);
        } else if (arg.starts_with("--")) {
            return std::unexpected(fmt::format("unknown option {}", arg));
        } else {
            r.open_args.push_back(args[i]);
        }
    }
    // Catches only a completely empty list. A password without a file gets past this check and is
    // left to open_document.
    if (r.open_args.empty()) return std::unexpected("blocks needs a FILE");
    return r;
}

// The first five keys and "text" are present for every block; the others depend on the kind, so a
// reader should look at "kind" first. A list item's depth is "list_level", separate from a
// heading's "level", and its "number" is left out when it has none.
nlohmann::json block_json(const Block& b) {
    nlohmann::json j{{"page", b.page + 1},
                     {"kind", pdf_engine::blocks::kind_label(b.kind)},
                     {"bbox", {b.bbox[0], b.bbox[1], b.bbox[2], b.bbox[3]}},
                     {"reading_index", b.reading_index},
                     {"continues", b.continues_previous}};
    if (const auto* h = std::get_if<pdf_engine::blocks::Heading>(&b.kind)) j["level"] = h->level;
    if (const auto* l = std::get_if<pdf_engine::blocks::ListItem>(&b.kind)) {
        j["list_level"] = l->level;
        if (l->number) j["number"] = *l->number;
    }
    if (const auto* c = std::get_if<pdf_engine::blocks::TableCell>(&b.kind)) {
        j["row"] = c->row;
        j["col"] = c->col;
        j["row_span"] = c->row_span;
        j["col_span"] = c->col_span;
        j["header"] = c->header;
        j["table_origin"] = pdf_engine::blocks::table_origin_name(b.table_origin);
    }
    // Unlike a list item's number, a missing score or forced value is written as null, so both
    // keys are present whenever "learned_table" is.
    if (b.learned_table) {
        const auto& l = *b.learned_table;
        j["learned_table"] = {{"score", l.score ? nlohmann::json(*l.score) : nlohmann::json(nullptr)},
                              {"forced", l.forced ? nlohmann::json(pdf_engine::blocks::learned_forced_name(*l.forced))
                                                  : nlohmann::json(nullptr)}};
    }
    j["text"] = b.text;
    return j;
}

// The blank line is printed before each block except the first one shown, which leaves none at the
// end. The flag changes only after the skip test, so page furniture and empty blocks add no stray
// blank lines.
void print_text(const std::vector<Block>& blocks) {
    bool first = true;
    for (const auto& b : blocks) {
        if (pdf_engine::blocks::is_page_furniture(b.kind) || b.text.empty()) continue;
        if (!first) std::fputs("\n", stdout);
        first = false;
        if (const auto* h = std::get_if<pdf_engine::blocks::Heading>(&b.kind)) {
            // Markdown has six heading levels, so the level is clamped: 0 prints one "#" and 9
            // prints six.
            fmt::print("{} ", std::string(std::clamp<int>(h->level, 1, 6), '#'));
        }
        fmt::print("{}\n", b.text);
    }
}

}  // namespace

int run_blocks(std::span<char*> args) {
    auto parsed = parse_blocks_args(args);
    if (!parsed) {
        fmt::print(stderr, "folivane-tool blocks: {}\n", parsed.error());
        return BLOCKS_USAGE_STATUS;
    }
    auto pdf = open_document(parsed->open_args);
    if (!pdf) return report_failure(pdf.error());
    // The opened PDF is moved into the document, so pdf must not be used after this line.
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});
    if (auto past = pages_past_end(parsed->options, parsed->page, doc.page_count())) {
        fmt::print(stderr, "folivane-tool blocks: {}\n", *past);
        return EXIT_USAGE_ERROR;
    }

    // --page wins: only its page index is passed on, and the options gathered for the
    // whole-document extraction are not.
    auto blocks = parsed->page ? doc.extract_page_blocks(*parsed->page, 0) : doc.extract_blocks(parsed->options);
    if (!blocks) {
        fmt::print(stderr, "folivane-tool blocks: {}\n", blocks.error().message());
        return 1;
    }
    if (parsed->text) {
        print_text(*blocks);
    } else {
        for (const auto& b : *blocks) {
            if (parsed->json) {
                // An indent of -1 keeps each block on one line, with newlines in its text escaped.
                // Invalid UTF-8 is replaced, where the default handler would throw partway through
                // the output.
                fmt::print("{}\n", block_json(b).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            } else {
                fmt::print("{} {} {}\n", b.page + 1, pdf_engine::blocks::kind_label(b.kind), b.text);
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace folivane_tool
