// Little-endian reads from a span of a Garmin file that never look past
// its end.
#ifndef VELKIN_GARMIN_BYTES_H_
#define VELKIN_GARMIN_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkin {

// Bytes of a file, seen through the XOR key of an image (0 for none). A read
// past the end gives 0 bytes: callers check Holds() where it matters, and a
// stray read can never leave the buffer.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size, std::uint8_t key = 0)
      : data_(data), size_(size), key_(key) {}

  std::size_t size() const { return size_; }

  // The same bytes seen through `key`.
  ByteView Keyed(std::uint8_t key) const { return ByteView(data_, size_, key); }
  std::uint8_t key() const { return key_; }

  // Whether [offset, offset + count) lies inside the view; no overflow.
  bool Holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  std::uint8_t U8(std::uint64_t offset) const { return Byte(offset, 0); }
  std::uint16_t U16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(Byte(offset, 0) | Byte(offset, 1) << 8);
  }
  std::uint32_t U32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(Byte(offset, 0) | Byte(offset, 1) << 8 | Byte(offset, 2) << 16) |
           static_cast<std::uint32_t>(Byte(offset, 3)) << 24;
  }

  // The part [offset, offset + count), cut to the view.
  ByteView Sub(std::uint64_t offset, std::uint64_t count) const {
    if (offset >= size_) return ByteView(data_ + size_, 0, key_);
    const std::uint64_t left = size_ - offset;
    return ByteView(data_ + offset, static_cast<std::size_t>(count < left ? count : left), key_);
  }

  // Whether the bytes at `offset` are `text`, every one of them inside.
  bool Matches(std::uint64_t offset, std::string_view text) const {
    if (!Holds(offset, text.size())) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (U8(offset + i) != static_cast<std::uint8_t>(text[i])) return false;
    }
    return true;
  }

  // The decoded bytes [offset, offset + count), cut to the view.
  std::string Text(std::uint64_t offset, std::uint64_t count) const {
    const ByteView part = Sub(offset, count);
    std::string text(part.size(), '\0');
    for (std::size_t i = 0; i < part.size(); ++i) text[i] = static_cast<char>(part.U8(i));
    return text;
  }

 private:
  // Byte `offset + i`, with no sum that could wrap.
  std::uint8_t Byte(std::uint64_t offset, std::uint64_t i) const {
    return offset < size_ && i < size_ - offset ? static_cast<std::uint8_t>(data_[offset + i] ^ key_) : std::uint8_t{0};
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint8_t key_ = 0;
};

// A 0-ended string at `offset` of `view`. `ended` says whether its 0 came
// before the view's end; `next` is the offset past the 0.
struct ZString {
  std::string text;
  bool ended = false;
  std::uint64_t next = 0;
};
inline ZString ReadZString(const ByteView& view, std::uint64_t offset) {
  ZString z;
  std::uint64_t at = offset;
  while (at < view.size() && view.U8(at) != 0) ++at;
  z.text = view.Text(offset, at - offset);
  z.ended = at < view.size();
  z.next = z.ended ? at + 1 : at;
  return z;
}

}  // namespace velkin

#endif  // VELKIN_GARMIN_BYTES_H_
