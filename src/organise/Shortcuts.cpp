/*
 * Keeps the key bindings of the shortcuts table in memory. The constructor loads them in table ID
 * order, Find and FormBindings scan that list, Add and Clear change only the list, and Save
 * rewrites the whole table from it in one transaction.
 */
#include "organise/Shortcuts.h"

#include "store/DataModule.h"
#include "store/Query.h"

namespace tarnel {

TShortcuts::TShortcuts() {
    Load();
}

void TShortcuts::Load() {
    Items_.clear();
    // Ordering by ID keeps the rows in their stored order, so the first-stored binding of an
    // action is the one Find and FormBindings meet first.
    TQuery q("select FormID, Shortcut, ActionID from shortcuts order by ID");
    for (q.Open(); !q.Eof(); q.Next())
        Items_.push_back({static_cast<int32_t>(q.AsInteger("FormID")),
                          static_cast<int32_t>(q.AsInteger("Shortcut")),
                          static_cast<int32_t>(q.AsInteger("ActionID"))});
}

std::optional<TShortcut> TShortcuts::Find(int32_t formID, int32_t actionID) const {
    for (const TShortcut& s : Items_)
        if (s.FormID == formID && s.ActionID == actionID) return s;
    return std::nullopt;
}

std::unordered_map<int32_t, int32_t> TShortcuts::FormBindings(int32_t formID) const {
    std::unordered_map<int32_t, int32_t> bindings;
    for (const TShortcut& s : Items_)
        if (s.FormID == formID) bindings.emplace(s.ActionID, s.Shortcut);
    return bindings;
}

void TShortcuts::Add(int32_t formID, int32_t actionID, int32_t shortcut) {
    Items_.push_back({formID, shortcut, actionID});
}

void TShortcuts::Clear() {
    Items_.clear();
}

void TShortcuts::Save() {
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    // Every row goes before the inserts, so the table ends up holding exactly the list, duplicates
    // included.
    TQuery(c, "delete from shortcuts").ExecSQL();
    TQuery q(c, "insert into shortcuts(ActionID, FormID, Shortcut) values(:ActionID, :FormID, :Shortcut)");
    for (const TShortcut& s : Items_) {
        q.SetInteger("ActionID", s.ActionID)
            .SetInteger("FormID", s.FormID)
            .SetInteger("Shortcut", s.Shortcut);
        q.ExecSQL();
    }
    tx.Commit();
}

} // namespace tarnel
