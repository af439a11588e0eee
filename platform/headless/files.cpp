// The kernel's handle-based file calls over POSIX descriptors.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace {

// Only the two low bits choose the access; other bits of the mode are ignored.
constexpr int accessModeMask = 0x03;

int OpenFlagsFor(int mode) {
    switch (mode & accessModeMask) {
        case OF_READ: return O_RDONLY;
        case OF_WRITE: return O_WRONLY;
        case OF_READWRITE: return O_RDWR;
        // The fourth value of the two bits names no access. -1 is told apart from real flags by
        // its sign, as O_RDONLY may be 0.
        default: return -1;
    }
}

// The window system opens no directory as a file.
HFILE RefuseDirectory(int descriptor) {
    // POSIX lets a directory be opened for reading, so the check comes after opening. The
    // descriptor belongs to this function until it is returned: on refusal it is closed here.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return HFILE_ERROR;
    }
    return descriptor;
}

// Reads until `count` bytes have come or the file ends; an interrupted call is not the end.
LONG ReadAll(HFILE file, void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(file, static_cast<char*>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return HFILE_ERROR;
        // The end of the file is no error: the caller gets the smaller count, 0 when nothing was
        // left.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<LONG>(done);
}

LONG WriteAll(HFILE file, const void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t put = write(file, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failure, since otherwise the loop could go on
        // forever.
        if (put <= 0) return HFILE_ERROR;
        done += static_cast<size_t>(put);
    }
    return static_cast<LONG>(done);
}

// Makes the current position the end of the file: bytes beyond it are cut off, and a position past
// the end lengthens the file.
LONG EndFileHere(HFILE file) {
    const off_t here = lseek(file, 0, SEEK_CUR);
    if (here < 0 || ftruncate(file, here) != 0) return HFILE_ERROR;
    return 0;
}

}  // namespace

HFILE _lcreat(LPCSTR path, int attribute) {
    if (path == nullptr) return HFILE_ERROR;
    constexpr int readOnlyAttribute = 0x01;
    // The permissions govern later opens; the descriptor made here can be written even when the
    // new file is read-only.
    const mode_t permissions = (attribute & readOnlyAttribute) != 0 ? 0444 : 0666;
    const int descriptor = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
    return descriptor < 0 ? HFILE_ERROR : RefuseDirectory(descriptor);
}

HFILE _lopen(LPCSTR path, int mode) {
    const int flags = OpenFlagsFor(mode);
    if (path == nullptr || flags < 0) return HFILE_ERROR;
    const int descriptor = open(path, flags | O_CLOEXEC);
    return descriptor < 0 ? HFILE_ERROR : RefuseDirectory(descriptor);
}

HFILE _lclose(HFILE file) {
    return close(file) == 0 ? 0 : HFILE_ERROR;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    int whence = 0;
    switch (origin) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: return HFILE_ERROR;
    }
    const off_t position = lseek(file, offset, whence);
    // The answer must fit a LONG, so a position beyond its range is reported as failure.
    if (position < 0 || position > std::numeric_limits<LONG>::max()) return HFILE_ERROR;
    return static_cast<LONG>(position);
}

LONG _hread(HFILE file, LPVOID buffer, LONG count) {
    if (count < 0) return HFILE_ERROR;
    return ReadAll(file, buffer, static_cast<size_t>(count));
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    // The error value, seen as a UINT, is its largest number. Keeping counts within LONG means
    // that a real count cannot be taken for it.
    if (count > static_cast<UINT>(std::numeric_limits<LONG>::max())) return static_cast<UINT>(HFILE_ERROR);
    return static_cast<UINT>(ReadAll(file, buffer, count));
}

LONG _hwrite(HFILE file, LPCSTR buffer, LONG count) {
    if (count < 0) return HFILE_ERROR;
    // Writing zero bytes is the call that sets the file's end, so it must not reach WriteAll,
    // which would do nothing.
    if (count == 0) return EndFileHere(file);
    return WriteAll(file, buffer, static_cast<size_t>(count));
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    if (count > static_cast<UINT>(std::numeric_limits<LONG>::max())) return static_cast<UINT>(HFILE_ERROR);
    if (count == 0) return static_cast<UINT>(EndFileHere(file));
    return static_cast<UINT>(WriteAll(file, buffer, count));
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
