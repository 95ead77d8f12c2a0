/*
 * Turns the library's error values into text in two forms: message() gives prose for users, and
 * debug() gives the variant name with its payload for logs. The top-level Error holds a variant,
 * and both methods visit it with a branch for each alternative, handing nested errors to their own
 * message() or debug() and wrapping the result. Plain enums go through the free functions message
 * and variant_name instead. The encryption and CMap errors live in their own namespaces but follow
 * the same pair of methods. Error::source() returns the nested text alone, without the outer
 * prefix.
 */
#include "folivane_objkit/error.hpp"

#include <fmt/format.h>

#include <cstring>

#include "utf8.hpp"

namespace folivane_objkit::error {

namespace {

// Only the Unimplemented branch of Error::message() prints this address; debug() leaves it out.
constexpr std::string_view ISSUE_TRACKER = "https://github.com/folivane/folivane/issues";

// Rust-like debug quoting of a text.
std::string debug_quoted(std::string_view text) { return fmt::format("{:?}", text); }

// Gives the kind as Error::debug() prints it inside IO(...). The switch has no default, so a
// compiler with switch warnings on can point out an enumerator that was added without a name here.
const char* io_kind_name(IoError::Kind k) {
    switch (k) {
        case IoError::Kind::NotFound:
            return "NotFound";
        case IoError::Kind::PermissionDenied:
            return "PermissionDenied";
        case IoError::Kind::AlreadyExists:
            return "AlreadyExists";
        case IoError::Kind::InvalidInput:
            return "InvalidInput";
        case IoError::Kind::InvalidData:
            return "InvalidData";
        case IoError::Kind::UnexpectedEof:
            return "UnexpectedEof";
        case IoError::Kind::WriteZero:
            return "WriteZero";
        case IoError::Kind::OutOfMemory:
            return "OutOfMemory";
        case IoError::Kind::FileTooLarge:
            return "FileTooLarge";
        case IoError::Kind::Other:
            return "Other";
    }
    // Reached only when k holds a value outside the enumerators above; such a value is reported
    // like Other.
    return "Other";
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run and callers may keep
// them. Error::message() puts this text behind its own prefix, and Error::source() returns it
// alone.
std::string_view message(ParseError e) {
    switch (e) {
        case ParseError::EndOfInput:
            return "unexpected end of input";
        case ParseError::InvalidContentStream:
            return "invalid content stream";
        case ParseError::InvalidFileHeader:
            return "invalid file header";
        case ParseError::InvalidTrailer:
            return "invalid file trailer";
        case ParseError::InvalidXref:
            return "invalid cross reference table";
    }
    // Without this return, a value outside the enumerators would run off the end of the function,
    // which is undefined behaviour; the caller gets an empty view instead.
    return {};
}

// Spelled exactly like the enumerators, since Error::debug() places the result inside Parse(...),
// as in "Parse(InvalidTrailer)". Renaming an enumerator means changing its string by hand.
std::string_view variant_name(ParseError e) {
    switch (e) {
        case ParseError::EndOfInput:
            return "EndOfInput";
        case ParseError::InvalidContentStream:
            return "InvalidContentStream";
        case ParseError::InvalidFileHeader:
            return "InvalidFileHeader";
        case ParseError::InvalidTrailer:
            return "InvalidTrailer";
        case ParseError::InvalidXref:
            return "InvalidXref";
    }
    return {};
}

// Completes the Xref text of Error::message(): PrevStart reads "failed parsing cross reference
// table: invalid start value in Prev field".
std::string_view message(XrefError e) {
    switch (e) {
        case XrefError::Start:
            return "invalid start value";
        case XrefError::PrevStart:
            return "invalid start value in Prev field";
        case XrefError::StreamStart:
            return "invalid start value of XRefStm";
    }
    return {};
}

std::string_view variant_name(XrefError e) {
    switch (e) {
        case XrefError::Start:
            return "Start";
        case XrefError::PrevStart:
            return "PrevStart";
        case XrefError::StreamStart:
            return "StreamStart";
    }
    return {};
}

// The kind decides which field has meaning here: the two ASCII filters print reason, while
// MemoryLimitExceeded prints limit and ignores reason.
std::string DecompressError::message() const {
    switch (kind) {
        case Kind::Ascii85:
            return fmt::format("decoding ASCII85 failed: {}", reason);
        case Kind::AsciiHex:
            return fmt::format("decoding ASCIIHex failed: {}", reason);
        case Kind::MemoryLimitExceeded:
            return fmt::format("decompressed output exceeded the {}-byte limit (possible decompression bomb)", limit);
    }
    return {};
}

// Quotes and escapes reason, so control characters or quotes in it cannot break up a log line. The
// doubled braces are fmt escapes for single ones: a limit of 1024 gives "MemoryLimitExceeded {
// limit: 1024 }".
std::string DecompressError::debug() const {
    switch (kind) {
        case Kind::Ascii85:
            return fmt::format("Ascii85({})", debug_quoted(reason));
        case Kind::AsciiHex:
            return fmt::format("AsciiHex({})", debug_quoted(reason));
        case Kind::MemoryLimitExceeded:
            return fmt::format("MemoryLimitExceeded {{ limit: {} }}", limit);
    }
    return {};
}

// Sorts an errno value into a portable Kind and keeps the number itself next to the text. The code
// comes in as an argument, so the caller must save errno before any other call can overwrite it.
// Codes without a case stay Kind::Other but still get their system text. UnexpectedEof,
// InvalidData and WriteZero are never produced here.
IoError IoError::from_errno(int err) {
    Kind kind = Kind::Other;
    switch (err) {
        case ENOENT:
            kind = Kind::NotFound;
            break;
        // Both codes mean that the system refused the operation, so they share one kind; the
        // number in the message still tells them apart.
        case EACCES:
        case EPERM:
            kind = Kind::PermissionDenied;
            break;
        case EEXIST:
            kind = Kind::AlreadyExists;
            break;
        case EINVAL:
            kind = Kind::InvalidInput;
            break;
        case ENOMEM:
            kind = Kind::OutOfMemory;
            break;
        case EFBIG:
            kind = Kind::FileTooLarge;
            break;
        default:
            break;
    }
    // For ENOENT on Linux the text is "No such file or directory (os error 2)". The wording comes
    // from the platform, so code should test kind or the number rather than the message. fmt
    // copies the text at once, which matters because a later strerror call may reuse its buffer.
    return IoError{kind, fmt::format("{} (os error {})", std::strerror(err), err), err};
}

// Builds the plain error first and then changes only its message, so kind and number are the same
// as without a context. With the context "a.pdf", ENOENT becomes "a.pdf: No such file or directory
// (os error 2)" on Linux.
IoError IoError::from_errno(int err, std::string_view context) {
    IoError e = from_errno(err);
    // The right side is a complete new string before the assignment happens, so reading e.message
    // while replacing it is fine.
    e.message = fmt::format("{}: {}", context, e.message);
    return e;
}

// The raw key bytes pass through lossy_utf8 before they are stored, so the error holds converted
// text. Compare that text with a dictionary's raw key only with this in mind.
Error dict_key(std::string_view key_bytes) { return DictKey{detail::lossy_utf8(key_bytes)}; }

// Visits the variant with one generic lambda that is instantiated once for each alternative. The
// explicit std::string return type lets branches return literals, concatenations or fmt results
// alike. A new alternative needs a branch both here and in debug().
std::string Error::message() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The chain must use if constexpr: branches that do not match T are discarded before
            // they are instantiated, so v.feature is compiled only for the type that has it. A
            // plain if would fail to compile for the other alternatives.
            if constexpr (std::is_same_v<T, Unimplemented>) {
                return fmt::format(
                    "missing feature of objkit: {}; please open an issue at {} to let the developers know of your "
                    "usecase",
                    v.feature, ISSUE_TRACKER);
            } else if constexpr (std::is_same_v<T, ObjectType>) {
                return fmt::format("object has wrong type; expected type {} but found type {}", v.expected, v.found);
            } else if constexpr (std::is_same_v<T, DictType>) {
                return "dictionary has wrong type: ";
            } else if constexpr (std::is_same_v<T, AlreadyEncrypted>) {
                return "PDF document is already encrypted";
            } else if constexpr (std::is_same_v<T, CharacterEncoding>) {
                return "invalid character encoding";
            } else if constexpr (std::is_same_v<T, Decompress>) {
                return "couldn't decompress stream " + v.error.message();
            } else if constexpr (std::is_same_v<T, Parse>) {
                // The error:: qualifier is required. Inside a member of Error, a bare message
                // would find Error::message() and hide the free overloads for ParseError and
                // XrefError.
                return fmt::format("couldn't parse input: {}", error::message(v.error));
            } else if constexpr (std::is_same_v<T, Decryption>) {
                return "decryption error: " + v.error.message();
            } else if constexpr (std::is_same_v<T, DictKey>) {
                return fmt::format("missing required dictionary key \"{}\"", v.key);
            } else if constexpr (std::is_same_v<T, InvalidInlineImage>) {
                return "invalid inline image: " + v.text;
            } else if constexpr (std::is_same_v<T, InvalidOutline>) {
                return "invalid document outline: " + v.text;
            } else if constexpr (std::is_same_v<T, InvalidStream>) {
                return "invalid stream: " + v.text;
            } else if constexpr (std::is_same_v<T, InvalidObjectStream>) {
                return "invalid object stream: " + v.text;
            } else if constexpr (std::is_same_v<T, InvalidOffset>) {
                return "invalid byte offset";
            } else if constexpr (std::is_same_v<T, IO>) {
                // Here message is a data field, not a method as on most nested errors; it already
                // holds any context added by from_errno.
                return "IO error: " + v.error.message;
            } else if constexpr (std::is_same_v<T, NoOutline>) {
                return "PDF document does not have an outline";
            } else if constexpr (std::is_same_v<T, NotEncrypted>) {
                return "PDF document is not encrypted";
            } else if constexpr (std::is_same_v<T, InvalidPassword>) {
                return "invalid password for encrypted PDF";
            } else if constexpr (std::is_same_v<T, PasswordRequired>) {
                return "PDF is encrypted and requires a password";
            } else if constexpr (std::is_same_v<T, MissingXrefEntry>) {
                return "missing xref entry";
            } else if constexpr (std::is_same_v<T, ObjectNotFound>) {
                // Prints object number, then generation, separated by a space as in PDF syntax:
                // number 12 with generation 0 gives "object ID 12 0 not found".
                return fmt::format("object ID {} {} not found", v.number, v.generation);
            } else if constexpr (std::is_same_v<T, ReferenceCycle>) {
                return fmt::format("reference cycle with object ID {} {}", v.number, v.generation);
            } else if constexpr (std::is_same_v<T, PageNumberNotFound>) {
                return "page number not found";
            } else if constexpr (std::is_same_v<T, NumericCast>) {
                return "numberic type cast failed: " + v.text;
            } else if constexpr (std::is_same_v<T, ReferenceLimit>) {
                return "dereferencing object reached limit, may indicate a reference cycle";
            } else if constexpr (std::is_same_v<T, TextStringDecode>) {
                return "decoding text string failed";
            } else if constexpr (std::is_same_v<T, Xref>) {
                return fmt::format("failed parsing cross reference table: {}", error::message(v.error));
            } else if constexpr (std::is_same_v<T, IndirectObject>) {
                return fmt::format("invalid indirect object at byte offset {}", v.offset);
            } else if constexpr (std::is_same_v<T, ObjectIdMismatch>) {
                return "found object ID does not match expected object ID";
            } else if constexpr (std::is_same_v<T, Image>) {
                return "image error: " + v.error.message;
            } else if constexpr (std::is_same_v<T, Syntax>) {
                return "syntax error in content stream: " + v.text;
            } else if constexpr (std::is_same_v<T, ToUnicodeCMap>) {
                return "failed parsing ToUnicode CMap: " + v.error.message();
            } else if constexpr (std::is_same_v<T, TryFromInt>) {
                return fmt::format("converting integer: {}", v.error.message());
            } else if constexpr (std::is_same_v<T, UnsupportedSecurityHandler>) {
                // The handler's filter bytes are left out of this text; debug() lists them.
                return "unsupported security handler";
            } else if constexpr (std::is_same_v<T, DocumentTooLarge>) {
                return fmt::format("document too large: {} bytes exceeds limit of {} bytes", v.size, v.limit);
            } else if constexpr (std::is_same_v<T, ObjStmDecompress>) {
                return fmt::format("failed to decompress ObjStm object {}", v.container_id);
            } else if constexpr (std::is_same_v<T, StreamTooLarge>) {
                return fmt::format("decompressed stream too large: exceeds {} bytes", v.limit);
            } else if constexpr (std::is_same_v<T, InvalidEncodingDifferenceCode>) {
                return fmt::format("invalid encoding difference code: {}", v.code);
            } else {
                // The last branch takes whatever type is left, and the assertion pins that to one
                // alternative. Adding a new type to the variant without a branch therefore stops
                // the build instead of printing the wrong text.
                static_assert(std::is_same_v<T, InvalidEncodingDifferenceGlyph>);
                return "invalid encoding difference glyph name: " + v.name;
            }
        },
        value_);
}

