/*
 * Shows and restores the application-wide wait cursor, but only when the application object is a
 * QGuiApplication; otherwise both calls do nothing.
 */
#include "platform/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

void PushWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void PopWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}
