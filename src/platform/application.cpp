/*
 * Wraps every event delivery in a try block, so an exception from a handler is reported through
 * ShowException and the event counts as unhandled; while start tracing is on, outermost events
 * taking over 16 ms are traced.
 */
#include "platform/application.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <string>

#include "platform/start_trace.h"

TOVApplication::TOVApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOVApplication::notify(QObject* receiver, QEvent* event) {
    try {
        // Tracing, every stretch over 16 ms that the GUI thread spends in one event is told.
        if (ov::TracingStart() && depth_ == 0) {
            QElapsedTimer clock;
            clock.start();
            ++depth_;
            // Decrements depth_ on return and on an exception alike.
            struct TOut {
                int& depth;
                ~TOut() { --depth; }
            } out{depth_};
            // Taken before delivery, since the handler may destroy the receiver.
            const int type = int(event->type());
            const char* name = receiver->metaObject()->className();
            const bool result = QApplication::notify(receiver, event);
            if (clock.elapsed() > 16)
                ov::TraceStart(("GUI thread busy " + std::to_string(clock.elapsed()) + " ms in event " + std::to_string(type) +
                                " to " + name).c_str());
            return result;
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException("Unknown error");
    }
    // Reached only after an exception: the event is reported as not handled.
    return false;
}

void TOVApplication::ShowException(const std::string& message) {
    // When OnException is set, no message box is shown.
    if (OnException) {
        OnException(message);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationDisplayName().isEmpty() ? QStringLiteral("Quorvix") : applicationDisplayName(),
                          QString::fromStdString(message));
}
