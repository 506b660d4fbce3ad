// A temporary folder per test and small readers for the files a save writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/profile.h"

// Makes a uniquely named folder on construction and removes it with its contents on destruction.
// The destructor and WriteFile both flush the profile cache after they change the disk.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumivex-dataset-XXXXXX").string();
        // mkdtemp fills in the six X's in place, so tmpl holds the real path only after this call.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // Folders made read-only by a test must be writable again to go.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
        plat::FlushProfileCache();
    }
    const std::string& path() const { return path_; }
    // Joins plain text, so a name with a leading slash still lands below the folder, unlike with
    // std::filesystem::path.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A missing or empty file inserts nothing, so both give an empty string.
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, before the flush.
    std::ofstream(path, std::ios::binary) << text;
    plat::FlushProfileCache(path);
}
