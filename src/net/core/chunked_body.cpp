#include "net/core/chunked_body.h"

namespace ferncrest {
namespace {

// Larger sizes are negative as the 32-bit signed number the format allows.
constexpr int64_t kLargestChunk = 0x7FFFFFFF;

bool LineComplete(const std::string& line) {
  const size_t n = line.size();
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') return true;
  if (n > kChunkLineLimit) return true;
  return n == kChunkLineLimit && line[n - 1] != '\r';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

int64_t ParseChunkSize(const std::string& line) {
  const size_t end = line.find("\r\n");
  if (end == std::string::npos) return -1;
  size_t digits = line.find(';');
  if (digits == std::string::npos || digits > end) digits = end;
  while (digits > 0 && (line[digits - 1] == ' ' || line[digits - 1] == '\t')) --digits;
  // Lines are short, but a caller may pass any text: stop before overflowing.
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (value > (UINT64_C(1) << 58)) return INT64_MAX;
    value = value * 16 + static_cast<uint64_t>(HexDigit(line[i]));
  }
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

size_t ChunkedBodyReader::Wanted() const {
  switch (state_) {
    case State::kSizeLine:
      return 1;
    case State::kData:
      return remaining_;
    default:
      return 0;
  }
}

size_t ChunkedBodyReader::Feed(const char* data, size_t size) {
  size_t taken = 0;
  while (taken < size) {
    if (state_ == State::kSizeLine) {
      line_.push_back(data[taken++]);
      if (LineComplete(line_)) EndSizeLine();
    } else if (state_ == State::kData) {
      const size_t n = size - taken < remaining_ ? size - taken : remaining_;
      body_.append(data + taken, n);
      taken += n;
      remaining_ -= n;
      if (remaining_ == 0) state_ = State::kSizeLine;
    } else {
      break;
    }
  }
  return taken;
}

void ChunkedBodyReader::EndSizeLine() {
  const int64_t size = ParseChunkSize(line_);
  const bool empty = line_.size() >= 2 && line_[0] == '\r' && line_[1] == '\n';
  line_.clear();
  if (size < 0 || size > kLargestChunk) {
    state_ = State::kFailed;
  } else if (size == 0) {
    // The empty line after a chunk's data asks for the next size line; the
    // last chunk's line ends the body, so a trailer is never read as a size.
    if (empty && !zeroSeen_) {
      zeroSeen_ = true;
    } else {
      state_ = State::kDone;
    }
  } else if (static_cast<uint64_t>(size) > limit_ - body_.size()) {
    state_ = State::kFailed;
  } else {
    zeroSeen_ = false;
    remaining_ = static_cast<size_t>(size);
    state_ = State::kData;
  }
}

}  // namespace ferncrest
