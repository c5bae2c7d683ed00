// Program entry once the application object exists: the single-instance guard,
// the windows in their fixed order, the splash and the message loop.
#pragma once

class QApplication;

namespace app {

// Returns the process exit code: 0 after a normal run or when another copy was
// asked to come forward, 1 when start-up failed.
int runApplication(QApplication &application);

} // namespace app
