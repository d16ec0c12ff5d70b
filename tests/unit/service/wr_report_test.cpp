#include "service/wr_report_thread.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/core/multipart_form.h"
#include "net/network_settings.h"
#include "platform/logger_server.h"
#include "service/wruid_library.h"
#include "settings.h"
#include "support/null_logger.h"
#include "support/test_support.h"
#include "util/core/utf8.h"

namespace ferncrest {
namespace {

using testing::FixturePath;
using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

constexpr char kFixtureUid[] = "wruid-test-33";  // what the test library writes when called right

PublisherPolicy TestPublisher() {
  PublisherPolicy policy;
  policy.subjects = {L"Ferncrest Test Publisher"};
  return policy;
}

bool WruidInProcess() { return GetModuleHandleW(L"WRUID.dll") != nullptr; }

// A folder holding WRUID.dll in the given form ("signed", "unsigned"), or
// nothing for an empty form, and a run folder for its copy.
class WruidFolder {
 public:
  explicit WruidFolder(const std::wstring& form) {
    if (!form.empty()) {
      EXPECT_TRUE(CopyFileW(FixturePath(L"wruid_" + form + L"\\WRUID.dll").c_str(), path().c_str(), FALSE));
    }
  }
  std::wstring folder() const { return dir_.path(); }
  std::wstring path() const { return dir_ / L"WRUID.dll"; }
  std::wstring run() const { return run_.path(); }
  // What the run folder holds.
  std::vector<std::wstring> RunFolderFiles() const { return testing::FilesIn(run_.path()); }

