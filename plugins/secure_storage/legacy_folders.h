#pragma once
// Settings files kept under an earlier company folder. Releases before 1.0.0+1 named the
// company folder "Velmora"; the version record now names it by a reverse-domain identifier, so
// a desk that is upgraded would otherwise start with no settings.

#include <QString>

#include <vector>

namespace velmora::secure_storage {

// The company name of the version record before the reverse-domain identifier.
inline constexpr const char *legacyCompanyName = "Velmora";

struct FileMove {
    QString from;
    QString to;
};

// Moves the files of an earlier folder to their current places, all or none: only when the
// first move's source exists and no destination exists yet (a current file is never
// replaced). A later source that is missing is skipped. Missing destination folders are made
// with mode 0700; earlier folders that are left empty are removed. When a move fails, those
// already made are undone and the files stay where they were. Gives whether the files moved.
bool moveLegacyFiles(const std::vector<FileMove> &moves);

} // namespace velmora::secure_storage
