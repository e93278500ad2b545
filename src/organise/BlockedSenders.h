#pragma once

#include "model/TextMap.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Senders whose new messages are deleted when headers arrive: the blockedsenders rows, with a hash
// set for the check. Senders compare exactly, letter case included.
class TBlockedSenders {
  public:
    // Loads the set from the store.
    TBlockedSenders();

    void Load();
    // Stores the sender unless it is blocked already.
    void Add(const std::string& sender);
    bool IsBlocked(std::string_view sender) const { return Set_.Find(sender) >= 0; }
    // Every sender, in table order.
    std::vector<std::string> List() const;
    void Remove(const std::string& sender);
    size_t Count() const { return Set_.Count(); }

  private:
    TTextMap Set_;
};

} // namespace tarnel
