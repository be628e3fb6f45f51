/*
 * Decodes a Deflate64 stream on demand, as many bytes per call as the caller asks for. A small
 * state machine reads a block header, then stored bytes or Huffman codes, and goes on to the next
 * header until the final block ends. Input moves from the raw source through a byte buffer into a
 * bit buffer. Each decoded byte goes both to the caller and into the 64 KiB window that later
 * copies read. Unfinished copies and blocks stay in the members, so a full output buffer only
 * pauses the work.
 */
#include "services/zip/deflate64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace scrivane::zip {
namespace {

constexpr int kMaxBits = 15;
constexpr std::size_t kWindow = 1u << 16;

// Canonical Huffman table in the counting form: how many codes per length
// and the symbols in code order. Decoding walks one bit at a time; method 9
// is rare enough that simplicity beats speed.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// Over-subscribed sets are refused; incomplete ones are allowed only for a
// single code (as zlib allows), and any other gap shows up as a bad code.
bool build(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  // No code in use is accepted, as a block without copies needs no distance code. Decoding with
  // such a table runs through 15 bits and fails.
  if (h.count[0] == n) {
    h.symbol.clear();
    return true;
  }
  // left counts the codes still free: it doubles with each bit and drops by the codes taken.
  // Lengths {2,1,3,3} give 1, 1, 0; three codes of length 1 give 2 - 3 = -1 and are refused.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  // The first slot of each length in symbol. Lengths {2,1,3,3} give slots 0, 1, 2 and symbol
  // {1,0,2,3}: shorter codes first, ties by symbol number, the order decode() relies on.
  std::array<std::uint16_t, kMaxBits + 1> offs{};
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  h.symbol.assign(n, 0);
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
  return true;
}

// Indexed by symbol - 257: symbol 265 is index 8, base 11 plus one extra bit, so 11 or 12.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

AppError damaged(const char* why) { return AppError::io(std::string("Deflate64 数据损坏：") + why); }

class Deflate64Decoder final : public ByteSource {
 public:
  explicit Deflate64Decoder(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)), window_(kWindow) {}

