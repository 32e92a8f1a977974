/*
 * Gives each name in a port list its hover text, judged against one scan of the devices, then
 * widens the drop-down to its longest name.
 */
#include "PortList.h"

#include "PortNames.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>

void DescribePortList(QComboBox* list) {
    const QStringList found = FoundSerialDevicePaths();
    for (int i = 0; i < list->count(); ++i) {
        const QString name = list->itemText(i);
        list->setItemData(i, PortItemText(name, PresenceOfPort(name, found)), Qt::ToolTipRole);
    }
    QAbstractItemView* view = list->view();
    const int frame = 2 * view->frameWidth();
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // The column hint covers the cells alone, so the frame and a scroll bar need room beside them.
    view->setMinimumWidth(view->sizeHintForColumn(0) + frame + scrollBar);
}
