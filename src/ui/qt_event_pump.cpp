/*
 * Lets Qt paint and deliver every pending event, input included, whenever the station pumps.
 */
#include "ui/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace qm7rt::ui {

void QtEventPump::pump(Work) { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace qm7rt::ui
