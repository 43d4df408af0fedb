#include "service/sync_pass.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/api_records.h"
#include "service/media_cache.h"
#include "service/outbox.h"
#include "service/rest.h"
#include "store/bound_statement.h"
#include "store/kv.h"
#include "store/signed_in_user.h"
#include "store/sync_writes.h"

namespace kelo {
namespace {

constexpr std::string_view CLEAR_FRIENDS = "DELETE FROM friends";
constexpr std::string_view STORE_FRIEND =
    "INSERT OR REPLACE INTO friends (user_id, username, nickname, avatar_url, signature, remark) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view CLEAR_REQUESTS = "DELETE FROM friend_requests";
constexpr std::string_view STORE_REQUEST =
    "INSERT OR REPLACE INTO friend_requests (id, from_uid, username, nickname, message, "
    "created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view CLEAR_MEMBERS = "DELETE FROM conv_members WHERE conv_id = $1";
constexpr std::string_view STORE_MEMBER =
    "INSERT OR REPLACE INTO conv_members (conv_id, user_id, username, nickname, avatar_url) "
    "VALUES ($1, $2, $3, $4, $5)";
constexpr std::string_view STORED_MEDIA =
    "SELECT DISTINCT media_url FROM messages "
    "WHERE media_url IS NOT NULL AND media_url <> '' AND id > 0";
constexpr std::string_view HAS_MEDIA = "SELECT 1 FROM messages WHERE id = $1 AND media_url = $2";

// The media paths of stored messages, which the pass checks before each conversation. Reading
// them is a scan of the whole messages table, so within a pass the list is read again only when
// the store may have changed in a way the pass has not accounted for: the connection's change
// count tells whether anyone else wrote since, the pass's own writes to other tables change no
// path, and its own message writes are added as they are made. A burn among those can take a
// path away, so it forces a fresh read.
class StoredMedia {
  public:
    std::vector<std::string> read(DbState::Guard& db) {
        if (!is_current(db)) {
            paths_.clear();
            auto statement = db->prepare(STORED_MEDIA);
            while (statement) {
                auto row = statement->step();
                if (!row || !*row) break;
                if (auto path = statement->text(0)) paths_.insert(std::move(*path));
            }
            remember(db);
        }
        return {paths_.begin(), paths_.end()};
    }

    // Asked under the lock of a group of writes, right before them.
    bool is_current(DbState::Guard& db) const {
        return known_ && connection_ == db->raw() && uid_ == db.active_uid() &&
               changes_ == sqlite3_total_changes64(db->raw());
    }

    // After writes that touched no message, under the same lock.
    void carry_over(DbState::Guard& db, bool was_current) {
        if (was_current) {
            remember(db);
        } else {
            known_ = false;
        }
    }

    // After the writes of these messages, under the same lock.
    void account_for(DbState::Guard& db, bool was_current,
                     const std::vector<LocalMessage>& written) {
        known_ = false;
        if (!was_current) return;
        for (const LocalMessage& message : written) {
            if (message.burned_at) return;
        }
        for (const LocalMessage& message : written) {
            if (message.id <= 0 || !message.media_url || message.media_url->empty() ||
                paths_.count(*message.media_url)) {
                continue;
            }
            // A delivery of a stored id is ignored, so only the stored row tells.
            auto stored = prepare_bound(*db, HAS_MEDIA, message.id, *message.media_url);
            auto row = stored ? stored->step() : Result<bool>(false);
            if (row && *row) paths_.insert(*message.media_url);
        }
        remember(db);
    }

  private:
    void remember(DbState::Guard& db) {
        known_ = true;
        connection_ = db->raw();
        uid_ = db.active_uid();
        changes_ = sqlite3_total_changes64(db->raw());
    }

