#pragma once
// The commands on the picture a view shows, shared by the window's preview and full screen:
// turns and flips of what is shown (never of the file) and Copy Picture. GUI thread.
#include <Qt>

class QMenu;
class TOvantaView;

// Rotate Right (Ctrl+R), Rotate Left (Ctrl+Shift+R), the two flips and Copy Picture
// (Ctrl+Shift+C), enabled while the view shows a picture that can be turned or copied.
void AddPictureCommands(QMenu& menu, TOvantaView& view);

// The commands' keys; false for any other key.
bool HandlePictureKey(TOvantaView& view, int key, Qt::KeyboardModifiers modifiers);

// Puts the picture as shown on the clipboard as an image (in full, a moment later, when the
// view shows a reduced decode); false when none is shown.
bool CopyPicture(TOvantaView& view);
