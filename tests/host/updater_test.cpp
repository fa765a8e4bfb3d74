#include "host/updater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::host {
namespace {

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A fresh Ed25519 key pair for signing test manifests.
struct TestKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

  TestKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* made = nullptr;
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &made);
    EVP_PKEY_CTX_free(context);
    key.reset(made);
  }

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
    directory = std::filesystem::temp_directory_path() /
                ("velmora-updater-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    download = directory / "velmora.new";
    std::ofstream(download, std::ios::binary) << payload;
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string signedText(const std::string& hash) const {
    return nlohmann::json{{"version", "2.0.0"},
                          {"date", "2026-12-01"},
                          {"notes", "Faster sending\nMore"},
                          {"url", "https://updates.invalid/velmora-2.0.0"},
                          {"sha256", hash},
                          {"size", payload.size()}}
        .dump();
  }

  std::string envelope(const std::string& text, const std::string& signature) const {
    return nlohmann::json{{"signed", text}, {"signature", signature}}.dump();
  }

  const std::string payload = "velmora 2.0.0 binary";
  TestKey key;
  TestKey otherKey;
  std::filesystem::path directory;
  std::filesystem::path download;
};

TEST_F(UpdaterTest, ManifestCountsOnlyWithAValidSignatureUnderTheConfiguredKey) {
  const std::string hash = fileSha256(download);
  ASSERT_EQ(hash.size(), 64u);
  const std::string text = signedText(hash);
  struct Case {
    const char* what;
    std::string envelope;
    std::string publicKey;
    bool accepted;
  };
  std::string tampered = text;
  tampered.replace(tampered.find("2.0.0"), 5, "9.0.0");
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
    auto read = readManifest(c.envelope, c.publicKey);
    EXPECT_EQ(std::holds_alternative<UpdateManifest>(read), c.accepted) << c.what;
  }
  auto manifest = std::get<UpdateManifest>(readManifest(envelope(text, key.sign(text)), key.publicKey()));
  EXPECT_EQ(manifest.version, "2.0.0");
  EXPECT_EQ(manifest.notes, "Faster sending\nMore");
  EXPECT_EQ(manifest.size, payload.size());
}

TEST_F(UpdaterTest, SignedManifestWithoutHashOrAddressIsRefused) {
  const std::string text = nlohmann::json{{"version", "2.0.0"}, {"url", "https://x.invalid/"}, {"sha256", "abc"}}.dump();
  auto read = readManifest(envelope(text, key.sign(text)), key.publicKey());
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_NE(std::get<std::string>(read).find("hash"), std::string::npos);
}

TEST_F(UpdaterTest, DownloadMustMatchTheManifestsHashAndSize) {
  UpdateManifest manifest{"2.0.0", "", "", "https://x.invalid/", fileSha256(download), payload.size()};
  EXPECT_EQ(checkDownload(download, manifest), std::nullopt);

  std::ofstream(download, std::ios::binary) << "velmora 2.0.0 binarz";  // same size, one byte changed
  EXPECT_NE(checkDownload(download, manifest), std::nullopt);

  std::ofstream(download, std::ios::binary) << payload << "!";
  EXPECT_NE(checkDownload(download, manifest), std::nullopt);

  EXPECT_NE(checkDownload(directory / "missing", manifest), std::nullopt);
}

TEST(UpdaterVersions, ComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {{"1.10.0", "1.9.2", 1}, {"1.1.0", "1.1.0", 0}, {"1.1", "1.1.0", 0},
                        {"2.0.0", "10.0.0", -1}, {"1.1.1", "1.1.0", 1}};
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdaterConfig, DefaultBuildHasNoUpdates) { EXPECT_FALSE(buildUpdaterConfig().configured()); }

}  // namespace
}  // namespace velmora::host
