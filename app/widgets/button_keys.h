#pragma once
// Enter presses the focused button, as Space does, everywhere in the application: the
// operator at the desk works from the keyboard and expects Enter to answer a button.

class QCoreApplication;

namespace velmora {

// Installs the behaviour once for the whole application; later calls do nothing.
void installButtonKeys(QCoreApplication &application);

} // namespace velmora
