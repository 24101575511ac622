/*
 * Uses the application object's thread when one exists; otherwise the main thread, whose thread id
 * equals the process id.
 */
#include "platform/gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <sys/syscall.h>
#include <unistd.h>

namespace ov {

bool IsGuiThread() {
    if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return ::syscall(SYS_gettid) == ::getpid();
}

}  // namespace ov
