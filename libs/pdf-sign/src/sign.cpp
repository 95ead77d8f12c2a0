/*
 * Signs a PDF by appending an incremental update. sign_pdf loads the input, adds a signature
 * dictionary with fixed-width placeholders and a widget field to a clone, and saves the difference
 * behind the earlier bytes. It then finds the placeholders, writes the real /ByteRange, builds the
 * CMS over everything outside /Contents and puts its hex digits in place. That order is binding:
 * the /ByteRange is itself signed, and no byte may move once the offsets are known. Other
 * functions read certification levels, drop usage rights and choose a free field name.
 */
#include "folivane_sign/sign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_sign/appearance.hpp"
#include "folivane_sign/cms_builder.hpp"
#include "folivane_sign/x509.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_claim.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace folivane_sign::sign {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::StringFormat;
using signer::SignError;

namespace {

constexpr std::size_t MAX_FIELD_DEPTH = 64;
// The placeholder's digit runs: one for the 0, ten for each later value.
constexpr std::int64_t BYTE_RANGE_PLACEHOLDER = 1'000'000'000;

SignError build_error(std::string message) { return SignError::cms_build(std::move(message)); }

std::string_view sub_filter_name(SubFilter sub_filter) {
    switch (sub_filter) {
        case SubFilter::EtsiCadesDetached:
            return "ETSI.CAdES.detached";
        case SubFilter::AdbePkcs7Sha1:
            return "adbe.pkcs7.sha1";
        default:
            return "adbe.pkcs7.detached";
    }
}

// The first commonName of the signer certificate's subject, as UTF-8.
std::optional<std::string> signer_common_name(const signer::Pkcs12Signer& signer) {
    if (signer.cert_chain().empty()) return std::nullopt;
    const auto cert = x509::X509Certificate::from_der(signer.cert_chain().front());
    return cert ? cert->common_name() : std::nullopt;
}

// Null covers a missing value, a reference that doesn't resolve and a target that is no
// dictionary, so callers can chain lookups and test the result once per step.
const Dictionary* resolve_dict(const Document& doc, const Object* value) {
    if (!value) return nullptr;
    auto target = doc.dereference(*value);
    return target ? target->second->if_dict() : nullptr;
}

// Walks the field tree downwards and gathers full names, the partial names joined by dots: a kid
// "b" under "a" gives "a" and "a.b". A node without a usable /T, such as a bare widget, keeps its
// parent's name.
void collect_field_names(const Document& doc, const Object& node, const std::string& parent, std::size_t depth,
                         std::set<ObjectId>& seen, std::set<std::string>& names) {
    if (depth > MAX_FIELD_DEPTH) return;
    // A referenced object is entered once, so a loop in /Kids ends here. Nodes written directly
    // have no id and are bounded by the depth alone.
    if (const ObjectId* id = node.if_reference(); id && !seen.insert(*id).second) return;
    const Dictionary* field = resolve_dict(doc, &node);
    if (!field) return;
    std::string name = parent;
    if (const Object* t = field->find("T"); t && t->if_string()) {
        if (auto text = folivane_objkit::common_data_structures::decode_text_string(*t); text && !text->empty())
            name = parent.empty() ? *text : fmt::format("{}.{}", parent, *text);
    }
    if (!name.empty()) names.insert(name);
    if (const Object* kids = field->find("Kids")) {
        auto array = doc.dereference(*kids);
        if (array && array->second->if_array())
            for (const Object& kid : *array->second->if_array())
                collect_field_names(doc, kid, name, depth + 1, seen, names);
    }
}

// The object `number 0 obj` written in the update section (after `from`),
// as the span up to its "endobj".
std::optional<std::pair<std::size_t, std::size_t>> find_written_object(std::span<const std::uint8_t> bytes,
                                                                       std::size_t from, std::uint32_t number) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string header = fmt::format("{} 0 obj\n", number);
    for (std::size_t at = text.find(header, from); at != std::string_view::npos; at = text.find(header, at + 1)) {
        // The header must start its line, otherwise object 2 would also match inside "12 0 obj". A
        // match at from itself is accepted without looking at the byte before the section.
        if (at != from && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
        const std::size_t end = text.find("\nendobj", at);
        if (end == std::string_view::npos) return std::nullopt;
        return std::pair{at, end};
    }
    return std::nullopt;
}

// Step 11: the widget joins the page's /Annots, held directly or through a
// reference; anything else is replaced by a new array.
void add_to_annots(Document& doc, ObjectId page, ObjectId widget) {
    auto page_dict = doc.get_dictionary_mut(page);
    if (!page_dict) return;
    Object* annots = (*page_dict)->find_mut("Annots");
    if (annots && annots->if_array()) {
        annots->if_array()->emplace_back(widget);
        return;
    }
    if (annots && annots->if_reference()) {
        const ObjectId target = *annots->if_reference();
        if (auto referenced = doc.get_object_mut(target); referenced && (*referenced)->if_array()) {
            (*referenced)->if_array()->emplace_back(widget);
            return;
        }
    }
    (*page_dict)->set("Annots", Array{Object(widget)});
}

// The appearance font of a PDF/A document: an embedded subset of Liberation
// Sans, the built-in face drawn to Helvetica's widths, so the box looks as it
// does elsewhere, or of the installed face the caller finds for characters
// Liberation lacks. Codes are glyph ids, shown as hexadecimal strings; a
// character no face has shows as "?", as the WinAnsi text shows one WinAnsi
// lacks.
struct EmbeddedAppearanceFont {
    ObjectId font;
    // Every character of the lines, "?" among them when one stood in.
    std::map<char32_t, std::uint16_t> glyphs;

