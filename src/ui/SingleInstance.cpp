#include "ui/SingleInstance.h"

#include "app/Folders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnel::ui {

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    if (Server_) Server_->close();
    if (LockFd_ >= 0) {
        flock(LockFd_, LOCK_UN);
        ::close(LockFd_);
    }
}

QString TSingleInstance::Folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QDir(QString::fromLocal8Bit(runtime)).absolutePath() + "/";
    return QString::fromStdString(CreateHomeDir());
}

QString TSingleInstance::LockPath() {
    return Folder() + "TARNEL2_MUTEX";
}

QString TSingleInstance::SocketPath() {
    return Folder() + QString("TARNEL2_PASSED_URL-%1").arg(getuid());
}

bool TSingleInstance::Acquire() {
    if (LockFd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(LockPath());
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no lock can be had here: run rather than refuse to start
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    LockFd_ = fd;
    return true;
}

bool TSingleInstance::Listen() {
    if (Server_) return true;
    Server_ = new QLocalServer(this);
    Server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by an instance that died; the lock says none runs now.
    QLocalServer::removeServer(SocketPath());
    if (!Server_->listen(SocketPath())) return false;
    connect(Server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = Server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit Woken();
        }
    });
    return true;
}

bool TSingleInstance::Wake(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("1");
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace tarnel::ui
