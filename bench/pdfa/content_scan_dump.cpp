// pdfa_content_dump FILE: for each page of FILE, opened as the application
// opens it, one tab-separated line: the page number, whether the
// undefined-operator scan answers true on its content, its marked-content
// balance ("neg" when an EMC comes first), the operators among its tokens
// in order (an inline image written as one "INLINE_IMAGE"), and the device
// colour families the content sets ("rcg": r, c, g or "-" in each place,
// for RGB, CMYK and Gray). A page without content gives "-" in the other
// columns. content_scanners_peer.py
// compares these lines with pikepdf's content parser.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check/page_content.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_engine/document.hpp"

namespace {

bool is_operator_token(std::string_view token) {
    const char first = token[0];
    if (std::string_view("/(<>[]{})").find(first) != std::string_view::npos) return false;
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') return false;
    return token != "true" && token != "false" && token != "null";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: pdfa_content_dump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                            pdf_engine::document::OpenOptions{});
    if (!doc) {
        fmt::print("open-error\n");
        return 1;
    }
    std::size_t number = 0;
    for (const auto& page : doc->pdf().pages()) {
        ++number;
        const auto content = pdf_compliance::check::page_content(page);
        if (!content) {
            fmt::print("{}\t-\t-\t-\t-\n", number);
            continue;
        }
        const bool undefined =
            pdf_compliance::check::scan_for_undefined_ops(*content, pdf_compliance::check::content_operators());
        const auto balance = pdf_compliance::check::marked_content_balance(*content);
        std::string ops;
        bool in_image = false;
        for (const std::string_view token : pdf_compliance::check::tokenize_pdf_content(*content)) {
            if (!is_operator_token(token)) continue;
            if (token == "BI") {
                in_image = true;
                continue;
            }
            if (in_image) {
                if (token == "EI") {
                    in_image = false;
                    ops += ops.empty() ? "INLINE_IMAGE" : " INLINE_IMAGE";
                }
                continue;
            }
            if (!ops.empty()) ops += ' ';
            ops += token;
        }
        const auto colour = pdf_compliance::check::detect_device_color_ops(*content);
        const std::string families =
            fmt::format("{}{}{}", colour.rgb ? 'r' : '-', colour.cmyk ? 'c' : '-', colour.gray ? 'g' : '-');
        fmt::print("{}\t{}\t{}\t{}\t{}\n", number, undefined ? 1 : 0, balance ? fmt::format("{}", *balance) : "neg",
                   ops, families);
    }
    return 0;
}
