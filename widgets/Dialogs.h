#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Every message box, confirmation box and input box of the program goes through here, so a
// test can answer them by installing a handler. Without one, real modal boxes are shown.
namespace Dialogs {

enum class Kind { Message, Confirm, Input };

struct Request {
    Kind kind;
    QString caption;
    QString text;  // message, question or prompt
};

struct Answer {
    bool accepted = false;  // OK/Yes; false for No/Cancel
    QString text;           // typed text, for Input
};

using Handler = std::function<Answer(const Request &)>;
void setHandler(Handler handler);  // an empty handler restores the real boxes

void showMessage(QWidget *parent, const QString &caption, const QString &text);
bool confirm(QWidget *parent, const QString &caption, const QString &question);
std::optional<QString> inputText(QWidget *parent, const QString &caption,
                                 const QString &prompt, const QString &initial);

}  // namespace Dialogs
