// Links, images and body attributes of HTML input. An a tag becomes a source link (href) and/or an anchor
// (name) over the text up to its end tag; the link records travel with the run that ends there. An img tag
// becomes a linked-image embed that names its file, in the text or placed on the page beside it.
#include "formats/html/links_images.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "document/links/links.h"
#include "formats/filter/filter_marks.h"
#include "formats/html/tokenizer.h"
#include "kxtext/device.h"
#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// Null means the tag has no such attribute, while an attribute that is present gives its value
// even when that is empty.
const char* ValueOf(HtmlAttribute* attributes, int32_t count, int16_t id) {
    const HtmlAttribute* found = FindHtmlAttribute(attributes, count, id);
    return found != nullptr ? found->value : nullptr;
}

// OpenAnchor makes the block with HtmlAttribute as its record size, so the memory size is already
// the number of attributes. The caller must call UnuseMemory on openAnchor when done and not touch
// the list after that.
HtmlAttribute* AnchorAttributes(HtmlImportFilter* reader, int32_t* count) {
    *count = GetMemorySize(reader->openAnchor);
    return static_cast<HtmlAttribute*>(UseMemory(reader->openAnchor));
}

// Whether the open anchor names a place and whether it links somewhere.
struct AnchorKind {
    bool named;
    bool linked;
    friend bool operator==(const AnchorKind&, const AnchorKind&) = default;
};
// Presence alone counts here: an href with an empty value still makes the anchor a link.
AnchorKind KindOf(HtmlAttribute* attributes, int32_t count) {
    return {FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::name)) != nullptr,
            FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::href)) != nullptr};
}
AnchorKind OpenAnchorKind(HtmlImportFilter* reader) {
    int32_t count = 0;
    HtmlAttribute* attributes = AnchorAttributes(reader, &count);
    // The answer is plain flags, taken while the block is in use, so nothing points into it after
    // UnuseMemory.
    const AnchorKind kind = KindOf(attributes, count);
    UnuseMemory(reader->openAnchor);
    return kind;
}

// Offsets of links count in the text the run goes to.
int32_t LinkOffset(const HtmlImportFilter* reader) {
    // Text already handed over plus text still waiting in the run: with 100 bytes imported and 7
    // in the run, the next character has offset 107.
    return reader->importedLength + reader->run.textLength;
}

void CloseAnchor(HtmlImportFilter* reader) {
    // EndLink reads the attributes out of openAnchor, so it has to come before the block is
    // disposed of.
    reader->EndLink();
    reader->openAnchor = DisposeNonNilMemory(reader->openAnchor);
}

// The attributes are kept in a block of their own because the link records are made only when the
// anchor ends. Any earlier anchor must be closed first, since openAnchor holds just one. The range
// starts out empty, and EndLink moves its end.
void OpenAnchor(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    reader->openAnchor = NewMemoryFromBytes(reader->globals->memGlobals, attributes, sizeof(HtmlAttribute), count);
    reader->linkStart = LinkOffset(reader);
    reader->linkEnd = reader->linkStart;
}

// The a tag. A new anchor ends the run, so that the run that carries its links begins where it does.
int16_t AnchorTag(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    // With link import off no anchor is opened here, so the a tags leave the text and its runs
    // alone.
    if (!Has(reader->importFlags, ImportFlag::links)) return 0;
    int16_t result = 0;
    if (reader->openAnchor != nullptr) {
        // An a tag without attributes acts as an end tag: it closes the open anchor and opens
        // none.
        if (count == 0) {
            CloseAnchor(reader);
            return 0;
        }
        const bool same = OpenAnchorKind(reader) == KindOf(attributes, count);
        // No text has come since an anchor of the same kind began, so the new one replaces it and
        // the old one leaves no link record. Anchors of different kinds at one place, say a name
        // followed by an href, go through EndLink instead, and the run keeps both a target and a
        // source.
        if (same && reader->linkStart == LinkOffset(reader)) {
            reader->openAnchor = DisposeNonNilMemory(reader->openAnchor);
        } else {
            // The link closed by the next a tag ends one character before it.
            reader->EndLink();
            // The end cannot fall before the start: a link from 10 to 25 is cut to 24, but an
            // empty one at 10 stays at 10. EndLink has already written the uncut end into the
            // records, so it is replaced there.
            const int32_t end = std::max(reader->linkStart, reader->linkEnd - 1);
            if (reader->run.hasLinkSource != 0) reader->run.linkSource.endOffset = end;
            if (reader->run.hasLinkTarget != 0) reader->run.linkTarget.endOffset = end;
            reader->openAnchor = DisposeNonNilMemory(reader->openAnchor);
            result = 1;
        }
    }
    if (count > 0) {
        OpenAnchor(reader, attributes, count);
        result = 1;
    }
    return result;
}

