// Records and events committed through the real Kvt.dll reach the collector
// with exact values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "support/analytics_collector.h"
#include "kvt_library.h"
#include "support/test_support.h"
#include "test_helpers.h"

namespace ferncrest::testing {
namespace {

class KvtRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.complete) << "Kvt.dll or one of its exports is missing";
    ASSERT_TRUE(collector.Start());
  }

  const KvtLibrary& lib = KvtLibrary::Get();
  Collector collector;
};

bool IsLowerHex(const std::string& text, size_t size) {
  return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(KvtExports, EveryExportIsFound) {
  EXPECT_TRUE(KvtLibrary::Get().complete);
  HMODULE module = KvtLibrary::Get().module;
  ASSERT_NE(module, nullptr);
  for (const char* optional : {"kvtEnableSandbox", "kvtSetNetProtocol", "kvtSetURLVersion"})
    EXPECT_NE(GetProcAddress(module, optional), nullptr) << optional;
}

TEST_F(KvtRecords, EventCarriesEveryPropertyTypeExactly) {
  const std::string marker = UniqueMarker("event");
  const std::string escapes = std::string("q\"b\\s/n\nt\tc\x01z");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    KvtRecord r = nullptr;
    ASSERT_EQ(lib.record_create(run.handle(), 6, &r), KVT_OK);
    EXPECT_EQ(lib.write_event(r, u8"vSoftQuit事件", 12305u), KVT_OK);
    EXPECT_EQ(lib.write_int_property(r, "count", 7), KVT_OK);
    EXPECT_EQ(lib.write_int_property(r, "min", INT_MIN), KVT_OK);
    EXPECT_EQ(lib.write_int_property(r, "max", INT_MAX), KVT_OK);
    EXPECT_EQ(lib.write_bool_property(r, "no", 0), KVT_OK);
    EXPECT_EQ(lib.write_bool_property(r, "yes", 1), KVT_OK);
    EXPECT_EQ(lib.write_bool_property(r, "other", 5), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, "event_name", u8"软件退出"), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, u8"名称", u8"网络类型：DNS解析"), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, "escapes", escapes.c_str()), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, "empty", ""), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, "not_utf8", "a\xff" "b\xc3"), KVT_OK);
    EXPECT_EQ(lib.write_string_property(r, "marker", marker.c_str()), KVT_OK);
    EXPECT_EQ(lib.commit(r), KVT_OK);
    EXPECT_EQ(lib.record_free(r), KVT_OK);
  }
  const std::vector<Json::Value> records = collector.Records(marker);
  ASSERT_EQ(records.size(), 1u);
  const Json::Value& record = records[0];
  EXPECT_EQ(record["kind"].asInt(), 6);
  EXPECT_EQ(record["event"]["name"].asString(), u8"vSoftQuit事件");
  EXPECT_EQ(record["event"]["number"].asUInt(), 12305u);
  EXPECT_EQ(record["fields"].size(), 0u);

  struct Expected {
    const char* name;
    const char* type;
    Json::Value value;
  };
  const Expected expected[] = {
      {"count", "int", Json::Value(7)},
      {"min", "int", Json::Value(INT_MIN)},
      {"max", "int", Json::Value(INT_MAX)},
      {"no", "bool", Json::Value(false)},
      {"yes", "bool", Json::Value(true)},
      {"other", "bool", Json::Value(true)},
      {"event_name", "string", Json::Value(u8"软件退出")},
      {u8"名称", "string", Json::Value(u8"网络类型：DNS解析")},
      {"escapes", "string", Json::Value(escapes)},
      {"empty", "string", Json::Value("")},
      {"not_utf8", "string", Json::Value(u8"a\uFFFDb\uFFFD")},  // each bad byte replaced
      {"marker", "string", Json::Value(marker)},
  };
  const Json::Value& properties = record["properties"];
  ASSERT_EQ(properties.size(), sizeof expected / sizeof expected[0]);
  for (Json::ArrayIndex i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(properties[i]["name"].asString(), expected[i].name) << i;
    EXPECT_EQ(properties[i]["type"].asString(), expected[i].type) << i;
    EXPECT_EQ(properties[i]["value"], expected[i].value) << i;
  }

  // Who sent it.
  EXPECT_EQ(record["app_id"].asString(), kAppId);
  EXPECT_EQ(record["app_name"].asString(), kAppName);
  EXPECT_EQ(record["mid"].asString(), std::string(lib.mid()));
  EXPECT_EQ(record["mid_version"].asInt(), 2);
  EXPECT_EQ(record["pid"].asUInt(), GetCurrentProcessId());
  EXPECT_TRUE(IsLowerHex(record["id"].asString(), 32)) << record["id"];
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const long long unix_now =
      static_cast<long long>(((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) /
                             10000000ULL) -
      11644473600LL;
  EXPECT_LE(std::llabs(record["time"].asInt64() - unix_now), 300);
}

