// Reads a chunked response body from bytes fed to it: chunk-size lines of at
// most kChunkLineLimit bytes, each chunk's data, and the zero-size chunk that
// ends the body. It asks for no more bytes than it needs, so the socket code
// can receive exactly what it says (one byte per size-line byte, a whole
// chunk's data at once) and no byte beyond the body is consumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ferncrest {

// A size line ends at CR LF or once it holds this many bytes (one more when
// its last byte is a CR, so that CR LF can still complete it).
constexpr size_t kChunkLineLimit = 10;

// The size a chunk-size line gives: -1 without CR LF, 0 when the line starts
// with CR LF, otherwise the hexadecimal value of the text before it. An
// extension (from ";") and the blanks before it are not part of the size;
// any other character counts as the digit 0. Never negative for a line with
// CR LF; at most 9 digits fit a line, so the value cannot overflow.
int64_t ParseChunkSize(const std::string& line);

class ChunkedBodyReader {
 public:
  // LIMIT bounds the sum of the chunk sizes.
  explicit ChunkedBodyReader(size_t limit) : limit_(limit) {}

  // Bytes the reader takes next: 1 while in a size line, the rest of the
  // chunk in its data, 0 when done or failed.
  size_t Wanted() const;

  // Takes bytes from DATA for as long as it wants them; returns how many it
  // took (fewer than SIZE only when it finished or failed on the way).
  size_t Feed(const char* data, size_t size);

  // The zero-size chunk's line arrived. The trailer and the CR LF after it
  // are left unread.
  bool Done() const { return state_ == State::kDone; }
  // A size line without CR LF in its bytes, a size beyond 32-bit signed
  // range, or a total beyond the limit.
  bool Failed() const { return state_ == State::kFailed; }

  const std::string& Body() const { return body_; }
  std::string TakeBody() { return std::move(body_); }

 private:
  enum class State { kSizeLine, kData, kDone, kFailed };

  void EndSizeLine();

  size_t limit_;
  State state_ = State::kSizeLine;
  std::string line_;
  // The empty line that follows a chunk's data reads as size 0; one more line
  // is read after it, and a second empty line also ends the body.
  bool zeroSeen_ = false;
  size_t remaining_ = 0;  // data bytes of the current chunk still to come
  std::string body_;
};

}  // namespace ferncrest
