#include "settings/tform_preferences.h"

// "Update Now": the manual update check. The main window calls it for the
// automatic check as well.
void TForm_Preferences::Button_nowClick() {}
