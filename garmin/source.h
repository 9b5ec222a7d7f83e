// What is known of one file that a reader looks at: its size, and the
// byte ranges fetched so far.
#ifndef VELKIN_GARMIN_SOURCE_H_
#define VELKIN_GARMIN_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "garmin/bytes.h"

namespace velkin {

struct Range {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const Range& other) const { return offset == other.offset && size == other.size; }
};

// The page fetches a file's pieces as a reader asks for them, and runs the
// reader again over all it holds; natively a source borrows the whole file.
class Source {
 public:
  // Holds nothing yet of a file of `file_size` bytes.
  explicit Source(std::uint64_t file_size) : size_(file_size) {}
  // Borrows the whole file, which must outlive the source.
  static Source Whole(const std::uint8_t* data, std::size_t size);

  std::uint64_t size() const { return size_; }

  // Copies in bytes of the file from `offset`; what lies past the file's
  // end is dropped. Pieces that touch are joined.
  void Give(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

  // The bytes [offset, offset + count), when held. When not, notes as needed
  // what is missing of [offset, offset + max(count, fetch)), cut to the
  // file, and gives nothing. An empty range inside the file is always held;
  // a range past the file's end is never held and never needed: readers
  // check sizes first.
  std::optional<ByteView> At(std::uint64_t offset, std::uint64_t count, std::uint64_t fetch = 0);

  // Forgets what is held of [offset, offset + count): a reader that has
  // taken what it needs of a range lets it go, so that what a source holds
  // stays bounded however large the file. A borrowed whole file is kept.
  void Drop(std::uint64_t offset, std::uint64_t count);

  // The ranges noted since the last call, sorted, touching ones joined.
  std::vector<Range> TakeNeeds();

  // Bytes held in copied pieces: what the page has fetched.
  std::uint64_t held() const;

 private:
  std::uint64_t size_;
  const std::uint8_t* whole_ = nullptr;
  std::map<std::uint64_t, std::vector<std::uint8_t>> pieces_;  // by offset; none touch
  std::vector<Range> needs_;
};

}  // namespace velkin

#endif  // VELKIN_GARMIN_SOURCE_H_
