/*
 * Rewrites the /ToUnicode maps of fonts so that they list only the character codes the content
 * still shows. For a container (a page, a form or an annotation appearance), strip() snapshots its
 * resources, gathers one plan per mapped font, walks the content to collect the drawn codes, and
 * cuts each plan down to them. Changed maps go into new font, resource and form objects, so that
 * other users of the shared originals keep what they had. The form_copies map runs through the
 * recursion and the annotation pass, and gives each original form one copy. Drawn codes are read
 * from the content as it stands at the call, so text must be removed before this runs. A separate
 * check at the top refuses images with a Crypt filter.
 */
#include "pdf_redact/redact.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <bitset>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>

#include "folivane_objkit/filters.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_subset.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/area_filter.hpp"

namespace pdf_redact::redact {

// The filter may be one name or an array forming a chain, and Crypt is refused at any position:
// [/Crypt /FlateDecode] fails just as /Crypt alone does. An image with no filter passes.
std::expected<void, RedactError> check_image_filter(const folivane_objkit::object::Dictionary& image) {
    const folivane_objkit::object::Object* filter = image.find("Filter");
    if (!filter) return {};
    auto refused = [](const std::string& name) -> std::optional<RedactError> {
        const std::string text = folivane_support::text::lossy_utf8(name);
        if (text == "Crypt") return error::UnsupportedImageFilter{text};
        return std::nullopt;
    };
    if (const std::string* name = filter->if_name()) {
        if (auto e = refused(*name)) return std::unexpected(std::move(*e));
        return {};
    }
    if (const auto* list = filter->if_array()) {
        for (const auto& item : *list) {
            const std::string* name = item.if_name();
            if (!name) continue;
            if (auto e = refused(*name)) return std::unexpected(std::move(*e));
        }
    }
    return {};
}

}  // namespace pdf_redact::redact

// ---- ToUnicode stripping -------------------------------------------------

namespace pdf_redact::redact {

namespace {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// A dictionary held directly or behind a reference, copied.
std::optional<Dictionary> dictionary_at(const Document& document, const Object* value) {
    // Null is accepted so that callers can hand over the result of find() directly, whether or not
    // the key exists.
    if (!value) return std::nullopt;
    if (const Dictionary* d = value->if_dict()) return *d;
    if (const ObjectId* id = value->if_reference()) {
        if (auto d = document.get_dictionary(*id)) return **d;
    }
    return std::nullopt;
}

// /ToUnicode as a stream: a reference followed, or a direct stream.
const Stream* tounicode_stream(const Document& document, const Object& value) {
    if (const Stream* s = value.if_stream()) return s;
    const ObjectId* id = value.if_reference();
    // A reference to an absent object counts as no stream. collect_strip_actions() turns that null
    // into an error instead of leaving the font's map unexamined.
    if (!id || !document.objects.contains(*id)) return nullptr;
    auto followed = document.dereference(value);
    if (!followed || !followed->second) return nullptr;
    return followed->second->if_stream();
}

// Decompresses a copy, since the document is const here. If decompression fails the stored bytes
// are returned as they are, and read_tounicode_codes() decides whether they can be read.
folivane_objkit::object::Bytes decoded(const Stream& stream) {
    Stream copy = stream;
    if (!copy.decompress()) return stream.content;
    return copy.content;
}

// Writes two digits for each byte, so leading zeros and with them the code's length survive: the
// bytes 00 41 become <0041>, not <41>.
std::string hex(const tounicode::Code& code) {
    std::string out = "<";
    for (std::uint8_t b : code) out += fmt::format("{:02X}", b);
    return out + ">";
}

// ---- the codes a container still draws ----------------------------------

// A code as its length in bytes and its value.
std::uint64_t code_key(std::size_t length, std::uint32_t value) { return std::uint64_t{length} << 32 | value; }

// Reads the bytes with the highest first, so 01 02 gives 0x0102 = 258. The result has 32 bits: of
// a code longer than four bytes only the last four count.
std::uint32_t code_value(const tounicode::Code& code) {
    std::uint32_t v = 0;
    for (const std::uint8_t b : code) v = v << 8 | b;
    return v;
}

// What the content of one container (a page, a form or an appearance)
// still shows in each font of its own /Font dictionary, by resource name.
struct DrawnCodes {
    struct Font {
        // Keys from code_key(), which keep equal numbers of different lengths apart: <0041> is
        // 0x200000041 and <000041> is 0x300000041.
        absl::flat_hash_set<std::uint64_t> codes;
        // The same codes by number alone, for the comparison in drawn() that disregards length.
        absl::flat_hash_set<std::uint32_t> values;
        // The codes of one byte, apart from `codes` and `values`: most
        // glyphs of a text page are such, and a bit costs less than two
        // hash insertions for each.
        std::bitset<256> one_byte;
        // Bit n set when a code of n bytes is drawn.
        std::uint8_t lengths = 0;
    };
    absl::flat_hash_map<std::string, Font> fonts;

