#include "host/updater.h"

#include "api/runtime.h"
#include "host/shell.h"
#include "support/engine_api.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

namespace velmora::host {
namespace {

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a terminating zero.
  // For a 32-byte key that is 4 * 11 + 1 = 45 bytes; it returns 44, and the resize drops the zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A fresh Ed25519 key pair for signing test manifests.
struct TestKey {
  // Owns the key and frees it through OpenSSL. The unique_ptr also makes TestKey impossible to
  // copy.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

  TestKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* made = nullptr;
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &made);
    EVP_PKEY_CTX_free(context);
    key.reset(made);
  }

  // The raw 32 bytes in base64, without any surrounding key format; the tests pass this form as
  // the configured public key.
  std::string publicKey() const {
    std::string raw(32, '\0');
    size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return base64(raw);
  }

  std::string sign(const std::string& message) const {
    std::string signature(64, '\0');
    size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing. It also needs the whole message in
    // one EVP_DigestSign call, not in pieces.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return base64(signature);
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the tests of this fixture out of each other's files.
    directory = std::filesystem::temp_directory_path() /
                ("velmora-updater-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    download = directory / "velmora.new";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test hashes it.
    std::ofstream(download, std::ios::binary) << payload;
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  // Returns the manifest as finished text, because the signature covers exactly these bytes. The
  // hash is a parameter; size is that of the small payload.
  std::string signedText(const std::string& hash) const {
    return nlohmann::json{{"version", "2.0.0"},
                          {"date", "2026-12-01"},
                          {"notes", "Faster sending\nMore"},
                          {"url", "https://updates.invalid/velmora-2.0.0"},
                          {"sha256", hash},
                          {"size", payload.size()}}
        .dump();
  }

  // Carries the signed text as a JSON string, not as a nested object. Parsing the envelope thus
  // gives back the same bytes, whatever the order or spacing of the keys.
  std::string envelope(const std::string& text, const std::string& signature) const {
    return nlohmann::json{{"signed", text}, {"signature", signature}}.dump();
  }

  const std::string payload = "velmora 2.0.0 binary";
  TestKey key;
  // A valid key that is not the configured one, for signatures that are correct in form but must
  // be refused.
  TestKey otherKey;
  std::filesystem::path directory;
  std::filesystem::path download;
};

TEST_F(UpdaterTest, ManifestCountsOnlyWithAValidSignatureUnderTheConfiguredKey) {
  const std::string hash = fileSha256(download);
  // SHA-256 has 32 bytes, so 64 hex digits. Stopping here keeps a failed hash from blurring the
  // cases below.
  ASSERT_EQ(hash.size(), 64u);
  const std::string text = signedText(hash);
  struct Case {
    const char* what;
    std::string envelope;
    std::string publicKey;
    bool accepted;
  };
  std::string tampered = text;
  // nlohmann::json writes its keys in alphabetical order, so the first 2.0.0 is the one inside
  // url, ahead of version. For the signature it makes no difference which byte changes.
  tampered.replace(tampered.find("2.0.0"), 5, "9.0.0");
  // Each refused case spoils one thing and leaves the rest as in the good one, except the last,
  // which is no JSON at all. AAAA is well-formed base64 but decodes to 3 bytes, not the 32 of a
  // key.
  const std::vector<Case> cases = {
      {"good", envelope(text, key.sign(text)), key.publicKey(), true},
      {"tampered manifest", envelope(tampered, key.sign(text)), key.publicKey(), false},
      {"wrong key", envelope(text, otherKey.sign(text)), key.publicKey(), false},
      {"signature of another text", envelope(text, key.sign(text + " ")), key.publicKey(), false},
      {"no signature", nlohmann::json{{"signed", text}}.dump(), key.publicKey(), false},
      {"garbage signature", envelope(text, "not base64!"), key.publicKey(), false},
      {"garbage key", envelope(text, key.sign(text)), "AAAA", false},
      {"not JSON", "<html>", key.publicKey(), false},
  };
  for (const auto& c : cases) {
    // The result holds either the manifest or an error text, so the type it holds tells whether
    // the manifest was accepted.
    auto read = readManifest(c.envelope, c.publicKey);
    EXPECT_EQ(std::holds_alternative<UpdateManifest>(read), c.accepted) << c.what;
  }
  auto manifest = std::get<UpdateManifest>(readManifest(envelope(text, key.sign(text)), key.publicKey()));
  EXPECT_EQ(manifest.version, "2.0.0");
  EXPECT_EQ(manifest.notes, "Faster sending\nMore");
  EXPECT_EQ(manifest.size, payload.size());
}

TEST_F(UpdaterTest, SignedManifestWithoutHashOrAddressIsRefused) {
  // This text gets a good signature, so the refusal must come from its content: abc is far too
  // short for a SHA-256.
  const std::string text = nlohmann::json{{"version", "2.0.0"}, {"url", "https://x.invalid/"}, {"sha256", "abc"}}.dump();
  auto read = readManifest(envelope(text, key.sign(text)), key.publicKey());
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_NE(std::get<std::string>(read).find("hash"), std::string::npos);
}

TEST_F(UpdaterTest, DownloadMustMatchTheManifestsHashAndSize) {
  UpdateManifest manifest{"2.0.0", "", "", "https://x.invalid/", fileSha256(download), payload.size()};
  // An empty result means the file matches; a value means it was refused.
  EXPECT_EQ(checkDownload(download, manifest), std::nullopt);

  // Reopening truncates the file. The size stays at 20 bytes, so the hash alone can reveal the
  // change.
  std::ofstream(download, std::ios::binary) << "velmora 2.0.0 binarz";  // same size, one byte changed
  EXPECT_NE(checkDownload(download, manifest), std::nullopt);

  std::ofstream(download, std::ios::binary) << payload << "!";
  EXPECT_NE(checkDownload(download, manifest), std::nullopt);

  // A file that is not there has to be reported as a mismatch too, not thrown as an exception.
  EXPECT_NE(checkDownload(directory / "missing", manifest), std::nullopt);
}

TEST(UpdaterVersions, ComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // As text, 1.10.0 would sort before 1.9.2; as numbers 10 is greater than 9. A missing part
  // counts as 0, so 1.1 equals 1.1.0.
  const Case cases[] = {{"1.10.0", "1.9.2", 1}, {"1.1.0", "1.1.0", 0}, {"1.1", "1.1.0", 0},
                        {"2.0.0", "10.0.0", -1}, {"1.1.1", "1.1.0", 1}};
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

struct RecordingSink : api::EventSink {
  std::mutex mutex;
  std::vector<std::string> events;
  void emit(const std::string& event, const api::Json& payload, api::DeliveryReport) override {
    for (const std::string& problem : test_support::eventProblems(event, payload)) ADD_FAILURE() << problem;
    std::lock_guard lock(mutex);
    events.push_back(event + ":" + payload.value("event", ""));
  }
};

// Runs one updater command on a pool and waits (bounded) for its reply, which must be as described.
api::Reply call(api::CommandTable& table, api::Runtime& runtime, const std::string& name) {
  auto promise = std::make_shared<std::promise<api::Reply>>();
  auto future = promise->get_future();
  table.dispatch(name, api::Json::object(), runtime, [promise](api::Reply reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return api::Reply::failure("no reply");
  api::Reply reply = future.get();
  if (reply.ok())
    for (const std::string& problem : test_support::resultProblems(name, reply.result())) ADD_FAILURE() << problem;
  return reply;
}

TEST_F(UpdaterTest, ChecksAgainstALocalUpdateServerAndInstallsNothingWhoseHashDiffers) {
  const std::string goodText = signedText(fileSha256(download));
  std::string served = envelope(goodText, key.sign(goodText));
  std::mutex servedMutex;
  test_support::LoopbackServer server([&](const test_support::ServedRequest& request) {
    test_support::ServedResponse response;
    std::lock_guard lock(servedMutex);
    if (request.target == "/manifest") response.body = served;
    else if (request.target == "/download") response.body = "velmora 2.0.0 binarz";  // not what the manifest says
    else response.status = 404;
    return response;
  });
  auto withUrl = [&](std::string text) {
    auto json = nlohmann::json::parse(text);
    json["url"] = server.url("/download");
    return json.dump();
  };
  const std::string text = withUrl(goodText);
  served = envelope(text, key.sign(text));

  RecordingSink sink;
  Shell shell(nullptr, sink);
  Updater updater({server.url("/manifest"), key.publicKey()}, directory / "downloads", sink, shell);
  api::CommandTable table;
  updater.registerCommands(table);
  api::Runtime runtime(2);

  auto checked = call(table, runtime, "updater_check");
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(checked.result()["version"], "2.0.0");
  EXPECT_EQ(checked.result()["currentVersion"], "1.1.0");

  auto installed = call(table, runtime, "updater_install");
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("hash differs"), std::string::npos) << installed.error();
  EXPECT_FALSE(std::filesystem::exists(directory / "downloads" / "velmora-2.0.0.download"));
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.front(), "updater-progress:Started");
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "updater-progress:Finished"), 0);
  }

