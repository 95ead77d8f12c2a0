// Document information, outline, active content, title and author, and
// metadata removal of the open document; the JSON forms of its records.
#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/json_or_null.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/encodings.hpp"
#include "folivane_objkit/reader.hpp"
#include "folivane_objkit/toc.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/page.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::size_t MAX_SCAN_DEPTH = 64;

// The dictionary held directly or through a reference.
const Dictionary* dict_of(const Document& document, const Object* value) {
    if (!value) return nullptr;
    if (const auto* dict = value->if_dict()) return dict;
    if (const auto* id = value->if_reference()) {
        auto target = document.get_object(*id);
        if (target) return (*target)->if_dict();
    }
    return nullptr;
}

bool is_xfa_document(const Document& document) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->if_reference()) return false;
    auto catalog = document.get_object(*root->if_reference());
    if (!catalog || !(*catalog)->if_dict()) return false;
    const Dictionary* acro_form = dict_of(document, (*catalog)->if_dict()->find("AcroForm"));
    return acro_form && acro_form->has("XFA");
}

// A form with at least one field.
bool has_acro_form_fields(const Document& document, const Dictionary* catalog) {
    if (!catalog) return false;
    const Dictionary* acro_form = dict_of(document, catalog->find("AcroForm"));
    if (!acro_form) return false;
    const Object* fields = acro_form->find("Fields");
    if (fields && fields->if_reference()) {
        auto target = document.get_object(*fields->if_reference());
        fields = target ? *target : nullptr;
    }
    return fields && fields->if_array() && !fields->if_array()->empty();
}

// Decodes UTF-8; none when the text is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) return std::nullopt;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

