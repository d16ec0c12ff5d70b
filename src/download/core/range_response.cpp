#include "download/core/range_response.h"

#include <cstddef>

#include "download/core/head_answer.h"
#include "net/core/http_message.h"
#include "util/core/text_ops.h"

namespace ferncrest {

RangeResponseHead::Step RangeResponseHead::Feed(const char* data, size_t size) {
  // Where DATA's first byte sits in kept_; negative once bytes of DATA itself
  // were dropped.
  std::ptrdiff_t dataStart = static_cast<std::ptrdiff_t>(kept_.size());
  kept_.append(data, size);

  if (!statusKnown_) {
    // Empty lines before the status line are dropped, as the header's line
    // splitting drops them; the status line then begins the kept bytes.
    const size_t lineStart = kept_.find_first_not_of("\r\n");
    if (lineStart == std::string::npos) {
      kept_.clear();
      return Step::kPending;
    }
    if (lineStart > 0) {
      kept_.erase(0, lineStart);
      dataStart -= static_cast<std::ptrdiff_t>(lineStart);
    }
    const size_t lineEnd = kept_.find_first_of("\r\n");
    if (lineEnd == std::string::npos) {
      return kept_.size() > kKeptLimit ? Step::kTooLong : Step::kPending;
    }
    statusKnown_ = true;
    status_ = ReadStatus(SplitHeaderLines(kept_.substr(0, lineEnd)));
    const int64_t code = ParseInt64(status_);
    redirect_ = code >= 300 && code <= 399;
  }

  const size_t end = kept_.find("\r\n\r\n");
  if (redirect_) {
    if (end != std::string::npos) return FinishRedirect(end);
    return kept_.size() > kKeptLimit ? Step::kTooLong : Step::kPending;
  }
  if (end != std::string::npos) {
    // The end lies past the bytes kept from earlier receives (they hold no
    // complete CR LF CR LF), so the body begins inside the bytes just fed.
    bodyOffset_ = static_cast<size_t>(static_cast<std::ptrdiff_t>(end) + 4 - dataStart);
    kept_.clear();
    return Step::kBody;
  }
  if (kept_.size() > 3) kept_.erase(0, kept_.size() - 3);
  return Step::kPending;
}

RangeResponseHead::Step RangeResponseHead::FinishRedirect(size_t headerEnd) {
  locations_ = AllLocations(SplitHeaderLines(kept_.substr(0, headerEnd)));
  kept_.clear();
  return Step::kRedirect;
}

}  // namespace ferncrest
