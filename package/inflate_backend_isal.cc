#include "package/inflate_backend_isal.h"

#ifdef INSTALLER_HAVE_ISAL

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kWindow = 32768;  // the history a deflate match may reach
// Decoded bytes: the last kWindow bytes (history for the next block) and
// room for the next steps.
constexpr size_t kOutputSize = kWindow + 128 * 1024;
constexpr size_t kMinimumRoom = 16 * 1024;
// Compressed input kept since the current block's header, so that zlib can
// decode the block again. Blocks written by zlib stay far below this; past
// it, zlib decodes the rest of the stream alone.
constexpr size_t kRetainLimit = 256 * 1024;

class IsalInflateBackend : public InflateBackend {
 public:
  IsalInflateBackend() : out_(new uint8_t[kOutputSize]) {
    std::memset(&zlib_, 0, sizeof(zlib_));
    zlibReady_ = inflateInit2_(&zlib_, -15, ZLIB_VERSION,
                               static_cast<int>(sizeof(z_stream))) == Z_OK;
    std::memset(&igzip_, 0, sizeof(igzip_));
    isal_inflate_init(&igzip_);
    in_.reserve(kRetainLimit + 64 * 1024);
  }
  ~IsalInflateBackend() override {
    if (zlibReady_) inflateEnd(&zlib_);
  }
  IsalInflateBackend(const IsalInflateBackend&) = delete;
  IsalInflateBackend& operator=(const IsalInflateBackend&) = delete;

  bool ready() const override { return zlibReady_; }
  bool needsInput() const override { return waiting_ && begin_ == end_; }
  void feed(const char* input, size_t length) override;
  void endInput() override { inputEnded_ = true; }
  InflateStatus inflate(char* output, size_t room, size_t* made) override;

 private:
  enum class Phase {
    kWrapper,      // the two zlib header bytes
    kBlockHeader,  // zlib reads a block header
    kStoredBlock,  // zlib copies a stored block
    kIgzipBody,    // igzip decodes a Huffman-coded body
    kZlibRest,     // zlib decodes the rest of the stream
    kTrailer,      // the Adler-32 of the data
    kDone,
  };

  // One step of decoding; false when the step needs more input.
  bool advance();
  bool readWrapper();
  bool readBlockHeader();
  bool startIgzipBody();
  bool decodeIgzipBody();
  bool decodeWithZlib(int flush);
  bool readTrailer();
  void endIgzipBlock();
  // The current block ended at bit `end`: on to the next header, or to the
  // trailer after the last block.
  void endBlockAt(uint64_t end, bool last);
  void handBlockToZlib();
  void placeZlibAtBlock();

  // zlib's one call: from zlibPos_, into the free output.
  int runZlib(int flush, size_t* produced);
  // The first bit zlib has not used, after a call that stopped at a block
  // boundary or a header's end (zlib then holds under 8 bits).
  uint64_t zlibBit() const {
    return zlibPos_ * 8 - static_cast<unsigned>(zlib_.data_type & 7);
  }
  // Takes n new bytes at end_ as decoded output, less any still to skip.
  void keepOutput(size_t n);
  void makeRoom();
  const uint8_t* history() const { return out_.get() + end_ - historyLength(); }
  size_t historyLength() const {
    return totalOut_ < kWindow ? static_cast<size_t>(totalOut_) : kWindow;
  }

  uint8_t* inputAt(uint64_t position) {
    return in_.data() + (position - inBase_);
  }
  uint64_t inputEnd() const { return inBase_ + in_.size(); }
  uint64_t keptFrom() const;

  z_stream zlib_;
  bool zlibReady_ = false;
  bool zlibPlaced_ = true;  // zlib stands at blockBit_ with the history
  inflate_state igzip_;

  Phase phase_ = Phase::kWrapper;
  bool waiting_ = true;
  bool inputEnded_ = false;
  InflateStatus verdict_ = InflateStatus::kOk;

  // Compressed input; in_[0] is byte inBase_ of the stream.
  std::vector<uint8_t> in_;
  uint64_t inBase_ = 0;
  uint64_t zlibPos_ = 0;    // next byte zlib takes
  uint64_t igzipPos_ = 0;   // next byte igzip takes
  uint64_t blockBit_ = 16;  // first bit of the current block
  uint64_t headerEnd_ = 0;  // first bit after its header
  bool finalBlock_ = false;
  uint64_t trailerPos_ = 0;

