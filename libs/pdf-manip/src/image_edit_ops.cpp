// Moving, replacing and removing one image placement. Every form on the
// placement's path is copied for this drawing before anything in it changes,
// so pages and drawings that share a form keep what they showed.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "folivane_objkit/filters.hpp"
#include "image_edit_internal.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_manip/image_insert.hpp"

namespace pdf_manip::image_edit {

using content_editor::ContentEditor;
using content_editor::multiply_matrix;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::real32;

namespace {

// Depth limit for inherited_use. With eight forms already on the chain, a ninth nested one is not
// searched and the name is simply taken as used.
constexpr std::size_t MAX_INHERITED_DEPTH = 8;

// The two containers hold the same data but are separate types, so that the variant tells a page
// dictionary from a form stream. The two are read and written in different ways throughout.
struct PageContainer {
    ObjectId id;
};
struct FormContainer {
    ObjectId id;
};
using PlacementContainer = std::variant<PageContainer, FormContainer>;

// The answer whenever the handle and the content disagree: the placement is not listed, an index
// lies past the end or is not a Do with a name, or a name no longer leads to an object.
ManipError stale() { return ManipError::message(std::string(STALE_TEXT)); }
ManipError degenerate() { return error::Image{"the image placement has no area on the page"}; }

struct Located {
    ObjectId page;
    Found placement;
};

// Lists the page afresh and looks for the handle's path and operation index. The id is compared
// only when the handle carries one, so a handle without it matches by position alone. Nothing in
// the document changes here, so a handle that does not match fails before any edit starts.
std::expected<Located, ManipError> locate(const Document& document, std::uint32_t page_number,
                                          const PlacementRef& ref) {
    auto collected = collect(document, page_number);
    if (!collected) return std::unexpected(std::move(collected.error()));
    for (Found& f : collected->found) {
        if (f.path == ref.path && f.op_index == ref.op_index && (!ref.id || f.id == ref.id))
            return Located{collected->page, std::move(f)};
    }
    return std::unexpected(stale());
}

// Builds the handle for the edited placement by listing the page again. The edit is already saved
// at this point, so a listing that fails or lacks the placement is no error: the handle just goes
// out without an id, and locate then matches it by path and index.
PlacementRef handle_after(const Document& document, std::uint32_t page_number, const std::vector<std::size_t>& path,
                          std::size_t index) {
    PlacementRef out{std::nullopt, path, index};
    if (auto collected = collect(document, page_number)) {
        for (const Found& f : collected->found) {
            if (f.path == path && f.op_index == index) {
                out.id = f.id;
                break;
            }
        }
    }
    return out;
}

// The form object itself, with the object model's errors.
std::expected<const Stream*, ManipError> form_stream(const Document& document, ObjectId id) {
    if (!document.objects.contains(id))
        return std::unexpected(ManipError(folivane_objkit::error::ObjectNotFound{id.number, id.generation}));
    auto target = document.dereference(Object(id));
    if (!target) return std::unexpected(ManipError(std::move(target.error())));
    const Stream* stream = target->second->if_stream();
    if (!stream)
        return std::unexpected(ManipError(folivane_objkit::error::object_type("Stream", target->second->type_name())));
    return stream;
}

// Null when the object is missing or is not a stream. The pointer leads into the document, so
// changes through it take effect at once.
Stream* form_stream_mut(Document& document, ObjectId id) {
    auto object = document.get_object_mut(id);
    if (!object) return nullptr;
    return (*object)->if_stream();
}

// Counts the references to id written inside this object, through nested arrays, dictionaries and
// stream dictionaries. A reference is compared but never followed, so objects that refer to each
// other in a circle cannot make this loop.
std::size_t count_in(const Object& object, ObjectId id) {
    if (const ObjectId* r = object.if_reference()) return *r == id ? 1 : 0;
    std::size_t n = 0;
    if (const Array* list = object.if_array()) {
        for (const Object& e : *list) n += count_in(e, id);
    } else if (const Dictionary* d = object.if_dict()) {
        for (const auto& e : *d) n += count_in(e.value, id);
    } else if (const Stream* s = object.if_stream()) {
        for (const auto& e : s->dict) n += count_in(e.value, id);
    }
    return n;
}

// Removes the object when nothing (other objects, the trailer) refers to it,
// then its soft mask and mask the same way. A worklist rather than recursion:
// a file may chain masks as deep as it likes.
void drop_if_orphan(Document& document, ObjectId first) {
    std::vector<ObjectId> pending{first};
    while (!pending.empty()) {
        const ObjectId id = pending.back();
        pending.pop_back();
        std::size_t uses = 0;
        for (const auto& [other, object] : document.objects) {
            // An object's reference to itself does not keep it alive.
            if (other != id) uses += count_in(object, id);
        }
        for (const auto& e : document.trailer) uses += count_in(e.value, id);
        if (uses != 0) continue;
        const auto it = document.objects.find(id);
        // An id can be queued twice, for example when /Mask and /SMask name the same object; the
        // second time it is already gone.
        if (it == document.objects.end()) continue;
        // The object is moved out and erased first, so its own references to its masks no longer
        // count when those are checked, while its dictionary can still be read below.
        const Object removed = std::move(it->second);
        document.objects.erase(it);
        if (const Stream* s = removed.if_stream()) {
            // /SMask is looked at before /Mask.
            for (const char* key : {"Mask", "SMask"}) {
                if (const Object* mask = s->dict.find(key); mask && mask->if_reference())
                    pending.push_back(*mask->if_reference());
            }
        }
    }
}

// Gives a copy of the container's resources to edit; nothing reaches the document until
// set_resources. A page may inherit its resources, a form has only its own, and a form without any
// starts from an empty dictionary.
Dictionary resources_of(const Document& document, const PlacementContainer& container) {
    if (const auto* page = std::get_if<PageContainer>(&container))
        return direct_xobjects(document, inherited_resources(document, page->id));
    const ObjectId id = std::get<FormContainer>(container).id;
    Dictionary own;
    if (document.objects.contains(id)) {
        if (auto target = document.dereference(Object(id)); target && target->second->if_stream()) {
            if (const Object* res = target->second->if_stream()->dict.find("Resources")) {
                if (const Dictionary* d = dict_of(document, *res)) own = *d;
            }
        }
    }
    return direct_xobjects(document, std::move(own));
}

void set_resources(Document& document, const PlacementContainer& container, Dictionary res) {
    if (const auto* page = std::get_if<PageContainer>(&container)) {
        auto object = document.get_object_mut(page->id);
        if (!object || !(*object)->if_dict()) return;
        Dictionary& dict = *(*object)->if_dict();
        const Object* old = dict.find("Resources");
        // The id is copied out before the set below, which overwrites the entry that old points
        // to. The orphan check has to follow the set, since until then the page's own reference
        // would still count as a use.
        const std::optional<ObjectId> shared =
            old && old->if_reference() ? std::optional<ObjectId>(*old->if_reference()) : std::nullopt;
        dict.set("Resources", std::move(res));
        // The page's own copy replaces a dictionary it referred to; when
        // nothing else refers to that one, it goes (a clean-up would drop it).
        if (shared) drop_if_orphan(document, *shared);
        return;
    }
    if (Stream* form = form_stream_mut(document, std::get<FormContainer>(container).id))
        form->dict.set("Resources", std::move(res));
}

// A form's content bytes, decoded within the listing's limit: a compressed
// bomb in a form on the path must not exhaust memory.
std::expected<ContentEditor, ManipError> decode_form(const Document& document, const Stream& form) {
    auto bytes = document.decode_stream(form, FORM_DECODE_LIMIT, false);
    if (!bytes) return std::unexpected(ManipError(std::move(bytes.error())));
    return ContentEditor::from_stream(*bytes);
}

// A page is read through its page number, a form through its object id. Both give the operations
// in the order that the path and operation indexes count them.
std::expected<ContentEditor, ManipError> load_ops(const Document& document, std::uint32_t page_number,
                                                  const PlacementContainer& container) {
    if (std::holds_alternative<PageContainer>(container)) return content_editor::editor_for_page(document, page_number);
    auto form = form_stream(document, std::get<FormContainer>(container).id);
    if (!form) return std::unexpected(std::move(form.error()));
    return decode_form(document, **form);
}

// Writes the edited operations back. A form's stream is overwritten in place, so the container
// must already be a private copy from private_container, or other drawings of that form would
// change too.
std::expected<void, ManipError> save_ops(Document& document, std::uint32_t page_number,
                                         const PlacementContainer& container, const ContentEditor& editor) {
    if (const auto* page = std::get_if<PageContainer>(&container)) {
        // The page's content becomes one stream: the streams it no longer
        // uses (and a referenced /Contents array) go when nothing else does.
        std::vector<ObjectId> before = content_editor::get_content_stream_ids(document, page->id);
        if (auto dict = document.get_dictionary(page->id)) {
            if (const Object* contents = (*dict)->find("Contents"); contents && contents->if_reference())
                before.push_back(*contents->if_reference());
        }
        if (auto written = content_editor::write_editor_to_page(document, page_number, editor); !written)
            return written;
        // The old streams are checked only after the write, when the page has let go of them. A
        // stream that another page still refers to stays.
        for (const ObjectId id : before) drop_if_orphan(document, id);
        return {};
    }
    auto bytes = editor.encode();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto packed = folivane_objkit::filters::deflate(*bytes, 6);
    // Compression is used only when it succeeds and saves bytes; a very short content stream is
    // stored plain.
    const bool use_packed = packed && packed->size() < bytes->size();
    Stream* form = form_stream_mut(document, std::get<FormContainer>(container).id);
    if (!form) return std::unexpected(stale());
    // The parameters belonged to the old filter and would be applied to the new data if they
    // stayed.
    form->dict.remove("DecodeParms");
    if (use_packed) {
        form->dict.set("Filter", "FlateDecode");
        form->set_content(std::move(*packed));
    } else {
        form->dict.remove("Filter");
        form->set_content(std::move(*bytes));
    }
    return {};
}

Operation cm_op(const Matrix& m) {
    return Operation("cm", {real32(m[0]), real32(m[1]), real32(m[2]), real32(m[3]), real32(m[4]), real32(m[5])});
}

std::optional<Matrix> matrix_of(std::span<const Object> operands) { return six_numbers(operands); }

std::optional<Matrix> invert(const Matrix& m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    return Matrix{m[3] / det,
                  -m[1] / det,
                  -m[2] / det,
                  m[0] / det,
                  (m[2] * m[5] - m[3] * m[4]) / det,
                  (m[1] * m[4] - m[0] * m[5]) / det};
}

// Whether the drawing at i sits alone in q cm Do Q. apply_unit_transform leaves this very shape,
// so later edits recognise it and change its cm instead of nesting another group. The bounds are
// tested first, so any i may be passed.
bool has_wrapper(const std::vector<Operation>& ops, std::size_t i) {
    return i >= 2 && i + 1 < ops.size() && ops[i - 2].operator_ == "q" && ops[i - 1].operator_ == "cm" &&
           ops[i + 1].operator_ == "Q";
}

// Puts x in front of the drawing's matrix, so x works in the image's own unit square. Returns the
// new index of the drawing operation, which the caller needs for the handle.
std::expected<std::size_t, ManipError> apply_unit_transform(std::vector<Operation>& ops, std::size_t i,
                                                            const Matrix& x) {
    if (has_wrapper(ops, i)) {
        if (const auto old = matrix_of(ops[i - 1].operands)) {
            // A cm multiplies from the left, so x goes before the old matrix: the image gets x
            // first and then its former placement. The number of operations stays the same, and so
            // does the index.
            ops[i - 1] = cm_op(multiply_matrix(x, *old));
            return i;
        }
    }
    if (i >= ops.size()) return std::unexpected(stale());
    Operation drawn = ops[i];
    // The slot at i becomes the closing Q and three operations go in before it. With the drawing
    // at 4, the result is q at 4, cm at 5, Do at 6 and Q at 7, hence the returned i + 2.
    ops[i] = Operation("Q", {});
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(i), {Operation("q", {}), cm_op(x), std::move(drawn)});
    return i + 2;
}

// A move of an image drawn inside a clip of its own, as office programs
// write every picture (q <path> W n [q cm] Do [Q] Q): the clip goes with the
// picture, or the picture at its new place is clipped away. `moved` maps
// page space from the old place to the new one; the placement is drawn with
// `drawn` (its matrix at the Do). The transform goes in after the group's q
// (or folds into a cm already there), in the clip's own space, so the path
// and the picture move together and nothing else is touched. The new index
// of the drawing operation; none when the drawing has no such clip.
std::optional<std::size_t> move_with_own_clip(std::vector<Operation>& ops, std::size_t i, const Matrix& drawn,
                                              const Matrix& moved) {
    if (i >= ops.size()) return std::nullopt;
    const bool wrapped = has_wrapper(ops, i);
    Matrix wrapper{1, 0, 0, 1, 0, 0};
    if (wrapped) {
        const auto m = matrix_of(ops[i - 1].operands);
        if (!m) return std::nullopt;
        wrapper = *m;
    }
    const std::size_t after = wrapped ? i + 2 : i + 1;
    const std::size_t before = wrapped ? i - 2 : i;
    // The clip needs at least a path operation, W and n before the drawing, and the group's Q must
    // follow directly. Each return of none comes before any change to ops, so the caller can fall
    // back to apply_unit_transform on the same operations.
    if (after >= ops.size() || ops[after].operator_ != "Q" || before < 3) return std::nullopt;
    std::size_t j = before - 1;
    if (ops[j].operator_ != "n" || (ops[j - 1].operator_ != "W" && ops[j - 1].operator_ != "W*")) return std::nullopt;
    // Walks back from the W over the path, leaving k at its first operation. In q re W n Do Q the
    // drawing is at 4, n at 3 and W at 2, so k ends at 1 and the q is at 0.
    std::size_t k = j - 1;
    while (k > 0 && is_path_construction(ops[k - 1].operator_)) --k;
    if (k == j - 1 || k == 0) return std::nullopt;
    // The clip's space: the CTM at the Do without the wrapper's cm.
    const auto unwrap = invert(wrapper);
    if (!unwrap) return std::nullopt;
    const Matrix clip_space = multiply_matrix(*unwrap, drawn);
    const auto back = invert(clip_space);
    if (!back) return std::nullopt;
    // Expresses the page-space move in the clip's space: into page space, moved, and back again.
    // Placed before the clip's matrix it gives clip_space followed by moved, which is the wanted
    // result for path and picture alike.
    const Matrix local = multiply_matrix(multiply_matrix(clip_space, moved), *back);
    if (ops[k - 1].operator_ == "q") {
        ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(k), cm_op(local));
        // One cm went in ahead of the drawing, so its index grows by one.
        return i + 1;
    }
    // A cm right after the q is folded rather than doubled, so moving the same picture again and
    // again does not pile up operations.
    if (ops[k - 1].operator_ == "cm" && k >= 2 && ops[k - 2].operator_ == "q") {
        const auto old = matrix_of(ops[k - 1].operands);
        if (!old) return std::nullopt;
        ops[k - 1] = cm_op(multiply_matrix(local, *old));
        return i;
    }
    return std::nullopt;
}

