// Device records over the stand-in's device contexts: uses and releases, palettes, mappings, the saved
// drawing states, lending a host's context, and blocks to and from global memory handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kxtext/device.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/devices.h"
#include "platform/windows/memory_handles.h"
#include "platform/windows/scaled_devices.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// Gives each test an engine with a display context and a white default background, and checks at
// the end that GDI objects, invalid calls and held window contexts are back where they belong. A
// test therefore has to close its devices and delete its own handles before it returns.
class DeviceTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        globals.memGlobals = &memory;
        globals.displayDC = GetDC(nullptr);
        globals.defaultBackColor = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        objectsBefore = headless::LiveGdiObjects();
        invalidBefore = headless::InvalidGdiCalls();
        headless::ResetGdiCallCounts();
    }
    void StopEngine() override {
        // The display context is a held one too, so it has to go before the count of held contexts
        // is compared with 0.
        ReleaseDC(nullptr, globals.displayDC);
        EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore) << "GDI objects leaked";
        EXPECT_EQ(headless::InvalidGdiCalls(), invalidBefore) << "a GDI call was given a dead or busy handle";
        EXPECT_EQ(headless::HeldWindowDCs(), 0) << "a window's device context was not released";
        EngineFixture::StopEngine();
    }

    // A document record on the stack, enough for the device operations.
    DocumentRecord Document(WindowHandle window = nullptr, DeviceContext dc = nullptr) {
        // The record is returned by value and its device's state stack and clip region go along as
        // plain handles, so just one copy may be closed with kxCloseDevice.
        DocumentRecord document{};
        document.globals = &globals;
        document.procs.prepareDeviceProc = kxDefaultDocumentPrepareDeviceProc;
        kxInitDeviceRecord(&globals, window, dc, &document.device);
        document.resolution = document.device.resolution;
        return document;
    }

    EngineGlobals globals{};
    int32_t objectsBefore = 0;
    int32_t invalidBefore = 0;
};

TEST_F(DeviceTest, ResolutionIsVerticalHighHorizontalLowAndAHostContextIsNeverReleased) {
    const HDC printer = headless::CreateTestDC(300, 150, 2400, 1200);
    DeviceRecord device{};
    // With a host's context the count starts at 1 instead of 0. Balanced uses then go 1, 2, 1 and
    // never reach the last release, which is what keeps the engine from letting go of a context it
    // doesn't own.
    kxInitDevice(&globals, nullptr, printer, &device);
    // The test context is made with 300 across and 150 down, so the vertical 150 goes into the
    // high half.
    EXPECT_EQ(device.resolution, JoinHalves(150, 300));
    EXPECT_EQ(device.useCount, 1);
    EXPECT_EQ(device.changeFlags, DeviceChangeFlags::all);
    EXPECT_EQ(device.backgroundColor, globals.defaultBackColor);
    EXPECT_TRUE(headless::RegionRects(device.clipRegion).empty());

    // Its palette is not selected by a use, and no release lets go of the context.
    device.palette = CreatePalette(nullptr);
    LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
    device.palette = CreatePalette(&palette);
    EXPECT_EQ(UseDeviceDC(&device), printer);
    UnuseDeviceDC(&device);
    EXPECT_EQ(headless::GdiCallCount("SelectPalette"), 0);
    EXPECT_EQ(device.useCount, 1);
    // The palette was made by the test and is deleted by it; closing the device is expected to
    // clear only the state stack and the clip region checked below.
    DeleteObject(device.palette);
    kxCloseDevice(&globals, &device);
    EXPECT_EQ(device.stateStack, nullptr);
    EXPECT_EQ(device.clipRegion, nullptr);
    DeleteDC(printer);
}

