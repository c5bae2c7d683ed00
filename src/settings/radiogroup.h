// A framed group of mutually exclusive choices addressed by index, laid out in
// a fixed number of columns.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace settings {

class RadioGroup : public QGroupBox
{
    Q_OBJECT

  public:
    RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);

    // -1 when nothing is chosen.
    int itemIndex() const;
    // Out-of-range indexes choose nothing.
    void setItemIndex(int index);
    int count() const;
    QRadioButton *button(int index) const;

  signals:
    // Emitted whenever the chosen index changes, by the user or by code.
    void itemIndexChanged(int index);

  private:
    QButtonGroup *m_group;
};

} // namespace settings
