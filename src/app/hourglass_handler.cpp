/*
 * Pushes the wait cursor on construction and pops it on destruction.
 */
#include "app/hourglass_handler.h"

#include "platform/wait_cursor.h"

THourglassHandler::THourglassHandler() { PushWaitCursor(); }
// Pops only the push this handler's constructor made.
THourglassHandler::~THourglassHandler() { PopWaitCursor(); }