TEST_F(DeviceTest, WithNeitherWindowNorContextTheDeviceDrawsOnTheDisplay) {
    DeviceRecord device{};
    kxInitDeviceRecord(&globals, nullptr, nullptr, &device);
    EXPECT_EQ(device.resolution, JoinHalves(96, 96));
    EXPECT_EQ(UseDeviceDC(&device), globals.displayDC);
    UnuseDeviceDC(&device);
    // kxInitDeviceRecord leaves the count at 0, so this single pair is both a first use and a last
    // release.
    EXPECT_EQ(device.useCount, 0);
    kxCloseDevice(&globals, &device);
}

TEST_F(DeviceTest, NestedUsesGetAndReleaseTheWindowContextOnceAndPutBackWhatTheyReplaced) {
    const HWND window = headless::CreateTestWindow(200, 100);
    DeviceRecord device{};
    kxInitDeviceRecord(&globals, window, nullptr, &device);
    LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
    device.palette = CreatePalette(&palette);
    headless::ResetGdiCallCounts();
    // A baseline is needed because the fixture holds its display context during the whole test.
    const int32_t heldBefore = headless::HeldWindowDCs();

    // This first use gets the window's context and selects the palette into it, which also turns
    // on the flag that DeviceColor adds to colours. The nested use below only has to return the
    // same context and raise the count to 2.
    const HDC dc = UseDeviceDC(&device);
    const HGDIOBJ systemFont = GetCurrentObject(dc, OBJ_FONT);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), device.palette);
    EXPECT_EQ(device.paletteColorFlag, 0x02000000u);
    EXPECT_EQ(UseDeviceDC(&device), dc);
    const HFONT font = CreateFontIndirectA(&*headless::FontOf(dc));
    // SelectObject returns the font it replaced. Keeping that in savedObject tells the last
    // release what to select back; the release in between, from 2 to 1, must leave the window's
    // context held.
    device.savedObject = SelectObject(dc, font);
    UnuseDeviceDC(&device);
    EXPECT_EQ(headless::HeldWindowDCs(), heldBefore + 1);
    // The last release selects the first font and palette back, so that the engine's can be deleted.
    UnuseDeviceDC(&device);
    EXPECT_EQ(headless::GdiCallCount("GetDC"), 1);
    EXPECT_EQ(headless::GdiCallCount("ReleaseDC"), 1);
    EXPECT_EQ(device.savedObject, nullptr);
    EXPECT_EQ(device.savedPalette, nullptr);
    EXPECT_NE(systemFont, nullptr);
    // DeleteObject fails for a font that is still selected into a context, so its success shows
    // that the old font really went back.
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(device.palette));
    kxCloseDevice(&globals, &device);
    headless::DestroyTestWindow(window);
}

TEST_F(DeviceTest, FocusDeviceWithoutAFocusWindowStillPreparesAndReleases) {
    SetFocus(nullptr);
    DocumentRecord document{};
    document.globals = &globals;
    kxInitFocusDevice(&globals, &document.device);
    // Prepare saves its state on this stack, so without it the rest of the test has no meaning.
    ASSERT_NE(document.device.stateStack, nullptr);
    kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::prepare, &document.device, nullptr);
    EXPECT_EQ(globals.currentDevice, &document.device);
    kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::release, &document.device, nullptr);
    EXPECT_EQ(globals.currentDevice, nullptr);
    kxCloseDevice(&globals, &document.device);

    const HWND window = headless::CreateTestWindow(50, 50);
    SetFocus(window);
    // The record is initialised a second time only after kxCloseDevice, since initialising it
    // while open would lose the stack it owns.
    kxInitFocusDevice(&globals, &document.device);
    EXPECT_EQ(document.device.window, window);
    kxCloseDevice(&globals, &document.device);
    headless::DestroyTestWindow(window);
}

