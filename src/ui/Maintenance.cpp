#include "ui/Maintenance.h"

#include "app/Folders.h"
#include "app/Log.h"
#include "nntp/OnlineQueue.h"
#include "ui/ActionBinding.h"
#include "ui/CompactForm.h"
#include "ui/MainForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/UpdateForm.h"
#include "ui/Writing.h"

#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace tarnel::ui {

TMaintenance::TMaintenance(TMain& window) : QObject(&window), W_(window) {
    setObjectName("Maintenance");
}

void TMaintenance::CreateActions() {
    BindAction(W_.MakeAction("CompactData", 0, "Compact...", nullptr), this, &TMaintenance::CompactData)
        ->setToolTip("Compact the message store");
    BindAction(W_.MakeAction("OnlineUpdate", 0, "Check for updates", nullptr), this,
               &TMaintenance::OnlineUpdate);
}

void AddUpdateAction(TMain& window, QMenu* menu) {
    menu->addSeparator();
    menu->addAction(window.Action("OnlineUpdate"));
}

void TMaintenance::CompactData() {
    // Compaction rewrites every page of the store: online work, which writes as it goes, is not
    // started beside it. What runs is let finish (or stopped) first; what is queued waits.
    if (!W_.Queue().Idle() || W_.Writing().Sending()) {
        QMessageBox::information(&W_, "Compact Messages",
                                 "Online work is running. Let it finish or stop it (Esc), then compact.");
        return;
    }
    W_.Online().Stop();
    W_.Organise().Stop();
    {
        TCompactMessages dialog(CreateHomeDir(), &W_);
        dialog.exec();
    }
    W_.Organise().StartIndexer();
    W_.Online().Start();
}

void TMaintenance::OnlineUpdate() {
    bool ends = false;
    {
        TUpdate dialog(&W_);
        dialog.exec();
        ends = dialog.EndsProgram();
    }
    if (!ends) return;
    WriteLog("Ending for the update");
    // After this slot has returned: the window's close runs the finish-up as a close by hand does.
    QTimer::singleShot(0, &W_, [this] { W_.close(); });
}

} // namespace tarnel::ui
