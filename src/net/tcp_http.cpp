#include "net/tcp_http.h"

#include <climits>

#include "net/core/chunked_body.h"

namespace ferncrest {
namespace {

const char kBodyError[] = "Read body stream error";

}  // namespace

CTCPHttp::CTCPHttp(const std::string& host, uint16_t port) { ResolveWithFallback(host, port); }

CTCPHttp::CTCPHttp(const std::string& host, uint16_t port, HANDLE cancel) {
  SetCancelEvent(cancel);
  ResolveWithFallback(host, port);
}

CTCPHttp::~CTCPHttp() = default;

HttpResponseHeader CTCPHttp::Head(const std::string& host, const std::string& path) {
  Connect();
  SendAll(BuildHeadRequest(host, path));
  return ReadHeader();
}

HttpResponseHeader CTCPHttp::Get(const std::string& host, const std::string& path) {
  Connect();
  SendAll(BuildGetRequest(host, path));
  return ReadHeader();
}

std::string CTCPHttp::GetBody(const std::string& host, const std::string& path, size_t limit) {
  const HttpResponseHeader header = Get(host, path);
  if (header.status != "200") return std::string();
  return ReadBody(header, limit);
}

std::string CTCPHttp::PostForm(const std::string& host, const std::string& path, MultipartForm& form,
                               size_t limit) {
  Connect();
  // A form without fields is announced with no body.
  const bool hasBody = form.Prepare();
  SendAll(BuildPostRequest(host, path, kMultipartBoundary, hasBody ? form.TotalLength() : 0));
  while (form.NextChunk()) SendAll(form.Chunk());
  return ReadBody(ReadHeader(), limit);
}

std::string CTCPHttp::ReadBody(const HttpResponseHeader& header, size_t limit) {
  if (header.contentLength > 0) return ReadFixedBody(header.contentLength, limit);
  return ReadChunkedBody(limit);
}

void CTCPHttp::SendAll(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const size_t rest = text.size() - sent;
    const int n = send(socket_, text.data() + sent, rest > INT_MAX ? INT_MAX : static_cast<int>(rest), 0);
    if (n == SOCKET_ERROR) throw "socket send failed";
    if (n == 0) throw "Server can't recv data";
    sent += static_cast<size_t>(n);
  }
}

void CTCPHttp::ReceiveExactly(size_t count, char* buffer) {
  size_t got = 0;
  while (got < count) {
    const size_t rest = count - got;
    // A cancelled client stops waiting here too, also for a header that
    // arrives a byte at a time.
    if (!AwaitData()) throw "socket recv failed";
    const int n = recv(socket_, buffer + got, rest > INT_MAX ? INT_MAX : static_cast<int>(rest), 0);
    if (n == SOCKET_ERROR) throw "socket recv failed";
    if (n == 0) throw "Server can't send data";
    got += static_cast<size_t>(n);
  }
}

HttpResponseHeader CTCPHttp::ReadHeader() {
  // One byte per receive, so that nothing after the header is consumed.
  ResponseHeaderReader reader;
  char byte = 0;
  do {
    ReceiveExactly(1, &byte);
  } while (!reader.Feed(byte));
  return ParseResponseHeader(reader.Text());
}

std::string CTCPHttp::ReadFixedBody(int64_t length, size_t limit) {
  // Checked before anything is allocated: the length is the peer's word.
  if (length < 0 || static_cast<uint64_t>(length) > limit) throw kBodyError;
  std::string body(static_cast<size_t>(length), '\0');
  if (!body.empty()) ReceiveExactly(body.size(), &body[0]);
  return body;
}

std::string CTCPHttp::ReadChunkedBody(size_t limit) {
  ChunkedBodyReader reader(limit);
  std::string piece;
  for (;;) {
    const size_t wanted = reader.Wanted();
    if (wanted == 0) break;
    // A size line byte by byte, a chunk's data in one receive loop.
    piece.resize(wanted);
    ReceiveExactly(wanted, &piece[0]);
    reader.Feed(piece.data(), wanted);
  }
  if (reader.Failed()) throw kBodyError;
  return reader.TakeBody();
}

}  // namespace ferncrest