TEST_F(DeviceTest, PrepareSavesTheStateSetsTheBackgroundAndReleasePutsItBack) {
    const HWND window = headless::CreateTestWindow(200, 100);
    DocumentRecord document = Document(window);
    DeviceRecord* device = &document.device;
    // Plays the device that was current before, so that the last release has something other than
    // null to put back into the globals.
    DeviceRecord other{};
    globals.currentDevice = &other;

    struct Case {
        const char* what;
        bool pageColorWins;
        EngineColor given;
        EngineColor expected;
    };
    const EngineColor white = globals.defaultBackColor;
    const EngineColor page{0x1100, 0x2200, 0x3300, 0};
    // The fourth word takes no part in the comparison: 7 against 0 still counts as the same white.
    // In the third case the given colour is the one that won in the second, so only the flag makes
    // the difference.
    const Case cases[] = {
        {"a colour equal in red, green and blue is no change", false, {0xFFFF, 0xFFFF, 0xFFFF, 7}, white},
        {"a different colour is taken", false, {0x8000, 0, 0, 0}, {0x8000, 0, 0, 0}},
        {"the page colour wins under the page-colour flag", true, {0x8000, 0, 0, 0}, page},
    };
    document.pageColor = page;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Set anew for each case, so that the outcome depends on the given colour and the flag and
        // not on what the case before left behind.
        device->backgroundColor = white;
        document.docInfo.flags = test.pageColorWins ? DocInfoFlags::pageColorBackground : DocInfoFlags{};
        kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::prepare, device, &test.given);
        EXPECT_EQ(globals.currentDevice, device);
        EXPECT_EQ(device->backgroundColor, test.expected);
        // The context holds one byte per channel, the high one: the page colour 0x1100, 0x2200,
        // 0x3300 is expected as RGB(0x11, 0x22, 0x33).
        EXPECT_EQ(GetBkColor(device->dc),
                  RGB(test.expected.red >> 8, test.expected.green >> 8, test.expected.blue >> 8));
        // Whatever is changed between the verbs is undone by the release.
        SetMapMode(device->dc, MM_ANISOTROPIC);
        // The verbs nest. This inner prepare saves the context with MM_ANISOTROPIC in force, so
        // its release has to return to that mode and not to the state saved by the outer prepare;
        // one saved state instead of a stack would fail here.
        kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::prepare, device, nullptr);
        kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::release, device, nullptr);
        EXPECT_EQ(GetMapMode(device->dc), MM_ANISOTROPIC);
        kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::release, device, nullptr);
        // Only the outer release brings back the device that was current before. By then the use
        // count is 0 and the stack is empty, which shows that each prepare was matched by one
        // release.
        EXPECT_EQ(globals.currentDevice, &other);
        EXPECT_EQ(device->useCount, 0);
        EXPECT_EQ(GetMemorySize(device->stateStack), 0);
    }
    kxCloseDevice(&globals, device);
    headless::DestroyTestWindow(window);
}

TEST_F(DeviceTest, PrepareThatCannotGrowItsStackChangesNothing) {
    DocumentRecord document = Document();
    SetMemorySize(document.device.stateStack, 4);  // fills the room the stack was made with
    headless::FailAllocationAfter(0, -1);
    // Prepare has to make room on its stack before it changes anything else. Had it raised the use
    // count or set the current device first, a failure would leave both behind, because a caller
    // whose prepare failed has no reason to release.
    const FailureCode failure = Try(&memory, [&] {
        kxDefaultDocumentPrepareDeviceProc(&document, PrepareDeviceVerb::prepare, &document.device, nullptr);
    });
    headless::StopFailingAllocations();
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    EXPECT_EQ(globals.currentDevice, nullptr);
    EXPECT_EQ(document.device.useCount, 0);
    // The size is still 4, so no half-made entry is left for a later release to take off the
    // stack.
    EXPECT_EQ(GetMemorySize(document.device.stateStack), 4);
    kxCloseDevice(&globals, &document.device);
}

