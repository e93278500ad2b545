#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarnel::ui {

// One running program per user: a lock file held with flock while the program runs, and a local
// socket beside it on which a later start wakes the running one. Both live in $XDG_RUNTIME_DIR
// (else the home folder).
class TSingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString Folder();
    static QString LockPath();
    static QString SocketPath();

    // Takes the lock; false when another instance holds it.
    bool Acquire();
    // Listens for later starts (after Acquire).
    bool Listen();
    // From a later start: wakes the running instance. False when it could not be reached.
    static bool Wake(int timeoutMs = 2000);

  signals:
    void Woken();

  private:
    int LockFd_ = -1;
    QLocalServer* Server_ = nullptr;
};

} // namespace tarnel::ui
