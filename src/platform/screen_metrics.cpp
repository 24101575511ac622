#include "platform/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>

double ScreenLogicalDpi() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 96.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}