bool uses_name(std::span<const Operation> ops, std::string_view name) {
    return std::any_of(ops.begin(), ops.end(), [&](const Operation& op) {
        return op.operator_ == "Do" && !op.operands.empty() && op.operands[0].if_name() &&
               *op.operands[0].if_name() == name;
    });
}

// Whether a form without resources of its own, drawn by these operations,
// draws the name (it sees the container's resources).
bool inherited_use(const Document& document, const Dictionary& res, std::span<const Operation> ops,
                   std::string_view name, std::vector<ObjectId>& chain) {
    for (const Operation& op : ops) {
        if (op.operator_ != "Do" || op.operands.empty() || !op.operands[0].if_name()) continue;
        const auto id = xobject_id(res, *op.operands[0].if_name());
        if (!id || !document.objects.contains(*id)) continue;
        auto target = document.dereference(Object(*id));
        if (!target || !target->second->if_stream()) continue;
        const Stream& form = *target->second->if_stream();
        if (subtype(form) != "Form" || std::find(chain.begin(), chain.end(), *id) != chain.end()) continue;
        // A form with a resource dictionary of its own looks names up there, so the container's
        // entry does not matter to it.
        if (const Object* own = form.dict.find("Resources"); own && dict_of(document, *own)) continue;
        auto inner = decode_form(document, form);
        if (!inner) continue;
        // Past the depth limit the answer is yes: an entry kept without need costs little, while
        // one removed too early would lose a picture.
        if (chain.size() >= MAX_INHERITED_DEPTH) return true;
        // The chain holds the forms now being searched and stops a form that draws itself. Each is
        // taken off again afterwards, so the same form may be visited along another branch.
        chain.push_back(*id);
        const bool used =
            uses_name(inner->operations, name) || inherited_use(document, res, inner->operations, name, chain);
        chain.pop_back();
        if (used) return true;
    }
    return false;
}

