#include "net/body_buffer.h"

#include <algorithm>

namespace velmora::net {

void BodyBuffer::append(const char* data, std::size_t size) {
  size_ += size;
  while (size > 0) {
    // The first piece grows as a string does (small bodies stay one piece); later ones are made
    // at their full size, so no piece is ever copied while reading.
    if (pieces_.empty() || pieces_.back().size() >= pieceBytes_) {
      pieces_.emplace_back();
      if (pieces_.size() > 1) pieces_.back().reserve(pieceBytes_);
    }
    std::string& piece = pieces_.back();
    const std::size_t room = pieceBytes_ - piece.size();
    const std::size_t taken = std::min(room, size);
    piece.append(data, taken);
    data += taken;
    size -= taken;
  }
}

void BodyBuffer::clear() {
  pieces_.clear();
  size_ = 0;
}

std::string BodyBuffer::take() {
  std::string whole;
  if (pieces_.size() == 1) {
    whole = std::move(pieces_.front());
  } else if (!pieces_.empty()) {
    whole.reserve(size_);
    for (std::string& piece : pieces_) {
      whole += piece;
      std::string().swap(piece);
    }
  }
  clear();
  return whole;
}

std::size_t BodyBuffer::allocated() const {
  std::size_t total = 0;
  for (const std::string& piece : pieces_) total += piece.capacity();
  return total;
}

}  // namespace velmora::net
