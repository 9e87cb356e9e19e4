// A process-wide count of the writes to one kind of record, which keepers of copies compare instead of
// the bytes: it starts above 0, so a keeper can use 0 for "never seen", and every announced write moves
// it. Only the count's own value matters, so its accesses are relaxed.
#pragma once

#include <atomic>
#include <cstdint>

class write_count {
  public:
    uint64_t read() const { return count_.load(std::memory_order_relaxed); }
    void bump() { count_.fetch_add(1, std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> count_{1};
};
