// A scripted HTTP peer for the client's tests: a TCP server on one loopback
// address (on the accept loop of loopback_tcp_server.h) that records every
// byte a client sends on each connection and answers it with prepared bytes,
// in pieces, late, cut short or never.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/loopback_tcp_server.h"

namespace ferncrest::testing {

// How one connection is answered, once its request has arrived (the header
// and as many body bytes as its Content-Length names).
struct HttpReply {
  std::string bytes;
  size_t piece = 0;       // bytes per send, each its own segment; 0: one send
  DWORD pauseMs = 0;      // between two pieces
  bool silent = false;    // send nothing, wait for the client to go
  bool keepOpen = false;  // after the bytes, no end of stream: wait for the client to go
};

class HttpTestServer {
 public:
  // ADDRESS must be a 127.x.x.x address.
  explicit HttpTestServer(const char* address, int port = 80);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool Start();
  // Ends the listener and every connection.
  void Stop();

  // The Nth connection gets REPLIES[N]; later ones get the last reply.
  void Script(const std::vector<HttpReply>& replies);
  void Script(const HttpReply& reply) { Script(std::vector<HttpReply>{reply}); }

  // The bytes received on each of the first COUNT connections, in the order
  // they were accepted, once these connections have ended (the client
  // closed); fewer when TIMEOUT_MS passed first.
  std::vector<std::string> Requests(size_t count, DWORD timeout_ms = 5000);

  // Whether COUNT connections have delivered a whole request (the client is
  // now waiting for its answer) within TIMEOUT_MS.
  bool RequestsArrived(size_t count, DWORD timeout_ms = 5000);

  const char* address() const { return address_; }
  int port() const { return port_; }

 private:
  struct Record {
    std::string received;
    bool ended = false;
  };

  void Serve(SOCKET client, HANDLE stop, size_t index);
  // Receives into the record; false when the peer closed, failed or the
  // server is stopping. Waits at most WAIT_MS for data.
  bool ReceiveSome(SOCKET client, HANDLE stop, size_t index, DWORD wait_ms);

  const char* address_;
  int port_;
  CRITICAL_SECTION lock_;
  std::vector<Record> records_;
  std::vector<HttpReply> replies_;
  LoopbackTcpServer server_;  // last: stopped before the records go
};

}  // namespace ferncrest::testing
