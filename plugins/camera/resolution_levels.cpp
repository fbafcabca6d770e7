/*
 * Picks a device format for a level: the distinct sizes are sorted by area, the level is scaled to
 * a position among them, and the formats of that size compete by score.
 */
#include "resolution_levels.h"

#include <algorithm>
#include <cmath>

namespace velmora::camera {

int resolutionIndexForLevel(int level, int count)
{
    if (count <= 1)
        return 0;
    const int clamped = std::clamp(level, 0, kResolutionLevels - 1);
    // With 4 sizes, level 2 gives 2 * 3 / 5 = 1.2 and so index 1; level 3 gives 1.8 and index 2.
    return static_cast<int>(std::lround(double(clamped) * (count - 1) / (kResolutionLevels - 1)));
}

QList<QSize> distinctResolutions(const QList<FormatInfo> &formats)
{
    QList<QSize> sizes;
    for (const FormatInfo &format : formats) {
        if (format.resolution.isValid() && !sizes.contains(format.resolution))
            sizes.append(format.resolution);
    }
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        const qint64 areaA = qint64(a.width()) * a.height();
        const qint64 areaB = qint64(b.width()) * b.height();
        // Width settles equal areas, so the order does not depend on the device's listing.
        return areaA != areaB ? areaA < areaB : a.width() < b.width();
    });
    return sizes;
}

int chooseFormatIndex(const QList<FormatInfo> &formats, int level, int framesPerSecond)
{
    const QList<QSize> sizes = distinctResolutions(formats);
    if (sizes.isEmpty())
        return -1;
    const QSize wanted = sizes.at(resolutionIndexForLevel(level, int(sizes.size())));

    // Best first: supports the frame rate, then not compressed.
    auto score = [framesPerSecond](const FormatInfo &format) {
        // The rate outweighs compression: a compressed format at the right rate scores 2, an
        // uncompressed one at the wrong rate 1.
        int s = 0;
        if (format.minFrameRate <= framesPerSecond && framesPerSecond <= format.maxFrameRate)
            s += 2;
        if (!format.compressed)
            s += 1;
        return s;
    };
    int best = -1;
    int bestScore = -1;
    for (int i = 0; i < formats.size(); ++i) {
        if (formats.at(i).resolution != wanted)
            continue;
        const int s = score(formats.at(i));
        // Of equal scores the first listed stays; starting from -1, even a score of 0 is taken.
        if (s > bestScore) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}

} // namespace velmora::camera
