// The base reads the screen without linking QtGui: it must see what the GUI application sees.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/screen_metrics.h"

TEST(ScreenMetrics, LogicalDpiIsThePrimaryScreens) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(ScreenLogicalDpi(), screen->logicalDotsPerInch());
}
