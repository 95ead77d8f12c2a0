/*
 * Builds a PPTX package in memory, one ZIP entry after another, from slides that each carry their
 * own images. The write_* functions render single XML parts as strings, and PptxWriter puts them
 * into the archive. Its calls go in a fixed order: the constructor renders the parts that do not
 * depend on the slides, begin() stores them, add_slide() runs once a slide, and finish() closes
 * the package. The slide count and the set of image extensions grow with each slide and are turned
 * into XML only at the end, so the content types and the presentation are the last entries. The
 * parts find each other by relationship ids, and an id written in one function has to match the
 * row that another writes.
 */
#include "pdf_pptx/writer.hpp"

#include <fmt/format.h>

#include "folivane_support/opc.hpp"
#include "slide_parts.hpp"

namespace pdf_pptx::writer {

namespace {

using folivane_support::opc::REL_IMAGE;
using folivane_support::opc::REL_OFFICE_DOCUMENT;
using folivane_support::opc::Relationship;
using folivane_support::opc::relationships;
using folivane_support::opc::write_default;
using folivane_support::opc::write_override;
using folivane_support::xml::Attr;

// Relationship types say what a target is to the part that refers to it. The same layout type
// serves both the master's row and each slide's row.
constexpr std::string_view REL_SLIDE_MASTER =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
constexpr std::string_view REL_SLIDE_LAYOUT =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr std::string_view REL_SLIDE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr std::string_view REL_THEME = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";

// Content types as [Content_Types].xml lists them. CT_JPEG and CT_PNG also serve as the test for
// which encoded images are accepted.
constexpr std::string_view CT_PRESENTATION =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view CT_SLIDE_MASTER =
    "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml";
constexpr std::string_view CT_THEME = "application/vnd.openxmlformats-officedocument.theme+xml";
constexpr std::string_view CT_SLIDE_LAYOUT =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
constexpr std::string_view CT_SLIDE = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
constexpr std::string_view CT_JPEG = "image/jpeg";
constexpr std::string_view CT_PNG = "image/png";

// Entry names in the archive have no leading slash, while the overrides in the content types name
// the same parts with one. A part's relationships sit in a _rels folder beside it, under the
// part's file name plus ".rels"; a reader finds them by that rule alone.
constexpr std::string_view ENTRY_ROOT_RELS = "_rels/.rels";
constexpr std::string_view ENTRY_SLIDE_MASTER = "ppt/slideMasters/slideMaster1.xml";
constexpr std::string_view ENTRY_SLIDE_MASTER_RELS = "ppt/slideMasters/_rels/slideMaster1.xml.rels";
constexpr std::string_view ENTRY_THEME = "ppt/theme/theme1.xml";
constexpr std::string_view ENTRY_SLIDE_LAYOUT = "ppt/slideLayouts/slideLayout1.xml";
constexpr std::string_view ENTRY_SLIDE_LAYOUT_RELS = "ppt/slideLayouts/_rels/slideLayout1.xml.rels";
constexpr std::string_view ENTRY_CONTENT_TYPES = "[Content_Types].xml";
constexpr std::string_view ENTRY_PRESENTATION = "ppt/presentation.xml";
constexpr std::string_view ENTRY_PRESENTATION_RELS = "ppt/_rels/presentation.xml.rels";

// Master and layout ids share one number range that starts at 2147483648, and no two may be equal,
// so the layout takes the next value. Slide ids stay below that range.
constexpr std::string_view SLIDE_MASTER_ID = "2147483648";
constexpr std::string_view SLIDE_LAYOUT_ID = "2147483649";
// Slide n has the presentation id 255 + n.
constexpr std::uint64_t SLIDE_ID_BASE = 255;

// The colour map the schema requires of a master: every role to the theme
// colour of its name, backgrounds light, text dark.
constexpr Attr COLOUR_MAP[] = {
    {"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},         {"tx2", "dk2"},
    {"accent1", "accent1"}, {"accent2", "accent2"}, {"accent3", "accent3"}, {"accent4", "accent4"},
    {"accent5", "accent5"}, {"accent6", "accent6"}, {"hlink", "hlink"},     {"folHlink", "folHlink"},
};

// The master's theme: the twelve colours, Latin faces, and the three fill,
// line, effect and background styles of each list that the schema requires.
constexpr std::string_view THEME_XML = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Folivane">
  <a:themeElements>
    <a:clrScheme name="Folivane">
      <a:dk1>
        <a:srgbClr val="000000"/>
      </a:dk1>
      <a:lt1>
        <a:srgbClr val="FFFFFF"/>
      </a:lt1>
      <a:dk2>
        <a:srgbClr val="44546A"/>
      </a:dk2>
      <a:lt2>
        <a:srgbClr val="E7E6E6"/>
      </a:lt2>
      <a:accent1>
        <a:srgbClr val="4472C4"/>
      </a:accent1>
      <a:accent2>
        <a:srgbClr val="ED7D31"/>
      </a:accent2>
      <a:accent3>
        <a:srgbClr val="A5A5A5"/>
      </a:accent3>
      <a:accent4>
        <a:srgbClr val="FFC000"/>
      </a:accent4>
      <a:accent5>
        <a:srgbClr val="5B9BD5"/>
      </a:accent5>
      <a:accent6>
        <a:srgbClr val="70AD47"/>
      </a:accent6>
      <a:hlink>
        <a:srgbClr val="0563C1"/>
      </a:hlink>
      <a:folHlink>
        <a:srgbClr val="954F72"/>
      </a:folHlink>
    </a:clrScheme>
    <a:fontScheme name="Folivane">
      <a:majorFont>
        <a:latin typeface="Calibri"/>
        <a:ea typeface=""/>
        <a:cs typeface=""/>
      </a:majorFont>
      <a:minorFont>
        <a:latin typeface="Calibri"/>
        <a:ea typeface=""/>
        <a:cs typeface=""/>
      </a:minorFont>
    </a:fontScheme>
    <a:fmtScheme name="Folivane">
      <a:fillStyleLst>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
      </a:fillStyleLst>
      <a:lnStyleLst>
        <a:ln w="6350">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
        <a:ln w="12700">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
        <a:ln w="19050">
          <a:solidFill>
            <a:schemeClr val="phClr"/>
          </a:solidFill>
        </a:ln>
      </a:lnStyleLst>
      <a:effectStyleLst>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
        <a:effectStyle>
          <a:effectLst/>
        </a:effectStyle>
      </a:effectStyleLst>
      <a:bgFillStyleLst>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
        <a:solidFill>
          <a:schemeClr val="phClr"/>
        </a:solidFill>
      </a:bgFillStyleLst>
    </a:fmtScheme>
  </a:themeElements>
</a:theme>)";

// Whatever is not JPEG counts as PNG, so a caller must have ruled out other types first, as
// to_pptx_image does.
std::string_view extension_of(std::string_view content_type) { return content_type == CT_JPEG ? "jpeg" : "png"; }

}  // namespace

// The package's entry point: a reader starts from this row and reaches the presentation through
// it. The target is relative to the package root.
std::expected<std::string, PptxError> write_root_rels() {
    const Relationship rows[] = {{"rId1", REL_OFFICE_DOCUMENT, "ppt/presentation.xml"}};
    return relationships(rows);
}

// The schema fixes the order of the children: shape tree, colour map, then layout list. Swapping
// them makes the part invalid.
std::expected<std::string, PptxError> write_slide_master() {
    Writer xml;
    xml.declaration();
    start_presentation_root(xml, "p:sldMaster", {});
    write_empty_shape_tree(xml);
    xml.empty("p:clrMap", COLOUR_MAP);
    xml.start("p:sldLayoutIdLst");
    // The "rId1" here is the layout's row in write_slide_master_rels; renumbering one means
    // renumbering the other.
    empty_with_attrs(xml, "p:sldLayoutId", {"id", SLIDE_LAYOUT_ID}, {"r:id", "rId1"});
    xml.end();
    // The first end() closed the layout list; this one closes the root that
    // start_presentation_root opened.
    xml.end();
    return xml.take();
}

// Targets are relative to the folder of the part that owns them: from ppt/slideMasters,
// "../theme/theme1.xml" is ppt/theme/theme1.xml. The theme needs a row but is not named by id in
// the master's XML.
std::expected<std::string, PptxError> write_slide_master_rels() {
    const Relationship rows[] = {{"rId1", REL_SLIDE_LAYOUT, "../slideLayouts/slideLayout1.xml"},
                                 {"rId2", REL_THEME, "../theme/theme1.xml"}};
    return relationships(rows);
}

// Copies the constant text; the result type only keeps it in line with the other part functions.
std::expected<std::string, PptxError> write_theme() { return std::string(THEME_XML); }

// The one layout that all slides use, of type "blank" and without placeholders, so a slide's
// content comes from its own shapes.
std::expected<std::string, PptxError> write_slide_layout() {
    Writer xml;
    xml.declaration();
    const Attr type[] = {{"type", "blank"}};
    start_presentation_root(xml, "p:sldLayout", type);
    write_empty_shape_tree(xml);
    xml.end();
    return xml.take();
}

// Layout and master point at each other: this row is the way back from the layout to its master.
std::expected<std::string, PptxError> write_slide_layout_rels() {
    const Relationship rows[] = {{"rId1", REL_SLIDE_MASTER, "../slideMasters/slideMaster1.xml"}};
    return relationships(rows);
}

// Images get ids in the order of slide.images, after the layout: three images become rId2, rId3
// and rId4. A picture in the slide's XML has to refer to its image by the same position. With no
// images the layout row stands alone.
std::expected<std::string, PptxError> write_slide_rels(const SlideData& slide) {
    std::vector<Relationship> rows;
    rows.reserve(slide.images.size() + 1);
    rows.push_back({"rId1", REL_SLIDE_LAYOUT, "../slideLayouts/slideLayout1.xml"});
    // Each picture's target is the media entry written under its own name.
    std::size_t n = FIRST_IMAGE_RELATIONSHIP;
    for (const PptxImage& image : slide.images)
        rows.push_back({relationship_id(n++), REL_IMAGE, fmt::format("../media/{}", image.name)});
    return relationships(rows);
}

// The slide count must equal the number of slide parts stored, as the overrides are made from the
// count and not from the archive.
std::expected<std::string, PptxError> write_content_types_inc(std::uint32_t slide_count,
                                                              const std::set<std::string>& image_extensions) {
    Writer xml;
    folivane_support::opc::start_content_types(xml);
    // A set holds an extension once however many images use it, which matters because a repeated
    // default makes the content types invalid. Images need no override of their own: image0.png is
    // covered by the "png" default.
    for (const std::string& extension : image_extensions)
        write_default(xml, extension, extension == "jpeg" ? CT_JPEG : CT_PNG);
    write_override(xml, "/ppt/presentation.xml", CT_PRESENTATION);
    write_override(xml, "/ppt/slideMasters/slideMaster1.xml", CT_SLIDE_MASTER);
    write_override(xml, "/ppt/theme/theme1.xml", CT_THEME);
    write_override(xml, "/ppt/slideLayouts/slideLayout1.xml", CT_SLIDE_LAYOUT);
    // The test for zero ends the loop at the top of the range: with a count of 4294967295, ++n
    // wraps to 0, which is still <= the count.
    for (std::uint32_t n = 1; n <= slide_count && n != 0; ++n)
        write_override(xml, fmt::format("/ppt/slides/slide{}.xml", n), CT_SLIDE);
    xml.end();
    return xml.take();
}

// The children follow the schema's order: master list, slide list, slide size, notes size. The
// order of the slide list is the order in which the slides are shown.
std::expected<std::string, PptxError> write_presentation(std::uint32_t slide_count) {
    Writer xml;
    xml.declaration();
    start_presentation_root(xml, "p:presentation", {});
    xml.start("p:sldMasterIdLst");
    empty_with_attrs(xml, "p:sldMasterId", {"id", SLIDE_MASTER_ID}, {"r:id", "rId1"});
    xml.end();
    xml.start("p:sldIdLst");
    // Slide 1 gets id 256 and rId2, slide 2 gets 257 and rId3. The relationship number is one
    // ahead of the slide number because the master holds rId1; write_presentation_rels_inc counts
    // the same way. With no slides the list stays empty.
    for (std::uint32_t n = 1; n <= slide_count && n != 0; ++n)
        empty_with_attrs(xml, "p:sldId", {"id", fmt::format("{}", SLIDE_ID_BASE + n)},
                         {"r:id", relationship_id(std::size_t{n} + 1)});
    xml.end();
    // Sizes are in EMU, 914400 to the inch: 9144000 by 6858000 is 10 by 7.5 inches. One size holds
    // for the whole presentation, whatever the size of the source pages. The notes page has the
    // same sides swapped.
    xml.empty("p:sldSz", {{"cx", "9144000"}, {"cy", "6858000"}, {"type", "screen4x3"}});
    empty_with_attrs(xml, "p:notesSz", {"cx", "6858000"}, {"cy", "9144000"});
    xml.end();
    return xml.take();
}

// Must give slide n the id that write_presentation uses for it, n + 1; otherwise the slide list
// opens the wrong parts.
std::expected<std::string, PptxError> write_presentation_rels_inc(std::uint32_t slide_count) {
    std::vector<Relationship> rows;
    // The count is widened before the addition, so that where size_t is 64 bits the largest count
    // does not wrap to 0.
    rows.reserve(std::size_t{slide_count} + 1);
    rows.push_back({"rId1", REL_SLIDE_MASTER, "slideMasters/slideMaster1.xml"});
    for (std::uint32_t n = 1; n <= slide_count && n != 0; ++n)
        rows.push_back({relationship_id(std::size_t{n} + 1), REL_SLIDE, fmt::format("slides/slide{}.xml", n)});
    return relationships(rows);
}

namespace {

using Encoded = std::optional<std::tuple<std::vector<std::uint8_t>, std::string, std::string>>;

// Gives nothing when the encoder gave nothing or when the result is neither JPEG nor PNG. The
// number goes into the file name, so number 0 with "image/jpeg" becomes image0.jpeg; since all
// media share one folder, the caller must not use a number twice in a package.
std::optional<PptxImage> to_pptx_image(Encoded encoded, const folivane_extract::images::ExtractedImage& image,
                                       std::uint64_t number) {
    if (!encoded) return std::nullopt;
    auto& [data, content_type, extension] = *encoded;
    if (content_type != CT_JPEG && content_type != CT_PNG) return std::nullopt;
    // The name's extension is derived from the content type, just as add_slide derives the one it
    // registers, so the two agree. The content type is copied and not moved because extension_of
    // still reads it after the copy.
    return PptxImage{std::move(data), content_type, fmt::format("image{}.{}", number, extension_of(content_type)),
                     image.width,     image.height, {}};
}

}  // namespace

// The encoder keeps a JPEG only when its bytes are one (a DCT stream whose
// earlier filters could not be undone is not); anything else that is not
// pixels it can write as PNG is left out.
std::optional<PptxImage> extracted_to_pptx_image(const folivane_extract::images::ExtractedImage& image,
                                                 std::uint64_t number) {
    return to_pptx_image(folivane_extract::images::encode_image_for_document(image), image, number);
}

// Differs from the overload above only in the encoder, which also receives the document; the
// accepted types and the naming are the same.
std::optional<PptxImage> extracted_to_pptx_image(const folivane_objkit::document::Document& document,
                                                 const folivane_extract::images::ExtractedImage& image,
                                                 std::uint64_t number) {
    return to_pptx_image(folivane_extract::images::encode_image_with_mask(document, image), image, number);
}

// Renders the parts that are the same for any input and keeps them as members; nothing reaches the
// archive until begin().
PptxWriter::PptxWriter() {
    // Rendering into memory cannot fail; an empty part would only show as an
    // empty entry.
    slide_master_xml_ = write_slide_master().value_or(std::string());
    slide_master_rels_xml_ = write_slide_master_rels().value_or(std::string());
    theme_xml_ = write_theme().value_or(std::string());
    slide_layout_xml_ = write_slide_layout().value_or(std::string());
    slide_layout_rels_xml_ = write_slide_layout_rels().value_or(std::string());
}

// Starting an entry and filling it are one step here, so bytes always land under the name just
// given. A failure to start is reported as a zip error, a failure to write as an io error.
std::expected<void, PptxError> PptxWriter::entry(std::string_view name, std::string_view bytes) {
    if (auto started = zip_.start_entry(name); !started) return std::unexpected(PptxError::zip(started.error()));
    if (auto written = zip_.write(bytes); !written) return std::unexpected(PptxError::io(written.error().display()));
    return {};
}

// The same steps for binary data, used for the images.
std::expected<void, PptxError> PptxWriter::entry(std::string_view name, std::span<const std::uint8_t> bytes) {
    if (auto started = zip_.start_entry(name); !started) return std::unexpected(PptxError::zip(started.error()));
    if (auto written = zip_.write(bytes); !written) return std::unexpected(PptxError::io(written.error().display()));
    return {};
}

// Call once, before the first slide. Without these entries the package has no root relationship,
// and the slides refer to a layout that is not there.
std::expected<void, PptxError> PptxWriter::begin() {
    auto root = write_root_rels();
    if (!root) return std::unexpected(std::move(root.error()));
    // The pairs are views, not copies: root has to stay alive until the loop is done, and the
    // other texts belong to the writer.
    const std::pair<std::string_view, std::string_view> parts[] = {
        {ENTRY_ROOT_RELS, *root},
        {ENTRY_SLIDE_MASTER, slide_master_xml_},
        {ENTRY_SLIDE_MASTER_RELS, slide_master_rels_xml_},
        {ENTRY_THEME, theme_xml_},
        {ENTRY_SLIDE_LAYOUT, slide_layout_xml_},
        {ENTRY_SLIDE_LAYOUT_RELS, slide_layout_rels_xml_},
    };
    for (const auto& [name, bytes] : parts)
        if (auto written = entry(name, bytes); !written) return written;
    return {};
}

// Slides are numbered from 1 in the order of the calls. The number is taken before anything is
// rendered, and an error does not undo it or the entries already written, so give the writer up
// after a failure.
std::expected<void, PptxError> PptxWriter::add_slide(const SlideData& slide) {
    const std::uint32_t n = ++slide_count_;
    // Each part is rendered whole, then copied into its entry.
    auto part = write_slide(slide);
    if (!part) return std::unexpected(std::move(part.error()));
    if (auto written = entry(fmt::format("ppt/slides/slide{}.xml", n), *part); !written) return written;
    auto rels = write_slide_rels(slide);
    if (!rels) return std::unexpected(std::move(rels.error()));
    if (auto written = entry(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n), *rels); !written) return written;
    for (const PptxImage& image : slide.images) {
        // Recorded for finish(), which declares a default for each extension seen. The image's
        // name must end in this same extension, or its entry has no content type.
        image_extensions_.emplace(extension_of(image.content_type));
        if (auto written = entry(fmt::format("ppt/media/{}", image.name), std::span(image.data)); !written)
            return written;
    }
    // Counts a slide's images only once all of them are stored.
    image_count_ += slide.images.size();
    return {};
}

