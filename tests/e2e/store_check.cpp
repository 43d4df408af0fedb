// store_check <store file> <key file>: opens a store read-only with the key of its folder and
// prints what the engine's integrity check says of it, one line a finding ("ok" when sound).
// Exits 0 when the check ran, so the caller judges its answer; 1 when the store could not be
// read at all. The end-to-end tests run it on a program's store after killing the program.

#include <cstdio>
#include <string>

#include "store/db.h"
#include "store/text_file.h"

namespace {

int failed(const std::string& what) {
    std::fprintf(stderr, "store_check: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return failed("usage: store_check <store file> <key file>");
    auto key = kelo::read_trimmed_text(argv[2]);
    if (!key) return failed(key.error().text);

    auto store = kelo::db::Connection::open(argv[1], SQLITE_OPEN_READONLY);
    if (!store) return failed(store.error().text);
    // The passphrase form, as the program keys its stores.
    if (sqlite3_key(store->raw(), key->data(), static_cast<int>(key->size())) != SQLITE_OK) {
        return failed(store->last_error());
    }
    auto check = store->prepare("PRAGMA integrity_check");
    if (!check) return failed(check.error().text);
    while (true) {
        auto row = check->step();
        if (!row) return failed(row.error().text);
        if (!*row) return 0;
        std::printf("%s\n", check->text(0).value_or("<not text>").c_str());
    }
}
