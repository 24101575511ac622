#include "platform/application.h"

#include <QMessageBox>

TOVApplication::TOVApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOVApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException("Unknown error");
    }
    return false;
}

void TOVApplication::ShowException(const std::string& message) {
    if (OnException) {
        OnException(message);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationDisplayName().isEmpty() ? QStringLiteral("Quorvix") : applicationDisplayName(),
                          QString::fromStdString(message));
}
