#include "net/core/chunked_body.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(ParseChunkSize, ReadsTheHexNumberBeforeCrLf) {
  struct Case {
    const char* line;
    int64_t size;
  };
  const Case cases[] = {
      {"\r\n", 0},
      {"5\r\n", 5},
      {"1aF\r\n", 0x1af},
      {"0\r\n", 0},
      {"5;a=b\r\n", 5},      // an extension is not part of the size
      {"5 \t;x\r\n", 5},     // nor are the blanks before it
      {"1g\r\n", 0x10},      // any other character counts as 0
      {"xyz\r\n", 0},
      {"5", -1},
      {"5\n", -1},
      {"7fffffff\r\n", 0x7fffffff},
      {"80000000\r\n", 0x80000000},
      {"100000005\r\n", 0x100000005},  // no 32-bit wrap to 5
      {"ffffffffffffffffffffffff\r\n", INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChunkSize(c.line), c.size) << c.line;
}

struct Outcome {
  bool done = false;
  bool failed = false;
  std::string body;
  size_t taken = 0;
};

// Feeds STREAM in pieces of STEP bytes (0: as much as the reader wants).
Outcome Read(const std::string& stream, size_t limit, size_t step) {
  ChunkedBodyReader reader(limit);
  Outcome out;
  while (out.taken < stream.size() && !reader.Done() && !reader.Failed()) {
    const size_t want = step == 0 ? reader.Wanted() : step;
    const size_t n = std::min(want, stream.size() - out.taken);
    const size_t took = reader.Feed(stream.data() + out.taken, n);
    EXPECT_LE(took, n);
    out.taken += took;
    if (took < n) break;
  }
  out.done = reader.Done();
  out.failed = reader.Failed();
  out.body = reader.Body();
  return out;
}

TEST(ChunkedBodyReader, ReadsChunksUpToTheZeroChunkWhateverThePieces) {
  struct Case {
    const char* name;
    std::string stream;
    const char* body;
    const char* unread;  // the CR LF after the last chunk line and any trailer stay unread
  };
  const Case cases[] = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", "\r\n"},
      {"two chunks", "3\r\nabc\r\n4\r\ndefg\r\n0\r\nX-T: 1\r\n\r\n", "abcdefg", "X-T: 1\r\n\r\n"},
      {"extension", "5;ext=1\r\nhello\r\n0\r\n\r\n", "hello", "\r\n"},
      {"empty body", "0\r\n\r\n", "", "\r\n"},
      {"empty body with a trailer", "0\r\nX-T: 1\r\n\r\n", "", "X-T: 1\r\n\r\n"},
      {"two empty lines", "\r\n\r\nmore", "", "more"},
      {"a size line whose CR is its tenth byte", "000000005\r\nhello\r\n0\r\n\r\n", "hello", "\r\n"},
      {"data without its CR LF", "2\r\nab1\r\nc\r\n0\r\n\r\n", "abc", "\r\n"},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{0}, size_t{1}, size_t{3}, c.stream.size()}) {
      const Outcome out = Read(c.stream, 1024, step);
      EXPECT_TRUE(out.done) << c.name << " step " << step;
      EXPECT_EQ(out.body, c.body) << c.name << " step " << step;
      EXPECT_EQ(c.stream.substr(out.taken), c.unread) << c.name << " step " << step;
    }
  }
}

TEST(ChunkedBodyReader, FailsOnBadSizeLinesAndOnTotalsBeyondTheLimit) {
  struct Case {
    const char* name;
    std::string stream;
    size_t limit;
    size_t taken;  // where it stopped
  };
  const Case cases[] = {
      {"extension longer than the line", "5;name=value\r\nhello", 1024, 10},
      {"ten digits", "0000000005\r\nhello", 1024, 10},
      {"negative as a 32-bit number", "80000000\r\n", 1024, 10},
      {"beyond 32 bits", "100000005\r\nhello", 1024, 11},
      {"a chunk beyond the limit", "6\r\nabcdef\r\n0\r\n\r\n", 5, 3},
      {"a total beyond the limit", "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", 5, 11},
  };
  for (const Case& c : cases) {
    const Outcome out = Read(c.stream, c.limit, 0);
    EXPECT_TRUE(out.failed) << c.name;
    EXPECT_FALSE(out.done) << c.name;
    EXPECT_EQ(out.taken, c.taken) << c.name;
  }
  const Outcome exact = Read("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 5, 0);
  EXPECT_TRUE(exact.done);
  EXPECT_EQ(exact.body, "abcde");
}

TEST(ChunkedBodyReader, WantsOneByteInLinesAndTheRestOfAChunkInData) {
  ChunkedBodyReader reader(100);
  EXPECT_EQ(reader.Wanted(), 1u);
  reader.Feed("a\r\n", 3);
  EXPECT_EQ(reader.Wanted(), 10u);
  reader.Feed("0123", 4);
  EXPECT_EQ(reader.Wanted(), 6u);
  EXPECT_EQ(reader.Feed("456789\r\n", 8), 8u);
  EXPECT_EQ(reader.Wanted(), 1u);
  EXPECT_EQ(reader.Feed("0\r\n\r\n", 5), 3u);
  EXPECT_TRUE(reader.Done());
  EXPECT_EQ(reader.Wanted(), 0u);
  EXPECT_EQ(reader.TakeBody(), "0123456789");
}

}  // namespace
}  // namespace ferncrest
