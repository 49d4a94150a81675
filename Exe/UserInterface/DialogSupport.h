// What every small dialog of the program shares: the dialog font, placement
// over the main window when shown, and the local-path pieces the dialogs show.
#pragma once

#include <QString>

class QDialog;
class QWidget;

// Gives the widget the user-interface font (ApplyUIFont).
void ApplyDialogFont(QWidget* widget);

// The main form as a widget; nullptr when there is none or it is no widget.
QWidget* MainWidget();

// The window a question belongs to: the progress window while a job shows
// one (so the question comes in front of it), else the main window.
QWidget* QuestionOwner();
// Makes a dialog without a parent a child window of QuestionOwner, staying
// on top as its owner does, so that it opens in front of it.
void OwnToQuestionOwner(QDialog& dialog);

// Lays the dialog out, places it in front of the window it belongs to
// (OwnToQuestionOwner), centres it over the main window (CenterForm) and runs
// it modally; answers the modal result.
int ExecCentered(QDialog& dialog);

// The part of a local path after its last "/" (the whole text without one).
QString LocalNamePart(const QString& path);
// The part of a local path up to and including its last "/" (empty without one).
QString LocalFolderPart(const QString& path);
// The folder's path ending with one "/" (added when it has none); empty stays empty.
QString WithSlash(const QString& folder);
// A local path as the user typed it, taken the way a dialog shows it: "~" and
// "~/..." start at the home folder, any other relative path at Folder (it
// stays relative when Folder is empty). Empty stays empty; the rest of the
// text is kept as typed.
QString PathTypedIn(const QString& Text, const QString& Folder);
// The path without the extension of its name part (from its last "." that is
// not the name's first character); the whole path when it has none.
QString LocalPathWithoutExtension(const QString& path);

// Format with its first "%s" replaced by Arg and every "%%" by "%"; the rest
// of Format is kept as it stands.
QString FormatWithString(const QString& Format, const QString& Arg);

// The application's title: what the taskbar shows for the program. Kept here
// and given to the main form's window, whose entry the taskbar shows.
QString ApplicationTitle();
void SetApplicationTitle(const QString& Title);
