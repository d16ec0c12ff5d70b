#include "net/core/multipart_form.h"

#include <iterator>

namespace ferncrest {

void MultipartForm::AddField(const std::string& name, const std::string& value) {
  if (prepared_) return;
  Field& field = fields_[name];
  field.name = name;
  field.value = value;
  field.disposition = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
}

void MultipartForm::Reset() {
  prepared_ = false;
  chunk_.clear();
}

bool MultipartForm::Prepare() {
  Reset();
  if (fields_.empty()) return false;
  boundary_ = kMultipartBoundary;
  prepared_ = true;
  totalLength_ = 0;
  for (auto& entry : fields_) {
    Field& field = entry.second;
    field.valueLength = field.value.size();
    totalLength_ += boundary_.size() + 2 + field.disposition.size() + field.valueLength + 2;
  }
  totalLength_ += boundary_.size() + 4;
  next_ = 0;
  return true;
}

bool MultipartForm::NextChunk() {
  chunk_.clear();
  if (!prepared_ || next_ >= fields_.size()) return false;
  const Field& field = std::next(fields_.begin(), static_cast<std::ptrdiff_t>(next_))->second;
  chunk_ = boundary_ + "\r\n" + field.disposition + field.value + "\r\n";
  if (++next_ == fields_.size()) chunk_ += boundary_ + "--\r\n";
  return true;
}

}  // namespace ferncrest
