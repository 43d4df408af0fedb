#include <utility>

#include "app/command_groups.h"
#include "store/contact_lists.h"
#include "store/favorites.h"
#include "store/history_clearing.h"
#include "store/message_lists.h"
#include "store/message_search.h"
#include "store/records.h"

namespace kelo {
namespace {

// Runs `read` on the active store under the DbState lock. The lock is released when this
// returns, so callers write the JSON without holding up the sync pass or a send.
template <class Read>
auto with_store(App& app, Read&& read) {
    auto store = app.db.lock();
    return std::forward<Read>(read)(*store);
}

}  // namespace

// Every body decodes all of its arguments first, in table order, so a bad argument rejects the
// call before the store is touched.
std::vector<Command> store_commands() {
    return {
        // A user's conversation list has a row for each conversation they ever had, and the
        // page reads it again on every change: read on the window's thread, ten thousand rows
        // would hold the window for longer than a frame each time.
        {"local_conversations", Runs::Task,
         [](App& app, const Args&) {
             return answer_json(
                 json_list(with_store(app, local_conversations), conversation_to_json));
         }},
        {"local_messages", Runs::Call,
         [](App& app, const Args& args) {
             const std::string conv_id = args.text("convId");
             const std::int64_t limit = args.opt_integer("limit").value_or(DEFAULT_MESSAGE_LIMIT);
             auto messages = with_store(
                 app, [&](db::Connection& db) { return local_messages(db, conv_id, limit); });
             return answer_json(json_list(std::move(messages), local_message_to_json));
         }},
        {"search_messages", Runs::Call,
         [](App& app, const Args& args) {
             const std::string query = args.text("q");
             auto hits = search_messages(app.db, query);
             return answer_json(json_list(std::move(hits), search_hit_to_json));
         }},
        {"search_conv_messages", Runs::Call,
         [](App& app, const Args& args) {
             const std::string conv_id = args.text("convId");
             const std::string query = args.text("q");
             const std::string kind = args.text("kind");
             auto hits = with_store(app, [&](db::Connection& db) {
                 return search_conv_messages(db, conv_id, query, kind);
             });
             return answer_json(json_list(std::move(hits), conv_search_hit_to_json));
         }},
        {"clear_conv_history", Runs::Call,
         [](App& app, const Args& args) {
             const std::string conv_id = args.text("convId");
             const std::int64_t deleted = with_store(
                 app, [&](db::Connection& db) { return clear_conv_history(db, conv_id); });
             return answer(Json(deleted));
         }},
        // The page reads its friends together with the conversation list on every change. On
        // the window's thread this read would wait there for the list's read, which holds the
        // store for as long as ten thousand rows take (10 ms).
        {"local_friends", Runs::Task,
         [](App& app, const Args&) {
             return answer_json(json_list(with_store(app, local_friends), friend_to_json));
         }},
        {"local_friend_requests", Runs::Call,
         [](App& app, const Args&) {
             return answer_json(
                 json_list(with_store(app, local_friend_requests), friend_request_to_json));
         }},
        {"local_conv_members", Runs::Call,
         [](App& app, const Args& args) {
             const std::string conv_id = args.text("convId");
             auto members = with_store(
                 app, [&](db::Connection& db) { return local_conv_members(db, conv_id); });
             return answer_json(json_list(std::move(members), conv_member_to_json));
         }},
        {"add_favorite", Runs::Call,
         [](App& app, const Args& args) {
             const FavoriteItem item{.item_type = args.text("itemType"),
                                     .item_id = args.integer("itemId"),
                                     .conv_id = args.opt_text("convId"),
                                     .snapshot = args.text("snapshot"),
                                     .sender_name = args.text("senderName")};
             with_store(app, [&](db::Connection& db) { insert_favorite(db, item); });
             return answer_null();
         }},
        {"remove_favorite", Runs::Call,
         [](App& app, const Args& args) {
             const std::string item_type = args.text("itemType");
             const std::int64_t item_id = args.integer("itemId");
             with_store(app, [&](db::Connection& db) { remove_favorite(db, item_type, item_id); });
             return answer_null();
         }},
        {"is_favorited", Runs::Call,
         [](App& app, const Args& args) {
             const std::string item_type = args.text("itemType");
             const std::int64_t item_id = args.integer("itemId");
             const bool saved = with_store(
                 app, [&](db::Connection& db) { return is_favorited(db, item_type, item_id); });
             return answer(Json(saved));
         }},
        {"get_favorites", Runs::Call,
         [](App& app, const Args&) {
             return answer_json(json_list(with_store(app, get_favorites), favorite_to_json));
         }},
    };
}

}  // namespace kelo
