#include "net/process_context.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include "net/network_settings.h"
#include "util/file_system.h"
#include "util/folders.h"

namespace ferncrest {
namespace {

TEST(ProcessContext, SetsUpTheRunAndTearsItDownInReverse) {
  ASSERT_EQ(NetworkSettings::Instance(), nullptr) << "another test left the record behind";
  std::wstring runFolder;
  {
    ProcessContext context;
    ASSERT_NE(NetworkSettings::Instance(), nullptr);
    runFolder = RunTempFolder();
    ASSERT_FALSE(runFolder.empty());
    EXPECT_TRUE(DirectoryExists(runFolder));
    EXPECT_TRUE(DirectoryExists(CacheFolder() + L"FERNCREST\\"));
    ASSERT_TRUE(context.socketsReady());
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
  }
  EXPECT_EQ(NetworkSettings::Instance(), nullptr);
  EXPECT_EQ(RunTempFolder(), L"");
  EXPECT_FALSE(DirectoryExists(runFolder));
}

}  // namespace
}  // namespace ferncrest