    // Turns a line into a PDF hex string, four digits per character: glyph id 36 becomes "0024",
    // an empty line "<>". Only lines that were given to embed_appearance_font may be shown, since
    // the fallback lookup relies on "?" being in the map whenever a character isn't.
    std::string show(std::string_view line) const {
        std::string out = "<";
        while (!line.empty()) {
            auto it = glyphs.find(folivane_support::text::next_utf8(line).value_or(U'?'));
            if (it == glyphs.end()) it = glyphs.find(U'?');
            fmt::format_to(std::back_inserter(out), "{:04X}", it->second);
        }
        return out + ">";
    }
};

// One face draws the whole text: the built-in one when it has every character, else the installed
// face if the caller supplies one. The characters are gathered first because both that choice and
// the subset depend on them.
std::expected<EmbeddedAppearanceFont, SignError> embed_appearance_font(Document& doc,
                                                                       const std::vector<std::string>& lines,
                                                                       std::uint8_t part, const SignOptions& options) {
    namespace fe = pdf_manip::font_embed;
    constexpr std::string_view FILE_NAME = "LiberationSans-Regular.ttf";
    const auto bytes = pdf_substitute_fonts::face(FILE_NAME);
    if (!bytes) return std::unexpected(build_error(fmt::format("the built-in font {} is missing", FILE_NAME)));
    auto built_in = fe::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!built_in) return std::unexpected(build_error(built_in.error().message()));
    // The drawn characters, each once in text order.
    std::u32string chars;
    bool missing = false;
    for (std::string_view line : lines) {
        while (!line.empty()) {
            char32_t c = folivane_support::text::next_utf8(line).value_or(U'?');
            // Control characters are folded into "?" here; show doesn't find them in the map and
            // so falls back to the same glyph.
            if (c < 0x20) c = U'?';
            if (chars.find(c) != std::u32string::npos) continue;
            chars.push_back(c);
            missing = missing || built_in->glyph_for(c) == 0;
        }
    }
    std::optional<fe::Face> installed;
    // The callback gets the full character set, not just the missing ones, since the face it
    // returns replaces the built-in one for all of the text. Its second argument tells whether the
    // claim is PDF/A part 1.
    if (missing && options.installed_face) installed = options.installed_face(chars, part == 1);
    const fe::Face& face = installed ? *installed : *built_in;
    EmbeddedAppearanceFont made;
    std::string text;
    for (char32_t c : chars) {
        // Even the chosen face may lack a character, so "?" is mapped in its place. Several
        // characters can fold into that one "?"; emplace then fails and the repeat is left out of
        // text.
        if (face.glyph_for(c) == 0) c = U'?';
        if (!made.glyphs.emplace(c, face.glyph_for(c)).second) continue;
        folivane_support::text::append_utf8(text, c);
    }
    auto embedded = fe::embed_text(doc, face, text);
    if (!embedded) return std::unexpected(build_error(embedded.error().message()));
    // PDF/A-1 asks a CIDFont subset for its /CIDSet; the later parts accept it.
    fe::add_cid_set(doc, embedded->font);
    made.font = embedded->font;
    return made;
}

