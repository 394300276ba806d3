#include "gui/widgets/Dialogs.h"

#include "ProgramInfo.h"

#include <QApplication>

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include <utility>

// Texts of the boxes often hold names and messages from outside (a server's name, a panel's
// reply); they are always shown as plain text, so markup in them shows as typed.
namespace Dialogs {

namespace {

Handler &installedHandler()
{
    static Handler handler;
    return handler;
}

QString windowCaption(const QString &caption)
{
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

// Left to itself a label guesses from the text whether it is markup, so a reply could draw
// pictures, links or any file it names; every text label of a box shows plain text instead.
void showLabelsAsPlainText(QDialog &dialog)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(
            label->textInteractionFlags()
            & ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    }
}

// The message and question boxes, plain text and without links.
void preparePlainBox(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    showLabelsAsPlainText(box);
}

}  // namespace

void setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

void showMessage(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, windowCaption(caption), text, QMessageBox::Ok, parent);
    preparePlainBox(box);
    if (const Handler &handler = installedHandler()) {
        handler(Request{Kind::Message, caption, text, &box});
        return;
    }
    box.exec();
}

bool confirm(QWidget *parent, const QString &caption, const QString &question)
{
    QMessageBox box(QMessageBox::Question, windowCaption(caption), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    preparePlainBox(box);
    // The questions guard actions such as shutting a server down, so a stray Enter must not
    // say yes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (const Handler &handler = installedHandler())
        return handler(Request{Kind::Confirm, caption, question, &box}).accepted;
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &initial)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(windowCaption(caption));
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    showLabelsAsPlainText(dialog);
    if (const Handler &handler = installedHandler()) {
        Answer answer = handler(Request{Kind::Input, caption, prompt, &dialog});
        if (!answer.accepted)
            return std::nullopt;
        return std::move(answer.text);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> saveFileName(QWidget *parent, const QString &caption,
                                    const QString &suggestedPath, const QString &filter)
{
    if (const Handler &handler = installedHandler()) {
        Answer answer = handler(Request{Kind::SaveFile, caption, suggestedPath});
        if (!answer.accepted || answer.text.isEmpty())
            return std::nullopt;
        return std::move(answer.text);
    }
    const QString path =
        QFileDialog::getSaveFileName(parent, windowCaption(caption), suggestedPath, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void showError(const std::exception &error)
{
    showMessage(QApplication::activeWindow(), ApplicationTitle,
                QString::fromLocal8Bit(error.what()));
}

}  // namespace Dialogs