TEST_F(DeviceTest, ScaledMappingFollowsTheRatioOfTheScaleFactor) {
    struct Case {
        int32_t factor;
        SIZE window;
        SIZE viewport;
        int mode;
    };
    // The high half of the factor becomes the viewport extent and the low half the window extent,
    // so 3 over 4 maps 100 logical units to 75 device units. Negating 2 over 1 swaps the two
    // extents and maps 100 units to 50.
    const Case cases[] = {
        {JoinHalves(2, 1), {1, 1}, {2, 2}, MM_ISOTROPIC},
        {-JoinHalves(2, 1), {2, 2}, {1, 1}, MM_ISOTROPIC},  // a negated factor divides
        {JoinHalves(3, 4), {4, 4}, {3, 3}, MM_ISOTROPIC},
    };
    const HDC dc = CreateCompatibleDC(nullptr);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.factor);
        DeviceRecord device{};
        device.scale.factor = test.factor;
        // One context serves all three cases, so the mapping left by the case before is taken off
        // first.
        ResetDeviceMapping(dc);
        SetDeviceScaledMapping(dc, &device);
        const headless::Mapping mapping = headless::MappingOf(dc);
        EXPECT_EQ(mapping.mode, test.mode);
        EXPECT_EQ(mapping.windowExtent.cx, test.window.cx);
        EXPECT_EQ(mapping.viewportExtent.cy, test.viewport.cy);
    }
    DeleteDC(dc);
}

TEST_F(DeviceTest, MeasuringWithAPrintContextMapsTheDocumentResolutionToThePrinters) {
    const HDC printer = headless::CreateTestDC(600, 300, 4800, 2400);
    DocumentRecord document = Document();
    document.resolution = JoinHalves(96, 72);  // vertical 96, horizontal 72
    // With a print context set, measuring runs on it instead of the display: it stands in the
    // device's dc from kxBeginMeasuring to kxEndMeasuring, which also put the mapping on and take
    // it off again.
    document.device.printDevice = printer;
    kxBeginMeasuring(&document);
    EXPECT_EQ(document.device.dc, printer);
    EXPECT_EQ(globals.currentDevice, &document.device);
    const headless::Mapping mapping = headless::MappingOf(printer);
    EXPECT_EQ(mapping.mode, MM_ISOTROPIC);
    // Unequal resolutions would reveal swapped halves: the low 72 has to become the horizontal
    // extent and the high 96 the vertical one.
    EXPECT_EQ(mapping.windowExtent.cx, 72);
    EXPECT_EQ(mapping.windowExtent.cy, 96);
    kxEndMeasuring(&document);
    EXPECT_EQ(document.device.dc, nullptr);
    EXPECT_EQ(document.device.useCount, 0);
    EXPECT_EQ(GetMapMode(printer), MM_TEXT);
    kxCloseDevice(&globals, &document.device);
    DeleteDC(printer);
}

// Keeps the document record in an engine memory block, because the lending calls take a reference
// to a document and not a pointer to its record. Its device belongs to a window and starts without
// a context of its own.
class ScaledDeviceTest : public DeviceTest {
protected:
    void StartEngine() override {
        DeviceTest::StartEngine();
        documentRef = kxAllocateNewRef(&memory, sizeof(DocumentRecord), 1, 0, true);
        // The record built on the stack is copied into the block, and the block's copy is the one
        // that StopEngine closes.
        DocumentRecord* record = UseRecord<DocumentRecord>(documentRef);
        *record = Document(window);
        UnuseMemory(documentRef);
    }
    void StopEngine() override {
        // The device is closed while its record still exists, then the block and the window go.
        // The base class comes last, since it checks for leaks and ends the engine that the block
        // was allocated from.
        DocumentRecord* record = UseRecord<DocumentRecord>(documentRef);
        kxCloseDevice(&globals, &record->device);
        UnuseMemory(documentRef);
        DisposeMemory(documentRef);
        headless::DestroyTestWindow(window);
        DeviceTest::StopEngine();
    }
    DeviceRecord& Device() {
        // The record stays where it is: the test holds no use across calls that grow blocks.
        DocumentRecord* record = UseRecord<DocumentRecord>(documentRef);
        UnuseMemory(documentRef);
        return record->device;
    }

