// A frame buffer of fixed capacity that reads as zeros until written, allocated on first use.
//
// It comes from calloc: a block this large is mapped from fresh pages that take memory only once
// written, so the part a 160-pixel view never touches of a buffer sized for the widest view costs
// neither memory nor the time to clear it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class pixel_buffer_t {
  public:
    explicit pixel_buffer_t(size_t pixels) : pixels_(pixels) {}
    ~pixel_buffer_t() { std::free(data_); }
    pixel_buffer_t(const pixel_buffer_t &) = delete;
    pixel_buffer_t &operator=(const pixel_buffer_t &) = delete;

    // The buffer, or null when memory runs out.
    uint32_t *data() {
        if (!data_)
            data_ = static_cast<uint32_t *>(std::calloc(pixels_, sizeof(uint32_t)));
        return data_;
    }
    // The buffer when data() has made it, else null.
    uint32_t *allocated() const { return data_; }
    size_t size() const { return pixels_; }

  private:
    size_t pixels_;
    uint32_t *data_ = nullptr;
};
