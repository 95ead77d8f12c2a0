#include "pdf_render/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "folivane_support/num.hpp"
#include "image_prefetch.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_render/raster.hpp"
#include "pdf_render/renderer.hpp"
#include "raster/recording.hpp"

namespace pdf_render {

namespace {

using folivane_support::num::saturating_cast;
using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::Rect;

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = 0;
        if (c < 0x80) {
            n = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            n = 1;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        if (n == 2) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
        }
        if (n == 3) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return false;
        }
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

std::optional<std::string_view> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    const std::string_view s(v);
    if (!valid_utf8(s)) return std::nullopt;
    return s;
}

double millis(std::chrono::steady_clock::duration d) {
    if (d.count() < 0) return 0;
    return std::chrono::duration<double, std::milli>(d).count();
}

// Buffers from this size on are cleared ahead on a worker of the pool (an A4
// page from about scale 1.2); below it the hand-over costs about what the
// clearing does.
constexpr std::size_t CLEAR_AHEAD_BYTES = std::size_t{2} << 20;
// The share of such a buffer one item of the clearing faults in: one huge
// page.
constexpr std::size_t FAULT_STEP = std::size_t{2} << 20;

// Asks the kernel to back the 2 MiB-aligned inside of a large buffer with
// huge pages. A page picture of tens of megabytes is otherwise faulted in
// 4 KiB at a time on first touch (a 600-dpi A4 page: 140 MB, some 34,000
// faults, about a tenth of a second on one thread, on every render since the
// allocator hands such blocks back to the system when they are freed). Only
// advice: where huge pages are off or scarce nothing changes.
void prefer_huge_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE - 1) & ~(HUGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Faults in the pages of [data, data + bytes) for writing, by writing a zero
// into each, so that the clearing's zeros then meet pages that are there.
// The bytes lie in storage the buffer has reserved and not yet filled; a
// fresh allocation's bytes are zero, so the buffer's contents do not
// change. A write's fault holds only the lock of the one mapping it falls
// in; asking the kernel to fault the range in (MADV_POPULATE_WRITE) holds
// the whole address space's lock for the call, and every mmap, brk or
// mprotect of the interpreting thread and of the image decodes waited
// behind those calls: where the memory was fresh from the host,
// pgfmanual's first page at 600 dpi spent 200 to 250 ms interpreting on 4
// threads instead of 30 (100 with writes, and 20 to 90 more waiting for
// the clearing).
void fault_in(std::uint8_t* data, std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t misalign = reinterpret_cast<std::uintptr_t>(data) % step;
    for (std::size_t k = 0; k < bytes; k = (k - (k + misalign) % step) + step) data[k] = 0;
}

// Waits for a job of the pool before what it writes goes away.
struct JoinOnExit {
    std::shared_ptr<raster::PoolJob> job;
    JoinOnExit() = default;
    JoinOnExit(const JoinOnExit&) = delete;
    JoinOnExit& operator=(const JoinOnExit&) = delete;
    // Leaving by an exception already: the job's own failure, if any, is
    // not thrown again from here.
    ~JoinOnExit() {
        try {
            join();
        } catch (...) {
        }
    }
    void join() {
        raster::join_parallel(job);
        job.reset();
    }
};

std::uint16_t pixel_side(float scaled) {
    // Halves away from zero, then saturated: negative and NaN give 0.
    return saturating_cast<std::uint16_t>(std::round(scaled));
}

}  // namespace

std::string RenderError::message() const {
    if (kind == Kind::TooManyPixels) {
        return fmt::format("page of {} pixels is above the limit of {} pixels", pixels, limit);
    }
    return fmt::format("rasterisation failed: {}", detail);
}

bool parse_trace_value(std::optional<std::string_view> value) {
    if (!value) return false;
    if (*value == "1") return true;
    if (value->size() != 4) return false;
    constexpr std::string_view word = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = (*value)[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) return false;
    }
    return true;
}

std::uint16_t parse_threads_value(std::optional<std::string_view> value, std::optional<unsigned> processors) {
    if (value) {
        std::string_view digits = *value;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const bool all_digits =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (all_digits) {
            std::uint16_t n = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (ec == std::errc{} && end == digits.data() + digits.size()) return n >= 2 ? n : 0;
        }
    }
    if (!processors || *processors <= 1) return 0;
    return static_cast<std::uint16_t>(std::min<unsigned>(*processors, 65535));
}

