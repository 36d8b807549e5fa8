/*
 * Collects written bytes into whole blocks, codes each one and sends it to the target; reading
 * fetches coded blocks, decodes them and keeps what the caller did not take for the next call.
 * Around each transform the block mode is called before and after, in that order, because it
 * carries state from block to block. plainCount_ is the fill level while writing but the read
 * position while reading, so one object should serve only one direction.
 */
#include "io/buffering_stream.h"

#include <algorithm>
#include <cstring>

// The target is borrowed and must outlive the use of the stream, while the block mode is owned.
// Negative sizes become 0, which CheckSetUp later reports. The block mode is not told the sizes
// here; the derived class has to do that.
ZBufferingStream::ZBufferingStream(int32_t direction, ZStream* target, int32_t plainSize, int32_t codedSize,
                                   std::unique_ptr<ZBlockMode> blockMode)
    : direction_(direction),
      target_(target),
      plainBlock_(static_cast<size_t>(std::max(plainSize, 0))),
      codedBlock_(static_cast<size_t>(std::max(codedSize, 0))),
      blockMode_(std::move(blockMode)) {}

ZBufferingStream::~ZBufferingStream() = default;

void ZBufferingStream::CheckSetUp() const {
  if (plainBlock_.empty() || codedBlock_.empty() || !target_ || !blockMode_)
    ZException::Throw("Buffering stream has not been initialized.", zstream_code::kNotSetUp);
}

void ZBufferingStream::Write(const void* bytes, int64_t count) {
  CheckSetUp();
  auto* p = static_cast<const uint8_t*>(bytes);
  const int32_t plainSize = static_cast<int32_t>(plainBlock_.size());
  // A block is coded as soon as it is full, so plainCount_ stays below the block size between
  // calls. With size 8 and 5 bytes waiting, a write of 11 takes 3 to fill the first block, then 8
  // for a second, and leaves none.
  while (count > 0 && count >= plainSize - plainCount_) {
    int32_t room = plainSize - plainCount_;
    std::memcpy(plainBlock_.data() + plainCount_, p, static_cast<size_t>(room));
    p += room;
    count -= room;
    blockMode_->PrepareEncode(plainBlock_.data(), plainSize);
    EncodeBlock(plainBlock_.data(), codedBlock_.data());
    blockMode_->AfterEncode(codedBlock_.data());
    plainCount_ = 0;
    target_->Write(codedBlock_.data(), static_cast<int64_t>(codedBlock_.size()));
  }
  if (count > 0) {
    std::memcpy(plainBlock_.data() + plainCount_, p, static_cast<size_t>(count));
    plainCount_ += static_cast<int32_t>(count);
  }
}

void ZBufferingStream::Finish() {
  if (plainCount_ <= 0) return;
  CheckSetUp();
  int32_t n = plainCount_;
  // Cleared before anything is written, so a second Finish does not send the tail again.
  plainCount_ = 0;
  if (blockMode_->PrepareEncode(plainBlock_.data(), n)) {
    EncodeBlock(plainBlock_.data(), codedBlock_.data());
    blockMode_->AfterEncode(codedBlock_.data());
    target_->Write(codedBlock_.data(), static_cast<int64_t>(codedBlock_.size()));
  } else {
    target_->Write(plainBlock_.data(), n);
  }
}

// Advances `from` by what it copied, so the caller's position is ready for the next call; an empty
// range or nothing wanted copies nothing.
int64_t ZBufferingStream::Deliver(const uint8_t* block, int32_t& from, int32_t end, uint8_t* out,
                                  int64_t wanted) {
  int64_t n = std::min<int64_t>(end - from, wanted);
  if (n <= 0) return 0;
  std::memcpy(out, block + from, static_cast<size_t>(n));
  from += static_cast<int32_t>(n);
  return n;
}

int64_t ZBufferingStream::Read(void* buffer, int64_t count) {
  CheckSetUp();
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Leftovers of the previous call go out first, or bytes would arrive out of order. After a Read
  // of 10 with 8-byte blocks, 6 decoded bytes wait here.
  int64_t done = Deliver(plainBlock_.data(), plainCount_, plainEnd_, out, count);
  if (plainCount_ >= plainEnd_) plainCount_ = plainEnd_ = 0;
  done += Deliver(codedBlock_.data(), codedCount_, shortEnd_, out + done, count - done);
  if (codedCount_ >= shortEnd_) codedCount_ = shortEnd_ = 0;
  const int32_t codedSize = static_cast<int32_t>(codedBlock_.size());
  while (done < count) {
    // Anything less than a full coded block counts as the tail, so the target must return full
    // blocks until its data ends.
    int64_t got = target_->Read(codedBlock_.data(), codedSize);
    if (got <= 0) break;
    int32_t n = static_cast<int32_t>(got);
    if (blockMode_->PrepareDecode(codedBlock_.data(), n)) {
      DecodeBlock(codedBlock_.data(), plainBlock_.data());
      blockMode_->AfterDecode(plainBlock_.data());
      plainCount_ = 0;
      plainEnd_ = static_cast<int32_t>(plainBlock_.size());
      done += Deliver(plainBlock_.data(), plainCount_, plainEnd_, out + done, count - done);
    } else {
      codedCount_ = 0;
      shortEnd_ = n;
      done += Deliver(codedBlock_.data(), codedCount_, shortEnd_, out + done, count - done);
    }
  }
  return done;
}
