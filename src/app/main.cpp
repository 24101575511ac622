// Quorvix: the program entry.
#include "app/main_form.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    TForm1 form;
    form.show();
    return app.exec();
}