    // Whether a code of the font's ToUnicode map is drawn: the same bytes,
    // or, for a map that writes its codes in a length the content never
    // shows in that font (a simple font's map with two-byte codes), the
    // same number.
    bool drawn(const std::string& font, const tounicode::Code& code) const {
        // A font without an entry was never shown in this container, so all its codes count as
        // undrawn and its map ends up empty.
        const auto it = fonts.find(font);
        if (it == fonts.end()) return false;
        const Font& shown = it->second;
        const std::uint32_t value = code_value(code);
        // The range test must come first, because indexing a bitset of 256 bits with a larger
        // value is undefined.
        const bool one_byte = value < 256 && shown.one_byte[value];
        // `lengths` has eight bits, so only code lengths below 8 can be looked up in it. If the
        // content shows codes of this length, the match must be exact: with <0041> drawn,
        // `lengths` is 4, a map code <0041> is kept and <0042> is dropped.
        if (code.size() < 8 && (shown.lengths >> code.size() & 1))
            return (code.size() == 1 && one_byte) || shown.codes.contains(code_key(code.size(), value));
        // Reached when the content shows no code of this length. A simple font that drew the byte
        // 41 has `lengths` 2, so a map code <0041> finds bit 2 clear and is kept here because its
        // number, 0x41, is set in `one_byte`.
        return one_byte || shown.values.contains(value);
    }
};

// Walks a container's content and the forms it draws that take their fonts
// from it (a form without /Resources, or whose /Font lacks the name shown:
// readers then look the name up in the caller's resources).
class CodeWalk {
public:
    using Operation = folivane_objkit::content::Operation;

    // `fonts` is null when the container has no font dictionary; ours() then rejects all names and
    // nothing is recorded. The walker keeps pointers, so the document and the dictionaries must
    // outlive it.
    CodeWalk(const Document& document, const Dictionary* fonts) : document_(document), fonts_(fonts) {}

    // Walks one stream's operations; `shadows` are the /Font dictionaries of
    // the forms between the container and this stream (their names are
    // theirs), `xobjects` the /XObject dictionary the stream's Do names.
    void walk(std::span<const std::span<const Operation>> pieces, std::vector<const Dictionary*>& shadows,
              const Dictionary* xobjects, int depth) {
        // `current` holds the container's names for the font in effect: usually one, several when
        // a graphics state sets a font known under more than one name, none when the font is not
        // the container's. Both lists live outside the loop over the pieces, so a font set in one
        // piece still applies in the next.
        std::vector<std::vector<std::string>> saved;
        std::vector<std::string> current;
        for (const auto piece : pieces) {
            for (const Operation& op : piece) {
                // A view: its comparisons with the names below are inlined,
                // where the string's called the library's memcmp for each.
                const std::string_view name = op.operator_;
                if (name == "q") {
                    saved.push_back(current);
                } else if (name == "Q") {
                    // A Q without a matching q is ignored and leaves the current font in effect.
                    if (!saved.empty()) {
                        current = std::move(saved.back());
                        saved.pop_back();
                    }
                } else if (name == "Tf") {
                    // Cleared before the name is checked, so that after a switch to a form's own
                    // font the strings shown are not credited to the container's previous one.
                    current.clear();
                    const std::string* font = op.operands.empty() ? nullptr : op.operands.front().if_name();
                    if (font && ours(*font, shadows)) current.push_back(*font);
                } else if (name == "gs") {
                    graphics_state_font(op, shadows, current);
                } else if (name == "Tj" || name == "'") {
                    if (!op.operands.empty()) show(op.operands.back(), current);
                } else if (name == "\"") {
                    // This operator takes word spacing and character spacing before the string,
                    // which makes the string the third operand.
                    if (op.operands.size() >= 3) show(op.operands[2], current);
                } else if (name == "TJ") {
                    // The array mixes strings with numeric position adjustments; show() returns at
                    // once for items that are not strings.
                    if (!op.operands.empty())
                        if (const auto* items = op.operands.front().if_array())
                            for (const Object& item : *items) show(item, current);
                } else if (name == "Do") {
                    draw(op, shadows, xobjects, depth);
                }
            }
        }
    }

    DrawnCodes take() && { return std::move(drawn_); }

private:
    // Whether a font name shown here names one of the container's fonts.
    bool ours(const std::string& font, const std::vector<const Dictionary*>& shadows) const {
        // A name that a form on the way defines belongs to that form. With a form that has its own
        // F1 but no F2, F1 is not ours, while F2 is looked up in the container.
        for (const Dictionary* shadow : shadows)
            if (shadow && shadow->find(font)) return false;
        return fonts_ && fonts_->find(font);
    }

