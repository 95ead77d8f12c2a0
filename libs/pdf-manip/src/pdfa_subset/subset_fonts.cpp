// The "subset_fonts" step: every embedded TrueType and bare CFF program the
// document's fonts reach only through supported, indirect font dictionaries
// is cut to the glyphs the document can show, renamed and recompressed.
//
// Whatever the step cannot be sure of stays whole: a program also reached by
// a font kind it does not read, or from a font written directly inside
// another object (which the selection below cannot see), is blocked, and
// every subsetter refusal leaves the stream exactly as it was.
#include <fmt/format.h>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_manip/pdfa_subset.hpp"
#include "pdf_syntax/crypto/sha256.hpp"

namespace pdf_manip::pdfa_subset {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

namespace {

// Cuts embedded font programs in passes over the document's objects. The text usage and the reach
// of each CIDFont are worked out first. A second pass files each program under its font and
// descriptor users or under the blocked ids, and a walk over nested dictionaries adds more blocked
// ids. Only then are programs rewritten one at a time, with a blocked id winning over a user
// entry. A stream is replaced after its checks have passed and its fonts are renamed straight
// after that, so an early exit leaves both program and names alone.
constexpr const char* FONT_FILE_KEYS[] = {"FontFile", "FontFile2", "FontFile3"};

// A null value, a reference that does not resolve and a value of another kind all come back as
// null, so callers can pass the result of a find directly and test once.
const Dictionary* sf_dict(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    const Object* v = resolved(document, *value);
    return v != nullptr ? v->if_dict() : nullptr;
}

const Array* sf_array(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    const Object* v = resolved(document, *value);
    return v != nullptr ? v->if_array() : nullptr;
}

// Starts from an object id instead of a value. The stored object may itself be a reference, so it
// is resolved once more before the stream is taken.
const Stream* sf_stream(const Document& document, ObjectId id) {
    const auto it = document.objects.find(id);
    if (it == document.objects.end()) return nullptr;
    const Object* v = resolved(document, it->second);
    return v != nullptr ? v->if_stream() : nullptr;
}

// The usage and the form programs (step 1).
struct SfUsage {
    // Empty means the usage is unknown, not that no text is shown. Composite fonts are then
    // blocked altogether, while simple fonts still go on and their glyph selection receives a null
    // pointer.
    std::optional<TextCodes> codes;
    // Programs of the fonts a form can write new text with. The codes found in the page content do
    // not bound what these fonts may have to show later.
    std::set<ObjectId> form_programs;
};

// Has three outcomes. Without a form, or with one that has no fields, only the codes are filled.
// With fields and readable default resources, both members are filled. With no catalog, an
// unreadable form or unreadable default resources, the codes stay empty.
SfUsage sf_usage(const Document& document) {
    SfUsage out;
    const auto catalog = document.catalog();
    if (!catalog) return out;
    const Object* acroform_value = (*catalog)->find("AcroForm");
    if (acroform_value == nullptr) {
        out.codes = document_text_codes(document);
        return out;
    }
    const Dictionary* acroform = sf_dict(document, acroform_value);
    // An XFA form draws its own text: nothing in the page content says
    // which glyphs it needs.
    if (acroform == nullptr || acroform->has("XFA")) return out;
    const Array* fields = sf_array(document, acroform->find("Fields"));
    // With no field there is no value to be typed in later, so the text already drawn is all there
    // is and no program needs the form treatment.
    if (fields == nullptr || fields->empty()) {
        out.codes = document_text_codes(document);
        return out;
    }
    // The form's programs must be known before the codes are handed out. If they cannot be listed,
    // the codes stay empty even when the page text is readable, because a form font would
    // otherwise be cut down to the text that happens to be shown now.
    auto programs = form_regenerable_programs(document, *acroform);
    if (!programs) return out;
    out.codes = document_text_codes(document);
    out.form_programs = std::move(*programs);
    return out;
}

// The returned view points into the stream's own dictionary, so it must not be used after that
// stream is changed or replaced.
std::optional<std::string_view> sf_subtype_of_stream(const Stream& stream) {
    const std::string* n = stream.dict.find("Subtype") != nullptr ? stream.dict.find("Subtype")->if_name() : nullptr;
    if (n == nullptr) return std::nullopt;
    return std::string_view(*n);
}

// Looks for program references both on the dictionary itself and behind its FontDescriptor, so a
// descriptor written inline blocks its program just as an inline font does. Only references
// matter, since programs are tracked by object id.
void sf_block_font_files(const Document& document, const Dictionary& dict, std::set<ObjectId>& blocked) {
    for (const char* key : FONT_FILE_KEYS) {
        if (const Object* v = dict.find(key); v != nullptr && v->if_reference() != nullptr) {
            blocked.insert(*v->if_reference());
        }
    }
    if (const Dictionary* descriptor = sf_dict(document, dict.find("FontDescriptor"))) {
        for (const char* key : FONT_FILE_KEYS) {
            if (const Object* v = descriptor->find(key); v != nullptr && v->if_reference() != nullptr) {
                blocked.insert(*v->if_reference());
            }
        }
    }
}

// What lies below the depth bound is not read as fonts: every reference in
// it blocks what it names. An explicit stack, so no nesting exhausts ours.
void sf_block_every_reference(const Object& value, std::set<ObjectId>& blocked) {
    std::vector<const Object*> stack{&value};
    while (!stack.empty()) {
        const Object* v = stack.back();
        stack.pop_back();
        if (const ObjectId* id = v->if_reference()) {
            blocked.insert(*id);
        } else if (const Array* a = v->if_array()) {
            for (const Object& item : *a) stack.push_back(&item);
        } else if (const Dictionary* d = v->if_dict()) {
            for (const auto& entry : *d) stack.push_back(&entry.value);
        } else if (const Stream* s = v->if_stream()) {
            for (const auto& entry : s->dict) stack.push_back(&entry.value);
        }
    }
}

// Searches one object's nested values for dictionaries that lead to a font program. References are
// not followed: each indirect object gets a call of its own, which also means that reference
// cycles cannot trap the recursion.
void sf_direct_users_at(const Document& document, const Object& value, bool own_object, std::set<ObjectId>& blocked,
                        int depth) {
    // Past the bound the walk no longer tells fonts from other values. Blocking too many ids only
    // costs savings, while missing one could cut a program that a nested font still needs.
    if (depth > MAX_WALK_DEPTH) {
        sf_block_every_reference(value, blocked);
        return;
    }
    const Dictionary* dict = value.if_dict();
    if (dict == nullptr) {
        if (const Stream* s = value.if_stream()) dict = &s->dict;
    }
    if (dict != nullptr) {
        // The outermost dictionary is exempt because it is an indirect object, and subset_fonts
        // judges those itself. For an indirect font with an inline descriptor, the font is exempt
        // at depth 0 but the descriptor at depth 1 is not, so its FontFile2 reference is blocked.
        if (!own_object) sf_block_font_files(document, *dict, blocked);
        for (const auto& entry : *dict) sf_direct_users_at(document, entry.value, false, blocked, depth + 1);
    } else if (const Array* a = value.if_array()) {
        for (const Object& item : *a) sf_direct_users_at(document, item, false, blocked, depth + 1);
    }
}

// The six-letter prefix applied to every user's names.
void sf_rename(Document& document, std::string_view tag, const std::vector<ProgramUser>& users) {
    const auto rename = [&](ObjectId id, std::string_view key) {
        const auto dict = document.get_dictionary_mut(id);
        if (!dict) return;
        Object* value = (*dict)->find_mut(key);
        const std::string* n = value != nullptr ? value->if_name() : nullptr;
        // A missing name is not created, and a name held through a reference is left as it is.
        if (n == nullptr) return;
        *value = Object(subset_fonts_detail::tagged_name(tag, *n));
    };
    for (const ProgramUser& user : users) {
        rename(user.font, "BaseFont");
        rename(user.descriptor, "FontName");
        // The Type 0 font above a CIDFont carries a BaseFont of its own, which has to show the
        // same tag. For a font that no DescendantFonts array refers to, this yields nothing and
        // the loop is passed over.
        if (const auto parents = composite_parents(document, user.font)) {
            for (const ObjectId parent : *parents) rename(parent, "BaseFont");
        }
    }
}

}  // namespace

namespace subset_fonts_detail {

void direct_users(const Document& document, const Object& value, bool own_object, std::set<ObjectId>& blocked) {
    sf_direct_users_at(document, value, own_object, blocked, 0);
}

// Derives the tag from the program's bytes, so equal subsets get equal tags on every run. Each of
// the first six digest bytes gives one letter: a byte of 27 leaves 1 after the division by 26 and
// becomes 'B'.
std::string subset_tag(std::span<const std::uint8_t> program) {
    const auto digest = pdf_syntax::crypto::sha256::calculate(program);
    std::string tag;
    for (int i = 0; i < 6; ++i) tag += static_cast<char>('A' + digest[i] % 26);
    return tag;
}

// Replaces an existing prefix instead of stacking a second one: 'ABCDEF+Arial' has its plus sign
// at index 6, so 'Arial' is kept and the new tag goes before it. Only the position of the plus
// sign is tested, not the letters. The minimum of 8 characters ensures that something is left
// after the cut.
std::string tagged_name(std::string_view tag, std::string_view name) {
    std::string_view rest = name;
    if (name.size() >= 8 && name[6] == '+') rest = name.substr(7);
    return fmt::format("{}+{}", tag, rest);
}

}  // namespace subset_fonts_detail

// Lists the programs behind every font in the form's default resources. An empty optional means
// the list cannot be completed, which differs from an empty set: that one says the fonts were read
// and none has an embedded program.
std::optional<std::set<ObjectId>> form_regenerable_programs(const Document& document, const Dictionary& acroform) {
    const Dictionary* dr = sf_dict(document, acroform.find("DR"));
    if (dr == nullptr) return std::nullopt;
    const Dictionary* fonts = sf_dict(document, dr->find("Font"));
    if (fonts == nullptr) return std::nullopt;
    std::set<ObjectId> programs;
    const auto add_programs = [&](const Dictionary& font) {
        const Dictionary* descriptor = sf_dict(document, font.find("FontDescriptor"));
        // A font without a descriptor embeds nothing here, so it adds no program and does not make
        // the list incomplete.
        if (descriptor == nullptr) return;
        for (const char* key : FONT_FILE_KEYS) {
            if (const Object* v = descriptor->find(key); v != nullptr && v->if_reference() != nullptr) {
                programs.insert(*v->if_reference());
            }
        }
    };
    for (const auto& entry : *fonts) {
        const Dictionary* font = sf_dict(document, &entry.value);
        // One unreadable entry voids the whole answer. Its program would otherwise be absent from
        // the set and be cut like one that no form uses.
        if (font == nullptr) return std::nullopt;
        add_programs(*font);
        // A Type 0 font keeps its descriptor on the descendant, so the descendants have to be
        // searched as well.
        if (const Array* descendants = sf_array(document, font->find("DescendantFonts"))) {
            for (const Object& item : *descendants) {
                const Dictionary* descendant = sf_dict(document, &item);
                if (descendant == nullptr) return std::nullopt;
                add_programs(*descendant);
            }
        }
    }
    return programs;
}

// Matches the whole text exactly, so a reason reworded in subset_fonts must be reworded in this
// table too. A reason that is not listed, such as 'missing program', still passes through as text
// but with an empty code.
folivane_support::text::CodedText subset_reason(std::string_view reason) {
    // The subsetter's reasons are its own fixed texts; these are the ones
    // conversions of real files give.
    static constexpr std::pair<std::string_view, std::string_view> CODES[] = {
        {"unsupported program, CMap or direct/shared font requires a different subset strategy", "subset-unsupported"},
        {"shared with an unsupported or direct font", "shared-with-unsupported-font"},
        {"no unused outline payload", "no-unused-outlines"},
        {"no net storage saving", "no-storage-saving"},
        {"variable or color font", "variable-or-colour-font"},
        {"undecodable font program", "undecodable-program"},
        {"font disallows subsetting or outline embedding", "subsetting-not-permitted"},
        {"truncated font", "truncated-font"},
        {"unparseable CFF", "unparseable-cff"},
    };
    for (const auto& [text, code] : CODES)
        if (text == reason) return {std::string(code), std::string(reason), {}};
    return {"", std::string(reason), {}};
}

SubsetReport subset_fonts(Document& document) {
    SubsetReport report;
    const SfUsage usage = sf_usage(document);
    report.form_programs = usage.form_programs.size();

    // Holds one entry for each CIDFont whose parents could be read. A CIDFont without an entry
    // fails the support test below, which blocks its program. The cache is shared by all calls, so
    // a CMap named by many fonts is parsed once.
    std::map<ObjectId, CompositeReach> reaches;
    CMapCache cache;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* d = object.if_dict();
        if (d == nullptr) continue;
        const auto subtype = name(*d);
        if (subtype != "CIDFontType0" && subtype != "CIDFontType2") continue;
        if (auto reach = composite_reach(document, id, cache)) reaches.emplace(id, std::move(*reach));
    }

