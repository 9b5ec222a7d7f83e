/*
 * Keeps the fetched parts of a file as separate pieces in a map by offset, or borrows the whole
 * file and keeps no pieces. A reader calls At; what is missing is noted, collected by TakeNeeds,
 * and brought in by Give before the reader runs again. Drop frees what has been read. Give joins
 * pieces that touch, and At relies on that: a range is held exactly when a single piece covers it.
 */
#include "garmin/source.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velkin {

Source Source::Whole(const std::uint8_t* data, std::size_t size) {
  Source source(size);
  source.whole_ = data;
  return source;
}

void Source::Give(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (whole_ != nullptr || offset >= size_ || count == 0) return;
  const std::uint64_t end = offset + std::min<std::uint64_t>(count, size_ - offset);
  // Every piece that overlaps or touches [offset, end) joins the new one.
  std::uint64_t start = offset;
  std::uint64_t stop = end;
  // The first piece that starts after `offset`; the one before it may still reach the new bytes,
  // so it is checked too.
  auto first = pieces_.upper_bound(offset);
  if (first != pieces_.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.size() >= offset) first = before;
  }
  auto last = first;
  while (last != pieces_.end() && last->first <= end) {
    start = std::min(start, last->first);
    stop = std::max<std::uint64_t>(stop, last->first + last->second.size());
    ++last;
  }
  std::vector<std::uint8_t> joined(static_cast<std::size_t>(stop - start));
  for (auto it = first; it != last; ++it) {
    std::copy(it->second.begin(), it->second.end(), joined.begin() + static_cast<std::ptrdiff_t>(it->first - start));
  }
  // Copied last, so the new bytes win where they overlap held ones.
  std::copy(bytes, bytes + (end - offset), joined.begin() + static_cast<std::ptrdiff_t>(offset - start));
  pieces_.erase(first, last);
  // The old pieces are freed by now, so a view that At gave into one of them must not be used
  // after Give.
  pieces_.emplace(start, std::move(joined));
}

std::optional<ByteView> Source::At(std::uint64_t offset, std::uint64_t count, std::uint64_t fetch) {
  // Subtracts instead of adding, since offset + count could wrap around for large values.
  if (offset > size_ || count > size_ - offset) return std::nullopt;
  if (whole_ != nullptr) return ByteView(whole_ + offset, static_cast<std::size_t>(count));
  if (count == 0) return ByteView();
  // The piece that starts at or before `offset`, if any: it holds the
  // range, or the gaps are noted from it on.
  auto it = pieces_.upper_bound(offset);
  if (it != pieces_.begin()) {
    --it;
    if (offset + count <= it->first + it->second.size()) {
      return ByteView(it->second.data() + (offset - it->first), static_cast<std::size_t>(count));
    }
  }
  // Note the gaps between held pieces in the range to fetch.
  const std::uint64_t end = offset + std::min(std::max(count, fetch), size_ - offset);
  // Example: with [0, 10) and [20, 30) held, a request for [5, 25) moves `at` to 10, notes 10
  // bytes from there, then moves `at` to 30, past the end.
  std::uint64_t at = offset;
  for (; it != pieces_.end() && at < end; ++it) {
    const std::uint64_t start = it->first;
    if (start > at) needs_.push_back({at, std::min(start, end) - at});
    at = std::max<std::uint64_t>(at, start + it->second.size());
  }
  if (at < end) needs_.push_back({at, end - at});
  return std::nullopt;
}

void Source::Drop(std::uint64_t offset, std::uint64_t count) {
  if (whole_ != nullptr || count == 0 || offset >= size_) return;
  const std::uint64_t end = offset + std::min(count, size_ - offset);
  // Starts one piece back, as that piece may reach into the range; if it ends before the range it
  // is skipped below.
  auto it = pieces_.upper_bound(offset);
  if (it != pieces_.begin()) --it;
  while (it != pieces_.end() && it->first < end) {
    const std::uint64_t start = it->first;
    std::vector<std::uint8_t>& bytes = it->second;
    const std::uint64_t stop = start + bytes.size();
    if (stop <= offset) {
      ++it;
      continue;
    }
    // What lies after the range is kept as a piece of its own; what lies
    // before it stays where it is, cut short.
    if (stop > end) {
      // Must come before the piece is cut or erased, as it copies from it. Adding to a std::map
      // leaves `it` and `bytes` valid. Dropping [10, 20) from [0, 30) leaves [0, 10) and [20, 30).
      pieces_.emplace(end, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(end - start), bytes.end()));
    }
    if (start < offset) {
      bytes.resize(static_cast<std::size_t>(offset - start));
      // Shrinking a vector's size keeps its capacity, so this asks for the memory back.
      bytes.shrink_to_fit();
      ++it;
    } else {
      it = pieces_.erase(it);
    }
  }
}

std::vector<Range> Source::TakeNeeds() {
  std::vector<Range> needs;
  // Empties the list as it is taken, so the next call gives only what was noted since.
  needs.swap(needs_);
  std::sort(needs.begin(), needs.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
  std::vector<Range> joined;
  for (const Range& r : needs) {
    if (!joined.empty() && joined.back().offset + joined.back().size >= r.offset) {
      Range& last = joined.back();
      // Takes the larger end, since a range may lie wholly inside the one before it.
      last.size = std::max(last.offset + last.size, r.offset + r.size) - last.offset;
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

// Gives 0 for a borrowed whole file, which has no pieces.
std::uint64_t Source::held() const {
  std::uint64_t total = 0;
  for (const auto& piece : pieces_) total += piece.second.size();
  return total;
}

}  // namespace velkin
