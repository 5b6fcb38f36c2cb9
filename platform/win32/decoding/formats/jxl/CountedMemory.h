// libjxl's memory, counted against the budget.
#pragma once

#include <jxl/memory_manager.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lc::win32 {

// libjxl's allocations, counted and refused past the memory budget: a file that asks for more
// than its header declared fails as a file too large to open, instead of taking the machine's
// memory. Each block carries its size in front.
class CountedMemory {
public:
    explicit CountedMemory(std::uint64_t limit) : limit_(limit) {
        manager_.opaque = this;
        manager_.alloc = Alloc;
        manager_.free = Free;
    }
    [[nodiscard]] const JxlMemoryManager* manager() const { return &manager_; }
    [[nodiscard]] bool refused() const { return refused_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kHead = 16;  // keeps malloc's alignment
    static void* Alloc(void* opaque, std::size_t size) noexcept {
        auto& self = *static_cast<CountedMemory*>(opaque);
        if (size > self.limit_ || self.used_.fetch_add(size, std::memory_order_relaxed) + size > self.limit_) {
            if (size <= self.limit_) self.used_.fetch_sub(size, std::memory_order_relaxed);
            self.refused_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        auto* block = static_cast<std::uint8_t*>(std::malloc(size + kHead));
        if (!block) {
            self.used_.fetch_sub(size, std::memory_order_relaxed);
            self.refused_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        std::memcpy(block, &size, sizeof size);
        return block + kHead;
    }
    static void Free(void* opaque, void* address) noexcept {
        if (!address) return;
        auto& self = *static_cast<CountedMemory*>(opaque);
        std::uint8_t* block = static_cast<std::uint8_t*>(address) - kHead;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self.used_.fetch_sub(size, std::memory_order_relaxed);
        std::free(block);
    }

    JxlMemoryManager manager_{};
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<bool> refused_{false};
};

}  // namespace lc::win32
