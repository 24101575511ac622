// The main window's command area: its controls, their places, what they are connected to, and the
// keyboard shortcuts.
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
#include "app/panel.h"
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

namespace {

// The command area's controls, named as the window's tests and settings know them.
template <typename TWidget>
TWidget* Named(TWidget* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = Named(new QComboBox(parent), name);
    box->addItems(items);
    box->setMaxVisibleItems(15);
    box->setMinimumWidth(200);
    return box;
}

}  // namespace

// --- the command area, its connections and the shortcuts ---

void TForm1::BuildCommands() {
    pnlMain_ = MakePanel(this, "pnlMain");
    pnlMain_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(pnlMain_);
    grid->setContentsMargins(0, 4, 8, 4);
    grid->setVerticalSpacing(4);
    auto label = [this](const char* caption, const char* name) { return Named(new QLabel(caption, pnlMain_), name); };
    auto button = [this](const char* caption, const char* name) { return Named(new QPushButton(caption, pnlMain_), name); };
    auto list = [this](const char* name, const QStringList& items) { return NewList(pnlMain_, name, items); };
    auto check = [this](const char* caption, const char* name, bool checked) {
        auto* box = Named(new QCheckBox(caption, pnlMain_), name);
        box->setChecked(checked);
        return box;
    };

    QLabel* label3 = label("Zip Filename:", "Label3");
    edtZipFile_ = new QLineEdit(pnlMain_);
    edtZipFile_->setObjectName("edtZipFile");
    edtZipFile_->setReadOnly(true);
    edtZipFile_->setFocusPolicy(Qt::ClickFocus);
    label3->setBuddy(edtZipFile_);
    btnSelectZip_ = button("Select Zip", "btnSelectZip");
    btnOpenParent_ = button("Go Up", "btnOpenParent");
    btnOpenParent_->setEnabled(false);

    QLabel* lblContent = label("Zip Content:", "lblContent");
    cmbContent_ = list("cmbContent", {"Zip Folders: Show hierarchal view", "Flat View: Show all files"});
    lblContent->setBuddy(cmbContent_);
    chkLoadOnDemand_ = check("Load on Demand", "chkLoadOnDemand", true);
    progressBar1_ = new QProgressBar(pnlMain_);
    progressBar1_->setObjectName("ProgressBar1");
    progressBar1_->setRange(0, 100);
    // Showing and hiding the bar must not move anything.
    QSizePolicy keep = progressBar1_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar1_->setSizePolicy(keep);
    progressBar1_->setVisible(false);
    btnCancel_ = button("Cancel", "btnCancel");
    btnCancel_->setSizePolicy(keep);
    btnCancel_->setVisible(false);
    btnFileInfo_ = button("Show File Info...", "btnFileInfo");

    QLabel* lblSorting = label("Sorting:", "lblSorting");
    cmbSorting_ = list("cmbSorting", {"Original (on Fill only)", "Filename", "File Extension", "File Size", "Create Date",
                                      "Edit Date", "Random", "Filename (natural)", "Date taken"});
    lblSorting->setBuddy(cmbSorting_);
    chkAscending_ = check("Ascending", "chkAscending", true);

    QLabel* label1 = label("View Style:", "Label1");
    cmbStyle_ = list("cmbStyle", {"Thumbnails", "Details", "Columns", "Filenames"});
    label1->setBuddy(cmbStyle_);
    chkShowFileHint_ = check("Show File Hint", "chkShowFileHint", false);
    chkShowPreview_ = check("Show Image Preview", "chkShowPreview", true);
    chkShowMetadata_ = check("Show Metadata", "chkShowMetadata", false);
    btnExtractFile_ = button("Extract Selected Files to...", "btnExtractFile");
    btnExtractAll_ = button("Extract All Files To...", "btnExtractAll");
    btnSlideshow_ = button("Slideshow", "btnSlideshow");

    // A button or box used with the mouse leaves the keyboard where it was (in the grid): they
    // take the focus from Tab and their mnemonics only. The list boxes keep theirs while their
    // list is open (the Return that closes it must not reach the grid), and give it back after.
    for (QWidget* command : std::initializer_list<QWidget*>{btnSelectZip_, btnOpenParent_, chkLoadOnDemand_, btnCancel_,
                                                            btnFileInfo_, chkAscending_, chkShowFileHint_, chkShowPreview_,
                                                            chkShowMetadata_, btnExtractFile_, btnExtractAll_, btnSlideshow_})
        command->setFocusPolicy(Qt::TabFocus);

    PlaceCommands(grid, {label3, lblContent, lblSorting, label1});
    ConnectCommands();
}