Dictionary new_acroform(ObjectId field) {
    Dictionary form;
    form.set("Fields", Array{Object(field)});
    form.set("SigFlags", 3);
    return form;
}

}  // namespace

// Looks over the document's objects rather than its form fields, so a signature dictionary that no
// field points to counts as well. The ids in except are ignored, which lets callers leave out the
// usage rights.
bool has_signature_dictionary(const Document& document, const std::set<ObjectId>& except) {
    for (const auto& [id, object] : document.objects) {
        const auto* dict = object.if_dict();
        if (dict && dict->has("ByteRange") && dict->has("Contents") && !except.contains(id)) return true;
    }
    return false;
}

// Structural damage calls for the rewrite by itself. Damaged streams call for it only where no
// signature beyond the usage rights exists, because writing the file anew moves the bytes such a
// signature covers.
bool needs_repaired_copy(const Document& document) {
    if (document.repaired.structure) return true;
    return document.repaired.streams && !has_signature_dictionary(document, usage_rights_ids(document));
}

// Only entries held by reference have an id to give. One written directly in /Perms is left out,
// and removing its key already removes it whole.
std::set<ObjectId> usage_rights_ids(const Document& document) {
    std::set<ObjectId> ids;
    auto catalog = document.catalog();
    const Dictionary* perms = catalog ? resolve_dict(document, (*catalog)->find("Perms")) : nullptr;
    if (!perms) return ids;
    for (std::string_view key : USAGE_RIGHTS_KEYS)
        if (const Object* value = perms->find(key); value && value->if_reference()) ids.insert(*value->if_reference());
    return ids;
}

namespace {

// Compares ids without following references, so a cycle between objects can't trap it; depth
// counts nested direct values alone. A stream is searched through its dictionary.
bool refers_to(const Object& value, ObjectId id, int depth) {
    if (depth > 64) return false;
    if (const ObjectId* ref = value.if_reference()) return *ref == id;
    if (const auto* array = value.if_array()) {
        for (const Object& element : *array)
            if (refers_to(element, id, depth + 1)) return true;
        return false;
    }
    const Dictionary* dict = value.if_dict();
    if (!dict && value.if_stream()) dict = &value.if_stream()->dict;
    if (dict)
        for (const auto& entry : *dict)
            if (refers_to(entry.value, id, depth + 1)) return true;
    return false;
}

bool referenced_anywhere(const Document& document, ObjectId id) {
    for (const auto& entry : document.trailer)
        if (refers_to(entry.value, id, 0)) return true;
    for (const auto& [other, value] : document.objects)
        if (other != id && refers_to(value, id, 0)) return true;
    return false;
}

// The usage-rights entries of /Perms removed, the objects kept.
bool strip_usage_rights(Document& document) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->if_reference()) return false;
    const ObjectId root_id = *root->if_reference();
    // /Perms written in the catalog or as an object of its own.
    std::optional<ObjectId> perms_id;
    {
        auto catalog = document.get_object(root_id);
        const Dictionary* dict = catalog ? (*catalog)->if_dict() : nullptr;
        const Object* perms = dict ? dict->find("Perms") : nullptr;
        if (!perms) return false;
        if (perms->if_reference()) perms_id = *perms->if_reference();
    }
    bool dropped = false;
    bool empty = false;
    const auto strip = [&](Dictionary& perms) {
        for (std::string_view key : USAGE_RIGHTS_KEYS) {
            if (!perms.has(key)) continue;
            perms.remove(key);
            dropped = true;
        }
        empty = perms.empty();
    };
    if (perms_id) {
        auto object = document.get_object_mut(*perms_id);
        if (Dictionary* perms = object ? (*object)->if_dict() : nullptr) strip(*perms);
    } else {
        auto object = document.get_object_mut(root_id);
        Dictionary* catalog = object ? (*object)->if_dict() : nullptr;
        Object* perms = catalog ? catalog->find_mut("Perms") : nullptr;
        if (perms && perms->if_dict()) strip(*perms->if_dict());
    }
    // /Perms itself goes only when this removal emptied it. With another entry still inside it
    // stays, and one that was empty from the start isn't touched.
    if (dropped && empty) {
        auto object = document.get_object_mut(root_id);
        if (Dictionary* catalog = object ? (*object)->if_dict() : nullptr) catalog->remove("Perms");
    }
    return dropped;
}

}  // namespace

