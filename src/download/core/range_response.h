// The header of one answer to a ranged GET, read as the bytes arrive in
// receives of any size, so that the body's first byte is found wherever the
// header ends: also when the header's CR LF CR LF is split between receives.
//
// Header bytes of an ordinary answer are not kept: after each receive only the
// last three are, enough to complete a CR LF CR LF begun there. Two things do
// need the header as a whole and are kept until it ends: the status line (the
// first line of the answer), and the header of a redirect, whose Location is
// read only from complete lines.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace ferncrest {

class RangeResponseHead {
 public:
  enum class Step {
    kPending,   // the header goes on; feed the next receive
    kBody,      // the header ended; the body begins at BodyOffset() of the bytes just fed
    kRedirect,  // a 3xx header ended; Locations() holds its Location values
    kTooLong,   // more than kKeptLimit bytes of status line or redirect header
  };

  // Bounds what a server can make us keep.
  static constexpr size_t kKeptLimit = 64 * 1024;

  // Feeds the next SIZE received bytes; only while the step is kPending.
  Step Feed(const char* data, size_t size);

  size_t BodyOffset() const { return bodyOffset_; }
  // The three characters at offset 9 of the status line ("206", "302"), or
  // empty when that line is shorter.
  const std::string& Status() const { return status_; }
  const std::vector<std::string>& Locations() const { return locations_; }

 private:
  Step FinishRedirect(size_t headerEnd);

  std::string kept_;  // bytes not yet let go, then the newly fed ones
  bool statusKnown_ = false;
  bool redirect_ = false;
  std::string status_;
  size_t bodyOffset_ = 0;
  std::vector<std::string> locations_;
};

}  // namespace ferncrest
