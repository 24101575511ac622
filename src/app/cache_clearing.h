#pragma once
// TOVCacheClearing: empties the thumbnail cache on a thread of its own (a large cache takes a
// while, and the window must not stop meanwhile) and says on the GUI thread what was freed.
// Created and used on the GUI thread.
#include <QObject>
#include <QString>
#include <functional>
#include <thread>

class QWidget;

class TOVCacheClearing : public QObject {
    Q_OBJECT
public:
    explicit TOVCacheClearing(QWidget* owner);
    // Waits for a clearing that still runs.
    ~TOVCacheClearing() override;
    bool Running() const { return worker_.joinable() && !finished_; }
    void Start();
    // The outcome, on the GUI thread; a message box shows it when this is not set.
    std::function<void(bool cleared, const QString& text)> OnDone;

private:
    void Finished(bool cleared, const QString& text);
    QWidget* owner_;
    bool finished_ = false;
    std::thread worker_;
};
