#pragma once
#include <QWidget>

// The main window. (Contents come with the main-window work.)
class TFormQuillon : public QWidget {
    Q_OBJECT
public:
    explicit TFormQuillon(QWidget* parent = nullptr);
};

extern TFormQuillon* FormQuillon;
