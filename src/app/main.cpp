// Quorvix: the program entry.
#include "app/main_form.h"
#include "archive/archive_path.h"
#include "platform/application.h"

#include <QFileInfo>
#include <QTimer>
#include <string>

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    TForm1 form;
    form.show();
    // quorvix ARCHIVE opens the archive as folders; quorvix PICTURE (a file, or a path into an
    // archive) shows that picture in the preview; quorvix FOLDER shows the places at that folder.
    if (argc > 1) {
        const std::string path = argv[1];
        QTimer::singleShot(0, &form, [&form, path] {
            // ARCHIVE/ and ARCHIVE/FOLDER/ list that folder with its sub-folders.
            std::string archive, inner;
            if (QFileInfo(QString::fromStdString(path)).isDir())
                form.BrowseFolder(path);  // quorvix FOLDER: the places, that folder selected
            else if (!SplitArchivePath(path, true, archive, inner) || (!inner.empty() && inner.back() != '/'))
                form.ShowPicture(path);
            else
                form.OpenArchive(archive, inner);
        });
    }
    return app.exec();
}
