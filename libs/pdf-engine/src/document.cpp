/*
 * Opens PDF bytes as a document, renders single pages to RGBA pixels, carries loaded fonts from
 * one document to a later one and decodes the info strings. Both parsing routes, plain and
 * following an earlier document, end in from_pdf, which builds the interpreter settings that later
 * calls work from. Rendering copies those settings and wraps their warning sink, because stream
 * limits and failed images are reported as warnings and must be read from a slot after the run.
 * Failures come back as EngineError values.
 */
#include "pdf_engine/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <new>

#include "folivane_support/text.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_interpret/cache.hpp"

namespace pdf_engine::document {

using pdf_interpret::interpret::InterpreterSettings;
using pdf_interpret::interpret::InterpreterWarning;
using pdf_interpret::interpret::WarningSink;

// The XFA flag sits behind a shared pointer because a std::once_flag can be neither copied nor
// moved, while documents are returned by value.
PdfDocument::PdfDocument(pdf_syntax::pdf::Pdf pdf, InterpreterSettings settings, limits::EngineLimits limits)
    : settings_(std::move(settings)), pdf_(std::move(pdf)), limits_(limits), xfa_(std::make_shared<XfaFlag>()) {}

// The decryption detail is read only once the kind says there is one; any other load failure
// becomes InvalidPdf with the parser's debug text.
EngineError PdfDocument::load_error(const pdf_syntax::pdf::LoadPdfError& error) {
    if (error.kind() == pdf_syntax::pdf::LoadPdfError::Kind::Decryption)
        return error::Encrypted{std::string(pdf_syntax::crypto::to_string(error.decryption_error()))};
    return error::InvalidPdf{error.debug_string()};
}

std::expected<PdfDocument, EngineError> PdfDocument::open(std::vector<std::uint8_t> bytes) {
    return open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)), OpenOptions{});
}

std::expected<PdfDocument, EngineError> PdfDocument::open(pdf_syntax::SharedBytes bytes) {
    return open_with(std::move(bytes), OpenOptions{});
}

std::expected<PdfDocument, EngineError> PdfDocument::open_with_password(pdf_syntax::SharedBytes bytes,
                                                                        std::string_view password) {
    OpenOptions options;
    options.password = std::string(password);
    return open_with(std::move(bytes), options);
}

std::expected<PdfDocument, EngineError> PdfDocument::open_with(pdf_syntax::SharedBytes bytes,
                                                               const OpenOptions& options) {
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(
        std::move(bytes), pdf_syntax::as_bytes(options.password), options.limits.read_limits());
    if (!pdf) return std::unexpected(load_error(pdf.error()));
    return from_pdf(std::move(*pdf), options);
}

// Only the earlier document's parsed PDF is used: password, limits and warning sink come from
// default options, and loaded fonts move over only through adopt_fonts.
std::expected<PdfDocument, EngineError> PdfDocument::open_after(pdf_syntax::SharedBytes bytes,
                                                                const PdfDocument& earlier) {
    const OpenOptions options;
    auto pdf = pdf_syntax::pdf::Pdf::new_after(std::move(bytes), earlier.pdf(), pdf_syntax::as_bytes(options.password),
                                               options.limits.read_limits());
    if (!pdf) return std::unexpected(load_error(pdf.error()));
    return from_pdf(std::move(*pdf), options);
}

PdfDocument PdfDocument::from_pdf(pdf_syntax::pdf::Pdf pdf, const OpenOptions& options) {
    // Every document has an interpreter cache of its own, shared by all its
    // pages and threads, and the operator budget of its limits.
    InterpreterSettings settings;
    settings.cache = pdf_interpret::cache::Cache();
    settings.operator_budget = options.limits.max_operators;
    settings.warning_sink = options.warning_sink;
    // A visible signature's box and text are its appearance like any
    // widget's, and the reader expects to see them on the page.
    settings.skip_signature_fields = false;
    PdfDocument document(std::move(pdf), std::move(settings), options.limits);
    // Kept because render_page hands it to the XFA flattener together with the raw bytes.
    document.password_ = options.password;
    return document;
}

// The owner is built from the current resolvers, so its value changes when adopt_fonts replaces
// them.
pdf_interpret::cache::FontOwner PdfDocument::font_owner() const {
    return pdf_interpret::cache::FontOwner{pdf_.xref().inner(), settings_.font_resolver, settings_.cmap_resolver};
}

