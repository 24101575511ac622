#pragma once
// The busy (hourglass) cursor over the whole application. GUI thread only.
void PushWaitCursor();
void PopWaitCursor();
