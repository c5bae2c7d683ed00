// How the job list draws its rows: a job whose source file has gone, with its
// detail rows, is drawn as switched off (greyed text, check box and picture),
// selected or not, whatever the style sheet says of the list's items.
#pragma once

#include <QStyledItemDelegate>

namespace jobs {

class JobModel;

class JobRowDelegate final : public QStyledItemDelegate
{
  public:
    JobRowDelegate(const JobModel *model, QObject *parent);

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    const JobModel *m_model;
};

} // namespace jobs