    std::map<ObjectId, std::vector<ProgramUser>> users;
    std::set<ObjectId> blocked;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const Object* descriptor_value = font->find("FontDescriptor");
        const Dictionary* descriptor = sf_dict(document, descriptor_value);
        if (descriptor == nullptr) continue;
        const auto subtype = name(*font);
        const auto reach = reaches.find(id);
        for (const char* key : FONT_FILE_KEYS) {
            const Object* v = descriptor->find(key);
            const ObjectId* program = v != nullptr ? v->if_reference() : nullptr;
            if (program == nullptr) continue;
            const Stream* stream = sf_stream(document, *program);
            const auto stream_subtype = stream != nullptr ? sf_subtype_of_stream(*stream) : std::nullopt;
            const std::string_view k = key;
            // Simple fonts qualify by the pairing of font kind, descriptor key and stream subtype
            // alone. Composite fonts also need known codes and a reach, because their codes mean
            // nothing until they are turned into CIDs.
            bool supported = (subtype == "TrueType" && k == "FontFile2") ||
                             (subtype == "Type1" && k == "FontFile3" && stream_subtype == "Type1C");
            if (!supported && usage.codes && reach != reaches.end()) {
                const auto* maps = std::get_if<CompositeReach::Maps>(&reach->second.kind);
                // A form program is refused when an Identity parent reaches it, since any two-byte
                // code typed later could then ask for any CID. An unresolved reach is let through
                // to the glyph selection, as are parents that all have readable CMaps.
                const bool reach_ok = !usage.form_programs.contains(*program) ||
                                      std::holds_alternative<CompositeReach::Unresolved>(reach->second.kind) ||
                                      (maps != nullptr && !maps->identity);
                supported =
                    reach_ok && ((subtype == "CIDFontType2" && k == "FontFile2") ||
                                 (subtype == "CIDFontType0" && k == "FontFile3" && stream_subtype == "CIDFontType0C"));
            }
            const ObjectId* descriptor_id = descriptor_value->if_reference();
            // A descriptor written inline has no object id, so its FontName could not be renamed
            // later. Its program is blocked instead.
            if (supported && descriptor_id != nullptr) {
                users[*program].push_back({id, *descriptor_id});
            } else {
                blocked.insert(*program);
            }
        }
    }
    // This has to finish before the first program is rewritten, because the loop below looks up
    // each program once in the completed set.
    for (const auto& [id, object] : document.objects)
        subset_fonts_detail::direct_users(document, object, true, blocked);

    // Remembers which programs already have a reason, so that the closing loop over the blocked
    // ids does not list them a second time.
    std::set<ObjectId> reported;
    const auto skip = [&](ObjectId id, std::string_view reason) {
        report.skipped.emplace_back(id, std::string(reason));
        reported.insert(id);
    };
    for (const auto& [program_id, program_users] : users) {
        if (blocked.contains(program_id)) {
            skip(program_id, "shared with an unsupported or direct font");
            continue;
        }
        const Stream* stream = sf_stream(document, program_id);
        if (stream == nullptr) {
            skip(program_id, "missing program");
            continue;
        }
        // The last value is true only when the codes are known and the program does not belong to
        // a form font, which is when the collected codes can be taken as complete for it.
        const KeptContext context{document, usage.codes ? &*usage.codes : nullptr, &reaches,
                                  usage.codes.has_value() && !usage.form_programs.contains(program_id)};
        if (!stream->allows_compression) {
            skip(program_id, "caller disabled font stream compression");
            continue;
        }
        // With these keys the program lives in another file, so the bytes held in this stream are
        // not the ones a reader would use.
        if (stream->dict.has("F") || stream->dict.has("FFilter") || stream->dict.has("FDecodeParms")) {
            skip(program_id, "external font program");
            continue;
        }
        Bytes data;
        if (stream->dict.has("Filter")) {
            // Bounded like every step's decode: a font stream that inflates
            // past the limit is a bomb in the desktop process, not a font.
            auto read = pdfa_rules::decode_for_step(document, *stream);
            // A partial decode is refused as well as a failed one, since a program cut short would
            // be subset from incomplete tables.
            if (!read.decoded || !read.complete || read.over_limit) {
                skip(program_id, "undecodable font program");
                continue;
            }
            data = std::move(read.bytes);
        } else {
            data = stream->content;
        }
        const auto subtype = sf_subtype_of_stream(*stream);
        const bool cff = subtype == "Type1C" || subtype == "CIDFontType0C";

        std::variant<Bytes, std::string_view> subset = std::string_view("unparseable font");
        std::uint32_t dropped = 0;
        GlyphSet kept_set;
        if (cff) {
            const auto table = cff_parser::cff::Table::parse(data);
            if (!table) {
                skip(program_id, "unparseable CFF");
                continue;
            }
            auto kept = cff_kept_glyphs(context, *table, program_users);
            if (const auto* reason = std::get_if<std::string_view>(&kept)) {
                skip(program_id, *reason);
                continue;
            }
            dropped = std::get<KeptGlyphs>(kept).dropped;
            kept_set = std::get<KeptGlyphs>(kept).glyphs;
            // /Widths keeps every code's width: a glyph no filler can give
            // its own stays whole.
            subset = cff_append::retain_charstrings(data, kept_set, cff_append::UnfittedWidth::Keep);
        } else {
            const auto face = pdfa_fonts::open_program_face(data);
            if (!face) {
                skip(program_id, "unparseable font");
                continue;
            }
            const pdfa_fonts::ProgramWidthFace lookups(*face);
            // The glyph count of the program goes along as the limit for glyph ids. Ids that are
            // dropped do not stop the work but are counted and reported at the end.
            auto kept = truetype_kept_glyphs(context, lookups, face->sfnt.glyph_count(), program_users);
            if (const auto* reason = std::get_if<std::string_view>(&kept)) {
                skip(program_id, *reason);
                continue;
            }
            dropped = std::get<KeptGlyphs>(kept).dropped;
            subset = retain_glyphs(data, std::get<KeptGlyphs>(kept).glyphs);
        }
        if (const auto* reason = std::get_if<std::string_view>(&subset)) {
            skip(program_id, *reason);
            continue;
        }
        Bytes& program = std::get<Bytes>(subset);

        // The tag is taken from the uncompressed subset, and this has to happen before the bytes
        // are moved into the replacement. The length is read ahead of the move for the same
        // reason.
        const std::string tag = subset_fonts_detail::subset_tag(program);
        // All edits go to a copy. If compression fails or saves too little, the copy is discarded
        // and the document has not been touched.
        Stream replacement = *stream;
        const std::size_t program_length = program.size();
        const Bytes subset_program = program;
        replacement.set_plain_content(std::move(program));
        // The old parameters describe the previous filter's data and would mislead a decoder of
        // the newly compressed bytes.
        replacement.dict.remove("DecodeParms");
        // Length1 states the decoded size, so an old value would no longer match the shorter
        // program. It is not added where it was absent.
        if (replacement.dict.has("Length1")) {
            replacement.dict.set("Length1", Object(static_cast<std::int64_t>(program_length)));
        }
        if (!replacement.compress_with_level(9)) {
            skip(program_id, "font compression failed");
            continue;
        }
        // Both sizes are compressed sizes. They are read before the insert below, which overwrites
        // the object that the stream pointer refers to.
        const std::uint64_t old_length = stream->content.size();
        const std::uint64_t new_length = replacement.content.size();
        // The gain must exceed 128 bytes for each user. With two users and 10000 old bytes, a
        // result of 9700 counts as 9956 and is accepted, while 9800 counts as 10056 and is
        // skipped. Passing this test also ensures that the subtraction for bytes_saved cannot wrap
        // around.
        if (new_length + 128 * program_users.size() >= old_length) {
            skip(program_id, "no net storage saving");
            continue;
        }
        document.objects.insert_or_assign(program_id, Object(std::move(replacement)));
        sf_rename(document, tag, program_users);
        ++report.programs_subsetted;
        report.bytes_saved += old_length - new_length;
        if (dropped > 0) report.out_of_range_glyphs.emplace_back(program_id, dropped);
    }
    // Whatever is left here was blocked and had no supported user at all. Programs that had both
    // kinds of user were already reported as shared.
    for (const ObjectId& id : blocked) {
        if (!reported.contains(id)) {
            report.skipped.emplace_back(id,
                                        "unsupported program, CMap or direct/shared font requires a different subset "
                                        "strategy");
        }
    }
    return report;
}

}  // namespace pdf_manip::pdfa_subset
