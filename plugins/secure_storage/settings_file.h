#pragma once
// The store's one protected file: a JSON object mapping keys to texts. Every operation loads
// the file afresh; nothing is kept in memory between operations.

#include "data_protector.h"

#include <QString>

#include <optional>

namespace velmora::secure_storage {

class SettingsFile {
public:
    // `protector` must outlive this object.
    SettingsFile(QString path, const DataProtector &protector);

    // The key's text; nothing when the key is missing, or the file is missing or unreadable.
    // A damaged file is deleted and the read throws SecureStorageError.
    std::optional<QString> read(const QString &key) const;

    // Sets the key, or removes it when there is no value (saving only if a member went).
    // Throws SecureStorageError when the file is damaged (and deletes it), exists but cannot
    // be read (and leaves it), or cannot be written.
    void write(const QString &key, const std::optional<QString> &value) const;

    const QString &path() const { return _path; }

private:
    using Map = std::vector<std::pair<QString, QString>>;
    enum class Purpose { Read, Write };
    Map _load(Purpose purpose) const;
    void _save(const Map &map) const;

    QString _path;
    const DataProtector &_protector;
};

} // namespace velmora::secure_storage
