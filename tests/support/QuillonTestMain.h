#pragma once
// The entry of a test program that reaches the link, the run journal or an acquisition
// engine (directly or through a window): QTEST_MAIN and QTEST_GUILESS_MAIN with the
// program's AcquisitionRuntime made right after the application object and before the test
// object, so it ends after the test object and before the application, as the program's
// own main() orders them. Without one, the first use of the link stops the program with a
// message (LinkOwner::Current).

#include "AcquisitionRuntime.h"

#include <QTest>

#define QUILLON_TEST_MAIN(TestObject)                                                              \
    QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP() AcquisitionRuntime quillonRuntime;)

#define QUILLON_TEST_GUILESS_MAIN(TestObject)                                                      \
    QTEST_MAIN_WRAPPER(TestObject,                                                                 \
                       QTEST_QAPP_SETUP(QCoreApplication) AcquisitionRuntime quillonRuntime;)