bool render_trace_enabled() {
    static const bool enabled = parse_trace_value(env_value("PDF_RENDER_TRACE"));
    return enabled;
}

std::uint16_t configured_num_threads() {
    static const std::uint16_t threads = [] {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        std::optional<unsigned> processors;
        if (online > 0) processors = static_cast<unsigned>(std::min<long>(online, 1 << 20));
        return parse_threads_value(env_value("PDF_RENDER_THREADS"), processors);
    }();
    return threads;
}

PageGeometry page_geometry(const pdf_syntax::page::Page& page, const RenderOptions& options) {
    const auto [w, h] = page.render_size();
    const float sw = w * options.x_scale;
    const float sh = h * options.y_scale;
    const auto t = pdf_syntax::page::initial_transform(page, true);
    const Affine initial{t[0], t[1], t[2], t[3], t[4], t[5]};
    PageGeometry g;
    g.initial_transform = Affine::scale(options.x_scale, options.y_scale) * initial;
    std::uint16_t pw = pixel_side(sw);
    std::uint16_t ph = pixel_side(sh);
    if (options.width) pw = *options.width;
    if (options.height) ph = *options.height;
    g.width = std::max<std::uint16_t>(pw, 1);
    g.height = std::max<std::uint16_t>(ph, 1);
    return g;
}

