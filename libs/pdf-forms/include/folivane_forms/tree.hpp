// The AcroForm of a document as the read side sees it: an arena of field and
// widget nodes in the order the walk read them (a parent before its kids),
// with the form's defaults. A snapshot: it owns copies of everything and is
// tied to the document only by object identifiers.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folivane_forms/facade.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace folivane_forms::tree {

struct FieldId {
    std::size_t value = 0;
    friend auto operator<=>(const FieldId&, const FieldId&) = default;
    template <class H>
    friend H AbslHashValue(H h, const FieldId& id) {
        return H::combine(std::move(h), id.value);
    }
};

enum class FieldType : std::uint8_t { Text, Button, Choice, Signature };

// A /V or /DV: one text, or the texts of an array.
struct FieldValue {
    enum class Kind : std::uint8_t { Text, List };
    Kind kind = Kind::Text;
    std::string text;
    std::vector<std::string> list;

    static FieldValue of_text(std::string t) { return {Kind::Text, std::move(t), {}}; }
    static FieldValue of_list(std::vector<std::string> l) { return {Kind::List, {}, std::move(l)}; }
    // The text, or the list joined with ", ".
    std::string joined() const;
    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// One /Opt entry. (`export` is a C++ keyword, hence `export_value`.)
struct ChoiceOption {
    std::string export_value;
    std::string display;
    friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

struct MkDict {
    std::optional<std::vector<float>> border_color;
    std::optional<std::vector<float>> background_color;
    std::optional<std::string> caption;
    std::optional<std::string> rollover_caption;
    std::optional<std::string> alternate_caption;
    std::optional<std::uint32_t> text_position;
    std::optional<std::uint32_t> rotation;
};

struct Border {
    float width = 1.0f;
    char style = 'S';
};

struct FieldNode {
    std::optional<std::size_t> page_index;
    // The other pages whose /Annots list the same widget (pages sharing one
    // annotation array), in page order: each draws it, though it is filled
    // on `page_index`.
    std::vector<std::size_t> other_pages;
    std::optional<FieldId> parent;
    std::vector<FieldId> children;
    std::string partial_name;
    // Whether the dictionary has a /T at all: a kid with an empty /T is a
    // field of its own (named like its parent), a kid without one a widget.
    bool has_partial_name = false;
    std::optional<std::string> alternate_name;
    std::optional<std::string> mapping_name;
    std::optional<FieldType> field_type;
    std::uint32_t flags = 0;
    std::optional<FieldValue> value;
    std::optional<FieldValue> default_value;
    std::optional<std::string> da;
    std::optional<std::uint8_t> quadding;
    std::optional<std::uint32_t> max_len;
    std::vector<ChoiceOption> options;
    std::optional<std::uint32_t> top_index;
    std::optional<std::array<float, 4>> rect;
    std::optional<std::string> appearance_state;
    std::optional<std::string> on_state;
    std::optional<MkDict> mk;
    // The quarter turn of the normal appearance's /Matrix (the stream shown
    // in the widget's /AS state when /N holds several): how its text runs
    // when /MK /R does not say.
    std::optional<std::uint32_t> appearance_turn;
    std::optional<Border> border;
    std::optional<pdf_syntax::object::ObjectIdentifier> object_id;
    bool has_additional_actions = false;
    // The annotation flags /F of a widget (or of a field merged with it).
    std::optional<std::uint32_t> annotation_flags;
};

class FieldTree final : public facade::FormAccess {
public:
    std::vector<FieldNode> nodes;
    std::vector<FieldId> co_fields;
    std::optional<std::string> da;
    absl::flat_hash_map<FieldId, std::string> calculate_scripts;
    std::uint32_t sig_flags = 0;
    bool need_appearances = false;
    std::optional<std::uint8_t> quadding;

    const FieldNode& node(FieldId id) const { return nodes[id.value]; }
    // The non-empty partial names from the root down, joined with ".".
    std::string fully_qualified_name(FieldId id) const;
    // The nodes without children, ascending.
    std::vector<FieldId> terminal_fields() const;
    // The first terminal node (in walk order) whose qualified name is `name`.
    std::optional<FieldId> find_by_name(std::string_view name) const;
    // The field a terminal node belongs to: the node itself when it has a /T
    // or no parent, else its parent (a widget below its field). The writable
    // side's lookup by name answers this node's dictionary.
    FieldId field_of(FieldId id) const;

    // The value a terminal node holds or inherits, joined as get_value
    // joins it: each of two fields that share a name has its own.
    std::optional<std::string> value_of(FieldId id) const;
    std::optional<std::string> get_value(std::string_view name) const override;
    std::expected<void, facade::FormError> set_value(std::string_view name, std::string_view value) override;

private:
    // Qualified name to the first terminal node of that name, built on the
    // first lookup: a lookup per field of a large form would otherwise build
    // every leaf's name each time. Names do not change once the tree is read.
    using NameIndex = absl::flat_hash_map<std::string, FieldId>;
    mutable std::shared_ptr<const NameIndex> name_index_;
    mutable std::size_t indexed_nodes_ = 0;
};

}  // namespace folivane_forms::tree
