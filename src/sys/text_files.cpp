/*
 * Reads whole text files and replaces them in one step, with failures returned as values that
 * carry the path and the system's text. A read collects all bytes first and only then checks the
 * encoding and drops the byte order mark. A write creates a temporary file in the target's folder,
 * then writes, syncs, closes and renames it, in that order, so the target's name never refers to
 * half-written content.
 */
#include "sys/text_files.h"

#include "core/text/utf8.h"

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

// Takes the error number by value, so errno is read before the string building and strerror here
// can change it.
FileError errorFor(const std::string& path, int error) { return {path + ": " + std::strerror(error)}; }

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

}  // namespace

std::variant<std::string, FileError> readTextFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errorFor(path, errno);
  std::string text;
  struct stat info {};
  // The size is only a hint for the allocation. The loop reads until read returns 0, so a file
  // that grows or reports size 0 is still read to its end.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errorFor(path, errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!text::isValidUtf8(text)) return FileError{path + ": " + std::string(invalidUtf8)};
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::variant<std::monostate, FileError> writeTextFile(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  Temporary temporary = createTemporary(target);
  Descriptor fd(temporary.fd);
  if (fd.get() < 0) return errorFor(path, errno);
  const std::string& temporaryName = temporary.name;
  auto fail = [&](int error) {
    ::unlink(temporaryName.c_str());
    return errorFor(path, error);
  };
  if (int error = writeAll(fd.get(), content)) return fail(error);
  // Must come before the rename, or a crash could leave the new name pointing at data that never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int error = fd.close()) return fail(error);
  if (::rename(temporaryName.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder's entry.
  std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::monostate{};
}

}  // namespace velmora::sys