// Returns an owned copy of the nested error's text, or nullopt for every alternative not tested
// below. For Parse with InvalidFileHeader it gives "invalid file header", while message() gives
// "couldn't parse input: invalid file header"; since message() already includes the nested text,
// printing both repeats it.
std::optional<std::string> Error::source() const {
    if (auto* v = get_if<Decompress>()) return v->error.message();
    // The free function returns a string_view, which converts to std::string only explicitly.
    if (auto* v = get_if<Parse>()) return std::string(error::message(v->error));
    if (auto* v = get_if<Decryption>()) return v->error.message();
    if (auto* v = get_if<IO>()) return v->error.message;
    if (auto* v = get_if<Image>()) return v->error.message;
    if (auto* v = get_if<ToUnicodeCMap>()) return v->error.message();
    if (auto* v = get_if<TryFromInt>()) return std::string(v->error.message());
    return std::nullopt;
}

// Same dispatch as message(), but it keeps payloads that the prose drops, such as the byte offset
// of InvalidOffset and the page of PageNumberNotFound. Text payloads are quoted and escaped,
// numbers are printed bare, and alternatives without data worth showing give just their name.
std::string Error::debug() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Unimplemented>) {
                return fmt::format("Unimplemented({})", debug_quoted(v.feature));
            } else if constexpr (std::is_same_v<T, ObjectType>) {
                return fmt::format("ObjectType {{ expected: {}, found: {} }}", debug_quoted(v.expected),
                                   debug_quoted(v.found));
            } else if constexpr (std::is_same_v<T, DictType>) {
                return fmt::format("DictType {{ expected: {}, found: {} }}", debug_quoted(v.expected),
                                   debug_quoted(v.found));
            } else if constexpr (std::is_same_v<T, AlreadyEncrypted>) {
                return "AlreadyEncrypted";
            } else if constexpr (std::is_same_v<T, CharacterEncoding>) {
                return "CharacterEncoding";
            } else if constexpr (std::is_same_v<T, Decompress>) {
                return fmt::format("Decompress({})", v.error.debug());
            } else if constexpr (std::is_same_v<T, Parse>) {
                // No qualifier is needed here, unlike for message, because Error has no member
                // called variant_name to hide the free functions.
                return fmt::format("Parse({})", variant_name(v.error));
            } else if constexpr (std::is_same_v<T, Decryption>) {
                return fmt::format("Decryption({})", v.error.debug());
            } else if constexpr (std::is_same_v<T, DictKey>) {
                return fmt::format("DictKey({})", debug_quoted(v.key));
            } else if constexpr (std::is_same_v<T, InvalidInlineImage>) {
                return fmt::format("InvalidInlineImage({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, InvalidOutline>) {
                return fmt::format("InvalidOutline({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, InvalidStream>) {
                return fmt::format("InvalidStream({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, InvalidObjectStream>) {
                return fmt::format("InvalidObjectStream({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, InvalidOffset>) {
                return fmt::format("InvalidOffset({})", v.offset);
            } else if constexpr (std::is_same_v<T, IO>) {
                // Prints the kind and the message but no separate errno field; for errors built by
                // from_errno, the number is already part of the message.
                return fmt::format("IO(IoError {{ kind: {}, message: {} }})", io_kind_name(v.error.kind),
                                   debug_quoted(v.error.message));
            } else if constexpr (std::is_same_v<T, NoOutline>) {
                return "NoOutline";
            } else if constexpr (std::is_same_v<T, NotEncrypted>) {
                return "NotEncrypted";
            } else if constexpr (std::is_same_v<T, InvalidPassword>) {
                return "InvalidPassword";
            } else if constexpr (std::is_same_v<T, PasswordRequired>) {
                return "PasswordRequired";
            } else if constexpr (std::is_same_v<T, MissingXrefEntry>) {
                return "MissingXrefEntry";
            } else if constexpr (std::is_same_v<T, ObjectNotFound>) {
                // The double parentheses show the ID as a pair inside the variant: number 12 with
                // generation 0 gives "ObjectNotFound((12, 0))".
                return fmt::format("ObjectNotFound(({}, {}))", v.number, v.generation);
            } else if constexpr (std::is_same_v<T, ReferenceCycle>) {
                return fmt::format("ReferenceCycle(({}, {}))", v.number, v.generation);
            } else if constexpr (std::is_same_v<T, PageNumberNotFound>) {
                return fmt::format("PageNumberNotFound({})", v.page);
            } else if constexpr (std::is_same_v<T, NumericCast>) {
                return fmt::format("NumericCast({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, ReferenceLimit>) {
                return "ReferenceLimit";
            } else if constexpr (std::is_same_v<T, TextStringDecode>) {
                return "TextStringDecode";
            } else if constexpr (std::is_same_v<T, Xref>) {
                return fmt::format("Xref({})", variant_name(v.error));
            } else if constexpr (std::is_same_v<T, IndirectObject>) {
                return fmt::format("IndirectObject {{ offset: {} }}", v.offset);
            } else if constexpr (std::is_same_v<T, ObjectIdMismatch>) {
                return "ObjectIdMismatch";
            } else if constexpr (std::is_same_v<T, Image>) {
                return fmt::format("Image({})", debug_quoted(v.error.message));
            } else if constexpr (std::is_same_v<T, Syntax>) {
                return fmt::format("Syntax({})", debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, ToUnicodeCMap>) {
                return fmt::format("ToUnicodeCMap({})", v.error.debug());
            } else if constexpr (std::is_same_v<T, TryFromInt>) {
                // Only the direction of the overflow is shown: too_small set means the value was
                // below the target's range, otherwise it is reported as above it.
                return fmt::format("TryFromInt(TryFromIntError({}))",
                                   v.error.too_small ? "NegOverflow" : "PosOverflow");
            } else if constexpr (std::is_same_v<T, UnsupportedSecurityHandler>) {
                // Lists the filter as decimal byte values, so the output stays readable whatever
                // bytes it holds. The bytes of "Std" give "UnsupportedSecurityHandler([83, 116,
                // 100])", and an empty filter gives "[]".
                std::string bytes;
                // Reading each element as unsigned char keeps bytes from 0x80 up positive: 0xE9
                // prints as 233, not -23.
                for (unsigned char c : v.filter) {
                    // Every byte adds at least one digit, so a non-empty string means an element
                    // came before and a separator is due.
                    if (!bytes.empty()) bytes += ", ";
                    bytes += fmt::format("{}", static_cast<unsigned>(c));
                }
                return fmt::format("UnsupportedSecurityHandler([{}])", bytes);
            } else if constexpr (std::is_same_v<T, DocumentTooLarge>) {
                return fmt::format("DocumentTooLarge {{ size: {}, limit: {} }}", v.size, v.limit);
            } else if constexpr (std::is_same_v<T, ObjStmDecompress>) {
                return fmt::format("ObjStmDecompress {{ container_id: {} }}", v.container_id);
            } else if constexpr (std::is_same_v<T, StreamTooLarge>) {
                return fmt::format("StreamTooLarge {{ limit: {} }}", v.limit);
            } else if constexpr (std::is_same_v<T, InvalidEncodingDifferenceCode>) {
                return fmt::format("InvalidEncodingDifferenceCode {{ code: {} }}", v.code);
            } else {
                // Same guard as in message(): an alternative without its own branch above fails to
                // compile here.
                static_assert(std::is_same_v<T, InvalidEncodingDifferenceGlyph>);
                return fmt::format("InvalidEncodingDifferenceGlyph {{ name: {} }}", debug_quoted(v.name));
            }
        },
        value_);
}

}  // namespace folivane_objkit::error

namespace folivane_objkit::encryption {

// Only ProhibitedCharacter uses the character field. Error::message() can end up showing this
// text, because DecryptionError passes it on for its StringPrep kind.
std::string StringPrepError::message() const {
    switch (kind) {
        case Kind::ProhibitedCharacter: {
            std::string ch;
            // Only Unicode scalar values may be encoded: at most 0x10FFFF and outside the
            // surrogate range 0xD800 to 0xDFFF. So 0x41 goes to append_utf8, while 0xD800 or
            // 0x110000 takes the fixed fallback below, which keeps invalid code points out of the
            // message.
            if (character < 0x110000 && (character < 0xD800 || character > 0xDFFF)) {
                folivane_objkit::detail::append_utf8(ch, character);
            } else {
                ch = "\xEF\xBF\xBD";
            }
            return fmt::format("prohibited character `{}`", ch);
        }
        case Kind::ProhibitedBidirectionalText:
            return "prohibited bidirectional text";
        case Kind::StartsWithCombiningCharacter:
            return "starts with combining character";
        case Kind::EmptyString:
            return "empty string";
    }
    return {};
}

// Shows the code point as a number instead of the character itself, which helps when the character
// is invisible or cannot be encoded.
std::string StringPrepError::debug() const {
    switch (kind) {
        case Kind::ProhibitedCharacter:
            // Pads to at least four hex digits, so 0xAD prints as U+00AD and 0x1F600 as U+1F600.
            // There is no range check, so a surrogate shows its real number here where message()
            // shows the fallback.
            return fmt::format("ProhibitedCharacter(U+{:04X})", static_cast<std::uint32_t>(character));
        case Kind::ProhibitedBidirectionalText:
            return "ProhibitedBidirectionalText";
        case Kind::StartsWithCombiningCharacter:
            return "StartsWithCombiningCharacter";
        case Kind::EmptyString:
            return "EmptyString";
    }
    return {};
}

namespace {
// One row of the table below: name is for debug(), message for message(). Both are views of
// literals, so the table can be constexpr and needs no set-up at run time.
struct DecryptionText {
    std::string_view name;
    std::string_view message;
};
// Indexed by the numeric value of DecryptionError::Kind, so the rows must stand in the order of
// the enumerators: MissingEncryptDictionary is row 0 and Padding row 20. Inserting, removing or
// moving an enumerator without the same change here shifts every later text. The StringPrep row is
// never read, because both methods handle that kind first, but it must stay to keep Padding in
// place.
constexpr DecryptionText DECRYPTION_TEXTS[] = {
    {"MissingEncryptDictionary", "the /Encrypt dictionary is missing"},
    {"MissingVersion", "missing encryption version"},
    {"MissingRevision", "missing encryption revision"},
    {"MissingOwnerPassword", "missing the owner password (/O)"},
    {"MissingUserPassword", "missing the user password (/U)"},
    {"MissingPermissions", "missing the permissions field (/P)"},
    {"MissingFileID", "missing the file /ID elements"},
    {"InvalidHashLength", "invalid hash length"},
    {"InvalidKeyLength", "invalid key length"},
    {"InvalidCipherTextLength", "invalid ciphertext length"},
    {"InvalidPermissionLength", "invalid permission length"},
    {"InvalidVersion", "invalid version"},
    {"InvalidRevision", "invalid revision"},
    {"InvalidType", "unexpected type; document does not comply with the PDF standard"},
    {"NotDecryptable", "the object is not capable of being decrypted"},
    {"IncorrectPassword", "the supplied password is incorrect"},
    {"UnsupportedEncryption", "the document uses an encryption scheme that is not implemented in objkit"},
    {"UnsupportedVersion", "the encryption version is not implemented in objkit"},
    {"UnsupportedRevision", "the encryption revision is not implemented in objkit"},
    {"StringPrep", ""},
    {"Padding", "invalid padding encountered when decrypting, key might be incorrect"},
};
}  // namespace

// Copies the table text into an owned string, except for StringPrep, whose text depends on the
// nested error.
std::string DecryptionError::message() const {
    // Has to come before the table lookup, since the StringPrep row only holds a place.
    if (kind == Kind::StringPrep) return string_prep.message();
    // The index is not range-checked, so every kind must have a row in the table.
    return std::string(DECRYPTION_TEXTS[static_cast<std::size_t>(kind)].message);
}

// Works like message() but reads the name column. For StringPrep it nests the inner form, as in
// "StringPrep(ProhibitedCharacter(U+00AD))".
std::string DecryptionError::debug() const {
    if (kind == Kind::StringPrep) return fmt::format("StringPrep({})", string_prep.debug());
    return std::string(DECRYPTION_TEXTS[static_cast<std::size_t>(kind)].name);
}

}  // namespace folivane_objkit::encryption

namespace folivane_objkit::encodings::cmap {

// The parse field is read only when kind is Parse; any other kind is reported as an invalid code
// range. A new kind would therefore silently get that text until it has a branch of its own.
std::string UnicodeCMapError::message() const {
    if (kind == Kind::Parse) {
        // The detail is the variant name, not prose, so the user message and the debug text both
        // end in the same identifier.
        return fmt::format("could not parse ToUnicode CMap: {}", cmap_section::variant_name(parse));
    }
    return "invalid code range";
}

// Error::debug() wraps this once more, giving "ToUnicodeCMap(InvalidCodeRange)" for a bad range.
// As in message(), every kind but Parse takes the last return.
std::string UnicodeCMapError::debug() const {
    if (kind == Kind::Parse) return fmt::format("Parse({})", cmap_section::variant_name(parse));
    return "InvalidCodeRange";
}

}  // namespace folivane_objkit::encodings::cmap