std::vector<pdf_syntax::object::ref::ObjRef> PdfDocument::loaded_font_refs() const {
    std::vector<pdf_syntax::object::ref::ObjRef> refs;
    if (!settings_.cache) return refs;
    for (const auto& [ref, font] : settings_.cache->fonts_of(font_owner())) refs.push_back(ref);
    return refs;
}

// The caller vouches for `unchanged`: references are only looked up in it, and the objects behind
// them are not compared here.
void PdfDocument::adopt_fonts(const PdfDocument& earlier, std::span<const pdf_syntax::object::ref::ObjRef> unchanged) {
    // Without a cache on both sides nothing is changed, the resolvers included.
    if (!settings_.cache || !earlier.settings_.cache) return;
    // The fonts were loaded through the earlier document's resolvers, which
    // this one takes over with them (each document is given resolvers of
    // its own, which answer alike when both were opened alike).
    settings_.font_resolver = earlier.settings_.font_resolver;
    settings_.cmap_resolver = earlier.settings_.cmap_resolver;
    // The font programs and maps read from streams that refer to nothing
    // else are told by their bytes: a font dictionary made anew over the same
    // streams (a redaction's copy with its Unicode map replaced) finds them.
    settings_.cache->adopt_stream_entries(*earlier.settings_.cache);
    // Must follow the two resolver assignments, since font_owner reads them; taken earlier, it
    // would file the fonts under the resolvers just replaced.
    const auto owner = font_owner();
    for (const auto& [ref, font] : earlier.settings_.cache->fonts_of(earlier.font_owner())) {
        if (std::find(unchanged.begin(), unchanged.end(), ref) == unchanged.end()) continue;
        settings_.cache->share_font(owner, ref, font);
    }
}

// The slot is owned jointly by the returned settings' sink and the caller, so it outlives
// whichever of them goes first. Each call makes a new one, which keeps the warnings of concurrent
// runs apart.
std::pair<InterpreterSettings, std::shared_ptr<LimitSlot>> PdfDocument::with_limit_collector(
    const InterpreterSettings& settings) {
    auto slot = std::make_shared<LimitSlot>();
    InterpreterSettings out = settings;
    out.warning_sink = WarningSink([slot, inner = settings.warning_sink](const InterpreterWarning& warning) {
        if (warning.kind == InterpreterWarning::Kind::StreamTooLarge) {
            std::lock_guard lock(slot->mutex);
            // The first oversized stream is the one reported; later ones do not overwrite it.
            if (!slot->value) slot->value = std::pair{warning.size, warning.limit};
        } else if (warning.kind == InterpreterWarning::Kind::ImageDecodeFailed) {
            std::lock_guard lock(slot->mutex);
            slot->image_decode_failed = true;
        }
        // Every warning is passed on, recorded or not, and only after the branch's lock is
        // released, so the caller's sink never runs under the slot's mutex.
        inner(warning);
    });
    return {std::move(out), std::move(slot)};
}

// Meaningful only after the interpreter has run with the matching settings, as the slot is filled
// by warnings along the way.
std::expected<void, EngineError> PdfDocument::check_limit_slot(LimitSlot& slot) {
    if (auto hit = slot.get()) return std::unexpected(EngineError(limits::StreamTooLarge{hit->first, hit->second}));
    return {};
}

std::expected<RenderedImage, EngineError> PdfDocument::render_page(std::size_t index,
                                                                   const RenderOptions& options) const {
    if (has_xfa()) {
        // The flattened copy renders the form as laid out; without it (no
        // flattener, or bytes that do not open) the page renders as stored.
        if (auto flat = xfa::flatten_cached(bytes(), password_)) {
            OpenOptions reopen;
            reopen.limits = limits_;
            if (auto doc = open_with(std::move(*flat), reopen)) {
                // Replaces everything from_pdf set up for the copy, cache and warning sink
                // included, with this document's settings.
                doc->settings_ = settings_;
                // Calls the inner method so the copy is not tested for XFA again. From here its
                // result stands, errors included: there is no fall back to the stored page.
                return doc->render_page_here(index, options);
            }
        }
    }
    return render_page_here(index, options);
}

