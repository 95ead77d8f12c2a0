// The application log lines written while a capture lives, in a folder of
// the test's own, with nothing echoed to standard error.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_lib/applog.hpp"

namespace bodies_test {

class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& dir) : dir_(dir) {
        folivane_lib::applog_detail::set_dir_override([dir] { return std::optional<std::filesystem::path>(dir); });
        folivane_lib::applog_detail::set_stderr_enabled(false);
    }
    ~LogCapture() {
        folivane_lib::applog_detail::set_dir_override({});
        folivane_lib::applog_detail::set_stderr_enabled(true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const {
        std::ifstream in(dir_ / "Folivane.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(std::string_view line) const { return text().find(line) != std::string::npos; }

private:
    std::filesystem::path dir_;
};

}  // namespace bodies_test
