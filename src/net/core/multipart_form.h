// A multipart/form-data body built from named text fields. Fields are kept in
// byte order of their names, so the body lists them in that order whatever
// the order they were added in. Values are sent byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace ferncrest {

// The delimiter line of every part (the request header announces it without
// its first two hyphens).
constexpr const char kMultipartBoundary[] = "-----------------------------7da1f4c300560";

class MultipartForm {
 public:
  MultipartForm() = default;
  ~MultipartForm() { Reset(); }

  // Adds a field, or replaces the value of the field of that name. Ignored
  // while the form is prepared.
  void AddField(const std::string& name, const std::string& value);

  // Resets the form and, when it has fields, fixes the boundary and the total
  // length and starts over at the first field. False for a form without fields.
  bool Prepare();

  // Produces the next part into Chunk(): boundary, CR LF, disposition, value,
  // CR LF; the last part also carries the closing boundary + "--" CR LF.
  // False ("finished") with an empty chunk when no part is left or the form
  // is not prepared.
  bool NextChunk();

  const std::string& Chunk() const { return chunk_; }
  bool Prepared() const { return prepared_; }
  const std::string& Boundary() const { return boundary_; }
  // The body length NextChunk produces in all, fixed by Prepare.
  uint64_t TotalLength() const { return totalLength_; }
  size_t FieldCount() const { return fields_.size(); }

 private:
  struct Field {
    std::string name;
    std::string value;
    std::string disposition;  // Content-Disposition line and the empty line
    uint64_t valueLength = 0;
  };

  void Reset();

  std::map<std::string, Field> fields_;
  bool prepared_ = false;
  std::string boundary_;
  uint64_t totalLength_ = 0;
  size_t next_ = 0;  // index in name order of the next part
  std::string chunk_;
};

}  // namespace ferncrest