    // A font a graphics state sets: the container's names that refer to the
    // same object, or all of them when it is held directly (whose codes it
    // shows cannot be told, and a name too many only keeps a mapping).
    void graphics_state_font(const Operation& op, const std::vector<const Dictionary*>& shadows,
                             std::vector<std::string>& current) {
        // With a shadow in place the content belongs to a form with its own /Resources, and the
        // state's name would refer to that form's dictionary, not to the container's.
        if (!shadows.empty() || !fonts_ || !resources_ || op.operands.empty()) return;
        const std::string* state_name = op.operands.front().if_name();
        const Object* states_value = state_name ? area_filter::get(document_, *resources_, "ExtGState") : nullptr;
        const Dictionary* states = states_value ? area_filter::dict_of(document_, *states_value) : nullptr;
        const Object* entry = states ? states->find(*state_name) : nullptr;
        const Dictionary* state = entry ? area_filter::dict_of(document_, *entry) : nullptr;
        const Object* font = state ? area_filter::get(document_, *state, "Font") : nullptr;
        const auto* pair = font ? font->if_array() : nullptr;
        // A graphics state without a font leaves the current one as it was, which is why the list
        // is cleared only after this test.
        if (!pair || pair->empty()) return;
        current.clear();
        const ObjectId* id = pair->front().if_reference();
        // If F1 and F2 refer to the same object, both become current and show() records the codes
        // under each, so neither name's map loses a code that was drawn through the state.
        for (const auto& named : *fonts_) {
            const ObjectId* same = named.value.if_reference();
            if (!id || (same && *same == *id)) current.push_back(named.key.str());
        }
    }

    // Builds the decoder for a font name once. A name that yields no font dictionary is remembered
    // as null, so the lookup is not repeated. The returned pointer stays valid when the hash map
    // grows, as the map moves the shared_ptr and not the font it owns.
    const pdf_manip::text_run::RunFont* run_font(const std::string& name) {
        if (auto it = run_fonts_.find(name); it != run_fonts_.end()) return it->second.get();
        std::shared_ptr<const pdf_manip::text_run::RunFont> made;
        if (const Object* value = fonts_ ? fonts_->find(name) : nullptr)
            if (const Dictionary* font = area_filter::dict_of(document_, *value))
                made = std::make_shared<const pdf_manip::text_run::RunFont>(
                    pdf_manip::text_run::build_run_font(document_, *font));
        return run_fonts_.emplace(name, std::move(made)).first->second.get();
    }

    // Splits a shown string into codes with the font's own decoder and records them under each
    // current name. With a font of two-byte codes, the bytes 00 41 00 42 are recorded as 0x41 and
    // 0x42 of length 2. Without a decoder each byte is its own code.
    void show(const Object& operand, const std::vector<std::string>& current) {
        const auto* string = operand.if_string();
        if (!string || current.empty()) return;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(string->bytes.data()),
                                                  string->bytes.size());
        for (const std::string& name : current) {
            const auto* font = run_font(name);
            DrawnCodes::Font& slot = drawn_.fonts[name];
            for (std::size_t i = 0; i < bytes.size();) {
                const auto [length, value] =
                    font ? font->next_code(bytes.subspan(i)) : std::pair<std::size_t, std::uint32_t>{1, bytes[i]};
                // At least 1, so that the loop advances even if the decoder reports length 0, and
                // at most the bytes left, so that a code cut off at the end of the string does not
                // run past it.
                const std::size_t n = std::max<std::size_t>(1, std::min(length, bytes.size() - i));
                if (n == 1 && value < 256) {
                    slot.one_byte.set(value);
                } else {
                    slot.codes.insert(code_key(n, value));
                    slot.values.insert(value);
                }
                // One-byte codes set bit 1 (value 2) and two-byte codes bit 2 (value 4); a font
                // that shows both has 6. drawn() relies on this to choose between exact and
                // numeric comparison.
                slot.lengths |= static_cast<std::uint8_t>(1u << n);
                i += n;
            }
        }
    }