    std::set<std::string> paths_;
    bool known_ = false;
    const sqlite3* connection_ = nullptr;
    std::string uid_;
    sqlite3_int64 changes_ = 0;
};

// The process-wide guard: two passes never overlap, so no outbox row is posted twice.
std::mutex& pass_guard() {
    static std::mutex guard;
    return guard;
}

struct Pass {
    const App& app;
    const std::string& token;
    std::string my_id;
    StoredMedia stored_media;
};

// Each group of writes is one transaction, so a first pass of many thousands of rows costs one
// disk sync per group rather than one per row. Single statements still fail on their own, and
// their errors are ignored like everywhere in the pass. For groups that write no message.
template <class Writes>
void write_group(Pass& pass, Writes writes) {
    auto db = pass.app.db.lock();
    const bool media_current = pass.stored_media.is_current(db);
    {
        db::Transaction transaction(*db);
        writes(*db);
        // A failed COMMIT rolls the group back, like any failed write of the pass; the next
        // pass makes the writes again.
        (void)transaction.commit();
    }
    pass.stored_media.carry_over(db, media_current);
}

// "cursor:{id}" as a signed decimal (an optional sign); anything else counts as 0.
std::int64_t read_cursor(db::Connection& connection, const std::string& conversation_id) {
    const auto text = kv_read(connection, "cursor:" + conversation_id);
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// The first `count` characters (Unicode scalar values) of valid UTF-8 text, without ellipsis.
std::string preview(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 && characters++ == count) return text.substr(0, i);
    }
    return text;
}

void store_conversations(Pass& pass, const std::vector<ApiConversation>& conversations) {
    write_group(pass, [&](db::Connection& db) {
        for (const ApiConversation& conversation : conversations) {
            if (!conversation.id || conversation.id->empty()) continue;
            (void)upsert_conversation(db, conversation.values);
        }
    });
}

void store_friends(Pass& pass) {
    const auto reply = api_get("/api/friends", pass.token);
    if (!reply) return;  // the friends table keeps its rows
    write_group(pass, [&](db::Connection& db) {
        (void)db.exec(CLEAR_FRIENDS);
        for (const Json& element : api_list(*reply, "friends")) {
            const LocalFriend f = read_api_friend(element);
            (void)run_bound(db, STORE_FRIEND, f.user_id, f.username, f.nickname, f.avatar_url,
                            f.signature, f.remark);
        }
    });
}

void store_friend_requests(Pass& pass) {
    const auto reply = api_get("/api/friends/requests", pass.token);
    if (!reply) return;
    write_group(pass, [&](db::Connection& db) {
        (void)db.exec(CLEAR_REQUESTS);
        for (const Json& element : api_list(*reply, "requests")) {
            const LocalFriendRequest r = read_api_friend_request(element);
            (void)run_bound(db, STORE_REQUEST, r.id, r.from_uid, r.username, r.nickname, r.message,
                            r.created_at);
        }
    });
}

void store_members(Pass& pass, const std::string& conversation_id) {
    const auto reply =
        api_get("/api/conversations/" + segment(conversation_id) + "/members", pass.token);
    if (!reply) return;
    write_group(pass, [&](db::Connection& db) {
        (void)run_bound(db, CLEAR_MEMBERS, conversation_id);
        for (const Json& element : api_list(*reply, "members")) {
            const LocalConvMember m = read_api_member(element);
            (void)run_bound(db, STORE_MEMBER, conversation_id, m.user_id, m.username, m.nickname,
                            m.avatar_url);
        }
    });
}

void sync_conversation(Pass& pass, const ApiConversation& conversation) {
    const App& app = pass.app;
    const std::string& id = *conversation.id;
    std::int64_t after_id = 0;
    {
        auto db = app.db.lock();
        after_id = std::max(max_local_message_id(*db, id), read_cursor(*db, id));
    }
    if (conversation.is_group) store_members(pass, id);

    std::string path = "/api/conversations/" + segment(id) + "/messages";
    if (after_id >= 1) path += "?after_id=" + std::to_string(after_id);
    const auto reply = api_get(path, pass.token);
    if (!reply) return;  // this conversation gets nothing new in this pass
    const Json& messages = api_list(*reply, "messages");
    std::vector<LocalMessage> received;
    received.reserve(messages.size());
    for (const Json& element : messages) received.push_back(read_api_message(element, id));

    // A conversation fetched from the start (nothing stored, no cursor) never notifies.
    bool notify = false;
    if (after_id > 0) {
        for (const LocalMessage& message : received) notify |= message.sender_id != pass.my_id;
    }
    std::vector<std::string> media;
    for (const LocalMessage& message : received) {
        if (message.media_url && !message.media_url->empty()) media.push_back(*message.media_url);
    }
    ensure_media_cached(app, media);
    std::vector<std::string> stored;  // as the store is before this conversation's writes
    {
        auto db = app.db.lock();
        stored = pass.stored_media.read(db);
    }
    ensure_media_cached(app, stored);

    auto db = app.db.lock();
    const bool media_current = pass.stored_media.is_current(db);
    {
        db::Transaction transaction(*db);
        for (const LocalMessage& message : received) (void)upsert_message(*db, message);
        // A failed COMMIT rolls the group back, like any failed write of the pass; the next
        // pass makes the writes again.
        (void)transaction.commit();
    }
    pass.stored_media.account_for(db, media_current, received);
    if (notify) {
        // Raised while the lock is held, so it follows the writes it announces.
        const std::string name = conversation.values.name.value_or("新消息");
        const std::string content = lenient_text(messages.back(), "content").value_or("");
        app.notifier.notify("kelo · " + name, preview(content, NOTIFY_PREVIEW_CHARS));
    }
}

Status run_pass(const App& app) {
    if (auto token = require_token(app.db)) flush_outbox(app, *token);

    const auto token = require_token(app.db);
    if (!token) return token.failure();
    const auto listed = api_get("/api/conversations", *token);
    if (!listed) return listed.failure();
    std::vector<ApiConversation> conversations;
    for (const Json& element : api_list(*listed, "conversations")) {
        conversations.push_back(read_api_conversation(element));
    }

    Pass pass{app, *token, {}, {}};
    store_conversations(pass, conversations);
    store_friends(pass);
    store_friend_requests(pass);
    {
        auto db = app.db.lock();
        pass.my_id = signed_in_user_id(*db);
    }
    // Every listed text id is visited, the empty one included; unlisted ones are left alone.
    for (const ApiConversation& conversation : conversations) {
        if (conversation.id) sync_conversation(pass, conversation);
    }
    app.emit("db-updated");
    return ok_status();
}

}  // namespace

Status run_sync(const App& app) {
    std::lock_guard pass(pass_guard());
    return run_pass(app);
}

}  // namespace kelo