    // Made when the test object is constructed, so it already exists when StartEngine hands it to
    // Document.
    HWND window = headless::CreateTestWindow(300, 200);
    MemoryRef documentRef = nullptr;
};

TEST_F(ScaledDeviceTest, ALentContextComesBackWithItsFontMappingAndClip) {
    const HDC host = headless::CreateTestDC(96, 96, 800, 600);
    LOGFONTA description{};
    description.lfHeight = -20;
    const HFONT hostFont = CreateFontIndirectA(&description);
    SelectObject(host, hostFont);
    SetMapMode(host, MM_ANISOTROPIC);
    SetWindowExtEx(host, 10, 20, nullptr);
    IntersectClipRect(host, 5, 6, 50, 60);
    // Font, mapping and clip all differ from a fresh context's defaults by now, so whichever of
    // them isn't put back will show.
    const std::vector<RECT> clip = headless::ClipRectsOf(host);

    const ScaleRecord scale{{0, 0}, JoinHalves(2, 1)};
    const DeviceContext before = Device().dc;
    // The result is the context the device held before, and the caller has to keep it for the
    // matching kxReleaseDrawingDevice.
    const DeviceContext previous = kxSetScaledDrawingDevice(documentRef, host, &scale);
    EXPECT_EQ(previous, before);
    EXPECT_EQ(Device().dc, host);
    // Lending counts as a use. Uses made while drawing go from 1 to 2 and back, so they neither
    // get the window's context nor release one.
    EXPECT_EQ(Device().useCount, 1);
    EXPECT_EQ(headless::MappingOf(host).mode, MM_ISOTROPIC);
    EXPECT_EQ(headless::MappingOf(host).viewportExtent.cx, 2);
    // The device keeps its own scaling, window and display context for its own next first use.
    EXPECT_EQ(Device().scale.factor, 0);
    EXPECT_EQ(Device().window, window);
    EXPECT_EQ(Device().displayDC, globals.displayDC);

    // Drawing meanwhile uses the host's context without getting a window's one, and may change it.
    headless::ResetGdiCallCounts();
    EXPECT_EQ(UseDeviceDC(&Device()), host);
    const HFONT engineFont = CreateFontIndirectA(&description);
    // The host's font is now the saved object. The UnuseDeviceDC below isn't the last release, so
    // the engine's font stays selected until the lending ends.
    Device().savedObject = SelectObject(host, engineFont);
    // Intersecting can only shrink a clip, so the host's larger one can't come back without a copy
    // saved before the drawing.
    IntersectClipRect(host, 0, 0, 1, 1);
    UnuseDeviceDC(&Device());
    EXPECT_EQ(headless::GdiCallCount("GetDC") + headless::GdiCallCount("ReleaseDC"), 0);

    // Ends the lending and takes the count to 0: the device gets its former context back, and the
    // host's context its font, mapping and clip.
    kxReleaseDrawingDevice(documentRef, previous);
    EXPECT_EQ(Device().dc, before);
    EXPECT_EQ(Device().useCount, 0);
    EXPECT_EQ(Device().savedObject, nullptr);
    EXPECT_EQ(GetCurrentObject(host, OBJ_FONT), hostFont);
    const headless::Mapping mapping = headless::MappingOf(host);
    EXPECT_EQ(mapping.mode, MM_ANISOTROPIC);
    EXPECT_EQ(mapping.windowExtent.cy, 20);
    const std::vector<RECT> after = headless::ClipRectsOf(host);
    ASSERT_EQ(after.size(), clip.size());
    EXPECT_EQ(std::memcmp(after.data(), clip.data(), sizeof(RECT) * clip.size()), 0);

    // One release too many leaves the count at 0 and the host's context alone.
    SetMapMode(host, MM_TEXT);
    // MM_TEXT is neither the host's earlier mode nor the lent one, so a second restore would be
    // visible in the mapping.
    kxReleaseDrawingDevice(documentRef, previous);
    EXPECT_EQ(Device().useCount, 0);
    EXPECT_EQ(GetMapMode(host), MM_TEXT);

    EXPECT_TRUE(DeleteObject(engineFont));
    // The host's font is still selected into the host's context, so the context goes first; the
    // other way round the font's deletion would fail.
    DeleteDC(host);
    EXPECT_TRUE(DeleteObject(hostFont));
}

