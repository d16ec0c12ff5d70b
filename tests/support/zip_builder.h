// Writes small zip archives for the extraction tests, so a test can give each
// entry the exact name bytes, data and damage it needs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferncrest::testing {

struct ZipEntry {
  std::string name;  // stored as it stands (no code page conversion)
  std::string data;  // the entry's uncompressed bytes
  bool deflate = false;
  // Stored instead of the compressed data (sizes and CRC still describe DATA).
  std::optional<std::string> payload;
  uint32_t crcXor = 0;  // non-zero: a wrong CRC
};

class ZipBuilder {
 public:
  ZipBuilder& Stored(const std::string& name, const std::string& data);
  ZipBuilder& Deflated(const std::string& name, const std::string& data);
  ZipBuilder& Add(const ZipEntry& entry);

  // Local headers with data, then the central directory and its end record.
  std::string Build() const;
  bool WriteTo(const std::wstring& path) const;

 private:
  std::vector<ZipEntry> entries_;
};

// Raw deflate (no zlib header), as zip stores it.
std::string RawDeflate(const std::string& data);

}  // namespace ferncrest::testing