    // Follows a Do into a form XObject, so that names the form leaves undefined are credited to
    // the container. Images and other XObjects show no text codes and are passed over.
    void draw(const Operation& op, std::vector<const Dictionary*>& shadows, const Dictionary* xobjects, int depth) {
        const std::string* name = op.operands.empty() ? nullptr : op.operands.front().if_name();
        const Object* entry = name && xobjects ? xobjects->find(*name) : nullptr;
        const ObjectId* id = entry ? entry->if_reference() : nullptr;
        // The depth test bounds the recursion through walk().
        if (!id || depth >= FORM_DEPTH || !document_.objects.contains(*id)) return;
        auto followed = document_.dereference(*entry);
        const Stream* form = followed && followed->second ? followed->second->if_stream() : nullptr;
        const Object* subtype = form ? form->dict.find("Subtype") : nullptr;
        if (!subtype || !subtype->if_name() || *subtype->if_name() != "Form") return;
        const Object* own_value = form->dict.find("Resources");
        const Dictionary* own = own_value ? area_filter::dict_of(document_, *own_value) : nullptr;
        const Object* own_fonts_value = own ? own->find("Font") : nullptr;
        const Dictionary* own_fonts = own_fonts_value ? area_filter::dict_of(document_, *own_fonts_value) : nullptr;
        // Ends self-reference. A form without /Resources that draws itself comes back with the
        // same number of shadows and stops here; one with its own /Resources gains a shadow on
        // each round and is stopped by FORM_DEPTH instead.
        if (!entered_.insert({*id, shadows.size()}).second) return;
        auto bytes = area_filter::content_bytes(document_, *form);
        if (!bytes) return;
        auto operations = pdf_manip::inline_image::decode_impl(*bytes, false);
        if (!operations) return;
        const Object* own_xobjects_value = own ? own->find("XObject") : nullptr;
        // A form with its own /Resources finds its nested forms only there, and none if it has no
        // /XObject. A form without them goes on using the caller's dictionary.
        const Dictionary* inner_xobjects =
            own ? (own_xobjects_value ? area_filter::dict_of(document_, *own_xobjects_value) : nullptr) : xobjects;
        // A form with /Resources but no fonts still pushes an entry: EMPTY hides no font name, yet
        // it keeps graphics_state_font() from looking up the form's states in the container. The
        // push must be matched by the pop below, or later siblings would see this form's names.
        if (own) shadows.push_back(own_fonts ? own_fonts : &EMPTY);
        const std::span<const Operation> all(*operations);
        walk(std::span(&all, 1), shadows, inner_xobjects, depth + 1);
        if (own) shadows.pop_back();
    }

