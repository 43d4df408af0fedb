// The local asset scheme serves files to the page by path. Whatever the address, it must never
// serve a file outside the media cache folders: not the key file or a store beside them, not a
// file a link inside a media folder points to. The fixture is a small application directory;
// the input is the address after the scheme, tried both as given and below that directory.

#include "host/core/asset_scope.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    kelo::testing::TempDir root;  // holds the application directory and a file outside it
    fs::path app_dir;
    std::set<fs::path> servable;  // the only answers the scheme may give

    Fixture() {
        app_dir = root.path() / "pub.kelo.client";
        const fs::path media = app_dir / "media-u1";
        fs::create_directories(media / "sub");
        fs::create_directories(app_dir / "media-");  // a name that only looks like a media folder
        fs::create_directories(app_dir / "other");
        for (const fs::path& file : {media / "a.png", media / "sub" / "b.jpg"}) {
            write(file);
            servable.insert(file);
        }
        for (const fs::path& file :
             {app_dir / "kelo.key", app_dir / "u1.db", app_dir / "media-" / "c",
              app_dir / "other" / "d", root.path() / "outside"}) {
            write(file);
        }
        fs::create_symlink(root.path() / "outside", media / "out");
        fs::create_symlink(app_dir / "kelo.key", media / "key");
        fs::create_symlink(media / "a.png", app_dir / "other" / "in");
        fs::create_symlink(app_dir, media / "up");
    }

    static void write(const fs::path& file) { std::ofstream(file) << file.filename().string(); }
};

void check(const Fixture& fixture, std::string_view encoded) {
    const auto served = kelo::resolve_media_asset(encoded, fixture.app_dir);
    if (served && !fixture.servable.contains(*served)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const std::string_view input = kelo::fuzz::as_text(data, size);
    check(fixture, input);
    check(fixture, fixture.app_dir.string() + "/" + std::string(input));
    return 0;
}
