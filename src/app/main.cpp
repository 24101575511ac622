// Quorvix: the program entry.
#include "app/main_form.h"
#include "platform/application.h"

#include <QTimer>
#include <string>

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    TForm1 form;
    form.show();
    // quorvix PICTURE: the picture (a file, or a path into an archive) in the preview.
    if (argc > 1) {
        const std::string picture = argv[1];
        QTimer::singleShot(0, &form, [&form, picture] { form.ShowPicture(picture); });
    }
    return app.exec();
}
