#include "support/analytics_collector.h"

#include <cstdlib>
#include <memory>

namespace ferncrest::testing {
namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr DWORD kReceiveTimeoutMs = 5000;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool EnsureWinsock() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

}  // namespace

Collector::Collector() { InitializeCriticalSection(&lock_); }

Collector::~Collector() {
  Stop();
  DeleteCriticalSection(&lock_);
}

bool Collector::Start() {
  return EnsureWinsock() && server_.Start(kCollectorHost, static_cast<uint16_t>(kCollectorPort),
                                          [this](SOCKET client, HANDLE stop) { Serve(client, stop); });
}

void Collector::Stop() { server_.Stop(); }

void Collector::Answer(int status) {
  EnterCriticalSection(&lock_);
  status_ = status;
  hang_ = false;
  LeaveCriticalSection(&lock_);
}

void Collector::Hang() {
  EnterCriticalSection(&lock_);
  hang_ = true;
  LeaveCriticalSection(&lock_);
}

std::vector<CollectedRequest> Collector::Requests() {
  EnterCriticalSection(&lock_);
  std::vector<CollectedRequest> copy = requests_;
  LeaveCriticalSection(&lock_);
  return copy;
}

std::vector<Json::Value> Collector::Records(const std::string& marker, bool accepted_only) {
  std::vector<Json::Value> found;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  for (const CollectedRequest& request : Requests()) {
    if (accepted_only && (request.answered < 200 || request.answered > 299)) continue;
    for (const Json::Value& record : BatchRecords(request.body))
      if (Json::writeString(writer, record).find(marker) != std::string::npos) found.push_back(record);
  }
  return found;
}

bool Collector::WaitUntil(const std::function<bool()>& predicate, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (predicate()) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(20);
  }
}

void Collector::Serve(SOCKET client, HANDLE stop) {
  DWORD timeout = kReceiveTimeoutMs;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string data;
  char buffer[16384];
  size_t header_end = std::string::npos;
  while (header_end == std::string::npos && data.size() < kMaxHeaderBytes) {
    const int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
    header_end = data.find("\r\n\r\n");
  }
  if (header_end == std::string::npos) return;

  CollectedRequest request;
  const std::string head = data.substr(0, header_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t space1 = request_line.find(' ');
  const size_t space2 = request_line.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return;
  request.method = request_line.substr(0, space1);
  request.target = request_line.substr(space1 + 1, space2 - space1 - 1);
  while (line_end != std::string::npos) {
    const size_t next = head.find("\r\n", line_end + 2);
    const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    line_end = next;
  }
  const size_t length = static_cast<size_t>(strtoul(request.headers["content-length"].c_str(), nullptr, 10));
  if (length > kMaxBodyBytes) return;
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    const int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  request.body.resize(length);

  EnterCriticalSection(&lock_);
  const bool hang = hang_;
  const int status = status_;
  request.answered = hang ? 0 : status;
  requests_.push_back(request);
  LeaveCriticalSection(&lock_);

  if (hang) {
    WaitForSingleObject(stop, 60000);
    return;
  }
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  send(client, answer.data(), static_cast<int>(answer.size()), 0);
  shutdown(client, SD_SEND);
}

std::vector<Json::Value> BatchRecords(const std::string& body) {
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject() ||
      !root["records"].isArray())
    return {};
  std::vector<Json::Value> records;
  for (const Json::Value& record : root["records"]) records.push_back(record);
  return records;
}

}  // namespace ferncrest::testing
