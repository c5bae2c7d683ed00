// What the benchmark programs that drive the real main window share.
#pragma once

#include "widgets/platformservices.h"

#include <QString>

class TForm1;

namespace bench {

// Messages go to the terminal instead of boxes nobody would close, and are
// counted: a run that showed one is not a clean run.
class PrintedMessages final : public app::IMessages
{
  public:
    PrintedMessages();
    ~PrintedMessages() override;
    Answer show(Kind, const QString &text, Buttons) override;
    int count = 0;
};

// The two dialogs a run needs beside the main window: the progress dialog and
// Preferences (the number at once, the finish sound).
void AddRunDialogs(TForm1 &form, const QString &programDir);

} // namespace bench
