// Loads the input as a document and runs the page operations, image
// extraction, attachments and the content editor over it, then writes the
// results. Every operation must either succeed with a document that saves
// or refuse with an error; nothing may crash, hang or grow without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/attachments.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/page_range.hpp"
#include "pdf_manip/pages.hpp"

using folivane_objkit::document::Document;
namespace pages = pdf_manip::pages;

namespace {

// Answers that every level is enabled, so that code which asks before formatting a message still
// formats it; write then drops the text.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// Writes into a buffer that is thrown away. The result is ignored because a refusal to save is a
// valid outcome.
void save(Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    (void)doc.save_internal(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initializer installs the sink once per process, not once per input.
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<DiscardSink>()), true);
    (void)installed;

    // The first line, when short, doubles as a page-range text.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 32));
    (void)pdf_manip::page_range::parse_page_range(text.substr(0, text.find('\n')));

    folivane_objkit::load_options::LoadOptions options;
    // 4 MiB for the document and 16 MiB for decompressed data, so that a small input cannot expand
    // without bound.
    options.max_document_size = 1 << 22;
    options.max_decompressed_size = 1 << 24;
    auto loaded = Document::load_mem_with_options(std::span(data, size), options);
    if (!loaded) return 0;
    Document& doc = *loaded;
    // The cap of 64 bounds the page loop below. Page numbers count from 1, so count is also the
    // last page used.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(doc.get_pages().size(), 64));

    // With three pages this asks for 3, 1 and 4, out of order and with one page too many; the next
    // call asks only for 3 and 1. An empty document still gets the first request, with page 0 in
    // it.
    if (auto part = pages::extract_pages(doc, std::vector<std::uint32_t>{count, 1, count + 1}); part) save(*part);
    if (count > 0) {
        if (auto part = pages::extract_pages(doc, std::vector<std::uint32_t>{count, 1}); part) save(*part);
    }
    {
        // Works on a clone so that the later blocks start from the document as loaded. The page
        // numbers come from the original count, although inserting and deleting may have changed
        // how many pages the copy has.
        Document copy = doc.clone();
        (void)pages::insert_pages(copy, doc, count / 2 + 1);
        (void)pages::delete_pages(copy, std::vector<std::uint32_t>{1, count});
        for (std::uint32_t n = 1; n <= count; ++n) (void)pages::rotate_page(copy, n, -90);
        save(copy);
    }
    if (auto images = folivane_extract::images::extract_all_images(doc); images) {
        for (const auto& image : *images) (void)folivane_extract::images::to_picture(image);
    }
    {
        Document copy = doc.clone();
        // Names come from the document itself and are looked up again one by one, so duplicate or
        // odd names go through the lookup too.
        for (const auto& info : pdf_manip::attachments::list_attachments(copy))
            (void)pdf_manip::attachments::extract_attachment(copy, info.name);
        // The same single byte is attached under two names, once with a MIME type and once with an
        // empty one. Only the first is removed, so the last listing and the save run after both
        // kinds of change.
        const std::uint8_t payload[] = {'x'};
        (void)pdf_manip::attachments::add_attachment(copy, "fuzz.txt", payload, "text/plain");
        (void)pdf_manip::attachments::add_attachment(copy, "a", payload, "");
        (void)pdf_manip::attachments::remove_attachment(copy, "fuzz.txt");
        (void)pdf_manip::attachments::list_attachments(copy);
        save(copy);
    }
    if (count > 0) {
        Document copy = doc.clone();
        if (auto editor = pdf_manip::content_editor::editor_for_page(copy, 1); editor) {
            // The stripped bytes are dropped; what goes back to page 1 is the editor as it was
            // parsed, which tests reading and writing content without an edit between them.
            if (auto bytes = editor->encode(); bytes) (void)pdf_manip::content_editor::strip_inline_images(*bytes);
            (void)pdf_manip::content_editor::write_editor_to_page(copy, 1, *editor);
        }
    }
    return 0;
}
