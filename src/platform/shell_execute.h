#pragma once
// Opens a document or address with the desktop's default handler, and the other verbs a file
// manager offers. GUI thread.
#include <string>

class QWidget;

enum TShellExecuteVerb { sevDefault = 0, sevEdit = 1, sevExplore = 2, sevOpen = 3, sevPrint = 4, sevProperties = 5 };

bool ShellOpen(const std::string& target);
// Performs verb on a file. Raises EOVException "Shell execute error #%d" (31: no application is
// associated with the file's type, 2: the file does not exist) or the file manager's reason.
void ShellOpenFile(QWidget* owner, const std::string& fileName, TShellExecuteVerb verb = sevDefault);
// The desktop file of the application associated with the file's type, or empty text.
std::string AssociatedApplication(const std::string& fileName);
// Empty when an application is set for the kind of file the name says (it need not exist);
// else the error ShellOpenFile would raise for it.
std::string NoApplicationError(const std::string& fileName);
// What that error says for the kind of file the name says.
std::string NoApplicationText(const std::string& fileName);
// Asks the desktop's file manager (org.freedesktop.FileManager1 over D-Bus) to show the
// properties of a file or folder. False with the reason in error when none answers.
bool ShellShowProperties(const std::string& path, std::string& error);
