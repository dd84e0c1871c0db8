// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace qm7rt::testing {

// Each instance makes its own folder on construction and removes it on destruction, so copying is
// deleted to keep two owners from removing the same folder.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The name joins two random_device draws as decimal text; create_directories throws
        // std::filesystem::filesystem_error when the folder cannot be made.
        path_ = std::filesystem::temp_directory_path() / ("qm7rt-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor;
        // whatever cannot be removed is left behind.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace qm7rt::testing
