// A message in memory, handed out in pieces as vornek reads a file, that counts what
// was read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/FlattenMessage.h"

namespace testfiles {

// Serves one text in order through Read, checks in Ended that the size it is told is the whole
// text, and answers ReadBack with slices of that same text while adding their lengths to readBack.
// The text is viewed, not copied, so it must outlive the source.
class MemorySource : public vornek::cli::PieceSource {
  public:
    explicit MemorySource(std::string_view text) : text_(text) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        // Never copies past the end: once at_ reaches the text's size, Read returns 0.
        const std::size_t n = std::min(size, text_.size() - at_);
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }
    void Ended(std::uint64_t size) override {
        ended = true;
        EXPECT_EQ(size, text_.size());
    }
    void ReadBack(std::uint64_t offset, std::uint64_t length,
                  const vornek::cli::Write& write) override {
        ASSERT_LE(offset + length, text_.size());
        write(text_.substr(offset, length));
        readBack += length;
    }
    void Done() override {}

    std::size_t Consumed() const { return at_; }
    bool ended = false;
    std::uint64_t readBack = 0;

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace testfiles