  // Returns fewer than n bytes only after the final block has ended.
  Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t produced = 0;
    while (produced < n) {
      if (copy_len_ > 0) {
        while (copy_len_ > 0 && produced < n) {
          if (copy_dist_ > total_) return fail(damaged("距离超出已解出的数据"));
          // Read before emit() overwrites the slot, so the longest distance, 65536, which masks to
          // the slot of pos_ itself, still finds the old byte. Going byte by byte lets a copy
          // overlap its own output: distance 1 with length 5 repeats the last byte five times.
          const std::uint8_t b = window_[(pos_ - copy_dist_) & (kWindow - 1)];
          emit(b, buf, produced);
          --copy_len_;
        }
        continue;
      }
      switch (state_) {
        case State::Done: return produced;
        case State::Header: TRY(start_block()); break;
        case State::Stored: {
          if (stored_left_ == 0) {
            end_block();
            break;
          }
          const auto b = TRY(bits(8));
          emit(static_cast<std::uint8_t>(b), buf, produced);
          --stored_left_;
          break;
        }
        case State::Codes: {
          const int sym = TRY(decode(lit_));
          if (sym < 256) {
            emit(static_cast<std::uint8_t>(sym), buf, produced);
          } else if (sym == 256) {
            end_block();
          } else {
            const int li = sym - 257;
            // The fixed table has codes for symbols 286 and 287, which stand for no length and
            // arrive here as 29 and 30.
            if (li >= 29) return fail(damaged("长度码无效"));
            copy_len_ = kLenBase[li] + TRY(bits(kLenExtra[li]));
            const int ds = TRY(decode(dist_));
            if (ds >= 32) return fail(damaged("距离码无效"));
            copy_dist_ = kDistBase[ds] + TRY(bits(kDistExtra[ds]));
          }
          break;
        }
      }
    }
    return produced;
  }

 private:
  enum class State { Header, Stored, Codes, Done };

  void emit(std::uint8_t b, char* buf, std::size_t& produced) {
    window_[pos_ & (kWindow - 1)] = b;
    ++pos_;
    ++total_;
    buf[produced++] = static_cast<char>(b);
  }

  void end_block() { state_ = final_ ? State::Done : State::Header; }

  Result<int> next_byte() {
    if (in_pos_ == in_len_) {
      in_len_ = TRY(raw_->read(in_.data(), in_.size()));
      in_pos_ = 0;
      // Bytes are fetched only when more bits are needed, so the raw data ending here is an error.
      if (in_len_ == 0) return fail(AppError::io("Deflate64 数据不完整"));
    }
    return static_cast<unsigned char>(in_[in_pos_++]);
  }

  // Takes the lowest bits first and loads a byte only when short, so fewer than 8 bits remain
  // after a call. A need of 0 returns 0 without reading.
  Result<std::uint32_t> bits(int need) {
    while (bit_count_ < need) {
      const auto b = TRY(next_byte());
      bit_buf_ |= static_cast<std::uint64_t>(b) << bit_count_;
      bit_count_ += 8;
    }
    const auto v = static_cast<std::uint32_t>(bit_buf_ & ((1ull << need) - 1));
    bit_buf_ >>= need;
    bit_count_ -= need;
    return v;
  }

  // Codes arrive highest bit first. first is the lowest code of the current length and index its
  // slot. With lengths {2,1,3,3} and bits 1, 0: length 1 does not match, first becomes 2 and index
  // 1; at length 2, code 2 gives symbol[1] = 0.
  Result<int> decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(TRY(bits(1)));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return fail(damaged("霍夫曼码无效"));
  }

  Result<void> start_block() {
    final_ = TRY(bits(1)) != 0;
    const auto type = TRY(bits(2));
    if (type == 0) {
      // Stored data starts on a byte boundary. The shift comes first because it needs the count
      // before it is lowered.
      bit_buf_ >>= bit_count_ % 8;
      bit_count_ -= bit_count_ % 8;
      const auto len = TRY(bits(16));
      const auto nlen = TRY(bits(16));
      if ((len ^ 0xFFFFu) != nlen) return fail(damaged("存储块长度校验不符"));
      stored_left_ = len;
      state_ = State::Stored;
    } else if (type == 1) {
      std::uint8_t lengths[288 + 32];
      std::memset(lengths, 8, 144);
      std::memset(lengths + 144, 9, 112);
      std::memset(lengths + 256, 7, 24);
      std::memset(lengths + 280, 8, 8);
      std::memset(lengths + 288, 5, 32);
      build(lit_, lengths, 288);
      build(dist_, lengths + 288, 32);
      state_ = State::Codes;
    } else if (type == 2) {
      TRY(read_dynamic_tables());
      state_ = State::Codes;
    } else {
      return fail(damaged("块类型无效"));
    }
    return {};
  }

  Result<void> read_dynamic_tables() {
    // The field widths cap these at 288, 32 and 19, which fits the arrays below.
    const int nlen = static_cast<int>(TRY(bits(5))) + 257;
    const int ndist = static_cast<int>(TRY(bits(5))) + 1;
    const int ncode = static_cast<int>(TRY(bits(4))) + 4;
    if (nlen > 288 || ndist > 32) return fail(damaged("码表过长"));
    // Used twice: first for the 19 code-length codes, then, once lencode is built, overwritten
    // with the literal and distance lengths.
    std::uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(TRY(bits(3)));
    Huffman lencode;
    if (!build(lencode, lengths, 19)) return fail(damaged("码长表无效"));
    int index = 0;
    while (index < nlen + ndist) {
      int sym = TRY(decode(lencode));
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t len = 0;
      int repeat = 0;
      if (sym == 16) {
        if (index == 0) return fail(damaged("重复码没有前值"));
        len = lengths[index - 1];
        repeat = 3 + static_cast<int>(TRY(bits(2)));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(TRY(bits(3)));
      } else {
        repeat = 11 + static_cast<int>(TRY(bits(7)));
      }
      // Both length sets form one sequence, so a run may cross from literals into distances but
      // not pass the end.
      if (index + repeat > nlen + ndist) return fail(damaged("码长过多"));
      while (repeat--) lengths[index++] = len;
    }
    // Without symbol 256 the block could never end.
    if (lengths[256] == 0) return fail(damaged("缺少块结束码"));
    if (!build(lit_, lengths, nlen) || !build(dist_, lengths + nlen, ndist)) return fail(damaged("码表无效"));
    return {};
  }

  std::unique_ptr<ByteSource> raw_;
  std::array<char, 8192> in_{};
  std::size_t in_pos_ = 0, in_len_ = 0;
  std::uint64_t bit_buf_ = 0;
  int bit_count_ = 0;

  State state_ = State::Header;
  bool final_ = false;
  std::uint32_t stored_left_ = 0;
  Huffman lit_, dist_;
  std::uint32_t copy_len_ = 0, copy_dist_ = 0;

  std::vector<std::uint8_t> window_;
  std::uint64_t pos_ = 0, total_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> make_deflate64_decoder(std::unique_ptr<ByteSource> raw) {
  return std::make_unique<Deflate64Decoder>(std::move(raw));
}

}  // namespace scrivane::zip
