// CTCPHttp: the HTTP/1.1 client for the gateway requests, the attribution
// report, the animated image and the header query. Every request connects
// afresh (CTCPClient::Connect), sends one request with "Connection: close",
// reads the response header one byte per receive and the body by its
// Content-Length or as chunks, never more than the caller's limit.
//
// Failures are thrown as constant texts (const char*): "socket send failed",
// "Server can't recv data", "socket recv failed", "Server can't send data",
// "Read body stream error", and those of CTCPClient.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/core/http_message.h"
#include "net/core/multipart_form.h"
#include "net/tcp_client.h"

namespace ferncrest {

class CTCPHttp : public CTCPClient {
 public:
  // Resolves HOST with the resolver of NetworkSettings, falling back to the
  // own resolver (see CTCPClient::ResolveWithFallback). With a CANCEL event
  // (see CTCPClient::SetCancelEvent) the look-up and every later wait end
  // once it is set, the waits for the answer's bytes included.
  CTCPHttp(const std::string& host, uint16_t port);
  CTCPHttp(const std::string& host, uint16_t port, HANDLE cancel);
  ~CTCPHttp() override;

  // HOST is the Host header's text (left out when empty); PATH the request
  // target, sent as it is.
  HttpResponseHeader Head(const std::string& host, const std::string& path);

  // The header of a GET; the body stays unread on the socket.
  HttpResponseHeader Get(const std::string& host, const std::string& path);

  // The body of a "200" answer, read by its Content-Length when that is
  // above 0 and as chunks otherwise; empty for any other status. A body
  // longer than LIMIT (kAnswerBodyLimit, kAnimationBodyLimit) fails.
  std::string GetBody(const std::string& host, const std::string& path, size_t limit);

  // Posts FORM (prepared again for every post) and returns the answer's
  // body, whatever its status, read like GetBody's.
  std::string PostForm(const std::string& host, const std::string& path, MultipartForm& form, size_t limit);

  // The socket loops: every byte of TEXT sent; exactly COUNT bytes received.
  void SendAll(const std::string& text);
  void ReceiveExactly(size_t count, char* buffer);

  HttpResponseHeader ReadHeader();
  std::string ReadFixedBody(int64_t length, size_t limit);
  std::string ReadChunkedBody(size_t limit);
  // The body of the answer whose header is HEADER, read as GetBody reads it.
  std::string ReadBody(const HttpResponseHeader& header, size_t limit);
};

}  // namespace ferncrest