// Callable only on an rvalue, as it uses the writer up. It comes after the last slide, because the
// three parts written here list what the earlier calls added.
std::expected<std::vector<std::uint8_t>, PptxError> PptxWriter::finish() && {
    auto types = write_content_types_inc(slide_count_, image_extensions_);
    if (!types) return std::unexpected(std::move(types.error()));
    // The error is wrapped anew because entry() returns an expected of void and this function one
    // of bytes; begin() and add_slide() can pass it on as it is.
    if (auto written = entry(ENTRY_CONTENT_TYPES, *types); !written) return std::unexpected(written.error());
    auto presentation = write_presentation(slide_count_);
    if (!presentation) return std::unexpected(std::move(presentation.error()));
    if (auto written = entry(ENTRY_PRESENTATION, *presentation); !written) return std::unexpected(written.error());
    auto rels = write_presentation_rels_inc(slide_count_);
    if (!rels) return std::unexpected(std::move(rels.error()));
    if (auto written = entry(ENTRY_PRESENTATION_RELS, *rels); !written) return std::unexpected(written.error());
    // Finishing the archive has to follow the last entry, and the bytes it yields are the complete
    // package.
    auto archive = zip_.finish();
    if (!archive) return std::unexpected(PptxError::zip(archive.error()));
    return std::move(*archive);
}

}  // namespace pdf_pptx::writer
