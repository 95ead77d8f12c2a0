// "folivane-tool extract FILE [--password P] (--text [--json] | --chars N
// [--json] | --images DIR [--page N])": what the extraction library reads
// from the writable model. --text prints one line per text block (or a JSON
// array with font, box, size, colour and flags), --chars the positioned
// characters of page N, --images writes the document's images (or page N's)
// re-encoded as image_p{page}_{n}.{ext} and lists those it cannot re-encode
// with their filter.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_support/text.hpp"
#include "open_document.hpp"
#include "pdf_manip/output_file.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace text = folivane_extract::text;
namespace images = folivane_extract::images;

// Returns the exit code 2 so that a caller can print the synopsis and leave in one statement.
int extract_usage() {
    fmt::print(stderr,
               "usage: folivane-tool extract FILE [--password P] (--text [--json] | --chars N [--json] | --images DIR "
               "[--page N])\n");
    return 2;
}

// The reason is printed ahead of the synopsis, so the user reads first what was wrong with the
// page number.
int page_refusal(std::string_view reason) {
    fmt::print(stderr, "folivane-tool extract: {}\n", reason);
    return extract_usage();
}

// The number must fill the whole argument: "3a", "-1", an empty string and values over 32 bits all
// give nullopt. 0 is let through, so that the caller can refuse it with a message of its own.
std::optional<std::uint32_t> parse_extract_number(std::string_view s) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

nlohmann::ordered_json box_json(const text::Box& b) { return {b[0], b[1], b[2], b[3]}; }

