// Fixtures of the shading, pattern and soft-mask tests: numbered objects with
// a cross-reference table over them, and shading streams built from bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace shading_test {

struct Doc {
    pdf_syntax::SharedBytes bytes;
    pdf_syntax::xref::XRef xref;

    explicit Doc(const std::vector<std::pair<int, std::string>>& objects) {
        std::string text = "%PDF-1.7\n";
        pdf_syntax::xref::MapRepr map;
        for (const auto& [number, body] : objects) {
            map.map.insert_or_assign(pdf_syntax::object::ObjectIdentifier{number, 0},
                                     pdf_syntax::xref::EntryType::normal(text.size()));
            text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        bytes = pdf_syntax::SharedBytes::copy_of(text);
        xref = pdf_syntax::xref::XRef::from_map(bytes, std::move(map));
    }
    pdf_syntax::object::Object get(int number) const {
        return *xref.get<pdf_syntax::object::Object>(pdf_syntax::object::ObjectIdentifier{number, 0});
    }
};

// A stream object body: the dictionary entries and the raw bytes.
inline std::string stream_body(const std::string& entries, const std::vector<std::uint8_t>& data) {
    std::string out = "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    out.append(data.begin(), data.end());
    out += "\nendstream";
    return out;
}

}  // namespace shading_test
