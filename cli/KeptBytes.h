// The bytes of a stream that can be read only once, kept for the text a rewritten
// message keeps and for a message left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/FlattenMessage.h"

namespace vornek::cli {

// Kept in blocks of at most kBlockSize, full ones never moving: growing one buffer
// would copy it and, for a moment, hold it twice.
class KeptBytes {
  public:
    void Append(const char* bytes, std::size_t n);
    // Gives the kept bytes offset .. offset + length - 1 to `write`, in pieces.
    void ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) const;
    // Gives every kept byte to `write`, in order.
    void WriteAll(const Write& write) const;

  private:
    static constexpr std::size_t kBlockSize = 1u << 20;
    std::vector<std::vector<char>> blocks_;
};

}  // namespace vornek::cli
