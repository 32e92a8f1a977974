/*
 * Builds the main window's widgets from its form and passes the Qt events it overrides on to
 * QWidget. The settings button's handler returns only after the modal window it opens has closed.
 */
#include "UQuillon.h"

#include "UNastroyka.h"

// Constructing a form does not set this pointer; it stays null until assigned elsewhere.
TFormQuillon* FormQuillon = nullptr;

TFormQuillon::TFormQuillon(QWidget* parent) : QWidget(parent) {
    setupUi(this);
}

TFormQuillon::~TFormQuillon() = default;

void TFormQuillon::FormCreate() {}
void TFormQuillon::FormShow() {}
void TFormQuillon::FormResize() {}
void TFormQuillon::PanelQuillonBottomDblClick() {}
void TFormQuillon::CheckBoxTitleGraphClick() {}
void TFormQuillon::CSpinEditSleepChange() {}
void TFormQuillon::CSpinEditPorazryadniySdvigChange() {}
bool TFormQuillon::CSpinEditPorazryadniySdvigKeyPress(QChar) { return false; }
void TFormQuillon::BitBtnNastroykaClick() { OpenSettingsWindow(this); }
void TFormQuillon::ChartDblClick(int) {}
void TFormQuillon::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void TFormQuillon::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void TFormQuillon::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }
bool TFormQuillon::eventFilter(QObject* watched, QEvent* event) {
    // The base filter returns false, so watched events still reach their target.
    return QWidget::eventFilter(watched, event);
}
