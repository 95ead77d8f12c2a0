// Tesseract as a child process, and the OCR text-layer run.
#include "folivane_lib/ocr.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "folivane_support/text.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_ocr/error.hpp"
#include "pdf_ocr/pipeline.hpp"
#include "pdf_ocr/tesseract_cli.hpp"
#include "pdf_syntax/page.hpp"

extern char** environ;

namespace folivane_lib::ocr {

namespace {

using Clock = std::chrono::steady_clock;
using pdf_ocr::engine::OcrPageResult;

constexpr std::string_view FAILED = "OCR_ENGINE_FAILED: ";

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Bytes as text, with what is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    if (folivane_support::text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto c = folivane_support::text::next_utf8(bytes);
        folivane_support::text::append_utf8(out, c.value_or(U'\uFFFD'));
    }
    return out;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view WHITE = " \t\n\v\f\r";
    const auto first = s.find_first_not_of(WHITE);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(WHITE) - first + 1);
}

// "exit status: N" or "signal: N".
std::string status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
    return fmt::format("wait status {}", status);
}

std::string seconds_text(std::chrono::milliseconds limit) {
    return fmt::format("{:g} s", static_cast<double>(limit.count()) / 1000.0);
}

// A descriptor closed when its owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The program's environment with TESSDATA_PREFIX and OMP_THREAD_LIMIT set.
std::vector<std::string> child_environment(const std::filesystem::path& tessdata) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("TESSDATA_PREFIX=") || entry.starts_with("OMP_THREAD_LIMIT=")) continue;
        env.emplace_back(entry);
    }
    env.push_back("TESSDATA_PREFIX=" + tessdata.string());
    env.push_back("OMP_THREAD_LIMIT=1");
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// What a finished child left behind.
struct Finished {
    int status = 0;
    std::string out;
    std::string err;
};

enum class RunFailure { Start, Wait, TimedOut };
struct RunError {
    RunFailure kind;
    std::string text;
};

// A started child: its id and our ends of its pipes. The child runs in a
// process group of its own so that a kill reaches whatever it started.
class Child {
public:
    // `stdin_pipe` null: standard input is /dev/null.
    static std::expected<Child, RunError> spawn(const std::filesystem::path& program, std::vector<std::string> args,
                                                const std::filesystem::path& tessdata, bool with_stdin) {
        Child child;
        std::optional<Pipe> in;
        if (with_stdin) {
            auto p = make_pipe();
            if (!p) return std::unexpected(RunError{RunFailure::Start, os_error_text(p.error())});
            in = std::move(*p);
        }
        auto out = make_pipe();
        auto err = make_pipe();
        if (!out || !err)
            return std::unexpected(RunError{RunFailure::Start, os_error_text(!out ? out.error() : err.error())});

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in)
            posix_spawn_file_actions_adddup2(&actions, in->read.get(), 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        std::string program_text = program.string();
        args.insert(args.begin(), program_text);
        auto argv = c_strings(args);
        auto env_texts = child_environment(tessdata);
        auto envp = c_strings(env_texts);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return std::unexpected(RunError{RunFailure::Start, os_error_text(rc)});
        child.pid_ = pid;
        if (in) child.stdin_ = std::move(in->write);
        child.stdout_ = std::move(out->read);
        child.stderr_ = std::move(err->read);
        return child;
    }

    Child() = default;
    Child(Child&& o) noexcept
        : pid_(std::exchange(o.pid_, -1)),
          stdin_(std::move(o.stdin_)),
          stdout_(std::move(o.stdout_)),
          stderr_(std::move(o.stderr_)) {}
    Child& operator=(Child&&) = delete;
    // A child that was never waited for is killed and reaped here, so no
    // path leaves a zombie or a running Tesseract behind.
    ~Child() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
        }
    }

    Fd take_stdin() { return std::move(stdin_); }

    // Reads standard output and standard error to their ends, both at once,
    // and waits for the exit, all before `deadline`; kills and reaps the
    // child when the deadline passes.
    std::expected<Finished, RunError> finish(Clock::time_point deadline, std::chrono::milliseconds limit) {
        Finished done;
        pollfd fds[2] = {{stdout_.get(), POLLIN, 0}, {stderr_.get(), POLLIN, 0}};
        std::string* sinks[2] = {&done.out, &done.err};
        std::vector<char> buf(65536);
        auto timed_out = [&] {
            kill_now();
            return std::unexpected(
                RunError{RunFailure::TimedOut, fmt::format("no answer within {}", seconds_text(limit))});
        };
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return timed_out();
            const int n = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int e = errno;
                kill_now();
                return std::unexpected(RunError{RunFailure::Wait, os_error_text(e)});
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
                if (got > 0) {
                    sinks[i]->append(buf.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fds[i].fd = -1;
                }
            }
        }
        stdout_.reset();
        stderr_.reset();
        // Both pipes are closed: the child is ending. Wait for it, still
        // within the deadline.
        auto pause = std::chrono::microseconds(100);
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                done.status = st;
                return done;
            }
            if (r < 0 && errno != EINTR) {
                const int e = errno;
                pid_ = -1;
                return std::unexpected(RunError{RunFailure::Wait, os_error_text(e)});
            }
            if (Clock::now() >= deadline) return timed_out();
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(20'000));
        }
    }