// Drops a name from the container's resources once nothing there draws it, then the object behind
// it if it has no other use. The operations passed in must be the edited ones, as the old ones
// would still show the name in use.
void release(Document& document, const PlacementContainer& container, std::string_view name, ObjectId id,
             std::span<const Operation> ops) {
    if (uses_name(ops, name)) return;
    Dictionary res = resources_of(document, container);
    std::vector<ObjectId> chain;
    if (inherited_use(document, res, ops, name, chain)) return;
    if (Object* xobjects = res.find_mut("XObject"); xobjects && xobjects->if_dict()) xobjects->if_dict()->remove(name);
    set_resources(document, container, std::move(res));
    // Must come after set_resources, because the entry just removed would otherwise count as a
    // reference. An object that is also listed under another name or by another form survives.
    drop_if_orphan(document, id);
}

// Tries prefix1, prefix2 and so on until a name is free. Only an entry holding a reference counts
// as taken; anything else under that name will be replaced by set_xobject.
std::string unique_name(const Dictionary& res, std::string_view prefix) {
    const Object* xobjects = res.find("XObject");
    const Dictionary* d = xobjects ? xobjects->if_dict() : nullptr;
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}{}", prefix, n);
        const Object* taken = d ? d->find(candidate) : nullptr;
        if (!taken || !taken->if_reference()) return candidate;
    }
}

