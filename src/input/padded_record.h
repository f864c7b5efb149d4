#pragma once
// A record (or a part of one, or a value in it) with readable bytes about
// it: kPaddingBehind bytes from its end on and kPaddingFront bytes before
// its start may be read, so that scanners can load whole words across its
// edges without a bounds test. Only the record source and PaddedCopy make
// one; a view inside a padded record (from, between) keeps the promise, as
// its edges only move inwards.
//
// A record handed out by the source also has a '\n' at its end, where a
// scanner that walks byte by byte stops.

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace vetra {

class PaddedRecord {
 public:
  static constexpr size_t kPaddingBehind = 128;
  static constexpr size_t kPaddingFront = 8;

  // An empty record: a '\n' with the padding about it.
  PaddedRecord() : begin_(kEmpty + kPaddingFront), end_(begin_) {}

  const char* begin() const { return begin_; }
  const char* end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  std::string_view text() const { return std::string_view(begin_, size()); }

  // The rest of this record from `p`, which lies within it (or at its end).
  PaddedRecord from(const char* p) const { return between(p, end_); }
  // The bytes [first, last) of this record: begin() <= first <= last <= end().
  PaddedRecord between(const char* first, const char* last) const {
    return PaddedRecord(first, last);
  }

 private:
  friend class RecordSource;
  friend class PaddedCopy;
  friend class PaddedBuffer;
  // [begin, end) with the padding about it, as its maker guarantees.
  PaddedRecord(const char* begin, const char* end) : begin_(begin), end_(end) {}

  static constexpr char kEmpty[kPaddingFront + 1 + kPaddingBehind] = {0, 0, 0, 0, 0, 0, 0, 0, '\n'};
  const char* begin_;
  const char* end_;
};

// A short text copied into a buffer of its own, padded as a record and
// ended with a '\n': how a value that does not come from a record source
// (a token, a test's text) reaches the scanners.
class PaddedCopy {
 public:
  static constexpr size_t kCapacity = 64;
  // False (and an empty record) when `text` is longer than kCapacity.
  bool assign(std::string_view text) {
    std::memset(bytes_, 0, sizeof bytes_);
    if (text.size() > kCapacity) {
      size_ = 0;
      bytes_[PaddedRecord::kPaddingFront] = '\n';
      return false;
    }
    std::memcpy(bytes_ + PaddedRecord::kPaddingFront, text.data(), text.size());
    bytes_[PaddedRecord::kPaddingFront + text.size()] = '\n';
    size_ = text.size();
    return true;
  }
  PaddedRecord record() const {
    const char* begin = bytes_ + PaddedRecord::kPaddingFront;
    return PaddedRecord(begin, begin + size_);
  }

 private:
  char bytes_[PaddedRecord::kPaddingFront + kCapacity + PaddedRecord::kPaddingBehind] = {};
  size_t size_ = 0;
};

// Bytes of a file read into a buffer of their own, with the padding about
// them (zeros): how a chunk of a file reaches the scanners. Its records are
// its lines, each ended in place by a '\n'.
class PaddedBuffer {
 public:
  // Room for `size` bytes at data(); the bytes already there are kept.
  void resize(size_t size) {
    bytes_.resize(PaddedRecord::kPaddingFront + size + PaddedRecord::kPaddingBehind);
    std::memset(bytes_.data() + PaddedRecord::kPaddingFront + size, 0,
                PaddedRecord::kPaddingBehind);
    size_ = size;
  }
  char* data() { return bytes_.data() + PaddedRecord::kPaddingFront; }
  size_t size() const { return size_; }
  // The bytes [first, last) of the buffer, with a '\n' at `last` (in the
  // buffer or its padding).
  PaddedRecord record(const char* first, const char* last) const {
    return PaddedRecord(first, last);
  }

 private:
  std::vector<char> bytes_;
  size_t size_ = 0;
};

}  // namespace vetra
