// Reads one invoice XML file into the invoice record and exits: from_xml as a
// whole process, for bench/office/invoice.sh to time beside xmllint --noout.
//   cii_read FILE.xml
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "pdf_invoice/zugferd.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: cii_read FILE.xml\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    auto invoice = pdf_invoice::zugferd::ZugferdInvoice::from_xml(text);
    if (!invoice) {
        fmt::print(stderr, "{}\n", invoice.error().display());
        return 1;
    }
    return invoice->invoice_number.empty() ? 1 : 0;
}
