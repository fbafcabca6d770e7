#pragma once
// Replacing a file so that a crash or a full disk in the middle leaves either the old or the
// new content, never a mix: write a temporary file in the same folder, flush it to disk, rename
// it over the target, then flush the folder.

#include <QByteArray>
#include <QString>

namespace velmora::secure_storage {

// The new file has mode 0600. Throws std::runtime_error when any step fails; the target is then
// left as it was and the temporary file is removed.
void writeFileAtomically(const QString &path, const QByteArray &content);

} // namespace velmora::secure_storage
