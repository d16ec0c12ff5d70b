// The bytes of the HTTP/1.1 requests the client sends and the reading of a
// response header: where it ends, its lines, its status and its length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferncrest {

// Largest body a request may read, given by the caller. A larger
// Content-Length or chunk total fails the request instead of being allocated.
constexpr size_t kAnswerBodyLimit = size_t{1} << 20;      // gateway and attribution answers
constexpr size_t kAnimationBodyLimit = size_t{16} << 20;  // the animated image

// A header is cut once it reaches this many bytes outside a CR LF CR LF
// match, so at most kHeaderLimit + 3 bytes are ever collected.
constexpr size_t kHeaderLimit = 4096;

// "HEAD path HTTP/1.1", "Host:host" (no blank; left out for an empty host),
// Accept, User-Agent, "Connection:close", empty line.
std::string BuildHeadRequest(const std::string& host, const std::string& path);

// "GET path HTTP/1.1", "Host: host" (left out for an empty host),
// "Connection: close", empty line.
std::string BuildGetRequest(const std::string& host, const std::string& path);

// The header of a multipart/form-data POST whose body of CONTENT_LENGTH bytes
// is delimited by BOUNDARY (announced without its first two hyphens).
std::string BuildPostRequest(const std::string& host, const std::string& path, const std::string& boundary,
                             uint64_t content_length);

// Collects a response header fed one byte at a time, so that no byte after
// it is taken from the socket.
class ResponseHeaderReader {
 public:
  // Appends BYTE; true once the header is complete (its CR LF CR LF arrived,
  // or it was cut at kHeaderLimit). Bytes fed after that are ignored.
  bool Feed(char byte);
  bool Complete() const { return complete_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  int matched_ = 0;  // bytes of CR LF CR LF matched so far
  bool complete_ = false;
};

struct HttpResponseHeader {
  std::vector<std::string> lines;  // the status line first
  std::string status;              // e.g. "200"; empty when the status line is too short
  int64_t contentLength = 0;       // 0 without a Content-Length line
};

// The header text split at every CR and every LF, empty pieces dropped.
std::vector<std::string> SplitHeaderLines(const std::string& text);

// The three characters at offset 9 of the first line when that line is
// longer than 11 characters, else empty.
std::string ReadStatus(const std::vector<std::string>& lines);

// Whether TEXT begins with PREFIX, ASCII letters compared without case: header
// names are case-insensitive, and servers and front ends send any case.
bool StartsWithNoCase(const std::string& text, const char* prefix);

// The value of the first line longer than 15 characters that begins with
// "Content-Length:" in any letter case, read like "%lld" (leading blanks, a
// sign, digits; 0 when there is no number, saturating); 0 without one.
int64_t ReadContentLength(const std::vector<std::string>& lines);

HttpResponseHeader ParseResponseHeader(const std::string& text);

}  // namespace ferncrest