    static constexpr int FORM_DEPTH = 32;
    static inline const Dictionary EMPTY{};

public:
    // To be set before walk(): while it is null, fonts set through a graphics state are ignored.
    const Dictionary* resources_ = nullptr;

private:
    const Document& document_;
    const Dictionary* fonts_;
    absl::flat_hash_map<std::string, std::shared_ptr<const pdf_manip::text_run::RunFont>> run_fonts_;
    // Forms already entered, each with the number of shadows at that time.
    absl::flat_hash_set<std::pair<ObjectId, std::size_t>> entered_;
    DrawnCodes drawn_;
};

// The codes the container's content draws, or none when its content cannot
// be read (a form: its maps then stay as they are, for nothing of it was
// redacted). A page whose content cannot be read is refused.
using Pieces = std::span<const std::span<const folivane_objkit::content::Operation>>;

std::expected<std::optional<DrawnCodes>, RedactError> drawn_codes(const Document& document, ObjectId container,
                                                                  bool is_form, const ResourcesSnapshot& snapshot,
                                                                  std::uint32_t page_number,
                                                                  std::optional<Pieces> given) {
    // Owns the operations read here, and must live until the walk ends because the walker is given
    // only a view. It stays empty when the caller supplied them.
    std::vector<folivane_objkit::content::Operation> operations;
    if (given) {
        // The page's operations as the caller read them.
    } else if (is_form) {
        auto followed = document.dereference(Object(container));
        const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
        if (!stream) return std::nullopt;
        auto bytes = area_filter::content_bytes(document, *stream);
        if (!bytes) return std::nullopt;
        auto read = pdf_manip::inline_image::decode_impl(*bytes, false);
        if (!read) return std::nullopt;
        operations = std::move(*read);
    } else {
        auto bytes = area_filter::page_content_strict(document, page_number, container);
        if (!bytes) return std::unexpected(bytes.error());
        auto read = pdf_manip::inline_image::decode_impl(*bytes, false);
        if (!read)
            return std::unexpected(area_filter::refuse(
                fmt::format("page {}: content cannot be parsed: {}", page_number, read.error().to_string())));
        operations = std::move(*read);
    }
    CodeWalk walk(document, snapshot.fonts ? &*snapshot.fonts : nullptr);
    walk.resources_ = &snapshot.resources;
    // Starts empty because the container's own dictionary is not a shadow; only forms below it
    // that bring their own /Resources add to it.
    std::vector<const Dictionary*> shadows;
    const std::span<const folivane_objkit::content::Operation> all(operations);
    walk.walk(given ? *given : Pieces(&all, 1), shadows, snapshot.xobjects ? &*snapshot.xobjects : nullptr, 0);
    return std::move(walk).take();
}

// The plan's map keeps the codes still drawn; whether it lost any.
bool restrict_to_drawn(FontStripPlan& plan, const DrawnCodes& drawn) {
    // `codes` and `destinations` are parallel and are compacted in place. With codes A, B, C of
    // which B is no longer drawn, C moves from index 2 to 1, both vectors shrink to 2 and the
    // result is true. The code space is left alone, so the stub still declares how strings divide
    // into codes.
    tounicode::TounicodeCodes& map = plan.tounicode;
    std::size_t kept = 0;
    bool dropped = false;
    for (std::size_t i = 0; i < map.codes.size(); ++i) {
        const bool mapped = i < map.destinations.size() && !map.destinations[i].empty();
        // A code without text is left out but does not count as a loss. If nothing else goes, the
        // result is false, strip() discards the plan and the font keeps its original map.
        if (!mapped) continue;
        if (!drawn.drawn(plan.name, map.codes[i])) {
            dropped = true;
            continue;
        }
        // Avoids moving an element onto itself while nothing has been dropped yet.
        if (kept != i) {
            map.codes[kept] = std::move(map.codes[i]);
            map.destinations[kept] = std::move(map.destinations[i]);
        }
        ++kept;
    }
    map.codes.resize(kept);
    map.destinations.resize(kept);
    return dropped;
}

// Handles one container and, by recursion, the forms in its /XObject; the result is the number of
// maps replaced. The container's own /Resources entry is overwritten, so the calls in this code
// that pass a form pass a copy. An error can come after objects have been added, in which case the
// document keeps those changes.
std::expected<std::size_t, RedactError> strip(Document& document, ObjectId container, bool is_form,
                                              absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
                                              std::uint32_t page_number, int depth,
                                              std::optional<Pieces> page_operations = std::nullopt) {
    std::optional<Dictionary> resources;
    if (is_form) {
        if (!document.objects.contains(container)) return 0;
        auto followed = document.dereference(Object(container));
        const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
        if (!stream) return 0;
        resources = dictionary_at(document, stream->dict.find("Resources"));
    } else {
        resources = resolve_inherited_resources_clone(document, container);
    }
    // A form without /Resources ends here: its fonts are the caller's, and CodeWalk has counted
    // its codes there.
    if (!resources) return 0;
    const ResourcesSnapshot snapshot = snapshot_from_resources_dict(document, std::move(*resources));
    auto plans = collect_strip_actions(document, snapshot);
    if (!plans) return std::unexpected(plans.error());
    if (!plans->empty()) {
        // Each map keeps what the remaining content still shows; a map that
        // loses nothing stays as it is, shared.
        auto drawn = drawn_codes(document, container, is_form, snapshot, page_number, page_operations);
        if (!drawn) return std::unexpected(drawn.error());
        if (!*drawn) {
            // Only the font plans are given up. The forms this container refers to are still
            // processed below.
            plans->clear();
        } else {
            std::erase_if(*plans, [&](FontStripPlan& plan) { return !restrict_to_drawn(plan, **drawn); });
        }
    }
    std::vector<FormXObjectEntry> forms;
    if (snapshot.xobjects) {
        // Taken from the dictionary and not from the content, so a form that is no longer drawn
        // but still listed has its maps reduced too.
        for (const auto& entry : *snapshot.xobjects) {
            const ObjectId* id = entry.value.if_reference();
            if (!id || !document.objects.contains(*id)) continue;
            auto followed = document.dereference(entry.value);
            const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
            if (!stream) continue;
            const Object* subtype = stream->dict.find("Subtype");
            if (subtype && subtype->if_name() && *subtype->if_name() == "Form") forms.push_back({entry.key.str(), *id});
        }
    }
    // Nothing needs to change, so no private objects are made and the container goes on sharing
    // its resources.
    if (plans->empty() && forms.empty()) return 0;
    // Checked before this level is modified. Deeper forms are refused with an error, since passing
    // over them would leave their maps as they were without notice.
    if (!forms.empty() && depth >= STRIP_FORM_DEPTH)
        return std::unexpected(RedactError::refused(
            fmt::format("Form XObjects nested deeper than {} levels below page {}", STRIP_FORM_DEPTH, page_number)));
    const PrivatePath path =
        materialize_private_path(document, container, is_form, snapshot, !plans->empty(), !forms.empty());
    std::size_t count = 0;
    if (path.fonts) {
        for (FontStripPlan& plan : *plans) {
            // A font the container no longer shows at all keeps a map with
            // its code space and no code: without one, readers fall back on
            // the font program's own tables, and some fail on them.
            const ObjectId stub = build_and_insert_stub_stream(document, plan.tounicode);
            plan.font.set("ToUnicode", Object(stub));
            // The font becomes a new object with the reduced map, while containers that use the
            // original font object keep the full one. The plan's dictionary is moved from and
            // cannot be used again.
            const ObjectId font = document.add_object(Object(std::move(plan.font)));
            // Looked up afresh for each font, so that no pointer into the document is held across
            // add_object().
            if (auto dict = document.get_object_mut(*path.fonts); dict && (*dict)->if_dict())
                (*dict)->if_dict()->set(plan.name, Object(font));
            ++count;
        }
    }
    if (path.xobjects) {
        for (const FormXObjectEntry& form : forms) {
            ObjectId target = form.id;
            bool enter = false;
            // A form met before already has its copy, and the entry only has to point at it. It is
            // not entered again, so its fonts are counted once.
            if (auto it = form_copies.find(form.id); it != form_copies.end()) {
                target = it->second;
            } else {
                enter = true;
                auto followed = document.dereference(Object(form.id));
                const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
                if (stream) target = document.add_object(Object(Stream(*stream)));
                // Recorded before the recursion, which is what ends cycles. If form A lists
                // itself, the inner call still sees A's original id, finds the copy in the map and
                // does not enter.
                form_copies.emplace(form.id, target);
            }
            if (auto dict = document.get_object_mut(*path.xobjects); dict && (*dict)->if_dict())
                (*dict)->if_dict()->set(form.name, Object(target));
            if (enter) {
                auto inner = strip(document, target, true, form_copies, page_number, depth + 1);
                if (!inner) return std::unexpected(inner.error());
                count += *inner;
            }
        }
    }
    return count;
}

}  // namespace

