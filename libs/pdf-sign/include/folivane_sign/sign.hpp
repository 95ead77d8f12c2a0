// Signing a PDF file: a signature dictionary, a signature field merged with
// its widget, an optional visible appearance and the AcroForm entries are
// appended to the file as one incremental update, so every byte before it
// (and every earlier signature) stays as it was; the byte range and the CMS
// are then patched into slots reserved at their final size. In a document
// that claims PDF/A the visible appearance's text is in an embedded subset,
// as PDF/A allows no font the file does not carry.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_sign/signer.hpp"
#include "folivane_sign/types.hpp"
#include "pdf_manip/font_embed.hpp"

namespace folivane_sign::sign {

using Bytes = std::vector<std::uint8_t>;

struct SignaturePlacement {
    std::uint32_t page = 1;           // from 1
    std::array<double, 4> rect = {};  // x1, y1, x2, y2 in page space
};

struct SignOptions {
    std::optional<SignaturePlacement> placement;  // present for a visible signature
    std::optional<std::string> reason;
    std::optional<std::string> location;
    std::optional<std::string> contact_info;
    // The field's /T; the first free "SignatureN" of the form when absent.
    std::optional<std::string> field_name;
    std::size_t contents_size = 8192;  // bytes reserved for the CMS
    std::uint8_t docmdp_permissions = 0;
    SubFilter sub_filter = SubFilter::EtsiCadesDetached;
    // A file that needs_repaired_copy is first written whole from what its
    // load mended, and the signature appended to that copy; without this
    // such a file is refused (SignError::damaged_file) and nothing is made.
    bool repair = false;
    // The key of an encrypted file as an earlier load of it decoded it: a
    // file that opens only with its user password is read with it, and the
    // signature's update is encrypted under the file's own key (all but the
    // signature's /Contents). The password itself is never needed here.
    std::shared_ptr<const folivane_objkit::encryption::EncryptionState> encryption_state;
    // A visible signature in a document that claims PDF/A shows its text in
    // an embedded face: the built-in Liberation Sans when it has every
    // character, else the installed face this finds for the characters (one
    // that has them all and allows embedding), else Liberation Sans with "?"
    // for the characters it lacks. `truetype_only` asks for TrueType
    // outlines: PDF/A-1 allows no OpenType (CFF) font program.
    std::function<std::optional<pdf_manip::font_embed::Face>(std::u32string_view chars, bool truetype_only)>
        installed_face;
};

struct Slot {
    std::size_t offset = 0;
    std::size_t width = 0;
};

struct Placeholders {
    std::array<Slot, 4> byte_range_slots;
    std::size_t contents_start = 0;  // the "<" of the /Contents hex string
    std::size_t contents_end = 0;    // just after its ">"
};

// The signed file's bytes; the input is not changed. Reads the system clock.
std::expected<Bytes, signer::SignError> sign_pdf(std::span<const std::uint8_t> bytes,
                                                 const signer::Pkcs12Signer& signer, const SignOptions& options);
// The same at a given signing time (seconds since 1970; earlier counts as 0).
std::expected<Bytes, signer::SignError> sign_pdf(std::span<const std::uint8_t> bytes,
                                                 const signer::Pkcs12Signer& signer, const SignOptions& options,
                                                 std::int64_t unix_seconds);

// The /Contents run of `digits` zeros in angle brackets and the four digit
// runs of the /ByteRange before it.
std::expected<Placeholders, signer::SignError> find_placeholders(std::span<const std::uint8_t> bytes,
                                                                 std::size_t digits);

// Writes [0, contents_start, contents_end, length - contents_end] into the
// slots, each left-aligned and padded with spaces to its width; answers the
// four values.
std::expected<std::array<std::uint64_t, 4>, signer::SignError> patch_byte_range(std::span<std::uint8_t> bytes,
                                                                                const Placeholders& at);

// Records the field in the catalog's AcroForm and sets /SigFlags 3.
std::expected<void, signer::SignError> ensure_acroform(folivane_objkit::document::Document& document,
                                                       folivane_objkit::object::ObjectId field);

// Upper-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// "D:YYYYMMDDHHmmSSZ" for /M.
std::string pdf_date(std::uint64_t unix_seconds);

// The first "SignatureN" (N from 1) that is not a qualified field name of
// the document's form.
std::string first_free_field_name(const folivane_objkit::document::Document& document);

// Whether the catalog's /Perms /DocMDP names a certification with /P 1,
// which allows no change at all, a new signature included.
bool certified_without_changes(const folivane_objkit::document::Document& document);
// The changes the catalog's /Perms /DocMDP certification allows, as its /P:
// 1 none, 2 filling in the form and signing, 3 those and comments; 2 when
// the parameters leave /P out, and 1 for a value that is none of these (a
// change then cannot be said to keep it). None without a certification.
std::optional<int> certification_permissions(const folivane_objkit::document::Document& document);
inline constexpr std::string_view CERTIFIED_NO_CHANGES_TEXT = "the document is certified and allows no changes";
inline constexpr std::string_view DAMAGED_FILE_TEXT =
    "This file is damaged; it has to be saved repaired before it can be signed.";

// Whether a signature appended to the file `document` was loaded from would
// build on damage its load had to mend (the cross-reference data, the page
// tree, a stream's length), which every reader of the signed file would have
// to mend again: such a file is signed as a repaired copy, written whole.
// Mended streams alone do not count in a file that already carries a
// signature, which a whole rewrite would break; usage rights are no such
// signature (a whole rewrite drops them).
bool needs_repaired_copy(const folivane_objkit::document::Document& document);

// The keys of /Perms that name usage rights, and the usage-rights
// signatures the catalog's /Perms names under them.
inline constexpr std::string_view USAGE_RIGHTS_KEYS[] = {"UR3", "UR"};
std::set<folivane_objkit::object::ObjectId> usage_rights_ids(const folivane_objkit::document::Document& document);
// Removes the usage-rights entries from /Perms (and /Perms when nothing else
// is left), and the rights' signature objects that nothing else names;
// whether there were any.
bool drop_usage_rights(folivane_objkit::document::Document& document);

// Whether any dictionary of the document has a /ByteRange (a signature or
// a document time stamp), leaving out the objects named in `except`.
bool has_signature_dictionary(const folivane_objkit::document::Document& document,
                              const std::set<folivane_objkit::object::ObjectId>& except = {});

}  // namespace folivane_sign::sign
