// One record as the caller builds it: numbered fields, an optional analytics
// event and its typed properties. Committing turns it into one JSON line of
// the outbox (format in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferncrest::kvt {

// The field whose data names a file that travels with the record.
constexpr int kAttachmentField = 55;
// Larger attachments travel as their size only.
constexpr uint64_t kMaxAttachmentBytes = 8u << 20;
// One data field; larger writes are refused.
constexpr size_t kMaxDataBytes = 4u << 20;
// One outbox line; a record that is longer even without attachment contents
// is refused.
constexpr size_t kMaxLineBytes = 24u << 20;

// What the line says about the sender, taken when the record is committed.
struct RecordOrigin {
  std::string id;
  int64_t time = 0;
  unsigned long process_id = 0;
  std::string app_id;
  std::string app_name;
  std::string mid;
  int mid_version = 0;
};

class Record {
 public:
  explicit Record(int kind) : kind_(kind) {}

  void SetEvent(const std::string& name, uint32_t number);
  void AddInt(int field, int value);
  void AddData(int field, std::string bytes);
  void AddIntProperty(const std::string& name, int value);
  void AddBoolProperty(const std::string& name, bool value);
  void AddStringProperty(const std::string& name, const std::string& value);

  // The outbox line (no line end); empty when it would exceed kMaxLineBytes.
  std::string ToJsonLine(const RecordOrigin& origin) const;

 private:
  struct Field {
    int number;
    bool is_int;
    int value;
    std::string data;
  };
  enum class PropertyType { kInt, kBool, kString };
  struct Property {
    PropertyType type;
    std::string name;
    int value;
    std::string text;
  };

  std::string Serialize(const RecordOrigin& origin, bool with_attachments) const;

  int kind_;
  bool has_event_ = false;
  std::string event_name_;
  uint32_t event_number_ = 0;
  std::vector<Field> fields_;
  std::vector<Property> properties_;
};

}  // namespace ferncrest::kvt
