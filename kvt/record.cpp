#include "record.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "json_text.h"
#include "win_util.h"

namespace ferncrest::kvt {
namespace {

void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void AppendInt(std::string& out, int64_t value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  out += buffer;
}

void AppendUnsigned(std::string& out, uint64_t value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
  out += buffer;
}

// Data that reads as text travels as text, anything else as Base64.
void AppendData(std::string& out, const std::string& bytes) {
  if (bytes.find('\0') == std::string::npos && IsValidUtf8(bytes.data(), bytes.size())) {
    AppendKey(out, "text");
    AppendJsonString(out, bytes);
  } else {
    AppendKey(out, "base64");
    out += '"';
    AppendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out += '"';
  }
}

// The "file" object of an attachment field. PATH is narrow text in the
// system code page, as the caller wrote it.
void AppendAttachment(std::string& out, const std::string& ansi_path, bool with_content) {
  const std::wstring path = AnsiToWide(ansi_path);
  AppendKey(out, "path");
  AppendJsonString(out, WideToUtf8(path));
  out += ',';
  AppendKey(out, "file");
  out += '{';
  UniqueHandle file;
  if (!path.empty())
    file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size = {};
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) ||
      size.QuadPart < 0) {
    out += "\"error\":\"missing\"}";
    return;
  }
  const size_t slash = path.find_last_of(L"\\/");
  AppendKey(out, "name");
  AppendJsonString(out, WideToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1)));
  out += ',';
  if (!with_content || static_cast<uint64_t>(size.QuadPart) > kMaxAttachmentBytes) {
    AppendKey(out, "size");
    AppendUnsigned(out, static_cast<uint64_t>(size.QuadPart));
    out += ",\"error\":\"too_large\"}";
    return;
  }
  std::string content(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < content.size()) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), &content[got], static_cast<DWORD>(content.size() - got), &n, nullptr) || n == 0)
      break;
    got += n;
  }
  content.resize(got);
  AppendKey(out, "size");
  AppendUnsigned(out, got);
  out += ',';
  AppendKey(out, "base64");
  out += '"';
  AppendBase64(out, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  out += "\"}";
}

}  // namespace

void Record::SetEvent(const std::string& name, uint32_t number) {
  has_event_ = true;
  event_name_ = name;
  event_number_ = number;
}

void Record::AddInt(int field, int value) { fields_.push_back(Field{field, true, value, std::string()}); }

void Record::AddData(int field, std::string bytes) { fields_.push_back(Field{field, false, 0, std::move(bytes)}); }

void Record::AddIntProperty(const std::string& name, int value) {
  properties_.push_back(Property{PropertyType::kInt, name, value, std::string()});
}

void Record::AddBoolProperty(const std::string& name, bool value) {
  properties_.push_back(Property{PropertyType::kBool, name, value ? 1 : 0, std::string()});
}

void Record::AddStringProperty(const std::string& name, const std::string& value) {
  properties_.push_back(Property{PropertyType::kString, name, 0, value});
}

std::string Record::ToJsonLine(const RecordOrigin& origin) const {
  std::string line = Serialize(origin, true);
  if (line.size() > kMaxLineBytes) line = Serialize(origin, false);
  if (line.size() > kMaxLineBytes) line.clear();
  return line;
}

std::string Record::Serialize(const RecordOrigin& origin, bool with_attachments) const {
  std::string out = "{";
  AppendKey(out, "id");
  AppendJsonString(out, origin.id);
  out += ',';
  AppendKey(out, "time");
  AppendInt(out, origin.time);
  out += ',';
  AppendKey(out, "pid");
  AppendUnsigned(out, origin.process_id);
  out += ',';
  AppendKey(out, "app_id");
  AppendJsonString(out, origin.app_id);
  out += ',';
  AppendKey(out, "app_name");
  AppendJsonString(out, origin.app_name);
  out += ',';
  AppendKey(out, "mid");
  AppendJsonString(out, origin.mid);
  out += ',';
  AppendKey(out, "mid_version");
  AppendInt(out, origin.mid_version);
  out += ',';
  AppendKey(out, "kind");
  AppendInt(out, kind_);
  out += ',';
  AppendKey(out, "fields");
  out += '[';
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (i) out += ',';
    out += '{';
    AppendKey(out, "no");
    AppendInt(out, f.number);
    out += ',';
    if (f.is_int) {
      AppendKey(out, "int");
      AppendInt(out, f.value);
    } else {
      AppendData(out, f.data);
      if (f.number == kAttachmentField) {
        out += ',';
        AppendAttachment(out, f.data, with_attachments);
      }
    }
    out += '}';
  }
  out += ']';
  if (has_event_) {
    out += ',';
    AppendKey(out, "event");
    out += '{';
    AppendKey(out, "name");
    AppendJsonString(out, event_name_);
    out += ',';
    AppendKey(out, "number");
    AppendUnsigned(out, event_number_);
    out += '}';
  }
  out += ',';
  AppendKey(out, "properties");
  out += '[';
  for (size_t i = 0; i < properties_.size(); ++i) {
    const Property& p = properties_[i];
    if (i) out += ',';
    out += '{';
    AppendKey(out, "name");
    AppendJsonString(out, p.name);
    out += ',';
    AppendKey(out, "type");
    switch (p.type) {
      case PropertyType::kInt:
        out += "\"int\",\"value\":";
        AppendInt(out, p.value);
        break;
      case PropertyType::kBool:
        out += p.value ? "\"bool\",\"value\":true" : "\"bool\",\"value\":false";
        break;
      case PropertyType::kString:
        out += "\"string\",\"value\":";
        AppendJsonString(out, p.text);
        break;
    }
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace ferncrest::kvt