// Adds the entry only when /XObject is a direct dictionary inside res, which is why callers pass
// resources that went through direct_xobjects. Otherwise it does nothing.
void set_xobject(Dictionary& res, std::string_view name, ObjectId id) {
    if (Object* xobjects = res.find_mut("XObject"); xobjects && xobjects->if_dict())
        xobjects->if_dict()->set(name, Object(id));
}

// Walks the path from the page inwards. At each step it copies the form, points this one Do at the
// copy and goes on inside the copy, so a step never edits a shared form. An empty path returns the
// page itself and writes nothing. Only operands change, so the indexes in the path and the
// placement's own index stay valid.
std::expected<PlacementContainer, ManipError> private_container(Document& document, std::uint32_t page_number,
                                                                ObjectId page, const std::vector<std::size_t>& path) {
    PlacementContainer current = PageContainer{page};
    for (const std::size_t f : path) {
        auto editor = load_ops(document, page_number, current);
        if (!editor) return std::unexpected(std::move(editor.error()));
        auto& ops = editor->operations;
        if (f >= ops.size() || ops[f].operator_ != "Do" || ops[f].operands.empty() || !ops[f].operands[0].if_name())
            return std::unexpected(stale());
        const std::string name = *ops[f].operands[0].if_name();
        Dictionary res = resources_of(document, current);
        const auto id = xobject_id(res, name);
        if (!id) return std::unexpected(stale());
        auto form = form_stream(document, *id);
        if (!form) return std::unexpected(std::move(form.error()));

        Stream copy = **form;
        const Object* own = copy.dict.find("Resources");
        const Dictionary* own_dict = own ? dict_of(document, *own) : nullptr;
        // A form without resources has been using its container's, so the copy gets them written
        // in. This happens before the copy's name is added to res, so the copy does not end up
        // referring to itself.
        copy.dict.set("Resources", own_dict ? direct_xobjects(document, *own_dict) : res);
        const ObjectId copy_id = document.add_object(std::move(copy));

        const std::string copy_name = unique_name(res, "FolivaneFm");
        set_xobject(res, copy_name, copy_id);
        set_resources(document, current, std::move(res));
        ops[f].operands = {Object::name(copy_name)};
        if (auto saved = save_ops(document, page_number, current, *editor); !saved)
            return std::unexpected(std::move(saved.error()));
        // The original form goes if this was its last use. On a second edit, FolivaneFm1 is copied
        // to FolivaneFm2 and then released here, so repeated edits do not collect old copies.
        release(document, current, name, *id, ops);
        current = FormContainer{copy_id};
    }
    return current;
}

