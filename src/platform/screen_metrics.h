#pragma once
// The primary screen's logical DPI (96 when there is no screen). GUI thread.
double ScreenLogicalDpi();
