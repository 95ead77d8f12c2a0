// folivane-tool xfa-fields: the fillable fields of an XFA form as a session
// opened on the file lists them.
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/session.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

nlohmann::ordered_json rect_json(const pdf_xfa::session::XfaRect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

int run_xfa_fields(std::span<char*> args) {
    std::string path;
    pdf_xfa::session::OpenOptions options;
    bool have_path = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            options.password = args[++i];
            std::memset(args[i], 0, std::strlen(args[i]));
        } else if (arg == "--scripts") {
            options.run_scripts = true;
        } else if (arg == "--json") {
            json = true;
        } else if (!have_path && !arg.starts_with("--")) {
            path = arg;
            have_path = true;
        } else {
            pdf_syntax::crypto::wipe(options.password);
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure({"usage", "no file given"});
    }
    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure(bytes.error());
    }
    auto session =
        pdf_xfa::session::XfaSession::open(std::span<const std::uint8_t>(bytes->data(), bytes->size()), options);
    pdf_syntax::crypto::wipe(options.password);
    if (!session) return report_failure({std::string(session.error().kind_name()), session.error().display()});

    const auto& report = session->script_report();
    if (json) {
        nlohmann::ordered_json out;
        out["pageCount"] = session->page_count();
        out["truncated"] = session->truncated().has_value();
        out["formcalcRun"] = session->formcalc_run();
        out["unsupportedScripts"] = report.skipped_javascript + report.skipped_formcalc + report.skipped_other;
        out["scriptErrors"] = report.errors.size();
        auto& fields = out["fields"] = nlohmann::ordered_json::array();
        for (const auto& f : session->fields()) {
            nlohmann::ordered_json field;
            field["name"] = f.name;
            field["somPath"] = f.som_path;
            field["fieldType"] = pdf_xfa::session::field_type_name(f.field_type);
            field["value"] = f.value;
            field["readOnly"] = f.read_only;
            field["required"] = f.required;
            field["multiline"] = f.multiline;
            field["hidden"] = f.hidden;
            auto& opts = field["options"] = nlohmann::ordered_json::array();
            for (const auto& o : f.options) opts.push_back({{"display", o.display}, {"save", o.save}});
            field["onValue"] = optional_json(f.on_value);
            field["offValue"] = optional_json(f.off_value);
            field["page"] = optional_json(f.page);
            field["rect"] = f.rect ? rect_json(*f.rect) : nlohmann::ordered_json(nullptr);
            auto& widgets = field["widgets"] = nlohmann::ordered_json::array();
            for (const auto& w : f.widgets)
                widgets.push_back(
                    {{"onValue", optional_json(w.on_value)}, {"page", w.page}, {"rect", rect_json(w.rect)}});
            field["boundToData"] = f.bound_to_data;
            field["bindNone"] = f.bind_none;
            fields.push_back(std::move(field));
        }
        fmt::print("{}\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return 0;
    }
    fmt::print("pages\t{}\n", session->page_count());
    if (session->truncated()) fmt::print("truncated\tthe layout stopped early; the list is incomplete\n");
    fmt::print("formcalc run\t{}\n", session->formcalc_run());
    for (const auto& f : session->fields()) {
        std::string flags;
        for (const auto& [on, word] : {std::pair{f.read_only, "read-only"},
                                       {f.required, "required"},
                                       {f.multiline, "multiline"},
                                       {f.hidden, "hidden"},
                                       {f.bound_to_data, "bound"},
                                       {f.bind_none, "bind-none"}})
            if (on) flags += flags.empty() ? word : fmt::format(",{}", word);
        std::string options_text;
        for (const auto& o : f.options)
            options_text += (options_text.empty() ? "" : "|") +
                            (o.display == o.save ? o.display : fmt::format("{}={}", o.display, o.save));
        const std::string place = f.page ? fmt::format("page {} [{:.2f} {:.2f} {:.2f} {:.2f}]", *f.page, f.rect->x,
                                                       f.rect->y, f.rect->width, f.rect->height)
                                         : std::string("no widget");
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", f.name, f.som_path, pdf_xfa::session::field_type_name(f.field_type),
                   nlohmann::json(f.value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), options_text,
                   place, flags);
    }
    return 0;
}

}  // namespace folivane_tool