bool finite4(const std::array<double, 4>& r) {
    return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// Scales and shifts the placement so that its bounding box fills rect, whose corners may come in
// any order. The rectangle and the old matrix are checked before private_container, so a bad
// request leaves the document unchanged.
std::expected<PlacementRef, ManipError> set_placement_rect(Document& document, std::uint32_t page_number,
                                                           const PlacementRef& ref, std::array<double, 4> rect) {
    auto located = locate(document, page_number, ref);
    if (!located) return std::unexpected(std::move(located.error()));
    const Found& placement = located->placement;
    const double width = std::max(rect[0], rect[2]) - std::min(rect[0], rect[2]);
    const double height = std::max(rect[1], rect[3]) - std::min(rect[1], rect[3]);
    // Written as not at least, so that a NaN fails the test as well.
    if (!finite4(rect) || !(width >= 0.01) || !(height >= 0.01))
        return std::unexpected(error::Image{"the image rectangle is empty or not finite"});
    const double nx = std::min(rect[0], rect[2]);
    const double ny = std::min(rect[1], rect[3]);
    const double old_width = placement.bbox[2] - placement.bbox[0];
    const double old_height = placement.bbox[3] - placement.bbox[1];
    const auto inverse = invert(placement.matrix);
    if (!(old_width >= 1e-9) || !(old_height >= 1e-9) || !inverse) return std::unexpected(degenerate());
    const double sx = width / old_width;
    const double sy = height / old_height;
    // Maps the old box to the new one in page space. From 100 100 200 150 to 50 50 250 150 both
    // scales are 2 and both shifts are 50 - 200 = -150, so x 100 goes to 50 and x 200 to 250.
    const Matrix t{sx, 0, 0, sy, nx - placement.bbox[0] * sx, ny - placement.bbox[1] * sy};
    // The same move expressed in the image's unit square: put before the old matrix, x gives the
    // old matrix followed by t. This form suits a cm placed right at the drawing, as
    // apply_unit_transform does.
    const Matrix x = multiply_matrix(multiply_matrix(placement.matrix, t), *inverse);

    auto container = private_container(document, page_number, located->page, ref.path);
    if (!container) return std::unexpected(std::move(container.error()));
    auto editor = load_ops(document, page_number, *container);
    if (!editor) return std::unexpected(std::move(editor.error()));
    std::expected<std::size_t, ManipError> index = std::unexpected(stale());
    // The clip variant takes t in page space and is tried first, because a transform at the
    // drawing alone would leave the clip behind. Without such a clip, x is applied at the drawing.
    if (auto clipped = move_with_own_clip(editor->operations, ref.op_index, placement.matrix, t))
        index = *clipped;
    else
        index = apply_unit_transform(editor->operations, ref.op_index, x);
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto saved = save_ops(document, page_number, *container, *editor); !saved)
        return std::unexpected(std::move(saved.error()));
    return handle_after(document, page_number, ref.path, *index);
}

