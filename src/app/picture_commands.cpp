/*
 * Builds the picture entries of a view's menu and reads their keys, both reaching the view's Turn
 * and CopyPicture, which hands the copy to the view's own copier.
 */
#include "app/picture_commands.h"

#include <QMenu>

#include "app/picture_copier.h"
#include "view/ovanta_view.h"

namespace {

// A view that shows an animation's frames offers no turns, even while it shows a picture.
bool Turnable(TOvantaView& view) { return view.ShowsPicture() && !view.Animation().ShowsFrames(); }

}  // namespace

void AddPictureCommands(QMenu& menu, TOvantaView& view) {
    const bool turnable = Turnable(view);
    // Whether turns are enabled is read once, when the menu is built; each action's slot captures
    // only the view, which is also the connection's context.
    auto turn = [&menu, &view, turnable](const char* caption, TOVViewTurn how) {
        menu.addAction(caption, &view, [&view, how] { view.Turn(how); })->setEnabled(turnable);
    };
    turn("Rotate Right\tCtrl+R", TOVViewTurn::RotateRight);
    turn("Rotate Left\tCtrl+Shift+R", TOVViewTurn::RotateLeft);
    turn("Flip Horizontally", TOVViewTurn::FlipHorizontal);
    turn("Flip Vertically", TOVViewTurn::FlipVertical);
    menu.addAction("Copy Picture\tCtrl+Shift+C", &view, [&view] { CopyPicture(view); })->setEnabled(view.ShowsPicture());
}

bool HandlePictureKey(TOvantaView& view, int key, Qt::KeyboardModifiers modifiers) {
    // Only the keypad flag is dropped, so any other extra modifier, such as Alt, makes every
    // comparison below fail.
    const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
    // The comma operator runs the command, then answers true.
    if (key == Qt::Key_R && plain == Qt::ControlModifier) return view.Turn(TOVViewTurn::RotateRight), true;
    if (key == Qt::Key_R && plain == (Qt::ControlModifier | Qt::ShiftModifier)) return view.Turn(TOVViewTurn::RotateLeft), true;
    if (key == Qt::Key_C && plain == (Qt::ControlModifier | Qt::ShiftModifier)) return CopyPicture(view), true;
    return false;
}

bool CopyPicture(TOvantaView& view) { return TOVPictureCopier::Of(view).Copy(view); }
