#include "sys/text_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace velmora::sys {
namespace {

namespace fs = std::filesystem;
using velmora::test_support::TempDir;

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives "" for a file that cannot be opened, so a target missing for a moment counts as torn in
// the overlap tests.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error as the layer above fills it in: the system's own text, or the key of a refusal
// (which the catalogue says in the user's language).
std::string shown(const FileError& error) {
  const std::string& path = error.arguments.at("path");
  return error.key == "file.system" ? path + ": " + error.arguments.at("reason") : path + ": " + error.key;
}

std::string readOk(const fs::path& path) {
  auto result = readTextFile(path.string());
  if (auto* error = std::get_if<FileError>(&result)) ADD_FAILURE() << shown(*error);
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "";
}

std::string readError(const fs::path& path) {
  auto result = readTextFile(path.string());
  EXPECT_TRUE(std::holds_alternative<FileError>(result));
  return std::holds_alternative<FileError>(result) ? shown(std::get<FileError>(result)) : "";
}

std::string writeError(const fs::path& path, std::string_view content) {
  auto result = writeTextFile(path.string(), content);
  EXPECT_TRUE(std::holds_alternative<FileError>(result));
  return std::holds_alternative<FileError>(result) ? shown(std::get<FileError>(result)) : "";
}

TEST(ReadTextFile, ReadsUtf8AndDropsAByteOrderMark) {
  TempDir dir;
  // The literal is split before "e" because a hex escape would take that letter as a further
  // digit.
  put(dir / "plain.yaml", "Gr\xC3\xBC\xC3\x9F" "e\n");
  put(dir / "bom.yaml", "\xEF\xBB\xBFvelmora: 1\n");
  put(dir / "empty.yaml", "");
  EXPECT_EQ(readOk(dir / "plain.yaml"), "Gr\xC3\xBC\xC3\x9F" "e\n");
  EXPECT_EQ(readOk(dir / "bom.yaml"), "velmora: 1\n");
  EXPECT_EQ(readOk(dir / "empty.yaml"), "");
}

TEST(ReadTextFile, FailuresNameThePathAndTheReason) {
  TempDir dir;
  // 0xE9 announces a three-byte sequence, but a line break follows. The bytes ED A0 80 below would
  // decode to U+D800, a surrogate, which UTF-8 excludes.
  put(dir / "latin1.txt", "caf\xE9\n");
  put(dir / "surrogate.txt", "\xED\xA0\x80");
  fs::create_directory(dir / "folder");
  std::string base = dir.path().string();
  EXPECT_EQ(readError(dir / "latin1.txt"), base + "/latin1.txt: stream did not contain valid UTF-8");
  EXPECT_EQ(readError(dir / "surrogate.txt"), base + "/surrogate.txt: stream did not contain valid UTF-8");
  EXPECT_EQ(readError(dir / "missing.yaml"), base + "/missing.yaml: No such file or directory");
  EXPECT_EQ(readError(dir / "folder"), base + "/folder: Is a directory");
}

// What cannot be read whole is refused before reading: a device or a pipe (which could block or
// never end) and a file beyond the bound, each with a message key of its own.
TEST(ReadTextFile, RefusesDevicesPipesAndFilesBeyondTheBound) {
  TempDir dir;
  const fs::path pipe = dir / "pipe.yaml";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path huge = dir / "huge.yaml";
  put(huge, "");
  fs::resize_file(huge, maxTextFileBytes + 1);  // sparse: nothing is written
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero: file.notRegular"},
      {pipe, pipe.string() + ": file.notRegular"},
      {huge, huge.string() + ": file.tooLarge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // On a thread of its own, so a read that blocks fails the test instead of hanging it.
    auto read = std::async(std::launch::async, [&] { return readTextFile(c.path.string()); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go
      FAIL() << "the read blocked";
    }
    auto result = read.get();
    ASSERT_TRUE(std::holds_alternative<FileError>(result));
    EXPECT_EQ(shown(std::get<FileError>(result)), c.expected);
    EXPECT_EQ(std::get<FileError>(result).arguments.at("limit"), "256 MiB");
  }
}

// Names in the folder: temporary files left behind show up here.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so the names are sorted for comparison.
  std::sort(names.begin(), names.end());
  return names;
}

bool writeOk(const fs::path& path, std::string_view content) {
  auto result = writeTextFile(path.string(), content);
  if (auto* error = std::get_if<FileError>(&result)) ADD_FAILURE() << shown(*error);
  return std::holds_alternative<std::monostate>(result);
}

TEST(WriteTextFile, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  put(target, "old");
  ASSERT_TRUE(std::holds_alternative<std::monostate>(writeTextFile(target.string(), "new \xE2\x9C\x93")));
  EXPECT_EQ(contentOf(target), "new \xE2\x9C\x93");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shop.yaml"});
  ASSERT_TRUE(std::holds_alternative<std::monostate>(writeTextFile((dir / "fresh.yaml").string(), "")));
  EXPECT_EQ(contentOf(dir / "fresh.yaml"), "");
}

// A link is what the user set up: the file it points to is saved, the link stays.
TEST(WriteTextFile, ThroughASymbolicLinkReplacesTheFileItPointsTo) {
  TempDir dir;
  fs::create_directory(dir / "projects");
  put(dir / "projects" / "real.yaml", "real");
  fs::create_symlink(dir / "projects" / "real.yaml", dir / "absolute.yaml");
  fs::create_symlink("projects/real.yaml", dir / "relative.yaml");
  fs::create_symlink("relative.yaml", dir / "chain.yaml");
  fs::create_symlink("projects/new.yaml", dir / "dangling.yaml");
  struct Case {
    const char* link;
    const char* file;
  };
  for (const Case& c : {Case{"absolute.yaml", "projects/real.yaml"}, Case{"relative.yaml", "projects/real.yaml"},
                        Case{"chain.yaml", "projects/real.yaml"}, Case{"dangling.yaml", "projects/new.yaml"}}) {
    SCOPED_TRACE(c.link);
    const std::string content = std::string("via ") + c.link;
    ASSERT_TRUE(writeOk(dir / c.link, content));
    EXPECT_TRUE(fs::is_symlink(dir / c.link));
    EXPECT_EQ(contentOf(dir / c.file), content);
  }
  // The temporary files went into the target's folder and are gone.
  EXPECT_EQ(namesIn(dir / "projects"), (std::vector<std::string>{"new.yaml", "real.yaml"}));
  EXPECT_EQ(namesIn(dir.path()).size(), 5u);
}

TEST(WriteTextFile, LinksThatLoopFail) {
  TempDir dir;
  fs::create_symlink("b.yaml", dir / "a.yaml");
  fs::create_symlink("a.yaml", dir / "b.yaml");
  EXPECT_EQ(writeError(dir / "a.yaml", "x"), (dir / "a.yaml").string() + ": Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(dir / "a.yaml"));
}

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions(); }

// Saving keeps a private project private and makes a new one as the umask says.
TEST(WriteTextFile, KeepsTheModeOfTheOldFileAndGivesNewFilesTheUmask) {
  TempDir dir;
  const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                             fs::perms::all};
  for (fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path target = dir / "shop.yaml";
    put(target, "old");
    fs::permissions(target, mode);
    ASSERT_TRUE(writeOk(target, "new"));
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(modeOf(target), mode);
  }
  const mode_t before = ::umask(027);
  const bool created = writeOk(dir / "fresh.yaml", "x");
  ::umask(before);
  ASSERT_TRUE(created);
  EXPECT_EQ(modeOf(dir / "fresh.yaml"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteTextFile, KeepsTheOwnerWhereTheSystemAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to someone else";
  TempDir dir;
  const fs::path target = dir / "shop.yaml";
  put(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
  ASSERT_TRUE(writeOk(target, "new"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
}

TEST(WriteTextFile, RefusesAFileWithoutWritePermission) {
  TempDir dir;
  const fs::path target = dir / "locked.yaml";
  put(target, "keep me");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);  // 444
  EXPECT_EQ(writeError(target, "new"), target.string() + ": file.readOnly");
  // Also when reached through a link.
  fs::create_symlink(target, dir / "link.yaml");
  EXPECT_NE(writeError(dir / "link.yaml", "new"), "");
  EXPECT_EQ(contentOf(target), "keep me");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.yaml", "locked.yaml"}));
}

TEST(WriteTextFile, MissingFolderFailsWithoutCreatingIt) {
  TempDir dir;
  fs::path target = dir / "nope" / "shop.yaml";
  EXPECT_EQ(writeError(target, "x"), target.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "nope"));
}

TEST(WriteTextFile, AFailedRenameLeavesTheFolderAsItWas) {
  TempDir dir;
  // The target is a folder with content: the rename fails and the temporary file goes away.
  fs::path folder = dir / "folder.yaml";
  fs::create_directories(folder / "inside");
  std::string message = writeError(folder, "new");
  EXPECT_EQ(message, folder.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder.yaml"});
}

TEST(WriteTextFile, LinksPlacedBesideTheTargetAreNeverWrittenThrough) {
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  put(target, "old");
  put(dir / "elsewhere.txt", "keep me");
  // Where earlier versions put their temporary file, and a few names like it.
  for (const char* name : {".shop.yaml.tmp", ".shop.yaml.0.tmp", ".shop.yaml.tmp.tmp"})
    fs::create_symlink(dir / "elsewhere.txt", dir / name);
  ASSERT_TRUE(writeOk(target, "new"));
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(contentOf(dir / "elsewhere.txt"), "keep me");
  // One target, one other file and three links make 5; a sixth name would be a leftover.
  EXPECT_EQ(namesIn(dir.path()).size(), 5u) << "only the target, the planted links and the other file";
}
TEST(WriteTextFile, ReadOnlyFolderFailsAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into read-only folders";
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  put(target, "old");
  // Without write permission no entry can be added or renamed in the folder, though its files can
  // still be found.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(writeError(target, "new"), target.string() + ": Permission denied");
  // Gives write permission back, without which entries in the folder could not be deleted.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(contentOf(target), "old");
}

// Runs `body` in a child process and returns its exit status (or -1 when it did not exit).
template <typename Body>
int inChild(Body body) {
  pid_t pid = ::fork();
  // _exit ends the child here without returning into the test, so destructors of the test's
  // objects run only in the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(WriteTextFile, AFailingWriteKeepsTheOldFileAndRemovesTheTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "big.yaml";
  put(target, "old");
  // A file size limit makes the write itself fail part way, as a full disk would.
  int status = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    auto result = writeTextFile(target.string(), std::string(1 << 20, 'x'));
    auto* error = std::get_if<FileError>(&result);
    return error && shown(*error) == target.string() + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "the write must fail with the path and \"File too large\"";
  EXPECT_EQ(contentOf(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"big.yaml"});
}

// Large, distinct contents so a mixed or truncated file cannot pass for one of them.
std::array<std::string, 2> twoContents() {
  // 256 * 1024 + 7 = 262151 and 300 * 1024 + 7 = 307207 bytes: with different lengths, a tail left
  // from the longer text shows too.
  return {std::string(256 * 1024, 'a') + "\nend a\n", std::string(300 * 1024, 'b') + "\nend b\n"};
}

bool isOneOf(const std::string& text, const std::array<std::string, 2>& contents, const std::string& initial) {
  return text == contents[0] || text == contents[1] || text == initial;
}

TEST(WriteTextFile, OverlappingWritesFromTwoThreadsEachLandWhole) {
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  const std::string initial = "initial";
  put(target, initial);
  const auto contents = twoContents();
  constexpr int rounds = 100;
  std::atomic<int> failures{0};
  std::atomic<int> writersDone{0};
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < rounds; ++i)
      if (!std::holds_alternative<std::monostate>(writeTextFile(target.string(), content))) ++failures;
    // Counted even after failed writes, so the reader's loop ends.
    ++writersDone;
  };
  // std::cref hands over a reference; std::thread would otherwise copy the string. The contents
  // outlive both threads, which are joined below.
  std::thread first(writer, std::cref(contents[0]));
  std::thread second(writer, std::cref(contents[1]));
  // Meanwhile a reader must only ever see a whole file.
  int torn = 0;
  for (int reads = 0; writersDone < 2 && reads < 100000; ++reads)
    if (!isOneOf(contentOf(target), contents, initial)) ++torn;
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  // Either writer may finish last, but the initial text must be gone.
  EXPECT_TRUE(contentOf(target) == contents[0] || contentOf(target) == contents[1]);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shop.yaml"});
}

TEST(WriteTextFile, OverlappingWritesFromTwoProcessesEachLandWhole) {
  TempDir dir;
  fs::path target = dir / "shop.yaml";
  const std::string initial = "initial";
  put(target, initial);
  const auto contents = twoContents();
  constexpr int rounds = 100;
  std::array<pid_t, 2> children{};
  for (std::size_t c = 0; c < children.size(); ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Memory is not shared after fork, so the child reports its failures through its exit
      // status.
      int failed = 0;
      for (int i = 0; i < rounds; ++i)
        if (!std::holds_alternative<std::monostate>(writeTextFile(target.string(), contents[c]))) ++failed;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  int torn = 0;
  std::array<int, 2> statuses{};
  std::array<bool, 2> ended{};
  // Collects children that have ended and tells whether both have. With WNOHANG, waitpid returns 0
  // for one still running; the ended flags keep a collected child from being waited for twice,
  // which would fail.
  auto reap = [&](int flags) {
    for (std::size_t c = 0; c < children.size(); ++c)
      if (!ended[c] && ::waitpid(children[c], &statuses[c], flags) == children[c]) ended[c] = true;
    return ended[0] && ended[1];
  };
  for (int reads = 0; !reap(WNOHANG) && reads < 100000; ++reads)
    if (!isOneOf(contentOf(target), contents, initial)) ++torn;
  // Blocks for children still running when the read cap was reached; otherwise it does nothing.
  reap(0);
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in a child";
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(contentOf(target) == contents[0] || contentOf(target) == contents[1]);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shop.yaml"});
}

}  // namespace
}  // namespace velmora::sys