void ImageTag(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count);

}  // namespace

// Looks at what follows the last dot, which must be at least three characters, and compares only
// the first three. So "jpg", "jpeg" and "jpg?x=1" are all JPEG, and "pic" and "pict" are both
// PICT. Case matters: "JPG" gives other.
ImageFileKind ImageTypeFromName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot + 1) < 3) return ImageFileKind::other;
    const char* extension = dot + 1;
    if (extension[0] == 'j' && extension[1] == 'p' && (extension[2] == 'g' || extension[2] == 'e')) {
        return ImageFileKind::jpeg;
    }
    if (extension[0] == 'p' && extension[1] == 'i' && extension[2] == 'c') return ImageFileKind::pict;
    return ImageFileKind::other;
}

// Writes at most `maximum` bytes and then a zero, so `out` needs room for maximum + 1. Longer text
// is cut without notice.
void DecodeUrl(const char* text, char* out, int32_t maximum) {
    int32_t written = 0;
    while (*text != 0 && written < maximum) {
        if (*text != '%') {
            out[written++] = *text++;
            continue;
        }
        // An escape cut off by the end of the text stops the decoding, and its characters are
        // dropped. Testing text[1] first keeps text[2] from being read beyond the terminator.
        if (text[1] == 0 || text[2] == 0) break;
        const uint8_t high = HexDigitValue(static_cast<uint8_t>(text[1]));
        const uint8_t low = HexDigitValue(static_cast<uint8_t>(text[2]));
        // Two hex digits make one byte: "%41" gives 4 << 4 | 1 = 0x41, the letter A.
        out[written++] = static_cast<char>(((high & 0xF) << 4) | (low & 0xF));
        text += 3;
    }
    out[written] = 0;
}

// Keeps what follows the last slash, so "img/logo.gif" gives "logo.gif" and a path ending in a
// slash gives an empty name. `out` needs htmlMaxFloatingName + 1 bytes.
void FileNameFromPath(const char* path, char* out) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const size_t length = std::min(std::strlen(name), static_cast<size_t>(htmlMaxFloatingName));
    std::memcpy(out, name, length);
    out[length] = 0;
}

// Reads the leading digits as a size, or as a share of `base` when a percent sign follows: "50%"
// of 640 gives 320. Null, or text that does not begin with a digit, such as "-5", gives 0.
int16_t HtmlImageSize(const char* text, int32_t base) {
    if (text == nullptr) return 0;
    int64_t value = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        digits = true;
        // Capping after each digit keeps the next multiplication, and the later product with
        // `base`, within 64 bits however long the number is.
        value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
    }
    if (!digits) return 0;
    if (*text == '%') value = static_cast<int64_t>(std::max(base, 0)) * value / 100;
    return static_cast<int16_t>(std::min<int64_t>(value, INT16_MAX));
}

// End tags come with a negative index. The result is 1 when the run has to end at the tag; an end
// tag with no open anchor gives 0 and is ignored.
int16_t HtmlImportFilter::HandleAnchorTag(int16_t index, HtmlAttribute* list, int32_t count) {
    if (index == Tag(HtmlAnchorTag::img)) {
        ImageTag(this, list, count);
        return 1;
    }
    if (index == Tag(HtmlAnchorTag::a)) return AnchorTag(this, list, count);
    if (index == -Tag(HtmlAnchorTag::a) && openAnchor != nullptr) {
        CloseAnchor(this);
        return 1;
    }
    return 0;
}

