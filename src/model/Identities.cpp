/*
 * Keeps sender identities in the identities table and mirrors them as objects: a TIdentity reads
 * its row once when built and writes each changed column straight back, while TIdentities holds
 * one object per row and finds identities by ID, name, default flag or From header. The free
 * functions add and list rows without building objects, so a TIdentities loaded earlier sees them
 * only after Reload. The address helpers at the end pull the mailbox out of a From header and
 * judge whether an address can be used, and the editor checks rely on the same judgment.
 */
#include "model/Identities.h"

#include "app/FileUtils.h"
#include "app/LangFile.h"
#include "app/TextUtils.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

// The ID is kept even when no row matches, so a later setter runs its update against that ID and
// changes no row.
TIdentity::TIdentity(int32_t id) : ID_(id) {
    TQuery q("select * from identities where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof()) return;
    Name_ = q.AsString("Name");
    Text_ = q.AsString("Text");
    DisplayName_ = q.AsString("DisplayName");
    EMail_ = q.AsString("EMail");
    DefaultID_ = q.AsBoolean("DefaultID");
    ReadFromFile_ = q.AsBoolean("ReadFromFile");
    Filename_ = q.AsString("Filename");
}

// Column names come from this file only.
void TIdentity::Update(const char* column, const std::string& value) {
    TQuery q(std::string("update identities set ") + column + " = :Value where ID = :ID");
    q.SetString("Value", value).SetInteger("ID", ID_);
    q.ExecSQL();
}

void TIdentity::Update(const char* column, bool value) {
    TQuery q(std::string("update identities set ") + column + " = :Value where ID = :ID");
    q.SetBoolean("Value", value).SetInteger("ID", ID_);
    q.ExecSQL();
}

// Each setter changes the field before the column, so if the update raises, the object already
// holds the new value.
void TIdentity::SetName(const std::string& value) {
    Name_ = value;
    Update("Name", value);
}
void TIdentity::SetText(const std::string& value) {
    Text_ = value;
    Update("Text", value);
}
void TIdentity::SetDisplayName(const std::string& value) {
    DisplayName_ = value;
    Update("DisplayName", value);
}
void TIdentity::SetEMail(const std::string& value) {
    EMail_ = value;
    Update("EMail", value);
}
void TIdentity::SetDefaultID(bool value) {
    DefaultID_ = value;
    Update("DefaultID", value);
}
void TIdentity::SetReadFromFile(bool value) {
    ReadFromFile_ = value;
    Update("ReadFromFile", value);
}
void TIdentity::SetFilename(const std::string& value) {
    Filename_ = value;
    Update("Filename", value);
}

std::string TIdentity::Signature() const {
    // With ReadFromFile set but Filename empty, Text is returned and no file is opened; exceptions
    // other than EInOutError reach the caller.
    if (ReadFromFile_ && !Filename_.empty()) {
        try {
            return ReadFileText(Filename_);
        } catch (const EInOutError&) {
            // A missing signature file gives the text, as when the file is not asked for.
        }
    }
    return Text_;
}

// ---- TIdentities

TIdentities::TIdentities() {
    Reload();
}

void TIdentities::Reload() {
    // The objects handed out before are freed here, so pointers from Item or the finders must not
    // be kept across a reload.
    Items_.clear();
    std::vector<int32_t> ids;
    {
        TQuery q("select ID from identities order by ID");
        for (q.Open(); !q.Eof(); q.Next())
            ids.push_back(static_cast<int32_t>(q.AsInteger("ID")));
    }
    for (int32_t id : ids)
        Items_.push_back(std::make_unique<TIdentity>(id));
    // The stable sort keeps ID order among names that differ only in case: "Work" (ID 2) and
    // "work" (ID 5) stay 2 then 5.
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return LowerCase(a->Name()) < LowerCase(b->Name());
    });
}

TIdentity* TIdentities::DefaultIdentity() const {
    TIdentity* found = nullptr;
    for (const auto& i : Items_)
        if (i->DefaultID()) found = i.get();
    return found;
}

TIdentity* TIdentities::IdentityByID(int32_t id) const {
    for (const auto& i : Items_)
        if (i->ID() == id) return i.get();
    return nullptr;
}

TIdentity* TIdentities::IdentityByName(std::string_view name) const {
    for (const auto& i : Items_)
        if (SameText(i->Name(), name)) return i.get();
    return nullptr;
}

TIdentity* TIdentities::Resolve(int32_t id) const {
    // An ID of -1 never searches the list; any other ID that matches nothing, say 7 with no
    // identity 7, also falls back to the default.
    if (id != -1)
        if (TIdentity* own = IdentityByID(id)) return own;
    return DefaultIdentity();
}

TIdentity* TIdentities::IdentityOfSender(std::string_view from) const {
    const std::string sender = SenderAddress(from);
    // A From header with no usable address matches no identity, so an identity with a blank e-mail
    // is never picked.
    if (sender.empty()) return nullptr;
    for (const auto& i : Items_)
        if (SameText(Trim(i->EMail()), sender)) return i.get();
    return nullptr;
}

TIdentity& TIdentities::AddIdentity(const std::string& name) {
    // Only Name and DefaultID are written; the constructor then reads the new row back, so the
    // object holds whatever the store gives the other columns.
    TQuery q("insert into identities(Name, DefaultID) values(:Name, :DefaultID)");
    q.SetString("Name", name).SetBoolean("DefaultID", false);
    q.ExecSQL();
    // The object goes to the end of the list, outside the name order, until the next Reload.
    Items_.push_back(std::make_unique<TIdentity>(static_cast<int32_t>(q.LastInsertID())));
    return *Items_.back();
}

