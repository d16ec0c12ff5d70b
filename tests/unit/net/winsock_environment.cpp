// Windows Sockets for the whole suite (gtest owns and deletes the environment).
#include "support/winsock_environment.h"

namespace {

::testing::Environment* const kWinsock =
    ::testing::AddGlobalTestEnvironment(new ferncrest::testing::WinsockEnvironment);

}  // namespace