TEST_F(KvtRecords, FieldsKeepTheirNumbersAndBytes) {
  const std::string marker = UniqueMarker("fields");
  const std::string binary("\0\xff\x10", 3);
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    KvtRecord r = nullptr;
    ASSERT_EQ(lib.record_create(run.handle(), 1, &r), KVT_OK);
    EXPECT_EQ(lib.write_int(r, 1, -5), KVT_OK);
    EXPECT_EQ(lib.WriteText(r, 2, u8"中文文本"), KVT_OK);
    EXPECT_EQ(lib.write_data(r, 3, binary.data(), 3), KVT_OK);
    EXPECT_EQ(lib.write_data(r, 4, nullptr, 0), KVT_OK);
    EXPECT_EQ(lib.write_int(r, 7, INT_MAX), KVT_OK);
    EXPECT_EQ(lib.WriteText(r, 10, marker), KVT_OK);
    EXPECT_EQ(lib.commit(r), KVT_OK);
    EXPECT_EQ(lib.record_free(r), KVT_OK);
  }
  const std::vector<Json::Value> records = collector.Records(marker);
  ASSERT_EQ(records.size(), 1u);
  const Json::Value& fields = records[0]["fields"];
  EXPECT_EQ(records[0]["kind"].asInt(), 1);
  EXPECT_FALSE(records[0].isMember("event"));

  struct Expected {
    int number;
    const char* key;  // "int", "text" or "base64"
    Json::Value value;
  };
  const Expected expected[] = {
      {1, "int", Json::Value(-5)},          {2, "text", Json::Value(u8"中文文本")},
      {3, "base64", Json::Value("AP8Q")},   {4, "text", Json::Value("")},
      {7, "int", Json::Value(INT_MAX)},     {10, "text", Json::Value(marker)},
  };
  ASSERT_EQ(fields.size(), sizeof expected / sizeof expected[0]);
  for (Json::ArrayIndex i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i]["no"].asInt(), expected[i].number) << i;
    EXPECT_EQ(fields[i][expected[i].key], expected[i].value) << i;
    EXPECT_EQ(fields[i].size(), 2u) << i;
  }
  EXPECT_EQ(Base64Decode(fields[2]["base64"].asString()), binary);
}

TEST_F(KvtRecords, BatchIsAddressedAndSignedWithTheApplicationKey) {
  const std::string marker = UniqueMarker("signed");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.CommitText(2, marker));
  }
  const CollectedRequest* carrier = nullptr;
  const std::vector<CollectedRequest> requests = collector.Requests();
  for (const CollectedRequest& request : requests)
    if (request.answered == 200 && request.body.find(marker) != std::string::npos) carrier = &request;
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->method, "POST");
  EXPECT_EQ(carrier->target, kSensorPath);
  EXPECT_EQ(carrier->headers.at("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(carrier->headers.at("x-kvt-app-id"), kAppId);
  EXPECT_EQ(carrier->headers.at("x-kvt-signature"), "hmac-md5=" + HmacMd5Hex(kAppKey, carrier->body));

  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(carrier->body.data(), carrier->body.data() + carrier->body.size(), &root, &errors));
  EXPECT_EQ(root["batch"].asString(), carrier->headers.at("x-kvt-batch"));
  EXPECT_TRUE(IsLowerHex(root["batch"].asString(), 32));
  EXPECT_EQ(root["count"].asUInt(), root["records"].size());
  EXPECT_TRUE(root["sent"].isIntegral());
}

TEST_F(KvtRecords, KeysStayInMemory) {
  const std::string marker = UniqueMarker("keys");
  const std::string public_key = "PUBLICKEY" + UniqueMarker("pub");
  const std::string private_key = "PRIVATEKEY" + UniqueMarker("pri");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(lib.set_pub_certificate(public_key.c_str()), KVT_OK);
    EXPECT_EQ(lib.set_pri_certificate(private_key.c_str()), KVT_OK);
    ASSERT_TRUE(run.CommitText(2, marker));
    // Nothing the library keeps on disk holds a key.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((KvtDataFolder() + L"*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string content = ReadWholeFile(KvtDataFolder() + data.cFileName);
      EXPECT_EQ(content.find(public_key), std::string::npos);
      EXPECT_EQ(content.find(private_key), std::string::npos);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  ASSERT_EQ(collector.Records(marker).size(), 1u);
  for (const CollectedRequest& request : collector.Requests()) {
    std::string everything = request.target + request.body;
    for (const auto& header : request.headers) everything += header.first + header.second;
    EXPECT_EQ(everything.find(public_key), std::string::npos);
    EXPECT_EQ(everything.find(private_key), std::string::npos);
  }
}

struct ThreadWork {
  KvtHandle handle;
  std::string prefix;
  int count;
  int failures;
};

