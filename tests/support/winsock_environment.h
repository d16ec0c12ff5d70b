// Windows Sockets for a whole suite: started once before the first test and
// cleaned up after the last, as the process context does for the program. A
// suite registers it in one of its files:
//   ::testing::Environment* const kWinsock =
//       ::testing::AddGlobalTestEnvironment(new ferncrest::testing::WinsockEnvironment);
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace ferncrest::testing {

class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) WSACleanup();
    started_ = false;
  }

 private:
  bool started_ = false;
};

}  // namespace ferncrest::testing
