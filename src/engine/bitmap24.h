// The engine's picture type: 24 bits per pixel, blue-green-red byte order, rows
// padded to four bytes, top row first. Probe, conversion hook, preview events,
// the player and the effect chain all exchange pictures in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class Bitmap24 final
{
public:
    Bitmap24() = default;
    Bitmap24(int width, int height) { resize(width, height); }

    void resize(int width, int height)
    {
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
        m_stride = (m_width * 3 + 3) & ~3;
        m_data.assign(static_cast<std::size_t>(m_stride) * m_height, 0);
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    uint8_t *bits() { return m_data.data(); }
    const uint8_t *bits() const { return m_data.data(); }
    uint8_t *scanLine(int y) { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }
    const uint8_t *scanLine(int y) const { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<uint8_t> m_data;
};

} // namespace engine