  // A manifest signed by another key is refused, and so is a server that does not answer.
  {
    std::lock_guard lock(servedMutex);
    served = envelope(text, otherKey.sign(text));
  }
  auto forged = call(table, runtime, "updater_check");
  ASSERT_FALSE(forged.ok());
  EXPECT_NE(forged.error().find("signature"), std::string::npos) << forged.error();
  Updater silent({server.url("/missing"), key.publicKey()}, directory / "downloads", sink, shell);
  api::CommandTable silentTable;
  silent.registerCommands(silentTable);
  auto unanswered = call(silentTable, runtime, "updater_check");
  ASSERT_FALSE(unanswered.ok());
  EXPECT_NE(unanswered.error().find("does not answer"), std::string::npos) << unanswered.error();
  runtime.join();
}

TEST(UpdaterProgress, ReportsAtMostEveryIntervalAndTheRestAtTheEnd) {
  using namespace std::chrono_literals;
  ProgressThrottle throttle(100ms);
  // Times are passed in, so the test steps through them without sleeping.
  const auto start = ProgressThrottle::Clock::time_point{};
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t bytes;
    std::optional<std::uint64_t> reported;
  };
  // At 100 ms the two kept chunks join the new one: 5 + 5 + 7 = 17. The chunk at 150 ms comes 50
  // ms after that report and waits for the flush.
  const Step steps[] = {
      {0ms, 10, 10},             // the first chunk shows at once
      {30ms, 5, std::nullopt},   // too soon: kept
      {60ms, 5, std::nullopt},
      {100ms, 7, 17},            // the interval ran: everything since the last report
      {150ms, 3, std::nullopt},
  };
  for (const auto& step : steps) EXPECT_EQ(throttle.add(step.bytes, start + step.at), step.reported) << step.at.count();
  // The flush hands out the 3 bytes still kept, whatever the time, and a second one finds nothing
  // left.
  EXPECT_EQ(throttle.flush(), 3u);
  EXPECT_EQ(throttle.flush(), std::nullopt);
}

