// folivane-tool page-images FILE --page N [--password P]: the images page N
// (from 1) draws, one PageImage JSON line each, as list_page_images answers
// them. Without --page, every page from one opening, one line per page
// ({"page":N,"images":[...]}), for timing against peers that list a whole
// file per process. With --move I --rect x0,y0,x1,y1, --replace I --image FILE or
// --delete I and --out OUT: that edit of image I (from 0) through the open
// document, saved to OUT; the edited image's new index is printed.
//
// folivane-tool insert-image IN OUT --page N --rect x,y,w,h --image FILE
// [--opacity A]: draws a PNG or JPEG into the rectangle (the page's user
// space) on top of page N and saves OUT.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_page_images.hpp"
#include "folivane_lib/page_space.hpp"
#include "open_document.hpp"
#include "pdf_manip/image_insert.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

constexpr std::string_view PAGE_IMAGES_USAGE =
    "usage: folivane-tool page-images FILE [--page N] [--password P]\n"
    "       [--move I --rect x0,y0,x1,y1 | --replace I --image FILE | --delete I] [--out OUT]";
constexpr std::string_view INSERT_USAGE =
    "usage: folivane-tool insert-image IN OUT --page N --rect x,y,w,h --image FILE [--opacity A]";

// The usage text comes first and the JSON line last, both on standard error. The kind "usage"
// makes the returned status 2.
int usage(std::string_view text, std::string message) {
    fmt::print(stderr, "{}\n", text);
    return report_failure(OpenFailure{"usage", std::move(message)});
}

// The number must fill the whole text: "12" passes, "12a", " 12" and "" do not. An unsigned T also
// refuses "-1", and a value too large for T is refused instead of cut down.
template <class T>
std::optional<T> page_images_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives back the numbers in the order typed; their meaning is the caller's, two corners for
// page-images and x, y, width, height for insert-image.
std::optional<std::array<double, 4>> four_numbers(std::string_view text) {
    std::array<double, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) {
        // The first three pieces need a comma after them, and the fourth is all that is left.
        // "1,2,3" fails at the third piece for want of a comma, and "1,2,3,4,5" fails at the
        // fourth, since "4,5" is no number.
        const std::size_t comma = k < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return std::nullopt;
        const auto v = page_images_number<double>(text.substr(0, comma));
        // "inf" and "nan" read as numbers, and the writer puts 0 for them.
        if (!v || !std::isfinite(*v)) return std::nullopt;
        out[k] = *v;
        text = k < 3 ? text.substr(comma + 1) : std::string_view{};
    }
    return out;
}

// Copies the file into a vector the caller can own and move on. An empty file gives none too,
// because load_file refuses it.
std::optional<std::vector<std::uint8_t>> read_bytes(const std::string& path) {
    auto loaded = load_file(path);
    if (!loaded) return std::nullopt;
    return std::vector<std::uint8_t>(loaded->data(), loaded->data() + loaded->size());
}

}  // namespace

