// A download worker reads a server's answer in receives of whatever size the
// network gives. However the bytes are cut, it must find the same body (or the
// same redirect) as a reading of the whole answer at once, and never point
// outside the bytes it was given. The first four input bytes choose the cuts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "download/core/head_answer.h"
#include "download/core/range_response.h"
#include "net/core/http_message.h"
#include "util/core/text_ops.h"

namespace {

using ferncrest::RangeResponseHead;

struct Reading {
  RangeResponseHead::Step step = RangeResponseHead::Step::kPending;
  std::string body;
  std::vector<std::string> locations;
};

// The whole answer at once: the status line after any empty lines, then the
// header up to the first CR LF CR LF.
Reading ReadWhole(const std::string& answer) {
  Reading reading;
  const size_t start = answer.find_first_not_of("\r\n");
  if (start == std::string::npos) return reading;
  const size_t lineEnd = answer.find_first_of("\r\n", start);
  if (lineEnd == std::string::npos) return reading;
  const int64_t code =
      ferncrest::ParseInt64(ferncrest::ReadStatus(ferncrest::SplitHeaderLines(answer.substr(start, lineEnd - start))));
  const size_t end = answer.find("\r\n\r\n", start);
  if (end == std::string::npos) return reading;
  if (code >= 300 && code <= 399) {
    reading.step = RangeResponseHead::Step::kRedirect;
    reading.locations = ferncrest::AllLocations(ferncrest::SplitHeaderLines(answer.substr(start, end - start)));
  } else {
    reading.step = RangeResponseHead::Step::kBody;
    reading.body = answer.substr(end + 4);
  }
  return reading;
}

Reading ReadInPieces(const std::string& answer, const uint8_t* cuts) {
  RangeResponseHead head;
  Reading reading;
  size_t at = 0;
  for (int piece = 0; at < answer.size(); ++piece) {
    const size_t size = std::min<size_t>(1 + cuts[piece % 4] % 29, answer.size() - at);
    if (reading.step == RangeResponseHead::Step::kBody) {
      reading.body.append(answer, at, size);
    } else {
      reading.step = head.Feed(answer.data() + at, size);
      if (reading.step == RangeResponseHead::Step::kBody) {
        if (head.BodyOffset() > size) __builtin_trap();
        reading.body.append(answer, at + head.BodyOffset(), size - head.BodyOffset());
      } else if (reading.step != RangeResponseHead::Step::kPending) {
        reading.locations = head.Locations();
        return reading;
      }
    }
    at += size;
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 60000) return 0;  // below the kept-bytes bound: no kTooLong
  const std::string answer(reinterpret_cast<const char*>(data) + 4, size - 4);
  const Reading whole = ReadWhole(answer);
  const Reading pieces = ReadInPieces(answer, data);
  if (whole.step != pieces.step) __builtin_trap();
  if (whole.body != pieces.body) __builtin_trap();
  if (whole.locations != pieces.locations) __builtin_trap();
  return 0;
}
