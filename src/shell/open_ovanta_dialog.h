#pragma once
// TOpenOvantaDialog: the open-file dialog whose type filter is built from the format table, with
// a preferred type first. Qt's own file dialog (not the platform's). GUI thread.
#include <QStringList>
#include <memory>
#include <string>

#include "image/dialog_filter.h"

class QFileDialog;
class QWidget;

class TOpenOvantaDialog {
public:
    explicit TOpenOvantaDialog(QWidget* parent = nullptr) : parent_(parent) {}

    bool AutoSetFilter() const { return autoSetFilter_; }
    void SetAutoSetFilter(bool value);
    int AutoSetFilterFileType() const { return autoSetFilterFileType_; }
    void SetAutoSetFilterFileType(int value);
    TOVShowFormats ShowFormats = ovsfImagesAndVideos;
    std::string ExtendedFilters;
    // "Caption|patterns|Caption|patterns..." as the format table gives it.
    std::string Filter;
    int FilterIndex = 1;  // 1 is the first entry
    std::string FileName;
    std::string Title;
    bool ModernDialog = false;

    // Shows the dialog modally; true when a file was chosen (then in FileName).
    bool Execute();
    // The dialog Execute shows, set up but not shown (tests).
    std::unique_ptr<QFileDialog> MakeDialog();

    // Qt's filters from a filter text: each caption keeps its words but lists every pattern in its
    // brackets, because Qt matches only what the brackets hold.
    static QStringList QtNameFilters(const std::string& filter);

private:
    void RebuildFilter();

    QWidget* parent_;
    bool autoSetFilter_ = true;
    int autoSetFilterFileType_ = -1;
};
