#include "pdf_redact/redact.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <cctype>
#include <deque>
#include <mutex>
#include <optional>

#include "folivane_objkit/filters.hpp"
#include "folivane_support/text.hpp"

namespace pdf_redact::redact {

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
    if (!id || !document.objects.contains(*id)) return nullptr;
    auto followed = document.dereference(value);
    if (!followed || !followed->second) return nullptr;
    return followed->second->if_stream();
}

folivane_objkit::object::Bytes decoded(const Stream& stream) {
    Stream copy = stream;
    if (!copy.decompress()) return stream.content;
    return copy.content;
}

bool is_space(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Whether a stream marked as a stub maps only to U+FFFD in bfchar blocks.
bool finished_stub(const Stream& stream) {
    const Object* marker = stream.dict.find("XfaRedactionStub");
    if (!marker || !marker->if_bool() || !*marker->if_bool()) return false;
    const auto bytes = decoded(stream);
    tounicode::Scanner scanner{bytes, 0};
    std::size_t pairs = 0;
    while (auto token = scanner.next_token()) {
        if (*token == "beginbfrange" || *token == "usecmap") return false;
        if (*token != "beginbfchar") continue;
        while (true) {
            auto source = scanner.next_token();
            if (!source) return false;
            if (*source == "endbfchar") break;
            auto destination = scanner.next_token();
            if (!destination || destination->size() < 2 || destination->front() != '<' || destination->back() != '>')
                return false;
            std::string digits;
            for (char c : destination->substr(1, destination->size() - 2))
                if (!is_space(c)) digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            if (digits != "FFFD") return false;
            ++pairs;
        }
    }
    return pairs > 0;
}

std::string hex(const tounicode::Code& code) {
    std::string out = "<";
    for (std::uint8_t b : code) out += fmt::format("{:02X}", b);
    return out + ">";
}

std::expected<std::size_t, RedactError> strip(Document& document, ObjectId container, bool is_form,
                                              absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
                                              std::uint32_t page_number, int depth) {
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
    if (!resources) return 0;
    const ResourcesSnapshot snapshot = snapshot_from_resources_dict(document, std::move(*resources));
    auto plans = collect_strip_actions(document, snapshot);
    if (!plans) return std::unexpected(plans.error());
    std::vector<FormXObjectEntry> forms;
    if (snapshot.xobjects) {
        for (const auto& entry : *snapshot.xobjects) {
            const ObjectId* id = entry.value.if_reference();
            if (!id || !document.objects.contains(*id)) continue;
            auto followed = document.dereference(entry.value);
            const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
            if (!stream) continue;
            const Object* subtype = stream->dict.find("Subtype");
            if (subtype && subtype->if_name() && *subtype->if_name() == "Form") forms.push_back({entry.key, *id});
        }
    }
    if (plans->empty() && forms.empty()) return 0;
    if (!forms.empty() && depth >= STRIP_FORM_DEPTH)
        return std::unexpected(RedactError::refused(
            fmt::format("Form XObjects nested deeper than {} levels below page {}", STRIP_FORM_DEPTH, page_number)));
    const PrivatePath path =
        materialize_private_path(document, container, is_form, snapshot, !plans->empty(), !forms.empty());
    std::size_t count = 0;
    if (path.fonts) {
        for (FontStripPlan& plan : *plans) {
            const ObjectId stub = build_and_insert_stub_stream(document, plan.tounicode);
            plan.font.set("ToUnicode", Object(stub));
            const ObjectId font = document.add_object(Object(std::move(plan.font)));
            if (auto dict = document.get_object_mut(*path.fonts); dict && (*dict)->if_dict())
                (*dict)->if_dict()->set(plan.name, Object(font));
            ++count;
        }
    }
    if (path.xobjects) {
        for (const FormXObjectEntry& form : forms) {
            ObjectId target = form.id;
            bool enter = false;
            if (auto it = form_copies.find(form.id); it != form_copies.end()) {
                target = it->second;
            } else {
                enter = true;
                auto followed = document.dereference(Object(form.id));
                const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
                if (stream) target = document.add_object(Object(Stream(*stream)));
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

std::optional<Dictionary> resolve_inherited_resources_clone(const Document& document, ObjectId node) {
    absl::flat_hash_set<ObjectId> visited;
    std::optional<ObjectId> current = node;
    while (current) {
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
    out.resources = std::move(resources);
    return out;
}

std::expected<std::vector<FontStripPlan>, RedactError> collect_strip_actions(const Document& document,
                                                                             const ResourcesSnapshot& snapshot) {
    std::vector<FontStripPlan> plans;
    if (!snapshot.fonts) return plans;
    for (const auto& entry : *snapshot.fonts) {
        const std::string shown = folivane_support::text::lossy_utf8(entry.key);
        auto font = dictionary_at(document, &entry.value);
        if (!font) continue;
        const Object* tu = font->find("ToUnicode");
        if (!tu) continue;
        if (const Stream* existing = tounicode_stream(document, *tu); existing && finished_stub(*existing)) continue;
        const Stream* stream = tounicode_stream(document, *tu);
        if (!stream) return std::unexpected(tounicode::unsupported(shown, "could not read /ToUnicode stream bytes"));
        const auto bytes = decoded(*stream);
        auto codes = tounicode::read_tounicode_codes(bytes, shown);
        if (!codes) return std::unexpected(codes.error());
        plans.push_back(FontStripPlan{entry.key, std::move(*font), std::move(*codes)});
    }
    return plans;
}

PrivatePath materialize_private_path(Document& document, ObjectId container, bool is_form,
                                     const ResourcesSnapshot& snapshot, bool want_fonts, bool want_xobjects) {
    PrivatePath path;
    if (want_fonts) path.fonts = document.add_object(Object(snapshot.fonts.value_or(Dictionary{})));
    if (want_xobjects) path.xobjects = document.add_object(Object(snapshot.xobjects.value_or(Dictionary{})));
    Dictionary resources = snapshot.resources;
    if (path.fonts) resources.set("Font", Object(*path.fonts));
    if (path.xobjects) resources.set("XObject", Object(*path.xobjects));
    const ObjectId id = document.add_object(Object(std::move(resources)));
    if (auto target = document.get_object_mut(container)) {
        if (is_form) {
            if (Stream* s = (*target)->if_stream()) s->dict.set("Resources", Object(id));
        } else if (Dictionary* d = (*target)->if_dict()) {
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
    for (std::size_t start = 0; start < codes.codes.size(); start += 100) {
        const std::size_t end = std::min(codes.codes.size(), start + 100);
        text += fmt::format("{} beginbfchar\n", end - start);
        for (std::size_t i = start; i < end; ++i) text += hex(codes.codes[i]) + " <FFFD>\n";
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
        if (text.size() > MAX_TEXT) return deflate(text);
        {
            std::lock_guard lock(mutex_);
            for (const auto& [key, bytes] : entries_)
                if (key == text) return bytes;
        }
        auto bytes = deflate(text);
        if (!bytes) return bytes;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= MAX_ENTRIES) entries_.pop_front();
        entries_.emplace_back(std::string(text), *bytes);
        return bytes;
    }

private:
    static constexpr std::size_t MAX_ENTRIES = 32;
    static constexpr std::size_t MAX_TEXT = std::size_t{64} << 10;

    static std::optional<folivane_objkit::object::Bytes> deflate(std::string_view text) {
        const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        auto compressed = folivane_objkit::filters::deflate(plain, 6);
        if (!compressed) return std::nullopt;
        return std::move(*compressed);
    }

    std::mutex mutex_;
    std::deque<std::pair<std::string, folivane_objkit::object::Bytes>> entries_;
};

}  // namespace

ObjectId build_and_insert_stub_stream(Document& document, const tounicode::TounicodeCodes& codes) {
    static StubDeflateMemo memo;
    const std::string text = stub_cmap_text(codes);
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto compressed = memo.deflated(text);
    Dictionary dict;
    folivane_objkit::object::Bytes content;
    if (compressed && compressed->size() < text.size()) {
        dict.set("Filter", Object::name("FlateDecode"));
        dict.set("Length", Object(static_cast<std::int64_t>(compressed->size())));
        content = std::move(*compressed);
    } else {
        dict.set("Length", Object(static_cast<std::int64_t>(text.size())));
        content.assign(plain.begin(), plain.end());
    }
    dict.set("XfaRedactionStub", Object(true));
    return document.add_object(Object(Stream(std::move(dict), std::move(content))));
}

std::expected<std::size_t, RedactError> strip_tounicode_for_container(
    Document& document, ObjectId container, bool is_form, absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
    std::uint32_t page_number) {
    return strip(document, container, is_form, form_copies, page_number, 0);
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
    if (auto it = copies.find(*id); it != copies.end()) return it->second;
    auto followed = document.dereference(value);
    const Stream* stream = followed && followed->second ? followed->second->if_stream() : nullptr;
    if (!stream || !stream->dict.find("Resources")) return std::nullopt;
    const ObjectId original = *id;
    const ObjectId copy = document.add_object(Object(Stream(*stream)));
    copies.emplace(original, copy);
    auto stubbed = strip(document, copy, true, copies, page_number, 0);
    if (!stubbed) return std::unexpected(stubbed.error());
    count += *stubbed;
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
        std::optional<Dictionary> ap = dictionary_at(document, (*read)->find("AP"));
        if (!ap) continue;
        bool changed = false;
        for (const char* key : {"N", "R", "D"}) {
            const Object* entry = ap->find(key);
            if (!entry) continue;
            if (entry->if_reference()) {
                const Object held = *entry;
                auto target = document.dereference(held);
                if (target && target->second && target->second->if_dict()) {
                    // A dictionary of appearance states.
                    const Dictionary original = *target->second->if_dict();
                    Dictionary states = original;
                    bool states_changed = false;
                    for (const auto& state : original) {
                        auto copy = stubbed_appearance(document, state.value, form_copies, page_number, count);
                        if (!copy) return std::unexpected(copy.error());
                        if (*copy) states.set(state.key, Object(**copy)), states_changed = true;
                    }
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
                if (states_changed) ap->set(key, Object(std::move(states))), changed = true;
            }
        }
        if (!changed) continue;
        if (auto target = document.get_dictionary_mut(annot)) (*target)->set("AP", Object(std::move(*ap)));
    }
    return count;
}

}  // namespace pdf_redact::redact
