#pragma once
// The camera and resolution level the operator used last, kept per user so that the desk
// opens them by default on the next start. Not a secret, and not one of the connection
// settings: a small INI file of its own in the user's config folder (user_folders.h), 0600.

#include "facilities/camera_facility.h"

#include <QString>

#include <optional>

namespace velmora {

struct CameraChoice {
    QString cameraName;
    ResolutionLevel resolution = ResolutionLevel::low;
};

class CameraChoiceStore {
public:
    // `file` empty: "last-camera.conf" in the user's config folder.
    explicit CameraChoiceStore(QString file = {});

    // Absent when nothing was saved or the file cannot be read as a choice.
    std::optional<CameraChoice> load() const;
    // Failures to write are not the operator's concern: the choice is only a default.
    void save(const CameraChoice &choice) const;

    const QString &file() const { return m_file; }

private:
    QString m_file;
};

} // namespace velmora