// Turns the open anchor into link records on the current run, covering linkStart to the current
// offset. It leaves openAnchor in place, so the caller disposes of it.
void HtmlImportFilter::EndLink() {
    if (openAnchor == nullptr) return;
    linkEnd = std::max(LinkOffset(this), linkStart);
    int32_t count = 0;
    HtmlAttribute* list = AnchorAttributes(this, &count);
    const HtmlAttribute* name = FindHtmlAttribute(list, count, Attribute(HtmlAnchorAttribute::name));
    const HtmlAttribute* href = FindHtmlAttribute(list, count, Attribute(HtmlAnchorAttribute::href));
    // Both texts are taken into local buffers, since the attribute list may not be read once the
    // memory is released below. The buffers start zeroed and have one byte more than is copied, so
    // the texts stay terminated.
    char nameText[htmlMaxValueLength + 1] = {};
    char url[htmlMaxUrlLength + 1] = {};
    if (name != nullptr) std::memcpy(nameText, name->value, sizeof nameText - 1);
    if (href != nullptr) DecodeUrl(href->value, url, htmlMaxUrlLength);
    UnuseMemory(openAnchor);
    if (name != nullptr) {
        HyperlinkRecord& target = run.linkTarget;
        // The default record is assigned first because it overwrites every field; the range, type
        // and styles of this anchor go on top.
        target = defaultTargetLink;
        target.startOffset = linkStart;
        target.endOffset = linkEnd;
        target.linkType = LinkType::htmlAnchor;
        target.normalStyle = targetLinkStyles[0];
        target.currentStyle = targetLinkStyles[0];
        if (nameText[0] != 0) kxSetLinkText(documentRecord, &target, nameText);
        run.hasLinkTarget = 1;
    }
    // An anchor with both attributes gets both records over the same range. One with neither still
    // becomes a source link, with no link text set.
    if (href != nullptr || name == nullptr) {
        HyperlinkRecord& source = run.linkSource;
        // defaultSourceLink carries the link styles that ApplyHtmlBodyAttributes stored, so the
        // body tag has to be handled before the anchors it should affect are closed.
        source = defaultSourceLink;
        source.startOffset = linkStart;
        source.endOffset = linkEnd;
        source.currentStyle = source.normalStyle;
        // The test is made on the decoded URL, so "%23top" counts as a place in the same document
        // just as "#top" does.
        source.localLink = url[0] == '#' ? LinkDestination::sameDocument : LinkDestination::elsewhere;
        source.linkType = LinkType::htmlReference;
        if (url[0] != 0) kxSetLinkText(documentRecord, &source, url);
        run.hasLinkSource = 1;
    }
}

// Puts the two-byte placeholder of an embed, styled with the current style, which must already
// carry the embed. The run should be empty, because its style is set as a whole.
void HtmlImportFilter::PutEmbedRun() {
    run.style = currentStyle;
    run.styleChanged = 1;
    PutChar('[');
    PutChar(']');
    // The run has its copy of the style by now. Clearing the embed fields here keeps the text
    // after the picture from being taken as part of the embed; the other fields of the style stay
    // as they are.
    currentStyle.procs = globals->defaultStyle.procs;
    currentStyle.embedCallback = nullptr;
    currentStyle.embedMatchValue = 0;
    currentStyle.embedRefCon = 0;
    currentStyle.embedUniqueId = 0;
    currentStyle.embedRef = nullptr;
    currentStyle.extraBytesPerChar = 0;
    currentStyle.flags = StyleFlags{};
}

