#include "package/inflate_backend_isal.h"

#ifdef INSTALLER_HAVE_ISAL

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstring>

namespace {

// Output decoded ahead of what the reader has taken. Large steps keep igzip
// on its fast path; the buffer only has to exceed one call's room.
constexpr size_t kAheadSize = 64 * 1024;

class IsalInflateBackend : public InflateBackend {
 public:
  IsalInflateBackend() : state_(new inflate_state), ahead_(new char[kAheadSize]) {
    isal_inflate_init(state_.get());
    // igzip reads the raw deflate data and checks the Adler-32 trailer; the
    // two header bytes are checked here, as zlib checks them.
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    state_->hist_bits = 0;  // the full 32 KiB window, as zlib keeps
  }

  bool ready() const override { return true; }

  bool needsInput() const override {
    if (decoder_ == Decoder::kHeader) return pending_ == 0;
    return state_->avail_in == 0 && begin_ == end_;
  }

  void feed(const char* input, size_t length) override {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input);
    pending_ = length;
    while (decoder_ == Decoder::kHeader && pending_ > 0) {
      header_[headerLength_++] = *bytes++;
      --pending_;
      if (headerLength_ == 2) decoder_ = headerUsable() ? Decoder::kRunning
                                                        : Decoder::kFailed;
    }
    state_->next_in = const_cast<uint8_t*>(bytes);
    state_->avail_in = decoder_ == Decoder::kRunning
                           ? static_cast<uint32_t>(pending_) : 0;
    pending_ = 0;
  }

  InflateStatus inflate(char* output, size_t room, size_t* made) override {
    *made = 0;
    if (reported_ != InflateStatus::kOk) return reported_;
    decodeAhead(room);
    const size_t ready = end_ - begin_;
    if (decoder_ == Decoder::kFailed) {
      // zlib notices most faults as soon as it decodes them, even with no
      // room left; a distance reaching before the data only when the first
      // byte of the match is about to be written.
      const bool found = lookbackFault_ ? ready < room : ready <= room;
      if (found) return reported_ = InflateStatus::kError;
    }
    const size_t n = ready < room ? ready : room;
    std::memcpy(output, ahead_.get() + begin_, n);
    begin_ += n;
    *made = n;
    if (decoder_ == Decoder::kEnded && begin_ == end_) {
      return reported_ = InflateStatus::kStreamEnd;
    }
    return InflateStatus::kOk;
  }

 private:
  enum class Decoder { kHeader, kRunning, kEnded, kFailed };

  // The checks zlib makes of the two header bytes; a preset dictionary is
  // never supplied, so asking for one fails as well.
  bool headerUsable() const {
    const unsigned cmf = header_[0], flg = header_[1];
    if (((cmf << 8) | flg) % 31 != 0) return false;
    if ((cmf & 0x0F) != 8) return false;
    if ((cmf >> 4) + 8 > 15) return false;
    return (flg & 0x20) == 0;
  }

  // Decodes until more than `room` bytes wait, or the decoder has used up
  // its input, ended or failed.
  void decodeAhead(size_t room) {
    while (decoder_ == Decoder::kRunning && end_ - begin_ <= room) {
      if (kAheadSize - end_ < kAheadSize / 2) {
        std::memmove(ahead_.get(), ahead_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      state_->next_out = reinterpret_cast<uint8_t*>(ahead_.get() + end_);
      state_->avail_out = static_cast<uint32_t>(kAheadSize - end_);
      const uint32_t inBefore = state_->avail_in;
      const int result = isal_inflate(state_.get());
      const size_t produced = kAheadSize - end_ - state_->avail_out;
      end_ += produced;
      if (result < 0) {
        decoder_ = Decoder::kFailed;
        lookbackFault_ = result == ISAL_INVALID_LOOKBACK;
      } else if (state_->block_state == ISAL_BLOCK_FINISH) {
        decoder_ = Decoder::kEnded;
      } else if (produced == 0 &&
                 (state_->avail_in == 0 || state_->avail_in == inBefore)) {
        break;  // waiting for input
      }
    }
  }

  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<char[]> ahead_;
  size_t begin_ = 0;  // next byte to hand out
  size_t end_ = 0;    // end of the decoded bytes
  uint8_t header_[2] = {};
  size_t headerLength_ = 0;
  size_t pending_ = 0;
  Decoder decoder_ = Decoder::kHeader;
  bool lookbackFault_ = false;
  InflateStatus reported_ = InflateStatus::kOk;
};

}  // namespace

std::unique_ptr<InflateBackend> newIsalInflateBackend() {
  return std::unique_ptr<InflateBackend>(new IsalInflateBackend());
}

#else  // !INSTALLER_HAVE_ISAL

std::unique_ptr<InflateBackend> newIsalInflateBackend() { return nullptr; }

#endif  // INSTALLER_HAVE_ISAL