void TForm1::PlaceCommands(QGridLayout* grid, const std::array<QLabel*, 4>& labels) {
    auto [label3, lblContent, lblSorting, label1] = labels;
    // Four rows as the command area has them: the archive, the content and progress, sorting,
    // style and extraction; the name box and the gap in the middle take the spare width. In a
    // window too narrow for that, the buttons go to two rows below.
    using Cell = TCommandCell;
    std::vector<TCommandPlacement> places = {
        {label3, Cell{0, 0}, Cell{0, 0}},
        {edtZipFile_, Cell{0, 1, 1, 5}, Cell{0, 1, 1, 4}},
        {btnSelectZip_, Cell{0, 6}, Cell{4, 0}},
        {btnOpenParent_, Cell{0, 7}, Cell{4, 1, 1, 1, Qt::AlignLeft}},
        {lblContent, Cell{1, 0}, Cell{1, 0}},
        {cmbContent_, Cell{1, 1}, Cell{1, 1}},
        {chkLoadOnDemand_, Cell{1, 2}, Cell{1, 2}},
        {progressBar1_, Cell{1, 4, 1, 2}, Cell{1, 3}},
        {btnCancel_, Cell{1, 6}, Cell{1, 4, 1, 1, Qt::AlignLeft}},
        {btnFileInfo_, Cell{1, 7}, Cell{4, 2, 1, 1, Qt::AlignLeft}},
        {lblSorting, Cell{2, 0}, Cell{2, 0}},
        {cmbSorting_, Cell{2, 1}, Cell{2, 1}},
        {chkAscending_, Cell{2, 2}, Cell{2, 2}},
        {btnSlideshow_, Cell{2, 7}, Cell{4, 3, 1, 1, Qt::AlignLeft}},
        {label1, Cell{3, 0}, Cell{3, 0}},
        {cmbStyle_, Cell{3, 1}, Cell{3, 1}},
        {chkShowFileHint_, Cell{3, 2}, Cell{3, 2}},
        {chkShowPreview_, Cell{3, 3}, Cell{3, 3}},
        {chkShowMetadata_, Cell{3, 4, 1, 1, Qt::AlignLeft}, Cell{3, 4, 1, 1, Qt::AlignLeft}},
        {btnExtractFile_, Cell{3, 5, 1, 2, Qt::AlignRight}, Cell{5, 0, 1, 2, Qt::AlignLeft}},
        {btnExtractAll_, Cell{3, 7}, Cell{5, 2, 1, 2, Qt::AlignLeft}},
    };
    new TCommandArea(pnlMain_, grid, std::move(places), [](QGridLayout& layout, bool narrow) {  // owned by the panel
        layout.setColumnStretch(4, 1);
        if (!narrow) layout.setColumnMinimumWidth(5, 160);
    });
}