  // Decoded output: [begin_, end_) waits to be handed out; the kWindow bytes
  // before end_ are the history.
  std::unique_ptr<uint8_t[]> out_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t totalOut_ = 0;
  uint64_t blockOut_ = 0;  // totalOut_ when the current block began
  uint64_t skip_ = 0;      // bytes zlib decodes again and are not kept
  uint32_t adler_ = 1;
};

void IsalInflateBackend::feed(const char* input, size_t length) {
  waiting_ = false;
  if (in_.size() + length > in_.capacity()) {
    const uint64_t keep = keptFrom();
    in_.erase(in_.begin(),
              in_.begin() + static_cast<ptrdiff_t>(keep - inBase_));
    inBase_ = keep;
  }
  in_.insert(in_.end(), input, input + length);
}

uint64_t IsalInflateBackend::keptFrom() const {
  switch (phase_) {
    case Phase::kWrapper:
      return inBase_;
    case Phase::kBlockHeader:
      return blockBit_ / 8;
    case Phase::kStoredBlock:
    case Phase::kIgzipBody:  // zlib waits after the header
    case Phase::kZlibRest:
      return zlibPos_;
    case Phase::kTrailer:
      return trailerPos_;
    case Phase::kDone:
      break;
  }
  return inputEnd();
}

InflateStatus IsalInflateBackend::inflate(char* output, size_t room,
                                          size_t* made) {
  *made = 0;
  for (;;) {
    if (begin_ < end_) {
      const size_t n = end_ - begin_ < room ? end_ - begin_ : room;
      std::memcpy(output, out_.get() + begin_, n);
      begin_ += n;
      *made = n;
      return begin_ == end_ ? verdict_ : InflateStatus::kOk;
    }
    if (verdict_ != InflateStatus::kOk) return verdict_;
    if (!zlibReady_) return verdict_ = InflateStatus::kError;
    if (!advance()) {
      waiting_ = true;
      return InflateStatus::kOk;
    }
  }
}

bool IsalInflateBackend::advance() {
  switch (phase_) {
    case Phase::kWrapper:
      return readWrapper();
    case Phase::kBlockHeader:
      return readBlockHeader();
    case Phase::kStoredBlock:
      return decodeWithZlib(Z_BLOCK);
    case Phase::kIgzipBody:
      return decodeIgzipBody();
    case Phase::kZlibRest:
      return decodeWithZlib(Z_NO_FLUSH);
    case Phase::kTrailer:
      return readTrailer();
    case Phase::kDone:
      break;
  }
  return false;
}

// The checks zlib makes of the two header bytes. A preset dictionary is
// never supplied, so a stream that asks for one fails too, once its
// dictionary number has arrived, as with zlib.
bool IsalInflateBackend::readWrapper() {
  if (in_.size() < 2) return false;
  const unsigned cmf = in_[0], flg = in_[1];
  const bool usable =
      ((cmf << 8) | flg) % 31 == 0 && (cmf & 0x0F) == 8 && (cmf >> 4) + 8 <= 15;
  const bool wantsDictionary = (flg & 0x20) != 0;
  if (usable && wantsDictionary && in_.size() < 6) return false;
  if (!usable || wantsDictionary) {
    verdict_ = InflateStatus::kError;
    return true;
  }
  zlibPos_ = 2;
  blockBit_ = 16;
  phase_ = Phase::kBlockHeader;
  return true;
}

// Puts zlib at the start of the current block with the history before it.
void IsalInflateBackend::placeZlibAtBlock() {
  inflateReset(&zlib_);
  if (historyLength() > 0) {
    inflateSetDictionary(&zlib_, history(), static_cast<uInt>(historyLength()));
  }
  zlibPos_ = blockBit_ / 8;
  const unsigned used = static_cast<unsigned>(blockBit_ % 8);
  if (used > 0) {
    inflatePrime(&zlib_, static_cast<int>(8 - used),
                 *inputAt(zlibPos_) >> used);
    ++zlibPos_;
  }
  zlibPlaced_ = true;
}

