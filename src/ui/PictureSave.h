#pragma once
// Saving a picture of charts to a file the operator names: the name asked for, its suffix
// choosing the kind (PNG, JPEG, PDF), a named pipe, device or folder refused before anything
// is drawn, and the bytes written on a thread of their own, whole or not at all. The main
// window's charts and the spectrum window's plots are saved the same way.

#include "ChartPicture.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;
class TFileDialog;

// The file filter of a picture's save dialog, in TFileDialog's form.
QString PictureDialogFilter();

// Asks `dialog` for a name and writes there the picture `draw` makes in the kind the name
// asks for; an empty picture means nothing to draw. Every failure is said in a message box
// ("Рисунок не сохранён: …"). The dialog offers no name again after a picture was saved.
void SavePictureAs(QWidget* parent, TFileDialog& dialog,
                   const std::function<QByteArray(PictureFormat)>& draw);
