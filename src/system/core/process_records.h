// The walk over the system's process information records (the 32-bit
// layout our process receives, also under WOW64), bounds-checked so that a
// short or inconsistent buffer is never read past its end. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ferncrest {

namespace process_record {
// Offsets in the 32-bit SYSTEM_PROCESS_INFORMATION and SYSTEM_THREAD_INFORMATION.
constexpr size_t kNextEntryOffset = 0x00;
constexpr size_t kNumberOfThreads = 0x04;
constexpr size_t kUniqueProcessId = 0x44;
constexpr size_t kProcessSize = 0xB8;  // the first thread record follows
constexpr size_t kThreadState = 0x34;
constexpr size_t kWaitReason = 0x38;
constexpr size_t kThreadSize = 0x40;
constexpr uint32_t kStateWaiting = 5;
constexpr uint32_t kReasonSuspended = 5;
}  // namespace process_record

enum class ProcessRecordLookup { kNotFound, kRunning, kSuspended };

// Looks PROCESS_ID up in SIZE bytes of records. A process counts as
// suspended when its first thread waits for the reason "suspended"; one
// without a thread record counts as running. A record that would lie outside
// the buffer, or a next offset that does not move forward inside it, ends
// the walk.
ProcessRecordLookup FindProcessRecord(const unsigned char* data, size_t size, uint32_t processId);

}  // namespace ferncrest
