/*
 * Reports the state of the OCR component and a table of native features built around it. Both
 * commands use the same status lookup but treat its failure differently: the status command
 * rejects with the error, while the capability command still answers and shows OCR as unavailable.
 */
#include "folivane_lib/commands/ocr_commands.hpp"

#include "folivane_lib/ocr_component.hpp"

namespace folivane_lib::commands {

// Only the OCR entry depends on the argument. The others are fixed texts that nothing here probes
// at run time, so a change in what the app supports has to be made by hand.
NativeCapabilities native_capabilities(bool ocr_installed) {
    NativeCapabilities c;
    c.platform = "linux";
    c.ocr =
        ocr_installed
            ? NativeFeatureCapability{"available", "Tesseract (built in)",
                                      "OCR runs on this machine with the Tesseract that is part of the app."}
            : NativeFeatureCapability{"unavailable", "Tesseract (built in)",
                                      "The Tesseract component that belongs to this build is missing or incomplete."};
    c.tts = {"available", "espeak-ng", "System voices are available on this device."};
    c.scanner = {"planned", "SANE", "The scanner adapter becomes available once the native bridge is active."};
    c.spellcheck = {"fallback", "WebView spellcheck",
                    "Input fields use the spellcheck of the webview or OS where available."};
    c.dictation = {"planned", "OS dictation", "Dictation stays hidden until a local platform adapter is available."};
    c.share = {"available", "File system and mailto",
               "Sharing creates local files or email drafts, without uploading anything."};
    c.secure_storage = {"planned", "Secret Service",
                        "Secure storage goes through the Secret Service once the adapter is active."};
    return c;
}

namespace {

// Both commands take no argument: whatever the page sends is ignored.
void ocr_component_status(Call& call) {
    // A lookup that succeeds can still report a component that is not installed; that is a normal
    // answer, not a rejection.
    auto status = ocr_component_status_for(call.app());
    if (!status) return call.reject(status.error());
    call.resolve_json(status->to_json().dump());
}

void get_native_capabilities(Call& call) {
    auto status = ocr_component_status_for(call.app());
    // The test of `status` comes first, as a failed lookup holds no value to read `installed`
    // from.
    call.resolve_json(native_capabilities(status && status->installed).to_json().dump());
}

}  // namespace

void register_ocr_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("ocr_component_status", ocr_component_status);
    dispatcher.register_handler("get_native_capabilities", get_native_capabilities);
}

}  // namespace folivane_lib::commands
