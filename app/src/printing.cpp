/*
 * Prepares the path of a private print copy and opens the host's print dialog for a file.
 * print_copy_path makes the folder, clears earlier copies out of it and returns a fresh name
 * without creating the file. platform_print has to be called off the main thread: it posts the
 * dialog there and blocks until the answer arrives. Failures of both come back as texts.
 */
#include "folivane_lib/printing.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib {

namespace fs = std::filesystem;

namespace {

std::string system_text(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

void remove_earlier_copies(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Clearing up is best effort: a folder that cannot be listed does not stop the print.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = security::lossy_utf8(it->path().filename().native());
        if (name.size() < 6 || !name.starts_with("print-")) continue;
        std::error_code removal;
        // A folder of that name is not ours to empty; remove() refuses it.
        if (!fs::remove(it->path(), removal) && removal) {
            applog(fmt::format("print: could not remove an earlier print copy: {}", system_text(removal)));
        }
    }
}

}  // namespace

std::expected<fs::path, std::string> print_copy_path(const AppHandle& app) {
    const std::optional<fs::path> cache = app.cache_dir();
    if (!cache) return std::unexpected(std::string("Failed to prepare printing: no cache folder: the host has none"));
    const fs::path folder = *cache / "print";
    if (auto made = app_dirs::ensure_private_dir(folder); !made) {
        return std::unexpected("Failed to prepare printing: " + made.error());
    }
    // Runs before the new copy exists, as that copy would match the same prefix and be removed.
    remove_earlier_copies(folder);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 gives a negative count, which is held at 0.
    const long long ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // Process 4242 at 1700000000000 ms gives "print-4242-1700000000000.pdf".
    return folder / fmt::format("print-{}-{}.pdf", static_cast<long long>(::getpid()), ms);
}

std::expected<void, std::string> platform_print(AppHandle& app, const std::string& path,
                                                std::optional<std::size_t> current_page) {
    // The wait below would block the very thread that has to run the task, so such a call is
    // refused up front.
    if (app.on_main_thread()) {
        return std::unexpected(
            std::string("Failed to open the print dialog: printing must not be started from the main thread"));
    }
    // A promise can only be moved; behind a shared pointer the task that holds it can be copied as
    // well.
    auto reply = std::make_shared<std::promise<std::expected<bool, std::string>>>();
    auto answer = reply->get_future();
    // The path and page are copied into the task, while app goes by reference and must outlive it.
    app.run_on_main_thread([reply = std::move(reply), path, current_page, &app]() mutable {
        reply->set_value(app.print_pdf(path, current_page));
        reply.reset();
    });
    // The host drops the task (and with it the last promise) when its loop
    // has closed: the wait ends with a broken promise then, never hangs.
    std::expected<bool, std::string> result;
    try {
        result = answer.get();
    } catch (const std::future_error& e) {
        return std::unexpected(fmt::format("Failed to open the print dialog: {}", e.what()));
    }
    if (!result) return std::unexpected(fmt::format("Failed to open the print dialog: {}", result.error()));
    // Closing the panel without printing is no error: the caller gets success either way, and only
    // the log tells the two apart.
    applog(fmt::format("print: panel closed (printed: {})", *result ? "true" : "false"));
    return {};
}

}  // namespace folivane_lib
