#include "gateway_peer.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "net/network_settings.h"
#include "support/recording_logger.h"

namespace ferncrest {
namespace testing {

namespace {

// Sockets and the shared network record for the whole suite, as the process
// context gives them to the program. Neither is taken down again: a fetch
// left running by a test must not outlive them (other tests of the suite
// rely on the same record).
class ServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    static RecordingLogger* const logger = new RecordingLogger();
    NetworkSettings::Create(logger);
  }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

std::string StatePath(const char* name) { return std::string(GatewayStateDir()) + "\\" + name; }

}  // namespace

const char* GatewayStateDir() {
  const char* dir = std::getenv("FERNCREST_PEER_GATEWAY_STATE");
  return dir && *dir ? dir : nullptr;
}

void SetGatewayControl(const std::string& json) {
  const std::string target = StatePath("gateway-control.json");
  const std::string temporary = target + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json;
  }
  ASSERT_TRUE(MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  // The services notice a change on their next request; the refusal is
  // polled every 50 ms.
  Sleep(120);
}

std::vector<Json::Value> ReadGatewayLog() {
  std::vector<Json::Value> entries;
  std::ifstream in(StatePath("gateway.jsonl"), std::ios::binary);
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(in, line)) {
    Json::Value value;
    std::string errors;
    if (!line.empty() && reader->parse(line.data(), line.data() + line.size(), &value, &errors))
      entries.push_back(value);
  }
  return entries;
}

std::vector<Json::Value> GatewayRequests(size_t skip, const std::string& kind) {
  std::vector<Json::Value> all = ReadGatewayLog();
  std::vector<Json::Value> picked;
  for (size_t i = skip; i < all.size(); ++i)
    if (all[i]["kind"].asString() == kind) picked.push_back(all[i]);
  return picked;
}

void SetChannelCode(const std::string& code) {
  NetworkSettings* network = NetworkSettings::Instance();
  ASSERT_NE(network, nullptr);
  CXMutexGuard guard(network->lock);
  network->channelCode = code;
}

ThreadWatch::ThreadWatch(HANDLE thread) {
  DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &handle_, SYNCHRONIZE, FALSE, 0);
}

ThreadWatch::~ThreadWatch() {
  if (handle_) CloseHandle(handle_);
}

}  // namespace testing
}  // namespace ferncrest