 private:
  ScratchDir dir_;
  ScratchDir run_;
};


// Sockets and the network record for the whole suite; the record is never
// destroyed, so a post left running by a test can't outlive it.
class ReportEnvironment {
 public:
  static void Ensure() {
    static bool done = false;
    static testing::NullLogger quiet;
    if (done) return;
    done = true;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    NetworkSettings::Create(&quiet);
  }
};

void SetChannelCode(const std::string& code) {
  NetworkSettings* record = NetworkSettings::Instance();
  ASSERT_NE(record, nullptr);
  CXMutexGuard guard(record->lock);
  record->channelCode = code;
}

// A listening socket on 127.0.0.1 that never accepts: connections complete in
// the backlog and then wait for an answer that never comes.
class SilentListener {
 public:
  SilentListener() {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = 0;
    int length = sizeof(address);
    if (socket_ == INVALID_SOCKET || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(socket_, 8) != 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "listener failed: " << WSAGetLastError();
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  uint16_t port() const { return port_; }
  // Whether a connection is waiting, after up to WAIT_MS.
  bool HasConnection(int waitMs) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval timeout = {waitMs / 1000, (waitMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &timeout) == 1;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

WRReportSources TestSources(const WruidFolder& wruid, const std::string& appName = "Ferncrest数据恢复") {
  WRReportSources sources = WRReportSources::System([appName] { return appName; });
  sources.productVersion = [] { return std::string("1.2.3.4"); };
  sources.machineIdentifier = [] { return std::string("00-1A-2B-3C-4D-5E"); };
  sources.mid = [] { return std::string("test-mid-0001"); };
  sources.wruidFolder = wruid.folder();
  sources.runFolder = wruid.run();
  sources.publisherPolicy = TestPublisher();
  return sources;
}

// Runs a report to its end (bounded) and gives its exit code.
DWORD RunReport(WRReportSources sources, DWORD limitMs = 30000) {
  CWRReportThread report(nullptr, std::move(sources));
  if (WaitForSingleObject(report.GetThreadHandle(), limitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "report did not end in time";
    return 0xFFFF;
  }
  DWORD code = 0xFFFF;
  GetExitCodeThread(report.GetThreadHandle(), &code);
  return code;
}

// --- WRUID.dll ---------------------------------------------------------------

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = towlower(c);
  return text;
}

// The library is checked and loaded as its own copy in the run folder, never
// where it lies; the copy goes once it is unloaded.
TEST(WruidLibrary, SignedLibraryIsCalledAndUnloaded) {
  WruidFolder folder(L"signed");
  const std::string original = ReadWholeFile(folder.path());
  const WruidResult result = ReadWruid(folder.folder(), folder.run(), TestPublisher());
  EXPECT_EQ(result.status, WruidStatus::kOk);
  EXPECT_EQ(result.signature, SignatureStatus::kOk);
  EXPECT_EQ(result.uid, kFixtureUid);
  EXPECT_EQ(Lower(result.loadedFrom), Lower(folder.run() + L"WRUID.dll"));
  EXPECT_FALSE(WruidInProcess());
  EXPECT_EQ(folder.RunFolderFiles(), std::vector<std::wstring>{});
  EXPECT_EQ(ReadWholeFile(folder.path()), original);
}

// A file of that name already in the run folder (only an administrator could
// have put it there) is neither opened nor loaded: the copy takes another name.
TEST(WruidLibrary, AFileAlreadyInTheRunFolderIsNeitherOpenedNorLoaded) {
  WruidFolder folder(L"signed");
  const std::wstring planted = folder.run() + L"WRUID.dll";
  ASSERT_TRUE(CopyFileW(FixturePath(L"wruid_unsigned\\WRUID.dll").c_str(), planted.c_str(), FALSE));
  const std::string plantedBytes = ReadWholeFile(planted);
  const WruidResult result = ReadWruid(folder.folder(), folder.run(), TestPublisher());
  EXPECT_EQ(result.status, WruidStatus::kOk);
  EXPECT_EQ(Lower(result.loadedFrom), Lower(folder.run() + L"WRUID_1.dll"));
  EXPECT_EQ(ReadWholeFile(planted), plantedBytes);
  EXPECT_EQ(folder.RunFolderFiles(), std::vector<std::wstring>{L"WRUID.dll"});
  EXPECT_EQ(GetModuleHandleW(L"WRUID_1.dll"), nullptr);
}

// Without a run folder to copy it into, a signed library is not loaded at all.
TEST(WruidLibrary, WithoutARunFolderNothingIsLoaded) {
  WruidFolder folder(L"signed");
  for (const std::wstring& run : {std::wstring(), folder.run() + L"missing\\"}) {
    const WruidResult result = ReadWruid(folder.folder(), run, TestPublisher());
    EXPECT_EQ(result.status, WruidStatus::kNotCopied) << run;
    EXPECT_TRUE(result.uid.empty());
    EXPECT_TRUE(result.loadedFrom.empty());
    EXPECT_FALSE(WruidInProcess());
  }
}

struct RefusedCase {
  const char* name;
  const wchar_t* form;
  bool tamper;
  WruidStatus status;
};

class WruidRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WruidRefused, IsNotLoaded) {
  WruidFolder folder(GetParam().form);
  if (GetParam().tamper) {
    std::string bytes = ReadWholeFile(folder.path());
    ASSERT_GT(bytes.size(), 0x1000u);
    bytes[0x800] ^= 0x5A;  // inside the code, covered by the digest
    ASSERT_TRUE(WriteWholeFile(folder.path(), bytes));
  }
  const WruidResult result = ReadWruid(folder.folder(), folder.run(), TestPublisher());
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_TRUE(result.uid.empty());
  EXPECT_FALSE(WruidInProcess());
  EXPECT_EQ(folder.RunFolderFiles(), std::vector<std::wstring>{});  // a refused copy is not kept
}

INSTANTIATE_TEST_SUITE_P(Forms, WruidRefused,
                         ::testing::Values(RefusedCase{"Missing", L"", false, WruidStatus::kAbsent},
                                           RefusedCase{"Unsigned", L"unsigned", false, WruidStatus::kRefused},
                                           RefusedCase{"Tampered", L"signed", true, WruidStatus::kRefused}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(WruidLibrary, OtherPublisherIsRefused) {
  WruidFolder folder(L"signed");
  PublisherPolicy other;
  other.subjects = {L"Somebody Else"};
  const WruidResult result = ReadWruid(folder.folder(), folder.run(), other);
  EXPECT_EQ(result.status, WruidStatus::kRefused);
  EXPECT_EQ(result.signature, SignatureStatus::kPublisherNotAllowed);
  EXPECT_FALSE(WruidInProcess());
}

TEST(WruidLibrary, FolderOfThatNameIsAbsent) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW((dir / L"WRUID.dll").c_str(), nullptr));
  EXPECT_EQ(ReadWruid(dir.path(), dir.path(), TestPublisher()).status, WruidStatus::kAbsent);
}

TEST(WruidLibrary, ProgramLooksInThePlatformCacheFolder) {
  const std::wstring folder = DefaultWruidFolder();
  ASSERT_GE(folder.size(), 4u);
  EXPECT_EQ(folder.substr(folder.size() - 4), L"Kvt\\");
}

// --- the report, without a service ---------------------------------------------

class WRReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ReportEnvironment::Ensure(); }
};

struct NothingSentCase {
  const char* name;
  const wchar_t* form;
  const char* appName;
};

class WRReportNothingSent : public WRReport, public ::testing::WithParamInterface<NothingSentCase> {};

TEST_P(WRReportNothingSent, EndsWithOne) {
  WruidFolder folder(GetParam().form);
  SilentListener listener;
  WRReportSources sources = TestSources(folder, GetParam().appName);
  sources.host = "127.0.0.1";
  sources.port = listener.port();
  EXPECT_EQ(RunReport(std::move(sources)), 1u);
  EXPECT_FALSE(listener.HasConnection(100));
  EXPECT_FALSE(WruidInProcess());
}

INSTANTIATE_TEST_SUITE_P(Cases, WRReportNothingSent,
                         ::testing::Values(NothingSentCase{"NoLibrary", L"", "Ferncrest"},
                                           NothingSentCase{"UnsignedLibrary", L"unsigned", "Ferncrest"},
                                           NothingSentCase{"EmptyAppName", L"signed", ""}),
                         [](const ::testing::TestParamInfo<NothingSentCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WRReport, DestructionDoesNotWaitForASilentService) {
  WruidFolder folder(L"signed");
  SilentListener listener;
  WRReportSources sources = TestSources(folder);
  sources.host = "127.0.0.1";
  sources.port = listener.port();
  auto report = std::make_unique<CWRReportThread>(nullptr, std::move(sources));
  ASSERT_TRUE(listener.HasConnection(10000));  // the post is waiting for its answer
  EXPECT_EQ(WaitForSingleObject(report->GetThreadHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const DWORD start = GetTickCount();
  report.reset();
  EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST_F(WRReport, ProcessEndsWhileThePostWaits) {
  WruidFolder folder(L"signed");
  SilentListener listener;
  // The child returns from main when this is set: only once its post is seen
  // waiting, however long its signature check took.
  static LONG counter = 0;
  const std::wstring endName = L"ferncrest-wrreportexit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(InterlockedIncrement(&counter));
  const HANDLE endEvent = CreateEventW(nullptr, TRUE, FALSE, endName.c_str());
  ASSERT_NE(endEvent, nullptr);
  std::wstring command = L"\"" + FixturePath(L"wrreportexit.exe") + L"\" " + std::to_wstring(listener.port()) +
                         L" \"" + folder.folder() + L"\\\" " + endName;  // a doubled backslash before the closing quote
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(endEvent);
    FAIL() << "CreateProcessW failed: " << GetLastError();
  }
  CloseHandle(process.hThread);
  EXPECT_TRUE(listener.HasConnection(10000));  // its post waits for an answer (time-out 5 s)
  SetEvent(endEvent);
  const DWORD waited = WaitForSingleObject(process.hProcess, 4000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0xFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);  // ended after the event, not on its own bound
  CloseHandle(process.hProcess);
  CloseHandle(endEvent);
}

// --- the report at the stand-in attribution service ------------------------------
// FERNCREST_PEER_ATTRIBUTION_STATE names the service's state folder (a Linux path,
// reached through drive Z:); set by tests/peers/attribution.sh.

std::wstring PeerState() {
  const char* state = std::getenv("FERNCREST_PEER_ATTRIBUTION_STATE");
  if (!state || !*state) return std::wstring();
  std::wstring path = L"Z:" + Utf8ToWide(state);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.back() != L'\\') path += L'\\';
  return path;
}

std::vector<Json::Value> ReportLog(const std::wstring& state) {
  std::vector<Json::Value> entries;
  std::istringstream lines(ReadWholeFile(state + L"attribution.jsonl"));
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    Json::Value entry;
    std::string errors;
    std::istringstream stream(line);
    if (Json::parseFromStream(builder, stream, &entry, &errors) && entry.get("event", "").asString() == "request") {
      entries.push_back(entry);
    }
  }
  return entries;
}

void WriteControl(const std::wstring& state, const std::string& document) {
  const std::wstring temporary = state + L"attribution-control.json.tmp";
  ASSERT_TRUE(WriteWholeFile(temporary, document));
  ASSERT_TRUE(MoveFileExW(temporary.c_str(), (state + L"attribution-control.json").c_str(), MOVEFILE_REPLACE_EXISTING));
  Sleep(100);  // the service reads it again on the next request; leave its mtime behind
}

class PeerAttribution : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = PeerState();
    if (state_.empty()) GTEST_SKIP() << "FERNCREST_PEER_ATTRIBUTION_STATE is not set";
    ReportEnvironment::Ensure();
    SetChannelCode("fc_channel_01");
    before_ = ReportLog(state_).size();
  }
  void TearDown() override {
    if (!state_.empty()) WriteControl(state_, "{}");
  }
  std::vector<Json::Value> NewEntries() const {
    std::vector<Json::Value> all = ReportLog(state_);
    return std::vector<Json::Value>(all.begin() + static_cast<long>(std::min(before_, all.size())), all.end());
  }

