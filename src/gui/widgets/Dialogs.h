#pragma once

#include <exception>

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

// Every message box, confirmation box and input box of the program goes through here, so a
// test can answer them by installing a handler. The real box is always built, exactly as the
// user would get it; without a handler it is shown, with one the handler sees it and answers
// in the user's place.
namespace Dialogs {

enum class Kind { Message, Confirm, Input, SaveFile };

struct Request {
    Kind kind;
    QString caption;
    QString text;  // message, question or prompt; for SaveFile the suggested file path
    // The box as built: a QMessageBox for Message and Confirm, a QInputDialog for Input; null
    // for SaveFile. Valid only while the handler runs.
    QDialog *dialog = nullptr;
};

struct Answer {
    bool accepted = false;  // OK/Yes; false for No/Cancel
    QString text;           // typed text, for Input; the chosen path, for SaveFile
};

using Handler = std::function<Answer(const Request &)>;
void setHandler(Handler handler);  // an empty handler restores the real boxes

// The texts of the boxes often come from outside (a server's reply, a file, an error of the
// system) and are always shown as they are, never read as markup.
void showMessage(QWidget *parent, const QString &caption, const QString &text);
bool confirm(QWidget *parent, const QString &caption, const QString &question);
// An error's message in the program's plain message box, over the active window: what the
// framework's error box shows for an error that escapes a handler.
void showError(const std::exception &error);
std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &initial);
// The file to save to; none when the user cancels. filter as QFileDialog takes it.
std::optional<QString> saveFileName(QWidget *parent, const QString &caption,
                                    const QString &suggestedPath, const QString &filter);

}  // namespace Dialogs
