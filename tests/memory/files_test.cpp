/*
 * Exercises the file wrappers against real scratch files, both through open handles and through
 * names kept in memory blocks. A test usually makes a file with known contents, closes it if the
 * wrapper is to reach it by name, makes the call and then compares the whole contents. Failures
 * come back as FailureCode results, so no frame is needed around the calls. Handles and counts
 * passed by address are checked as well, because a failed call must leave a defined value in them.
 */
#include "memory/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxtext/try.h"
#include "tests/platform/fixture.h"

namespace kx {
namespace {

using testing::FileTest;

// A name for a file that does not exist yet, next to the scratch file `beside`.
std::string SiblingName(MemoryRef beside, const char* suffix) {
    // The text is copied into the string before the block is released, as the pointer is only good
    // while the block is in use. The copy relies on the name's closing zero.
    std::string name = static_cast<const char*>(UseMemory(beside));
    UnuseMemory(beside);
    return name + suffix;
}

class FileWrappers : public FileTest {
protected:
    void TearDown() override {
        // A failing remove is ignored, so a name may stay in the list after the test has deleted
        // its file. The base class still has to do its own clean-up afterwards.
        for (const std::string& name : extraNames) std::remove(name.c_str());
        FileTest::TearDown();
    }
    std::vector<std::string> extraNames;
};

TEST_F(FileWrappers, NameBlockHoldsTheNameAndItsZero) {
    const MemoryRef name = NewFileNameRef(&memory, "report.kxf");
    // The name has 10 characters and the zero makes 11. The expected string is built with an
    // explicit length of 11 so that it includes the literal's zero.
    EXPECT_EQ(GetMemorySize(name), 11);
    EXPECT_EQ(GetMemoryRecSize(name), 1);
    EXPECT_EQ(Bytes(name), std::string("report.kxf", 11));
    DisposeMemory(name);
}

TEST_F(FileWrappers, ScratchFileIsNewOpenAndNamedByItsBlock) {
    FileHandle file = invalidFile;
    const MemoryRef name = OpenScratchFile(&memory, &file);
    ASSERT_NE(file, invalidFile);
    const std::string bytes = Bytes(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\0');
    // The sum matches only if the first zero is also the last byte, so the block holds no slack
    // behind the name.
    EXPECT_EQ(std::strlen(bytes.c_str()) + 1, bytes.size());

    EXPECT_EQ(Contents(file), "");
    EXPECT_EQ(WriteFileBytes(file, 3, "abc"), FailureCode::none);
    EXPECT_EQ(Contents(file), "abc");

    // The name leads to the same file.
    EXPECT_EQ(CloseFileHandle(file), FailureCode::none);
    FileHandle again = invalidFile;
    ASSERT_EQ(OpenNamedFile(name, FileOpenMode::readOnly, &again), FailureCode::none);
    EXPECT_EQ(Contents(again), "abc");
    EXPECT_EQ(CloseFileHandle(again), FailureCode::none);
    EXPECT_EQ(DeleteNamedFile(name), FailureCode::none);
    DisposeMemory(name);
}

TEST_F(FileWrappers, CreateEmptiesAnExistingFileAndOpensItForBoth) {
    const FileHandle old = NewFile("earlier contents");
    // The handle is closed first, so the file is reached through its name alone; NameOf still
    // finds the name by the old handle value.
    Close(old);
    FileHandle file = invalidFile;
    ASSERT_EQ(CreateNamedFile(NameOf(old), &file), FailureCode::none);
    EXPECT_EQ(Contents(file), "");
    EXPECT_EQ(WriteFileBytes(file, 2, "xy"), FailureCode::none);
    EXPECT_EQ(Contents(file), "xy");
    EXPECT_EQ(CloseFileHandle(file), FailureCode::none);
}

TEST_F(FileWrappers, OpenHonoursTheAccessMode) {
    const FileHandle scratch = NewFile("data");
    Close(scratch);
    const MemoryRef name = NameOf(scratch);

    FileHandle reader = invalidFile;
    ASSERT_EQ(OpenNamedFile(name, FileOpenMode::readOnly | FileOpenMode::shareDenyNone, &reader), FailureCode::none);
    // The refused write must also leave the file as it was, which the next check reads back
    // through the same handle.
    EXPECT_EQ(WriteFileBytes(reader, 1, "z"), FailureCode::ioFailed);
    EXPECT_EQ(Contents(reader), "data");
    EXPECT_EQ(CloseFileHandle(reader), FailureCode::none);

    FileHandle both = invalidFile;
    ASSERT_EQ(OpenNamedFile(name, FileOpenMode::readWrite, &both), FailureCode::none);
    EXPECT_EQ(WriteFileBytes(both, 1, "D"), FailureCode::none);
    // A newly opened file is positioned at its start, so the single byte replaces the d and the
    // other three stay.
    EXPECT_EQ(Contents(both), "Data");
    EXPECT_EQ(CloseFileHandle(both), FailureCode::none);
}

TEST_F(FileWrappers, RenameAndDeleteMoveAndRemoveTheFile) {
    const FileHandle scratch = NewFile("kept");
    Close(scratch);
    const MemoryRef name = NameOf(scratch);
    const std::string newName = SiblingName(name, "moved");
    // The new name is registered before the rename, so the file is removed even if an ASSERT ends
    // the test early.
    extraNames.push_back(newName);

    ASSERT_EQ(RenameNamedFile(name, newName.c_str()), FailureCode::none);
    FileHandle file = invalidFile;
    EXPECT_EQ(OpenNamedFile(name, FileOpenMode::readOnly, &file), FailureCode::ioFailed);
    EXPECT_EQ(file, invalidFile);

    const MemoryRef moved = NewFileNameRef(&memory, newName.c_str());
    ASSERT_EQ(OpenNamedFile(moved, FileOpenMode::readOnly, &file), FailureCode::none);
    EXPECT_EQ(Contents(file), "kept");
    EXPECT_EQ(CloseFileHandle(file), FailureCode::none);

    EXPECT_EQ(DeleteNamedFile(moved), FailureCode::none);
    // The first delete took the file away, so deleting or renaming it again has nothing to act on
    // and must report it.
    EXPECT_EQ(DeleteNamedFile(moved), FailureCode::ioFailed);
    EXPECT_EQ(RenameNamedFile(moved, "anything"), FailureCode::ioFailed);
    DisposeMemory(moved);
}

TEST_F(FileWrappers, NamesThatAreNotTerminatedAreRefused) {
    const MemoryRef unterminated = BytesBlock("abc");
    // The handle starts as 7, not invalidFile, so the check below proves that a refused call
    // overwrites it.
    FileHandle file = 7;
    EXPECT_EQ(CreateNamedFile(unterminated, &file), FailureCode::ioFailed);
    EXPECT_EQ(file, invalidFile);
    EXPECT_EQ(CreateNamedFile(nullptr, &file), FailureCode::ioFailed);
    DisposeMemory(unterminated);
}

TEST_F(FileWrappers, CountedReadAnswersWhatCameAndFailsWhenNothingDid) {
    const FileHandle file = NewFile("abcdef");
    char buffer[8] = "-------";
    // From offset 4 of 6 only two bytes remain. The count goes in as 5 and comes out as 2, which
    // is still a success; the second read starts at the end, gets 0 and fails.
    _llseek(file, 4, FILE_BEGIN);
    int32_t count = 5;
    EXPECT_EQ(ReadFileCounted(file, &count, buffer), FailureCode::none);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 7), "ef-----");  // a short counted read leaves the rest alone

