#include "service/media_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "platform/task_runtime.h"
#include "service/rest.h"
#include "store/app_dirs.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;

struct CachedFile {
    fs::path path;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
};

// Downloads waiting or running. A cache file already among them is not fetched a second time
// (the sync pass asks for every stored media path once per conversation), and at most
// MAX_DOWNLOADS run at once: a first pass can meet thousands of missing files, and a thread and
// a connection for each at the same moment would exhaust the process.
constexpr int MAX_DOWNLOADS = 4;

struct Download {
    const App* app;
    std::string media_path;
    fs::path file;
};

struct DownloadQueue {
    std::mutex mutex;
    std::set<fs::path> claimed;
    std::deque<Download> waiting;
    int workers = 0;
};

DownloadQueue& downloads() {
    static DownloadQueue queue;
    return queue;
}

// Any entry under that name; symbolic links are followed.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A download is written under a hidden name beside its cache file and renamed into place once
// complete, so a download that breaks off never leaves a truncated file that counts as cached.
fs::path temporary_name(const fs::path& file) {
    static std::atomic<std::uint64_t> counter{0};
    return file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) +
                                 "." + std::to_string(counter++) + ".part");
}

void write_in_place(const fs::path& file, const std::string& body) {
    const fs::path temporary = temporary_name(file);
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.close();
        if (out) {
            fs::rename(temporary, file, error);
            if (!error) return;
        }
    }
    fs::remove(temporary, error);  // a failed write leaves nothing behind; its error is moot
}

void media_download_task(const App& app, const std::string& media_path, const fs::path& file) {
    // No Authorization header and no header of our own: only the client's defaults.
    const auto reply = http::send(service_request("GET", media_path));
    if (!reply || !reply->ok()) return;  // nothing stored, no event; a later request retries
    write_in_place(file, reply->body);
    // The page re-reads what it shows; a failed write is announced too, as the file may exist.
    app.emit("db-updated");
}

// Lists the folder; entries whose metadata cannot be read are skipped, and so are those whose
// modification time is needed but unreadable. Symbolic links count as themselves.
std::vector<CachedFile> list_entries(const fs::path& folder) {
    std::vector<CachedFile> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        entries.push_back({it->path(), static_cast<std::uint64_t>(info.st_size),
                           static_cast<std::int64_t>(info.st_mtim.tv_sec),
                           static_cast<std::uint32_t>(info.st_mtim.tv_nsec)});
    }
    return entries;
}

std::uint64_t total_size(const std::vector<CachedFile>& entries) {
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.size;
    return total;
}

void create_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);  // ignored: later file operations fail on their own
}

}  // namespace

fs::path media_cache_dir() {
    const std::string name = "media-" + read_current_user().value_or("0");
    auto base = app_data_dir();
    fs::path folder = base ? *base / name : fs::path(name);
    create_folder(folder);
    return folder;
}

std::string media_file_name(std::string_view media_path) {
    const auto slash = media_path.rfind('/');
    return std::string(slash == std::string_view::npos ? media_path : media_path.substr(slash + 1));
}

namespace {

std::optional<fs::path> file_in(const fs::path& folder, std::string_view media_path) {
    const std::string name = media_file_name(media_path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return folder / name;
}

// A worker takes downloads off the queue until none is left.
void download_worker() {
    DownloadQueue& queue = downloads();
    for (;;) {
        Download next;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.waiting.empty()) {
                --queue.workers;
                return;
            }
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        media_download_task(*next.app, next.media_path, next.file);
        std::lock_guard lock(queue.mutex);
        queue.claimed.erase(next.file);
    }
}

void ensure_in(const App& app, const fs::path& folder, const std::string& media_path) {
    // Only the service's own paths are fetched: an absolute address would reach another host.
    if (media_path.empty() || media_path.front() != '/') return;
    auto file = file_in(folder, media_path);
    if (!file || entry_exists(*file)) return;
    DownloadQueue& queue = downloads();
    {
        std::lock_guard lock(queue.mutex);
        if (!queue.claimed.insert(*file).second) return;
        queue.waiting.push_back({&app, media_path, *file});
        if (queue.workers >= MAX_DOWNLOADS) return;
        ++queue.workers;
    }
    spawn_task(download_worker);
}

}  // namespace

std::optional<fs::path> media_cache_file(std::string_view media_path) {
    return file_in(media_cache_dir(), media_path);
}

void ensure_media_cached(const App& app, const std::string& media_path) {
    ensure_in(app, media_cache_dir(), media_path);
}

void ensure_media_cached(const App& app, const std::vector<std::string>& media_paths) {
    if (media_paths.empty()) return;
    const fs::path folder = media_cache_dir();
    for (const auto& media_path : media_paths) ensure_in(app, folder, media_path);
}

std::optional<std::string> cached_media_path(std::string_view media_path) {
    auto file = media_cache_file(media_path);
    if (!file || !entry_exists(*file)) return std::nullopt;
    return file->string();
}

std::uint64_t measure_and_trim_media_cache() {
    std::vector<CachedFile> entries = list_entries(media_cache_dir());
    const std::uint64_t size = total_size(entries);
    if (size > MEDIA_CACHE_MAX_BYTES) {
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.modified_seconds != b.modified_seconds
                       ? a.modified_seconds < b.modified_seconds
                       : a.modified_nanoseconds < b.modified_nanoseconds;
        });
        const std::uint64_t target = size - MEDIA_CACHE_MAX_BYTES;
        std::uint64_t freed = 0;
        for (const auto& entry : entries) {
            if (freed >= target) break;
            // Removed as a file only: a subfolder stays, and still counts as freed.
            (void)::unlink(entry.path.c_str());
            freed += entry.size;
        }
    }
    return size;
}

void clear_media_cache() {
    const fs::path folder = media_cache_dir();
    std::error_code error;
    fs::remove_all(folder, error);  // ignored: the folder is created again either way
    create_folder(folder);
}

}  // namespace kelo