private:
    void kill_now() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        stdout_.reset();
        stderr_.reset();
    }

    pid_t pid_ = -1;
    Fd stdin_;
    Fd stdout_;
    Fd stderr_;
};

// Writes all of `bytes` to `fd`, then closes it (also after a failure).
// Answers nothing or the error number.
std::optional<int> write_all(Fd fd, std::span<const std::uint8_t> bytes) {
    // A child that stops reading makes write fail with EPIPE; the signal
    // that comes with it is kept away from the process (it stays pending on
    // this thread and ends with it).
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// libpng's failures: the text is kept and the write abandoned.
struct PngSink {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}
void png_flush_nothing(png_structp) {}
void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngSink*>(png_get_error_ptr(png))->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

// True when every pixel has equal red, green and blue: a grey page (every
// scan of paper rendered from a grey image, most text pages) needs one
// channel, not three. Alpha is not looked at.
bool all_grey(const std::uint8_t* pixels, std::size_t count, std::size_t bytes_per_pixel) {
    for (std::size_t i = 0; i < count; ++i, pixels += bytes_per_pixel)
        if (pixels[0] != pixels[1] || pixels[0] != pixels[2]) return false;
    return true;
}

// The page as a PNG made for speed rather than size: it only travels
// through a pipe, and a scanned page of mostly paper compresses well at the
// fastest level without filtering, several times faster than the default.
// Stored, not compressed, it costs Tesseract more than the deflate costs
// here (bench/ocr/README.md has the figures). Four-byte pixels have their
// fourth byte dropped by libpng row by row, without a copy of the page. A grey
// page goes as an 8-bit grey PNG: a third of the samples to deflate and
// send, and none for Tesseract to turn grey. Tesseract reads the same words
// from it (bench/ocr/grey_check.py compares the two on real pages).
bool write_png(PngSink& sink, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::size_t bytes_per_pixel, bool grey) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_quiet);
    if (!png) {
        sink.error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // One row of grey samples, filled from each row of the page in turn.
    std::vector<std::uint8_t> row(grey ? width : 0);
    if (!info || setjmp(png_jmpbuf(png))) {
        if (sink.error.empty()) sink.error = "out of memory";
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &sink, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    if (bytes_per_pixel == 4 && !grey) png_set_filler(png, 0, PNG_FILLER_AFTER);
    const std::size_t stride = static_cast<std::size_t>(width) * bytes_per_pixel;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels + stride * y;
        if (grey) {
            for (std::uint32_t x = 0; x < width; ++x) row[x] = src[x * bytes_per_pixel];
            png_write_row(png, row.data());
        } else {
            png_write_row(png, src);
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    const bool rgba = count <= std::numeric_limits<std::uint64_t>::max() / 4 && pixels.size() == count * 4;
    const bool rgb = count <= std::numeric_limits<std::uint64_t>::max() / 3 && pixels.size() == count * 3;
    if (!rgba && !rgb)
        return std::unexpected(fmt::format("{}page image is {} bytes for {}x{}", FAILED, pixels.size(), width, height));
    if (width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        return std::unexpected(fmt::format("{}could not encode the page image: {}x{} pixels", FAILED, width, height));
    const std::size_t bytes_per_pixel = rgba ? 4 : 3;
    const bool grey = all_grey(pixels.data(), count, bytes_per_pixel);
    PngSink sink;
    sink.bytes.reserve(grey ? count / 8 : count * 3 / 8);
    if (!write_png(sink, pixels.data(), width, height, bytes_per_pixel, grey))
        return std::unexpected(fmt::format("{}could not encode the page image: {}", FAILED, sink.error));
    return std::move(sink.bytes);
}

std::expected<ComponentTesseract, std::string> ComponentTesseract::create(const ocr_component::Installed& installed,
                                                                          std::span<const std::string> languages,
                                                                          std::chrono::milliseconds time_limit) {
    if (auto ok = installed.require_languages(languages); !ok) return std::unexpected(ok.error());
    ignore_sigpipe_once();
    ComponentTesseract engine;
    engine.executable_ = installed.executable;
    engine.tessdata_ = installed.tessdata;
    engine.time_limit_ = time_limit;
    for (const std::string& code : languages) {
        if (!engine.languages_.empty()) engine.languages_ += '+';
        engine.languages_ += code;
    }
    const auto deadline = Clock::now() + time_limit;
    auto child = Child::spawn(engine.executable_, {"--version"}, engine.tessdata_, false);
    if (!child) return std::unexpected(fmt::format("{}could not start Tesseract: {}", FAILED, child.error().text));
    auto finished = child->finish(deadline, time_limit);
    if (!finished) return std::unexpected(fmt::format("{}Tesseract did not finish: {}", FAILED, finished.error().text));
    if (!WIFEXITED(finished->status) || WEXITSTATUS(finished->status) != 0)
        return std::unexpected(
            fmt::format("{}Tesseract --version exited with {}", FAILED, status_text(finished->status)));
    return engine;
}

std::expected<OcrPageResult, std::string> ComponentTesseract::recognize(std::span<const std::uint8_t> pixels,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t dpi) const {
    auto page = prepare(pixels, width, height);
    if (!page) return std::unexpected(page.error());
    return recognize_prepared(*page, dpi);
}

std::expected<pdf_ocr::engine::PreparedPage, std::string> ComponentTesseract::prepare(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) const {
    auto png = encode_png(pixels, width, height);
    if (!png) return std::unexpected(png.error());
    return pdf_ocr::engine::PreparedPage{std::move(*png), width, height};
}

std::expected<OcrPageResult, std::string> ComponentTesseract::recognize_prepared(
    const pdf_ocr::engine::PreparedPage& page, std::uint32_t dpi) const {
    const std::vector<std::uint8_t>* png = &page.bytes;
    const std::uint32_t width = page.width, height = page.height;
    const auto deadline = Clock::now() + time_limit_;
    auto child = Child::spawn(executable_,
                              {"stdin", "stdout", "--tessdata-dir", tessdata_.string(), "--dpi", std::to_string(dpi),
                               "-l", languages_, "-c", "tessedit_create_tsv=1"},
                              tessdata_, true);
    if (!child) return std::unexpected(fmt::format("{}could not start Tesseract: {}", FAILED, child.error().text));
    Fd input = child->take_stdin();
    if (input.get() < 0) return std::unexpected(fmt::format("{}no pipe to Tesseract", FAILED));

    std::packaged_task<std::optional<int>()> task(
        [fd = std::move(input), png]() mutable { return write_all(std::move(fd), *png); });
    auto written = task.get_future();
    std::thread writer(std::move(task));
    auto finished = child->finish(deadline, time_limit_);
    // The child has ended (or was killed), so the pipe's reader is gone and
    // the writer cannot stay blocked: it is always joined.
    writer.join();
    if (!finished) return std::unexpected(fmt::format("{}Tesseract did not finish: {}", FAILED, finished.error().text));
    std::optional<int> write_error;
    try {
        write_error = written.get();
    } catch (...) {
        return std::unexpected(fmt::format("{}the page could not be handed to Tesseract", FAILED));
    }
    if (write_error)
        return std::unexpected(
            fmt::format("{}the page could not be handed to Tesseract: {}", FAILED, os_error_text(*write_error)));
    if (!WIFEXITED(finished->status) || WEXITSTATUS(finished->status) != 0)
        return std::unexpected(fmt::format("{}Tesseract exited with {}: {}", FAILED, status_text(finished->status),
                                           trim(lossy_utf8(finished->err))));
    const std::string out = lossy_utf8(finished->out);
    if (!out.starts_with("level\t")) {
        std::string message = "no message";
        std::string_view rest = finished->err;
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            if (line.starts_with("Error in")) continue;
            message = std::string(trim(lossy_utf8(line)));
            break;
        }
        return std::unexpected(fmt::format("{}Tesseract produced no recognition output: {}", FAILED, message));
    }
    OcrPageResult result;
    result.words = pdf_ocr::tesseract_cli::parse_tsv(out);
    result.mean_confidence = pdf_ocr::engine::mean_confidence(result.words);
    result.width = width;
    result.height = height;
    return result;
}

namespace {

std::string run_failure(const pdf_ocr::error::OcrError& error) {
    std::string text = error.to_string();
    if (!text.starts_with("OCR_ENGINE_FAILED")) text.insert(0, FAILED);
    return text;
}

// The frame the renderer shows the page in, from the read side's page: the
// same box, size and rotation its page-to-device transform uses.
pdf_ocr::pipeline::PageFrame frame_of(const pdf_syntax::page::Page& page) {
    const auto box = page.effective_box();
    const auto [w, h] = page.base_size();
    std::uint32_t rotation = 0;
    switch (page.rotation()) {
        case pdf_syntax::page::Rotation::Rotate90:
            rotation = 90;
            break;
        case pdf_syntax::page::Rotation::Rotate180:
            rotation = 180;
            break;
        case pdf_syntax::page::Rotation::Rotate270:
            rotation = 270;
            break;
        case pdf_syntax::page::Rotation::None:
            break;
    }
    return {box.x0, box.y0, w, h, rotation};
}

// Helvetica's published advances of the WinAnsi codes: the layer's words
// are scaled with them, so each covers exactly its box.
const pdf_ocr::pipeline::Advances& helvetica_advances() {
    static const pdf_ocr::pipeline::Advances table = [] {
        namespace font = pdf_interpret::font;
        pdf_ocr::pipeline::Advances a{};
        for (int code = 0; code < 256; ++code) {
            const auto name = font::map_code(font::Encoding::WinAnsi, static_cast<std::uint8_t>(code));
            const auto width = name
                                   ? font::standard_font::get_width(font::standard_font::StandardFont::Helvetica, *name)
                                   : std::nullopt;
            a[code] = width.value_or(500.0f);
        }
        return a;
    }();
    return table;
}

// One page drawn at the OCR resolution and made ready for the engine (the
// image itself is gone by then), or the run's failure text when it could not
// be drawn.
struct DrawnPage {
    std::optional<std::string> render_failure;
    std::expected<pdf_ocr::engine::PreparedPage, std::string> prepared;
    pdf_ocr::pipeline::PageFrame frame{};
    std::uint32_t dpi = OCR_DPI;
};

DrawnPage draw_page(const pdf_engine::document::PdfDocument& view, const pdf_ocr::engine::OcrEngine& engine,
                    std::uint32_t p) {
    DrawnPage drawn;
    pdf_engine::document::RenderOptions options;
    options.dpi = OCR_DPI;
    options.background = {1, 1, 1, 1};
    options.annotations = false;
    // A huge page is rendered at what the pixel budget allows; the
    // resolution Tesseract is told is the one actually used.
    options.fit_to_budget = true;
    auto image = view.render_page(p - 1, options);
    if (!image) {
        drawn.render_failure = run_failure(
            pdf_ocr::error::OcrError::render(fmt::format("could not render page {}: {}", p, image.error().message())));
        return drawn;
    }
    if (p - 1 >= view.page_count()) {
        drawn.render_failure = run_failure(
            pdf_ocr::error::OcrError::render(fmt::format("could not render page {}: the page is missing", p)));
        return drawn;
    }
    drawn.frame = frame_of(view.pdf().pages()[p - 1]);
    const double shown_width =
        (drawn.frame.rotation == 90 || drawn.frame.rotation == 270) ? drawn.frame.height : drawn.frame.width;
    const double used_dpi = static_cast<double>(image->width) * 72.0 / shown_width;
    drawn.dpi = static_cast<std::uint32_t>(std::clamp(std::lround(used_dpi), 1L, static_cast<long>(OCR_DPI)));
    drawn.prepared = engine.prepare(image->pixels, image->width, image->height);
    return drawn;
}

}  // namespace

std::expected<commands::OcrTextLayerReport, std::string> add_text_layer(folivane_objkit::document::Document& document,
                                                                        const pdf_engine::document::PdfDocument& view,
                                                                        const pdf_ocr::engine::OcrEngine& engine,
                                                                        std::span<const std::uint32_t> pages,
                                                                        std::string_view language,
                                                                        const Progress& progress) {
    const auto numbered = document.get_pages();
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(numbered.size(), UINT32_MAX));
    for (const std::uint32_t p : pages)
        if (p == 0 || p > count) return std::unexpected(fmt::format("OCR_PAGE_OUT_OF_RANGE:{}", p));
    std::vector<std::uint32_t> order(pages.begin(), pages.end());
    if (order.empty())
        for (std::uint32_t p = 1; p <= count; ++p) order.push_back(p);
    const auto total = static_cast<std::uint32_t>(order.size());
    std::atomic<std::uint32_t> done{0};

    // While Tesseract reads one page, the next page that needs recognition is
    // drawn and encoded on a thread of its own, so the run takes little more
    // than the recognitions themselves. Each page image is dropped as soon
    // as it is encoded, before the next one is drawn, so one page image is
    // held at a time as before. What the run answers and the order of its
    // effects stay those of one page after the other: drawing reads only the
    // engine view, which the layers never change; whether a page needs
    // recognition is still asked of the document when its turn comes (a
    // layer can only turn a yes into a no: a page drawn ahead that no longer
    // needs it is dropped); and a page drawn ahead that failed reports its
    // failure at its turn.
    // The page travels through the future on the heap: g++ 12 mistakes the
    // destruction of a DrawnPage temporary inside std::future for freeing a
    // non-heap object.
    std::future<std::unique_ptr<DrawnPage>> ahead;
    std::size_t ahead_index = order.size();
    const auto draw_ahead = [&](std::size_t from) {
        for (std::size_t j = from; j < order.size(); ++j) {
            if (!pdf_ocr::pipeline::page_needs_ocr(document, numbered.at(order[j]), OCR_TEXT_THRESHOLD)) continue;
            try {
                ahead = std::async(std::launch::async, [&view, &engine, p = order[j]] {
                    return std::make_unique<DrawnPage>(draw_page(view, engine, p));
                });
                ahead_index = j;
            } catch (const std::system_error&) {
                // No thread to spare: the page is drawn at its turn.
            }
            return;
        }
    };

    commands::OcrTextLayerReport report;
    report.language = std::string(language);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t p = order[i];
        const auto page_id = numbered.at(p);
        if (!pdf_ocr::pipeline::page_needs_ocr(document, page_id, OCR_TEXT_THRESHOLD)) {
            report.pages.push_back({p, false, 0, 1.0f});
            continue;
        }
        DrawnPage drawn;
        if (ahead.valid() && ahead_index == i) {
            drawn = std::move(*ahead.get());
        } else {
            if (ahead.valid()) {
                // A page drawn for nothing: it is finished (its image gone)
                // before this one is drawn, and whatever it answered is dropped.
                ahead.wait();
                ahead = {};
            }
            drawn = draw_page(view, engine, p);
        }
        if (drawn.render_failure) return std::unexpected(std::move(*drawn.render_failure));
        if (drawn.prepared) draw_ahead(i + 1);
        auto recognised = drawn.prepared ? engine.recognize_prepared(*drawn.prepared, drawn.dpi)
                                         : std::expected<pdf_ocr::engine::OcrPageResult, std::string>(
                                               std::unexpected(std::move(drawn.prepared.error())));
        drawn.prepared = {};
        const std::uint32_t now = ++done;
        if (progress) progress(now, total);
        if (!recognised) return std::unexpected(run_failure(pdf_ocr::error::OcrError::engine(recognised.error())));
        if (!recognised->words.empty()) {
            auto layered = pdf_ocr::pipeline::insert_invisible_text_layer(document, page_id, *recognised, drawn.frame,
                                                                          OCR_DPI, &helvetica_advances());
            if (!layered) return std::unexpected(run_failure(layered.error()));
        }
        report.pages.push_back({p, true, recognised->words.size(), recognised->mean_confidence});
    }
    for (const auto& s : report.pages) {
        ++report.pages_considered;
        (s.recognised ? report.pages_recognised : report.pages_with_text_already) += 1;
        report.words += s.words;
    }
    return report;
}

}  // namespace folivane_lib::ocr
