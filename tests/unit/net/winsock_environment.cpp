// Windows Sockets for the whole suite: started once before the first test and
// cleaned up after the last, as the process context does for the program.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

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

// Registered before main runs; gtest owns and deletes it.
::testing::Environment* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace
