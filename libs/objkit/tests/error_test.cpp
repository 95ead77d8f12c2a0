/*
 * Pins down the exact wording an Error gives in three forms: message() for a reader, source() for
 * an optional inner cause, and debug() with the nested type and field names. Each check builds an
 * Error from a payload type, so the conversions into Error are exercised along the way. The tests
 * share no state and can run in any order. A change of wording in the library has to be made here
 * as well.
 */
#include "folivane_objkit/error.hpp"

#include <gtest/gtest.h>

namespace error_test {

namespace {

namespace error = folivane_objkit::error;
using error::Error;
using folivane_objkit::encryption::DecryptionError;
using folivane_objkit::encryption::StringPrepError;

TEST(ErrorTest, Messages) {
    // The payload converts to Error as the row is built, so a row needs only the payload and the
    // complete text expected from message().
    struct Case {
        Error error;
        std::string message;
    };
    using K = DecryptionError::Kind;
    // A wrapping error puts its own prefix before the text of what it wraps: XrefError::PrevStart
    // gives "failed parsing cross reference table: " and then its reason. The flag of
    // TryFromIntError picks the wording, false for too large and true for too small. The
    // DocumentTooLarge row is one byte over its limit, 268435457 against 268435456.
    const Case cases[] = {
        {error::ObjectType{"Integer", "Real"}, "object has wrong type; expected type Integer but found type Real"},
        {error::DictType{"Page", "Pages"}, "dictionary has wrong type: "},
        {error::AlreadyEncrypted{}, "PDF document is already encrypted"},
        {error::DictKey{"Filter"}, "missing required dictionary key \"Filter\""},
        {error::ObjectNotFound{12, 0}, "object ID 12 0 not found"},
        {error::ReferenceCycle{3, 1}, "reference cycle with object ID 3 1"},
        {error::ReferenceLimit{}, "dereferencing object reached limit, may indicate a reference cycle"},
        {error::InvalidOffset{77}, "invalid byte offset"},
        {error::PageNumberNotFound{4}, "page number not found"},
        {error::NumericCast{"x"}, "numberic type cast failed: x"},
        {error::InvalidOutline{"Expected GoTo or GoToR"}, "invalid document outline: Expected GoTo or GoToR"},
        {error::IndirectObject{42}, "invalid indirect object at byte offset 42"},
        {error::UnsupportedSecurityHandler{"Foo"}, "unsupported security handler"},
        {error::DocumentTooLarge{268435457, 268435456},
         "document too large: 268435457 bytes exceeds limit of 268435456 bytes"},
        {error::ObjStmDecompress{9}, "failed to decompress ObjStm object 9"},
        {error::StreamTooLarge{100}, "decompressed stream too large: exceeds 100 bytes"},
        {error::InvalidEncodingDifferenceCode{-3}, "invalid encoding difference code: -3"},
        {error::InvalidEncodingDifferenceGlyph{"g1"}, "invalid encoding difference glyph name: g1"},
        {error::ParseError::InvalidContentStream, "couldn't parse input: invalid content stream"},
        {error::XrefError::PrevStart, "failed parsing cross reference table: invalid start value in Prev field"},
        {error::XrefError::StreamStart, "failed parsing cross reference table: invalid start value of XRefStm"},
        {error::DecompressError::memory_limit_exceeded(1024),
         "couldn't decompress stream decompressed output exceeded the 1024-byte limit (possible decompression "
         "bomb)"},
        {error::DecompressError::ascii85("missing the ~> end-of-data marker"),
         "couldn't decompress stream decoding ASCII85 failed: missing the ~> end-of-data marker"},
        {error::TryFromIntError{false}, "converting integer: number too large to fit in target type"},
        {error::TryFromIntError{true}, "converting integer: number too small to fit in target type"},
        {DecryptionError(K::IncorrectPassword), "decryption error: the supplied password is incorrect"},
        {DecryptionError(K::UnsupportedRevision),
         "decryption error: the encryption revision is not implemented in objkit"},
        {DecryptionError::from_string_prep({StringPrepError::Kind::ProhibitedCharacter, U'\u00A0'}),
         "decryption error: prohibited character `\u00A0`"},
        {DecryptionError::from_string_prep({StringPrepError::Kind::EmptyString, 0}), "decryption error: empty string"},
        {folivane_objkit::encodings::cmap::UnicodeCMapError{
             folivane_objkit::encodings::cmap::UnicodeCMapError::Kind::Parse,
             folivane_objkit::cmap_section::CMapParseError::Incomplete},
         "failed parsing ToUnicode CMap: could not parse ToUnicode CMap: Incomplete"},
        {error::IoError::make(error::IoError::Kind::InvalidData, "Invalid binary mark"),
         "IO error: Invalid binary mark"},
    };
    // All rows share this one check, so the debug form is printed to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.debug();

    // Only the two ends of this message are fixed; what stands between "please open an issue at"
    // and the closing words is not compared.
    const std::string unimplemented = Error(error::Unimplemented{"decompression algorithms"}).message();
    EXPECT_TRUE(
        unimplemented.starts_with("missing feature of objkit: decompression algorithms; please open an issue at "));
    EXPECT_TRUE(unimplemented.ends_with(" to let the developers know of your usecase"));
}

TEST(ErrorTest, SourcesAndDebugForms) {
    EXPECT_FALSE(Error(error::XrefError::Start).source());  // wraps, but has no source
    // source() gives the inner reason alone, without the "couldn't parse input: " prefix that
    // message() puts before a ParseError.
    EXPECT_EQ(Error(error::ParseError::InvalidTrailer).source(), "invalid file trailer");
    EXPECT_EQ(Error(DecryptionError(DecryptionError::Kind::Padding)).source(),
              "invalid padding encountered when decrypting, key might be incorrect");
    EXPECT_FALSE(Error(error::DictKey{"A"}).source());

    // The debug form follows the shape of the payload: named fields stand in braces with their
    // names, and strings are quoted.
    EXPECT_EQ(Error(error::ObjectType{"Integer", "Real"}).debug(),
              "ObjectType { expected: \"Integer\", found: \"Real\" }");
    EXPECT_EQ(Error(error::DictKey{"Filter"}).debug(), "DictKey(\"Filter\")");
    // The two numbers of the object ID form a tuple inside the variant, hence the doubled
    // parentheses.
    EXPECT_EQ(Error(error::ObjectNotFound{12, 0}).debug(), "ObjectNotFound((12, 0))");
    EXPECT_EQ(Error(error::ParseError::InvalidXref).debug(), "Parse(InvalidXref)");
    EXPECT_EQ(Error(error::DecompressError::memory_limit_exceeded(5)).debug(),
              "Decompress(MemoryLimitExceeded { limit: 5 })");
    // Three levels nest here: Decryption, StringPrep and the kind. The character 0 of the payload
    // is not printed for this kind.
    EXPECT_EQ(Error(DecryptionError::from_string_prep({StringPrepError::Kind::ProhibitedBidirectionalText, 0})).debug(),
              "Decryption(StringPrep(ProhibitedBidirectionalText))");
}

}  // namespace

}  // namespace error_test