// Parses first, then checks the combination of options, and only then opens the document. The
// checks are what allow the later code to dereference page, out, rect and image_file without
// testing them again.
int run_page_images(std::span<char*> args) {
    std::optional<std::string> file, password, out, image_file;
    std::optional<std::uint32_t> page;
    std::optional<std::size_t> move, replace, remove;
    std::optional<std::array<double, 4>> rect;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        // Tested once up front, so the ++i in the option branches below cannot run past the end.
        if (a.starts_with("--") && !has_value) return usage(PAGE_IMAGES_USAGE, fmt::format("{} needs a value", a));
        if (a == "--password") {
            password = args[++i];
        } else if (a == "--page") {
            page = page_images_number<std::uint32_t>(args[++i]);
            if (!page || *page == 0) return usage(PAGE_IMAGES_USAGE, "--page takes a page number from 1");
        } else if (a == "--move" || a == "--replace" || a == "--delete") {
            // The three options share one parse, and the nested choice picks which variable
            // receives the index. Repeating the same option overwrites it and still counts as one
            // edit.
            const auto index = page_images_number<std::size_t>(args[++i]);
            if (!index) return usage(PAGE_IMAGES_USAGE, fmt::format("{} takes an image index from 0", a));
            (a == "--move" ? move : a == "--replace" ? replace : remove) = index;
        } else if (a == "--rect") {
            rect = four_numbers(args[++i]);
            if (!rect) return usage(PAGE_IMAGES_USAGE, "--rect takes four numbers x0,y0,x1,y1");
        } else if (a == "--image") {
            image_file = args[++i];
        } else if (a == "--out") {
            out = args[++i];
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return usage(PAGE_IMAGES_USAGE, fmt::format("unexpected argument '{}'", a));
        }
    }
    // Counts options given, not their values, so --delete 0 is an edit of the first image.
    const int edits = int(move.has_value()) + int(replace.has_value()) + int(remove.has_value());
    if (!file || (edits > 0 && !page)) return usage(PAGE_IMAGES_USAGE, "FILE (and --page for an edit) are needed");
    if (edits > 1) return usage(PAGE_IMAGES_USAGE, "one edit at a time");
    if (edits == 1 && !out) return usage(PAGE_IMAGES_USAGE, "an edit needs --out");
    if (move && !rect) return usage(PAGE_IMAGES_USAGE, "--move needs --rect");
    if (replace && !image_file) return usage(PAGE_IMAGES_USAGE, "--replace needs --image");

    auto doc = folivane_lib::pdf_session::OpenDocument::open_checked(*file, password);
    if (!doc)
        return report_failure(
            app_open_failure(doc.error(), *file, password ? std::string_view(*password) : std::string_view()));
    namespace session = folivane_lib::pdf_session;
    // Must precede the subtraction and the calls below, which take the page as an index into the
    // document.
    if (page)
        if (auto past = page_past_end("--page", *page, doc->document().get_pages().size()))
            return report_failure(*past);
    if (!page) {
        const std::size_t count = doc->document().get_pages().size();
        // Lines are gathered and printed at the end, so a failure on a later page leaves standard
        // output empty instead of half a listing.
        std::string text;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto images = session::list_page_images(*doc, i);
            if (!images) return report_failure(OpenFailure{"page", images.error()});
            // The index counts from 0 and the printed page from 1. An ordered object keeps "page"
            // ahead of "images".
            nlohmann::ordered_json line{{"page", i + 1}, {"images", nlohmann::ordered_json::array()}};
            for (const auto& image : *images) line["images"].push_back(image.to_json());
            text += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        }
        fmt::print("{}", text);
        return 0;
    }
    // --page 3 becomes index 2. Page 0 was refused while parsing, so this cannot wrap around.
    const std::uint32_t index = *page - 1;
    if (edits == 0) {
        auto images = session::list_page_images(*doc, index);
        if (!images) return report_failure(OpenFailure{"page", images.error()});
        std::string text;
        for (const auto& image : *images)
            text += image.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        fmt::print("{}", text);
        return 0;
    }
    // Two layers: the outer one holds an error message, the inner one the image's new index, which
    // is absent after a deletion.
    std::expected<std::optional<std::size_t>, std::string> done;
    if (move) {
        // The typed corners are converted to the page's user space before the move, unlike the
        // rectangle of insert-image, which is passed on as typed.
        const auto user = folivane_lib::page_space::of_page_or_identity(*doc, index).rect_to_user(*rect);
        done = session::move_page_image(*doc, index, *move, user);
    } else if (replace) {
        const auto bytes = read_bytes(*image_file);
        if (!bytes) return report_failure(OpenFailure{"io", fmt::format("cannot read {}", *image_file)});
        done = session::replace_page_image(*doc, index, *replace, *bytes);
    } else {
        // A deletion has no new index to give, so its result is reshaped to let all three edits
        // share the error check and the save below.
        auto removed = session::delete_page_image(*doc, index, *remove);
        if (removed) {
            done = std::optional<std::size_t>{};
        } else {
            done = std::unexpected(removed.error());
        }
    }
    if (!done) return report_failure(OpenFailure{"edit", done.error()});
    // Reached only after the edit succeeded, so a failed edit writes nothing.
    if (auto saved = doc->save_to(std::filesystem::absolute(*out)); !saved)
        return report_failure(OpenFailure{"io", saved.error().message()});
    // Printed after the save: an index on standard output means that OUT was written. A deletion
    // prints nothing.
    if (*done) fmt::print("{}\n", **done);
    return 0;
}

