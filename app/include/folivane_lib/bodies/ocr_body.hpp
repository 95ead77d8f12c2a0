// "run_ocr": an invisible text layer for the scanned pages of the open
// document, recognised on a copy on the blocking pool with "ocr-progress"
// events, and put in place as one undoable step "ocr" only when the open
// document did not change meanwhile.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "pdf_ocr/engine.hpp"

namespace folivane_lib::bodies {

// An engine for the requested languages and the language text of the report.
struct OcrEngineChoice {
    std::shared_ptr<const pdf_ocr::engine::OcrEngine> engine;
    std::string language;
};

// Makes the engine from the installed component: manifest, bundle folder,
// platform key, resolution, then the languages.
using OcrEngineFactory =
    std::function<std::expected<OcrEngineChoice, std::string>(const AppHandle* app, std::span<const std::string>)>;

std::expected<OcrEngineChoice, std::string> component_engine(const AppHandle* app,
                                                             std::span<const std::string> languages);

void run_ocr(commands::Call& call, const OcrEngineFactory& make_engine);

// Registers "run_ocr" over the installed component.
void register_ocr_body(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
