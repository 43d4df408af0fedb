#include "app/command_groups.h"
#include "service/media_cache.h"

namespace kelo {
namespace {

// Answers at once; the download, when one is needed, runs as a task of its own.
CommandResult download_media(App& app, const std::string& url) {
    ensure_media_cached(app, url);
    return answer_null();
}

}  // namespace

std::vector<Command> media_commands() {
    return {
        {"download_media", Runs::Call,
         [](App& app, const Args& args) { return download_media(app, args.text("url")); }},
        {"get_cached_media", Runs::Call,
         [](App&, const Args& args) { return text_or_null(cached_media_path(args.text("url"))); }},
        {"media_cache_size", Runs::Call,
         [](App&, const Args&) { return answer(Json(measure_and_trim_media_cache())); }},
        {"clear_media_cache", Runs::Call,
         [](App&, const Args&) {
             clear_media_cache();
             return answer_null();
         }},
    };
}

}  // namespace kelo
