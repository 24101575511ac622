#include "app/file_info_command.h"

#include <QString>

#include "core/string_utils.h"
#include "mview/mview_texts.h"
#include "mview/ovanta_mview.h"
#include "platform/message_box.h"

std::string TOVFileInfoCommand::Text(int index) const {
    if (index < 0 || index >= view_.EntryCount()) return {};
    const std::string path = view_.EntryFileName(index);
    const std::string name = ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(path));
    const std::string item = std::to_string(view_.EntryUserValue(index));
    const int kind = view_.EntryKind(index);
    // A folder known only from the paths below it has no item of its own, so no index; nor has
    // anything on disk.
    const bool noItem = view_.EntryOnDisk(index);
    if (kind == 2) return view_.EntryUserValue(index) < 0 ? "Folder: " + name : "Zip Index: " + item + "\r\nFolder: " + name;
    if (kind != 0 && kind != 1) return {};
    // Sizes are 64-bit: archives hold files past 4 GiB.
    std::string text = (noItem ? std::string() : "Zip Index: " + item + "\r\n") + (kind == 0 ? "Image: " : "File: ") + name +
                       "\r\nCreate Date: " + DateAndTimeOfDayText(view_.EntryCreateDate(index)) +
                       "\r\nEdit Date: " + DateAndTimeOfDayText(view_.EntryEditDate(index)) +
                       "\r\nSize: " + std::to_string(view_.EntryFileSize(index) / 1024) + " KB";
    if (kind == 0) {
        // The picture's own size, not its thumbnail's; one not read yet is read on a worker.
        text += "\r\nDimension: " + (view_.EntryPictureKnown(index)
                                           ? std::to_string(view_.EntryOriginalWidth(index)) + " x " +
                                                 std::to_string(view_.EntryOriginalHeight(index))
                                           : std::string(kDimensionBeingRead));
    }
    return text;
}

// What is known shows at once; a picture not read yet is asked of the thumbnail workers (a
// deep item of a solid archive may take a while) and the box takes its size when it comes.
void TOVFileInfoCommand::Show(int index) {
    const std::string text = Text(index);
    if (text.empty()) return;
    awaitedName_.clear(), change_ = nullptr;
    auto change = ov::ShowChangingMessage(&owner_, QString::fromStdString(text));
    if (text.find(kDimensionBeingRead) == std::string::npos) return;
    if (!view_.QueueEntryLoad(index, 0)) {
        change(QString::fromStdString(Text(index)));
        return;
    }
    awaitedName_ = view_.EntryFileName(index);
    change_ = std::move(change);
}

void TOVFileInfoCommand::PictureSettled(int index) {
    if (!change_ || index < 0 || view_.EntryFileName(index) != awaitedName_) return;
    const auto change = std::move(change_);
    awaitedName_.clear(), change_ = nullptr;
    change(QString::fromStdString(Text(index)));
}
