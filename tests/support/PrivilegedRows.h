#pragma once
// Rows of a test that need what only root may do (mount a small file system) or that root
// defeats (a folder without write permission, a file without read permission).
//
// Where QUILLON_REQUIRE_ALL_ROWS=1 (CI sets it) such a row that cannot run fails with its
// reason instead of being skipped.

#include <QString>
#include <QTest>

#include <sys/types.h>

bool AllRowsRequired();

// Skips the row with `why`, or fails it where every row is required.
#define SKIP_ROW_OR_FAIL(why)                                                                      \
    do {                                                                                           \
        const QString skipWhy = (why);                                                             \
        if (AllRowsRequired())                                                                     \
            QFAIL(qPrintable(QStringLiteral("cannot run here: ") + skipWhy));                      \
        QSKIP(qPrintable(skipWhy));                                                                \
    } while (false)

// Mounts a tmpfs with `options` at `path` (made when missing); the caller unmounts it. As
// root the test's process runs in a mount namespace of its own where the machine allows,
// entered before main(): nothing outside it sees the mount, and a mount left by a crash
// goes with the process. False with `why` set when this process may not mount.
bool MountSmallDisk(const QString& path, const char* options, QString* why);

// While it lives, file permissions hold for the whole process (every thread) as for an
// ordinary user: as root, the effective user and group become "nobody"'s, and each of
// `paths` is handed to nobody so that the test can still work there; not root, nothing
// changes. ok() is false, with why(), when root could not become nobody.
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(const QStringList& paths);
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    bool ok() const { return why_.isEmpty(); }
    QString why() const { return why_; }

private:
    bool switched_ = false;
    QString why_;
};
