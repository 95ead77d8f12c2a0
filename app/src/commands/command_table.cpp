// The command table, in source order.
#include "folivane_lib/commands/command_table.hpp"

// Before the `using enum` below: in a unity batch its enumerators, named like
// the request records, would otherwise hide those records from the argument
// header when a later file of the batch includes it first.
#include "folivane_lib/commands/args.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace folivane_lib::commands {

// A named namespace of its own: the enumerators that `using enum` brings in
// must not reach the files a unity batch puts after this one, where names
// like ReplaceTextSpanRequest are the request types.
namespace table_entries {

using enum ArgType;

// In these lists the first field is the argument's name as the handler asks for it, the second its
// type, and a third field of true marks an argument that may be left out. Handlers read a required
// one with get and an optional one with opt, so the flag and the handler have to change together:
// perf_mark reads name with get and detail with opt. The name has to match the string in the
// handler letter for letter.
constexpr ArgSpec A_frontend_log[] = {{"message", String}};
// A call without password still reaches the handler, which has to tell a missing password from one
// that was sent.
constexpr ArgSpec A_open_pdf[] = {{"path", String}, {"password", String, true}};
constexpr ArgSpec A_remember_file_access[] = {{"path", String}};
constexpr ArgSpec A_prepare_recent_open[] = {{"path", String}};
constexpr ArgSpec A_release_file_access[] = {{"path", String}};
// The session commands need their id, while the page-reading commands further down mark the same
// argument optional and have to cope with no value.
constexpr ArgSpec A_activate_session[] = {{"sessionId", U64}};
constexpr ArgSpec A_close_session[] = {{"sessionId", U64}};
constexpr ArgSpec A_hibernate_session[] = {{"sessionId", U64}};
constexpr ArgSpec A_set_form_scripts_allowed[] = {{"allowed", Bool}};
constexpr ArgSpec A_begin_edit_group[] = {{"label", String}};
constexpr ArgSpec A_print_document[] = {{"currentPage", U32, true}};
// With scale and sessionId both optional, the shortest valid call carries pageIndex alone. The
// table has no place for a default, so the handler supplies one when opt comes back empty.
constexpr ArgSpec A_render_page[] = {{"pageIndex", U32}, {"scale", F32, true}, {"sessionId", U64, true}};
constexpr ArgSpec A_render_thumbnail[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_render_page_raw[] = {{"pageIndex", U32}, {"scale", F32, true}, {"sessionId", U64, true}};
constexpr ArgSpec A_render_thumbnail_raw[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_extract_page_text[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_get_page_text_spans[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_get_annotations[] = {{"pageIndex", U32, true}, {"sessionId", U64, true}};
constexpr ArgSpec A_search_text[] = {{"query", String}, {"sessionId", U64, true}};
constexpr ArgSpec A_get_outline[] = {{"documentId", String}, {"sessionId", U64, true}};
constexpr ArgSpec A_save_pdf[] = {{"path", String}, {"overwriteChanged", Bool, true}};
// Shared by two rows, save_pdf_as_dialog and save_unsigned_copy_as_dialog, so an argument added
// here is added to both commands.
constexpr ArgSpec A_save_as_dialog[] = {{"overwriteChanged", Bool, true}};
constexpr ArgSpec A_set_metadata[] = {{"title", String, true}, {"author", String, true}};
// The request commands declare one argument whose type is a whole record. The table checks nothing
// below that name: a field added to the record does not show here, and the sender has to nest the
// fields under request.
constexpr ArgSpec A_set_form_field_value[] = {{"request", SetFieldValueRequest}};
constexpr ArgSpec A_set_form_value[] = {{"request", FormWriteRequest}};
// Both XFA write commands take the same record, so a change to how XfaWriteRequest is read reaches
// set_xfa_field_value and commit_xfa_field_value alike.
constexpr ArgSpec A_set_xfa_field_value[] = {{"request", XfaWriteRequest}};
constexpr ArgSpec A_commit_xfa_field_value[] = {{"request", XfaWriteRequest}};
constexpr ArgSpec A_merge_pdfs[] = {{"paths", StringList}, {"outputPath", String}};
constexpr ArgSpec A_append_pdf[] = {{"sourcePath", String}};
constexpr ArgSpec A_insert_pdf_at[] = {{"sourcePath", String}, {"atIndex", U32}};
// The type only promises a list of unsigned 32-bit numbers. The table knows no page count, so a
// list that decodes can still be empty, repeat a page or name one the document does not have.
constexpr ArgSpec A_extract_pages_to_file[] = {{"pageIndices", U32List}, {"outputPath", String}};
constexpr ArgSpec A_split_into_pages[] = {{"outputDir", String}};
constexpr ArgSpec A_split_pdf[] = {{"ranges", StringList}, {"outputDir", String}};
// Signed, unlike the page indices, so a turn the other way can be sent as a negative number. The
// two commands below carry the direction in their names and take only the page.
constexpr ArgSpec A_rotate_pages[] = {{"pageIndices", U32List}, {"rotation", I32}};
constexpr ArgSpec A_rotate_page_left[] = {{"pageIndex", U32}};
constexpr ArgSpec A_rotate_page_right[] = {{"pageIndex", U32}};
constexpr ArgSpec A_delete_pages[] = {{"pageIndices", U32List}};
// Nothing here proves the list to be a full ordering of the pages: for a document of three pages
// both 2, 0, 1 and 2, 0, 0 have the right type.
constexpr ArgSpec A_reorder_pages[] = {{"newOrder", U32List}};
constexpr ArgSpec A_flatten_xfa[] = {{"acceptTextLoss", Bool, true}};
// Both flags count as false when left out. A call with outputPath alone therefore writes a
// separate copy and is refused if that path is the open document's own file. The handler reads
// overwriteChanged only once replaceOpen is true, so sending it for a plain copy has no effect.
constexpr ArgSpec A_compress_pdf[] = {
    {"outputPath", String}, {"replaceOpen", Bool, true}, {"overwriteChanged", Bool, true}};
constexpr ArgSpec A_add_watermark[] = {{"text", String}, {"opacity", F32}, {"overContent", Bool, true}};
// The three text mark-up commands share one shape: a list of rectangles, so that a single mark can
// cover several lines, and a required colour. Commands that place one box use Rect4F32 instead,
// and the two types are not interchangeable in a handler's get.
constexpr ArgSpec A_add_highlight_annotation[] = {{"pageIndex", U32}, {"rects", RectList4F32}, {"color", Color3F32}};
constexpr ArgSpec A_add_underline_annotation[] = {{"pageIndex", U32}, {"rects", RectList4F32}, {"color", Color3F32}};
constexpr ArgSpec A_add_strikeout_annotation[] = {{"pageIndex", U32}, {"rects", RectList4F32}, {"color", Color3F32}};
constexpr ArgSpec A_add_comment_annotation[] = {{"pageIndex", U32}, {"x", F32}, {"y", F32}, {"text", String}};
constexpr ArgSpec A_delete_annotation[] = {{"annotationId", String}};
constexpr ArgSpec A_update_annotation_contents[] = {{"annotationId", String}, {"contents", String}};
constexpr ArgSpec A_update_annotation_color[] = {{"annotationId", String}, {"color", Color3F32}};
constexpr ArgSpec A_update_annotation_rect[] = {{"annotationId", String}, {"rect", Rect4F32}};
// shapeType is plain text, so the table lets any word through; the set of known shapes is not
// stated here. The stroke width may be left out, whereas the ink command below requires its width.
constexpr ArgSpec A_add_shape_annotation[] = {
    {"pageIndex", U32}, {"rect", Rect4F32}, {"shapeType", String}, {"color", Color3F32}, {"strokeWidth", F32, true}};
// selectionEnds borrows the four-float rectangle type as a second, optional value beside rect, so
// a handler has to fetch the two by name and not by type.
constexpr ArgSpec A_add_redaction_annotation[] = {
    {"pageIndex", U32}, {"rect", Rect4F32}, {"selectionEnds", Rect4F32, true}};
constexpr ArgSpec A_add_ink_annotation[] = {
    {"pageIndex", U32}, {"paths", PathList2F32}, {"color", Color3F32}, {"width", F32}};
// Here the colour is optional, while the mark-up, shape and ink commands require it; code copied
// from one of those has to switch from get to opt.
constexpr ArgSpec A_add_free_text_annotation[] = {
    {"pageIndex", U32}, {"rect", Rect4F32}, {"text", String}, {"fontSize", F32, true}, {"color", Color3F32, true}};
constexpr ArgSpec A_add_stamp_annotation[] = {{"pageIndex", U32}, {"rect", Rect4F32}, {"name", String}};
constexpr ArgSpec A_add_image_annotation[] = {{"pageIndex", U32}, {"rect", Rect4F32}, {"imageBase64", String}};
constexpr ArgSpec A_replace_annotation_image[] = {{"annotationId", String}, {"imageBase64", String}};
// The last three arguments are optional one by one, and the table cannot express that one depends
// on another. A call with none of paths, text and fontId decodes just as well as one with all
// three, so the combination is for the handler to judge.
constexpr ArgSpec A_add_signature_annotation[] = {{"pageIndex", U32},
                                                  {"rect", Rect4F32},
                                                  {"signer", String},
                                                  {"date", String},
                                                  {"paths", PathList2F32, true},
                                                  {"text", String, true},
                                                  {"fontId", String, true}};
// The four strings have to be present even when one has nothing to say, because none of them
// carries the optional flag.
constexpr ArgSpec A_sign_pdf[] = {{"certPath", String},   {"password", String},   {"reason", String},
                                  {"outputPath", String}, {"repair", Bool, true}, {"overwriteChanged", Bool, true}};
constexpr ArgSpec A_convert_to_pdfa[] = {{"level", String}, {"outputPath", String}};
// A missing permissions list and an empty one arrive differently: opt gives no value for the first
// and a list of length zero for the second. Treating them as the same would lose what the caller
// said.
constexpr ArgSpec A_encrypt_pdf[] = {
    {"userPassword", String}, {"ownerPassword", String}, {"outputPath", String}, {"permissions", StringList, true}};
constexpr ArgSpec A_decrypt_pdf[] = {{"password", String, true}};
constexpr ArgSpec A_redact_text[] = {{"pageIndex", U32}, {"rects", RectList4F32}};
// The first three arguments match those of find_redaction_matches below; only is the extra one.
// Left out, it gives no value, which is not the same as an empty list.
constexpr ArgSpec A_redact_search[] = {
    {"query", String}, {"matchCase", Bool, true}, {"wholeWords", Bool, true}, {"only", U32List, true}};
constexpr ArgSpec A_find_redaction_matches[] = {
    {"query", String}, {"matchCase", Bool, true}, {"wholeWords", Bool, true}};
constexpr ArgSpec A_replace_text_span[] = {{"request", ReplaceTextSpanRequest}};
constexpr ArgSpec A_replace_text_paragraph[] = {{"request", ReplaceTextParagraphRequest}};
constexpr ArgSpec A_get_page_text_blocks[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_format_text_span[] = {{"request", FormatTextSpanRequest}};
constexpr ArgSpec A_set_text_run_font[] = {{"request", SetTextRunFontRequest}};
constexpr ArgSpec A_list_page_images[] = {{"pageIndex", U32}, {"sessionId", U64, true}};
constexpr ArgSpec A_get_signature_font_data[] = {{"fontId", String}};
// The page-image commands count images with Usize, and this rectangle holds doubles, whereas
// annotation rectangles hold floats. The type asked for in the handler has to follow the one
// declared here.
constexpr ArgSpec A_move_page_image[] = {{"pageIndex", U32}, {"imageIndex", Usize}, {"rect", Rect4F64}};
constexpr ArgSpec A_delete_page_image[] = {{"pageIndex", U32}, {"imageIndex", Usize}};
constexpr ArgSpec A_replace_page_image[] = {{"pageIndex", U32}, {"imageIndex", Usize}, {"imageBase64", String}};
constexpr ArgSpec A_set_text_run_style[] = {{"request", SetTextRunStyleRequest}};
constexpr ArgSpec A_run_ocr[] = {{"languages", StringList}, {"pageIndices", U32List, true}};
// The one record argument that is named payload and not request; the name is part of what the
// sender has to match.
constexpr ArgSpec A_native_tts_speak[] = {{"payload", NativeTtsRequest}};
constexpr ArgSpec A_extract_attachment[] = {{"name", String}};
// The content travels as a list of bytes, unlike the image commands, which take theirs as base64
// text in a String.
constexpr ArgSpec A_add_attachment[] = {{"name", String}, {"data", ByteList}, {"mimeType", String}};
constexpr ArgSpec A_save_attachment_dialog[] = {{"name", String}};
constexpr ArgSpec A_remove_attachment[] = {{"name", String}};
constexpr ArgSpec A_extract_images[] = {{"outputDir", String}};
constexpr ArgSpec A_export_page_as_image[] = {{"pageIndex", U32}, {"format", String}, {"outputPath", String}};
constexpr ArgSpec A_convert_to_docx[] = {{"outputPath", String}};
constexpr ArgSpec A_convert_to_xlsx[] = {{"outputPath", String}};
constexpr ArgSpec A_convert_to_pptx[] = {{"outputPath", String}};
constexpr ArgSpec A_export_as_markdown[] = {{"outputPath", String}};
constexpr ArgSpec A_export_tables_to_xlsx[] = {{"outputPath", String}};
constexpr ArgSpec A_set_unsaved_changes[] = {{"dirty", Bool}};
// The same shape as discard_recovery, in both cases with an optional slot, so each handler has to
// decide what a call without one means.
constexpr ArgSpec A_restore_recovery[] = {{"slot", String, true}};
constexpr ArgSpec A_adopt_recovered_document[] = {{"originalPath", String, true}};
constexpr ArgSpec A_discard_recovery[] = {{"slot", String, true}};
constexpr ArgSpec A_open_external_url[] = {{"url", String}};
constexpr ArgSpec A_perf_mark[] = {{"name", String}, {"detail", String, true}};
// Required and optional arguments may be mixed in any order, since handlers fetch them by name:
// pageIndex is required although it follows two optional flags.
constexpr ArgSpec A_find_text_occurrences[] = {{"query", String},          {"matchCase", Bool, true},
                                               {"wholeWords", Bool, true}, {"pageIndex", U32},
                                               {"pageCount", U32, true},   {"sessionId", U64, true}};
constexpr ArgSpec A_count_page_characters[] = {{"pageIndex", U32}, {"pageCount", U32, true}, {"sessionId", U64, true}};

// Uses the same names, certPath and password, as sign_pdf, so a caller can pass the same two
// values to the check and then to the signing.
constexpr ArgSpec A_check_signing_certificate[] = {{"certPath", String}, {"password", String}};
constexpr ArgSpec A_trust_signer[] = {{"fieldName", String}, {"fingerprint", String}};

// One row for each command: its name, where it runs, a string of flag letters and its argument
// list, with {} for a command that takes none. Runs::Main makes dispatch call the handler on the
// caller's own thread before it returns, so a slow one holds that thread up; Runs::Task moves the
// call to a runtime worker, which answers later. Changing this value changes the thread the
// handler's code runs on. More rows than COMMAND_COUNT do not compile, so a new command needs the
// count raised too, and register_handler refuses a name that has no row.
constexpr std::array<CommandSpec, COMMAND_COUNT> TABLE = {{
    {"frontend_ready", Runs::Main, "", {}},
    {"frontend_heartbeat", Runs::Main, "", {}},
    {"frontend_log", Runs::Main, "", A_frontend_log},
    {"open_pdf", Runs::Task, "A", A_open_pdf},
    {"pick_pdf_dialog", Runs::Task, "DH", {}},
    {"pick_image_dialog", Runs::Task, "DH", {}},
    {"remember_file_access", Runs::Main, "", A_remember_file_access},
    {"prepare_recent_open", Runs::Main, "", A_prepare_recent_open},
    {"release_file_access", Runs::Main, "", A_release_file_access},
    {"close_pdf", Runs::Main, "AH", {}},
    {"activate_session", Runs::Main, "A", A_activate_session},
    {"close_session", Runs::Main, "AH", A_close_session},
    {"hibernate_session", Runs::Main, "A", A_hibernate_session},
    {"get_document_info", Runs::Main, "A", {}},
    {"get_form_scripts", Runs::Main, "A", {}},
    {"get_form_scripts_policy", Runs::Task, "", {}},
    {"set_form_scripts_allowed", Runs::Task, "A", A_set_form_scripts_allowed},
    {"undo_document", Runs::Main, "A", {}},
    {"redo_document", Runs::Main, "A", {}},
    {"get_document_history", Runs::Main, "A", {}},
    {"begin_edit_group", Runs::Main, "A", A_begin_edit_group},
    {"end_edit_group", Runs::Main, "A", {}},
    {"render_page", Runs::Task, "A", A_render_page},
    {"render_thumbnail", Runs::Task, "A", A_render_thumbnail},
    {"render_page_raw", Runs::Task, "A", A_render_page_raw},
    {"render_thumbnail_raw", Runs::Task, "A", A_render_thumbnail_raw},
    {"extract_page_text", Runs::Main, "A", A_extract_page_text},
    {"get_page_text_spans", Runs::Task, "A", A_get_page_text_spans},
    {"get_annotations", Runs::Main, "A", A_get_annotations},
    {"search_text", Runs::Main, "A", A_search_text},
    {"get_outline", Runs::Main, "A", A_get_outline},
    {"save_pdf", Runs::Main, "AH", A_save_pdf},
    {"file_changed_on_disk", Runs::Main, "A", {}},
    {"save_pdf_as_dialog", Runs::Task, "ADH", A_save_as_dialog},
    {"set_metadata", Runs::Main, "A", A_set_metadata},
    {"has_unsaved_changes", Runs::Main, "A", {}},
    {"get_current_path", Runs::Main, "A", {}},
    {"get_form_fields", Runs::Main, "A", {}},
    {"set_form_field_value", Runs::Main, "A", A_set_form_field_value},
    {"get_form_model", Runs::Main, "A", {}},
    {"set_form_value", Runs::Main, "A", A_set_form_value},
    {"xfa_form_model", Runs::Main, "A", {}},
    {"set_xfa_field_value", Runs::Main, "A", A_set_xfa_field_value},
    {"commit_xfa_field_value", Runs::Main, "A", A_commit_xfa_field_value},
    {"get_link_annotations", Runs::Main, "A", {}},
    {"merge_pdfs", Runs::Main, "", A_merge_pdfs},
    {"append_pdf", Runs::Main, "A", A_append_pdf},
    {"insert_pdf_at", Runs::Main, "A", A_insert_pdf_at},
    {"extract_pages_to_file", Runs::Main, "A", A_extract_pages_to_file},
    {"split_into_pages", Runs::Main, "A", A_split_into_pages},
    {"split_pdf", Runs::Main, "A", A_split_pdf},
    {"rotate_pages", Runs::Main, "A", A_rotate_pages},
    {"rotate_page_left", Runs::Main, "A", A_rotate_page_left},
    {"rotate_page_right", Runs::Main, "A", A_rotate_page_right},
    {"get_page_labels", Runs::Main, "A", {}},
    {"check_xfa", Runs::Main, "A", {}},
    {"delete_pages", Runs::Main, "A", A_delete_pages},
    {"reorder_pages", Runs::Main, "A", A_reorder_pages},
    {"flatten_xfa", Runs::Main, "A", A_flatten_xfa},
    {"flatten_form", Runs::Main, "A", {}},
    {"compress_pdf", Runs::Main, "A", A_compress_pdf},
    {"add_watermark", Runs::Main, "A", A_add_watermark},
    {"add_highlight_annotation", Runs::Main, "A", A_add_highlight_annotation},
    {"add_underline_annotation", Runs::Main, "A", A_add_underline_annotation},
    {"add_strikeout_annotation", Runs::Main, "A", A_add_strikeout_annotation},
    {"add_comment_annotation", Runs::Main, "A", A_add_comment_annotation},
    {"delete_annotation", Runs::Main, "A", A_delete_annotation},
    {"update_annotation_contents", Runs::Main, "A", A_update_annotation_contents},
    {"update_annotation_color", Runs::Main, "A", A_update_annotation_color},
    {"update_annotation_rect", Runs::Main, "A", A_update_annotation_rect},
    {"add_shape_annotation", Runs::Main, "A", A_add_shape_annotation},
    {"add_redaction_annotation", Runs::Main, "A", A_add_redaction_annotation},
    {"add_ink_annotation", Runs::Main, "A", A_add_ink_annotation},
    {"add_free_text_annotation", Runs::Main, "A", A_add_free_text_annotation},
    {"add_stamp_annotation", Runs::Main, "A", A_add_stamp_annotation},
    {"add_image_annotation", Runs::Main, "A", A_add_image_annotation},
    {"replace_annotation_image", Runs::Main, "A", A_replace_annotation_image},
    {"add_signature_annotation", Runs::Main, "A", A_add_signature_annotation},
    {"print_document", Runs::Task, "AH", A_print_document},
    {"sign_pdf", Runs::Main, "A", A_sign_pdf},
    {"verify_signatures", Runs::Main, "A", {}},
    {"validate_pdfa", Runs::Task, "A", {}},
    {"convert_to_pdfa", Runs::Task, "A", A_convert_to_pdfa},
    {"encrypt_pdf", Runs::Main, "A", A_encrypt_pdf},
    {"decrypt_pdf", Runs::Main, "A", A_decrypt_pdf},
    {"password_removal_state", Runs::Main, "A", {}},
    {"redact_text", Runs::Main, "A", A_redact_text},
    {"redact_search", Runs::Main, "A", A_redact_search},
    {"find_redaction_matches", Runs::Main, "A", A_find_redaction_matches},
    {"apply_redactions", Runs::Main, "A", {}},
    {"redact_metadata", Runs::Main, "A", {}},
    {"replace_text_span", Runs::Task, "A", A_replace_text_span},
    {"replace_text_paragraph", Runs::Task, "A", A_replace_text_paragraph},
    {"get_page_text_blocks", Runs::Task, "A", A_get_page_text_blocks},
    {"format_text_span", Runs::Task, "A", A_format_text_span},
    {"list_system_fonts", Runs::Task, "", {}},
    {"set_text_run_font", Runs::Task, "A", A_set_text_run_font},
    {"list_page_images", Runs::Main, "A", A_list_page_images},
    {"list_signature_fonts", Runs::Main, "", {}},
    {"get_signature_font_data", Runs::Main, "", A_get_signature_font_data},
    {"move_page_image", Runs::Main, "A", A_move_page_image},
    {"delete_page_image", Runs::Main, "A", A_delete_page_image},
    {"replace_page_image", Runs::Main, "A", A_replace_page_image},
    {"set_text_run_style", Runs::Task, "A", A_set_text_run_style},
    {"ocr_component_status", Runs::Main, "H", {}},
    {"run_ocr", Runs::Task, "AH", A_run_ocr},
    {"get_native_capabilities", Runs::Main, "H", {}},
    {"native_tts_speak", Runs::Main, "A", A_native_tts_speak},
    {"native_tts_pause", Runs::Main, "A", {}},
    {"native_tts_resume", Runs::Main, "A", {}},
    {"native_tts_stop", Runs::Main, "A", {}},
    {"list_attachments", Runs::Main, "A", {}},
    {"extract_attachment", Runs::Main, "A", A_extract_attachment},
    {"add_attachment", Runs::Main, "A", A_add_attachment},
    {"save_attachment_dialog", Runs::Task, "ADH", A_save_attachment_dialog},
    {"add_attachment_dialog", Runs::Task, "ADH", {}},
    {"remove_attachment", Runs::Main, "A", A_remove_attachment},
    {"list_layers", Runs::Main, "A", {}},
    {"extract_images", Runs::Main, "A", A_extract_images},
    {"export_page_as_image", Runs::Main, "A", A_export_page_as_image},
    {"convert_to_docx", Runs::Task, "A", A_convert_to_docx},
    {"convert_to_xlsx", Runs::Task, "A", A_convert_to_xlsx},
    {"convert_to_pptx", Runs::Task, "A", A_convert_to_pptx},
    {"export_as_markdown", Runs::Task, "A", A_export_as_markdown},
    {"count_document_tables", Runs::Task, "A", {}},
    {"export_tables_to_xlsx", Runs::Task, "A", A_export_tables_to_xlsx},
    {"extract_invoice_data", Runs::Main, "A", {}},
    {"validate_invoice", Runs::Main, "A", {}},
    {"feedback_document_info", Runs::Main, "A", {}},
    {"feedback_document_bytes", Runs::Main, "A", {}},
    {"take_pending_opens", Runs::Main, "P", {}},
    {"set_unsaved_changes", Runs::Main, "G", A_set_unsaved_changes},
    {"save_unsigned_copy_as_dialog", Runs::Task, "ADH", A_save_as_dialog},
    {"write_recovery_copy", Runs::Task, "AH", {}},
    {"pending_recovery", Runs::Main, "HR", {}},
    {"pending_recoveries", Runs::Main, "HR", {}},
    {"restore_recovery", Runs::Main, "HR", A_restore_recovery},
    {"adopt_recovered_document", Runs::Main, "A", A_adopt_recovered_document},
    {"discard_recovery", Runs::Main, "HR", A_discard_recovery},
    {"acknowledge_close_request", Runs::Main, "G", {}},
    {"confirm_close", Runs::Main, "GH", {}},
    {"session_reliability", Runs::Main, "T", {}},
    {"open_external_url", Runs::Main, "", A_open_external_url},
    {"take_pending_crashes", Runs::Main, "T", {}},
    {"get_environment", Runs::Main, "", {}},
    {"perf_mark", Runs::Main, "", A_perf_mark},
    // Last, so every other command keeps its place in the table.
    {"list_registered_commands", Runs::Main, "", {}},
    // The viewer's search and scanned-page scan, answered in the core so that
    // only their results reach the page.
    {"find_text_occurrences", Runs::Task, "A", A_find_text_occurrences},
    {"count_page_characters", Runs::Task, "A", A_count_page_characters},
    // The signing identity checked before the save dialog, and a signer the
    // user chose to trust (by the fingerprint shown) added to the trust list.
    {"check_signing_certificate", Runs::Main, "", A_check_signing_certificate},
    {"trust_signer", Runs::Main, "A", A_trust_signer},
    // Help → Open Source Notices, shown in the application's window.
    {"read_open_source_notices", Runs::Main, "", {}},
}};

}  // namespace table_entries

using table_entries::TABLE;

// Hands out a view of the static table without copying it; the view stays valid for as long as the
// program runs.
std::span<const CommandSpec> command_table() { return TABLE; }

// Returns a pointer into TABLE itself, so it never dangles, and command_index can turn it into a
// position. The match is exact, including case. Looking for save_pdf, the scan drops
// frontend_ready on length (14 against 8), compares the letters of open_pdf because it also has 8,
// and goes on until the names agree. With two rows of the same name the first would win and the
// second could not be reached.
const CommandSpec* find_command(std::string_view name) {
    // A linear scan over 150 short names beats building a map at start-up
    // and allocates nothing; the length check rejects most names at once.
    for (const CommandSpec& spec : TABLE)
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    // An unknown name is an ordinary result, not an error: register_handler then returns false,
    // and dispatch rejects the call with the not-found text.
    return nullptr;
}

// The position comes from subtracting addresses, so spec has to be a reference to a row of TABLE,
// such as one from find_command or command_table. A copy of a row lies outside the array and the
// subtraction is undefined. The row of frontend_log gives 2. Inserting a row moves the index of
// every row after it.
std::size_t command_index(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - TABLE.data()); }

}  // namespace folivane_lib::commands