namespace {

// What an img tag's align value does: the vertical flag of a picture in the text, or a side of the page.
struct ImageAlignment {
    // These defaults hold for an img without align and for align values not handled in
    // ImageAlignmentOf. `side` matters only when `floating` is set.
    EmbedFlags vertical = EmbedFlags::onBaseline;
    FloatingEmbedFlags side{};
    bool floating = false;
};

ImageAlignment ImageAlignmentOf(HtmlImportFilter* reader, HtmlAttribute* align) {
    ImageAlignment result;
    switch (AlignmentOf(reader->DecodeAlignment(align->value))) {
        case HtmlAlignment::left:
            result.side = FloatingEmbedFlags::alignLeft;
            result.floating = true;
            break;
        case HtmlAlignment::right:
            result.side = FloatingEmbedFlags::alignRight;
            result.floating = true;
            break;
        case HtmlAlignment::middle:
        case HtmlAlignment::absmiddle: result.vertical = EmbedFlags::centredOnBaseline; break;
        case HtmlAlignment::bottom:
        case HtmlAlignment::baseline: result.vertical = EmbedFlags::onBaseline; break;
        case HtmlAlignment::top: result.vertical = EmbedFlags::keepFontAscent; break;
        default: break;
    }
    return result;
}

FloatingEmbed PagePlacedImage(HtmlImportFilter* reader, const LinkedImageRecord& image, int32_t hspace,
                              int32_t position, FloatingEmbedFlags side, EmbedRef embed) {
    FloatingEmbed placed{};
    FileNameFromPath(image.fileSpec, reinterpret_cast<char*>(placed.name));
    // The outer box adds the same margin on both sides: a picture 100 wide with an hspace of 5 is
    // drawn from 5 to 105 in a box 110 wide. Above and below, the margin is htmlAlignedImageSpace.
    placed.drawBounds = {htmlAlignedImageSpace, hspace, image.height + htmlAlignedImageSpace, image.width + hspace};
    placed.embedBounds = {0, 0, image.height + 2 * htmlAlignedImageSpace, image.width + 2 * hspace};
    placed.anchorOffset = position;
    // The upper 16 bits of the flags carry the spacing as a number, beside the flag bits.
    placed.flags = FloatingEmbedFlags::anchored | FloatingEmbedFlags::fillWithPageColor | side |
                   static_cast<FloatingEmbedFlags>(htmlAlignedImageSpace << 16);
    kxColorToOS(&reader->documentRecord->pageColor, &placed.background);
    placed.embed = embed;
    return placed;
}

// Puts the picture into the text: its style is the current one until the placeholder is put.
void ImageInText(HtmlImportFilter* reader, EmbedRef embed, const ImageAlignment& alignment, int32_t hspace,
                 int32_t height) {
    EmbedRecord* record = UseRecord<EmbedRecord>(embed);
    record->typeAndFlags |= Raw(alignment.vertical);
    // The space goes on both sides: the width grows by twice hspace and the picture moves right by
    // one, so one spanning 0 to 100 with an hspace of 5 ends up at 5 to 105.
    record->width += 2 * hspace;
    record->typeData.picture.bounds.left += hspace;
    record->typeData.picture.bounds.right += hspace;
    // A picture standing on the baseline has nothing below it, so the descent given when the embed
    // was made is dropped.
    if (alignment.vertical == EmbedFlags::onBaseline) record->descent = 0;
    UnuseMemory(embed);
    // Saved first because kxPrepareEmbedStyle is handed the current style to fill in.
    const int16_t formerAscent = reader->currentStyle.ascent;
    kxPrepareEmbedStyle(reader->documentRecord, 0, embed, 0, reader->embedCallback, 0, &reader->currentStyle, nullptr,
                        nullptr, nullptr, 0);
    // Until the style is installed, the line counts the picture above the baseline.
    if (height > 0) {
        // The taller of text and picture wins: ascent 12 with height 80 gives 80, with height 8 it
        // stays 12. The cap keeps the value within 16 bits.
        reader->currentStyle.ascent = static_cast<int16_t>(std::max<int32_t>(formerAscent, std::min(height, 0x7FFF)));
    }
    // With text waiting in the run the placeholder cannot go in, as it would restyle that text.
    // The embed then stays in currentStyle, and HandleAnchorTag returns 1 to end the run.
    if (reader->run.textLength == 0) reader->PutEmbedRun();
}

void ImageTag(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    const char* source = ValueOf(attributes, count, Attribute(HtmlAnchorAttribute::src));
    if (source == nullptr) return;
    const bool floatingAllowed = Has(reader->importFlags, ImportFlag::floatingImages) && reader->tableDepth == 0;
    // Taken before the placeholder is put, so the marks from here to position + 2 cover exactly
    // its two bytes.
    const int32_t position = reader->CurrentOffset();

    LinkedImageRecord image{};
    DecodeUrl(source, image.fileSpec, htmlMaxImageFileName);
    image.spareWord = static_cast<int16_t>(ImageTypeFromName(image.fileSpec));
    // A percentage width is a share of the available width. Height and hspace have a base of 0, so
    // a percentage there gives 0, the same as a missing attribute.
    image.width =
        HtmlImageSize(ValueOf(attributes, count, Attribute(HtmlAnchorAttribute::width)), reader->availableWidth);
    image.height = HtmlImageSize(ValueOf(attributes, count, Attribute(HtmlAnchorAttribute::height)), 0);
    int32_t hspace = HtmlImageSize(ValueOf(attributes, count, Attribute(HtmlAnchorAttribute::hspace)), 0);
    if (const char* alt = ValueOf(attributes, count, Attribute(HtmlAnchorAttribute::alt))) {
        // The terminating zero is not copied; for a shorter text it comes from the cleared record.
        std::memcpy(image.name, alt, std::min(std::strlen(alt), static_cast<size_t>(htmlMaxImageLabel)));
    }
    if (FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::ismap)) != nullptr) {
        reader->AddMark(static_cast<int16_t>(FilterMarkType::imageMap), position, position + 2, nullptr, 0);
    }

    const MemoryRef data = kxShareEmbedData(reader->document, &image, reader->embedCallback, -1);
    // The record is read back from the embed data, so the sizes used for placing below are the
    // stored ones.
    GetMemoryRecord(data, 0, &image);
    // The descent of the current style as a negative 16.16 number: 3 becomes -3 * 65536.
    const Fixed descent = -(static_cast<Fixed>(reader->currentStyle.descent) << 16);
    const EmbedRef embed =
        kxNewEmbedRef(reader->globals->memGlobals, Raw(EmbedType::linkedImage), data, 0, 0, descent, 0, 0);
    if (embed == nullptr) return;

    ImageAlignment alignment;
    if (HtmlAttribute* align = FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::align))) {
        // Any align value, even one that keeps the picture in the text, brings the default
        // spacing. An explicit hspace of 0 looks the same as none and gets it too.
        if (hspace == 0) hspace = htmlAlignedImageSpace;
        alignment = ImageAlignmentOf(reader, align);
    }
    if (alignment.floating && floatingAllowed) {
        const FloatingEmbed placed = PagePlacedImage(reader, image, hspace, position, alignment.side, embed);
        reader->AddFloatingEmbed(&placed);
        return;
    }
    // Inside a table the picture stays in the text on the baseline, and the mark records that it
    // asked for a side.
    if (alignment.floating && reader->tableDepth > 0) {
        reader->AddMark(static_cast<int16_t>(FilterMarkType::tableFloatImage), position, position + 2, nullptr, 0);
    }
    ImageInText(reader, embed, alignment, hspace, image.height);
}

}  // namespace

