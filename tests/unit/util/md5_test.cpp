#include "util/md5.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace ferncrest {
namespace {

// RFC 1321, appendix A.5 (the empty message excepted: it has no digest here).
const struct {
  const char* message;
  const char* digest;
} kRfc1321[] = {
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, BufferGivesTheRfc1321Digests) {
  for (const auto& v : kRfc1321) {
    EXPECT_EQ(Md5OfBuffer(std::string(v.message)), v.digest) << v.message;
    EXPECT_EQ(Md5OfBuffer(v.message, static_cast<long long>(strlen(v.message))), v.digest) << v.message;
  }
}

TEST(Md5, NothingToHashGivesAnEmptyText) {
  const char byte = 'a';
  EXPECT_EQ(Md5OfBuffer(&byte, 0), "");
  EXPECT_EQ(Md5OfBuffer(&byte, -1), "");
  EXPECT_EQ(Md5OfBuffer(nullptr, 1), "");
  EXPECT_EQ(Md5OfBuffer(std::string()), "");
}

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return bytes;
}

TEST(Md5, FileDigestEqualsTheDigestOfItsBytes) {
  testing::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // One byte, a partial block, exactly one block, several whole blocks, and
  // whole blocks plus a tail.
  for (size_t length : {size_t{1}, size_t{100}, size_t{4096}, size_t{3 * 4096}, size_t{2 * 4096 + 1808}}) {
    const std::wstring path = dir / (L"data-" + std::to_wstring(length) + L".bin");
    const std::string bytes = Pattern(length);
    ASSERT_TRUE(testing::WriteWholeFile(path, bytes));
    const std::string digest = Md5OfFile(path);
    EXPECT_EQ(digest.size(), 32u) << length;
    EXPECT_EQ(digest, Md5OfBuffer(bytes)) << length;
  }
  const std::wstring vector = dir / L"rfc.txt";
  ASSERT_TRUE(testing::WriteWholeFile(vector, kRfc1321[5].message));
  EXPECT_EQ(Md5OfFile(vector), kRfc1321[5].digest);
}

TEST(Md5, MissingOrEmptyFileGivesAnEmptyText) {
  testing::ScratchDir dir;
  const std::wstring empty = dir / L"empty.bin";
  ASSERT_TRUE(testing::WriteWholeFile(empty, ""));
  EXPECT_EQ(Md5OfFile(empty), "");
  EXPECT_EQ(Md5OfFile(dir / L"missing.bin"), "");
  EXPECT_EQ(Md5OfFile(dir.path()), "");  // a folder
  EXPECT_EQ(Md5OfFile(L""), "");
}

// A file whose first part was hashed as it was written: through a handle,
// only the rest is read, and the digest is the whole file's. A start beyond
// the file gives no digest.
TEST(Md5, ARunningDigestIsCompletedFromTheFile) {
  testing::ScratchDir dir;
  const std::wstring path = dir / L"data.bin";
  const std::string bytes = Pattern(300000);  // more than one read block
  ASSERT_TRUE(testing::WriteWholeFile(path, bytes));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Md5OfOpenFile(file), Md5OfBuffer(bytes));
  for (size_t from : {size_t{0}, size_t{1}, size_t{150000}, bytes.size()}) {
    Md5Stream running;
    ASSERT_TRUE(running.ok());
    ASSERT_TRUE(running.Add(bytes.data(), static_cast<uint32_t>(from)));
    EXPECT_EQ(Md5OfOpenFile(file, &running, static_cast<int64_t>(from)), Md5OfBuffer(bytes)) << from;
  }
  Md5Stream beyond;
  EXPECT_EQ(Md5OfOpenFile(file, &beyond, static_cast<int64_t>(bytes.size()) + 1), "");
  Md5Stream spent;
  EXPECT_EQ(spent.Finish().size(), 32u);
  EXPECT_FALSE(spent.Add("a", 1));
  EXPECT_EQ(spent.Finish(), "");
  CloseHandle(file);
}

TEST(Md5, FileStillBeingWrittenByAnotherHandleCanBeHashed) {
  testing::ScratchDir dir;
  const std::wstring path = dir / L"open.bin";
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(writer, "abc", 3, &written, nullptr);
  EXPECT_EQ(Md5OfFile(path), kRfc1321[1].digest);
  CloseHandle(writer);
}

}  // namespace
}  // namespace ferncrest
