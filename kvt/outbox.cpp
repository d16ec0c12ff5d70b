#include "outbox.h"

#include <cstring>

#include "data_folder.h"
#include "json_text.h"
#include "record.h"

namespace ferncrest::kvt {
namespace {

constexpr DWORD kFileMutexWaitMs = 10000;
constexpr DWORD kChunk = 64 * 1024;
constexpr wchar_t kOutboxName[] = L"outbox.jsonl";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names the mutexes after the folder, so users (and folders) never share one.
std::wstring FolderHash(const std::wstring& folder) {
  uint64_t hash = 1469598103934665603ULL;
  for (wchar_t c : folder) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ULL;
  }
  std::wstring text;
  for (int shift = 60; shift >= 0; shift -= 4) text += L"0123456789abcdef"[(hash >> shift) & 15];
  return text;
}

HANDLE OpenShared(const std::wstring& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = size > kChunk ? kChunk : static_cast<DWORD>(size);
    if (!::WriteFile(file, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Copies FROM (from its current position to the end) to TO (at its position).
bool CopyRest(HANDLE from, HANDLE to) {
  std::string chunk(kChunk, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, &chunk[0], kChunk, &got, nullptr)) return false;
    if (got == 0) return true;
    if (!WriteAll(to, chunk.data(), got)) return false;
  }
}

}  // namespace

Outbox& Outbox::Instance() {
  // Never destroyed: sender threads may still run while the process exits.
  static Outbox* outbox = [] {
    const std::wstring folder = DataFolder();
    return new Outbox(folder, FolderHash(folder));
  }();
  return *outbox;
}

Outbox::Outbox(const std::wstring& folder, const std::wstring& mutex_suffix)
    : path_(folder.empty() ? std::wstring() : folder + L"outbox.jsonl"),
      file_mutex_(L"Local\\KvtOutboxFile-" + mutex_suffix),
      sender_mutex_(L"Local\\KvtOutboxSender-" + mutex_suffix) {}

bool Outbox::Append(const std::string& line) {
  if (path_.empty() || line.empty()) return false;
  ScopedMutex lock(file_mutex_, kFileMutexWaitMs);
  if (!lock.owned()) return false;
  GuardedFolder folder;
  if (!HoldDataFolder(folder)) return false;
  UniqueHandle file(folder.OpenFile(kOutboxName, GENERIC_READ | FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS));
  if (!file.valid()) return false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size)) return false;
  if (static_cast<uint64_t>(size.QuadPart) + line.size() + 2 > kMaxOutboxBytes) return false;
  std::string data;
  data.reserve(line.size() + 2);
  // A line cut off by a crash must not swallow this one.
  if (size.QuadPart > 0) {
    LARGE_INTEGER last;
    last.QuadPart = size.QuadPart - 1;
    char c = 0;
    DWORD n = 0;
    if (!::SetFilePointerEx(file.get(), last, nullptr, FILE_BEGIN) || !::ReadFile(file.get(), &c, 1, &n, nullptr) ||
        n != 1 || c != '\n')
      data += '\n';
  }
  data += line;
  data += '\n';
  // Opened for appending only, so every write lands at the end.
  return WriteAll(file.get(), data.data(), data.size());
}

Outbox::Batch Outbox::ReadFront() {
  Batch batch;
  if (path_.empty()) return batch;
  ScopedMutex lock(file_mutex_, kFileMutexWaitMs);
  if (!lock.owned()) return batch;
  UniqueHandle file(OpenShared(path_, GENERIC_READ, OPEN_EXISTING));
  if (!file.valid()) return batch;

  size_t batch_bytes = 0;
  std::string line;
  uint64_t line_length = 0;  // bytes of the current line seen so far
  bool too_long = false;
  std::string chunk(kChunk, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), &chunk[0], kChunk, &got, nullptr) || got == 0) break;
    size_t start = 0;
    while (start < got) {
      const void* found = memchr(chunk.data() + start, '\n', got - start);
      const size_t end = found ? static_cast<const char*>(found) - chunk.data() : got;
      line_length += end - start;
      if (!too_long) {
        if (line_length > kMaxLineBytes) {
          too_long = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(chunk, start, end - start);
        }
      }
      if (!found) break;
      batch.consumed += line_length + 1;
      if (!too_long) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '{' && IsJsonValue(line)) {
          batch_bytes += line.size();
          batch.records.push_back(std::move(line));
        }
      }
      line = std::string();
      line_length = 0;
      too_long = false;
      start = end + 1;
      if (batch.records.size() >= kMaxBatchRecords || batch_bytes >= kMaxBatchBytes) return batch;
    }
  }
  // No line end at the end of the file: an append that a crash cut off (every
  // append holds the file mutex, so none is in progress now).
  batch.consumed += line_length;
  return batch;
}

bool Outbox::Drop(uint64_t consumed) {
  if (path_.empty() || consumed == 0) return true;
  ScopedMutex lock(file_mutex_, kFileMutexWaitMs);
  if (!lock.owned()) return false;
  GuardedFolder folder;
  if (!HoldDataFolder(folder)) return false;
  UniqueHandle file(folder.OpenFile(kOutboxName, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING));
  if (!file.valid()) return false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size)) return false;
  if (consumed >= static_cast<uint64_t>(size.QuadPart)) {
    LARGE_INTEGER zero = {};
    return ::SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
  }
  // Keep the rest: copy it to a new file that replaces the outbox.
  std::wstring temp;
  {
    UniqueHandle rest(folder.CreateTemp(kOutboxName, &temp));
    if (!rest.valid()) return false;
    LARGE_INTEGER from;
    from.QuadPart = static_cast<LONGLONG>(consumed);
    if (!::SetFilePointerEx(file.get(), from, nullptr, FILE_BEGIN) || !CopyRest(file.get(), rest.get())) {
      rest.reset();
      ::DeleteFileW(temp.c_str());
      return false;
    }
  }
  file.reset();
  if (folder.Replace(temp, kOutboxName)) return true;
  // Someone holds the outbox open without delete sharing: rewrite it in place.
  UniqueHandle rest(OpenShared(temp, GENERIC_READ, OPEN_EXISTING));
  file.reset(folder.OpenFile(kOutboxName, GENERIC_WRITE, kShareAll, OPEN_EXISTING));
  const bool rewritten =
      rest.valid() && file.valid() && CopyRest(rest.get(), file.get()) && ::SetEndOfFile(file.get());
  rest.reset();
  ::DeleteFileW(temp.c_str());
  return rewritten;
}

}  // namespace ferncrest::kvt
