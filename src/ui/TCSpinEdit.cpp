#include "TCSpinEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

TCSpinEdit::TCSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // The value lives in the text alone; the base class's own value tracking stays idle.
    setKeyboardTracking(false);
    setAccelerated(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(lineEdit(), &QLineEdit::textChanged, this, &TCSpinEdit::Change);
    lineEdit()->setText(QString::number(minValue_));
}

bool TCSpinEdit::parse(int& value) const {
    bool ok = false;
    const int parsed = lineEdit()->text().toInt(&ok);
    if (ok) {
        value = parsed;
    }
    return ok;
}

int TCSpinEdit::Value() const {
    int value = 0;
    if (parse(value)) {
        return value;
    }
    // The field is never created const; showing the minimum is part of reading it. It is
    // only ever read on the GUI thread, like every widget.
    const_cast<TCSpinEdit*>(this)->lineEdit()->setText(QString::number(minValue_));
    return minValue_;
}

int TCSpinEdit::bounded(int value) const {
    return std::max(minValue_, std::min(value, maxValue_));
}

void TCSpinEdit::SetValue(int value) {
    lineEdit()->setText(QString::number(bounded(value)));
}

void TCSpinEdit::SetMinValue(int value) {
    minValue_ = value;
}
void TCSpinEdit::SetMaxValue(int value) {
    maxValue_ = value;
}
void TCSpinEdit::SetIncrement(int value) {
    increment_ = value;
}

QString TCSpinEdit::Text() const {
    return lineEdit()->text();
}
void TCSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

void TCSpinEdit::stepBy(int steps) {
    const long long next =
        static_cast<long long>(Value()) + static_cast<long long>(steps) * increment_;
    const long long lo = minValue_;
    const long long hi = std::max(minValue_, maxValue_);
    SetValue(static_cast<int>(std::clamp(next, lo, hi)));
}

QAbstractSpinBox::StepEnabled TCSpinEdit::stepEnabled() const {
    if (isReadOnly()) {
        return StepNone;
    }
    int value = 0;
    if (!parse(value)) {
        return StepUpEnabled | StepDownEnabled;
    }
    // An arrow is live while it can change the value; outside the range both bring it back.
    StepEnabled enabled = StepNone;
    if (value != maxValue_) {
        enabled |= StepUpEnabled;
    }
    if (value != minValue_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

QValidator::State TCSpinEdit::validate(QString& input, int&) const {
    // Only an optional sign and digits can be typed; the range is not enforced here.
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
        if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            return QValidator::Invalid;
        }
    }
    return QValidator::Acceptable;
}

void TCSpinEdit::keyPressEvent(QKeyEvent* event) {
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (keyPressHook_ && !chord && event->text().size() == 1 &&
        keyPressHook_(event->text().at(0))) {
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TCSpinEdit::focusOutEvent(QFocusEvent* event) {
    const int value = Value();
    if (bounded(value) != value) {
        SetValue(value);
    }
    QAbstractSpinBox::focusOutEvent(event);
}