bool drop_usage_rights(Document& document) {
    // The ids must be read before stripping, because afterwards /Perms no longer names them and
    // the set would come back empty.
    const std::set<ObjectId> rights = usage_rights_ids(document);
    const bool dropped = strip_usage_rights(document);
    // The rights' own signature dictionary, named by nothing else now, would
    // stay in a whole rewrite as a /ByteRange that no longer matches, and
    // make the saved file look signed to whoever opens it next.
    if (dropped)
        for (const ObjectId id : rights)
            if (!referenced_anywhere(document, id)) document.objects.erase(id);
    return dropped;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    return out;
}

// Time 0 gives "D:19700101000000Z". The closing Z marks UTC, which is why the parts are taken in
// UTC and not in local time.
std::string pdf_date(std::uint64_t unix_seconds) {
    const auto t = cms_builder::epoch_to_utc(unix_seconds);
    return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// With "Signature1" and "Signature3" taken the result is "Signature2". Full names are compared, so
// a nested "Form.Signature1" doesn't block "Signature1".
std::string first_free_field_name(const Document& document) {
    std::set<std::string> names;
    if (auto catalog = document.catalog(); catalog) {
        if (const Dictionary* form = resolve_dict(document, (*catalog)->find("AcroForm"))) {
            if (const Object* fields = form->find("Fields")) {
                auto array = document.dereference(*fields);
                std::set<ObjectId> seen;
                if (array && array->second->if_array())
                    for (const Object& field : *array->second->if_array())
                        collect_field_names(document, field, "", 0, seen, names);
            }
        }
    }
    for (std::size_t n = 1;; ++n) {
        std::string name = fmt::format("Signature{}", n);
        if (!names.contains(name)) return name;
    }
}

namespace {

// The /TransformParams of the document's DocMDP certification (null when the
// reference gives none), or nothing when the document carries no
// certification.
std::optional<const Dictionary*> docmdp_params(const Document& document) {
    // The path runs from the catalog's /Perms to its /DocMDP signature and on to that signature's
    // /Reference array, where the first DocMDP entry decides.
    auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Dictionary* perms = resolve_dict(document, (*catalog)->find("Perms"));
    const Dictionary* sig = perms ? resolve_dict(document, perms->find("DocMDP")) : nullptr;
    const Object* references = sig ? sig->find("Reference") : nullptr;
    if (!references) return std::nullopt;
    auto array = document.dereference(*references);
    if (!array || !array->second->if_array()) return std::nullopt;
    for (const Object& item : *array->second->if_array()) {
        const Dictionary* ref = resolve_dict(document, &item);
        if (!ref) continue;
        const Object* method = ref->find("TransformMethod");
        if (!method || !method->if_name() || *method->if_name() != "DocMDP") continue;
        // The optional is engaged even when this pointer is null, which lets
        // certification_permissions tell a certification without parameters from no certification
        // at all.
        return resolve_dict(document, ref->find("TransformParams"));
    }
    return std::nullopt;
}

// The certification's /P as written, when it is an integer.
std::optional<std::int64_t> docmdp_level(const Document& document, const Dictionary* params) {
    const Object* p = params ? params->find("P") : nullptr;
    if (!p) return std::nullopt;
    auto value = document.dereference(*p);
    const std::int64_t* level = value ? value->second->if_integer() : nullptr;
    if (!level) return std::nullopt;
    return *level;
}

}  // namespace

// Asks for a /P that is written as 1. An absent /P compares unequal to 1, in line with its default
// of 2.
bool certified_without_changes(const Document& document) {
    auto params = docmdp_params(document);
    return params && docmdp_level(document, *params) == 1;
}

std::optional<int> certification_permissions(const Document& document) {
    auto params = docmdp_params(document);
    if (!params) return std::nullopt;
    // /P defaults to 2 when the parameters leave it out; a value outside 1-3
    // is read as the strictest.
    const Object* p = *params ? (*params)->find("P") : nullptr;
    if (!p) return 2;
    auto level = docmdp_level(document, *params);
    // A /P of 3 gives 3, while 0, 7 or a value that is no integer gives 1. Absence was settled
    // above, because docmdp_level reports it the same way as a malformed value.
    return level && *level >= 1 && *level <= 3 ? static_cast<int>(*level) : 1;
}

// Works on the written text, not on parsed objects, since byte positions are wanted; they are
// relative to bytes. /Contents is recognised as "<", exactly digits zeros and ">", and the
// /ByteRange is searched for backwards from there, so it has to be written ahead of /Contents.
std::expected<Placeholders, SignError> find_placeholders(std::span<const std::uint8_t> bytes, std::size_t digits) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::optional<std::size_t> start;
    const std::string zeros(digits, '0');
    for (std::size_t j = text.find('<'); j != std::string_view::npos; j = text.find('<', j + 1)) {
        if (j + digits + 1 >= text.size()) break;
        // With digits = 4, "<0000>" at 200 matches with its ">" at 205, and contents_end becomes
        // 206. A longer run of zeros fails the bracket test.
        if (text[j + digits + 1] == '>' && text.compare(j + 1, digits, zeros) == 0) {
            start = j;
            break;
        }
    }
    if (!start) return std::unexpected(build_error("cannot locate /Contents placeholder"));
    auto no_range = [] { return std::unexpected(build_error("cannot locate /ByteRange placeholder")); };
    // The nearest "/ByteRange" that ends at or before the "<".
    if (*start < 10) return no_range();
    // rfind bounds where a match starts, and the key is ten characters long, so *start - 10 makes
    // it end no later than the "<". The check above keeps this subtraction from wrapping.
    const std::size_t key = text.rfind("/ByteRange", *start - 10);
    if (key == std::string_view::npos) return no_range();
    std::size_t at = text.find('[', key);
    if (at == std::string_view::npos) return no_range();
    ++at;
    Placeholders out;
    for (Slot& slot : out.byte_range_slots) {
        while (at < text.size() && std::string_view(" \t\n\f\r").find(text[at]) != std::string_view::npos) ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A slot must hold at least one digit, and its width is all that patch_byte_range may
        // fill. The placeholders of sign_pdf give the widths 1, 10, 10 and 10.
        if (at == first) return no_range();
        slot = {first, at - first};
    }
    out.contents_start = *start;
    out.contents_end = *start + digits + 2;
    return out;
}

