// The predefined-property table and the checks that read it. The table is
// one constant array in byte order, searched by binary search on views, so
// a lookup compares a handful of names and allocates nothing.
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/schemas.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::xmp {

namespace {

using K = PropKind;

// Names are matched as written, prefix and case included; no namespace URI is consulted. Byte
// order puts capitals before small letters, so "exif:FNumber" stands before "exif:FileSource" and
// "xmpDM:Tracks" before "xmpDM:absPeakAudioFilePath". Lookups go through `SLOTS`, which holds row
// positions and is rebuilt by the compiler whenever a row moves. A new row has to go in its sorted
// place, and the row count below and perhaps the length bounds change with it.
constexpr PredefinedProperty TABLE[] = {
    {"aux:Lens", K::Scalar},
    {"aux:SerialNumber", K::Scalar},
    {"crs:AutoBrightness", K::Boolean},
    {"crs:AutoContrast", K::Boolean},
    {"crs:AutoExposure", K::Boolean},
    {"crs:AutoShadows", K::Boolean},
    {"crs:BlueHue", K::Integer},
    {"crs:BlueSaturation", K::Integer},
    {"crs:Brightness", K::Integer},
    {"crs:CameraProfile", K::Scalar},
    {"crs:ChromaticAberrationB", K::Integer},
    {"crs:ChromaticAberrationR", K::Integer},
    {"crs:ColorNoiseReduction", K::Integer},
    {"crs:Contrast", K::Integer},
    {"crs:CropAngle", K::Real},
    {"crs:CropBottom", K::Real},
    {"crs:CropHeight", K::Real},
    {"crs:CropLeft", K::Real},
    {"crs:CropRight", K::Real},
    {"crs:CropTop", K::Real},
    {"crs:CropUnits", K::Integer},
    {"crs:CropWidth", K::Real},
    {"crs:Exposure", K::Real},
    {"crs:GreenHue", K::Integer},
    {"crs:GreenSaturation", K::Integer},
    {"crs:HasCrop", K::Boolean},
    {"crs:HasSettings", K::Boolean},
    {"crs:LuminanceSmoothing", K::Integer},
    {"crs:RawFileName", K::Scalar},
    {"crs:RedHue", K::Integer},
    {"crs:RedSaturation", K::Integer},
    {"crs:Saturation", K::Integer},
    {"crs:ShadowTint", K::Integer},
    {"crs:Shadows", K::Integer},
    {"crs:Sharpness", K::Integer},
    {"crs:Temperature", K::Integer},
    {"crs:Tint", K::Integer},
    {"crs:ToneCurve", K::Seq},
    {"crs:ToneCurveName", K::Scalar},
    {"crs:Version", K::Scalar},
    {"crs:VignetteAmount", K::Integer},
    {"crs:VignetteMidpoint", K::Integer},
    {"crs:Vignetting", K::Integer},
    {"crs:VignettingMidpoint", K::Integer},
    {"crs:WhiteBalance", K::Scalar},
    {"dc:contributor", K::Bag},
    {"dc:coverage", K::Scalar},
    {"dc:creator", K::Seq},
    {"dc:date", K::Seq},
    {"dc:description", K::LangAlt},
    {"dc:format", K::Scalar},
    {"dc:identifier", K::Scalar},
    {"dc:language", K::Bag},
    {"dc:publisher", K::Bag},
    {"dc:relation", K::Bag},
    {"dc:rights", K::LangAlt},
    {"dc:source", K::Scalar},
    {"dc:subject", K::Bag},
    {"dc:title", K::LangAlt},
    {"dc:type", K::Bag},
    {"exif:ApertureValue", K::Scalar},
    {"exif:BrightnessValue", K::Scalar},
    {"exif:CFAPattern", K::Struct},
    {"exif:ColorSpace", K::Integer},
    {"exif:ComponentsConfiguration", K::Seq},
    {"exif:CompressedBitsPerPixel", K::Scalar},
    {"exif:Contrast", K::Integer},
    {"exif:CustomRendered", K::Integer},
    {"exif:DateTimeDigitized", K::Scalar},
    {"exif:DateTimeOriginal", K::Date},
    {"exif:DeviceSettingDescription", K::Struct},
    {"exif:DigitalZoomRatio", K::Scalar},
    {"exif:ExifVersion", K::Scalar},
    {"exif:ExposureBiasValue", K::Scalar},
    {"exif:ExposureIndex", K::Scalar},
    {"exif:ExposureMode", K::Integer},
    {"exif:ExposureProgram", K::Integer},
    {"exif:ExposureTime", K::Scalar},
    {"exif:FNumber", K::Scalar},
    {"exif:FileSource", K::Integer},
    {"exif:Flash", K::Struct},
    {"exif:FlashEnergy", K::Scalar},
    {"exif:FlashpixVersion", K::Scalar},
    {"exif:FocalLength", K::Scalar},
    {"exif:FocalLengthIn35mmFilm", K::Integer},
    {"exif:FocalPlaneResolutionUnit", K::Integer},
    {"exif:FocalPlaneXResolution", K::Scalar},
    {"exif:FocalPlaneYResolution", K::Scalar},
    {"exif:GPSAltitude", K::Scalar},
    {"exif:GPSAltitudeRef", K::Integer},
    {"exif:GPSAreaInformation", K::Scalar},
    {"exif:GPSDOP", K::Scalar},
    {"exif:GPSDestBearing", K::Scalar},
    {"exif:GPSDestBearingRef", K::Scalar},
    {"exif:GPSDestDistance", K::Scalar},
    {"exif:GPSDestDistanceRef", K::Scalar},
    {"exif:GPSDestLatitude", K::Scalar},
    {"exif:GPSDestLongitude", K::Scalar},
    {"exif:GPSDifferential", K::Integer},
    {"exif:GPSImgDirection", K::Scalar},
    {"exif:GPSImgDirectionRef", K::Scalar},
    {"exif:GPSLatitude", K::Scalar},
    {"exif:GPSLongitude", K::Scalar},
    {"exif:GPSMapDatum", K::Scalar},
    {"exif:GPSMeasureMode", K::Integer},
    {"exif:GPSProcessingMethod", K::Scalar},
    {"exif:GPSSatellites", K::Scalar},
    {"exif:GPSSpeed", K::Scalar},
    {"exif:GPSSpeedRef", K::Scalar},
    {"exif:GPSStatus", K::Scalar},
    {"exif:GPSTimeStamp", K::Date},
    {"exif:GPSTrack", K::Scalar},
    {"exif:GPSTrackRef", K::Scalar},
    {"exif:GPSVersionID", K::Scalar},
    {"exif:GainControl", K::Integer},
    {"exif:ISOSpeedRatings", K::IntegerSeq},
    {"exif:ImageUniqueID", K::Scalar},
    {"exif:InteroperabilityIndex", K::Scalar},
    {"exif:LightSource", K::Integer},
    {"exif:MakerNote", K::Scalar},
    {"exif:MaxApertureValue", K::Scalar},
    {"exif:MeteringMode", K::Integer},
    {"exif:OECF", K::Struct},
    {"exif:PixelXDimension", K::Integer},
    {"exif:PixelYDimension", K::Integer},
    {"exif:RelatedSoundFile", K::Scalar},
    {"exif:Saturation", K::Integer},
    {"exif:SceneCaptureType", K::Integer},
    {"exif:SceneType", K::Integer},
    {"exif:SensingMethod", K::Integer},
    {"exif:Sharpness", K::Integer},
    {"exif:ShutterSpeedValue", K::Scalar},
    {"exif:SpatialFrequencyResponse", K::Struct},
    {"exif:SpectralSensitivity", K::Scalar},
    {"exif:SubjectArea", K::Seq},
    {"exif:SubjectDistance", K::Scalar},
    {"exif:SubjectDistanceRange", K::Integer},
    {"exif:SubjectLocation", K::Seq},
    {"exif:UserComment", K::LangAlt},
    {"exif:WhiteBalance", K::Integer},
    {"pdf:Keywords", K::Scalar},
    {"pdf:PDFVersion", K::Scalar},
    {"pdf:Producer", K::Scalar},
    {"pdf:Trapped", K::Scalar},
    {"photoshop:AncestorID", K::Scalar},
    {"photoshop:AuthorsPosition", K::Scalar},
    {"photoshop:CaptionWriter", K::Scalar},
    {"photoshop:Category", K::Scalar},
    {"photoshop:City", K::Scalar},
    {"photoshop:ColorMode", K::Integer},
    {"photoshop:ColorProfile", K::Scalar},
    {"photoshop:Country", K::Scalar},
    {"photoshop:Credit", K::Scalar},
    {"photoshop:DateCreated", K::Scalar},
    {"photoshop:DocumentAncestors", K::Bag},
    {"photoshop:Headline", K::Scalar},
    {"photoshop:History", K::Scalar},
    {"photoshop:ICCProfile", K::Scalar},
    {"photoshop:Instructions", K::Scalar},
    {"photoshop:LegacyIPTCDigest", K::Scalar},
    {"photoshop:SidecarForExtension", K::Scalar},
    {"photoshop:Source", K::Scalar},
    {"photoshop:State", K::Scalar},
    {"photoshop:SupplementalCategories", K::Bag},
    {"photoshop:TextLayers", K::Seq},
    {"photoshop:TransmissionReference", K::Scalar},
    {"photoshop:Urgency", K::Integer},
    {"tiff:Artist", K::Scalar},
    {"tiff:BitsPerSample", K::IntegerSeq},
    {"tiff:CellLength", K::Integer},
    {"tiff:CellWidth", K::Integer},
    {"tiff:ColorMap", K::Seq},
    {"tiff:Compression", K::Integer},
    {"tiff:Copyright", K::LangAlt},
    {"tiff:DateTime", K::Scalar},
    {"tiff:DocumentName", K::Scalar},
    {"tiff:ExifIFD", K::Scalar},
    {"tiff:ExtraSamples", K::Seq},
    {"tiff:FillOrder", K::Integer},
    {"tiff:FreeByteCounts", K::Integer},
    {"tiff:FreeOffsets", K::Integer},
    {"tiff:GrayResponseCurve", K::Seq},
    {"tiff:GrayResponseUnit", K::Integer},
    {"tiff:HostComputer", K::Scalar},
    {"tiff:ImageDescription", K::LangAlt},
    {"tiff:ImageLength", K::Integer},
    {"tiff:ImageWidth", K::Integer},
    {"tiff:InkNames", K::Scalar},
    {"tiff:InkSet", K::Integer},
    {"tiff:JPEGInterchangeFormat", K::Integer},
    {"tiff:JPEGInterchangeFormatLength", K::Integer},
    {"tiff:JPEGProc", K::Integer},
    {"tiff:Make", K::Scalar},
    {"tiff:MaxSampleValue", K::Seq},
    {"tiff:MinSampleValue", K::Seq},
    {"tiff:Model", K::Scalar},
    {"tiff:NewSubfileType", K::Integer},
    {"tiff:Orientation", K::Integer},
    {"tiff:PhotometricInterpretation", K::Integer},
    {"tiff:PlanarConfiguration", K::Integer},
    {"tiff:PrimaryChromaticities", K::Seq},
    {"tiff:ReferenceBlackWhite", K::Seq},
    {"tiff:ResolutionUnit", K::Integer},
    {"tiff:RowsPerStrip", K::Integer},
    {"tiff:SampleFormat", K::Seq},
    {"tiff:SamplesPerPixel", K::Integer},
    {"tiff:Software", K::Scalar},
    {"tiff:StripByteCounts", K::Seq},
    {"tiff:StripOffsets", K::Seq},
    {"tiff:SubfileType", K::Integer},
    {"tiff:TransferFunction", K::Seq},
    {"tiff:TransferRange", K::Scalar},
    {"tiff:WhitePoint", K::Seq},
    {"tiff:XResolution", K::Scalar},
    {"tiff:YCbCrCoefficients", K::Seq},
    {"tiff:YCbCrPositioning", K::Integer},
    {"tiff:YCbCrSubSampling", K::Seq},
    {"tiff:YResolution", K::Scalar},
    {"xmp:Advisory", K::Bag},
    {"xmp:BaseURL", K::Scalar},
    {"xmp:CreateDate", K::Date},
    {"xmp:CreatorTool", K::Scalar},
    {"xmp:Identifier", K::Bag},
    {"xmp:Label", K::Scalar},
    {"xmp:MetadataDate", K::Date},
    {"xmp:ModifyDate", K::Date},
    {"xmp:Nickname", K::Scalar},
    {"xmp:Rating", K::Scalar},
    {"xmp:Thumbnails", K::Bag},
    {"xmpBJ:JobRef", K::Bag},
    {"xmpDM:Tracks", K::Bag},
    {"xmpDM:absPeakAudioFilePath", K::Scalar},
    {"xmpDM:album", K::Scalar},
    {"xmpDM:altTapeName", K::Scalar},
    {"xmpDM:altTimecode", K::Struct},
    {"xmpDM:artist", K::Scalar},
    {"xmpDM:audioChannelType", K::Scalar},
    {"xmpDM:audioCompressor", K::Scalar},
    {"xmpDM:audioModDate", K::Date},
    {"xmpDM:audioSampleRate", K::Integer},
    {"xmpDM:audioSampleType", K::Scalar},
    {"xmpDM:beatSpliceParams", K::Struct},
    {"xmpDM:cameraAngle", K::Scalar},
    {"xmpDM:cameraLabel", K::Scalar},
    {"xmpDM:cameraModel", K::Scalar},
    {"xmpDM:cameraMove", K::Scalar},
    {"xmpDM:client", K::Scalar},
    {"xmpDM:comment", K::Scalar},
    {"xmpDM:composer", K::Scalar},
    {"xmpDM:contributedMedia", K::Bag},
    {"xmpDM:copyright", K::Scalar},
    {"xmpDM:director", K::Scalar},
    {"xmpDM:directorPhotography", K::Scalar},
    {"xmpDM:discNumber", K::Scalar},
    {"xmpDM:duration", K::Struct},
    {"xmpDM:engineer", K::Scalar},
    {"xmpDM:fileDataRate", K::Scalar},
    {"xmpDM:genre", K::Scalar},
    {"xmpDM:good", K::Scalar},
    {"xmpDM:instrument", K::Scalar},
    {"xmpDM:introTime", K::Struct},
    {"xmpDM:key", K::Scalar},
    {"xmpDM:logComment", K::Scalar},
    {"xmpDM:loop", K::Scalar},
    {"xmpDM:markers", K::Seq},
    {"xmpDM:metadataModDate", K::Date},
    {"xmpDM:numberOfBeats", K::Scalar},
    {"xmpDM:outCue", K::Struct},
    {"xmpDM:partOfCompilation", K::Scalar},
    {"xmpDM:pick", K::Scalar},
    {"xmpDM:projectName", K::Scalar},
    {"xmpDM:projectRef", K::Struct},
    {"xmpDM:pullDown", K::Scalar},
    {"xmpDM:relativePeakAudio", K::Scalar},
    {"xmpDM:relativePeakAudioFilePath", K::Scalar},
    {"xmpDM:relativeTapeOffset", K::Scalar},
    {"xmpDM:relativeTimestamp", K::Struct},
    {"xmpDM:releaseDate", K::Date},
    {"xmpDM:resampleParams", K::Struct},
    {"xmpDM:resizeType", K::Scalar},
    {"xmpDM:scaleType", K::Scalar},
    {"xmpDM:scene", K::Scalar},
    {"xmpDM:shotDate", K::Date},
    {"xmpDM:shotDay", K::Scalar},
    {"xmpDM:shotLocation", K::Scalar},
    {"xmpDM:shotName", K::Scalar},
    {"xmpDM:shotNumber", K::Scalar},
    {"xmpDM:shotSize", K::Scalar},
    {"xmpDM:speakerPlacement", K::Scalar},
    {"xmpDM:startTimecode", K::Struct},
    {"xmpDM:stretch", K::Scalar},
    {"xmpDM:stretchMode", K::Scalar},
    {"xmpDM:takeNumber", K::Integer},
    {"xmpDM:tapeName", K::Scalar},
    {"xmpDM:tempo", K::Scalar},
    {"xmpDM:timeScaleParams", K::Struct},
    {"xmpDM:timeSignature", K::Scalar},
    {"xmpDM:trackNumber", K::Integer},
    {"xmpDM:videoAlphaMode", K::Scalar},
    {"xmpDM:videoAlphaPremultipleColor", K::Scalar},
    {"xmpDM:videoAlphaUnityIsTransparent", K::LowerBoolean},
    {"xmpDM:videoColorSpace", K::Scalar},
    {"xmpDM:videoCompressor", K::Scalar},
    {"xmpDM:videoFieldOrder", K::Scalar},
    {"xmpDM:videoFrameRate", K::Scalar},
    {"xmpDM:videoFrameSize", K::Scalar},
    {"xmpDM:videoModDate", K::Date},
    {"xmpDM:videoPixelAspectRatio", K::Scalar},
    {"xmpDM:videoPixelDepth", K::Scalar},
    {"xmpMM:DerivedFrom", K::Struct},
    {"xmpMM:DocumentID", K::Scalar},
    {"xmpMM:History", K::Seq},
    {"xmpMM:Ingredients", K::Bag},
    {"xmpMM:InstanceID", K::Scalar},
    {"xmpMM:LastURL", K::Scalar},
    {"xmpMM:ManageTo", K::Scalar},
    {"xmpMM:ManageUI", K::Scalar},
    {"xmpMM:ManagedFrom", K::Struct},
    {"xmpMM:Manager", K::Scalar},
    {"xmpMM:ManagerVariant", K::Scalar},
    {"xmpMM:Manifest", K::Bag},
    {"xmpMM:OriginalDocumentID", K::Scalar},
    {"xmpMM:Pantry", K::Bag},
    {"xmpMM:RenditionClass", K::Scalar},
    {"xmpMM:RenditionOf", K::Struct},
    {"xmpMM:RenditionParams", K::Scalar},
    {"xmpMM:SaveID", K::Integer},
    {"xmpMM:VersionID", K::Scalar},
    {"xmpMM:Versions", K::Seq},
    {"xmpRights:Certificate", K::Scalar},
    {"xmpRights:Marked", K::LowerBoolean},
    {"xmpRights:Owner", K::Bag},
    {"xmpRights:UsageTerms", K::LangAlt},
    {"xmpRights:WebStatement", K::Scalar},
    {"xmpTPg:Colorants", K::Seq},
    {"xmpTPg:Fonts", K::Bag},
    {"xmpTPg:MaxPageSize", K::Struct},
    {"xmpTPg:NPages", K::Integer},
    {"xmpTPg:PlateNames", K::Seq},
    {"xmpTPg:SwatchGroups", K::Seq},
};
// A row dropped or added by accident stops the build here.
static_assert(std::size(TABLE) == 340);

// Evaluated by the compiler alone, through the assertion that follows.
constexpr bool sorted_and_distinct() {
    for (std::size_t i = 1; i < std::size(TABLE); ++i) {
        // Strictly less, so a repeated name fails as well as a misplaced one. A repeat would leave
        // its second row out of reach, because a lookup stops at the first equal name.
        if (!(TABLE[i - 1].name < TABLE[i].name)) return false;
    }
    return true;
}
static_assert(sorted_and_distinct());

// The shortest and longest names of the table: anything outside is no
// predefined property without a search.
constexpr std::size_t SHORTEST = 7;
// Both bounds are kept by hand: "dc:date" has 7 bytes and "xmpDM:videoAlphaUnityIsTransparent" has
// 34. No assertion ties them to the table, so a row outside them would compile and yet never be
// found.
constexpr std::size_t LONGEST = 34;

// An open-addressed index into the table, built at compile time: the
// lookup hashes the name once and compares it with the one or two names of
// its slot run.
constexpr std::size_t SLOT_COUNT = 1024;
// Marks a free slot. It cannot be a row position, as those end at 339; zero could not serve, being
// the position of the first row.
constexpr std::uint16_t EMPTY = 0xFFFF;

// The 32-bit FNV-1a hash with a final fold. The index and the lookup both call it, so a change
// here moves both together.
constexpr std::uint32_t hash_of(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed. The
        // table is ASCII, but a name looked up may hold any byte.
        h ^= static_cast<unsigned char>(c);
        // Unsigned multiplication wraps modulo 2^32, which is defined and intended.
        h *= 16777619u;
    }
    // The slot is taken from the low ten bits alone; the shift mixes bits 15 to 24 into them.
    return h ^ (h >> 15);
}

// With 340 rows in 1024 slots about two thirds stay free, so each run of taken slots ends at a
// free one. Both the probing here and the lookup's loop rely on that to stop.
constexpr std::array<std::uint16_t, SLOT_COUNT> SLOTS = [] {
    std::array<std::uint16_t, SLOT_COUNT> slots{};
    // The array starts as zeros, and zero is a valid row position, so each slot has to be marked
    // free first.
    for (auto& slot : slots) slot = EMPTY;
    for (std::size_t i = 0; i < std::size(TABLE); ++i) {
        // The mask stands for a modulo, which holds because the slot count is a power of two. A
        // taken slot sends the row on to the next one, and past slot 1023 to slot 0.
        std::size_t at = hash_of(TABLE[i].name) & (SLOT_COUNT - 1);
        while (slots[at] != EMPTY) at = (at + 1) & (SLOT_COUNT - 1);
        // Nothing is lost in the narrowing: the largest position is 339.
        slots[at] = static_cast<std::uint16_t>(i);
    }
    return slots;
}();

// ASCII letters, digits, hyphen and underscore, whatever the locale. Any other byte ends a name,
// among them the '=' of an attribute, the '>' or '/' of a tag, a colon and white space.
constexpr bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// The kind of a property given by its full name with prefix, such as "dc:title"; none for a name
// the table does not hold.
std::optional<PropKind> predefined_prop_kind(std::string_view name) {
    // Turns away names such as "pdf:A", five bytes long, before any hashing.
    if (name.size() < SHORTEST || name.size() > LONGEST) return std::nullopt;
    // Starts at the same slot the name was given when the index was built. The steps below must
    // repeat that probing exactly, one slot on and round to the start, or names that had to move
    // would be missed.
    const std::uint16_t* slot = &SLOTS[hash_of(name) & (SLOT_COUNT - 1)];
    const std::uint16_t* const end = SLOTS.data() + SLOT_COUNT;
    while (*slot != EMPTY) {
        // The hash picks just the starting slot, and different names can share it, so the whole
        // name is compared.
        if (TABLE[*slot].name == name) return TABLE[*slot].kind;
        // The pointer wraps before it is read again, so the position past the last slot is never
        // dereferenced.
        if (++slot == end) slot = SLOTS.data();
    }
    // A free slot ends the run: had the name been in the table, it would have been placed here or
    // earlier.
    return std::nullopt;
}

// A view of the constant table, in byte order and valid for the whole run of the program.
std::span<const PredefinedProperty> predefined_properties() { return TABLE; }

// The clause for closed namespaces by PDF/A part. Any part but 1 and 4 gets the clause of parts 2
// and 3.
std::string_view closed_namespace_tag(std::uint8_t part) {
    if (part == 1) return "6.7.9.2";
    if (part == 4) return "6.5.2";
    return "6.6.2.3.1";
}

// Searches the packet's text for names under `prefix`, which includes its colon ("pdf:"), and
// records an error for each distinct name that neither `allowed` nor an extension schema covers.
// It reads plain text and not an XML tree, so whether a match is a property is judged from the
// byte before it.
void check_closed_namespace_properties(std::string_view text, std::span<const ExtensionSchema> schemas,
                                       std::string_view prefix, std::span<const std::string_view> allowed,
                                       std::string_view tag, std::vector<ComplianceIssue>& issues) {
    // An empty prefix would be found at every position and add nothing to `pos`, and the loop
    // below would stop advancing.
    if (prefix.empty()) return;
    // Local names without prefix, as views into `schemas`.
    absl::flat_hash_set<std::string_view> declared;
    for (const ExtensionSchema& schema : schemas) {
        // Compares a schema's "pdf" with the caller's "pdf:" without building a string. The size
        // test keeps out a prefix that is just the beginning of another. Several schemas under the
        // same prefix add up.
        if (schema.prefix.size() + 1 == prefix.size() && prefix.starts_with(schema.prefix) && prefix.back() == ':') {
            for (const ExtensionProperty& property : schema.properties) declared.insert(property.name);
        }
    }
    // Full names already recorded in this call, as views into `text`.
    absl::flat_hash_set<std::string_view> reported;
    // Whether the scan stands inside a tag: after a "<" and before its ">".
    // A name after white space counts only there, so that the words of an
    // element's text ("how to convert pdf:A files") are not properties.
    bool inside_tag = false;
    // How far the tag state has been followed. It moves forward only, so the bytes are read once
    // for this, however many matches there are.
    std::size_t scanned = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find(prefix, pos);
        // A prefix at the very end of the text has no name after it, and there can be no later
        // match.
        if (at == std::string_view::npos || at + prefix.size() >= text.size()) return;
        // Brings the state up to the match before any `continue` below, so a match that is passed
        // over loses none of the brackets in between.
        for (; scanned < at; ++scanned) {
            if (text[scanned] == '<')
                inside_tag = true;
            else if (text[scanned] == '>')
                inside_tag = false;
        }
        // Moved on before the tests, so that each `continue` resumes behind this match.
        pos = at + prefix.size();
        // A match at the start of the text has no byte before it; this also keeps the index `at -
        // 1` below in range.
        bool counts = at == 0;
        if (!counts) {
            const char before = text[at - 1];
            // "<pdf:Producer>" counts. "</pdf:Producer>" does not, its byte before being '/', so
            // an element is not seen twice. In "xpdf:A" the match is the tail of a longer prefix
            // and is dropped too.
            counts = before == '<' || ((before == ' ' || before == '\t' || before == '\n') && inside_tag);
        }
        if (!counts) continue;
        std::size_t end = pos;
        while (end < text.size() && is_name_byte(text[end])) ++end;
        const std::string_view local = text.substr(pos, end - pos);
        // No name byte follows the prefix, as in "pdf: ", so there is no property to judge.
        if (local.empty()) continue;
        const std::string_view qualified = text.substr(at, end - at);
        // Names already recorded are dropped before the two lists are consulted.
        if (qualified.find("xmlns") != std::string_view::npos || reported.contains(qualified)) continue;
        // The lists hold different forms: `allowed` has full names such as "pdf:Producer", while
        // `declared` has the local part, "Producer".
        if (std::find(allowed.begin(), allowed.end(), qualified) != allowed.end() || declared.contains(local)) continue;
        // The schema parameter is the prefix with its colon, so the message speaks of the
        // predefined "pdf:" schema.
        check::error(issues, tag,
                     folivane_support::text::coded("xmp-property-not-predefined",
                                                   "XMP property '{}' is not defined in the predefined {} schema",
                                                   folivane_support::text::param("property", qualified),
                                                   folivane_support::text::param("schema", prefix)));
        reported.insert(qualified);
    }
}

