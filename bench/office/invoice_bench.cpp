// The e-invoice reader in parts, for bench/office/invoice.sh:
//   invoice_bench split FILE.pdf [N]   the median of N runs of each step on the open
//                                      document: lookup (the name-tree walk for a name
//                                      that is not there), decode (the lookup of the
//                                      invoice, minus that walk), parse, check
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_invoice/embed.hpp"
#include "pdf_invoice/validation.hpp"
#include "pdf_invoice/zugferd.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// In one read: a stream iterator took a tenth of a whole run on the 16 MiB file.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string out(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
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
    fmt::print(stderr, "usage: invoice_bench split FILE.pdf [RUNS]\n");
    return 2;
}
