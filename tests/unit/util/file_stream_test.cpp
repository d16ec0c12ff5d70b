#include "util/file_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

struct Releaser {
  void operator()(IVelmorStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<IVelmorStream, Releaser>;

// The constant text a constructor threw, or null when it threw nothing.
const char* OpenFailure(const std::wstring& path, OpenMode mode) {
  try {
    StreamPtr stream(new CFileStream(path, mode));
    return nullptr;
  } catch (const char* message) {
    return message;
  }
}

class FileStreamTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  std::wstring path_ = scratch_ / L"data.bin";
};

TEST_F(FileStreamTest, OpenFailuresThrowTheirTexts) {
  EXPECT_STREQ(OpenFailure(L"", OpenCreate), "filename can't be empty");
  EXPECT_STREQ(OpenFailure(scratch_ / L"no folder\\file.bin", OpenCreate), "VelmorFileCreate failed");
  EXPECT_STREQ(OpenFailure(scratch_ / L"missing.bin", OpenRead | ShareDenyNone), "VelmorFileOpen failed");
  EXPECT_STREQ(OpenFailure(L"", OpenRead | ShareDenyNone), "VelmorFileOpen failed");
}

TEST_F(FileStreamTest, CreateReplacesAnExistingFileAndAllowsReadAndWrite) {
  ASSERT_TRUE(WriteWholeFile(path_, "old contents that are longer"));
  StreamPtr stream(new CFileStream(path_, OpenCreate));
  EXPECT_EQ(stream->GetLength(), 0);
  EXPECT_EQ(stream->Write("new", 3), 3);
  EXPECT_EQ(stream->SetPosition(0), 0);
  char buffer[8] = {};
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "new");
  // Shared for reading and writing while it is open.
  EXPECT_EQ(ReadWholeFile(path_), "new");
  HANDLE writer = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// Access and sharing of the modes that open an existing file, seen through
// what the stream itself may do and what a second opener may do meanwhile.
TEST_F(FileStreamTest, ModesGiveTheirAccessAndSharing) {
  struct Case {
    OpenMode mode;
    bool canRead, canWrite, othersRead, othersWrite;
  };
  const Case cases[] = {
      {OpenRead | ShareDenyNone, true, false, true, true},
      {OpenWrite | ShareDenyNone, false, true, true, true},
      {OpenReadWrite | ShareDenyNone, true, true, true, true},
      {OpenRead | ShareCompat, true, false, false, false},
      {OpenRead | ShareExclusive, true, false, false, false},
      {OpenRead | ShareDenyWrite, true, false, true, false},
      {OpenReadWrite | ShareDenyRead, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << c.mode);
    ASSERT_TRUE(WriteWholeFile(path_, "abc"));
    StreamPtr stream(new CFileStream(path_, c.mode));
    char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1) == 1, c.canRead);
    stream->SetPosition(0);
    EXPECT_EQ(stream->Write("x", 1) == 1, c.canWrite);
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
      HANDLE other = CreateFileW(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_EQ(other != INVALID_HANDLE_VALUE, access == GENERIC_READ ? c.othersRead : c.othersWrite);
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
  }
}

TEST_F(FileStreamTest, InvalidModeGivesAStreamOnWhichEverythingFails) {
  ASSERT_TRUE(WriteWholeFile(path_, "abc"));
  for (OpenMode mode : {OpenMode(0x03), OpenMode(0x43), OpenMode(0x50), OpenMode(0xF0), OpenMode(0x71)}) {
    SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << mode);
    StreamPtr stream(new CFileStream(path_, mode));  // throws nothing
    char buffer[4] = {};
    EXPECT_EQ(stream->GetPosition(), -1);
    EXPECT_EQ(stream->SetPosition(1), -1);
    EXPECT_EQ(stream->Seek(0, 2), -1);
    EXPECT_EQ(stream->GetLength(), -1);
    EXPECT_FALSE(stream->SetLength(1));
    EXPECT_EQ(stream->Read(buffer, 4), 0);
    EXPECT_FALSE(stream->IsEof());
    EXPECT_EQ(stream->Write("x", 1), -1);
    int64_t times[3] = {11, 22, 33};
    EXPECT_FALSE(stream->GetFileTimes(&times[0], &times[1], &times[2]));
    EXPECT_EQ(times[0], 11);
    EXPECT_EQ(times[1], 22);
    EXPECT_EQ(times[2], 33);
  }
  EXPECT_EQ(ReadWholeFile(path_), "abc");
}

