// The signature fonts for the front end's typed-signature picker: the list
// and one font's file. Stateless: no application state is looked up.
#include "folivane_lib/commands/signature_font_commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/handler_support.hpp"
#include "folivane_lib/signature_fonts.hpp"

namespace folivane_lib::commands {

void register_signature_font_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("list_signature_fonts", [](Call& call) {
        if (!call.args()) return;
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& font : signature_fonts::list()) out.push_back(font.to_json());
        call.resolve_json(handlers::dump(out));
    });
    dispatcher.register_handler("get_signature_font_data", [](Call& call) {
        auto args = call.args();
        if (!args) return;
        const auto data = signature_fonts::file_base64(args->get<std::string>("fontId"));
        if (!data) return call.reject(data.error());
        call.resolve_json(nlohmann::json(*data).dump());
    });
}

}  // namespace folivane_lib::commands
