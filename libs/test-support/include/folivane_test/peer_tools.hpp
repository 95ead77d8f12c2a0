// Running peer tools (qpdf, pdftotext, pdftoppm, mutool) as black boxes from
// tests, and the scratch files around them.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace folivane_test {

inline bool have_tool(const char* name) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0;
}

struct RunResult {
    int status = -1;
    std::string output;
};

// Whether a tool's standard error joins its output or is thrown away.
enum class Stderr { Merge, Discard };

inline RunResult run_tool(const std::string& command, Stderr stderr_mode) {
    RunResult r;
    const char* redirect = stderr_mode == Stderr::Merge ? " 2>&1" : " 2>/dev/null";
    FILE* pipe = ::popen((command + redirect).c_str(), "r");
    if (!pipe) return r;
    std::array<char, 65536> buf;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    r.status = ::pclose(pipe);
    return r;
}

// A fresh directory removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(std::string_view tag) {
        static int counter = 0;
        path_ =
            std::filesystem::temp_directory_path() / fmt::format("folivane-test-{}-{}-{}", tag, ::getpid(), ++counter);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A binary PGM (P5, one byte a pixel) or PPM (P6, three) as pdftoppm and
// mutool draw write them: rows from the top. Empty (width 0) when the file
// is neither or its pixels are cut short.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string pixels;
    int at(int x, int y, int channel = 0) const {
        return static_cast<unsigned char>(
            pixels[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels) + channel]);
    }
};

inline Pnm read_pnm(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        const std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        return bytes.substr(start, pos - start);
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return {};
    Pnm p;
    p.channels = magic == "P5" ? 1 : 3;
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    token();
    ++pos;
    if (pos > bytes.size() || p.width <= 0 || p.height <= 0 ||
        bytes.size() - pos != static_cast<std::size_t>(p.width) * p.height * p.channels)
        return {};
    p.pixels = bytes.substr(pos);
    return p;
}

}  // namespace folivane_test