// Draws the new image inside the old one's frame, keeping its proportions and centring it.
// Position, rotation and slant come from the old matrix, which stays in force.
std::expected<PlacementRef, ManipError> replace_placement_image(Document& document, std::uint32_t page_number,
                                                                const PlacementRef& ref,
                                                                std::span<const std::uint8_t> image) {
    auto located = locate(document, page_number, ref);
    if (!located) return std::unexpected(std::move(located.error()));
    const Found old = std::move(located->placement);
    const Matrix& m = old.matrix;
    // The lengths of the frame's two sides, taken from the matrix columns' images of the unit
    // square, so they hold for a rotated picture too, where the bounding box would be too large.
    const double sx = std::hypot(m[0], m[1]);
    const double sy = std::hypot(m[2], m[3]);
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx < 1e-9 || sy < 1e-9) return std::unexpected(degenerate());

    const bool jpeg = image.size() > 2 && image[0] == 0xFF && image[1] == 0xD8 && image[2] == 0xFF;
    const bool png =
        !jpeg && image.size() > 7 && image[0] == 0x89 && image[1] == 0x50 && image[2] == 0x4E && image[3] == 0x47;
    if (!jpeg && !png) return std::unexpected(error::Image{"unsupported image data: expected JPEG or PNG"});
    auto built =
        jpeg ? image_insert::create_jpeg_xobject(document, image) : image_insert::create_png_xobject(document, image);
    if (!built) return std::unexpected(std::move(built.error()));

    const double w = built->pixel_width;
    const double h = built->pixel_height;
    // The largest scale at which the image fits both ways. A frame of 200 by 100 and an image of
    // 400 by 400 pixels give min(0.5, 0.25) = 0.25, so kx is 0.5, ky is 1 and the image is shifted
    // by 0.25 of the frame's width to sit in the middle.
    const double t = std::min(sx / std::max(w, 1.0), sy / std::max(h, 1.0));
    const double kx = t * w / sx;
    const double ky = t * h / sy;
    const Matrix u{kx, 0, 0, ky, (1 - kx) / 2, (1 - ky) / 2};

    auto container = private_container(document, page_number, located->page, ref.path);
    if (!container) return std::unexpected(std::move(container.error()));
    Dictionary res = resources_of(document, *container);
    const std::string name = unique_name(res, "FolivaneIm");
    set_xobject(res, name, built->object_id);
    set_resources(document, *container, std::move(res));

    auto editor = load_ops(document, page_number, *container);
    if (!editor) return std::unexpected(std::move(editor.error()));
    auto& ops = editor->operations;
    if (ref.op_index >= ops.size()) return std::unexpected(stale());
    // The whole operation is replaced, not just its operand, so it becomes a Do by name whatever
    // drew the old image.
    ops[ref.op_index] = Operation("Do", {Object::name(name)});
    auto index = apply_unit_transform(ops, ref.op_index, u);
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto saved = save_ops(document, page_number, *container, *editor); !saved)
        return std::unexpected(std::move(saved.error()));
    // Comes after the save and with the edited operations, so the old image is dropped only if
    // neither this container nor anything else in the document still uses it. A placement without
    // a name or object has nothing to release.
    if (old.name && old.xobject) release(document, *container, *old.name, *old.xobject, ops);
    return handle_after(document, page_number, ref.path, *index);
}

