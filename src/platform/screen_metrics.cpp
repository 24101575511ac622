#include "platform/screen_metrics.h"

#include <QCoreApplication>
#include <QVariant>

// Read through Qt's properties of the application and the screen, so that the widget-free
// libraries (core's display scale) need no QtGui.
double ScreenLogicalDpi() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication")) return 96.0;
    const QObject* screen = qvariant_cast<QObject*>(app->property("primaryScreen"));
    return screen ? screen->property("logicalDotsPerInch").toDouble() : 96.0;
}
