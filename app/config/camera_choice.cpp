/*
 * Keeps the last camera and resolution level as two texts in an INI file. The level is written as
 * its qualified name, and load accepts only a name that matches a known level.
 */
#include "config/camera_choice.h"

#include <velmora/support/user_folders.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace velmora {

namespace {
const QString cameraKey = QStringLiteral("camera/name");
const QString levelKey = QStringLiteral("camera/resolution");
} // namespace

CameraChoiceStore::CameraChoiceStore(QString file)
    : m_file(file.isEmpty() ? folders::cameraChoiceFile() : std::move(file))
{
}

std::optional<CameraChoice> CameraChoiceStore::load() const
{
    if (!QFileInfo(m_file).isFile())
        return std::nullopt;
    const QSettings settings(m_file, QSettings::IniFormat);
    const QString name = settings.value(cameraKey).toString();
    const QString level = settings.value(levelKey).toString();
    for (ResolutionLevel candidate : kResolutionLevels) {
        // An unknown level or an empty camera name discards the whole choice; a half-valid pair is
        // not returned.
        if (qualifiedName(candidate) == level && !name.isEmpty())
            return CameraChoice{name, candidate};
    }
    return std::nullopt;
}

void CameraChoiceStore::save(const CameraChoice &choice) const
{
    if (!folders::makePrivateFolder(QFileInfo(m_file).path()))
        return;
    {
        // The block destroys the QSettings, which may still write, before the permissions are
        // narrowed.
        QSettings settings(m_file, QSettings::IniFormat);
        settings.setValue(cameraKey, choice.cameraName);
        settings.setValue(levelKey, qualifiedName(choice.resolution));
        settings.sync();
    }
    QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace velmora
