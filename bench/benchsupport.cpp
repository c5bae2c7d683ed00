/*
 * Registers a message printer in the shared platform services for that object's lifetime, and
 * separately fills in a form's dialog pointers.
 */
#include "benchsupport.h"

#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "settings/tform_preferences.h"

#include <cstdio>

namespace bench {

PrintedMessages::PrintedMessages()
{
    app::platform().messages = this;
}

PrintedMessages::~PrintedMessages()
{
    // A handler installed later stays in place; only this object's own pointer is cleared.
    if (app::platform().messages == this) {
        app::platform().messages = nullptr;
    }
}

app::IMessages::Answer PrintedMessages::show(Kind, const QString &text, Buttons)
{
    // A carriage return would overwrite the line on a terminal.
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "message: %s\n", qPrintable(line));
    ++count;
    // The offered buttons are ignored, so no question makes the run wait.
    return Answer::Ok;
}

void AddRunDialogs(TForm1 &form, const QString &programDir)
{
    form.Form_Convert = new TForm_Convert(&form);
    form.Form_Preferences = new TForm_Preferences(programDir, &form);
}

} // namespace bench
