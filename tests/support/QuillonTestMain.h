#pragma once
// The entry of a test program that reaches the link, the run journal or an acquisition
// engine (directly or through a window): QTEST_MAIN and QTEST_GUILESS_MAIN with the
// program's AcquisitionRuntime made right after the application object and before the test
// object, so it ends after the test object and before the application, as the program's
// own main() orders them. Without one, the first use of the link stops the program with a
// message (LinkOwner::Current).

#include "AcquisitionRuntime.h"

#include <QTest>
#include <QThreadPool>

// Under ThreadSanitizer Qt's own thread pool runs one task at a time. QtGui hands parts of
// its drawing to that pool (a progress bar's frame, large images), and the pool's threads
// pass blocks of memory among themselves under Qt's futex-based locks, which the sanitizer
// cannot see; Qt's libraries carry no frame pointers, so those reports show nothing but
// Qt's allocator calls and no suppression can tell them from ours. With one pooled thread
// there is no second one to pass them to. The program's own threads are not touched.
inline void QuillonTestThreadPool() {
#if defined(__SANITIZE_THREAD__)
    QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
}

#define QUILLON_TEST_MAIN(TestObject)                                                              \
    QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP() QuillonTestThreadPool();                     \
                       AcquisitionRuntime quillonRuntime;)

#define QUILLON_TEST_GUILESS_MAIN(TestObject)                                                      \
    QTEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication) QuillonTestThreadPool();     \
                       AcquisitionRuntime quillonRuntime;)
