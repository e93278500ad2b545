#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A sender profile: a row of the identities table. Every setter writes its column at once (also
// when the value is unchanged).
class TIdentity {
  public:
    // Reads the row; a missing row leaves every field empty.
    explicit TIdentity(int32_t id);

    int32_t ID() const { return ID_; }
    const std::string& Name() const { return Name_; }
    const std::string& Text() const { return Text_; }
    const std::string& DisplayName() const { return DisplayName_; }
    const std::string& EMail() const { return EMail_; }
    bool DefaultID() const { return DefaultID_; }
    bool ReadFromFile() const { return ReadFromFile_; }
    const std::string& Filename() const { return Filename_; }

    void SetName(const std::string& value);
    void SetText(const std::string& value);
    void SetDisplayName(const std::string& value);
    void SetEMail(const std::string& value);
    void SetDefaultID(bool value);
    void SetReadFromFile(bool value);
    void SetFilename(const std::string& value);

    // The signature an article gets: the file's text when ReadFromFile is set and the file can be
    // read, otherwise Text. Line ends are kept as they are.
    std::string Signature() const;

  private:
    void Update(const char* column, const std::string& value);
    void Update(const char* column, bool value);

    int32_t ID_;
    std::string Name_, Text_, DisplayName_, EMail_;
    bool DefaultID_ = false, ReadFromFile_ = false;
    std::string Filename_;
};

// Every identity, sorted by name (letter case ignored) when loaded; AddIdentity appends.
class TIdentities {
  public:
    TIdentities();
    // Empties the list and reads it again from the store.
    void Reload();

    int Count() const { return static_cast<int>(Items_.size()); }
    TIdentity& Item(int index) const { return *Items_.at(static_cast<size_t>(index)); }
    // The last identity in list order whose DefaultID is set, or none.
    TIdentity* DefaultIdentity() const;
    TIdentity* IdentityByID(int32_t id) const;
    // By name, letter case ignored; none when there is no such identity.
    TIdentity* IdentityByName(std::string_view name) const;
    // The identity of a message or an account: its own when found (IDs other than -1), else the
    // default identity, else none.
    TIdentity* Resolve(int32_t id) const;
    // The identity whose e-mail address is the sender of a From header (SenderAddress; letter case
    // ignored), or none: the user wrote the message.
    TIdentity* IdentityOfSender(std::string_view from) const;

    // A new row with this name and DefaultID false, appended to the list.
    TIdentity& AddIdentity(const std::string& name);
    // Deletes the identity's row and takes it out of the list (the object is freed). Accounts and
    // messages that named it fall back to the default identity.
    void RemoveIdentity(TIdentity* identity);
    // Makes this identity the only default one.
    void MakeDefault(TIdentity& identity);

  private:
    std::vector<std::unique_ptr<TIdentity>> Items_;
};

// A new identity row with these values, ReadFromFile off (the first-run wizard's default identity);
// returns its ID. Lists loaded before (TIdentities) show it after Reload. Store errors escape.
int32_t StoreIdentity(const std::string& name, const std::string& displayName, const std::string& email,
                      bool isDefault);
// How many identities are stored.
int StoredIdentityCount();

// One stored identity as a choice of a list: what a combo box shows and selects by.
struct TIdentityChoice {
    int32_t ID = 0;
    std::string Name, DisplayName, EMail;
    bool DefaultID = false;
};
// Every stored identity in the order of their IDs (the order they were made).
std::vector<TIdentityChoice> IdentityChoices();

// The identity editor's checks before OK, in order: the first of "IdentityNameMessage",
// "IdentityEMailMessage", "DisplayNameMessage" whose value is blank after trimming; then
// "IdentityEMailMessage" for an address that cannot stand in a From line. Empty when all pass.
std::string IdentityCheck(std::string_view name, std::string_view email, std::string_view displayName);
// A text of the identity editor's language section ("EditIdentity") with its default.
std::string IdentityString(std::string_view key);

// The mailbox a From header names ("Name <me@example.org>", "me@example.org (Name)", a bare
// address), in lower case: the address in the last angle brackets outside quoted text and
// comments, else what is left without them. Empty when that is no address (EMailAddressProblem).
std::string SenderAddress(std::string_view from);

// Why an e-mail address cannot stand in a From line (empty when it can): a local part and a
// domain joined by "@", no blanks, control characters, quotes, angle brackets or commas.
std::string EMailAddressProblem(std::string_view address);

} // namespace tarnel
