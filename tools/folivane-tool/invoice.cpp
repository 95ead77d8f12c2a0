// folivane-tool invoice: the e-invoice a hybrid PDF embeds, found under the
// names the application asks for and read into the invoice record.
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "open_document.hpp"
#include "pdf_invoice/embed.hpp"
#include "pdf_invoice/zugferd.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using nlohmann::ordered_json;
using namespace pdf_invoice::zugferd;

// Finds the invoice XML attached to a PDF, parses it and prints the result as one JSON object or
// as flat text lines. run_invoice tries the known attachment names in order, and the small
// builders turn the parsed record into a single ordered_json tree. Both output forms are made from
// that tree, so a field added to invoice_json appears in both. A failure to open, dump, decode or
// parse returns through report_failure before any result is printed.
ordered_json text_or_null(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

ordered_json date_json(const std::optional<Date>& d) {
    if (!d) return nullptr;
    return iso_date(*d);
}

ordered_json party_json(const TradeParty& p) {
    return {{"name", p.name},
            {"address",
             {{"street", text_or_null(p.address.street)},
              {"city", text_or_null(p.address.city)},
              {"postal_code", text_or_null(p.address.postal_code)},
              {"country_code", p.address.country_code}}},
            {"tax_id", text_or_null(p.tax_id)},
            {"registration_id", text_or_null(p.registration_id)},
            {"email", text_or_null(p.email)}};
}

// Absent optional parts become null instead of being left out, so the set of keys is the same for
// every invoice. ordered_json keeps insertion order, which makes the order written here the order
// printed.
ordered_json invoice_json(const ZugferdInvoice& inv) {
    ordered_json lines = ordered_json::array();
    for (const auto& l : inv.line_items) {
        lines.push_back({{"id", l.id},
                         {"name", l.name},
                         {"quantity", l.quantity},
                         {"unit_code", l.unit_code},
                         {"unit_price", l.unit_price},
                         {"price_basis_quantity", l.price_basis_quantity},
                         {"line_total", l.line_total},
                         {"tax_rate", l.tax_rate},
                         {"tax_category", code(l.tax_category)}});
    }
    ordered_json means = nullptr;
    if (inv.payment_means)
        means = {{"type_code", inv.payment_means->type_code},
                 {"information", text_or_null(inv.payment_means->information)}};
    ordered_json terms = nullptr;
    if (inv.payment_terms)
        terms = {{"description", text_or_null(inv.payment_terms->description)},
                 {"due_date", date_json(inv.payment_terms->due_date)}};
    return {{"profile", display_name(inv.profile)},
            {"invoice_number", inv.invoice_number},
            {"type_code", inv.type_code},
            {"issue_date", date_json(inv.issue_date)},
            {"seller", party_json(inv.seller)},
            {"buyer", party_json(inv.buyer)},
            {"buyer_reference", text_or_null(inv.buyer_reference)},
            {"currency", inv.currency},
            {"line_items", std::move(lines)},
            {"payment_means", std::move(means)},
            {"payment_terms", std::move(terms)},
            {"tax_basis_total", inv.tax_basis_total},
            {"tax_total", inv.tax_total},
            {"grand_total", inv.grand_total},
            {"due_payable", inv.due_payable},
            {"charge_total", inv.charge_total},
            {"allowance_total", inv.allowance_total}};
}

// "seller.address.city: Berlin", one line per value.
void print_flat(const ordered_json& value, const std::string& path) {
    // The path grows with each level: the id "7" of the first line item prints as
    // "invoice.line_items[0].id: 7". At the top the path is empty, so no leading dot is added.
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) print_flat(item, path.empty() ? key : path + "." + key);
    } else if (value.is_array()) {
        // Without this an empty list would leave no line at all, because the loop below has
        // nothing to visit.
        if (value.empty()) fmt::print("{}: []\n", path);
        for (std::size_t i = 0; i < value.size(); ++i) print_flat(value[i], fmt::format("{}[{}]", path, i));
    } else {
        // Strings are printed without JSON quotes; numbers, booleans and null take their JSON
        // spelling.
        fmt::print("{}: {}\n", path, value.is_string() ? value.get<std::string>() : value.dump());
    }
}

}  // namespace

int run_invoice(std::span<char*> args) {
    std::string file;
    std::string password;
    std::string dump_path;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Guards the ++i below. An option given last without its value matches no branch and ends
        // as an unexpected argument, as does a second plain file name.
        const bool has_value = i + 1 < args.size();
        if (a == "--json") {
            json = true;
        } else if (a == "--password" && has_value) {
            password = args[++i];
        } else if (a == "--dump-xml" && has_value) {
            dump_path = args[++i];
        } else if (!a.starts_with("--") && file.empty()) {
            file = std::string(a);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", a)});
        }
    }
    if (file.empty()) return report_failure({"usage", "no file given"});
    // Checked before the document is opened, so a dump path that names the input is refused before
    // anything is written.
    if (!dump_path.empty())
        if (auto same = output_is_input(file, dump_path)) return report_failure(*same);
    auto doc = open_writable(file, std::move(password));
    if (!doc) return report_failure(doc.error());

    // Like the application: the first name that yields bytes is used, and a
    // name whose entry is broken counts as absent (shown here on the side).
    ordered_json lookup_errors = ordered_json::array();
    std::optional<std::string_view> found_name;
    std::vector<std::uint8_t> bytes;
    for (const std::string_view name : pdf_invoice::embed::INVOICE_FILE_NAMES) {
        // There are three outcomes: an error is recorded and the search goes on, an empty optional
        // moves on silently to the next name, and bytes end the search.
        auto r = pdf_invoice::embed::extract_xml_attachment(*doc, name);
        if (!r) {
            lookup_errors.push_back({{"name", name}, {"error", r.error().display()}});
            continue;
        }
        if (*r) {
            found_name = name;
            bytes = std::move(**r);
            break;
        }
    }
    ordered_json out{{"name", found_name ? ordered_json(*found_name) : ordered_json()}, {"invoice", nullptr}};
    // The key exists only when some lookup failed, also when a later name then yielded the
    // invoice.
    if (!lookup_errors.empty()) out["lookup_errors"] = lookup_errors;
    if (found_name) {
        // The dump comes before the UTF-8 check and the parse, so XML that fails either one is
        // still written out for inspection.
        if (!dump_path.empty()) {
            // Whole or not at all: a full disk must not leave half an
            // invoice over the file that was there.
            if (auto written = write_output(dump_path, bytes); !written)
                return report_failure({"io", cannot_write(dump_path, written.error())});
        }
        // The view borrows from bytes, which must stay unchanged while text is in use.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (const auto bad = utf8_error(text))
            return report_failure({"invoice", fmt::format("the invoice XML is not valid UTF-8: {}", *bad)});
        auto invoice = ZugferdInvoice::from_xml(text);
        if (!invoice) return report_failure({"invoice", invoice.error().display()});
        out["invoice"] = invoice_json(*invoice);
    }
    if (json) {
        // With the default handler dump throws on invalid UTF-8; replace substitutes U+FFFD, so an
        // odd string cannot stop the output.
        fmt::print("{}\n", out.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } else if (!found_name) {
        // The failed names come first, so a broken entry can be told from a file that has none.
        for (const auto& e : lookup_errors)
            fmt::print("{}: {}\n", e["name"].get<std::string>(), e["error"].get<std::string>());
        fmt::print("no e-invoice\n");
    } else {
        print_flat(out, "");
    }
    // Finding no invoice also returns 0; a script tells the cases apart by the null "name" and
    // "invoice" in the JSON.
    return 0;
}

}  // namespace folivane_tool
