// A stand-in analytics collector: an HTTP server on 127.0.0.4:80 (loopback
// only, on the accept loop of loopback_tcp_server.h) that keeps every POST
// and answers with a chosen status, or never.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/loopback_tcp_server.h"

namespace ferncrest::testing {

// Where it listens: the analytics address of the local settings.
constexpr const char* kCollectorHost = "127.0.0.4";
constexpr int kCollectorPort = 80;

struct CollectedRequest {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  int answered = 0;  // status sent back; 0 when none was
};

class Collector {
 public:
  Collector();
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  bool Start();
  // Closes the listener and every connection (ending the held ones).
  void Stop();

  // What later requests get: STATUS, or with HANG no answer until Stop.
  void Answer(int status);
  void Hang();

  std::vector<CollectedRequest> Requests();

  // Records of bodies answered with a 2xx (or of all bodies) whose JSON text
  // contains MARKER.
  std::vector<Json::Value> Records(const std::string& marker, bool accepted_only = true);

  // Polls PREDICATE every 20 ms for at most TIMEOUT_MS.
  static bool WaitUntil(const std::function<bool()>& predicate, DWORD timeout_ms);

 private:
  void Serve(SOCKET client, HANDLE stop);

  CRITICAL_SECTION lock_;
  std::vector<CollectedRequest> requests_;
  int status_ = 200;
  bool hang_ = false;
  LoopbackTcpServer server_;  // last: stopped before the requests go
};

// Every record of a batch body; empty when the body is not a batch.
std::vector<Json::Value> BatchRecords(const std::string& body);

}  // namespace ferncrest::testing
