/*
 * Writes files either whole or not at all, with an optional simulated free-space limit that tests
 * can set. writeAll is the one writer for both replaceFile and AppendFile. It loops over partial
 * writes and caps each one by the atomic simulatedFree, which it counts down. replaceFile writes a
 * temporary file beside the target, syncs and closes it, then renames it over the target, and
 * removes it on any failure. AppendFile keeps a descriptor and the byte count at its last whole
 * piece, and cuts the file back to that count when a piece fails.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "os/system.h"
#include "os/system_calls.h"

namespace qm7rt::os {

namespace fs = std::filesystem;

namespace {

// What a simulated full disk still takes; below zero: no simulation.
std::atomic<long long> simulatedFree{-1};

std::string reason(int e) { return std::strerror(e); }

// Writes all of it, or says why not: a full disk may take part of it first.
bool writeAll(int fd, std::string_view data, std::string* why) {
    // Worked case with 5 simulated bytes left and 12 to write: n becomes 5, five go on,
    // simulatedFree drops to 0, and the next pass stops with ENOSPC.
    while (!data.empty()) {
        size_t n = data.size();
        const long long room = simulatedFree.load();
        if (room == 0) {
            if (why) *why = reason(ENOSPC);
            return false;
        }
        if (room > 0 && static_cast<unsigned long long>(room) < n) n = static_cast<size_t>(room);
        const long long w = detail::writeSome(fd, data.data(), n);
        // A write that takes nothing and reports no error counts as a full disk, so the loop
        // cannot spin forever.
        if (w <= 0) {
            if (why) *why = reason(w < 0 ? errno : ENOSPC);
            return false;
        }
        if (room > 0) simulatedFree -= w;
        data.remove_prefix(static_cast<size_t>(w));
    }
    return true;
}

}  // namespace

std::filesystem::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

void simulateFullDisk(std::optional<uint64_t> freeBytes) {
    simulatedFree = freeBytes ? static_cast<long long>(*freeBytes) : -1;
}

bool replaceFile(const std::string& path, std::string_view content, std::string* why) {
    std::error_code ec;
    fs::path target = pathOf(path);
    if (target.empty()) {
        if (why) *why = "no file named";
        return false;
    }
    // Through a link the file it leads to is replaced; the link stays a link.
    if (fs::is_symlink(target, ec)) {
        // If the link cannot be resolved, target stays the link's own path, and the rename later
        // replaces the link itself.
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    if (fs::is_directory(target, ec)) {
        if (why) *why = reason(EISDIR);
        return false;
    }
    // The temporary file goes in the target's own folder, so the rename only moves a name within
    // that folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    // The leading dot and a random number keep two writers of the same file from sharing a
    // temporary name.
    const fs::path tmp = folder / pathOf("." + utf8Of(target.filename()) + "." + std::to_string(rd()) + ".tmp");
    const int fd = detail::openForWrite(tmp, false);
    if (fd < 0) {
        if (why) *why = reason(errno);
        return false;
    }
    detail::keepPermissions(target, fd);
    std::string failed;
    bool ok = writeAll(fd, content, &failed);
    if (ok && !detail::syncToDisk(fd)) {
        ok = false;
        failed = reason(errno);
    }
    // A failed close is reported only when nothing failed before, so the first reason is the one
    // kept.
    if (!detail::closeFile(fd) && ok) {
        ok = false;
        failed = reason(errno);
    }
    if (ok) {
        fs::rename(tmp, target, ec);
        if (ec) {
            ok = false;
            failed = ec.message();
        }
    }
    if (!ok) {
        // Runs on every failure path after the open, including a failed rename, so no temporary
        // file is left behind.
        fs::remove(tmp, ec);
        if (why) *why = failed;
    }
    return ok;
}

bool writeWhole(const std::string& dir, const std::string& name, const std::string& content) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(pathOf(dir), ec)) return false;
    // The reason for a failure is dropped here: only true or false comes back.
    return replaceFile(utf8Of(pathOf(dir) / pathOf(name)), content);
}

bool AppendFile::open(const std::string& path, bool empty, std::string* why) {
    close();
    fd_ = detail::openForWrite(pathOf(path), !empty);
    if (fd_ < 0) {
        if (why) *why = reason(errno);
        return false;
    }
    const long long size = detail::sizeOf(fd_);
    // An unknown size (-1) counts as 0, so a later failed append truncates to an empty file.
    size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    return true;
}

void AppendFile::close() {
    if (fd_ >= 0) detail::closeFile(fd_);
    fd_ = -1;
    size_ = 0;
}

bool AppendFile::append(std::string_view text, std::string* why) {
    if (fd_ < 0) {
        if (why) *why = reason(EBADF);
        return false;
    }
    if (writeAll(fd_, text, why)) {
        // size_ moves only after a whole piece is written, and it is the point that truncateTo
        // cuts back to.
        size_ += text.size();
        return true;
    }
    // Whatever of it went on comes off again (a device such as /dev/full has nothing to cut).
    detail::truncateTo(fd_, size_);
    return false;
}

}  // namespace qm7rt::os
