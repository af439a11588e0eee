// The engine's records by name, for headers that only point at them.
#pragma once

namespace kx {

struct AreaAnchor;
struct CharLocsSlot;
struct DeviceRecord;
struct DocInfo;
struct DocumentRecord;
struct DrawRecord;
struct EmbedRecord;
struct EngineColor;
struct EngineGlobals;
struct FileKeyHandler;
struct FilterRunRecord;
struct FloatingEmbed;
struct FontInfo;
struct FormatChange;
struct FormatRun;
struct HyperlinkRecord;
struct LayoutChange;
struct LineDrawContext;
struct LineLayoutContext;
struct LinePoint;
struct LinkedImageRecord;
struct NamedStyle;
struct NestedTextContext;
struct PackStream;
struct ParInfo;
struct SelectPoint;
struct StyleInfo;
struct StyleWalk;
struct TabStop;
struct TextBlock;
struct TextPosition;

}  // namespace kx
