#include "system/core/process_records.h"

#include <cstring>

namespace ferncrest {
namespace {

uint32_t Read32(const unsigned char* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;  // both targets are little-endian
}

}  // namespace

ProcessRecordLookup FindProcessRecord(const unsigned char* data, size_t size, uint32_t processId) {
  using namespace process_record;
  if (!data) return ProcessRecordLookup::kNotFound;
  size_t offset = 0;
  while (offset <= size && size - offset >= kProcessSize) {
    const unsigned char* record = data + offset;
    if (Read32(record + kUniqueProcessId) == processId) {
      const uint32_t threads = Read32(record + kNumberOfThreads);
      if (threads == 0 || size - offset - kProcessSize < kThreadSize) return ProcessRecordLookup::kRunning;
      const unsigned char* thread = record + kProcessSize;
      const bool suspended =
          Read32(thread + kThreadState) == kStateWaiting && Read32(thread + kWaitReason) == kReasonSuspended;
      return suspended ? ProcessRecordLookup::kSuspended : ProcessRecordLookup::kRunning;
    }
    const uint32_t next = Read32(record + kNextEntryOffset);
    if (next == 0 || next > size - offset) break;
    offset += next;
  }
  return ProcessRecordLookup::kNotFound;
}

}  // namespace ferncrest