void ApplyHtmlBodyAttributes(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    // Comes before the attributes and happens even when the body tag has none.
    reader->EndTitle();
    for (int32_t index = 0; index < count; ++index) {
        HtmlAttribute& attribute = attributes[index];
        switch (BlockAttributeOf(attribute.id)) {
            case HtmlBlockAttribute::bgcolor:
                if (!Has(reader->importFlags, ImportFlag::pageColor)) break;
                reader->DecodeColor(attribute.value, &reader->documentRecord->pageColor, true);
                // When the text is read into one document for another, the target gets the page
                // colour as well.
                if (reader->targetRecord != nullptr && reader->targetRecord != reader->documentRecord) {
                    reader->targetRecord->pageColor = reader->documentRecord->pageColor;
                }
                break;
            case HtmlBlockAttribute::text:
                reader->DecodeColor(attribute.value, &reader->currentStyle.foreColor, true);
                break;
            case HtmlBlockAttribute::link:
            case HtmlBlockAttribute::alink:
            case HtmlBlockAttribute::vlink: {
                EngineColor color{};
                reader->DecodeColor(attribute.value, &color, true);
                // The three link attributes each make an underlined style in their colour. Only
                // its index goes into the default source link, which EndLink copies for each link;
                // anchors that are only named are not affected.
                const int16_t style = kxMakeLinkStyle(reader->document, color.red, color.green, color.blue,
                                                      1u << static_cast<int>(StyleAttribute::underline), 0);
                HyperlinkRecord& link = reader->defaultSourceLink;
                const auto which = BlockAttributeOf(attribute.id);
                (which == HtmlBlockAttribute::link    ? link.normalStyle
                 : which == HtmlBlockAttribute::alink ? link.activeStyle
                                                      : link.visitedStyle) = style;
                break;
            }
            case HtmlBlockAttribute::background: {
                const int32_t at = reader->CurrentOffset();
                // The background picture itself is not imported; a one-character mark records
                // where the body tag named it.
                reader->AddMark(static_cast<int16_t>(FilterMarkType::bodyBackground), at, at + 1, nullptr, 0);
                break;
            }
            default: break;
        }
    }
}

}  // namespace kx