void TIdentities::RemoveIdentity(TIdentity* identity) {
    auto it = std::find_if(Items_.begin(), Items_.end(), [&](const auto& i) { return i.get() == identity; });
    // A pointer that is not in this list deletes no row.
    if (it == Items_.end()) return;
    TQuery q("delete from identities where ID = :ID");
    q.SetInteger("ID", identity->ID());
    // The row is deleted before the object is erased, so if the delete raises, the list still
    // holds the identity.
    q.ExecSQL();
    Items_.erase(it);
}

void TIdentities::MakeDefault(TIdentity& identity) {
    TTransaction tx(DM().Connection());
    // Only identities that are default and are not the chosen one are written; the clearing and
    // the new flag are committed together at the end.
    for (const auto& i : Items_)
        if (i.get() != &identity && i->DefaultID()) i->SetDefaultID(false);
    identity.SetDefaultID(true);
    tx.Commit();
}

// Other rows keep their DefaultID, so storing a second default leaves two rows flagged, and
// DefaultIdentity then gives the later one in name order.
int32_t StoreIdentity(const std::string& name, const std::string& displayName, const std::string& email,
                      bool isDefault) {
    TQuery q("insert into identities(Name, DisplayName, EMail, DefaultID, ReadFromFile) "
             "values(:Name, :DisplayName, :EMail, :DefaultID, :ReadFromFile)");
    q.SetString("Name", name)
        .SetString("DisplayName", displayName)
        .SetString("EMail", email)
        .SetBoolean("DefaultID", isDefault)
        .SetBoolean("ReadFromFile", false);
    q.ExecSQL();
    return static_cast<int32_t>(q.LastInsertID());
}

int StoredIdentityCount() {
    // A count that comes back with no value gives 0.
    return static_cast<int>(SelectInteger("select count(*) from identities").value_or(0));
}

std::vector<TIdentityChoice> IdentityChoices() {
    std::vector<TIdentityChoice> choices;
    TQuery q("select ID, Name, DisplayName, EMail, DefaultID from identities order by ID");
    for (q.Open(); !q.Eof(); q.Next())
        choices.push_back({static_cast<int32_t>(q.AsInteger("ID")), q.AsString("Name"),
                           q.AsString("DisplayName"), q.AsString("EMail"), q.AsBoolean("DefaultID")});
    return choices;
}

std::string IdentityCheck(std::string_view name, std::string_view email, std::string_view displayName) {
    // The checks run in a fixed order, so an entry whose name and address are both blank reports
    // only the name.
    if (Trim(name).empty()) return "IdentityNameMessage";
    if (Trim(email).empty()) return "IdentityEMailMessage";
    if (Trim(displayName).empty()) return "DisplayNameMessage";
    // The trimmed address is judged, so blanks around it pass while blanks inside it fail.
    if (!EMailAddressProblem(Trim(email)).empty()) return "IdentityEMailMessage";
    return "";
}

std::string IdentityString(std::string_view key) {
    static const std::pair<const char*, const char*> kTexts[] = {
        {"IdentityNameMessage", "You need to enter a name for this Identity"},
        {"IdentityEMailMessage", "You need to enter an e-mail address for this Identity"},
        {"DisplayNameMessage", "You need to enter a display name for this Identity"},
    };
    for (const auto& [k, text] : kTexts)
        if (SameText(k, key)) return LangString("EditIdentity", k, text);
    return LangString("EditIdentity", key, "");
}

std::string SenderAddress(std::string_view from) {
    // The text outside quoted strings and comments: a display name may hold anything.
    std::string outside;
    // The comment counter tracks nesting depth, so "(a (b) c)" ends only at the second ')'.
    int comment = 0;
    bool quoted = false;
    for (size_t i = 0; i < from.size(); ++i) {
        const char c = from[i];
        // A backslash inside quotes or a comment skips the next character, so an escaped quote or
        // parenthesis does not end the quoted text or the comment.
        if ((quoted || comment) && c == '\\') {
            ++i;
        } else if (quoted) {
            quoted = c != '"';
        } else if (c == '(') {
            ++comment;
        } else if (comment) {
            if (c == ')') --comment;
        } else if (c == '"') {
            quoted = true;
        } else {
            outside += c;
        }
    }
    std::string address;
    const size_t close = outside.rfind('>');
    const size_t open = close == std::string::npos ? std::string::npos : outside.rfind('<', close);
    if (open != std::string::npos)
        address = Trim(std::string_view(outside).substr(open + 1, close - open - 1));
    else
        address = Trim(outside);
    if (!EMailAddressProblem(address).empty()) return {};
    return LowerCase(address);
}

std::string EMailAddressProblem(std::string_view address) {
    if (address.empty()) return "an e-mail address is needed";
    // Bytes are read unsigned, so UTF-8 bytes above 127 pass, while space, tab, other controls and
    // DEL fail.
    for (unsigned char c : address)
        if (c <= ' ' || c == 127 || c == '<' || c == '>' || c == '"' || c == ',' || c == '(' || c == ')' ||
            c == '\\' || c == ';')
            return "an e-mail address holds no blanks, control characters, quotes, brackets, commas or "
                   "semicolons";
    // The last '@' splits the local part from the domain; an '@' at either end, as in "@x.org" or
    // "me@", leaves one side empty.
    size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
        return "an e-mail address is a name, \"@\" and a domain";
    std::string_view domain = address.substr(at + 1);
    if (domain.find('@') != std::string_view::npos ||
        address.substr(0, at).find('@') != std::string_view::npos)
        return "an e-mail address holds one \"@\"";
    // "me@.org", "me@org." and "me@a..org" are refused here, while a domain without dots, such as
    // "me@host", passes.
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return "the domain of an e-mail address is names joined by dots";
    return "";
}

} // namespace tarnel