bool IsalInflateBackend::readBlockHeader() {
  if (!zlibPlaced_) {
    // The first byte of the block may be the last of the one before.
    if (inputEnd() <= blockBit_ / 8) return false;
    placeZlibAtBlock();
  }
  blockOut_ = totalOut_;
  size_t produced = 0;
  const int result = runZlib(Z_TREES, &produced);
  if (result != Z_OK && result != Z_BUF_ERROR) {
    verdict_ = InflateStatus::kError;
    return true;
  }
  if ((zlib_.data_type & 256) == 0) return false;  // the header goes on
  headerEnd_ = zlibBit();
  finalBlock_ = (zlib_.data_type & 64) != 0;
  // The block type: the two bits after the final-block bit.
  const uint64_t typeBit = blockBit_ + 1;
  const unsigned pair =
      (*inputAt(typeBit / 8) |
       (inputEnd() > typeBit / 8 + 1 ? *inputAt(typeBit / 8 + 1) << 8 : 0)) >>
      (typeBit % 8);
  if ((pair & 3) == 0) {
    phase_ = Phase::kStoredBlock;
    return true;
  }
  return startIgzipBody();
}

// igzip reads the header zlib has accepted, from the block's first bit, and
// is then told that the block is the last, so it stops at its end.
bool IsalInflateBackend::startIgzipBody() {
  isal_inflate_reset(&igzip_);
  igzip_.crc_flag = ISAL_DEFLATE;
  igzip_.hist_bits = 0;
  if (historyLength() > 0 &&
      isal_inflate_set_dict(&igzip_, const_cast<uint8_t*>(history()),
                            static_cast<uint32_t>(historyLength())) !=
          COMP_OK) {
    handBlockToZlib();
    return true;
  }
  uint64_t byte = blockBit_ / 8;
  const unsigned used = static_cast<unsigned>(blockBit_ % 8);
  if (used > 0) {
    igzip_.read_in = *inputAt(byte) >> used;
    igzip_.read_in_length = static_cast<int32_t>(8 - used);
    ++byte;
  }
  const uint64_t headerBytesEnd = (headerEnd_ + 7) / 8;
  makeRoom();
  igzip_.next_in = inputAt(byte);
  igzip_.avail_in = static_cast<uint32_t>(headerBytesEnd - byte);
  igzip_.next_out = out_.get() + end_;
  igzip_.avail_out = static_cast<uint32_t>(kOutputSize - end_);
  const int result = isal_inflate(&igzip_);
  igzipPos_ = headerBytesEnd - igzip_.avail_in;
  if (result < 0) {
    handBlockToZlib();
    return true;
  }
  keepOutput(kOutputSize - end_ - igzip_.avail_out);
  switch (igzip_.block_state) {
    case ISAL_BLOCK_CODED:
      igzip_.bfinal = 1;
      phase_ = Phase::kIgzipBody;
      break;
    case ISAL_BLOCK_INPUT_DONE:  // ended; output still to flush
      phase_ = Phase::kIgzipBody;
      break;
    case ISAL_BLOCK_FINISH:
      endIgzipBlock();
      break;
    default:  // a block that ended within its header's last byte
      handBlockToZlib();
      break;
  }
  return true;
}

bool IsalInflateBackend::decodeIgzipBody() {
  const uint64_t available = inputEnd() - igzipPos_;
  // Past the block's end igzip may still hold output of it.
  const bool flushing = igzip_.block_state == ISAL_BLOCK_INPUT_DONE;
  if (available == 0 && !flushing) {
    // igzip may hold symbols it could decode; zlib gives them out.
    if (inputEnded_) handBlockToZlib();
    return inputEnded_;
  }
  makeRoom();
  igzip_.next_in = inputAt(igzipPos_);
  igzip_.avail_in = static_cast<uint32_t>(available);
  igzip_.next_out = out_.get() + end_;
  igzip_.avail_out = static_cast<uint32_t>(kOutputSize - end_);
  const int result = isal_inflate(&igzip_);
  igzipPos_ = inputEnd() - igzip_.avail_in;
  const size_t produced = kOutputSize - end_ - igzip_.avail_out;
  if (result < 0 || (produced == 0 && igzip_.avail_in == available &&
                     igzip_.block_state != ISAL_BLOCK_FINISH)) {
    // What igzip wrote in a failing call is not to be trusted.
    handBlockToZlib();
    return true;
  }
  keepOutput(produced);
  if (igzip_.block_state == ISAL_BLOCK_FINISH) {
    endIgzipBlock();
  } else if (inputEnd() - zlibPos_ > kRetainLimit) {
    handBlockToZlib();
  }
  return true;
}

