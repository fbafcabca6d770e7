#pragma once
// The camera's switches in the application settings file.
//
//   [camera]
//   testPattern=true     ; list a camera that draws a moving test picture
//
// Read from the same files, in the same precedence, as the application's own settings.

#include <QStringList>

namespace velmora::camera {

inline constexpr char kTestPatternKey[] = "camera/testPattern";

// Whether the test-pattern camera is switched on in `files` (lowest precedence first; the
// last file that sets the key decides; missing files are skipped).
bool testPatternEnabledIn(const QStringList &files);

// The same over the standard settings files.
bool testPatternEnabledInSettings();

} // namespace velmora::camera
