// Data-file commands of the main window's popup menu.
#include "UQuillon.h"

void TFormQuillon::NSaveDataGraphClick() {}
void TFormQuillon::NLoadDataGraphClick() {}
