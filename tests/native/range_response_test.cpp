/*
 * Checks that the head of an HTTP answer is recognised however the network cuts it into receives.
 * FeedInPieces plays the receiving loop: it feeds a RangeResponseHead until that reports a body, a
 * redirect or a header that is too long, and collects the result in an Outcome. The tests then
 * vary the piece sizes, the status and the header length.
 */
#include "download/core/range_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferncrest {
namespace {

using Step = RangeResponseHead::Step;

// Feeds ANSWER in receives of the given sizes (the last size repeats) and
// returns the step and the body bytes that followed the header.
struct Outcome {
  // Pending from the start, so the first piece goes to Feed and not to the body.
  Step step = Step::kPending;
  std::string body;
  std::string status;
  std::vector<std::string> locations;
};

Outcome FeedInPieces(const std::string& answer, std::vector<size_t> sizes) {
  RangeResponseHead head;
  Outcome outcome;
  size_t at = 0, piece = 0;
  while (at < answer.size()) {
    // Sizes must not be empty and its last entry must not be 0: the first would make size() - 1
    // wrap around, the second would keep the loop from advancing.
    const size_t size = std::min(sizes[std::min(piece, sizes.size() - 1)], answer.size() - at);
    ++piece;
    // Once the body has begun, the head is no longer fed and pieces are taken whole.
    if (outcome.step == Step::kBody) {
      outcome.body.append(answer, at, size);
    } else {
      outcome.step = head.Feed(answer.data() + at, size);
      if (outcome.step == Step::kBody) {
        // BodyOffset counts from the start of the receive just fed, not of the answer. It equals
        // size when the header ends exactly with the piece.
        EXPECT_LE(head.BodyOffset(), size);
        outcome.body.append(answer, at + head.BodyOffset(), size - head.BodyOffset());
      } else if (outcome.step != Step::kPending) {
        break;
      }
    }
    at += size;
  }
  outcome.status = head.Status();
  outcome.locations = head.Locations();
  return outcome;
}

const std::string kPartial =
    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/20\r\nContent-Length: 10\r\n\r\n0123456789";

TEST(RangeResponseHead, FindsTheBodyWhateverTheReceiveSizes) {
  for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{64}, size_t{1024}}) {
    const Outcome outcome = FeedInPieces(kPartial, {size});
    EXPECT_EQ(outcome.step, Step::kBody) << size;
    EXPECT_EQ(outcome.body, "0123456789") << size;
    EXPECT_EQ(outcome.status, "206") << size;
  }
}

TEST(RangeResponseHead, HeaderEndSplitAtEveryPlace) {
  const size_t end = kPartial.find("\r\n\r\n");
  // The cuts run from two bytes before the blank-line mark to just behind it. At end + 4 the first
  // receive holds no body byte at all.
  for (size_t cut = end - 2; cut <= end + 4; ++cut) {
    const Outcome outcome = FeedInPieces(kPartial, {cut, 1024});
    EXPECT_EQ(outcome.body, "0123456789") << cut;
  }
}

TEST(RangeResponseHead, StatusLineArrivingInPiecesIsKeptWhole) {
  // Three pieces of 4 bytes give "HTTP", "/1.1" and " 206", so the code is complete only after the
  // third.
  const Outcome outcome = FeedInPieces(kPartial, {4, 4, 4, 1024});
  EXPECT_EQ(outcome.status, "206");
  EXPECT_EQ(outcome.body, "0123456789");
  // Blank lines ahead of the status line must not be taken for the end of the header, even when
  // cut across two receives.
  EXPECT_EQ(FeedInPieces("\r\n\r\n\r\n" + kPartial, {3, 5, 1024}).body, "0123456789");
}

TEST(RangeResponseHead, RedirectIsReadFromTheCompleteHeader) {
  const std::string answer =
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.8/first.exe\r\nServer: x\r\n"
      "Location:   /second.exe\r\n\r\nbody of the redirect";
  // Both Location values are expected in their order, without the blanks after the colon, and a
  // relative one is left relative.
  for (size_t size : {size_t{1}, size_t{9}, size_t{30}, size_t{1024}}) {
    const Outcome outcome = FeedInPieces(answer, {size});
    EXPECT_EQ(outcome.step, Step::kRedirect) << size;
    EXPECT_EQ(outcome.status, "302");
    EXPECT_EQ(outcome.locations, (std::vector<std::string>{"http://127.0.0.8/first.exe", "/second.exe"})) << size;
  }
  // A redirect without a target is still reported as one, so a caller has to expect an empty list.
  const Outcome without = FeedInPieces("HTTP/1.1 301 Moved\r\nServer: x\r\n\r\n", {1024});
  EXPECT_EQ(without.step, Step::kRedirect);
  EXPECT_TRUE(without.locations.empty());
}

TEST(RangeResponseHead, OtherAnswersGiveTheirBodyAsData) {
  // Range ignored, an error page: the body is data; the digest check decides later.
  EXPECT_EQ(FeedInPieces("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", {1024}).body, "abc");
  const Outcome notFound = FeedInPieces("HTTP/1.1 404 Not Found\r\n\r\nmissing", {1024});
  EXPECT_EQ(notFound.status, "404");
  EXPECT_EQ(notFound.body, "missing");
  EXPECT_EQ(FeedInPieces("HTTP/1.0\r\n\r\nx", {1024}).status, "");
}

TEST(RangeResponseHead, EndlessStatusLineOrRedirectHeaderIsRefused) {
  EXPECT_EQ(FeedInPieces("HTTP/1.1 200 " + std::string(70000, 'x'), {1024}).step, Step::kTooLong);
  std::string redirect = "HTTP/1.1 302 Found\r\n";
  // 5000 lines of 22 bytes make 110000 bytes. Under a 302 they are refused, while the same lines
  // under a 206 pass.
  for (int i = 0; i < 5000; ++i) redirect += "X-Filler: 0123456789\r\n";
  EXPECT_EQ(FeedInPieces(redirect, {1024}).step, Step::kTooLong);
  // An ordinary header is not kept, so any length of it is read through.
  std::string longHeader = "HTTP/1.1 206 Partial\r\n";
  for (int i = 0; i < 5000; ++i) longHeader += "X-Filler: 0123456789\r\n";
  EXPECT_EQ(FeedInPieces(longHeader + "\r\nbody", {1024}).body, "body");
}

}  // namespace
}  // namespace ferncrest