// The span must be the whole output file, since the last value counts up to its end. With
// /Contents from 5120 to 21506 in a file of 22000 bytes, the values are 0, 5120, 21506 and 494.
std::expected<std::array<std::uint64_t, 4>, SignError> patch_byte_range(std::span<std::uint8_t> bytes,
                                                                        const Placeholders& at) {
    const std::array<std::uint64_t, 4> values = {0, at.contents_start, at.contents_end, bytes.size() - at.contents_end};
    for (std::size_t i = 0; i < 4; ++i) {
        const Slot& slot = at.byte_range_slots[i];
        const std::string digits = fmt::format("{}", values[i]);
        // A longer value would run over the next slot, and widening the slot would shift the
        // offsets already worked out.
        if (digits.size() > slot.width)
            return std::unexpected(
                build_error(fmt::format("ByteRange value {} doesn't fit in {} digits", values[i], slot.width)));
        // Left-aligned and filled up with spaces: 5120 in a slot of ten becomes "5120" and six
        // spaces, which PDF reads as plain whitespace between array elements.
        const std::string padded = fmt::format("{:<{}}", digits, slot.width);
        std::ranges::copy(padded, bytes.begin() + static_cast<std::ptrdiff_t>(slot.offset));
    }
    return values;
}

std::expected<void, SignError> ensure_acroform(Document& document, ObjectId field) {
    auto catalog = document.catalog_mut();
    if (!catalog) return std::unexpected(build_error(fmt::format("catalog: {}", catalog.error().message())));
    Object* form_value = (*catalog)->find_mut("AcroForm");
    if (!form_value) {
        (*catalog)->set("AcroForm", new_acroform(field));
        return {};
    }
    // The form dictionary, held in the catalog or through a reference.
    Dictionary* form = form_value->if_dict();
    if (!form && form_value->if_reference()) {
        if (auto target = document.get_dictionary_mut(*form_value->if_reference())) form = *target;
    }
    // Tells whether the field has reached a /Fields array. It stays false when /AcroForm leads to
    // no dictionary or a /Fields reference leads to no array; the code below then puts a new form
    // in place. Otherwise the existing form is extended and keeps its other entries.
    bool taken = false;
    if (form) {
        Object* fields = form->find_mut("Fields");
        if (fields && fields->if_array()) {
            fields->if_array()->emplace_back(field);
            taken = true;
        } else if (fields && fields->if_reference()) {
            const ObjectId target = *fields->if_reference();
            if (auto referenced = document.get_object_mut(target); referenced && (*referenced)->if_array()) {
                (*referenced)->if_array()->emplace_back(field);
                taken = true;
            }
        } else {
            form->set("Fields", Array{Object(field)});
            taken = true;
        }
        if (taken) form->set("SigFlags", 3);
    }
    if (taken) return {};
    auto again = document.catalog_mut();
    if (!again) return std::unexpected(build_error(fmt::format("catalog (fallback): {}", again.error().message())));
    (*again)->set("AcroForm", new_acroform(field));
    return {};
}

