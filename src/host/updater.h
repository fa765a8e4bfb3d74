#pragma once
// Self-update of the desktop build: a signed manifest from the configured address, the download
// checked against the manifest's hash, then the executable replaced and the app restarted.
// Builds without an address or key cannot update themselves.
#include "api/command_table.h"
#include "api/events.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::host {

class Shell;

struct UpdaterConfig {
  std::string address;    // the manifest's URL
  std::string publicKey;  // raw Ed25519 key, base64
  // A transfer slower than one byte per second for this long is given up.
  std::chrono::seconds stallTimeout{30};
  bool configured() const { return !address.empty() && !publicKey.empty(); }
};

// What the build was configured with (both empty unless set at build time).
UpdaterConfig buildUpdaterConfig();

struct UpdateManifest {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;
  std::string sha256;  // lower-case hex of the download
  std::uint64_t size = 0;
};

// True when `signatureBase64` is a valid Ed25519 signature of `message` under the key.
bool verifySignature(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64);

// The envelope is JSON {"signed": "<manifest JSON text>", "signature": "<base64>"}; the manifest
// counts only when the signature over the exact signed text checks out. Errors as text.
std::variant<UpdateManifest, std::string> readManifest(std::string_view envelope, std::string_view publicKeyBase64);

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string fileSha256(const std::filesystem::path& file);

// Why a downloaded file does not match its manifest, or nothing when it does.
std::optional<std::string> checkDownload(const std::filesystem::path& file, const UpdateManifest& manifest);

// -1, 0 or 1 comparing dotted version numbers ("1.10.0" > "1.9.2").
int compareVersions(std::string_view a, std::string_view b);

// Download progress for the page: chunks are added up and reported at most every `interval`;
// `flush` hands out what is left at the end.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(100)) : interval_(interval) {}

  // The bytes to report now, or nothing while the interval since the last report runs.
  std::optional<std::uint64_t> add(std::uint64_t bytes, Clock::time_point now);
  std::optional<std::uint64_t> flush();

 private:
  std::chrono::milliseconds interval_;
  std::optional<Clock::time_point> last_;
  std::uint64_t pending_ = 0;
};

class Updater {
 public:
  Updater(UpdaterConfig config, std::filesystem::path downloadDirectory, api::EventSink& events, Shell& shell);

  // updater_status, updater_check, updater_install, updater_restart.
  void registerCommands(api::CommandTable& table);

 private:
  api::Json check();
  void install();

  UpdaterConfig config_;
  std::filesystem::path downloads_;
  // Read at start: once replaced, the running program's own link names the deleted file.
  std::filesystem::path executable_;
  api::EventSink& events_;
  Shell& shell_;
  std::mutex mutex_;
  std::optional<UpdateManifest> offered_;  // from the last check
  bool installing_ = false;
};

}  // namespace velmora::host