TEST_F(ScaledDeviceTest, AFactorOfZeroLendsTheContextWithItsMappingUnchanged) {
    const HDC host = headless::CreateTestDC(96, 96, 800, 600);
    const ScaleRecord scale{{0, 0}, 0};
    const DeviceContext previous = kxSetScaledDrawingDevice(documentRef, host, &scale);
    EXPECT_EQ(GetMapMode(host), MM_TEXT);
    // The mode was MM_TEXT before as well, so reading it can't tell an untouched mapping from one
    // set to the same mode; the call count can.
    EXPECT_EQ(headless::GdiCallCount("SetMapMode"), 0);
    kxReleaseDrawingDevice(documentRef, previous);
    DeleteDC(host);
}

// A window of a class that owns its context hands out the same context each time, so the host may lend
// the very context the device last held, or lend it again while it is lent.
TEST_F(ScaledDeviceTest, LendingTheContextTheDeviceHoldsStillGivesItBack) {
    const HDC host = headless::CreateTestDC(96, 96, 800, 600);
    const ScaleRecord scale{{0, 0}, JoinHalves(2, 1)};

    // Now the device's former context and the lent one are the same handle. A release that
    // compared the two to find out whether anything was lent would skip the restore and leave
    // MM_ISOTROPIC in force.
    Device().dc = host;
    const DeviceContext previous = kxSetScaledDrawingDevice(documentRef, host, &scale);
    EXPECT_EQ(previous, host);
    EXPECT_EQ(GetMapMode(host), MM_ISOTROPIC);
    kxReleaseDrawingDevice(documentRef, previous);
    EXPECT_EQ(GetMapMode(host), MM_TEXT);
    EXPECT_EQ(Device().useCount, 0);

    // The same context is lent twice, taking the count to 2. The releases run in reverse order,
    // each with the value its own call returned: the first leaves 1, and the second reaches 0 with
    // the original mapping back.
    const DeviceContext outer = kxSetScaledDrawingDevice(documentRef, host, &scale);
    const DeviceContext inner = kxSetScaledDrawingDevice(documentRef, host, &scale);
    EXPECT_EQ(inner, host);
    kxReleaseDrawingDevice(documentRef, inner);
    EXPECT_EQ(Device().useCount, 1);
    kxReleaseDrawingDevice(documentRef, outer);
    EXPECT_EQ(Device().useCount, 0);
    EXPECT_EQ(GetMapMode(host), MM_TEXT);
    // Equal counts over both halves of the test show that no saved state is left on the host's
    // context.
    EXPECT_EQ(headless::GdiCallCount("SaveDC"), headless::GdiCallCount("RestoreDC"));
    DeleteDC(host);
}