// Whether a value is present and is no integer: an optional sign and then digits. "12", "+12" and
// " -3 " are integers; "1.5", "1 2" and "--3" are not. Size is not checked, so a number too long
// for any integer type still passes.
bool is_non_integer_value(std::string_view text) {
    text = text_rules::trim_unicode_ws(text);
    // An empty value is not reported as a wrong integer.
    if (text.empty()) return false;
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    // A sign with no digits after it. Without this line `all_of` over nothing would be true and
    // "-" would pass as an integer.
    if (text.empty()) return true;
    return !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The longest beginning of at most `limit` bytes that does not split a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    // Also guarantees that `text[limit]` exists for the loop below.
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character the limit
    // falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // `end` is now the first byte of the character that did not fit, which is left out whole. With
    // the bytes 61 C3 A9 and a limit of 2, the byte at 2 is a continuation, the one at 1 is not,
    // and "61" remains.
    return text.substr(0, end);
}

// The message for the first list item that is no integer, or none when no such item is found. With
// items "100" and "4.5" the first passes and the second is returned; later items are not looked
// at.
std::optional<std::string> check_seq_integer_items(std::string_view text, std::string_view property) {
    constexpr std::string_view LI = "<rdf:li";
    std::size_t pos = 0;
    while (true) {
        const std::size_t li = text.find(LI, pos);
        if (li == std::string_view::npos) return std::nullopt;
        const std::size_t gt = text.find('>', li);
        if (gt == std::string_view::npos) {
            // An item tag that is never closed by '>' is stepped over, so the search still moves
            // forward.
            pos = li + LI.size();
            continue;
        }
        const std::size_t close = text.find("</rdf:li>", gt + 1);
        // Resumes right after the opening tag and not after the closing one, so an item nested in
        // this one is looked at in its turn. It is set before the test below for the same reason
        // of progress.
        pos = gt + 1;
        if (close == std::string_view::npos) continue;
        const std::string_view item = text_rules::trim_unicode_ws(text.substr(gt + 1, close - gt - 1));
        // The empty test has to come first, as `item[0]` needs a byte. Content that begins with
        // '<' is markup and not a number, and is left alone.
        if (item.empty() || item[0] == '<' || !is_non_integer_value(item)) continue;
        // The quoted item is cut to 40 bytes at a character boundary, so a long value neither
        // swells the message nor leaves half a character in it.
        return fmt::format("XMP property '{}' contains non-integer item '{}' in rdf:Seq (must be integer)", property,
                           cut_utf8(item, 40));
    }
}

}  // namespace pdf_compliance::xmp
