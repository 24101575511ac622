// Quorvix: the program entry.
#include "app/main_form.h"
#include "platform/application.h"

#include <QTimer>
#include <string>

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    app.setDesktopFileName("quorvix");
    TForm1 form;
    form.show();
    // quorvix ARCHIVE, ARCHIVE/FOLDER/, FOLDER or PICTURE, once the window is up.
    if (argc > 1) {
        const std::string path = argv[1];
        QTimer::singleShot(0, &form, [&form, path] { form.OpenCommandLine(path); });
    }
    return app.exec();
}
