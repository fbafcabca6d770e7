#include "legacy_folders.h"

#include "storage_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace velmora::secure_storage {

namespace {

bool exists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

bool renameFile(const QString &from, const QString &to)
{
    // rename(2) keeps the file's mode and owner; both folders lie in the user's home.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

bool moveLegacyFiles(const std::vector<FileMove> &moves)
{
    if (moves.empty() || !exists(moves.front().from))
        return false;
    for (const FileMove &m : moves) {
        if (exists(m.to))
            return false;
    }
    std::vector<const FileMove *> done;
    bool ok = true;
    try {
        for (const FileMove &m : moves) {
            if (!exists(m.from))
                continue;
            makeUserFolder(QFileInfo(m.to).path());
            if (!renameFile(m.from, m.to)) {
                ok = false;
                break;
            }
            done.push_back(&m);
        }
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            renameFile((*it)->to, (*it)->from);
        return false;
    }
    // The product folder, then the company folder, when nothing else is in them.
    for (const FileMove &m : moves) {
        QDir folder = QFileInfo(m.from).dir();
        for (int level = 0; level < 2 && folder.isEmpty(); ++level) {
            const QString name = folder.dirName();
            if (!folder.cdUp() || !folder.rmdir(name))
                break;
        }
    }
    return true;
}

} // namespace velmora::secure_storage
