/*
 * Implements movable and fixed global memory blocks on the C heap, with faults that tests can
 * plan. Each live block is entered in two tables, one by handle and one by data address, and both
 * must change together whenever storage is made, moved or freed. Calls that take a handle look it
 * up first, so an unknown one is counted and reported instead of being dereferenced. New blocks
 * and growing reallocations also consult the failure plan, which is shared by the whole process.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// A movable block's handle is the address of this record, so it survives a move of the data.
// `size` can fall below `allocated` after a shrink in place.
struct GlobalBlock {
    void* data;
    size_t size;       // as asked
    size_t allocated;  // what `data` holds, at least `size`
    uint32_t locks;
    bool movable;
};

// Handles and addresses of the live blocks. A fixed block's handle is its address. The tables outlive the
// program's static objects, so that blocks a program leaves allocated stay reachable for the leak checker.
std::unordered_map<uintptr_t, GlobalBlock*>& Handles() {
    static auto* const handles = new std::unordered_map<uintptr_t, GlobalBlock*>;
    return *handles;
}
std::unordered_map<uintptr_t, GlobalBlock*>& Addresses() {
    static auto* const addresses = new std::unordered_map<uintptr_t, GlobalBlock*>;
    return *addresses;
}

// Successes still to be granted before refusals begin. Planning 2 successes and 1 failure lets two
// allocations through, refuses the third and then returns this to -1.
int32_t allowedAllocations = -1;  // -1: no failure is planned
int32_t plannedFailures = 0;      // -1: every one
int32_t refusedAllocations = 0;
int32_t invalidCalls = 0;

constexpr DWORD errorNotEnoughMemory = 8;
constexpr DWORD errorInvalidHandle = 6;
constexpr DWORD errorNotLocked = 158;

uintptr_t Key(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Whether this allocation is one a test asked to refuse.
bool RefuseThisAllocation() {
    if (allowedAllocations < 0) return false;
    if (allowedAllocations > 0) {
        --allowedAllocations;
        return false;
    }
    if (plannedFailures == 0) {
        allowedAllocations = -1;
        return false;
    }
    // A count of -1 is never decremented, so refusals go on until the plan is replaced or stopped.
    // A positive count ends the plan with its last refusal.
    if (plannedFailures > 0 && --plannedFailures == 0) allowedAllocations = -1;
    ++refusedAllocations;
    SetLastError(errorNotEnoughMemory);
    return true;
}

GlobalBlock* Find(HGLOBAL handle, const char* call) {
    const auto found = Handles().find(Key(handle));
    if (found != Handles().end()) return found->second;
    ++invalidCalls;
    std::fprintf(stderr, "headless: %s given %p, which is no live global memory handle\n", call, handle);
    SetLastError(errorInvalidHandle);
    return nullptr;
}

// For a fixed block the result follows `data`, so table entries under the old handle must be
// erased before `data` is replaced.
HGLOBAL HandleOf(GlobalBlock* block) {
    return block->movable ? static_cast<HGLOBAL>(block) : block->data;
}

void* NewStorage(size_t bytes, bool zero) {
    // A request for 0 bytes still takes one, so that success gives a non-null address to serve as
    // a key.
    void* const data = zero ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (data != nullptr && !zero) std::memset(data, 0xA5, bytes);  // undefined bytes look undefined
    return data;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (RefuseThisAllocation()) return nullptr;
    void* const data = NewStorage(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (data == nullptr) return nullptr;
    auto* const block = new GlobalBlock{data, bytes, bytes, 0, (flags & GMEM_MOVEABLE) != 0};
    Handles()[Key(HandleOf(block))] = block;
    Addresses()[Key(data)] = block;
    return HandleOf(block);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
    GlobalBlock* const block = Find(handle, "GlobalReAlloc");
    if (block == nullptr) return nullptr;
    if ((flags & GMEM_MODIFY) != 0) return handle;
    // Only growth uses up the plan; a shrink or an equal size passes without counting as an
    // allocation.
    if (bytes > block->size && RefuseThisAllocation()) return nullptr;

    // A fixed or locked block stays where it is, because callers may hold its address, unless
    // GMEM_MOVEABLE allows the move.
    const bool mayMove = (block->movable && block->locks == 0) || (flags & GMEM_MOVEABLE) != 0;
    if (!mayMove) {
        // In place only: a shrink, or a growth into what the storage already holds.
        if (bytes > block->allocated) {
            SetLastError(errorNotEnoughMemory);
            return nullptr;
        }
        // After a shrink from 100 to 40 bytes, growth to 80 fits in place and bytes 40 to 79 are
        // cleared if asked. Those bytes may still hold old data otherwise.
        if (bytes > block->size && (flags & GMEM_ZEROINIT) != 0) {
            std::memset(static_cast<char*>(block->data) + block->size, 0, bytes - block->size);
        }
        block->size = bytes;
        return handle;
    }

    // The new storage is obtained before the old is touched, so a failure leaves the block and its
    // handle valid.
    void* const data = NewStorage(bytes, false);
    if (data == nullptr) return nullptr;
    std::memcpy(data, block->data, std::min(bytes, block->size));
    if (bytes > block->size && (flags & GMEM_ZEROINIT) != 0) {
        std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
    }
    Handles().erase(Key(HandleOf(block)));
    Addresses().erase(Key(block->data));
    std::free(block->data);
    block->data = data;
    block->size = bytes;
    block->allocated = bytes;
    // A movable block returns under the same handle, while a fixed one gets a new handle that the
    // caller must use from now on.
    Handles()[Key(HandleOf(block))] = block;
    Addresses()[Key(data)] = block;
    return HandleOf(block);
}

LPVOID GlobalLock(HGLOBAL handle) {
    GlobalBlock* const block = Find(handle, "GlobalLock");
    if (block == nullptr) return nullptr;
    // The count stops at GMEM_LOCKCOUNT instead of growing further. Fixed blocks keep no count.
    if (block->movable && block->locks < GMEM_LOCKCOUNT) ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* const block = Find(handle, "GlobalUnlock");
    if (block == nullptr) return FALSE;
    if (!block->movable) return TRUE;
    if (block->locks == 0) {
        SetLastError(errorNotLocked);
        return FALSE;
    }
    --block->locks;
    // FALSE is also the answer when the last lock goes, so the error is set to 0 to tell that from
    // unlocking a block that was not locked.
    if (block->locks == 0) SetLastError(0);
    return block->locks != 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    GlobalBlock* const block = Find(handle, "GlobalSize");
    return block == nullptr ? 0 : block->size;
}

// Null means success, and a handle that is not live comes back unchanged. Locks do not prevent the
// release.
HGLOBAL GlobalFree(HGLOBAL handle) {
    GlobalBlock* const block = Find(handle, "GlobalFree");
    if (block == nullptr) return handle;
    Handles().erase(Key(handle));
    Addresses().erase(Key(block->data));
    std::free(block->data);
    delete block;
    return nullptr;
}

// Only the first byte of a block's data is a key, so an address inside a block is reported as
// invalid.
HGLOBAL GlobalHandle(LPCVOID address) {
    const auto found = Addresses().find(Key(address));
    if (found != Addresses().end()) return HandleOf(found->second);
    ++invalidCalls;
    std::fprintf(stderr, "headless: GlobalHandle given %p, where no global memory block begins\n", address);
    SetLastError(errorInvalidHandle);
    return nullptr;
}

UINT GlobalFlags(HGLOBAL handle) {
    GlobalBlock* const block = Find(handle, "GlobalFlags");
    return block == nullptr ? GMEM_INVALID_HANDLE : block->locks;
}

namespace headless {

int32_t LiveGlobalHandles() {
    return static_cast<int32_t>(Handles().size());
}

// Negative successes count as 0, so the next allocation is refused. Zero failures cancels any
// plan, and -1 refuses without end.
void FailAllocationAfter(int32_t successes, int32_t failures) {
    allowedAllocations = successes < 0 ? 0 : successes;
    plannedFailures = failures;
    if (failures == 0) allowedAllocations = -1;
}

// Ends the plan but keeps the total of refusals made so far.
void StopFailingAllocations() {
    allowedAllocations = -1;
    plannedFailures = 0;
}

int32_t RefusedAllocations() {
    return refusedAllocations;
}

int32_t InvalidGlobalCalls() {
    return invalidCalls;
}

}  // namespace headless
