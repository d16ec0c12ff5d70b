// The outbox: committed records as JSON lines in DataFolder()\outbox.jsonl,
// shared by every process of this user that loads the library. A record
// leaves it only after the collector accepted the batch holding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win_util.h"

namespace ferncrest::kvt {

// While the collector cannot be reached the outbox grows up to this size;
// records committed beyond it are dropped.
constexpr uint64_t kMaxOutboxBytes = 32u << 20;
// One POST carries at most this many records, and stops adding records once
// it holds this many bytes (a single larger record travels alone).
constexpr size_t kMaxBatchRecords = 200;
constexpr size_t kMaxBatchBytes = 1u << 20;

class Outbox {
 public:
  static Outbox& Instance();

  // Appends one line (without line end). False when the folder is missing, the
  // outbox is full or the write failed.
  bool Append(const std::string& line);

  struct Batch {
    std::vector<std::string> records;  // complete JSON lines, oldest first
    uint64_t consumed = 0;              // bytes of the file these came from, damaged lines included
  };
  // The oldest records. Damaged lines (not one JSON value, too long, cut off
  // by a crash) are counted in consumed but not returned.
  Batch ReadFront();
  // Removes the first CONSUMED bytes.
  bool Drop(uint64_t consumed);

  // Held across ReadFront, the POST and Drop, so that only one sender (of any
  // process) works on the front of the file and no record is sent twice.
  NamedMutex& sender_mutex() { return sender_mutex_; }

 private:
  Outbox(const std::wstring& folder, const std::wstring& mutex_suffix);

  std::wstring path_;
  NamedMutex file_mutex_;    // short: one append, read or rewrite
  NamedMutex sender_mutex_;  // long: a whole send
};

}  // namespace ferncrest::kvt