// Climbs from a page through /Parent until a node has /Resources, as PDF lets pages inherit them.
// The nearest entry decides: if it is unusable the result is empty and the search goes no higher.
std::optional<Dictionary> resolve_inherited_resources_clone(const Document& document, ObjectId node) {
    absl::flat_hash_set<ObjectId> visited;
    std::optional<ObjectId> current = node;
    while (current) {
        // A node seen twice means the /Parent chain loops, which would otherwise never end.
        if (!visited.insert(*current).second) return std::nullopt;
        auto dict = document.get_dictionary(*current);
        if (!dict) return std::nullopt;
        if (const Object* res = (*dict)->find("Resources")) {
            if (res->if_dict() || res->if_reference()) return dictionary_at(document, res);
            return std::nullopt;
        }
        const Object* parent = (*dict)->find("Parent");
        current = parent && parent->if_reference() ? std::optional(*parent->if_reference()) : std::nullopt;
    }
    return std::nullopt;
}

ResourcesSnapshot snapshot_from_resources_dict(const Document& document, Dictionary resources) {
    ResourcesSnapshot out;
    out.fonts = dictionary_at(document, resources.find("Font"));
    out.xobjects = dictionary_at(document, resources.find("XObject"));
    // Must come last, because the two lookups above still read from `resources`, which is empty or
    // unspecified after the move.
    out.resources = std::move(resources);
    return out;
}

// Makes a plan for each font that has a /ToUnicode entry, without changing the document. An
// unreadable map fails the whole call, so strip() learns of it before it modifies this container.
std::expected<std::vector<FontStripPlan>, RedactError> collect_strip_actions(const Document& document,
                                                                             const ResourcesSnapshot& snapshot) {
    std::vector<FontStripPlan> plans;
    if (!snapshot.fonts) return plans;
    for (const auto& entry : *snapshot.fonts) {
        // A printable form of the name for error messages only. The plan keeps the raw key, which
        // has to match both the content's operands and the dictionary entry to be replaced.
        const std::string shown = folivane_support::text::lossy_utf8(entry.key);
        auto font = dictionary_at(document, &entry.value);
        if (!font) continue;
        const Object* tu = font->find("ToUnicode");
        if (!tu) continue;
        const Stream* stream = tounicode_stream(document, *tu);
        if (!stream) return std::unexpected(tounicode::unsupported(shown, "could not read /ToUnicode stream bytes"));
        const auto bytes = decoded(*stream);
        // Type0 fonts are composite; any other subtype is announced to the reader as a simple font
        // by the last argument.
        const bool composite = pdf_manip::pdfa_subset::name(*font) == "Type0";
        auto codes = tounicode::read_tounicode_codes(bytes, shown, !composite);
        if (!codes) {
            // A map that maps no code has nothing to drop: one this
            // redaction wrote for a font its container no longer shows, or
            // a producer's own empty map. One that takes its codes from
            // another CMap ("usecmap") is not read here, and stays refused.
            const auto* empty = codes.error().get_if<error::UnsupportedToUnicode>();
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // The comparison depends on the exact wording that read_tounicode_codes() puts in the
            // error. If that text changes, empty maps, including the empty stubs written below,
            // are refused on the next run.
            if (empty && empty->reason == "no bfchar/bfrange entries extracted" &&
                text.find("usecmap") == std::string_view::npos)
                continue;
            return std::unexpected(codes.error());
        }
        plans.push_back(FontStripPlan{entry.key.str(), std::move(*font), std::move(*codes)});
    }
    return plans;
}

// Adds new /Font and /XObject dictionaries as requested, plus a /Resources dictionary that points
// to them, and hooks that into the container. The returned ids let strip() replace single entries;
// an id stays unset when that dictionary was not wanted.
PrivatePath materialize_private_path(Document& document, ObjectId container, bool is_form,
                                     const ResourcesSnapshot& snapshot, bool want_fonts, bool want_xobjects) {
    PrivatePath path;
    if (want_fonts) path.fonts = document.add_object(Object(snapshot.fonts.value_or(Dictionary{})));
    if (want_xobjects) path.xobjects = document.add_object(Object(snapshot.xobjects.value_or(Dictionary{})));
    // Starts from the full snapshot so that the other entries, such as /ExtGState, carry over.
    // Only the requested dictionaries are replaced.
    Dictionary resources = snapshot.resources;
    if (path.fonts) resources.set("Font", Object(*path.fonts));
    if (path.xobjects) resources.set("XObject", Object(*path.xobjects));
    const ObjectId id = document.add_object(Object(std::move(resources)));
    if (auto target = document.get_object_mut(container)) {
        if (is_form) {
            if (Stream* s = (*target)->if_stream()) s->dict.set("Resources", Object(id));
        } else if (Dictionary* d = (*target)->if_dict()) {
            // Set on the page itself, where it takes precedence over anything inherited through
            // /Parent. Sibling pages keep the inherited dictionary.
            d->set("Resources", Object(id));
        }
    }
    return path;
}

