#include "jobs/jobrowdelegate.h"

#include "jobs/jobmodel.h"

namespace jobs {

JobRowDelegate::JobRowDelegate(const JobModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

void JobRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Drawn as a disabled item: the style sheet's rule for those greys the text
    // (its selected-item colour would hide the model's), and the style greys
    // the check box and the picture. The row still takes clicks: the model's
    // flags say what the user may do with it.
    if (m_model && m_model->inMissingJob(index)) {
        option->state &= ~QStyle::State_Enabled;
    }
}

} // namespace jobs
