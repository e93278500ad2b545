/*
 * Keeps one running instance per user. Acquire takes a lock through TryInstanceLock and keeps its
 * descriptor until destruction. Listen opens a local socket that only this user can reach, and
 * each connection to it raises Woken. Wake, called by a later start, connects to that socket and
 * sends one byte. Listen should follow a successful Acquire, because it removes any socket already
 * at the path.
 */
#include "ui/SingleInstance.h"

#include "app/InstanceLock.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/file.h>
#include <unistd.h>

namespace tarnel::ui {

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

// Closing the server and releasing the flock lets the next start take the lock and listen on the
// same path.
TSingleInstance::~TSingleInstance() {
    if (Server_) Server_->close();
    if (LockFd_ >= 0) {
        flock(LockFd_, LOCK_UN);
        ::close(LockFd_);
    }
}

QString TSingleInstance::Folder() {
    return QString::fromStdString(InstanceFolder());
}

QString TSingleInstance::LockPath() {
    return Folder() + "TARNEL2_MUTEX";
}

QString TSingleInstance::SocketPath() {
    // The user id in the socket name keeps users apart even when two of them resolve to the same
    // folder.
    return Folder() + QString("TARNEL2_PASSED_URL-%1").arg(getuid());
}

bool TSingleInstance::Acquire() {
    // A second call after success keeps the descriptor already held.
    if (LockFd_ >= 0) return true;
    // -1 means another instance holds the lock. A descriptor of 0 or more is kept until
    // destruction.
    const int fd = TryInstanceLock();
    if (fd == -1) return false;
    // No lock can be had here: run rather than refuse to start.
    if (fd >= 0) LockFd_ = fd;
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
        // Each pending connection counts as one wake. The bytes sent are never read. The socket is
        // closed at once and deleted when it reports the disconnect.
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
    // Listen reads nothing, so the connection itself is the wake. The byte's content does not
    // matter.
    socket.write("1");
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace tarnel::ui
