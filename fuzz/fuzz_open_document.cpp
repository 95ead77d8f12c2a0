/*
 * Opens the input as a document, reads its information and outline, checks that an incremental
 * update only appends, then takes one metadata edit through history, undo, redo and full saves.
 * Input that doesn't open ends the run early.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "folivane_lib/open_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using folivane_lib::pdf_session::OpenDocument;
    const std::vector<std::uint8_t> input(data, data + size);
    auto doc = OpenDocument::open_bytes_checked(input, std::nullopt, {1u << 24, 64});
    if (!doc) return 0;
    (void)doc->document_info().to_json().dump();
    (void)doc->outline();
    (void)doc->usage_rights_signature_ids();

    auto update = folivane_lib::pdf_session::incremental_update(input, doc->document());
    if (update) {
        // The update never touches the bytes it builds on.
        if (update->size() < input.size() || std::memcmp(update->data(), input.data(), input.size()) != 0) std::abort();
        (void)OpenDocument::open_bytes_checked(std::move(*update), std::nullopt, {1u << 24, 64});
    }
    // State and cost are captured before the edit, since the history entry must hold what undo
    // goes back to; it is recorded only if the edit succeeds.
    auto before = doc->capture_snapshot();
    const auto cost = doc->snapshot_cost();
    if (doc->set_document_info(std::string("T\xC3\xA9st \xE2\x80\x94"), std::string("A"))) {
        doc->history().record("set-info", std::move(before), cost);
        (void)doc->undo();
        (void)doc->redo();
        (void)doc->serialize_full();
    }
    (void)doc->redact_metadata();
    (void)doc->serialize_full();
    return 0;
}
