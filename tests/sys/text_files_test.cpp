#include "sys/text_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace velmora::sys {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readOk(const fs::path& path) {
  auto result = readTextFile(path.string());
  if (auto* error = std::get_if<FileError>(&result)) ADD_FAILURE() << error->message;
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "";
}

std::string readError(const fs::path& path) {
  auto result = readTextFile(path.string());
  EXPECT_TRUE(std::holds_alternative<FileError>(result));
  return std::holds_alternative<FileError>(result) ? std::get<FileError>(result).message : "";
}

std::string writeError(const fs::path& path, std::string_view content) {
  auto result = writeTextFile(path.string(), content);
  EXPECT_TRUE(std::holds_alternative<FileError>(result));
  return std::holds_alternative<FileError>(result) ? std::get<FileError>(result).message : "";
}

TEST(ReadTextFile, ReadsUtf8AndDropsAByteOrderMark) {
  TempDir dir;
  put(dir / "plain.yaml", "Gr\xC3\xBC\xC3\x9F" "e\n");
  put(dir / "bom.yaml", "\xEF\xBB\xBFvelmora: 1\n");
  put(dir / "empty.yaml", "");
  EXPECT_EQ(readOk(dir / "plain.yaml"), "Gr\xC3\xBC\xC3\x9F" "e\n");
  EXPECT_EQ(readOk(dir / "bom.yaml"), "velmora: 1\n");
  EXPECT_EQ(readOk(dir / "empty.yaml"), "");
}

TEST(ReadTextFile, FailuresNameThePathAndTheReason) {
  TempDir dir;
  put(dir / "latin1.txt", "caf\xE9\n");
  put(dir / "surrogate.txt", "\xED\xA0\x80");
  fs::create_directory(dir / "folder");
  std::string base = dir.path().string();
  EXPECT_EQ(readError(dir / "latin1.txt"), base + "/latin1.txt: stream did not contain valid UTF-8");
  EXPECT_EQ(readError(dir / "surrogate.txt"), base + "/surrogate.txt: stream did not contain valid UTF-8");
  EXPECT_EQ(readError(dir / "missing.yaml"), base + "/missing.yaml: No such file or directory");
  EXPECT_EQ(readError(dir / "folder"), base + "/folder: Is a directory");
}

TEST(WriteTextFile, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  put(target, "old");
  ASSERT_TRUE(std::holds_alternative<std::monostate>(writeTextFile(target.string(), "new \xE2\x9C\x93")));
  EXPECT_EQ(contentOf(target), "new \xE2\x9C\x93");
  EXPECT_FALSE(fs::exists(dir / ".shop.yaml.tmp"));
  ASSERT_TRUE(std::holds_alternative<std::monostate>(writeTextFile((dir / "fresh.yaml").string(), "")));
  EXPECT_EQ(contentOf(dir / "fresh.yaml"), "");
}

TEST(WriteTextFile, ThroughASymbolicLinkReplacesTheLink) {
  TempDir dir;
  put(dir / "real.yaml", "real");
  fs::create_symlink(dir / "real.yaml", dir / "link.yaml");
  ASSERT_TRUE(std::holds_alternative<std::monostate>(writeTextFile((dir / "link.yaml").string(), "via link")));
  EXPECT_FALSE(fs::is_symlink(dir / "link.yaml"));
  EXPECT_EQ(contentOf(dir / "link.yaml"), "via link");
  EXPECT_EQ(contentOf(dir / "real.yaml"), "real");
}

TEST(WriteTextFile, MissingFolderFailsWithoutCreatingIt) {
  TempDir dir;
  fs::path target = dir / "nope" / "shop.yaml";
  EXPECT_EQ(writeError(target, "x"), target.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "nope"));
}

TEST(WriteTextFile, FailedWritesLeaveTheOldContent) {
  TempDir dir;
  // The temporary file's place is taken by a folder: nothing can be written.
  fs::path blocked = dir / "blocked.yaml";
  put(blocked, "old content");
  fs::create_directory(dir / ".blocked.yaml.tmp");
  EXPECT_EQ(writeError(blocked, "new"), blocked.string() + ": Is a directory");
  EXPECT_EQ(contentOf(blocked), "old content");

  // The target is a folder with content: the rename fails and the temporary file goes away.
  fs::path folder = dir / "folder.yaml";
  fs::create_directories(folder / "inside");
  std::string message = writeError(folder, "new");
  EXPECT_TRUE(message.starts_with(folder.string() + ": ")) << message;
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(dir / ".folder.yaml.tmp"));
}

TEST(WriteTextFile, ReadOnlyFolderFailsAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only folders";
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  put(target, "old");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(writeError(target, "new"), target.string() + ": Permission denied");
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(contentOf(target), "old");
}

TEST(WriteTextFile, FullDeviceFailsAndKeepsTheFile) {
  // /dev/full reports "no space" on every write; a folder we cannot make cannot host the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  TempDir dir;
  fs::path target = dir / "full.yaml";
  put(target, "old");
  fs::create_symlink("/dev/full", dir / ".full.yaml.tmp");
  std::string message = writeError(target, std::string(1 << 16, 'x'));
  EXPECT_EQ(message, target.string() + ": No space left on device");
  EXPECT_EQ(contentOf(target), "old");
}

}  // namespace
}  // namespace velmora::sys
