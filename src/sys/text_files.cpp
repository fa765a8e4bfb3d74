#include "sys/text_files.h"

#include "base/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace velmora::sys {
namespace {

constexpr std::string_view invalidUtf8 = "stream did not contain valid UTF-8";

FileError systemError(const std::string& path, std::string_view reason) {
  return {"file.system", {{"path", path}, {"reason", std::string(reason)}}};
}

FileError errorFor(const std::string& path, int error) { return systemError(path, std::strerror(error)); }

FileError refusal(std::string key, const std::string& path) {
  return {std::move(key), {{"path", path}, {"limit", std::string(maxTextFileText)}}};
}

// Closes on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (deferred write errors show up here).
  int close() {
    int result = ::close(fd_);
    // Cleared even when close fails: the destructor must not close the number again, as it may by
    // then belong to another file.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};


int writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked: with 10 left and 4 taken, the next round sends the
    // remaining 6.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A new file beside the target, created exclusively (never through an existing name or link),
// so overlapping saves of one path each write their own temporary file.
struct Temporary {
  int fd = -1;
  std::string name;
};

Temporary createTemporary(const std::filesystem::path& target) {
  std::random_device source;
  std::mt19937_64 random((static_cast<std::uint64_t>(source()) << 32) ^ source());
  // For /a/b.json the names start with /a/.b.json. and stay in the same folder, because rename
  // cannot cross file systems.
  std::string base = (target.parent_path() / ("." + target.filename().string() + ".")).string();
  constexpr int attempts = 64;
  for (int i = 0; i < attempts; ++i) {
    // 16 hex digits and the closing zero.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name = base + suffix + ".tmp";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; a missing folder, for instance, returns at
    // once with fd -1 and errno set.
    if (fd >= 0 || errno != EEXIST) return {fd, name};
  }
  errno = EEXIST;
  return {};
}

// The file a save replaces: `path`, or where its chain of symbolic links ends (a link that points
// nowhere yet names the file to create). A relative link is read from the link's folder.
std::variant<std::filesystem::path, FileError> saveTarget(const std::string& path) {
  std::filesystem::path target(path);
  constexpr int maxLinks = 40;  // as the system's own bound on a path's links
  for (int i = 0; i < maxLinks; ++i) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::error_code error;
    std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return errorFor(path, error.value());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return errorFor(path, ELOOP);
}

// An existing file whose mode gives nobody write permission, or that this process may not
// write, is the user's choice to keep it as it is.
bool readOnly(const std::filesystem::path& target, const struct stat& info) {
  return (info.st_mode & 0222) == 0 || (::access(target.c_str(), W_OK) != 0 && errno == EACCES);
}

// The old file's owner (where the system allows it) and mode go onto the new one; owner first,
// since changing it clears the set-id bits. The mode must hold: a file kept private (600) may
// hold passwords. Returns the error, or 0.
int keepOwnerAndMode(int fd, const struct stat& info) {
  if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
    // another user's file, in a group the user is not in: it becomes the user's own
  }
  const mode_t wanted = info.st_mode & 07777;
  if (::fchmod(fd, wanted) == 0) return 0;
  // A file system without modes of its own (a FAT stick) refuses, and gives every file the same.
  const int error = errno;
  struct stat now {};
  return ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == wanted ? 0 : error;
}

}  // namespace

std::variant<std::string, FileError> readFileBytes(const std::string& path) {
  // Without blocking, so that a pipe with no writer does not hold the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return errorFor(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errorFor(path, errno);
  if (S_ISDIR(info.st_mode)) return errorFor(path, EISDIR);
  if (!S_ISREG(info.st_mode)) return refusal("file.notRegular", path);
  if (static_cast<std::uint64_t>(info.st_size) > maxTextFileBytes) return refusal("file.tooLarge", path);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errorFor(path, errno);
    }
    if (got == 0) break;
    // It may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(got) > maxTextFileBytes)
      return refusal("file.tooLarge", path);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::variant<std::string, FileError> readTextFile(const std::string& path) {
  auto read = readFileBytes(path);
  if (auto* error = std::get_if<FileError>(&read)) return std::move(*error);
  std::string text = std::move(std::get<std::string>(read));
  if (!base::isValidUtf8(text)) return systemError(path, invalidUtf8);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::variant<std::monostate, FileError> writeTextFile(const std::string& path, std::string_view content) {
  auto resolved = saveTarget(path);
  if (auto* error = std::get_if<FileError>(&resolved)) return std::move(*error);
  const std::filesystem::path target = std::get<std::filesystem::path>(resolved);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return errorFor(path, EISDIR);
  if (existed && readOnly(target, old)) return refusal("file.readOnly", path);
  Temporary temporary = createTemporary(target);
  Descriptor fd(temporary.fd);
  if (fd.get() < 0) return errorFor(path, errno);
  const std::string& temporaryName = temporary.name;
  auto fail = [&](int error) {
    ::unlink(temporaryName.c_str());
    return errorFor(path, error);
  };
  if (int error = existed ? keepOwnerAndMode(fd.get(), old) : 0) return fail(error);
  if (int error = writeAll(fd.get(), content)) return fail(error);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int error = fd.close()) return fail(error);
  if (::rename(temporaryName.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder's entry.
  std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::monostate{};
}

}  // namespace velmora::sys
