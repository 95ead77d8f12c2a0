// The predefined XMP vocabulary: the kind of every one of the 340 names
// (the table written out again here, by kind and prefix), lookups of names
// that are not in it, the closed-namespace check and the integer tests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf_compliance/xmp/schemas.hpp"
#include "rule_tests.hpp"

namespace xmp_predefined_test {

namespace {

using pdf_compliance::xmp::ExtensionProperty;
using pdf_compliance::xmp::ExtensionSchema;
using pdf_compliance::xmp::predefined_prop_kind;
using pdf_compliance::xmp::PropKind;
using pdfa_test::Issues;
using pdfa_test::Lines;
using K = PropKind;

// One kind together with the names that belong to it, packed into a single string. Semicolons
// separate prefixes, a colon ends the prefix and commas separate the local names, so "dc: title,
// rights; exif: UserComment" stands for dc:title, dc:rights and exif:UserComment. No semicolon may
// follow the last prefix: split would give an empty piece without a colon, and the test would stop
// there.
struct Group {
    PropKind kind;
    // "prefix: Local, Local; prefix: ..."
    std::string_view names;
};

// The table by kind, as the predefined schemas define it.
constexpr Group GROUPS[] = {
    {K::Scalar,
     "aux: Lens, SerialNumber; crs: CameraProfile, RawFileName, ToneCurveName, Version, WhiteBalance; dc: coverage, "
     "format, identifier, source; exif: ApertureValue, BrightnessValue, CompressedBitsPerPixel, DateTimeDigitized, "
     "DigitalZoomRatio, ExifVersion, ExposureBiasValue, ExposureIndex, ExposureTime, FNumber, FlashEnergy, "
     "FlashpixVersion, FocalLength, FocalPlaneXResolution, FocalPlaneYResolution, GPSAltitude, GPSAreaInformation, "
     "GPSDOP, GPSDestBearing, GPSDestBearingRef, GPSDestDistance, GPSDestDistanceRef, GPSDestLatitude, "
     "GPSDestLongitude, GPSImgDirection, GPSImgDirectionRef, GPSLatitude, GPSLongitude, GPSMapDatum, "
     "GPSProcessingMethod, GPSSatellites, GPSSpeed, GPSSpeedRef, GPSStatus, GPSTrack, GPSTrackRef, GPSVersionID, "
     "ImageUniqueID, InteroperabilityIndex, MakerNote, MaxApertureValue, RelatedSoundFile, ShutterSpeedValue, "
     "SpectralSensitivity, SubjectDistance; pdf: Keywords, PDFVersion, Producer, Trapped; photoshop: AncestorID, "
     "AuthorsPosition, CaptionWriter, Category, City, ColorProfile, Country, Credit, DateCreated, Headline, History, "
     "ICCProfile, Instructions, LegacyIPTCDigest, SidecarForExtension, Source, State, TransmissionReference; tiff: "
     "Artist, DateTime, DocumentName, ExifIFD, HostComputer, InkNames, Make, Model, Software, TransferRange, "
     "XResolution, YResolution; xmp: BaseURL, CreatorTool, Label, Nickname, Rating; xmpDM: absPeakAudioFilePath, "
     "album, altTapeName, artist, audioChannelType, audioCompressor, audioSampleType, cameraAngle, cameraLabel, "
     "cameraModel, cameraMove, client, comment, composer, copyright, director, directorPhotography, discNumber, "
     "engineer, fileDataRate, genre, good, instrument, key, logComment, loop, numberOfBeats, partOfCompilation, pick, "
     "projectName, pullDown, relativePeakAudio, relativePeakAudioFilePath, relativeTapeOffset, resizeType, scaleType, "
     "scene, shotDay, shotLocation, shotName, shotNumber, shotSize, speakerPlacement, stretch, stretchMode, tapeName, "
     "tempo, timeSignature, videoAlphaMode, videoAlphaPremultipleColor, videoColorSpace, videoCompressor, "
     "videoFieldOrder, videoFrameRate, videoFrameSize, videoPixelAspectRatio, videoPixelDepth; xmpMM: DocumentID, "
     "InstanceID, LastURL, ManageTo, ManageUI, Manager, ManagerVariant, OriginalDocumentID, RenditionClass, "
     "RenditionParams, VersionID; xmpRights: Certificate, WebStatement"},
    {K::LangAlt,
     "dc: description, rights, title; exif: UserComment; tiff: Copyright, ImageDescription; xmpRights: UsageTerms"},
    {K::Seq,
     "crs: ToneCurve; dc: creator, date; exif: ComponentsConfiguration, SubjectArea, SubjectLocation; photoshop: "
     "TextLayers; tiff: ColorMap, ExtraSamples, GrayResponseCurve, MaxSampleValue, MinSampleValue, "
     "PrimaryChromaticities, ReferenceBlackWhite, SampleFormat, StripByteCounts, StripOffsets, TransferFunction, "
     "WhitePoint, YCbCrCoefficients, YCbCrSubSampling; xmpDM: markers; xmpMM: History, Versions; xmpTPg: Colorants, "
     "PlateNames, SwatchGroups"},
    {K::Bag,
     "dc: contributor, language, publisher, relation, subject, type; photoshop: DocumentAncestors, "
     "SupplementalCategories; xmp: Advisory, Identifier, Thumbnails; xmpBJ: JobRef; xmpDM: Tracks, contributedMedia; "
     "xmpMM: Ingredients, Manifest, Pantry; xmpRights: Owner; xmpTPg: Fonts"},
    {K::Real, "crs: CropAngle, CropBottom, CropHeight, CropLeft, CropRight, CropTop, CropWidth, Exposure"},
    {K::Integer,
     "crs: BlueHue, BlueSaturation, Brightness, ChromaticAberrationB, ChromaticAberrationR, ColorNoiseReduction, "
     "Contrast, CropUnits, GreenHue, GreenSaturation, LuminanceSmoothing, RedHue, RedSaturation, Saturation, "
     "ShadowTint, Shadows, Sharpness, Temperature, Tint, VignetteAmount, VignetteMidpoint, Vignetting, "
     "VignettingMidpoint; exif: ColorSpace, Contrast, CustomRendered, ExposureMode, ExposureProgram, FileSource, "
     "FocalLengthIn35mmFilm, FocalPlaneResolutionUnit, GPSAltitudeRef, GPSDifferential, GPSMeasureMode, GainControl, "
     "LightSource, MeteringMode, PixelXDimension, PixelYDimension, Saturation, SceneCaptureType, SceneType, "
     "SensingMethod, Sharpness, SubjectDistanceRange, WhiteBalance; photoshop: ColorMode, Urgency; tiff: CellLength, "
     "CellWidth, Compression, FillOrder, FreeByteCounts, FreeOffsets, GrayResponseUnit, ImageLength, ImageWidth, "
     "InkSet, JPEGInterchangeFormat, JPEGInterchangeFormatLength, JPEGProc, NewSubfileType, Orientation, "
     "PhotometricInterpretation, PlanarConfiguration, ResolutionUnit, RowsPerStrip, SamplesPerPixel, SubfileType, "
     "YCbCrPositioning; xmpDM: audioSampleRate, takeNumber, trackNumber; xmpMM: SaveID; xmpTPg: NPages"},
    {K::Date,
     "exif: DateTimeOriginal, GPSTimeStamp; xmp: CreateDate, MetadataDate, ModifyDate; xmpDM: audioModDate, "
     "metadataModDate, releaseDate, shotDate, videoModDate"},
    {K::LowerBoolean, "xmpDM: videoAlphaUnityIsTransparent; xmpRights: Marked"},
    {K::Boolean, "crs: AutoBrightness, AutoContrast, AutoExposure, AutoShadows, HasCrop, HasSettings"},
    {K::Struct,
     "exif: CFAPattern, DeviceSettingDescription, Flash, OECF, SpatialFrequencyResponse; xmpDM: altTimecode, "
     "beatSpliceParams, duration, introTime, outCue, projectRef, relativeTimestamp, resampleParams, startTimecode, "
     "timeScaleParams; xmpMM: DerivedFrom, ManagedFrom, RenditionOf; xmpTPg: MaxPageSize"},
    {K::IntegerSeq, "exif: ISOSpeedRatings; tiff: BitsPerSample"},
};

// Cuts the text at each separator and trims spaces from both ends of the pieces, so "a, b" cut by
// ',' gives "a" and "b". Empty pieces are kept: "" gives one empty string, and "a," gives "a" and
// "". Only the space character is trimmed, not tabs or line breaks.
std::vector<std::string> split(std::string_view text, char by) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The test is <= so that a start equal to the size still yields a last, empty piece after a
    // trailing separator. Substr accepts a start equal to the size, so this doesn't throw.
    while (start <= text.size()) {
        std::size_t end = text.find(by, start);
        // The last piece has no separator after it. Without this step end + 1 would wrap from npos
        // to 0, and the loop would start over for ever.
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        // The piece is a view into the caller's text; it is copied into a string here, so the
        // result stays valid after that text is gone.
        out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

// Unpacks GROUPS in two steps, by ';' into prefixes and by ',' into local names, and looks each
// full name up in the library. The size checks and the last loop then compare the two tables in
// the other direction, so a name added to or dropped from one side alone fails the test.
TEST(XmpPredefined, EveryNameHasItsKind) {
    // Shared by all groups, so that a name listed under two kinds is noticed as well as one
    // repeated within a kind.
    std::set<std::string> seen;
    for (const Group& group : GROUPS) {
        for (const std::string& by_prefix : split(group.names, ';')) {
            const std::size_t colon = by_prefix.find(':');
            // An assertion that ends the test, not an expectation: with npos, colon + 1 would be 0
            // and the whole piece would be read as local names.
            ASSERT_NE(colon, std::string::npos) << by_prefix;
            const std::string prefix = by_prefix.substr(0, colon);
            // The view passed to split points into by_prefix, which lives until this round of the
            // outer loop ends, and the pieces returned are copies.
            for (const std::string& local : split(std::string_view(by_prefix).substr(colon + 1), ',')) {
                // The prefix is part of the key because local names repeat: crs:Contrast and
                // exif:Contrast are two names and count twice towards the 340.
                const std::string name = prefix + ":" + local;
                SCOPED_TRACE(name);
                // The lookup gives an optional, so a name the library lacks compares unequal to
                // any kind and fails here too, with the name in the trace.
                EXPECT_EQ(predefined_prop_kind(name), group.kind);
                // The second member of insert's result is false when the name was there already,
                // which turns a duplicate in GROUPS into a failure.
                EXPECT_TRUE(seen.insert(name).second);
            }
        }
    }
    // Counts distinct names. When the vocabulary changes, this number, the one for the library's
    // table and GROUPS have to change together.
    EXPECT_EQ(seen.size(), 340u);
    // And the library's table holds nothing else.
    const auto table = pdf_compliance::xmp::predefined_properties();
    // The loop below would accept a row that occurs twice, since it only asks whether the name is
    // known; the size does not.
    EXPECT_EQ(table.size(), 340u);
    // The set has the default ordering, which looks up by std::string only, hence the conversion
    // of the row's name.
    for (const auto& row : table) EXPECT_TRUE(seen.contains(std::string(row.name))) << row.name;
}

// Four names that are present serve as a contrast to the misses that follow.
TEST(XmpPredefined, NamesOutsideTheTable) {
    EXPECT_EQ(predefined_prop_kind("dc:title"), K::LangAlt);
    EXPECT_EQ(predefined_prop_kind("xmp:CreateDate"), K::Date);
    EXPECT_EQ(predefined_prop_kind("xmp:Rating"), K::Scalar);
    EXPECT_EQ(predefined_prop_kind("pdf:Trapped"), K::Scalar);
    // Near misses of real names: another letter case in the local name or the prefix, one letter
    // too many or too few, a longer prefix, a prefix the table doesn't have, no colon and no text.
    // A lookup that compared only the beginning of a name or ignored case would fail on some of
    // them.
    for (const std::string_view name : {"dc:Title", "dc:titles", "dc:titl", "pdfaid:part", "", "x", "dcx:title",
                                        "xmpDM:videoAlphaUnityIsTransparentX", "Dc:title"}) {
        EXPECT_EQ(predefined_prop_kind(name), std::nullopt) << name;
    }
    // The kinds in their order.
    EXPECT_EQ(static_cast<int>(K::Scalar), 0);
    // GROUPS uses eleven kinds, which fits the values 0 to 10. A kind added before IntegerSeq, or
    // an enum reordered at either end, shows up here.
    EXPECT_EQ(static_cast<int>(K::IntegerSeq), 10);
}

Lines closed(std::string_view text, const std::vector<ExtensionSchema>& schemas, std::string_view prefix,
             std::vector<std::string_view> allowed) {
    Issues issues;
    pdf_compliance::xmp::check_closed_namespace_properties(text, schemas, prefix, allowed, "6.7.9.2", issues);
    return pdfa_test::lines_of(issues);
}

TEST(XmpPredefined, ClosedNamespaces) {
    const std::vector<std::string_view> photoshop = {"photoshop:City", "photoshop:Credit"};
    // Foo occurs as an attribute and again as an element, while City is on the allowed list. The
    // xmlns:photoshop attribute carries the prefix as a word too, but is no property.
    const std::string twice =
        "<rdf:Description photoshop:Foo=\"1\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
        "<photoshop:Foo>2</photoshop:Foo><photoshop:City>x</photoshop:City></rdf:Description>";
    // One line is expected for the two uses of Foo, so a name is reported once however it is
    // written.
    EXPECT_EQ(closed(twice, {}, "photoshop:", photoshop),
              Lines{"6.7.9.2 XMP property 'photoshop:Foo' is not defined in the predefined photoshop: schema"});
    // Declared by an extension schema of the packet's own.
    const std::vector<ExtensionSchema> schemas = {ExtensionSchema{
        "http://ns.adobe.com/photoshop/1.0/", "photoshop", {ExtensionProperty{"Foo", "Text", "internal"}}}};
    // The same text and the same allowed list as before; the only difference is the schema that
    // declares Foo, and it alone clears the issue.
    EXPECT_EQ(closed(twice, schemas, "photoshop:", photoshop), Lines{});
    // A closing tag and the namespace declaration alone; a longer prefix
    // that ends the same way; a name in an element's text.
    EXPECT_EQ(closed("</photoshop:Bar> xmlns:photoshop=\"u\" <xphotoshop:Baz/> <dc:description>How to use "
                     "photoshop:Layers</dc:description>",
                     {}, "photoshop:", photoshop),
              Lines{});
    // After white space inside a start tag, an attribute is a property.
    EXPECT_EQ(closed("<rdf:Description\n photoshop:Qux=\"1\"/>", {}, "photoshop:", photoshop),
              Lines{"6.7.9.2 XMP property 'photoshop:Qux' is not defined in the predefined photoshop: schema"});
    // pdfaid: the allowed names by part.
    const std::string amd = "<rdf:Description pdfaid:amd=\"2005\"/>";
    // The message takes both the property and the schema name from the arguments, so the one check
    // serves pdfaid: as well as photoshop:.
    EXPECT_EQ(closed(amd, {}, "pdfaid:", {"pdfaid:part", "pdfaid:conformance"}),
              Lines{"6.7.9.2 XMP property 'pdfaid:amd' is not defined in the predefined pdfaid: schema"});
    // With amd on the allowed list the same packet passes: the caller's list decides, not the
    // check itself.
    EXPECT_EQ(closed(amd, {}, "pdfaid:", {"pdfaid:part", "pdfaid:conformance", "pdfaid:amd", "pdfaid:corr"}), Lines{});
    // The clause number depends on the part. The value for part 1 is the one the helper above
    // passes in by hand.
    EXPECT_EQ(pdf_compliance::xmp::closed_namespace_tag(1), "6.7.9.2");
    EXPECT_EQ(pdf_compliance::xmp::closed_namespace_tag(3), "6.6.2.3.1");
    EXPECT_EQ(pdf_compliance::xmp::closed_namespace_tag(4), "6.5.2");
}

TEST(XmpPredefined, IntegerTests) {
    using pdf_compliance::xmp::is_non_integer_value;
    // An integer here is an optional sign followed by digits only. A decimal point, an exponent, a
    // hexadecimal form, a space between digits and a sign without digits each make the value a
    // non-integer, even where the number is whole, as in "1.0".
    for (const std::string_view yes : {"1.0", "1e3", "0x10", "1 000", "+", "-", "a"}) {
        EXPECT_TRUE(is_non_integer_value(yes)) << yes;
    }
    // Empty and blank values are not reported as non-integers, and spaces around a number are
    // ignored. The value of thirty digits passes, so the test must not depend on the number
    // fitting into a machine integer.
    for (const std::string_view no : {"", "  ", "0", "+8", "-8", " 12 ", "123456789012345678901234567890"}) {
        EXPECT_FALSE(is_non_integer_value(no)) << no;
    }
    using pdf_compliance::xmp::check_seq_integer_items;
    // No value means that no item is at fault. Signs are accepted in items just as in single
    // values.
    EXPECT_EQ(check_seq_integer_items("<rdf:Seq><rdf:li>8</rdf:li><rdf:li>+8</rdf:li><rdf:li>-8</rdf:li></rdf:Seq>",
                                      "tiff:BitsPerSample"),
              std::nullopt);
    // The blank second item is passed over and the third is named in the message, so the search
    // goes on past items that have no text.
    EXPECT_EQ(check_seq_integer_items("<rdf:Seq><rdf:li>8</rdf:li><rdf:li> </rdf:li><rdf:li>8.5</rdf:li></rdf:Seq>",
                                      "tiff:BitsPerSample"),
              "XMP property 'tiff:BitsPerSample' contains non-integer item '8.5' in rdf:Seq (must be integer)");
    // The first item holds an element instead of text and isn't reported. The second has 50
    // letters, of which the message quotes the first 40, so a change of that limit must be made
    // here too.
    EXPECT_EQ(check_seq_integer_items("<rdf:li><x/></rdf:li><rdf:li>" + std::string(50, 'z') + "</rdf:li>", "p"),
              "XMP property 'p' contains non-integer item '" + std::string(40, 'z') + "' in rdf:Seq (must be integer)");
    // An item without its closing tag is passed over.
    EXPECT_EQ(check_seq_integer_items("<rdf:li>x", "p"), std::nullopt);
}

}  // namespace

}  // namespace xmp_predefined_test