void TForm1::ConnectCommands() {
    connect(btnSelectZip_, &QPushButton::clicked, this, [this] { btnSelectZipClick(); });
    connect(btnOpenParent_, &QPushButton::clicked, this, [this] { btnOpenParentClick(); });
    // After the key that chose it is done: the fill gives the grid the focus, and the Return that
    // closed the list would reach it there and open the current entry.
    connect(cmbContent_, &QComboBox::activated, this,
            [this] { QMetaObject::invokeMethod(this, [this] { cmbContentChange(); }, Qt::QueuedConnection); });
    // A choice made, the keys go back to the grid once the list has closed (its closing gives the
    // box the focus again).
    for (QComboBox* box : {cmbContent_, cmbSorting_, cmbStyle_})
        connect(box, &QComboBox::activated, this, [this, box] { ReturnKeysToGridAfter(box); });
    connect(btnFileInfo_, &QPushButton::clicked, this, [this] { btnFileInfoClick(); });
    connect(cmbSorting_, &QComboBox::activated, this, [this] { cmbSortingChange(); });
    connect(chkAscending_, &QCheckBox::clicked, this, [this] { cmbSortingChange(); });
    connect(cmbStyle_, &QComboBox::activated, this, [this] { cmbStyleChange(); });
    connect(chkShowFileHint_, &QCheckBox::toggled, this, [this] { chkShowFileHintClick(); });
    connect(chkShowPreview_, &QCheckBox::clicked, this, [this] { chkShowPreviewClick(); });
    connect(chkShowMetadata_, &QCheckBox::toggled, this, [this] { ShowMetadataChanged(); });
    connect(btnExtractFile_, &QPushButton::clicked, this, [this] { btnExtractFileClick(); });
    connect(btnExtractAll_, &QPushButton::clicked, this, [this] { btnExtractAllClick(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TForm1::InstallShortcuts() {
    // Desktop conventions where the commands have no key of their own; the buttons tell them.
    auto add = [this](const QKeySequence& keys, QWidget* context, Qt::ShortcutContext scope, std::function<void()> run) {
        auto* shortcut = new QShortcut(keys, context);  // owned by its widget
        shortcut->setContext(scope);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    add(QKeySequence::Open, this, Qt::WindowShortcut, [this] { btnSelectZipClick(); });
    add(QKeySequence(Qt::Key_F5), this, Qt::WindowShortcut, [this] { Reload(); });
    // The preview's zoom keys work from the grid too (the tree keeps + and - for its nodes, and
    // text fields their characters).
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Equal, Qt::Key_Minus, Qt::Key_0, Qt::Key_1})
        add(QKeySequence(key), ovantaMView1_, Qt::WidgetShortcut, [this, key] {
            if (ovantaView1_->isVisible()) ovantaView1_->ZoomKey(key);
        });
    auto up = [this] {
        if (btnOpenParent_->isEnabled()) btnOpenParentClick();
    };
    add(QKeySequence(Qt::ALT | Qt::Key_Up), this, Qt::WindowShortcut, up);
    add(QKeySequence(Qt::Key_Backspace), ovantaMView1_, Qt::WidgetShortcut, up);
    add(QKeySequence(Qt::Key_Backspace), ovFolderTree1_, Qt::WidgetShortcut, up);
    add(QKeySequence(Qt::Key_Return), ovantaMView1_, Qt::WidgetShortcut, [this] { OvantaMView1DblClick(); });
    add(QKeySequence(Qt::Key_Enter), ovantaMView1_, Qt::WidgetShortcut, [this] { OvantaMView1DblClick(); });
    // Ctrl+Q once: QKeySequence::Quit is the same keys on X11, and a second shortcut for them
    // would make both ambiguous (neither fires).
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), this, Qt::WindowShortcut, [this] { close(); });
    add(QKeySequence(Qt::Key_F11), this, Qt::WindowShortcut, [this] { fullScreen_->Open(); });
    add(QKeySequence(Qt::Key_F9), this, Qt::WindowShortcut, [this] { OpenReader(); });
    add(QKeySequence(Qt::SHIFT | Qt::Key_F9), this, Qt::WindowShortcut, [this] { OpenReader(true); });
    add(QKeySequence(Qt::CTRL | Qt::Key_I), this, Qt::WindowShortcut, [this] { chkShowMetadata_->toggle(); });
    // The preview's picture commands (full screen has its own keys).
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_R, Qt::CTRL | Qt::SHIFT | Qt::Key_R, Qt::CTRL | Qt::SHIFT | Qt::Key_C})
        add(QKeySequence(keys), this, Qt::WindowShortcut, [this, keys] {
            if (ovantaView1_->isVisible()) HandlePictureKey(*ovantaView1_, keys.key(), keys.keyboardModifiers());
        });
    btnSelectZip_->setToolTip("Choose an archive (Ctrl+O)");
    btnOpenParent_->setToolTip("Show the folder above (Alt+Up, Backspace)");
    btnFileInfo_->setToolTip("Show what is known of the selected entry");
    btnExtractFile_->setToolTip("Extract the selected files, without their folders, into a folder you choose");
    btnExtractAll_->setToolTip("Extract the whole archive, with its folders, into a folder you choose");
    chkShowMetadata_->setToolTip("Show what the picture says about itself: camera, exposure, date, place (Ctrl+I)");
    btnSlideshow_->setToolTip("Show the pictures of this folder one after another, full screen (F11: full screen, F9: reading mode)");
    cmbContent_->setToolTip("Folders of the archive in the tree, or every file at once (F5 reads the archive again)");
    ovantaMView1_->setToolTip({});
}
