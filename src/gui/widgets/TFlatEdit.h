#pragma once

#include <QLineEdit>

// A flat, read-only, borderless one-line field that is not a tab stop.
class TFlatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFlatEdit(QWidget *parent = nullptr);
    void setFlatColors(const QColor &background, const QColor &text);
};
