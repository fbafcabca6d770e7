/*
 * Keeps string settings as one JSON object in a single file that passes through the protector on
 * its way in and out. Reading and writing both load the whole object; a write then changes one
 * member and saves everything back. The map keeps the members in file order and is searched from
 * front to back.
 */
#include "settings_file.h"

#include "atomic_file.h"
#include "ordered_json.h"
#include "storage_location.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::secure_storage {

using plugins::SecureStorageError;

SettingsFile::SettingsFile(QString path, const DataProtector &protector)
    : _path(std::move(path))
    , _protector(protector)
{
}

// A missing file is an empty store for either purpose. The purpose only matters when the file
// exists but cannot be read.
SettingsFile::Map SettingsFile::_load(Purpose purpose) const
{
    QFile file(_path);
    if (!file.exists())
        return {};
    QByteArray sealed;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        sealed = file.readAll();
        // `readAll` returns what it got even when reading broke off, so only the file's error
        // state shows that the data is incomplete.
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable) {
        if (!file.exists())
            return {}; // gone meanwhile: nothing stored
        // A write must not replace members it could not see; a read sees an empty store.
        if (purpose == Purpose::Write)
            throw SecureStorageError("Cannot read the settings file " + _path.toStdString()
                                     + ": " + file.errorString().toStdString());
        return {};
    }

    JsonMembers members;
    try {
        const QByteArray plain = _protector.unprotect(sealed);
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless
                                   | QStringDecoder::Flag::ConvertInitialBom);
        // `decode` does its work only on conversion to a QString, so the type must be spelled out
        // here for `hasError` to have a result. Stateless makes a sequence cut off at the end
        // count as an error.
        const QString text = decoder.decode(plain);
        if (decoder.hasError())
            throw std::runtime_error("The settings file is not valid UTF-8.");
        members = parseJsonObject(text);
    } catch (const std::exception &e) {
        // A damaged file can never be read again; removing it lets the desk start over.
        ::unlink(QFile::encodeName(_path).constData());
        throw SecureStorageError(e.what());
    }

    Map map;
    map.reserve(members.size());
    // A null member counts as absent: a = "1", b = null loads as a alone, and the next save leaves
    // b out of the file.
    for (auto &[name, value] : members) {
        if (value)
            map.emplace_back(std::move(name), std::move(*value));
    }
    return map;
}

// The folder has to exist before the file is written. Sealing comes before the write, so a failure
// to protect leaves the old file in place.
void SettingsFile::_save(const Map &map) const
{
    try {
        makeUserFolder(QFileInfo(_path).path());
        const QByteArray sealed = _protector.protect(encodeJsonObject(map).toUtf8());
        writeFileAtomically(_path, sealed);
    } catch (const SecureStorageError &) {
        throw;
    } catch (const std::exception &e) {
        throw SecureStorageError(e.what());
    }
}

std::optional<QString> SettingsFile::read(const QString &key) const
{
    const Map map = _load(Purpose::Read);
    const auto it = std::find_if(map.begin(), map.end(), [&](const auto &m) { return m.first == key; });
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// An existing key keeps its position and a new one goes to the end. Removing the last key still
// saves an empty object; the file itself stays.
void SettingsFile::write(const QString &key, const std::optional<QString> &value) const
{
    Map map = _load(Purpose::Write);
    const auto it = std::find_if(map.begin(), map.end(), [&](const auto &m) { return m.first == key; });
    if (value) {
        if (it != map.end())
            it->second = *value;
        else
            map.emplace_back(key, *value);
    } else {
        if (it == map.end())
            return; // nothing to remove: the file stays untouched
        map.erase(it);
    }
    _save(map);
}

} // namespace velmora::secure_storage
