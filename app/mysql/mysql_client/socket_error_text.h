#pragma once
// The text of a failed socket call: an errno value on Linux, a Winsock code on Windows. The
// desk shows it in its alert, and tells a time-out from other failures by it, so the same
// failure reads the same words on both systems.

#include <QString>

namespace velmora {

QString socketErrorText(int code);

} // namespace velmora