std::expected<Bytes, SignError> sign_pdf(std::span<const std::uint8_t> bytes, const signer::Pkcs12Signer& signer,
                                         const SignOptions& options) {
    return sign_pdf(bytes, signer, options, static_cast<std::int64_t>(cms_builder::now_unix_seconds()));
}

// The one time given here feeds both /M and the CMS, so the two agree. The input span isn't
// written to; the result is a new buffer that starts with the input, or with its repaired copy.
std::expected<Bytes, SignError> sign_pdf(std::span<const std::uint8_t> bytes, const signer::Pkcs12Signer& signer,
                                         const SignOptions& options, std::int64_t unix_seconds) {
    // A time before 1970 becomes 0, since the cast alone would wrap a negative value into a far
    // future one.
    const std::uint64_t now = unix_seconds < 0 ? 0 : static_cast<std::uint64_t>(unix_seconds);

    // The input as the previous revision; the new objects go into a copy,
    // and the update section holds what differs between the two.
    folivane_objkit::load_options::LoadOptions load;
    load.max_document_size = folivane_objkit::load_options::LoadOptions::DEFAULT_LIMIT;
    load.max_decompressed_size = folivane_objkit::load_options::LoadOptions::DEFAULT_LIMIT;
    load.encryption_state = options.encryption_state;
    auto previous = Document::load_mem_with_options(bytes, load);
    if (!previous) return std::unexpected(build_error(fmt::format("load: {}", previous.error().message())));
    // A damaged file is signed as its repaired copy: the model its load
    // mended, written whole, is the revision the signature is appended to.
    Bytes repaired_copy;
    if (needs_repaired_copy(*previous)) {
        if (!options.repair) return std::unexpected(SignError::damaged_file());
        // The whole rewrite writes every object in the clear.
        if (previous->encryption_state)
            return std::unexpected(build_error("save: a damaged encrypted file is not rewritten here"));
        // The rewritten file no longer matches its usage rights' signature,
        // which readers would report as broken.
        drop_usage_rights(*previous);
        folivane_objkit::writer::VecSink sink(repaired_copy);
        if (auto written = previous->save_internal(sink); !written)
            return std::unexpected(build_error(fmt::format("save: {}", written.error().message)));
        // The model is read again from the new bytes, because save_incremental is given both and
        // they must describe the same revision.
        previous = Document::load_mem_with_options(repaired_copy, load);
        if (!previous) return std::unexpected(build_error(fmt::format("load: {}", previous.error().message())));
        if (previous->repaired.structure)
            return std::unexpected(build_error("save: the repaired copy does not read back whole"));
        // From here on the repaired copy is the input, and the update section is counted from its
        // size. The buffer is declared outside this block because bytes only views it.
        bytes = repaired_copy;
    }
    // Tested before anything is added: a /P of 1 permits no changes, so one more signature would
    // break the certification.
    if (certified_without_changes(*previous))
        return std::unexpected(build_error(std::string(CERTIFIED_NO_CHANGES_TEXT)));
    Document doc = previous->clone();
    namespace cds = folivane_objkit::common_data_structures;

    const std::optional<std::string> name = signer_common_name(signer);

    Dictionary sig;
    sig.set("Type", Object::name("Sig"));
    sig.set("Filter", Object::name("Adobe.PPKLite"));
    sig.set("SubFilter", Object::name(std::string(sub_filter_name(options.sub_filter))));
    // These values fix the slot widths: ten digits reach 9,999,999,999, and a larger offset makes
    // patch_byte_range fail. The entry is set ahead of /Contents to suit the backward search in
    // find_placeholders.
    sig.set("ByteRange", Array{Object(0), Object(BYTE_RANGE_PLACEHOLDER), Object(BYTE_RANGE_PLACEHOLDER),
                               Object(BYTE_RANGE_PLACEHOLDER)});
    // The zero bytes are written as twice as many "0" digits between angle brackets, the pattern
    // find_placeholders looks for. In the literal string format it would not be found.
    sig.set("Contents", Object::string(std::string(options.contents_size, '\0'), StringFormat::Hexadecimal));
    sig.set("M", cds::text_string(pdf_date(now)));
    if (name) sig.set("Name", cds::text_string(*name));
    if (options.reason) sig.set("Reason", cds::text_string(*options.reason));
    if (options.location) sig.set("Location", cds::text_string(*options.location));
    if (options.contact_info) sig.set("ContactInfo", cds::text_string(*options.contact_info));
    // Zero leaves this an ordinary signature. Another value makes it a certification, described by
    // the DocMDP reference here and named in the catalog's /Perms further down; docmdp_params
    // needs both halves to recognise it.
    if (options.docmdp_permissions != 0) {
        Dictionary params;
        params.set("Type", Object::name("TransformParams"));
        params.set("P", static_cast<std::int64_t>(options.docmdp_permissions));
        params.set("V", Object::name("1.2"));
        Dictionary ref;
        ref.set("Type", Object::name("SigRef"));
        ref.set("TransformMethod", Object::name("DocMDP"));
        ref.set("TransformParams", std::move(params));
        sig.set("Reference", Array{Object(std::move(ref))});
    }
    const ObjectId sig_id = doc.add_object(std::move(sig));

    const std::string field_name = options.field_name ? *options.field_name : first_free_field_name(doc);
    // Without a placement the field keeps this zero rectangle and gets no appearance, which makes
    // the signature invisible.
    Array rect = {Object(0), Object(0), Object(0), Object(0)};
    if (options.placement)
        for (std::size_t i = 0; i < 4; ++i) rect[i] = Object(static_cast<float>(options.placement->rect[i]));

    const auto first_page = doc.page_iter().next();
    if (!first_page) return std::unexpected(build_error("PDF has no pages"));
    ObjectId page = *first_page;
    if (options.placement) {
        const auto pages = doc.get_pages();
        if (auto it = pages.find(options.placement->page); it != pages.end()) page = it->second;
    }

    // Field and annotation share one dictionary: /FT, /T and /V belong to the field, /Rect, /P and
    // /AP to the widget. That is why the same id goes into both the page's /Annots and the form's
    // /Fields.
    Dictionary widget;
    widget.set("Type", Object::name("Annot"));
    widget.set("Subtype", Object::name("Widget"));
    widget.set("FT", Object::name("Sig"));
    widget.set("T", cds::text_string(field_name));
    widget.set("V", sig_id);
    widget.set("F", 132);
    widget.set("Rect", std::move(rect));
    widget.set("P", page);
    if (options.placement) {
        const auto& r = options.placement->rect;
        const double width = r[2] - r[0];
        const double height = r[3] - r[1];
        // A rectangle without positive width and height gets no appearance. The drawing has its
        // own space starting at 0 0: a /Rect of 100 100 300 150 gives a /BBox of 0 0 200 50.
        if (width > 0 && height > 0) {
            appearance::SignatureAppearanceInfo info;
            info.signer_name = name;
            info.reason = options.reason;
            info.location = options.location;
            info.contact_info = options.contact_info;
            ObjectId font_id;
            std::string content;
            // PDF/A demands embedded fonts, so a document that claims it gets a subset and strings
            // of glyph ids. Elsewhere the standard Helvetica is named without being embedded.
            if (const auto part = pdf_manip::pdfa::claimed_pdfa_part(doc)) {
                auto embedded =
                    embed_appearance_font(doc, appearance::appearance_lines(info, std::nullopt), *part, options);
                if (!embedded) return std::unexpected(embedded.error());
                font_id = embedded->font;
                // The first two arguments must match those given to appearance_lines above, or
                // show could meet a character that the subset wasn't made for.
                content = appearance::generate_appearance_stream(
                    info, std::nullopt, width, height, [&](std::string_view line) { return embedded->show(line); });
            } else {
                Dictionary font;
                font.set("Type", Object::name("Font"));
                font.set("Subtype", Object::name("Type1"));
                font.set("BaseFont", Object::name("Helvetica"));
                font.set("Encoding", Object::name("WinAnsiEncoding"));
                font_id = doc.add_object(std::move(font));
                content = appearance::generate_appearance_stream(info, std::nullopt, width, height);
            }
            Dictionary fonts;
            fonts.set("F1", font_id);
            Dictionary resources;
            resources.set("Font", std::move(fonts));
            Dictionary form;
            form.set("Type", Object::name("XObject"));
            form.set("Subtype", Object::name("Form"));
            form.set("BBox", Array{Object(0.0F), Object(0.0F), Object(static_cast<float>(width)),
                                   Object(static_cast<float>(height))});
            form.set("Resources", std::move(resources));
            const ObjectId ap_id = doc.add_object(folivane_objkit::object::Stream(
                std::move(form), folivane_objkit::object::Bytes(content.begin(), content.end())));
            Dictionary ap;
            ap.set("N", ap_id);
            widget.set("AP", std::move(ap));
        }
    }
    const ObjectId widget_id = doc.add_object(std::move(widget));
    add_to_annots(doc, page, widget_id);
    if (auto recorded = ensure_acroform(doc, widget_id); !recorded) return std::unexpected(recorded.error());
    if (options.docmdp_permissions != 0) {
        auto catalog = doc.catalog_mut();
        if (!catalog) return std::unexpected(build_error(fmt::format("catalog: {}", catalog.error().message())));
        Dictionary perms;
        perms.set("DocMDP", sig_id);
        (*catalog)->set("Perms", std::move(perms));
    }

    auto saved = Document::save_incremental(bytes, *previous, doc);
    if (!saved) return std::unexpected(build_error(fmt::format("save: {}", saved.error().message)));
    Bytes out = std::move(*saved);

    // Only the new signature dictionary is searched: the file before it may
    // hold its own run of zeros in angle brackets.
    const auto object = find_written_object(out, bytes.size(), sig_id.number);
    if (!object) return std::unexpected(build_error("cannot locate /Contents placeholder"));
    const std::size_t digits = options.contents_size * 2;
    auto found = find_placeholders(std::span(out).subspan(object->first, object->second - object->first), digits);
    if (!found) return std::unexpected(found.error());
    Placeholders at = *found;
    // The search counted from the start of the object, while the file needs absolute positions: an
    // object at 5000 with its "<" 120 bytes in has contents_start at 5120.
    for (Slot& slot : at.byte_range_slots) slot.offset += object->first;
    at.contents_start += object->first;
    at.contents_end += object->first;
    // Must come before covered is filled, because the /ByteRange digits lie inside the signed
    // bytes.
    if (auto patched = patch_byte_range(out, at); !patched) return std::unexpected(patched.error());

    // Joins the two stretches that /ByteRange names. The hex string is left out together with both
    // of its brackets, matching contents_start and contents_end.
    Bytes covered;
    covered.reserve(out.size() - (at.contents_end - at.contents_start));
    covered.insert(covered.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at.contents_start));
    covered.insert(covered.end(), out.begin() + static_cast<std::ptrdiff_t>(at.contents_end), out.end());
    auto cms = cms_builder::build_cms_signed_data(signer, covered, options.sub_filter, now);
    if (!cms) return std::unexpected(cms.error());
    const std::string hex = hex_encode(*cms);
    // The brackets take two of the characters. With a contents_size of 8192 there is room for
    // 16384 digits; a CMS of 9000 bytes needs 18000 and is refused, as the gap can't grow after
    // signing.
    const std::size_t room = at.contents_end - at.contents_start - 2;
    if (hex.size() > room)
        return std::unexpected(
            build_error(fmt::format("CMS signature ({} bytes) exceeds placeholder ({} bytes)", cms->size(), room / 2)));
    // A shorter CMS leaves the remaining zeros as padding: 3000 bytes fill 6000 of 16384 digits.
    // The file length stays the same, so the signed offsets still hold.
    std::ranges::copy(hex, out.begin() + static_cast<std::ptrdiff_t>(at.contents_start + 1));
    return out;
}

}  // namespace folivane_sign::sign
