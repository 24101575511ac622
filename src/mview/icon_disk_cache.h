#pragma once
// Icons as drawn, kept on disk (the user's cache folder, quorvix/icons/<theme>/): drawing one from
// the icon theme often means decoding its 512-pixel picture, tens of milliseconds on the GUI
// thread in the first screen's paint; reading it back is a fraction of one. Another theme, or
// the theme changed on disk (its index file's time), starts afresh. GUI thread.
#include <QImage>
#include <functional>
#include <string>

// The icon kept under name at size, or draw() drawn and kept. Without a cache folder, drawn.
QImage CachedIcon(const std::string& name, int size, const std::function<QImage()>& draw);
