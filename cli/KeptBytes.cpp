// The bytes of a stream that can be read only once, kept for the text a rewritten
// message keeps and for a message left unchanged.
#include "cli/KeptBytes.h"

#include <algorithm>
#include <string_view>

namespace vornek::cli {

void KeptBytes::Append(const char* bytes, std::size_t n) {
    for (std::size_t kept = 0; kept < n;) {
        if (blocks_.empty() || blocks_.back().size() == kBlockSize) blocks_.emplace_back();
        std::vector<char>& block = blocks_.back();
        const std::size_t take = std::min(n - kept, kBlockSize - block.size());
        // A block grows as it fills, so a message of a few kilobytes (most of an
        // mbox on standard input) takes a few kilobytes; only a block not yet full
        // ever moves, and never one of more than kBlockSize.
        if (block.capacity() < block.size() + take)
            block.reserve(
                std::min(kBlockSize, std::max(2 * block.capacity(), block.size() + take)));
        block.insert(block.end(), bytes + kept, bytes + kept + take);
        kept += take;
    }
}

void KeptBytes::ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) const {
    while (length > 0) {
        const std::vector<char>& block = blocks_.at(static_cast<std::size_t>(offset / kBlockSize));
        const auto at = static_cast<std::size_t>(offset % kBlockSize);
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size() - at));
        write(std::string_view(block.data() + at, take));
        offset += take;
        length -= take;
    }
}

void KeptBytes::WriteAll(const Write& write) const {
    for (const std::vector<char>& block : blocks_)
        write(std::string_view(block.data(), block.size()));
}

}  // namespace vornek::cli