    count = 5;
    EXPECT_EQ(ReadFileCounted(file, &count, buffer), FailureCode::ioFailed);
    EXPECT_EQ(count, 0);
}

TEST_F(FileWrappers, ReadBytesFailsShortAndZeroesWhatWasNotRead) {
    const FileHandle file = NewFile("abcdef");
    char buffer[6] = {'-', '-', '-', '-', '-', '-'};
    _llseek(file, 1, FILE_BEGIN);
    EXPECT_EQ(ReadFileBytes(file, 3, buffer), FailureCode::none);
    EXPECT_EQ(std::string(buffer, 3), "bcd");

    // The buffer is refilled with dashes so that zeros in it can only come from the call. From
    // offset 3 the six bytes asked for become "def" and three zeros.
    std::memset(buffer, '-', sizeof buffer);
    _llseek(file, 3, FILE_BEGIN);
    EXPECT_EQ(ReadFileBytes(file, 6, buffer), FailureCode::ioFailed);
    EXPECT_EQ(std::string(buffer, 6), std::string("def\0\0\0", 6));

    std::memset(buffer, '-', sizeof buffer);
    EXPECT_EQ(ReadFileBytes(file, 4, buffer), FailureCode::ioFailed);  // at the end
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
    // Asking for nothing succeeds even at the end of the file, whereas a negative length is
    // refused.
    EXPECT_EQ(ReadFileBytes(file, 0, buffer), FailureCode::none);
    EXPECT_EQ(ReadFileBytes(file, -1, buffer), FailureCode::ioFailed);
}

TEST_F(FileWrappers, WritesGoAtTheFilePositionAndAnEmptyOneKeepsTheEnd) {
    const FileHandle file = NewFile("abcdef");
    _llseek(file, 2, FILE_BEGIN);
    int32_t count = 2;
    EXPECT_EQ(WriteFileCounted(file, &count, "XY"), FailureCode::none);
    EXPECT_EQ(count, 2);
    // The write began at offset 2 and moved the position on by its two bytes.
    EXPECT_EQ(_llseek(file, 0, FILE_CURRENT), 4);

    // The platform takes a write of no bytes for an order to end the file; the wrapper writes nothing.
    EXPECT_EQ(WriteFileBytes(file, 0, ""), FailureCode::none);
    EXPECT_EQ(Contents(file), "abXYef");
    EXPECT_EQ(WriteFileBytes(file, -1, "X"), FailureCode::ioFailed);
}

TEST_F(FileWrappers, SetFileEndCutsAndExtendsWithZeros) {
    const FileHandle file = NewFile("abcdefghij");
    EXPECT_EQ(SetFileEndAt(file, 3), FailureCode::none);
    EXPECT_EQ(Contents(file), "abc");
    EXPECT_EQ(SetFileEndAt(file, 6), FailureCode::none);
    EXPECT_EQ(Contents(file), std::string("abc\0\0\0", 6));
    // A negative end is refused before anything is cut: the six bytes are still there.
    EXPECT_EQ(SetFileEndAt(file, -1), FailureCode::ioFailed);
    EXPECT_EQ(Contents(file).size(), 6u);
}

TEST_F(FileWrappers, ClosedHandleFails) {
    const FileHandle file = NewFile("abc");
    Close(file);
    char buffer[3];
    EXPECT_EQ(ReadFileBytes(file, 3, buffer), FailureCode::ioFailed);
    EXPECT_EQ(WriteFileBytes(file, 3, "abc"), FailureCode::ioFailed);
    EXPECT_EQ(SetFileEndAt(file, 0), FailureCode::ioFailed);
    // Closing is not repeatable: a second close reports failure just as the other calls do.
    EXPECT_EQ(CloseFileHandle(file), FailureCode::ioFailed);
}

}  // namespace
}  // namespace kx
