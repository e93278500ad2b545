#pragma once

#include "app/Exceptions.h"
#include "model/LocalMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A local folder operation the store or the rules refuse.
TARNEL_EXCEPTION(EFolderError, Exception)

// The built-in folders' names (FolderName, which never changes).
constexpr const char* kOutboxFolder = "Outbox";
constexpr const char* kSentItemsFolder = "Sent Items";
constexpr const char* kDraftsFolder = "Drafts";
constexpr const char* kDeletedFolder = "Deleted";

// True for "Outbox", "Sent Items", "Drafts" and "Deleted" (any letter case).
bool IsBuiltInFolder(std::string_view folderName);

// One local folder (a folders row) and its messages, owned, in the order they were stored.
class TFolder {
  public:
    // Seeks the folder by FolderName (letter case ignored) and loads its messages; EFolderError
    // when there is no such folder.
    explicit TFolder(const std::string& folderName);
    // From a folders row already read; loads the messages.
    TFolder(int32_t id, std::string folderName, std::string displayName);
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    int32_t ID() const { return ID_; }
    const std::string& FolderName() const { return FolderName_; }
    const std::string& DisplayName() const { return DisplayName_; }
    bool IsBuiltIn() const { return IsBuiltInFolder(FolderName_); }

    size_t Count() const { return Messages_.size(); }
    TLocalMessage& GetMessage(size_t index) const { return *Messages_.at(index); }
    // The message with that ID in this folder, or none.
    TLocalMessage* FindMessage(int32_t id) const;

    // Reads the folder's messages from the store again (the objects handed out before are freed).
    void Reload();

    // A new empty row in this folder (Identity -1, Encoding from DefaultEncoding), appended.
    TLocalMessage& NewMessage();
    // Copies the message's row (every column) into this folder and appends the copy; none when
    // the message has no row or the store fails.
    TLocalMessage* CopyMessage(const TLocalMessage& message);
    // Removes the message's row and frees the object; false when it is not in this folder or the
    // store fails (the row and the object are then kept).
    bool DeleteMessage(const TLocalMessage& message);
    // Moves a message of this folder into target in one transaction: the copy appears and the
    // original goes, or nothing changes. Returns the new message in target, none on failure. The
    // object given is freed on success.
    TLocalMessage* MoveMessage(const TLocalMessage& message, TFolder& target);

    // A blank name raises EFolderError "New display name cannot be blank".
    void Rename(const std::string& displayName);

  private:
    friend class TFolders;
    // The row copied into folder target, its new ID; raises on failure.
    static int32_t CopyRow(int32_t id, int32_t targetFolder);
    static std::unique_ptr<TLocalMessage> LoadMessage(int32_t id);
    size_t IndexOf(const TLocalMessage& message) const;

    int32_t ID_ = 0;
    std::string FolderName_;
    std::string DisplayName_;
    std::vector<std::unique_ptr<TLocalMessage>> Messages_;
};

// Progress of a batch operation: messages done so far and the number asked for.
using TFolderProgress = std::function<void(int done, int total)>;

// All local folders, in the order of their rows (the built-ins first, as the store creates them).
class TFolders {
  public:
    TFolders();
    TFolders(const TFolders&) = delete;
    TFolders& operator=(const TFolders&) = delete;

    size_t Count() const { return Folders_.size(); }
    TFolder& Get(size_t index) const { return *Folders_.at(index); }
    // By FolderName, letter case ignored (as the store's index compares them); none when absent.
    TFolder* FindFolder(std::string_view folderName) const;
    // The built-in folders; EFolderError when the store lacks one.
    TFolder& Outbox() const { return BuiltIn(kOutboxFolder); }
    TFolder& SentItems() const { return BuiltIn(kSentItemsFolder); }
    TFolder& Drafts() const { return BuiltIn(kDraftsFolder); }
    TFolder& Deleted() const { return BuiltIn(kDeletedFolder); }

    // The folders as the folder tree lists them: Outbox, Sent Items, Drafts, Deleted, then the
    // user's folders by display name.
    std::vector<TFolder*> TreeOrder() const;

    // A new folder whose FolderName and DisplayName are name; none when the name is blank or a
    // folder of that name exists.
    TFolder* AddFolder(const std::string& name);
    // Deletes a user's folder with all its messages (one transaction) and frees it. False for a
    // built-in folder, a folder not in this list, or a store failure (nothing is changed then).
    bool DeleteFolder(TFolder* folder);

    // Moves the messages with these IDs from one folder to another, each in its own transaction.
    // IDs not in from are skipped; a message the store fails to move stays where it was. Returns
    // the number moved.
    int MoveMessages(TFolder& from, TFolder& to, const std::vector<int32_t>& ids,
                     const TFolderProgress& progress = {});
    // The Delete key in a folder: messages of a folder other than Deleted are moved to Deleted,
    // those of Deleted are removed for good. Returns the number done.
    int DeleteMessages(TFolder& folder, const std::vector<int32_t>& ids,
                       const TFolderProgress& progress = {});

  private:
    TFolder& BuiltIn(const char* name) const;

    std::vector<std::unique_ptr<TFolder>> Folders_;
};

} // namespace tarnel