std::string stub_cmap_text(const tounicode::TounicodeCodes& codes) {
    std::string text;
    text.reserve(512 + codes.codes.size() * 16);
    text +=
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
        "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n";
    text += fmt::format("{} begincodespacerange\n", codes.codespace.size());
    for (const auto& [lo, hi] : codes.codespace) text += hex(lo) + " " + hex(hi) + "\n";
    text += "endcodespacerange\n";
    // A CMap block may hold at most 100 entries, so 250 codes are written as blocks of 100, 100
    // and 50. With no codes the loop writes nothing and only the code space remains.
    for (std::size_t start = 0; start < codes.codes.size(); start += 100) {
        const std::size_t end = std::min(codes.codes.size(), start + 100);
        text += fmt::format("{} beginbfchar\n", end - start);
        for (std::size_t i = start; i < end; ++i) {
            // A code whose text is not known reads as U+FFFD.
            const bool known = i < codes.destinations.size() && !codes.destinations[i].empty();
            // Destinations are written as they stand and so already carry their angle brackets,
            // like the fallback.
            text += hex(codes.codes[i]) + " " + (known ? codes.destinations[i] : std::string("<FFFD>")) + "\n";
        }
        text += "endbfchar\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return text;
}

namespace {

// The deflated bytes of recent stub maps, by their text. A stub lists every
// code of the font's own map, so each page that uses a font gets the same
// stub again (a manual's 300 pages need under ten), and deflating it was
// most of the stubs' cost. The same text deflates to the same bytes, so the
// output is what deflating each stub afresh gives. Kept for the process,
// a few maps of a few kilobytes each.
class StubDeflateMemo {
public:
    std::optional<folivane_objkit::object::Bytes> deflated(std::string_view text) {
        // Longer texts bypass the cache, which limits the stored keys to 32 times 64 KiB, or 2
        // MiB.
        if (text.size() > MAX_TEXT) return deflate(text);
        {
            // The lock covers the search and the copy of the result, but not the compression that
            // follows. Two threads may therefore compress the same text and both store it, which
            // costs a slot but changes no output.
            std::lock_guard lock(mutex_);
            for (const auto& [key, bytes] : entries_)
                if (key == text) return bytes;
        }
        auto bytes = deflate(text);
        // A failure is not stored, so the next request for the same text tries again.
        if (!bytes) return bytes;
        std::lock_guard lock(mutex_);
        // Drops the entry stored first. A hit does not move an entry, so this is the oldest and
        // not the least recently used.
        if (entries_.size() >= MAX_ENTRIES) entries_.pop_front();
        entries_.emplace_back(std::string(text), *bytes);
        return bytes;
    }

private:
    static constexpr std::size_t MAX_ENTRIES = 32;
    static constexpr std::size_t MAX_TEXT = std::size_t{64} << 10;

    static std::optional<folivane_objkit::object::Bytes> deflate(std::string_view text) {
        const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        auto compressed = folivane_objkit::filters::deflate(plain, 3);
        if (!compressed) return std::nullopt;
        return std::move(*compressed);
    }

    std::mutex mutex_;
    std::deque<std::pair<std::string, folivane_objkit::object::Bytes>> entries_;
};

}  // namespace

ObjectId build_and_insert_stub_stream(Document& document, const tounicode::TounicodeCodes& codes) {
    // One instance shared by all documents in the process; its mutex allows calls from several
    // threads.
    static StubDeflateMemo memo;
    const std::string text = stub_cmap_text(codes);
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto compressed = memo.deflated(text);
    Dictionary dict;
    folivane_objkit::object::Bytes content;
    // Compression is used only when it succeeds and saves space. Otherwise the plain text is
    // stored, and /Filter must then be absent or readers would try to inflate it.
    if (compressed && compressed->size() < text.size()) {
        dict.set("Filter", Object::name("FlateDecode"));
        dict.set("Length", Object(static_cast<std::int64_t>(compressed->size())));
        content = std::move(*compressed);
    } else {
        dict.set("Length", Object(static_cast<std::int64_t>(text.size())));
        content.assign(plain.begin(), plain.end());
    }
    // Set for both forms of the stream. collect_strip_actions() does not consult this key; it
    // recognises an empty stub by its lack of entries.
    dict.set("XfaRedactionStub", Object(true));
    return document.add_object(Object(Stream(std::move(dict), std::move(content))));
}

std::expected<std::size_t, RedactError> strip_tounicode_for_container(
    Document& document, ObjectId container, bool is_form, absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
    std::uint32_t page_number, std::optional<Pieces> page_operations) {
    // Operations supplied for a page are not passed on for a form, so that strip() reads the
    // form's own stream instead. Using the same form_copies for several containers lets them share
    // one copy of a form.
    return strip(document, container, is_form, form_copies, page_number, 0, is_form ? std::nullopt : page_operations);
}

}  // namespace pdf_redact::redact