// Checks the arguments and the image before it opens IN, so a wrong picture is reported without
// loading the document. It edits the writable model directly, where page-images goes through an
// open session.
int run_insert_image(std::span<char*> args) {
    std::vector<std::string> paths;
    std::optional<std::uint32_t> page;
    std::optional<std::array<double, 4>> rect;
    std::optional<std::string> image_file;
    std::optional<double> opacity;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a.starts_with("--") && !has_value) return usage(INSERT_USAGE, fmt::format("{} needs a value", a));
        if (a == "--page") {
            page = page_images_number<std::uint32_t>(args[++i]);
            if (!page || *page == 0) return usage(INSERT_USAGE, "--page takes a page number from 1");
        } else if (a == "--rect") {
            rect = four_numbers(args[++i]);
            if (!rect) return usage(INSERT_USAGE, "--rect takes four numbers x,y,w,h");
        } else if (a == "--image") {
            image_file = args[++i];
        } else if (a == "--opacity") {
            // Alpha is a fraction: a value outside 0 to 1 would be written
            // into the graphics state as given, which no reader can use.
            opacity = page_images_number<double>(args[++i]);
            // Written as a negated range so that "nan", which parses as a number, is refused:
            // comparisons with it are false.
            if (!opacity || !(*opacity >= 0 && *opacity <= 1))
                return usage(INSERT_USAGE, "--opacity takes a number from 0 to 1");
        } else if (!a.starts_with("--") && paths.size() < 2) {
            // The first plain argument is IN and the second OUT; a third falls through to the
            // unexpected argument failure.
            paths.emplace_back(a);
        } else {
            return usage(INSERT_USAGE, fmt::format("unexpected argument '{}'", a));
        }
    }
    if (paths.size() != 2 || !page || !rect || !image_file)
        return usage(INSERT_USAGE, "IN, OUT, --page, --rect and --image are needed");
    auto bytes = read_bytes(*image_file);
    if (!bytes) return report_failure(OpenFailure{"io", fmt::format("cannot read {}", *image_file)});
    pdf_manip::image_insert::InsertImageOptions options;
    // The format is told by the leading bytes and not by the file name, so a PNG called photo.jpg
    // goes in as a PNG. The size is tested first, which keeps the indexing inside a very short
    // file.
    const bool jpeg = bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8 && (*bytes)[2] == 0xFF;
    const bool png =
        bytes->size() >= 4 && (*bytes)[0] == 0x89 && (*bytes)[1] == 0x50 && (*bytes)[2] == 0x4E && (*bytes)[3] == 0x47;
    if (!jpeg && !png) return report_failure(OpenFailure{"image", "the image is neither JPEG nor PNG"});
    options.format =
        jpeg ? pdf_manip::image_insert::InsertImageFormat::Jpeg : pdf_manip::image_insert::InsertImageFormat::Png;
    // This interface takes the page counted from 1, so nothing is subtracted, unlike the index in
    // run_page_images.
    options.page_number = *page;
    // Moves the data out, so it has to follow the tests of the leading bytes above.
    options.data = std::move(*bytes);
    options.x = (*rect)[0];
    options.y = (*rect)[1];
    // The last two numbers are a size, not a corner: 72,500,200,100 is 200 wide and 100 high,
    // starting at 72,500.
    options.width = (*rect)[2];
    options.height = (*rect)[3];
    // Stays empty when --opacity was not given, which keeps "not given" apart from 1.
    options.opacity = opacity;

    // This verb has no password option, so the document is loaded with none.
    auto doc = open_writable(paths[0], "");
    if (!doc) return report_failure(doc.error());
    // The page can be checked only now, as the page count needs the loaded document. It still
    // comes before the insertion and the save.
    if (auto past = page_past_end("--page", *page, doc->get_pages().size())) return report_failure(*past);
    auto inserted = pdf_manip::image_insert::insert_image(*doc, options);
    if (!inserted) return report_failure(OpenFailure{"image", inserted.error().to_string()});
    if (auto saved = doc->save(paths[1]); !saved) return report_failure(OpenFailure{"io", saved.error().message});
    // Printed once OUT is saved. The ordered object keeps the fields in the order written here.
    nlohmann::ordered_json j{{"name", inserted->name},
                             {"object", inserted->object_id.number},
                             {"pixelWidth", inserted->pixel_width},
                             {"pixelHeight", inserted->pixel_height}};
    fmt::print("{}\n", j.dump());
    return 0;
}

}  // namespace folivane_tool