DWORD WINAPI CommitMany(void* parameter) {
  ThreadWork& work = *static_cast<ThreadWork*>(parameter);
  const KvtLibrary& lib = KvtLibrary::Get();
  for (int i = 0; i < work.count; ++i) {
    KvtRecord r = nullptr;
    if (lib.record_create(work.handle, 6, &r) != KVT_OK) {
      ++work.failures;
      continue;
    }
    const std::string text = work.prefix + "-" + std::to_string(i);
    const bool ok = lib.write_event(r, "vThread", static_cast<unsigned>(i)) == KVT_OK &&
                    lib.write_int_property(r, "i", i) == KVT_OK &&
                    lib.write_string_property(r, "text", text.c_str()) == KVT_OK && lib.commit(r) == KVT_OK;
    if (!ok) ++work.failures;
    lib.record_free(r);
  }
  return 0;
}

TEST_F(KvtRecords, RecordsFromManyThreadsArriveOnceEach) {
  const std::string marker = UniqueMarker("threads");
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ThreadWork work[kThreads];
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
      work[t] = ThreadWork{run.handle(), marker + "-t" + std::to_string(t), kPerThread, 0};
      threads[t] = CreateThread(nullptr, 0, CommitMany, &work[t], 0, nullptr);
      ASSERT_NE(threads[t], nullptr);
    }
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 30000), WAIT_OBJECT_0);
    for (int t = 0; t < kThreads; ++t) {
      CloseHandle(threads[t]);
      EXPECT_EQ(work[t].failures, 0);
    }
  }
  std::map<std::string, int> seen;
  std::set<std::string> ids;
  for (const Json::Value& record : collector.Records(marker)) {
    ++seen[record["properties"][1]["value"].asString()];
    ids.insert(record["id"].asString());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
}

TEST_F(KvtRecords, StaleHandlesAndBadArgumentsAreRefused) {
  KvtHandle stale_session = nullptr;
  ASSERT_EQ(lib.create(&stale_session), KVT_OK);
  ASSERT_EQ(lib.free(stale_session), KVT_OK);
  EXPECT_EQ(lib.free(stale_session), KVT_E_HANDLE);
  KvtRecord none = nullptr;
  EXPECT_EQ(lib.record_create(stale_session, 2, &none), KVT_E_HANDLE);
  EXPECT_EQ(lib.record_create(nullptr, 2, &none), KVT_E_HANDLE);
  EXPECT_EQ(lib.create(nullptr), KVT_E_ARGUMENT);

  const std::string marker = UniqueMarker("args");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(lib.record_create(run.handle(), 2, nullptr), KVT_E_ARGUMENT);
    KvtRecord stale = nullptr;
    ASSERT_EQ(lib.record_create(run.handle(), 2, &stale), KVT_OK);
    ASSERT_EQ(lib.record_free(stale), KVT_OK);
    EXPECT_EQ(lib.write_int(stale, 1, 1), KVT_E_HANDLE);
    EXPECT_EQ(lib.commit(stale), KVT_E_HANDLE);
    EXPECT_EQ(lib.record_free(stale), KVT_E_HANDLE);

    KvtRecord r = nullptr;
    ASSERT_EQ(lib.record_create(run.handle(), 2, &r), KVT_OK);
    EXPECT_EQ(lib.write_data(r, 11, nullptr, 5), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.write_data(r, 11, "x", -1), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.write_event(r, nullptr, 1), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.write_string_property(r, "name", nullptr), KVT_E_ARGUMENT);

    // Refused settings leave the working ones in place.
    const struct {
      const char* host;
      int port;
    } hosts[] = {{nullptr, 80}, {"", 80}, {kCollectorHost, 0}, {kCollectorHost, 65536},
                 {"bad host", 80}, {"a\r\nb", 80}, {"x/y", 80}};
    for (const auto& h : hosts) EXPECT_EQ(lib.set_host_info(h.host, h.port), KVT_E_ARGUMENT) << h.port;
    for (const char* path : {static_cast<const char*>(nullptr), "", "sa", "/a b", "/a\r\nX-Injected: 1", "/\"q\""})
      EXPECT_EQ(lib.set_sensor_url(path), KVT_E_ARGUMENT) << (path ? path : "(null)");
    EXPECT_EQ(lib.set_apply_key(nullptr, kAppKey), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.set_apply_key(kAppId, nullptr), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.set_apply_key("56 42", kAppKey), KVT_E_ARGUMENT);
    EXPECT_EQ(lib.set_app_info(nullptr, nullptr, nullptr), KVT_E_ARGUMENT);

    EXPECT_EQ(lib.WriteText(r, 10, marker), KVT_OK);
    EXPECT_EQ(lib.commit(r), KVT_OK);
    EXPECT_EQ(lib.record_free(r), KVT_OK);
  }
  const std::vector<Json::Value> records = collector.Records(marker);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["fields"].size(), 1u);
  for (const CollectedRequest& request : collector.Requests()) EXPECT_EQ(request.target, kSensorPath);
}

}  // namespace
}  // namespace ferncrest::testing