int print_text(const folivane_objkit::document::Document& doc, bool json) {
    const auto blocks = text::extract_text(doc);
    if (!json) {
        // The text is gathered first and written with its length, so a zero byte inside a block
        // does not cut the output short.
        std::string out;
        for (const auto& b : blocks) {
            out += b.text;
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& b : blocks) {
        nlohmann::ordered_json j;
        j["page"] = b.page;
        j["text"] = b.text;
        j["font"] = b.font_name;
        // "base_font" and "color" are null when unknown, so their keys are there for each block.
        // "actual_text" is left out instead, and a consumer has to test for that key.
        j["base_font"] = b.base_font ? nlohmann::ordered_json(*b.base_font) : nlohmann::ordered_json();
        j["bbox"] = box_json(b.bbox);
        j["size"] = b.font_size;
        j["color"] = b.fill_color
                         ? nlohmann::ordered_json{b.fill_color->r, b.fill_color->g, b.fill_color->b, b.fill_color->a}
                         : nlohmann::ordered_json();
        j["bold"] = b.bold;
        j["italic"] = b.italic;
        j["widths_estimated"] = b.widths_estimated;
        if (b.actual_text) j["actual_text"] = *b.actual_text;
        all.push_back(std::move(j));
    }
    // By default dump() throws on a string that is not valid UTF-8. The replace handler writes
    // U+FFFD for the bad bytes, so one odd font name does not lose the whole listing; -1 keeps the
    // JSON on one line.
    fmt::print("{}\n", all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}

int print_chars(const folivane_objkit::document::Document& doc, std::uint32_t page, bool json) {
    auto chars = text::extract_positioned_chars(doc, page);
    if (!chars) {
        fmt::print(stderr, "folivane-tool extract: {}\n", chars.error().message());
        return 1;
    }
    std::string out;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& c : *chars) {
        std::string ch;
        folivane_support::text::append_utf8(ch, c.ch);
        if (json) {
            all.push_back({{"ch", ch}, {"bbox", box_json(c.bbox)}});
        } else {
            // One tab-separated line per character: the character, then the four box values with
            // two decimals. The JSON form keeps the full precision of the box.
            out += fmt::format("{}\t{:.2f}\t{:.2f}\t{:.2f}\t{:.2f}\n", ch, c.bbox[0], c.bbox[1], c.bbox[2], c.bbox[3]);
        }
    }
    if (json) out = all.dump() + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int write_images(const folivane_objkit::document::Document& doc, const std::string& dir,
                 std::optional<std::uint32_t> page) {
    auto found = page ? images::extract_page_images(doc, *page) : images::extract_all_images(doc);
    if (!found) {
        fmt::print(stderr, "folivane-tool extract: {}\n", found.error().message());
        return 1;
    }
    // The folder is made only after the extraction has succeeded, so a document that cannot be
    // read leaves no empty folder behind.
    if (auto r = pdf_manip::output_file::ensure_folder(dir); !r) {
        fmt::print(stderr, "folivane-tool extract: {}\n", r.error().to_string());
        return 1;
    }
    // n runs over all images found, not over those of one page, and also counts images that cannot
    // be re-encoded. With three images of which the second is unsupported, the names end in _0 and
    // _2, and a gap points to an "unsupported" line.
    for (std::size_t n = 0; n < found->size(); ++n) {
        const auto& image = (*found)[n];
        auto encoded = images::encode_image_for_document(image);
        // One line per image: file name ("unsupported" when it cannot be
        // re-encoded), page, object, size, bits per component, filter and
        // colour space.
        const std::string about = fmt::format("p{}\t{} {} R\t{}x{}\t{}\t{}\t{}", image.page, image.object_id.number,
                                              image.object_id.generation, image.width, image.height,
                                              image.bits_per_component, image.filter.debug(), image.color_space);
        // An image that cannot be re-encoded is listed and skipped; it does not change the exit
        // code. A failed write, in contrast, stops the run with 1 and leaves the images written
        // before it.
        if (!encoded) {
            fmt::print("unsupported\t{}\n", about);
            continue;
        }
        const std::string name = fmt::format("image_p{}_{}.{}", image.page, n, std::get<2>(*encoded));
        if (auto r = pdf_manip::output_file::write_atomic(std::filesystem::path(dir) / name, std::get<0>(*encoded));
            !r) {
            fmt::print(stderr, "folivane-tool extract: {}: {}\n", name, r.error().to_string());
            return 1;
        }
        fmt::print("{}\t{}\n", name, about);
    }
    return 0;
}

}  // namespace

int run_extract(std::span<char*> args) {
    std::optional<std::string> file, password, images_dir;
    std::optional<std::uint32_t> chars_page, page;
    bool text_mode = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // An option that lacks its value fails this test in its own branch, falls through to the
        // last else and ends in the usage message, as it starts with "--" and cannot pass for the
        // file name.
        const bool has_value = i + 1 < args.size();
        if (a == "--password" && has_value) {
            password = std::string(args[++i]);
        } else if (a == "--text") {
            text_mode = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--chars" && has_value) {
            chars_page = parse_extract_number(args[++i]);
            if (!chars_page) return extract_usage();
            // Pages count from 1 here as everywhere on the command line:
            // 0 is the command line's mistake, not a page the document lacks.
            if (*chars_page == 0) return page_refusal("--chars takes a page number from 1");
        } else if (a == "--images" && has_value) {
            images_dir = std::string(args[++i]);
        } else if (a == "--page" && has_value) {
            page = parse_extract_number(args[++i]);
            if (!page) return extract_usage();
            if (*page == 0) return page_refusal("--page takes a page number from 1");
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return extract_usage();
        }
    }
    // The three modes are added up as 0 or 1, so both no mode and two modes at once are refused.
    if (!file || (int(text_mode) + int(chars_page.has_value()) + int(images_dir.has_value())) != 1)
        return extract_usage();
    if (page && !images_dir) return extract_usage();

    // Missing, a folder, empty, locked: said as the other verbs say it.
    auto doc = open_writable(*file, std::move(password).value_or(""));
    if (!doc) {
        fmt::print(stderr, "folivane-tool extract: {}\n", doc.error().message);
        return 1;
    }
    // Page numbers are checked against the real page count before any extraction, so a page past
    // the end counts as a usage error and not as a failed extraction. An option that was not given
    // is skipped in the loop.
    const std::size_t count = doc->get_pages().size();
    for (const auto& [option, asked] : {std::pair{"--chars", chars_page}, std::pair{"--page", page}}) {
        if (!asked) continue;
        if (auto past = page_past_end(option, *asked, count)) {
            fmt::print(stderr, "folivane-tool extract: {}\n", past->message);
            return EXIT_USAGE_ERROR;
        }
    }
    if (text_mode) return print_text(*doc, json);
    if (chars_page) return print_chars(*doc, *chars_page, json);
    // The check for exactly one mode makes this the --images case, so images_dir is set here.
    return write_images(*doc, *images_dir, page);
}

}  // namespace folivane_tool