TEST_F(UpdaterTest, DownloadProgressIsThrottledAndAStalledServerIsGivenUp) {
  const std::string big(4 << 20, 'x');
  std::string served;
  std::mutex servedMutex;
  test_support::LoopbackServer server([&](const test_support::ServedRequest& request) {
    test_support::ServedResponse response;
    std::lock_guard lock(servedMutex);
    if (request.target == "/manifest") response.body = served;
    else if (request.target == "/download") response.body = big;  // hash differs: nothing installs
    else if (request.target == "/stalled") response.delay = std::chrono::seconds(10);
    else response.status = 404;
    return response;
  });
  auto json = nlohmann::json::parse(signedText(fileSha256(download)));
  json["url"] = server.url("/download");
  json["size"] = big.size();
  const std::string text = json.dump();
  served = envelope(text, key.sign(text));

  struct ProgressSink : api::EventSink {
    std::mutex mutex;
    std::vector<std::uint64_t> chunks;
    void emit(const std::string&, const api::Json& payload, api::DeliveryReport) override {
      std::lock_guard lock(mutex);
      if (payload.value("event", "") == "Progress") chunks.push_back(payload["chunkLength"].get<std::uint64_t>());
    }
  } sink;
  Shell shell(nullptr, sink);
  Updater updater({server.url("/manifest"), key.publicKey()}, directory / "downloads", sink, shell);
  api::CommandTable table;
  updater.registerCommands(table);
  api::Runtime runtime(2);
  ASSERT_TRUE(call(table, runtime, "updater_check").ok());
  EXPECT_EQ(call(table, runtime, "updater_install").error(), "the download's hash differs from the manifest");
  {
    std::lock_guard lock(sink.mutex);
    std::uint64_t total = 0;
    for (auto chunk : sink.chunks) total += chunk;
    EXPECT_EQ(total, big.size());
    // Far fewer events than curl's chunks of at most 16 KiB (256 here).
    EXPECT_LT(sink.chunks.size(), 64u);
  }

  // A download that fails leaves nothing behind.
  {
    auto missing = nlohmann::json::parse(text);
    missing["url"] = server.url("/missing");
    std::lock_guard lock(servedMutex);
    served = envelope(missing.dump(), key.sign(missing.dump()));
  }
  ASSERT_TRUE(call(table, runtime, "updater_check").ok());
  auto failed = call(table, runtime, "updater_install");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("the download failed"), std::string::npos) << failed.error();
  EXPECT_TRUE(std::filesystem::is_empty(directory / "downloads"));

  UpdaterConfig stalled{server.url("/stalled"), key.publicKey()};
  stalled.stallTimeout = std::chrono::seconds(1);
  Updater waiting(stalled, directory / "downloads", sink, shell);
  api::CommandTable waitingTable;
  waiting.registerCommands(waitingTable);
  const auto before = std::chrono::steady_clock::now();
  auto answer = call(waitingTable, runtime, "updater_check");
  EXPECT_EQ(answer.error(), "the update server does not answer: Timeout was reached");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
  runtime.join();
}

TEST(UpdaterConfig, UnconfiguredBuildRefusesWithTheTextThePageRecognises) {
  RecordingSink sink;
  Shell shell(nullptr, sink);
  // An empty configuration: the commands are still registered, updater_status answers normally
  // with supported = false, and updater_check is refused.
  Updater updater({}, std::filesystem::temp_directory_path(), sink, shell);
  api::CommandTable table;
  updater.registerCommands(table);
  api::Runtime runtime(1);
  EXPECT_EQ(call(table, runtime, "updater_status").result()["supported"], false);
  auto checked = call(table, runtime, "updater_check");
  ASSERT_FALSE(checked.ok());
  // The page depends on this wording, so the two have to change together.
  EXPECT_NE(checked.error().find("not allowed"), std::string::npos);
  runtime.join();
}

TEST(UpdaterConfig, DefaultBuildHasNoUpdates) { EXPECT_FALSE(buildUpdaterConfig().configured()); }

}  // namespace
}  // namespace velmora::host