  std::wstring state_;
  size_t before_ = 0;
};

TEST_F(PeerAttribution, SignedLibrarySendsOneFormWithSevenFields) {
  WruidFolder folder(L"signed");
  EXPECT_EQ(RunReport(TestSources(folder)), 0u);
  const std::vector<Json::Value> entries = NewEntries();
  ASSERT_EQ(entries.size(), 1u);
  const Json::Value& entry = entries[0];
  EXPECT_EQ(entry["method"].asString(), "POST");
  EXPECT_EQ(entry["path"].asString(), "/v1/install/wrenly");
  EXPECT_EQ(entry["host"].asString(), settings::kAttributionHost);
  EXPECT_EQ(entry["server"].asString(), settings::kAttributionHost);
  EXPECT_EQ(entry["status"].asInt(), 200);

  const std::string boundary = std::string(kMultipartBoundary).substr(2);
  EXPECT_EQ(entry["boundary"].asString(), boundary);
  std::string contentType;
  for (const Json::Value& header : entry["headers"]) {
    if (header[0].asString() == "Content-Type") contentType = header[1].asString();
  }
  EXPECT_EQ(contentType, "multipart/form-data; boundary=" + boundary);
  const std::string body = entry["body"].asString();
  EXPECT_EQ(entry["content_length"].asUInt64(), body.size());
  EXPECT_EQ(body.find("--" + boundary + "\r\n"), 0u);
  EXPECT_EQ(body.substr(body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
  EXPECT_TRUE(entry["multipart_problems"].empty());

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"app_id", "56426726"},
      {"app_version", "1.2.3.4"},
      {"cam", "3542869c3b6ec293a0013a9484664e4d"},  // MD5 of 00-1A-2B-3C-4D-5E
      {"mid", "test-mid-0001"},
      {"product_name", "Ferncrest数据恢复"},
      {"uid", kFixtureUid},
      {"url_channel", "fc_channel_01"},
  };
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Json::Value& field : entry["fields"]) fields.emplace_back(field["name"].asString(), field["value"].asString());
  EXPECT_EQ(fields, expected);
  EXPECT_FALSE(WruidInProcess());
}

TEST_F(PeerAttribution, EmptyVersionAndIdentifierAreSentAsDefaults) {
  WruidFolder folder(L"signed");
  WRReportSources sources = TestSources(folder);
  sources.productVersion = [] { return std::string(); };
  sources.machineIdentifier = [] { return std::string(); };
  EXPECT_EQ(RunReport(std::move(sources)), 0u);
  const std::vector<Json::Value> entries = NewEntries();
  ASSERT_EQ(entries.size(), 1u);
  std::map<std::string, std::string> fields;
  for (const Json::Value& field : entries[0]["fields"]) fields[field["name"].asString()] = field["value"].asString();
  EXPECT_EQ(fields["app_version"], "0.9.0.1");
  EXPECT_EQ(fields["cam"], "");
  EXPECT_EQ(fields.size(), 7u);
}

struct PeerNothingCase {
  const char* name;
  const wchar_t* form;
};

class PeerAttributionNothingSent : public PeerAttribution, public ::testing::WithParamInterface<PeerNothingCase> {};

TEST_P(PeerAttributionNothingSent, ServiceSeesNoRequest) {
  WruidFolder folder(GetParam().form);
  EXPECT_EQ(RunReport(TestSources(folder)), 1u);
  Sleep(200);
  EXPECT_TRUE(NewEntries().empty());
  EXPECT_FALSE(WruidInProcess());
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerAttributionNothingSent,
                         ::testing::Values(PeerNothingCase{"NoLibrary", L""},
                                           PeerNothingCase{"UnsignedLibrary", L"unsigned"}),
                         [](const ::testing::TestParamInfo<PeerNothingCase>& info) {
                           return std::string(info.param.name);
                         });

struct AnswerCase {
  const char* name;
  const char* control;
  size_t posts;
  DWORD exitCode;
};

class PeerAttributionAnswers : public PeerAttribution, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PeerAttributionAnswers, DecideTheAttemptsAndTheResult) {
  WriteControl(state_, GetParam().control);
  WruidFolder folder(L"signed");
  const DWORD start = GetTickCount();
  EXPECT_EQ(RunReport(TestSources(folder)), GetParam().exitCode);
  const std::vector<Json::Value> entries = NewEntries();
  EXPECT_EQ(entries.size(), GetParam().posts);
  for (const Json::Value& entry : entries) EXPECT_EQ(entry["fields"].size(), 7u);
  // 300 ms before each further attempt.
  EXPECT_GE(GetTickCount() - start, 300u * (GetParam().posts - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerAttributionAnswers,
    ::testing::Values(AnswerCase{"EmptyThreeTimes", R"({"rules": {"report": {"fault": "empty", "times": 3}}})", 3, 1},
                      AnswerCase{"EmptyTwice", R"({"rules": {"report": {"fault": "empty", "times": 2}}})", 3, 0},
                      AnswerCase{"ResetOnce", R"({"rules": {"report": {"fault": "reset", "times": 1}}})", 2, 0},
                      AnswerCase{"NotJson", R"({"rules": {"report": {"fault": "invalid_json"}}})", 1, 1},
                      AnswerCase{"ErrorStatusWithJson", R"({"rules": {"report": {"fault": "not_found"}}})", 1, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ferncrest
