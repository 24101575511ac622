#pragma once
// The application object. An exception that escapes an event handler is shown in a critical
// message box and the event loop goes on. GUI thread.
#include <QApplication>
#include <functional>
#include <string>

class TOVApplication : public QApplication {
    Q_OBJECT
public:
    TOVApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the message box (tests).
    std::function<void(const std::string& message)> OnException;

private:
    void ShowException(const std::string& message);
    int depth_ = 0;  // events delivered inside events
};
