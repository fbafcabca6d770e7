#pragma once
// Maps the six resolution levels onto what a device offers.

#include <QList>
#include <QSize>

namespace velmora::camera {

inline constexpr int kResolutionLevels = 6;

// What matters of one device format when choosing.
struct FormatInfo {
    QSize resolution;
    float minFrameRate = 0;
    float maxFrameRate = 0;
    bool compressed = false;
};

// The level (0 = lowest .. 5 = largest) as a position among `count` resolutions sorted in
// ascending order: the lowest level takes the smallest, the highest the largest, the levels
// between are spread evenly. Levels out of range are clamped.
int resolutionIndexForLevel(int level, int count);

// The distinct resolutions of `formats`, smallest area first.
QList<QSize> distinctResolutions(const QList<FormatInfo> &formats);

// Index in `formats` of the one to open a device with for `level` at about
// `framesPerSecond`: the resolution by position, then a format of that resolution that
// supports the frame rate, preferring uncompressed frames; -1 when there is none.
int chooseFormatIndex(const QList<FormatInfo> &formats, int level, int framesPerSecond);

} // namespace velmora::camera
