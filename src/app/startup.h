// Program entry once the application object exists: the single-instance guard,
// the windows in their fixed order, the splash and the message loop.
#pragma once

class QApplication;

namespace app {

// Returns the process exit code: 0 after a normal run or when another copy was
// asked to come forward, 1 when start-up failed.
int runApplication(QApplication &application);

// Numbers are read and written with a point whatever the user's locale: the
// application object sets every C locale category from the environment, and
// FFmpeg's option parser and printf-style formatting follow LC_NUMERIC. Called
// right after the application object exists; everything shown keeps using
// the user's QLocale.
void keepNumbersNeutral();

} // namespace app