TEST_F(ScaledDeviceTest, DrawNotificationCallsTheAttachedProcedureOnlyForAZeroHeader) {
    // A lambda that captures nothing is needed for a plain function pointer, so its results go
    // into statics. They outlive the test, which is why the counter is set to 0 again below.
    static int calls = 0;
    static Point* seenOffset = nullptr;
    calls = 0;
    // This use is held until the end of the test, because the pointer is needed after the attached
    // record has been allocated.
    DocumentRecord* record = UseRecord<DocumentRecord>(documentRef);
    record->procs.drawAttachedProc = [](DocumentRecord*, void*, DeviceContext, int32_t a, int32_t b, int32_t c,
                                        Point* offset) {
        ++calls;
        seenOffset = offset;
        EXPECT_EQ(a | b | c, 0);
    };
    Point offset{3, 4};
    // Without an attached record the procedure isn't called, even though one is installed.
    kxDefaultDocumentDrawNotifyProc(record, &record->device, DrawNotifyVerb::begin, nullptr, &offset, 0);
    EXPECT_EQ(calls, 0);

    // Nothing is written into the new record, so its control word is zero and the next
    // notification makes the call. Once the word is 1 the count has to stay at 1.
    record->attachedDrawRecord = kxAllocateNewRef(&memory, sizeof(AttachedDrawHeader), 1, 0, true);
    kxDefaultDocumentDrawNotifyProc(record, &record->device, DrawNotifyVerb::begin, nullptr, &offset, 0);
    EXPECT_EQ(calls, 1);
    // The procedure gets the caller's own offset and not a copy, so the addresses match.
    EXPECT_EQ(seenOffset, &offset);
    UseRecord<AttachedDrawHeader>(record->attachedDrawRecord)->controlWord = 1;
    UnuseMemory(record->attachedDrawRecord);
    kxDefaultDocumentDrawNotifyProc(record, &record->device, DrawNotifyVerb::begin, nullptr, &offset, 0);
    EXPECT_EQ(calls, 1);
    DisposeMemory(record->attachedDrawRecord);
    record->attachedDrawRecord = nullptr;
    UnuseMemory(documentRef);
}

class MemoryHandleTest : public EngineFixture {};

TEST_F(MemoryHandleTest, HandleToMemoryKeepsWholeRecordsAndMemoryToHandleGivesThemBack) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 10);
    std::memcpy(GlobalLock(handle), "abcdefghij", 10);
    GlobalUnlock(handle);
    // Ten bytes hold two whole records of 4, so 8 bytes stay and the last two, "ij", are dropped.
    // The test doesn't free the handle afterwards, nor dispose of the block after MemoryToHandle:
    // a successful conversion takes over what it was given.
    const MemoryRef block = HandleToMemory(&memory, handle, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetMemorySize(block), 2);
    EXPECT_EQ(GetMemoryRecSize(block), 4);
    EXPECT_EQ(std::memcmp(UseMemory(block), "abcdefgh", 8), 0);
    UnuseMemory(block);

    const HGLOBAL back = MemoryToHandle(block);
    ASSERT_EQ(GlobalSize(back), 8u);
    EXPECT_EQ(std::memcmp(GlobalLock(back), "abcdefgh", 8), 0);
    GlobalUnlock(back);
    GlobalFree(back);

    const MemoryRef empty = kxAllocateNewRef(&memory, 4, 0, 0, true);
    const HGLOBAL none = MemoryToHandle(empty);
    EXPECT_EQ(GlobalSize(none), 0u);
    GlobalFree(none);
}

TEST_F(MemoryHandleTest, HandleToMemoryRefusesARecordSizeOfZeroAndAFailedGrowthLeavingTheHandleIntact) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 10);
    std::memcpy(GlobalLock(handle), "abcdefghij", 10);
    GlobalUnlock(handle);
    // Both rounds use the same handle, so the second also depends on the first having left it
    // alone.
    for (const bool zeroSize : {true, false}) {
        SCOPED_TRACE(zeroSize ? "record size 0" : "the growth is refused");
        if (!zeroSize) headless::FailAllocationAfter(0);
        MemoryRef block = nullptr;
        // A failure leaves the lambda before the assignment, so the block keeps its null. A record
        // size of 0 is reported with the same code as a refused allocation.
        const FailureCode failure = Try(&memory, [&] { block = HandleToMemory(&memory, handle, zeroSize ? 0 : 2); });
        headless::StopFailingAllocations();
        EXPECT_EQ(failure, FailureCode::outOfMemory);
        EXPECT_EQ(block, nullptr);
        ASSERT_EQ(GlobalSize(handle), 10u);
        EXPECT_EQ(std::memcmp(GlobalLock(handle), "abcdefghij", 10), 0);
        GlobalUnlock(handle);
    }
    // After a failed conversion the handle still belongs to the caller, who has to free it.
    GlobalFree(handle);
}

}  // namespace
}  // namespace kx::testing