std::expected<PagePixels, RenderError> render_with_glyph_cache(
    const pdf_syntax::page::Page& page, const pdf_interpret::interpret::InterpreterSettings& settings,
    const RenderOptions& options, glyph_cache::GlyphOutlineCache& glyph_cache) {
    const PageGeometry g = page_geometry(page, options);
    const std::uint64_t pixels = std::uint64_t{g.width} * g.height;
    if (pixels > options.max_pixels) {
        return std::unexpected(RenderError{RenderError::Kind::TooManyPixels, pixels, options.max_pixels, {}});
    }
    const bool trace = render_trace_enabled();
    const auto setup_start = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};

    // Pixels show a form's values even where the form left drawing them to
    // the reader; text and structure runs read the values without drawing.
    pdf_interpret::interpret::InterpreterSettings run_settings = settings;
    run_settings.draw_generated_widget_appearances = true;
    pdf_interpret::context::Context context(g.initial_transform,
                                            Rect{0, 0, static_cast<double>(g.width), static_cast<double>(g.height)},
                                            page.context().xref(), std::move(run_settings));
    raster::RasterSettings rs;
    rs.num_threads = raster::on_pool_worker() ? 0 : options.num_threads.value_or(configured_num_threads());
    rs.level = raster::detect_vector_level();
    rs.pipeline = options.fast ? raster::Pipeline::Integer : raster::Pipeline::Float;
    renderer::Renderer renderer(g.width, g.height, rs);
    std::swap(renderer.glyph_cache(), glyph_cache);

    auto& ctx = renderer.context();
    const Rect canvas{0, 0, static_cast<double>(g.width), static_cast<double>(g.height)};
    auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    auto quantised = [&](float v) { return std::floor(unit(v) * 255.0f + 0.5f) / 255.0f; };
    ctx.set_transform(Affine::identity());
    const raster::SolidPaint background{quantised(options.background[0]), quantised(options.background[1]),
                                        quantised(options.background[2]), quantised(options.background[3])};
    ctx.set_paint(background);
    ctx.fill_rect(canvas);
    ctx.set_fill_rule(pdf_interpret::types::FillRule::NonZero);
    ctx.push_clip_path(pdf_interpret::geometry::rect_path(canvas));
    ctx.push_layer(pdf_interpret::types::BlendMode::Normal, 1.0f, nullptr);

    // Started before the clearing, so that the workers take the decodes
    // first: the interpretation waits for them, not for the zeros.
    auto images_ahead = prefetch::ImagePrefetch::start(page, g.initial_transform, canvas, settings, rs.num_threads);
    renderer.set_image_prefetch(images_ahead.get());

    // A large picture's buffer is cleared by idle workers of the
    // rasteriser's pool while the page is interpreted: megabytes of zeros and
    // page faults off the path every render waits on. Small ones are cleared
    // in place.
    PagePixels out;
    out.width = g.width;
    out.height = g.height;
    const std::size_t bytes = static_cast<std::size_t>(pixels) * 4;
    // On a white page (the viewer's and the tool's) the buffer is filled
    // with white instead of zeros: the tiles under the background then keep
    // it instead of writing every pixel a second time (see raster::Start),
    // which took 4 to 5 % off the rasterising of text pages at 150 dpi.
    const bool white = background.r == 1 && background.g == 1 && background.b == 1 && background.a == 1;
    const std::uint8_t fill = white ? 0xFF : 0;
    const raster::Start start = white ? raster::Start::WhiteForZero : raster::Start::Contents;
    // Items of the clearing that have faulted in their step; outlives the
    // clearing's job, which it is declared before.
    std::atomic<std::size_t> faulted{0};
    JoinOnExit clearing;
    if (bytes >= CLEAR_AHEAD_BYTES) {
        // Allocated here, so that the memory comes from this thread's heap
        // (which keeps it between renders) rather than the worker's.
        out.pixels.reserve(bytes);
        prefer_huge_pages(out.pixels.data(), bytes);
    }
    if (rs.num_threads > 0 && bytes >= CLEAR_AHEAD_BYTES) {
        // Every item but the last faults in one step of the buffer; the
        // last then writes the zeros over pages that are there. The faults,
        // not the zeros, are most of the time (a fresh 600-dpi page: 10 ms
        // on one thread where the kernel had pages at hand, 0.4 to 0.8 s
        // where the machine had handed the memory back to its host), so
        // they are spread over the workers, and the interpreting thread
        // takes the steps left when it joins. The zeros wait for the
        // faults, so that no byte is written by two threads at once.
        const std::size_t steps = (bytes + FAULT_STEP - 1) / FAULT_STEP;
        auto* const data = out.pixels.data();
        // On at most one worker fewer than the page's threads, so that the
        // interpreting thread keeps a core of its own.
        const std::size_t helpers = std::max<std::size_t>(rs.num_threads - 1u, 1);
        clearing.job =
            raster::start_parallel(steps, helpers, [&out, &faulted, bytes, steps, data, fill](std::size_t i) {
                const std::size_t from = i * FAULT_STEP;
                fault_in(data + from, std::min(FAULT_STEP, bytes - from));
                if (i + 1 < steps) {
                    if (faulted.fetch_add(1, std::memory_order_release) + 2 == steps) faulted.notify_all();
                    return;
                }
                // The other items were all handed out before this one: they
                // are running or done, so the wait is at most one step's faults.
                for (std::size_t n; (n = faulted.load(std::memory_order_acquire)) + 1 < steps;)
                    faulted.wait(n, std::memory_order_acquire);
                out.pixels.assign(bytes, fill);
            });
    }

    const auto interpret_start = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    pdf_interpret::interpret::interpret_page(page, context, renderer);
    renderer.finish_outline_tiles();
    renderer.set_image_prefetch(nullptr);
    const std::size_t images_decoded_ahead = images_ahead ? images_ahead->taken() : 0;
    images_ahead.reset();
    const auto interpret_end = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};

    ctx.pop_layer();
    ctx.pop_clip_path();

    const auto clear_start = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (clearing.job) {
        clearing.join();
    } else {
        out.pixels.assign(bytes, fill);
    }
    const auto raster_start = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const raster::Alpha alpha = options.straight_alpha ? raster::Alpha::Straight : raster::Alpha::Premultiplied;
    auto done =
        options.lend_tiles ? ctx.rasterise_lending(out.pixels, alpha, start) : ctx.rasterise(out.pixels, alpha, start);
    const auto raster_end = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::swap(renderer.glyph_cache(), glyph_cache);
    if (!done) return std::unexpected(RenderError{RenderError::Kind::Raster, pixels, 0, done.error().message});

    if (trace) {
        const std::string line = fmt::format(
            "PDF_RENDER_TRACE setup_ms={:.3f} interpret_ms={:.2f} clear_wait_ms={:.2f} raster_ms={:.2f} w={} h={} "
            "threads={} images_decoded_ahead={}\n",
            millis(interpret_start - setup_start), millis(interpret_end - interpret_start),
            millis(raster_start - clear_start), millis(raster_end - raster_start), g.width, g.height, rs.num_threads,
            images_decoded_ahead);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return out;
}

}  // namespace pdf_render
