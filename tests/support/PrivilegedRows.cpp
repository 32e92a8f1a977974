#include "PrivilegedRows.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// As root, a mount namespace of the process's own, entered while it still has one thread
// (a process of several threads may not leave the namespace they share). Where that fails
// the tests' mounts are made where everything else sees them, and undone by the tests.
bool enterPrivateMounts() {
    if (geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

[[maybe_unused]] const bool privateMounts = enterPrivateMounts();

} // namespace

bool AllRowsRequired() {
    return qEnvironmentVariable("QUILLON_REQUIRE_ALL_ROWS") == QLatin1String("1");
}

bool MountSmallDisk(const QString& path, const char* options, QString* why) {
    if (geteuid() != 0) {
        *why = QStringLiteral("mounting a small file system needs root");
        return false;
    }
    if (!QDir().mkpath(path)) {
        *why = QStringLiteral("cannot make %1").arg(path);
        return false;
    }
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs here: ") + errnoText();
        return false;
    }
    return true;
}

AsOrdinaryUser::AsOrdinaryUser(const QStringList& paths) {
    if (geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        why_ = QStringLiteral("no user \"nobody\" to run as");
        return;
    }
    for (const QString& path : paths) {
        if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why_ = QStringLiteral("cannot hand %1 to nobody: %2").arg(path, errnoText());
            return;
        }
    }
    // glibc changes the ids of every thread of the process, not only the caller's.
    if (::setegid(nobody->pw_gid) != 0) {
        why_ = QStringLiteral("cannot take nobody's group: ") + errnoText();
        return;
    }
    if (::seteuid(nobody->pw_uid) != 0) {
        why_ = QStringLiteral("cannot become nobody: ") + errnoText();
        ::setegid(0);
        return;
    }
    switched_ = true;
}

AsOrdinaryUser::~AsOrdinaryUser() {
    if (!switched_)
        return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        qFatal("cannot become root again: %s", std::strerror(errno));
    // A change of ids leaves the process undumpable, and the leak checker at exit needs to
    // trace it.
    ::prctl(PR_SET_DUMPABLE, 1);
}