// The block's end: the bits igzip took from its input but did not use
// follow it.
void IsalInflateBackend::endIgzipBlock() {
  const uint64_t end = igzipPos_ * 8 -
                       static_cast<uint64_t>(igzip_.read_in_length) -
                       8 * static_cast<uint64_t>(igzip_.tmp_in_size);
  if (end < headerEnd_ || end > inputEnd() * 8) {
    handBlockToZlib();
    return;
  }
  endBlockAt(end, finalBlock_);
}

void IsalInflateBackend::endBlockAt(uint64_t end, bool last) {
  if (last) {
    trailerPos_ = (end + 7) / 8;
    phase_ = Phase::kTrailer;
  } else {
    blockBit_ = end;
    zlibPlaced_ = false;
    phase_ = Phase::kBlockHeader;
  }
}

// zlib waits right after the current block's header, with the history the
// block began with: it decodes the block again, passing over what igzip
// delivered, and goes on to the end of the stream.
void IsalInflateBackend::handBlockToZlib() {
  skip_ = totalOut_ - blockOut_;
  phase_ = Phase::kZlibRest;
}

bool IsalInflateBackend::decodeWithZlib(int flush) {
  size_t produced = 0;
  const uint64_t before = zlibPos_;
  const int result = runZlib(flush, &produced);
  keepOutput(produced);
  if (result == Z_STREAM_END) {
    trailerPos_ = zlibPos_;
    phase_ = Phase::kTrailer;
    return true;
  }
  if (result != Z_OK && result != Z_BUF_ERROR) {
    verdict_ = InflateStatus::kError;
    return true;
  }
  if (flush == Z_BLOCK && (zlib_.data_type & 128) != 0) {
    endBlockAt(zlibBit(), (zlib_.data_type & 64) != 0);  // past a stored block
    return true;
  }
  return produced > 0 || zlibPos_ != before;
}

bool IsalInflateBackend::readTrailer() {
  if (inputEnd() - trailerPos_ < 4) return false;
  const uint8_t* p = inputAt(trailerPos_);
  const uint32_t expected = (static_cast<uint32_t>(p[0]) << 24) |
                            (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 8) | p[3];
  verdict_ =
      expected == adler_ ? InflateStatus::kStreamEnd : InflateStatus::kError;
  phase_ = Phase::kDone;
  return true;
}

int IsalInflateBackend::runZlib(int flush, size_t* produced) {
  makeRoom();
  zlib_.next_in = in_.empty() ? nullptr : inputAt(zlibPos_);
  zlib_.avail_in = static_cast<uInt>(inputEnd() - zlibPos_);
  zlib_.next_out = out_.get() + end_;
  zlib_.avail_out = static_cast<uInt>(kOutputSize - end_);
  const int result = ::inflate(&zlib_, flush);
  zlibPos_ = inputEnd() - zlib_.avail_in;
  *produced = kOutputSize - end_ - zlib_.avail_out;
  return result;
}

void IsalInflateBackend::keepOutput(size_t n) {
  uint8_t* fresh = out_.get() + end_;
  if (skip_ > 0) {
    const size_t drop = skip_ < n ? static_cast<size_t>(skip_) : n;
    std::memmove(fresh, fresh + drop, n - drop);
    skip_ -= drop;
    n -= drop;
  }
  adler_ = isal_adler32(adler_, fresh, n);
  end_ += n;
  totalOut_ += n;
}

// Called only when everything decoded has been handed out: keeps the
// history and frees the rest.
void IsalInflateBackend::makeRoom() {
  if (kOutputSize - end_ >= kMinimumRoom) return;
  size_t keep = end_ > kWindow ? end_ - kWindow : 0;
  if (begin_ < keep) keep = begin_;
  std::memmove(out_.get(), out_.get() + keep, end_ - keep);
  begin_ -= keep;
  end_ -= keep;
}

}  // namespace

std::unique_ptr<InflateBackend> newIsalInflateBackend() {
  return std::unique_ptr<InflateBackend>(new IsalInflateBackend());
}

#else  // !INSTALLER_HAVE_ISAL

std::unique_ptr<InflateBackend> newIsalInflateBackend() { return nullptr; }

#endif  // INSTALLER_HAVE_ISAL