// Takes out the drawing operation and saves, then releases the image as a replacement does. Later
// operations in the same container move down, so handles to placements after this one no longer
// fit.
std::expected<void, ManipError> remove_placement(Document& document, std::uint32_t page_number,
                                                 const PlacementRef& ref) {
    auto located = locate(document, page_number, ref);
    if (!located) return std::unexpected(std::move(located.error()));
    const Found old = std::move(located->placement);
    auto container = private_container(document, page_number, located->page, ref.path);
    if (!container) return std::unexpected(std::move(container.error()));
    auto editor = load_ops(document, page_number, *container);
    if (!editor) return std::unexpected(std::move(editor.error()));
    auto& ops = editor->operations;
    const std::size_t i = ref.op_index;
    if (has_wrapper(ops, i)) {
        // Takes the whole q cm Do Q, as the group would be empty without its drawing. The end is
        // exclusive: with the drawing at 5, operations 3 to 6 go. Without a wrapper only the
        // drawing goes, and any clip or state around it stays.
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i - 2), ops.begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else if (i < ops.size()) {
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (auto saved = save_ops(document, page_number, *container, *editor); !saved)
        return std::unexpected(std::move(saved.error()));
    if (old.name && old.xobject) release(document, *container, *old.name, *old.xobject, ops);
    return {};
}

}  // namespace pdf_manip::image_edit
