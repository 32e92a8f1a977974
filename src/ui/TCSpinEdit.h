#pragma once
// A whole-number field with two arrows, as the control panel uses it.
//
// The field holds free text: while the operator types, the value is whatever the text says,
// even outside MinValue() .. MaxValue(). Only the arrows, SetValue() and the loss of focus
// bring it into the range. Change() is raised at every change of the text, so an owner can
// act on each typed character.

#include <QAbstractSpinBox>
#include <functional>

class TCSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int value READ Value WRITE SetValue)
public:
    explicit TCSpinEdit(QWidget* parent = nullptr);

    // The text as a whole number. A text that is no whole number (empty, a lone sign, too
    // large for an int) reads as MinValue(), and the field is then made to show it.
    int Value() const;
    // Shows `value` brought into the range.
    void SetValue(int value);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Increment() const { return increment_; }
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetIncrement(int value);

    // The raw text, and a way to put text in as if the operator had typed or pasted it.
    QString Text() const;
    void SetText(const QString& text);

    // Called with the character of every key typed into the field, before the field takes
    // it. Returning true swallows the key.
    using KeyPressHook = std::function<bool(QChar key)>;
    void SetKeyPressHook(KeyPressHook hook) { keyPressHook_ = std::move(hook); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void Change();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int bounded(int value) const;
    // The text as a whole number, without side effects; false when it is none.
    bool parse(int& value) const;

    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
    KeyPressHook keyPressHook_;
};
