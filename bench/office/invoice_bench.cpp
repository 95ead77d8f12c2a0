// The e-invoice reader in parts, for bench/office/invoice.sh:
//   invoice_bench read FILE.xml        reads the invoice once (a whole process for hyperfine)
//   invoice_bench split FILE.pdf [N]   the median of N runs of each step on the open
//                                      document: lookup (the name-tree walk for a name
//                                      that is not there), decode (the lookup of the
//                                      invoice, minus that walk), parse, check
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_invoice/embed.hpp"
#include "pdf_invoice/validation.hpp"
#include "pdf_invoice/zugferd.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "read") {
        const std::string text = read_file(argv[2]);
        auto invoice = pdf_invoice::zugferd::ZugferdInvoice::from_xml(text);
        if (!invoice) {
            fmt::print(stderr, "{}\n", invoice.error().display());
            return 1;
        }
        return invoice->line_items.empty() && invoice->invoice_number.empty() ? 1 : 0;
    }
    if (argc >= 3 && std::string_view(argv[1]) == "split") {
        const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 21;
        const std::string bytes = read_file(argv[2]);
        auto doc = folivane_objkit::document::Document::load_mem(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!doc) {
            fmt::print(stderr, "{}\n", doc.error().message());
            return 1;
        }
        const double lookup =
            median_ms(runs, [&] { (void)pdf_invoice::embed::extract_xml_attachment(*doc, "none.xml"); });
        std::string xml;
        const double found = median_ms(runs, [&] {
            auto r = pdf_invoice::embed::extract_xml_attachment(*doc, "factur-x.xml");
            if (r && *r) xml.assign((*r)->begin(), (*r)->end());
        });
        if (xml.empty()) {
            fmt::print(stderr, "no factur-x.xml in {}\n", argv[2]);
            return 1;
        }
        std::optional<pdf_invoice::zugferd::ZugferdInvoice> invoice;
        const double parse = median_ms(runs, [&] {
            auto r = pdf_invoice::zugferd::ZugferdInvoice::from_xml(xml);
            if (r) invoice = std::move(*r);
        });
        if (!invoice) return 1;
        const double check = median_ms(runs, [&] {
            auto report =
                pdf_invoice::validation::ValidationReport::from(pdf_invoice::validation::validate_en16931(*invoice));
            (void)report;
        });
        fmt::print("lookup {:.3f} ms, decode {:.3f} ms, parse {:.3f} ms, check {:.3f} ms ({} bytes, {} lines)\n",
                   lookup, std::max(0.0, found - lookup), parse, check, xml.size(), invoice->line_items.size());
        return 0;
    }
    fmt::print(stderr, "usage: invoice_bench read FILE.xml | split FILE.pdf [RUNS]\n");
    return 2;
}
