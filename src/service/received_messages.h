#pragma once
// The messages of one conversation's reply, held from the read until they are written. A reply
// can bring a conversation's whole history, so they are kept packed, one after another, at
// about the size of their texts, and unpacked one at a time for the write. The packed bytes
// fill blocks of a fixed size, so a growing reply is never copied to a larger buffer (which
// would hold it twice for a moment).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace kelo {

class ReceivedMessages {
  public:
    explicit ReceivedMessages(std::string conversation_id)
        : conversation_id_(std::move(conversation_id)) {}

    // Its conversation_id is not kept: every message is the requested conversation's.
    void add(const LocalMessage& message);
    void clear();
    std::size_t size() const { return count_; }

    // Each message in the order added, unpacked into one reused record.
    template <class OnMessage>
    void for_each(OnMessage&& on_message) const {
        LocalMessage message;
        message.conversation_id = conversation_id_;
        for (const std::string& block : blocks_) {
            for (std::size_t at = 0; at < block.size();) {
                unpack(block, at, message);
                on_message(static_cast<const LocalMessage&>(message));
            }
        }
    }

  private:
    static void unpack(const std::string& block, std::size_t& at, LocalMessage& message);

    std::string conversation_id_;
    std::vector<std::string> blocks_;
    std::string packing_;  // the message being packed
    std::size_t count_ = 0;
};

}  // namespace kelo