std::optional<std::string> pdf_doc_encode(std::string_view utf8) {
    auto chars = decode_utf8(utf8);
    if (!chars) return std::nullopt;
    std::string out;
    out.reserve(chars->size());
    const auto& table = folivane_objkit::encodings::PDF_DOC_ENCODING;
    for (char32_t c : *chars) {
        if (c == U'\t' || c == U'\n' || c == U'\r') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Only the codes where PDFDocEncoding and ISO 8859-1 agree: readers
        // that take a string without a mark as Latin-1 (ours among them)
        // still show the text as written.
        const bool agreed = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
        if (!agreed || !table[c] || static_cast<char32_t>(*table[c]) != c) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    // Bytes that happen to form UTF-8 (or open with a byte-order mark) would
    // be read back as something else.
    const bool high =
        std::any_of(out.begin(), out.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    if (high && folivane_support::text::is_valid_utf8(out)) return std::nullopt;
    if (out.starts_with("\xFE\xFF") || out.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    return out;
}

}  // namespace

Object pdf_text_string(std::string_view utf8) {
    if (auto doc_encoded = pdf_doc_encode(utf8)) return Object::string(std::move(*doc_encoded));
    std::string utf16;
    folivane_objkit::encodings::encode_utf16_be(utf8, utf16);
    return Object::string(std::move(utf16));
}

nlohmann::ordered_json to_json(const DocumentAccess& access) {
    nlohmann::ordered_json j;
    j["encrypted"] = access.encrypted;
    j["owner"] = access.owner;
    j["can_print"] = access.can_print;
    j["can_modify"] = access.can_modify;
    j["can_copy"] = access.can_copy;
    j["can_annotate"] = access.can_annotate;
    j["can_fill_forms"] = access.can_fill_forms;
    j["can_assemble"] = access.can_assemble;
    j["read_only"] = access.read_only;
    return j;
}

void ActiveContentInfo::mark(std::string_view kind) {
    has_active_content = true;
    if (std::find(flags.begin(), flags.end(), kind) == flags.end()) flags.emplace_back(kind);
}

nlohmann::ordered_json ActiveContentInfo::to_json() const {
    nlohmann::ordered_json j;
    j["has_active_content"] = has_active_content;
    j["has_javascript"] = has_javascript;
    j["has_open_action"] = has_open_action;
    j["has_additional_actions"] = has_additional_actions;
    j["has_launch_actions"] = has_launch_actions;
    j["has_submit_form"] = has_submit_form;
    j["has_uri_actions"] = has_uri_actions;
    j["has_xfa"] = has_xfa;
    j["flags"] = flags;
    return j;
}

nlohmann::ordered_json DocumentInfo::to_json() const {
    nlohmann::ordered_json j;
    j["page_count"] = page_count;
    j["pages"] = nlohmann::ordered_json::array();
    for (const PageInfo& page : pages) {
        nlohmann::ordered_json p;
        p["index"] = page.index;
        p["width_pt"] = page.width_pt;
        p["height_pt"] = page.height_pt;
        j["pages"].push_back(std::move(p));
    }
    j["title"] = json_or_null(title);
    j["author"] = json_or_null(author);
    j["form_type"] = form_type;
    j["xfa_detected"] = xfa_detected;
    j["xfa_notice"] = json_or_null(xfa_notice);
    j["active_content"] = active_content.to_json();
    j["access"] = pdf_session::to_json(access);
    j["signed"] = is_signed;
    j["usage_rights"] = usage_rights;
    if (certification) j["certification"] = *certification;
    if (session_id) j["session_id"] = *session_id;
    if (repaired) j["repaired"] = true;
    return j;
}

nlohmann::ordered_json OutlineItemInfo::to_json() const {
    nlohmann::ordered_json j;
    j["title"] = title;
    j["page_index"] = page_index;
    j["top"] = json_or_null(top);
    j["children"] = nlohmann::ordered_json::array();
    for (const auto& child : children) j["children"].push_back(child.to_json());
    return j;
}

nlohmann::ordered_json LayerInfo::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["name"] = name;
    j["visible"] = visible;
    j["locked"] = locked;
    return j;
}

nlohmann::ordered_json CompressResult::to_json() const {
    nlohmann::ordered_json j;
    j["objects_before"] = objects_before;
    j["objects_after"] = objects_after;
    j["streams_compressed"] = streams_compressed;
    j["duplicates_merged"] = duplicates_merged;
    j["unused_removed"] = unused_removed;
    j["bytes_before"] = bytes_before;
    j["bytes_after"] = bytes_after;
    return j;
}

DocumentInfo OpenDocument::document_info() const {
    DocumentInfo info;
    const auto strings = engine_->info();
    info.title = strings.title;
    info.author = strings.author;
    if (!model_ && opened_facts_) {
        info.xfa_detected = opened_facts_->xfa_detected;
        info.form_type = opened_facts_->form_type;
        info.active_content = opened_facts_->active_content;
        info.repaired = opened_facts_->repaired;
        if (info.xfa_detected) info.xfa_notice = std::string(XFA_NOTICE);
    } else {
        computed_live_facts(info);
    }

    // Page sizes as the pages are drawn: the renderer lays a page out by its
    // crop box within the media box, turned by its rotation.
    const SharedEngine& measured = info.xfa_detected ? render_doc_ : engine_;
    const auto& pages = measured->pdf().pages();
    info.page_count = static_cast<std::uint32_t>(measured->page_count());
    info.pages.reserve(measured->page_count());
    for (std::size_t i = 0; i < measured->page_count(); ++i) {
        const auto [width, height] = pdf_engine::geometry::page_size(pages[i]);
        info.pages.push_back(PageInfo{static_cast<std::uint32_t>(i), width, height});
    }
    info.access = access_;
    info.is_signed = is_signed();
    if (info.is_signed) info.certification = folivane_sign::sign::certification_permissions(model());
    info.usage_rights = has_usage_rights();
    return info;
}

namespace {

// The scripts and actions anywhere in the model: every object is scanned,
// the trailer first, references followed as they are met, so the kinds are
// listed in the order that walk finds them.
class ActiveScan {
public:
    ActiveScan(const Document& document, ActiveContentInfo& info) : document_(document), info_(info) {}

    void run() {
        dictionary(document_.trailer, 0);
        for (const auto& [id, object] : document_.objects) {
            // An object scanned whole through a reference has nothing left
            // to find: what it refers to was entered then. Without this
            // every object the trailer reaches (nearly all) was scanned
            // twice.
            if (complete_.contains(id)) continue;
            visited_.insert(id);
            object_scan(object, 0);
        }
    }

private:
    void object_scan(const Object& object, std::size_t depth) {
        if (depth > MAX_SCAN_DEPTH) {
            cut_ = true;
            return;
        }
        if (const auto* array = object.if_array()) {
            for (const Object& element : *array) object_scan(element, depth + 1);
        } else if (const auto* dict = object.if_dict()) {
            dictionary(*dict, depth + 1);
        } else if (const auto* stream = object.if_stream()) {
            dictionary(stream->dict, depth + 1);
        } else if (const auto* id = object.if_reference()) {
            if (!visited_.insert(*id).second) return;
            auto target = document_.get_object(*id);
            if (!target) return;
            // Scanned deeper than the limit somewhere: the object's own turn
            // in the loop, from depth 0, may find more.
            const bool cut_before = cut_;
            cut_ = false;
            object_scan(**target, depth + 1);
            if (!cut_) complete_.insert(*id);
            cut_ = cut_ || cut_before;
        }
    }

    void dictionary(const Dictionary& dict, std::size_t depth) {
        if (depth > MAX_SCAN_DEPTH) {
            cut_ = true;
            return;
        }
        for (const auto& entry : dict) {
            const std::string_view key = entry.key;
            const std::string* action = key == "S" ? entry.value.if_name() : nullptr;
            auto is_action = [&](std::string_view name) { return action && *action == name; };
            if (key == "JS" || key == "JavaScript" || is_action("JavaScript")) {
                info_.has_javascript = true;
                info_.mark("javascript");
            } else if (key == "OpenAction") {
                info_.has_open_action = true;
                info_.mark("open-action");
            } else if (key == "AA") {
                info_.has_additional_actions = true;
                info_.mark("additional-actions");
            } else if (key == "Launch" || is_action("Launch")) {
                info_.has_launch_actions = true;
                info_.mark("launch");
            } else if (key == "SubmitForm" || is_action("SubmitForm")) {
                info_.has_submit_form = true;
                info_.mark("submit-form");
            } else if (key == "URI" || is_action("URI")) {
                info_.has_uri_actions = true;
                info_.mark("uri");
            } else if (key == "XFA") {
                info_.has_xfa = true;
                info_.mark("xfa");
            }
            object_scan(entry.value, depth + 1);
        }
    }

    const Document& document_;
    ActiveContentInfo& info_;
    absl::flat_hash_set<ObjectId> visited_;
    // Objects scanned through a reference without reaching the depth limit.
    absl::flat_hash_set<ObjectId> complete_;
    bool cut_ = false;
};

}  // namespace

void OpenDocument::computed_live_facts(DocumentInfo& info) const {
    info.xfa_detected = is_xfa_document(model());
    info.form_type = has_acro_form_fields(model(), catalog()) ? "acro_form" : "none";
    info.repaired = model().repaired.any();

    ActiveScan(model(), info.active_content).run();
    if (info.xfa_detected) {
        info.active_content.has_xfa = true;
        info.active_content.mark("xfa");
        info.xfa_notice = std::string(XFA_NOTICE);
    }
}

std::vector<OutlineItemInfo> OpenDocument::outline() const {
    if (!model_ && opened_facts_) return opened_facts_->outline;
    return live_outline();
}

namespace {

// The distance of an outline item's target from the top edge of its page as
// shown, in points. The page's own transform to top-down view space says which
// of the destination's coordinates moves the view vertically (x on pages
// turned a quarter); when that one is null the reader's position is kept.
std::optional<double> view_top(const pdf_syntax::page::Page& page, const folivane_objkit::toc::Target& target) {
    const auto m = pdf_syntax::page::initial_transform(page, true);
    const double height = page.render_size().second;
    const auto down = [&](std::optional<double> x, std::optional<double> y) -> std::optional<double> {
        if ((m[1] != 0 && !x) || (m[3] != 0 && !y)) return std::nullopt;
        return m[1] * x.value_or(0) + m[3] * y.value_or(0) + m[5];
    };
    std::optional<double> top;
    if (target.fit == "XYZ" || target.fit == "FitH" || target.fit == "FitBH") {
        top = down(target.left, target.top);
        if (!top) return std::nullopt;
    } else if (target.fit == "FitR" && target.left && target.right && target.top && target.bottom) {
        // The rectangle's upper edge as shown, whichever corner that is.
        top = std::min({*down(target.left, target.top), *down(target.right, target.bottom),
                        *down(target.left, target.bottom), *down(target.right, target.top)});
    } else if (target.fit == "FitV" || target.fit == "FitBV") {
        top = down(target.left, std::nullopt);
    }
    // Fit, FitB and the vertical fits on upright pages show the page from its top.
    if (!top || !std::isfinite(*top)) return 0.0;
    return std::clamp(*top, 0.0, static_cast<double>(height));
}

}  // namespace

std::vector<OutlineItemInfo> OpenDocument::live_outline() const {
    std::vector<OutlineItemInfo> items;
    auto toc = model().get_toc();
    if (!toc) return items;
    const auto& pages = engine_->pdf().pages();
    // The table of contents comes flattened with a level per line (1 at the
    // top); each line becomes a child of the nearest line above it with a
    // lower level, so the answer keeps the outline's nesting.
    std::vector<std::vector<OutlineItemInfo>*> open_lists{&items};
    for (std::size_t n = 0; n < toc->toc.size(); ++n) {
        const auto& entry = toc->toc[n];
        const std::size_t level = std::max<std::size_t>(entry.level, 1);
        while (open_lists.size() > level) open_lists.pop_back();
        std::vector<OutlineItemInfo>& into = *open_lists.back();
        const std::uint32_t page_index = entry.page == 0 ? 0 : entry.page - 1;
        std::optional<double> top = 0.0;
        if (n < toc->targets.size() && page_index < pages.len()) top = view_top(pages[page_index], toc->targets[n]);
        into.push_back(OutlineItemInfo{entry.title, page_index, {}, top});
        open_lists.push_back(&into.back().children);
    }
    return items;
}

namespace {

// Sets the title and author in the information dictionary the trailer names.
// A reference that leads to no dictionary is replaced like an absent entry:
// the new values must land somewhere a reader finds them.
void put_document_info(Document& document, const std::optional<std::string>& title,
                       const std::optional<std::string>& author) {
    Dictionary* info = nullptr;
    if (const Object* entry = document.trailer.find("Info"); entry && entry->if_reference()) {
        auto target = document.get_dictionary_mut(*entry->if_reference());
        if (target) info = *target;
    }
    if (!info) {
        const ObjectId id = document.add_object(Dictionary{});
        document.trailer.set("Info", id);
        info = *document.get_dictionary_mut(id);
    }
    if (title) info->set("Title", pdf_text_string(*title));
    if (author) info->set("Author", pdf_text_string(*author));
}

}  // namespace

std::expected<void, std::string> OpenDocument::set_document_info(const std::optional<std::string>& title,
                                                                 const std::optional<std::string>& author) {
    put_document_info(model(), title, author);
    return sync_after_mutation();
}

std::optional<Bytes> document_info_tail(std::span<const std::uint8_t> base, const std::optional<std::string>& title,
                                        const std::optional<std::string>& author, const FileBytesAt& read_at) {
    using folivane_objkit::reader::RevisionHead;
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    auto head = RevisionHead::read(base, std::move(options));
    // A file whose load would mend its structure is saved whole instead:
    // an update appended to it would build on the damage.
    if (!head || !head->leads_to_a_page() || !head->needs_no_repair(read_at)) return std::nullopt;
    Document& document = head->document();
    // The one object the edit changes, read before the record of the change
    // opens: reading it is no change.
    if (const Object* entry = document.trailer.find("Info"); entry && entry->if_reference())
        (void)head->fetch(*entry->if_reference());
    return head->update_tail([&](Document& edited) {
        put_document_info(edited, title, author);
        return true;
    });
}

bool document_info_reads_back(std::span<const std::uint8_t> updated, const std::optional<std::string>& title,
                              const std::optional<std::string>& author) {
    auto head = folivane_objkit::reader::RevisionHead::read(updated, {});
    if (!head || !head->leads_to_a_page()) return false;
    const Dictionary* info = head->fetch_dictionary(head->document().trailer.find("Info"));
    if (!info) return false;
    for (const auto& [key, value] : {std::pair{"Title", &title}, std::pair{"Author", &author}}) {
        const Object* written = info->find(key);
        if (*value && (!written || !(*written == pdf_text_string(**value)))) return false;
    }
    return true;
}

std::expected<void, std::string> OpenDocument::redact_metadata() {
    needs_full_rewrite_ = true;
    Dictionary* info = nullptr;
    if (Object* entry = model().trailer.find_mut("Info")) {
        if (const auto* id = entry->if_reference()) {
            auto target = model().get_dictionary_mut(*id);
            if (target) info = *target;
        } else {
            // A direct dictionary carries the same information and must
            // not survive a removal that reports success.
            info = entry->if_dict();
        }
    }
    if (info)
        for (std::string_view key : {"Author", "Title", "Subject", "Keywords", "Creator", "Producer"})
            info->remove(key);
    if (const Object* root = model().trailer.find("Root"); root && root->if_reference()) {
        auto catalog = model().get_dictionary_mut(*root->if_reference());
        if (catalog) (*catalog)->remove("Metadata");
    }
    return sync_after_mutation();
}

const Dictionary* OpenDocument::catalog() const {
    const Object* root = model().trailer.find("Root");
    if (!root || !root->if_reference()) return nullptr;
    auto target = model().get_object(*root->if_reference());
    if (!target) return nullptr;
    return (*target)->if_dict();
}

namespace {

// The catalog of the model.
const Dictionary* catalog_of(const Document& document) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->if_reference()) return nullptr;
    auto target = document.get_object(*root->if_reference());
    return target ? (*target)->if_dict() : nullptr;
}

}  // namespace

