// The pixels of a binary PPM file, for comparing two renderers' pages.
#pragma once

#include <cctype>
#include <string>

namespace fixups_test {

// The pixel data of a binary PPM (P6) file: everything after its header.
inline std::string ppm_pixels(const std::string& file) {
    std::size_t at = 0;
    int fields = 0;
    while (fields < 4 && at < file.size()) {
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        if (at < file.size() && file[at] == '#') {
            while (at < file.size() && file[at] != '\n') ++at;
            continue;
        }
        while (at < file.size() && !std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        ++fields;
    }
    return at < file.size() ? file.substr(at + 1) : std::string();
}

}  // namespace fixups_test
