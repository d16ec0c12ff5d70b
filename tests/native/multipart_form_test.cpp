#include "net/core/multipart_form.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

std::string Body(MultipartForm& form) {
  std::string body;
  while (form.NextChunk()) {
    EXPECT_FALSE(form.Chunk().empty());
    body += form.Chunk();
  }
  EXPECT_TRUE(form.Chunk().empty());
  return body;
}

const std::string kDelimiter = "-----------------------------7da1f4c300560";

TEST(MultipartForm, ListsFieldsInNameOrderAndAnnouncesTheBodyLength) {
  MultipartForm form;
  form.AddField("uid", "u-1");
  form.AddField("app_id", "\xE4\xB8\xAD \"raw\"\r\n");  // sent byte for byte
  form.AddField("cam", "");
  ASSERT_TRUE(form.Prepare());
  EXPECT_EQ(form.Boundary(), kDelimiter);
  EXPECT_EQ(form.Boundary().size(), 42u);

  const std::string expected = kDelimiter + "\r\n" +
                               "Content-Disposition: form-data; name=\"app_id\"\r\n\r\n"
                               "\xE4\xB8\xAD \"raw\"\r\n\r\n" +
                               kDelimiter + "\r\n" +
                               "Content-Disposition: form-data; name=\"cam\"\r\n\r\n"
                               "\r\n" +
                               kDelimiter + "\r\n" +
                               "Content-Disposition: form-data; name=\"uid\"\r\n\r\n"
                               "u-1\r\n" +
                               kDelimiter + "--\r\n";
  EXPECT_EQ(Body(form), expected);
  EXPECT_EQ(form.TotalLength(), expected.size());
}

TEST(MultipartForm, OneChunkPerFieldTheLastWithTheClosingDelimiter) {
  MultipartForm form;
  form.AddField("b", "2");
  form.AddField("a", "1");
  ASSERT_TRUE(form.Prepare());
  ASSERT_TRUE(form.NextChunk());
  EXPECT_EQ(form.Chunk(), kDelimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n");
  ASSERT_TRUE(form.NextChunk());
  EXPECT_EQ(form.Chunk(), kDelimiter + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" + kDelimiter + "--\r\n");
  EXPECT_FALSE(form.NextChunk());
  EXPECT_FALSE(form.NextChunk());
}

TEST(MultipartForm, AddingANameTwiceKeepsTheLastValue) {
  MultipartForm form;
  form.AddField("cam", "first");
  form.AddField("cam", "second");
  EXPECT_EQ(form.FieldCount(), 1u);
  ASSERT_TRUE(form.Prepare());
  const std::string body = Body(form);
  EXPECT_EQ(body.find("first"), std::string::npos);
  EXPECT_NE(body.find("\r\n\r\nsecond\r\n"), std::string::npos);
}

TEST(MultipartForm, IsPreparedAgainForEveryPostAndFrozenMeanwhile) {
  MultipartForm form;
  EXPECT_FALSE(form.NextChunk());  // not prepared
  EXPECT_FALSE(form.Prepare());    // no fields
  EXPECT_FALSE(form.Prepared());

  form.AddField("k", "v");
  ASSERT_TRUE(form.Prepare());
  const std::string first = Body(form);
  form.AddField("late", "ignored");
  EXPECT_EQ(form.FieldCount(), 1u);
  ASSERT_TRUE(form.Prepare());
  EXPECT_EQ(Body(form), first);
  EXPECT_EQ(form.TotalLength(), first.size());

  MultipartForm copy = form;  // a copy produces the same body on its own
  ASSERT_TRUE(copy.Prepare());
  EXPECT_EQ(Body(copy), first);
}

}  // namespace
}  // namespace ferncrest