namespace pdf_redact::redact {

namespace {

// The appearance stream behind `value` copied once (by `copies`), with its
// fonts stubbed; the id to draw instead, or none when it is not a stream.
std::expected<std::optional<ObjectId>, RedactError> stubbed_appearance(Document& document, const Object& value,
                                                                       absl::flat_hash_map<ObjectId, ObjectId>& copies,
                                                                       std::uint32_t page_number, std::size_t& count) {
    const ObjectId* id = value.if_reference();
    if (!id || !document.objects.contains(*id)) return std::nullopt;
    // An appearance already handled, perhaps for another annotation, yields the same copy and adds
    // nothing to `count`.
    if (auto it = copies.find(*id); it != copies.end()) return it->second;
    auto followed = document.dereference(value);
    const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
    // Without /Resources there are no fonts of its own to reduce, so the original stays in use.
    if (!stream || !stream->dict.find("Resources")) return std::nullopt;
    const ObjectId original = *id;
    const ObjectId copy = document.add_object(Object(Stream(*stream)));
    // Entered before strip() runs, so that an appearance listing itself among its XObjects
    // resolves to this copy.
    copies.emplace(original, copy);
    auto stubbed = strip(document, copy, true, copies, page_number, 0);
    if (!stubbed) return std::unexpected(stubbed.error());
    count += *stubbed;
    // The copy is returned even when strip() replaced no map, so a caller sees a change although
    // `count` may not have grown.
    return copy;
}

}  // namespace

std::expected<std::size_t, RedactError> strip_tounicode_for_annotations(
    Document& document, ObjectId page, absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
    std::uint32_t page_number) {
    std::size_t count = 0;
    for (const ObjectId annot : get_page_annotation_ids(document, page)) {
        auto read = document.get_dictionary(annot);
        if (!read) continue;
        // A copy of the dictionary, edited freely and written back only at the end if something
        // changed.
        std::optional<Dictionary> ap = dictionary_at(document, (*read)->find("AP"));
        if (!ap) continue;
        bool changed = false;
        // Each entry is a reference to one stream, or a dictionary of streams by state, held
        // directly or behind a reference. For << /On 5 0 R /Off 6 0 R >> both streams are copied
        // and stubbed separately.
        for (const char* key : {"N", "R", "D"}) {
            const Object* entry = ap->find(key);
            if (!entry) continue;
            if (entry->if_reference()) {
                // Copied out because `entry` points into `ap`, which is modified below.
                const Object held = *entry;
                auto target = document.dereference(held);
                if (target && target->second && target->second->if_dict()) {
                    // A dictionary of appearance states.
                    const Dictionary original = *target->second->if_dict();
                    // The loop runs over `original` while the new ids go into `states`, so the
                    // dictionary being iterated is never changed.
                    Dictionary states = original;
                    bool states_changed = false;
                    for (const auto& state : original) {
                        auto copy = stubbed_appearance(document, state.value, form_copies, page_number, count);
                        if (!copy) return std::unexpected(copy.error());
                        if (*copy) states.set(state.key, Object(**copy)), states_changed = true;
                    }
                    // The changed states are stored directly in the annotation's own /AP. The
                    // referenced dictionary is not touched, so other annotations that use it keep
                    // their entries.
                    if (states_changed) ap->set(key, Object(std::move(states))), changed = true;
                    continue;
                }
                auto copy = stubbed_appearance(document, held, form_copies, page_number, count);
                if (!copy) return std::unexpected(copy.error());
                if (*copy) ap->set(key, Object(**copy)), changed = true;
            } else if (const Dictionary* direct = entry->if_dict()) {
                Dictionary states = *direct;
                bool states_changed = false;
                for (const auto& state : *direct) {
                    auto copy = stubbed_appearance(document, state.value, form_copies, page_number, count);
                    if (!copy) return std::unexpected(copy.error());
                    if (*copy) states.set(state.key, Object(**copy)), states_changed = true;
                }
                // `direct` points into `ap`, so this replacement has to wait until the loop has
                // finished with it.
                if (states_changed) ap->set(key, Object(std::move(states))), changed = true;
            }
        }
        if (!changed) continue;
        // Stored as a direct dictionary even if /AP was a reference, which leaves an appearance
        // dictionary shared with other annotations unchanged.
        if (auto target = document.get_dictionary_mut(annot)) (*target)->set("AP", Object(std::move(*ap)));
    }
    return count;
}

}  // namespace pdf_redact::redact
