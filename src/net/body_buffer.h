#pragma once
// A response body as it arrives, kept so that reading it never holds it twice: growing one string
// copies everything read so far into a buffer twice as large, so a 1 GiB body would peak at 2 GiB
// or more. Past the first piece the bytes go into pieces of fixed size, joined once at the end,
// each piece freed as soon as it is copied.
#include <cstddef>
#include <string>
#include <vector>

namespace velmora::net {

class BodyBuffer {
 public:
  // Pieces this large are mapped and unmapped whole by the allocator, so a freed piece leaves the
  // process's memory at once.
  static constexpr std::size_t defaultPieceBytes = std::size_t{32} << 20;

  explicit BodyBuffer(std::size_t pieceBytes = defaultPieceBytes) : pieceBytes_(pieceBytes) {}

  void append(const char* data, std::size_t size);
  std::size_t size() const { return size_; }
  void clear();
  // The whole body; the buffer is empty afterwards. While joining it holds at most the body plus
  // one piece.
  std::string take();
  // Bytes allocated for the body right now (tests).
  std::size_t allocated() const;

 private:
  std::size_t pieceBytes_;
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

}  // namespace velmora::net
