/*
 * Keeps the blockedsenders table and an in-memory text map of its senders in step. Load rebuilds
 * the map from the table. Add writes a row only when the lookup finds no row with a nonzero ID,
 * and then adds the sender to the map. Remove deletes the rows and reloads the whole map.
 */
#include "organise/BlockedSenders.h"

#include "store/Query.h"

namespace tarnel {

TBlockedSenders::TBlockedSenders() {
    Load();
}

void TBlockedSenders::Load() {
    Set_ = TTextMap(1024);
    TQuery q("select Sender from blockedsenders order by ID");
    for (q.Open(); !q.Eof(); q.Next())
        Set_.Insert(q.AsString("Sender"), 1);
}

void TBlockedSenders::Add(const std::string& sender) {
    TQuery find("select ID from blockedsenders where sender = :sender");
    find.SetString("sender", sender);
    find.Open();
    if (!find.Eof() && find.AsInteger("ID") != 0) {
        Set_.Insert(sender, 1);
        return;
    }
    TQuery ins("insert into blockedsenders(sender) values(:sender)");
    ins.SetString("sender", sender);
    ins.ExecSQL();
    Set_.Insert(sender, 1);
}

std::vector<std::string> TBlockedSenders::List() const {
    std::vector<std::string> r;
    TQuery q("select Sender from blockedsenders order by ID");
    for (q.Open(); !q.Eof(); q.Next())
        r.push_back(q.AsString("Sender"));
    return r;
}

void TBlockedSenders::Remove(const std::string& sender) {
    TQuery del("delete from blockedsenders where sender = :sender");
    del.SetString("sender", sender);
    del.ExecSQL();
    // Rebuilding from the table leaves the map holding exactly the senders whose rows remain.
    Load();
}

} // namespace tarnel