std::expected<RenderedImage, EngineError> PdfDocument::render_page_here(std::size_t index,
                                                                        const RenderOptions& options) const {
    const std::size_t count = page_count();
    if (index >= count) return std::unexpected(EngineError(error::PageOutOfRange{index, count}));
    const auto& page = pdf_.pages()[index];
    const auto [width, height] = geometry::page_size(page);
    // Written as negated comparisons so that a NaN size is rejected too; `width <= 0` would let it
    // through.
    if (!(width > 0) || !(height > 0))
        return std::unexpected(
            EngineError(error::InvalidPageGeometry{width, height, std::string(error::ZERO_OR_NEGATIVE_DIMENSIONS)}));
    // A page 0.5 wide and 700 high passes the test above and is refused here.
    if (width < 1 || height < 1)
        return std::unexpected(
            EngineError(error::InvalidPageGeometry{width, height, std::string(error::TOO_SMALL_TO_RENDER)}));

    auto [settings, slot] = with_limit_collector(settings_);
    // Running out of memory (or any library's exception) fails this page
    // alone: the document stays usable for the next call.
    std::expected<render::RenderedPixels, EngineError> rendered = std::unexpected(EngineError(error::RenderError{}));
    try {
        // The page is drawn with the wrapped settings; passing settings_ instead would leave the
        // slot empty.
        rendered = render::render_rgba_pixels(page, options, settings);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first. Messages count
        // pages from 1, whereas PageOutOfRange carries the index from 0.
        return std::unexpected(
            EngineError(error::RenderError{fmt::format("out of memory while rendering page {}", index + 1)}));
    } catch (const std::exception& e) {
        return std::unexpected(
            EngineError(error::RenderError{fmt::format("rendering page {} failed: {}", index + 1, e.what())}));
    }
    // Checked before the renderer's own result, so a limit hit wins over both finished pixels and
    // a render error.
    if (auto hit = check_limit_slot(*slot); !hit) return std::unexpected(std::move(hit.error()));
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    RenderedImage out{std::move(rendered->pixels), rendered->width, rendered->height, render::PixelFormat::Rgba8, {}};
    std::lock_guard lock(slot->mutex);
    // An undecodable image does not fail the page: the pixels are returned with one warning,
    // however many images failed.
    if (slot->image_decode_failed) out.warnings.push_back(InterpreterWarning::image_decode_failed());
    return out;
}

InfoStrings PdfDocument::info() const {
    const auto& m = pdf_.xref().metadata();
    // An absent entry stays nullopt, distinct from one that is present but empty.
    auto text = [](const std::optional<std::vector<std::uint8_t>>& raw) -> std::optional<std::string> {
        if (!raw) return std::nullopt;
        return bytes_to_string(*raw);
    };
    return InfoStrings{text(m.title),    text(m.author),  text(m.subject),
                       text(m.keywords), text(m.creator), text(m.producer)};
}

bool PdfDocument::has_xfa() const {
    // Concurrent first callers wait for a single check and then share its answer. Should the check
    // throw, the flag stays unset and the next call tries again.
    std::call_once(xfa_->once, [&] { xfa_->value = xfa::has_xfa(pdf_); });
    return xfa_->value;
}

namespace {}  // namespace

// Tries three readings in order: big-endian UTF-16 if the bytes start with FE FF, then UTF-8 if
// they are valid as such, else one character per byte.
std::string bytes_to_string(pdf_syntax::Bytes bytes) {
    std::string out;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
        const std::size_t units = (bytes.size() - 2) / 2;
        // Three bytes per unit is enough: a single unit needs at most three in UTF-8, and a
        // surrogate pair needs four for its two units.
        out.reserve(units * 3);
        for (std::size_t i = 0; i < units; ++i) {
            const char32_t u = static_cast<char32_t>(bytes[2 + 2 * i] << 8 | bytes[3 + 2 * i]);
            // The `i + 1 < units` test keeps the read of the second half inside the buffer.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
                const char32_t v = static_cast<char32_t>(bytes[4 + 2 * i] << 8 | bytes[5 + 2 * i]);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
                    folivane_support::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    // Steps over the second half, which would otherwise be read again as a lone
                    // surrogate.
                    ++i;
                    continue;
                }
            }
            // An unpaired surrogate becomes U+FFFD and the unit after it is still read in its own
            // turn: D83D 0041 gives U+FFFD, then "A".
            folivane_support::text::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
        }
        return out;
    }
    if (folivane_support::text::is_valid_utf8(pdf_syntax::as_text(bytes)))
        return std::string(pdf_syntax::as_text(bytes));
    out.reserve(bytes.size() * 2);
    // Each byte is taken as the code point of the same number: a lone E9 becomes U+00E9, stored as
    // C3 A9. No byte needs more than two, hence the doubled reserve.
    for (const std::uint8_t b : bytes) folivane_support::text::append_utf8(out, b);
    return out;
}

}  // namespace pdf_engine::document
