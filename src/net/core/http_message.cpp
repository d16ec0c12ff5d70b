#include "net/core/http_message.h"

#include "util/core/text_ops.h"

namespace ferncrest {
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char p = prefix[i];
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p - 'A' + 'a');
    if (c != p) return false;
  }
  return true;
}

std::string BuildHeadRequest(const std::string& host, const std::string& path) {
  std::string request = "HEAD " + path + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host:" + host + "\r\n";
  request +=
      "Accept:*/*\r\n"
      "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
      "Connection:close\r\n"
      "\r\n";
  return request;
}

std::string BuildGetRequest(const std::string& host, const std::string& path) {
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host: " + host + "\r\n";
  request += "Connection: close\r\n\r\n";
  return request;
}

std::string BuildPostRequest(const std::string& host, const std::string& path, const std::string& boundary,
                             uint64_t content_length) {
  std::string request = "POST " + path + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host: " + host + "\r\n";
  // The delimiter lines carry two more hyphens than the announced boundary.
  request += "Content-Type: multipart/form-data; boundary=" + (boundary.size() > 2 ? boundary.substr(2) : "") + "\r\n";
  request += "Content-Length: " + std::to_string(static_cast<unsigned long long>(content_length)) + "\r\n";
  request += "Connection: close\r\n\r\n";
  return request;
}

bool ResponseHeaderReader::Feed(char byte) {
  if (complete_) return true;
  text_.push_back(byte);
  static const char kEnd[] = "\r\n\r\n";
  if (byte == kEnd[matched_]) {
    if (++matched_ == 4) complete_ = true;
    // No length check inside a match: the end of the header may still follow.
    return complete_;
  }
  // A CR that breaks a match starts the next one, so CR CR LF CR LF still ends
  // the header.
  matched_ = byte == '\r' ? 1 : 0;
  if (text_.size() >= kHeaderLimit) complete_ = true;
  return complete_;
}

std::vector<std::string> SplitHeaderLines(const std::string& text) { return SplitAny(text, "\r\n"); }

std::string ReadStatus(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.front().size() <= 11) return std::string();
  return lines.front().substr(9, 3);
}

int64_t ReadContentLength(const std::vector<std::string>& lines) {
  static const char kName[] = "Content-Length:";
  for (const std::string& line : lines) {
    if (line.size() > 15 && StartsWithNoCase(line, kName)) return ParseInt64(line.substr(sizeof kName - 1));
  }
  return 0;
}

HttpResponseHeader ParseResponseHeader(const std::string& text) {
  HttpResponseHeader header;
  header.lines = SplitHeaderLines(text);
  header.status = ReadStatus(header.lines);
  header.contentLength = ReadContentLength(header.lines);
  return header;
}

}  // namespace ferncrest
