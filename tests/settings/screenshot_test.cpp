// Pictures of the Preferences and About dialogs as the program styles them,
// written when VELTRANO_SHOT_DIR names a folder (for looking at, not comparing).
#include "app/tform_about.h"
#include "recorders.h"
#include "settings/tform_preferences.h"
#include "widgets/appstyle.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString shotDir()
{
    return qEnvironmentVariable("VELTRANO_SHOT_DIR");
}

bool save(QWidget &window, const QString &name)
{
    window.show();
    QCoreApplication::processEvents();
    const QPixmap picture = window.grab();
    window.hide();
    return !picture.isNull() && picture.save(QDir(shotDir()).filePath(name));
}

} // namespace

TEST(Screenshots, PreferencesAndAbout)
{
    if (shotDir().isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the pictures";
    }
    testrec::ensureApplication();
    testrec::Recorders rec;
    app::applyApplicationStyle(*qApp);
    QTemporaryDir programDir;
    TForm_Preferences preferences(programDir.path());
    EXPECT_TRUE(save(preferences, "shot-prefs.png"));
    TForm_About about;
    EXPECT_TRUE(save(about, "shot-about.png"));
}
