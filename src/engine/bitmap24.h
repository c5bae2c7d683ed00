// The engine's picture type: 24 bits per pixel, blue-green-red byte order, top
// row first. Probe, conversion hook, preview events, the player and the effect
// chain all exchange pictures in this form.
//
// FFmpeg's scaler and image encoders read and write these pictures directly,
// and their vector code works in whole blocks: past the last pixel of a row,
// and past the last row. So the memory is laid out the way av_frame_get_buffer
// lays out a frame for the widest vectors (64 bytes): the first byte 64-byte
// aligned, every row holding a whole number of 64-pixel blocks, and the buffer
// running on to a multiple of 32 rows plus four blocks of padding. Rows are
// walked with scanLine() and stride(); nothing may assume they follow one
// another without a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Where picture memory comes from (bitmap24.cpp): 64-byte aligned. In the
// sanitizer build each buffer ends against an inaccessible page, so that a
// write past its end from FFmpeg's own (uninstrumented) code faults at once.
void *allocatePictureMemory(std::size_t bytes);
void releasePictureMemory(void *memory, std::size_t bytes) noexcept;

template <typename T> struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <typename U> PictureAllocator(const PictureAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(allocatePictureMemory(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { releasePictureMemory(p, n * sizeof(T)); }
    friend bool operator==(const PictureAllocator &, const PictureAllocator &) { return true; }
};

class Bitmap24 final
{
public:
    static constexpr int kAlign = 64;     // bytes; also the pixels of a row's block
    static constexpr int kRowBlock = 32;  // the rows are counted up to a multiple of this
    static constexpr int kPadding = 4 * kAlign;

    // The layout of a width x height picture (0 for an empty one).
    static int strideFor(int width) { return width > 0 ? 3 * ((width + kAlign - 1) / kAlign * kAlign) : 0; }
    static std::size_t bytesFor(int width, int height)
    {
        if (width <= 0 || height <= 0) {
            return 0;
        }
        const std::size_t rows = static_cast<std::size_t>(height + kRowBlock - 1) / kRowBlock * kRowBlock;
        return static_cast<std::size_t>(strideFor(width)) * rows + kPadding;
    }

    Bitmap24() = default;
    Bitmap24(int width, int height) { resize(width, height); }

    // A new, black picture.
    void resize(int width, int height)
    {
        m_width = width > 0 && height > 0 ? width : 0;
        m_height = width > 0 && height > 0 ? height : 0;
        m_stride = strideFor(m_width);
        m_data.assign(bytesFor(m_width, m_height), 0);
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    // The whole buffer, padding included.
    std::size_t byteSize() const { return m_data.size(); }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    uint8_t *bits() { return m_data.data(); }
    const uint8_t *bits() const { return m_data.data(); }
    uint8_t *scanLine(int y) { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }
    const uint8_t *scanLine(int y) const { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<uint8_t, PictureAllocator<uint8_t>> m_data;
};

} // namespace engine
