#include "UQuillon.h"

TFormQuillon* FormQuillon = nullptr;

TFormQuillon::TFormQuillon(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quillon"));
    resize(772, 656);
}