TEST_F(FileStreamTest, ReadAtTheEndSetsEofAndSeekWriteAndSetLengthClearIt) {
  ASSERT_TRUE(WriteWholeFile(path_, "0123456789"));
  StreamPtr stream(new CFileStream(path_, OpenReadWrite | ShareDenyNone));
  char buffer[16] = {};
  EXPECT_EQ(stream->Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(stream->Read(buffer, 16), 6);  // a short read is no end yet
  EXPECT_FALSE(stream->IsEof());

  struct Clearer {
    const char* name;
    void (*clear)(IVelmorStream&);
  };
  const Clearer clearers[] = {
      {"Seek", [](IVelmorStream& s) { s.Seek(0, 2); }},
      {"GetPosition", [](IVelmorStream& s) { s.GetPosition(); }},
      {"GetLength", [](IVelmorStream& s) { s.GetLength(); }},
      {"Write of nothing", [](IVelmorStream& s) { s.Write(nullptr, 0); }},
      {"SetLength", [](IVelmorStream& s) {
         s.SetLength(10);
         s.SetPosition(10);
       }},
  };
  for (const Clearer& c : clearers) {
    SCOPED_TRACE(c.name);
    stream->SetPosition(10);
    EXPECT_EQ(stream->Read(buffer, 16), -1);
    EXPECT_TRUE(stream->IsEof());
    EXPECT_EQ(stream->Read(buffer, 16), -1);  // stays at the end
    // A read that asks for nothing touches neither the flag nor the file.
    EXPECT_EQ(stream->Read(buffer, 0), 0);
    EXPECT_EQ(stream->Read(nullptr, 4), 0);
    EXPECT_EQ(stream->Read(buffer, -5), 0);
    EXPECT_TRUE(stream->IsEof());
    c.clear(*stream);
    EXPECT_FALSE(stream->IsEof());
  }
  EXPECT_EQ(ReadWholeFile(path_), "0123456789");
}

TEST_F(FileStreamTest, SeekMovesFromEachOriginAndRefusesANegativePosition) {
  ASSERT_TRUE(WriteWholeFile(path_, "0123456789"));
  StreamPtr stream(new CFileStream(path_, OpenRead | ShareDenyNone));
  EXPECT_EQ(stream->Seek(4, 0), 4);
  EXPECT_EQ(stream->Seek(3, 1), 7);
  EXPECT_EQ(stream->Seek(-2, 1), 5);
  EXPECT_EQ(stream->Seek(-1, 2), 9);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 1);
  EXPECT_EQ(byte, '9');
  EXPECT_EQ(stream->Seek(-20, 1), -1);
  EXPECT_EQ(stream->Seek(0, 7), -1);  // no such move method
  EXPECT_EQ(stream->GetPosition(), 10);
  EXPECT_EQ(stream->SetPosition(25), 25);  // beyond the end is allowed
  EXPECT_EQ(stream->Read(&byte, 1), -1);
}

TEST_F(FileStreamTest, GetLengthLeavesThePositionWhereItWas) {
  ASSERT_TRUE(WriteWholeFile(path_, "0123456789"));
  StreamPtr stream(new CFileStream(path_, OpenRead | ShareDenyNone));
  EXPECT_EQ(stream->SetPosition(6), 6);
  EXPECT_EQ(stream->GetLength(), 10);
  EXPECT_EQ(stream->GetPosition(), 6);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 1);
  EXPECT_EQ(byte, '6');
}

TEST_F(FileStreamTest, SetLengthCutsOrExtendsAndLeavesThePositionAtZero) {
  StreamPtr stream(new CFileStream(path_, OpenCreate));
  ASSERT_EQ(stream->Write("0123456789", 10), 10);
  EXPECT_TRUE(stream->SetLength(4));
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->GetLength(), 4);
  EXPECT_TRUE(stream->SetLength(6));
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(ReadWholeFile(path_), std::string("0123\0\0", 6));
  EXPECT_FALSE(stream->SetLength(-1));
  EXPECT_EQ(stream->GetLength(), 6);
}

// The package file is extended to its full size at once and then written at
// positions past 4 GiB; the file stays sparse on the test machine.
TEST_F(FileStreamTest, PositionsAndLengthsAreSixtyFourBit) {
  const int64_t fourGiB = int64_t(1) << 32;
  StreamPtr stream(new CFileStream(path_, OpenCreate));
  ASSERT_TRUE(stream->SetLength(fourGiB + 5));
  EXPECT_EQ(stream->GetLength(), fourGiB + 5);
  // A position whose low half is 0xFFFFFFFF is no failure, whatever the last
  // error was before.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(stream->SetPosition(0xFFFFFFFFLL), 0xFFFFFFFFLL);
  EXPECT_EQ(stream->Write("ab", 2), 2);
  EXPECT_EQ(stream->GetPosition(), fourGiB + 1);
  EXPECT_EQ(stream->Seek(-2, 2), fourGiB + 3);
  EXPECT_EQ(stream->Write("xy", 2), 2);
  EXPECT_EQ(stream->GetLength(), fourGiB + 5);
  char buffer[8] = {};
  EXPECT_EQ(stream->Seek(-6, 2), fourGiB - 1);
  EXPECT_EQ(stream->Read(buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("ab\0\0xy", 6));
  EXPECT_TRUE(stream->SetLength(0));
}

FILETIME FileTimeOf(int64_t unixSeconds) {
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds * 10000000LL + 116444736000000000LL);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

TEST_F(FileStreamTest, FileTimesAreUnixSeconds) {
  struct Case {
    int64_t creation, access, write;
  };
  // 2020-01-02 03:04:05 UTC (equal times give equal seconds), and times before 1970.
  const Case cases[] = {
      {1577934245, 1577934245, 1577934245},
      {-60, 1577934245, 1000000000},
      {1000000000, -86400 * 365, -1},
      {-3600, 1000000000, -3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.creation << " " << c.access << " " << c.write);
    {
      HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      const FILETIME creation = FileTimeOf(c.creation), access = FileTimeOf(c.access), write = FileTimeOf(c.write);
      ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));
      CloseHandle(file);
    }
    StreamPtr stream(new CFileStream(path_, OpenRead | ShareDenyNone));
    int64_t creation = 0, access = 0, write = 0;
    ASSERT_TRUE(stream->GetFileTimes(&creation, &access, &write));
    EXPECT_EQ(access, c.access);
    EXPECT_EQ(write, c.write);
    // Not every file system keeps a creation time (Wine's answer is then the
    // last-write time): compare with what the system reports, converted.
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data));
    const int64_t ticks = static_cast<int64_t>((uint64_t(data.ftCreationTime.dwHighDateTime) << 32) |
                                               data.ftCreationTime.dwLowDateTime);
    EXPECT_EQ(creation, (ticks - 116444736000000000LL) / 10000000LL);
    if (c.creation == c.write) {
      EXPECT_EQ(creation, write);
    }
  }
}

}  // namespace
}  // namespace ferncrest
