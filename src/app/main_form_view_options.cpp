// The main window's handlers of the view's options: sorting, the grid's style, the preview and
// metadata panes, file hints and File Info.
#include "app/main_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "app/command_area.h"
#include "app/extraction_commands.h"
#include "app/hourglass_handler.h"
#include "app/metadata_panel.h"
#include "app/picture_commands.h"
#include "app/startup_provisioning.h"
#include "archive/archive_path.h"
#include "archive/seven_zip_reader.h"
#include "core/file_format_registry.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "mview/mview_texts.h"
#include "shell/ovanta_mio.h"
#include "platform/exceptions.h"
#include "platform/input_box.h"
#include "platform/message_box.h"
#include "platform/open_copies.h"
#include "platform/shell_execute.h"
#include "platform/start_trace.h"
#include "shell/file_drag_drop.h"
#include "startup/services.h"

// --- the view's options: sorting, style, the preview, the metadata and hints ---

void TForm1::cmbSortingChange() { Resort(true); }

// followSelection: the view scrolls to the selected file in its new place (the user sorted);
// otherwise it stays where the user looks (the dates of pictures came).
void TForm1::Resort(bool followSelection) {
    static const TOVOvantaMViewSortBy keys[] = {ovsbNone,     ovsbFilename, ovsbFileExtension, ovsbFileSize, ovsbCreateDate,
                                                ovsbEditDate, ovsbRandom,   ovsbNaturalFilename, ovsbDateTaken};
    const int index = cmbSorting_->currentIndex();
    const TOVOvantaMViewSortBy key = index >= 0 && index < int(std::size(keys)) ? keys[index] : ovsbNone;
    // The selected file stays selected wherever the new order puts it.
    const int selected = ovantaMView1_->SelectedIndex();
    const std::string kept = selected >= 0 ? ovantaMView1_->EntryFileName(selected) : std::string();
    const int left = ovantaMView1_->ViewX(), top = ovantaMView1_->ViewY();
    ovantaMView1_->Sort(key, chkAscending_->isChecked(), true);
    if (!kept.empty()) SelectEntryNamed(kept, followSelection);
    if (!followSelection) ovantaMView1_->SetViewXY(left, top);
}

// A column's caption clicked: the entries in its order (the Sorting box and Ascending follow); a
// second click on the same column reverses it.
void TForm1::SortByColumn(int column) {
    int key = -1;  // the Sorting box's item
    switch (column) {
    case ovdtFilename:
    case ovdtFilenameNoExt: key = 1; break;
    case ovdtFileType:
    case ovdtFileExt: key = 2; break;
    case ovdtFileSize: key = 3; break;
    case ovdtFileCreateDate:
    case ovdtFileCreateDateTime:
    case ovdtFileCreateDateAndSize: key = 4; break;
    case ovdtFileEditDate:
    case ovdtFileEditDateTime:
    case ovdtFileEditDateAndSize: key = 5; break;
    default: return;  // a column with no order of its own
    }
    if (cmbSorting_->currentIndex() == key) chkAscending_->setChecked(!chkAscending_->isChecked());
    else cmbSorting_->setCurrentIndex(key), chkAscending_->setChecked(true);
    cmbSortingChange();
}

void TForm1::cmbStyleChange() {
    static const TOVMStyle styles[] = {ovmsFlat, ovmsFlatAndWide, ovmsColumns, ovmsFilenames};
    const int index = cmbStyle_->currentIndex();
    if (index < 0 || index >= 4) return;
    ovantaMView1_->AutoAdjustStyle = true;
    ovantaMView1_->SetStyle(styles[index]);
}

void TForm1::chkShowPreviewClick() {
    if (chkShowPreview_->isChecked()) {
        ovantaView1_->SetShowButtons(ButtonBit(ovbtPrevious) | ButtonBit(ovbtNext) | ButtonBit(ovbtZoomIn) |
                                     ButtonBit(ovbtZoomOut));
        ovantaMView1_->SetAttachedOvantaView(ovantaView1_);
        ovantaView1_->setVisible(true);
    } else {
        ovantaView1_->SetShowButtons(0);
        ovantaMView1_->SetAttachedOvantaView(nullptr);
        ovantaView1_->Blank();
        ovantaView1_->setVisible(false);  // its room goes to the grid
    }
}

// The panel shows the preview's picture: its metadata is read by the preview's loads, from the
// bytes they decoded, while the panel is shown. Shown again, it has the picture on screen read anew.
void TForm1::ShowMetadataChanged() {
    const bool wanted = chkShowMetadata_->isChecked();
    metadataWanted_ = wanted;
    metadataPanel_->setVisible(wanted);
    if (wanted && metadataPanel_->width() < kMetadataPanelWidth) {
        // Room for it from the grid, which has the most.
        auto* splitter = qobject_cast<QSplitter*>(metadataPanel_->parentWidget());
        QList<int> sizes = splitter ? splitter->sizes() : QList<int>();
        const int panel = splitter ? splitter->indexOf(metadataPanel_) : -1, grid = splitter ? splitter->indexOf(ovantaMView1_) : -1;
        if (panel >= 0 && grid >= 0) {
            const int taken = std::min(kMetadataPanelWidth, std::max(0, sizes[grid] - 200));
            sizes[grid] -= taken;
            sizes[panel] = taken;
            splitter->setSizes(sizes);
        }
    }
    if (!wanted) {
        metadataPanel_->Clear();
        return;
    }
    // While a load or a turn runs, once its picture is in place.
    metadataReloadPending_ = ovantaView1_->isVisible() && !ovantaView1_->Reload() && ovantaView1_->LoadRunning();
}

void TForm1::MetadataRead(std::shared_ptr<const TOVPictureMetadata> metadata) {
    if (!metadataWanted_) return;
    const int index = ovantaMView1_->SelectedIndex();
    const std::string path = index >= 0 ? ovantaMView1_->EntryFileName(index) : std::string();
    metadataPanel_->Show(std::move(metadata), QString::fromStdString(ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(path))));
}

void TForm1::chkShowFileHintClick() { ovantaMView1_->SetShowThumbnailHint(chkShowFileHint_->isChecked()); }

std::string TForm1::FileInfoText(int index) { return fileInfo_->Text(index); }

void TForm1::btnFileInfoClick() { fileInfo_->Show(ovantaMView1_->SelectedIndex()); }

void TForm1::ReturnKeysToGridAfter(QComboBox* box) {
    QTimer::singleShot(0, this, [this, box] {
        if (box->view()->isVisible()) return ReturnKeysToGridAfter(box);
        // Still with the box, or with its closed list: nothing else has taken the keys meanwhile.
        QWidget* now = QApplication::focusWidget();
        if (!now || now == box || now->window() == box->view()->window()) ovantaMView1_->setFocus(Qt::OtherFocusReason);
    });
}

void TForm1::FileInfoPictureSettled(int index) { fileInfo_->PictureSettled(index); }
