// A response as a server might send it: the header reader, the header
// parsing and the chunked body reader, fed the way the client feeds them and
// all at once, must agree and stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/core/chunked_body.h"
#include "net/core/http_message.h"

namespace {

constexpr size_t kLimit = 4096;  // small, so the limit is reached often

struct Outcome {
  size_t taken;
  bool done;
  bool failed;
  std::string body;
};

// Feeds DATA in pieces of what the reader wants, or all at once.
Outcome ReadChunked(const char* data, size_t size, bool as_wanted) {
  ferncrest::ChunkedBodyReader reader(kLimit);
  size_t taken = 0;
  while (taken < size && !reader.Done() && !reader.Failed()) {
    const size_t want = as_wanted ? reader.Wanted() : size - taken;
    if (want == 0) __builtin_trap();
    const size_t n = want < size - taken ? want : size - taken;
    const size_t took = reader.Feed(data + taken, n);
    if (took > n || (as_wanted && took != n)) __builtin_trap();
    taken += took;
    if (took < n) break;
  }
  if (reader.Body().size() > kLimit) __builtin_trap();
  if ((reader.Done() || reader.Failed()) && reader.Wanted() != 0) __builtin_trap();
  return Outcome{taken, reader.Done(), reader.Failed(), reader.Body()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);

  ferncrest::ResponseHeaderReader header_reader;
  size_t header_size = 0;
  while (header_size < size && !header_reader.Complete()) header_reader.Feed(bytes[header_size++]);
  const std::string& text = header_reader.Text();
  if (text.size() != header_size || text.size() > ferncrest::kHeaderLimit + 3) __builtin_trap();
  if (text != std::string(bytes, header_size)) __builtin_trap();

  const ferncrest::HttpResponseHeader header = ferncrest::ParseResponseHeader(text);
  for (const std::string& line : header.lines)
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (!header.status.empty() && header.status.size() != 3) __builtin_trap();

  const Outcome stepwise = ReadChunked(bytes + header_size, size - header_size, true);
  const Outcome whole = ReadChunked(bytes + header_size, size - header_size, false);
  if (stepwise.taken != whole.taken || stepwise.done != whole.done || stepwise.failed != whole.failed ||
      stepwise.body != whole.body)
    __builtin_trap();

  // Every size line the reader can meet is short; any text must still parse.
  ferncrest::ParseChunkSize(std::string(bytes, size < 64 ? size : 64));
  return 0;
}
