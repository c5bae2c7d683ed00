#include "editors/numberbox.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>

namespace editors {

namespace {

class EnterFilter final : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *box = qobject_cast<QAbstractSpinBox *>(watched);
        if (!box || (key != Qt::Key_Return && key != Qt::Key_Enter)) {
            return false;
        }
        // The box would take the value and pass the key on to the dialog.
        box->interpretText();
        box->selectAll();
        return true;
    }
};

} // namespace

void EnterTakesValue(QAbstractSpinBox *box)
{
    box->installEventFilter(new EnterFilter(box));
}

} // namespace editors
