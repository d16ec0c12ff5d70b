// Numbers in the JSON answers the services parse. jsoncpp is patched at
// bootstrap to decode them with strtod instead of a string stream
// (scripts/patches/jsoncpp-without-streams.patch): these are the values and
// the refusals that the stream's decoding gave.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace ferncrest {
namespace {

struct Decoded {
  bool ok = false;
  Json::Value value;
};

Decoded Parse(const std::string& number) {
  const std::string document = "[" + number + "]";
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Decoded decoded;
  Json::Value root;
  std::string errors;
  decoded.ok = reader->parse(document.data(), document.data() + document.size(), &root, &errors);
  if (decoded.ok) decoded.value = root[0];
  return decoded;
}

TEST(JsonNumber, DecodesAsTheStringStreamDid) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5},
      {"0.1", 0.1},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"1e-5", 1e-5},
      {"1.", 1.0},
      {"-.5", -0.5},
      {"+5", 5.0},
      {"00.25", 0.25},
      {"3.14159265358979323846264338327950288", 3.141592653589793},
      {"1.7976931348623157e308", DBL_MAX},
      {"4.9e-324", 4.9406564584124654e-324},  // the smallest subnormal
      {"2e-324", 0.0},                         // below it: zero, not an error
      {"18446744073709551616", 18446744073709551616.0},  // beyond 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Decoded decoded = Parse(c.text);
    ASSERT_TRUE(decoded.ok);
    ASSERT_TRUE(decoded.value.isDouble());
    EXPECT_EQ(decoded.value.asDouble(), c.value);
  }
  const Decoded negativeZero = Parse("-0.0");
  ASSERT_TRUE(negativeZero.ok);
  EXPECT_TRUE(std::signbit(negativeZero.value.asDouble()));
}

TEST(JsonNumber, RefusesWhatTheStringStreamRefused) {
  // Beyond the range of double, and tokens that are no number as a whole.
  for (const char* text : {"1e309", "-1e309", "1.7976931348623159e308", "1e", "1e+", "+", "-e5", "+e5"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Parse(text).ok);
  }
}

}  // namespace
}  // namespace ferncrest