std::set<ObjectId> OpenDocument::usage_rights_signature_ids() const { return usage_rights_ids(model()); }

bool OpenDocument::has_usage_rights() const {
    if (model_) {
        const Dictionary* root = catalog_of(*model_);
        const Dictionary* perms = dict_of(*model_, root ? root->find("Perms") : nullptr);
        if (!perms) return false;
        for (std::string_view key : USAGE_RIGHTS_KEYS)
            if (perms->has(key)) return true;
        return false;
    }
    // Read from the view while the model is not held: the same bytes.
    namespace object = pdf_syntax::object;
    const auto& xref = engine_->pdf().xref();
    const auto root = xref.root_ref();
    const auto catalog = root ? xref.get<object::dict::Dict>(*root) : std::nullopt;
    const auto perms = catalog ? catalog->get<object::dict::Dict>("Perms") : std::nullopt;
    if (!perms) return false;
    for (std::string_view key : USAGE_RIGHTS_KEYS)
        if (perms->contains_key(key)) return true;
    return false;
}

std::optional<std::array<float, 4>> numbers4(const Document& document, const Object* object) {
    auto resolve = [&](const Object* value) -> const Object* {
        if (value && value->if_reference()) {
            auto target = document.get_object(*value->if_reference());
            return target ? *target : nullptr;
        }
        return value;
    };
    const Object* array_object = resolve(object);
    if (!array_object || !array_object->if_array() || array_object->if_array()->size() != 4) return std::nullopt;
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Object* element = resolve(&(*array_object->if_array())[i]);
        if (!element) return std::nullopt;
        if (const auto* n = element->if_integer()) {
            out[i] = static_cast<float>(*n);
        } else if (const auto* r = element->if_real()) {
            // A finite double beyond the float range has no defined conversion.
            const double max = std::numeric_limits<float>::max();
            out[i] = std::isfinite(*r) ? static_cast<float>(std::clamp(*r, -max, max)) : static_cast<float>(*r);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace folivane_lib::pdf_session
